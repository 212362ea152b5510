#pragma once
// The process-wide owner of the client's sessions (and, later, its requests and service threads).
// Exports reach it through ManagerUse, which keeps it alive for the length of the call, so that
// shutdown never destroys it under a call in progress.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "Session.h"

namespace zt::traceengine
{
class MyTraceLogger;
}

namespace zt::webdav
{

class Manager
{
public:
    enum State : int32_t
    {
        kBuilding = 0,
        kRunning = 1,
        kShuttingDown = 2,
    };

    Manager();
    ~Manager();
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    State GetState() const { return m_state.load(); }

    // 0 with the new handle; -124004 when not running; 1 for a null base URL.
    int32_t zt_davc_open_session(const char* baseUrl, const char* userName, const char* password,
                                 uint32_t* handle);
    // 0; -124001 unknown handle; -124108 the session still has requests.
    int32_t zt_davc_close_session(uint32_t handle);

    std::shared_ptr<Session> GetSessionByHandle(uint32_t handle);
    size_t GetSessionCount();

private:
    friend void ShutdownManager();
    void BeginShutdown();
    void WaitForAllSessionsToClose();

    std::atomic<State> m_state{kBuilding};
    std::recursive_mutex m_registryLock;
    std::map<uint32_t, std::shared_ptr<Session>> m_sessions;
    std::unique_ptr<traceengine::MyTraceLogger> m_logger;
};

// The running Manager, created on first use, held for one export call.
std::shared_ptr<Manager> GetManager();

// Takes the Manager (creating one when there is none), waits for the calls that use it and for
// every session to close, and destroys it; the next GetManager creates a new one.
void ShutdownManager();

}  // namespace zt::webdav
