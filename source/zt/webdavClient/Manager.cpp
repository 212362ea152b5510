#include "Manager.h"

#include <chrono>
#include <thread>

#include "DavRequestProcessor.h"
#include "DavStatus.h"
#include "DavTrace.h"
#include "MyTraceLogger.h"
#include "RemotePath.h"
#include "windows.h"

namespace zt::webdav
{
namespace
{

std::mutex g_creationLock;
std::shared_ptr<Manager> g_manager;
ProcessorFactory& DefaultProcessors()
{
    static ProcessorFactory processors = [](uint32_t thread)
    { return std::make_unique<DavRequestProcessor>(thread); };
    return processors;
}

// One shutdown at a time: two would each wait for the other's hold on the Manager.
std::mutex g_shutdownLock;

}  // namespace

Manager::Manager(const ProcessorFactory& processors)
    : m_logger(std::make_unique<traceengine::MyTraceLogger>("dav-client", false))
{
    SetTraceLogger(m_logger.get());
    m_pool = std::make_unique<ThreadPool>(processors,
                                          [this](uint32_t session) { return GetSessionByHandle(session); });
    m_state = kRunning;
    Trace(1, "Manager::Manager", "Started Manager");
}

Manager::~Manager()
{
    // The service threads trace until they end: they stop before the logger goes.
    m_pool.reset();
    SetTraceLogger(nullptr);
}

int32_t Manager::zt_davc_open_session(const char* baseUrl, const char* userName, const char* password,
                                      uint32_t* handle)
{
    TraceInOut scope(2, "Manager::zt_davc_open_session");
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
    TraceInOut scope(2, "Manager::UnregisterSession");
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

std::shared_ptr<Request> Manager::CreateRequest(const std::shared_ptr<Session>& session)
{
    TraceInOut scope(2, "Manager::CreateRequest");
    std::lock_guard guard(m_registryLock);
    auto request = std::make_shared<Request>(*session);
    m_requests.emplace(request->GetHandle(), request);
    Trace(1, "Manager::RegisterRequest", "h=%lu", static_cast<unsigned long>(request->GetHandle()));
    session->AddRequestToSession(request->GetHandle());
    Trace(3, "Manager::CreateRequest", "status=%d", 0);
    return request;
}

int32_t Manager::zt_davc_run_request(uint32_t sessionHandle, RequestParameters parameters,
                                     const RequestCallbacks& callbacks, uint32_t* requestHandle,
                                     void* userData)
{
    TraceInOut scope(2, "Manager::zt_davc_run_request");
    if (m_state != kRunning)
    {
        return DAV_STATUS_NOT_RUNNING;
    }
    const std::shared_ptr<Session> session = GetSessionByHandle(sessionHandle);
    if (!session)
    {
        return DAV_STATUS_INVALID_SESSION;
    }
    const std::shared_ptr<Request> request = CreateRequest(session);
    request->SetCallback_Progress(callbacks.progress);
    request->SetCallback_Completion(callbacks.completion);
    request->SetCallback_CompletionWithData(callbacks.completionWithData);
    request->SetCallback_UploadData(callbacks.upload);
    request->SetCallback_DownloadData(callbacks.download);
    parameters.withData = CompletesWithData(parameters.type);
    request->RunRequest(
        request, userData, std::move(parameters),
        [](const std::shared_ptr<Request>& queued, void* pool)
        { return static_cast<ThreadPool*>(pool)->QueueRequest(queued); },
        m_pool.get());
    if (requestHandle)
    {
        *requestHandle = request->GetHandle();
    }
    return DAV_STATUS_OK;
}

int32_t Manager::zt_davc_list_dir_resource(uint32_t session, const char* path, ProgressCallback progress,
                                           CompletionWithDataCallback completion, uint32_t* request,
                                           void* userData)
{
    RequestParameters parameters;
    parameters.type = DAV_REQTYPE_LIST_DIR_RESOURCE;
    parameters.first = path ? path : "";
    RequestCallbacks callbacks;
    callbacks.progress = progress;
    callbacks.completionWithData = completion;
    return zt_davc_run_request(session, std::move(parameters), callbacks, request, userData);
}

int32_t Manager::zt_davc_download_file(uint32_t session, const char* remotePath, const char* localPath,
                                       ProgressCallback progress, CompletionCallback completion,
                                       uint32_t* request, void* userData)
{
    RequestParameters parameters;
    parameters.type = DAV_REQTYPE_DOWNLOAD_FILE;
    parameters.first = remotePath ? remotePath : "";
    parameters.second = localPath ? localPath : "";
    RequestCallbacks callbacks;
    callbacks.progress = progress;
    callbacks.completion = completion;
    return zt_davc_run_request(session, std::move(parameters), callbacks, request, userData);
}

int32_t Manager::zt_davc_delete(uint32_t session, const char* path, ProgressCallback progress,
                                CompletionCallback completion, uint32_t* request, void* userData)
{
    RequestParameters parameters;
    parameters.type = DAV_REQTYPE_DELETE;
    parameters.first = path ? path : "";
    RequestCallbacks callbacks;
    callbacks.progress = progress;
    callbacks.completion = completion;
    return zt_davc_run_request(session, std::move(parameters), callbacks, request, userData);
}

int32_t Manager::zt_davc_wait_for_request(uint32_t requestHandle, int64_t timeoutMs)
{
    TraceInOut scope(2, "Manager::zt_davc_wait_for_request");
    std::shared_ptr<Request> request = GetRequestByHandle(requestHandle);
    if (!request)
    {
        return DAV_STATUS_INVALID_REQUEST;
    }
    const uint64_t start = GetTickCount64();
    for (;;)
    {
        if (request->GetState() == DAV_REQSTATE_COMPLETE)
        {
            const int32_t code = request->CompletionCode();
            request.reset();
            DeleteRequest(requestHandle);
            return code;
        }
        if (timeoutMs != -1 && GetTickCount64() - start >= static_cast<uint64_t>(timeoutMs))
        {
            return kDavTimedOut;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int32_t Manager::DeleteRequest(uint32_t requestHandle)
{
    TraceInOut scope(2, "Manager::DeleteRequest");
    std::lock_guard guard(m_registryLock);
    const auto it = m_requests.find(requestHandle);
    if (it == m_requests.end())
    {
        Trace(1, "Manager::DeleteRequest", "Invalid Request Handle h=%d", static_cast<int>(requestHandle));
        return DAV_STATUS_INVALID_REQUEST;
    }
    if (it->second->GetState() != DAV_REQSTATE_COMPLETE)
    {
        Trace(1, "Manager::DeleteRequest", "Request In Progress h=%lu",
              static_cast<unsigned long>(requestHandle));
        return DAV_STATUS_REQUEST_IN_PROGRESS;
    }
    int32_t result = DAV_STATUS_OK;
    const auto session = m_sessions.find(it->second->GetSessionHandle());
    const unsigned long sessionHandle = it->second->GetSessionHandle();
    if (session != m_sessions.end())
    {
        Trace(2, "Manager::DeleteRequest", "Deleting Request From Session request_h=%lu, session_h=%lu",
              static_cast<unsigned long>(requestHandle), sessionHandle);
        session->second->DeleteRequestFromSession(requestHandle);
    }
    else
    {
        Trace(2, "Manager::DeleteRequest", "Invalid Session request_h=%lu, session_h=%lu",
              static_cast<unsigned long>(requestHandle), sessionHandle);
        result = DAV_STATUS_INVALID_SESSION;
    }
    Trace(1, "Manager::DeleteRequest", "Unregistering Request h=%lu",
          static_cast<unsigned long>(requestHandle));
    m_requests.erase(it);
    Trace(3, "Manager::DeleteRequest", "retVal=%d, status=%d", result, 0);
    return result;
}

std::shared_ptr<Request> Manager::GetRequestByHandle(uint32_t handle)
{
    TraceInOut scope(2, "Manager::GetRequestByHandle");
    std::lock_guard guard(m_registryLock);
    const auto it = m_requests.find(handle);
    if (it == m_requests.end())
    {
        Trace(1, "Manager::GetRequestByHandle", "Did NOT find Request with h=%d", static_cast<int>(handle));
        return nullptr;
    }
    Trace(1, "Manager::GetRequestByHandle", "Found Request with h=%d at %p", static_cast<int>(handle),
          static_cast<void*>(it->second.get()));
    return it->second;
}

size_t Manager::GetRequestCount()
{
    std::lock_guard guard(m_registryLock);
    return m_requests.size();
}

std::shared_ptr<Session> Manager::GetSessionByHandle(uint32_t handle)
{
    TraceInOut scope(2, "Manager::GetSessionByHandle");
    std::lock_guard guard(m_registryLock);
    const auto it = m_sessions.find(handle);
    if (it == m_sessions.end())
    {
        Trace(1, "Manager::GetSessionByHandle", "Did NOT find Session with h=%d", static_cast<int>(handle));
        return nullptr;
    }
    Trace(1, "Manager::GetSessionByHandle", "Found Session with h=%d at %p", static_cast<int>(handle),
          static_cast<void*>(it->second.get()));
    return it->second;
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
          static_cast<unsigned long>(GetSessionCount()), static_cast<unsigned long>(GetRequestCount()));
}

// Shutdown does not end while a session is open: its owner, or another thread, closes it.
void Manager::WaitForAllSessionsToClose()
{
    TraceInOut scope(2, "Manager::WaitForAllSessionsToClose");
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
        g_manager = std::make_shared<Manager>(DefaultProcessors());
    }
    return g_manager;
}

void SetDefaultProcessorFactory(ProcessorFactory processors)
{
    std::lock_guard guard(g_creationLock);
    DefaultProcessors() = std::move(processors);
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
    // Queued requests are completed as the service threads stop.
    manager->m_pool.reset();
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
