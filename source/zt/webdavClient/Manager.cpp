#include "Manager.h"

#include <chrono>
#include <thread>

#include "DavStatus.h"
#include "DavTrace.h"
#include "MyTraceLogger.h"
#include "RemotePath.h"

namespace zt::webdav
{
namespace
{

std::mutex g_creationLock;
std::shared_ptr<Manager> g_manager;
// One shutdown at a time: two would each wait for the other's hold on the Manager.
std::mutex g_shutdownLock;

}  // namespace

Manager::Manager() : m_logger(std::make_unique<traceengine::MyTraceLogger>("dav-client", false))
{
    SetTraceLogger(m_logger.get());
    m_state = kRunning;
    Trace(1, "Manager::Manager", "Started Manager");
}

Manager::~Manager()
{
    SetTraceLogger(nullptr);
}

int32_t Manager::zt_davc_open_session(const char* baseUrl, const char* userName, const char* password,
                                      uint32_t* handle)
{
    if (m_state != kRunning)
    {
        return DAV_STATUS_NOT_RUNNING;
    }
    if (!baseUrl)
    {
        return 1;
    }
    std::lock_guard guard(m_registryLock);
    auto session = std::make_shared<Session>(baseUrl, userName, password);
    const uint32_t sessionHandle = session->GetHandle();
    m_sessions.emplace(sessionHandle, std::move(session));
    Trace(1, "Manager::zt_davc_open_session", "Manager created Session h=%d, base_url='%s'",
          static_cast<int>(sessionHandle), UrlForTrace(baseUrl).c_str());
    *handle = sessionHandle;
    return DAV_STATUS_OK;
}

int32_t Manager::zt_davc_close_session(uint32_t handle)
{
    std::shared_ptr<Session> closing;  // destroyed outside the lock
    int32_t result = DAV_STATUS_OK;
    {
        std::lock_guard guard(m_registryLock);
        const auto it = m_sessions.find(handle);
        if (it == m_sessions.end())
        {
            result = DAV_STATUS_INVALID_SESSION;
        }
        else if (it->second->GetRequestCount() != 0)
        {
            result = DAV_STATUS_SESSION_HAS_REQUESTS;
        }
        else
        {
            closing = std::move(it->second);
            m_sessions.erase(it);
        }
    }
    Trace(1, "Manager::UnregisterSession", "h=%lu, rc=%d", static_cast<unsigned long>(handle), result);
    return result;
}

std::shared_ptr<Session> Manager::GetSessionByHandle(uint32_t handle)
{
    std::lock_guard guard(m_registryLock);
    const auto it = m_sessions.find(handle);
    return it == m_sessions.end() ? nullptr : it->second;
}

size_t Manager::GetSessionCount()
{
    std::lock_guard guard(m_registryLock);
    return m_sessions.size();
}

void Manager::BeginShutdown()
{
    m_state = kShuttingDown;
    Trace(1, "Manager::~Manager", "Shutting Down Manager (%lu Sessions and %lu Requests outstanding)",
          static_cast<unsigned long>(GetSessionCount()), 0ul);
}

// Shutdown does not end while a session is open: its owner, or another thread, closes it.
void Manager::WaitForAllSessionsToClose()
{
    size_t count = GetSessionCount();
    if (count == 0)
    {
        return;
    }
    Trace(1, "Manager::WaitForAllSessionsToClose", "Current Session count = %lu",
          static_cast<unsigned long>(count));
    for (int polls = 1; (count = GetSessionCount()) != 0; ++polls)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (polls % 100 == 0)
        {
            Trace(1, "Manager::WaitForAllSessionsToClose", "Still in wait loop.  Current Session count = %lu",
                  static_cast<unsigned long>(count));
        }
    }
    Trace(1, "Manager::WaitForAllSessionsToClose", "All sessions now closed.");
}

std::shared_ptr<Manager> GetManager()
{
    std::lock_guard guard(g_creationLock);
    if (!g_manager)
    {
        g_manager = std::make_shared<Manager>();
    }
    return g_manager;
}

void ShutdownManager()
{
    std::lock_guard serial(g_shutdownLock);
    std::shared_ptr<Manager> manager = GetManager();
    manager->BeginShutdown();
    // Calls already inside the Manager finish first; new ones see it shutting down.
    while (manager.use_count() > 2)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    manager->WaitForAllSessionsToClose();
    {
        std::lock_guard guard(g_creationLock);
        if (g_manager == manager)
        {
            g_manager.reset();
        }
    }
    manager.reset();
}

}  // namespace zt::webdav
