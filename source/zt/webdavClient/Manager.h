#pragma once
// The process-wide owner of the client's sessions (and, later, its requests and service threads).
// Exports reach it through ManagerUse, which keeps it alive for the length of the call, so that
// shutdown never destroys it under a call in progress.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "Request.h"
#include "Session.h"
#include "ThreadPool.h"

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

    // Service threads perform requests with processors from the factory.
    explicit Manager(const ProcessorFactory& processors);
    ~Manager();
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    State GetState() const { return m_state.load(); }

    // 0 with the new handle; -124004 when not running; 1 for a null base URL.
    int32_t zt_davc_open_session(const char* baseUrl, const char* userName, const char* password,
                                 uint32_t* handle);
    // 0; -124001 unknown handle; -124108 the session still has requests.
    int32_t zt_davc_close_session(uint32_t handle);

    // Create a request of the session, set its callbacks and run it: 0 with its handle; -124004
    // when not running; -124001 for an unknown session. A run the queue refuses completes with
    // -124004.
    int32_t zt_davc_list_dir_resource(uint32_t session, const char* path, ProgressCallback progress,
                                      CompletionWithDataCallback completion, uint32_t* request,
                                      void* userData);
    int32_t zt_davc_download_file(uint32_t session, const char* remotePath, const char* localPath,
                                  ProgressCallback progress, CompletionCallback completion, uint32_t* request,
                                  void* userData);
    int32_t zt_davc_delete(uint32_t session, const char* path, ProgressCallback progress,
                           CompletionCallback completion, uint32_t* request, void* userData);
    // Any request type the same way: the parameters name the type and what it works on (whether
    // it completes with data follows from the type).
    int32_t zt_davc_run_request(uint32_t session, RequestParameters parameters,
                                const RequestCallbacks& callbacks, uint32_t* request, void* userData);

    // The request's completion code once it is complete (it is then deleted); -124002 unknown
    // handle; 56 when the time-out (-1: none) passes first, the request staying registered.
    int32_t zt_davc_wait_for_request(uint32_t request, int64_t timeoutMs);
    // 0; -124002 unknown; -124003 not complete; -124001 its session is gone (deleted all the same).
    int32_t DeleteRequest(uint32_t request);

    std::shared_ptr<Session> GetSessionByHandle(uint32_t handle);
    std::shared_ptr<Request> GetRequestByHandle(uint32_t handle);
    size_t GetSessionCount();
    size_t GetRequestCount();

private:
    friend void ShutdownManager();
    void BeginShutdown();
    void WaitForAllSessionsToClose();
    // The session's new request, registered and counted in the session, or null.
    std::shared_ptr<Request> CreateRequest(const std::shared_ptr<Session>& session);

    std::atomic<State> m_state{kBuilding};
    std::recursive_mutex m_registryLock;
    std::map<uint32_t, std::shared_ptr<Session>> m_sessions;
    std::map<uint32_t, std::shared_ptr<Request>> m_requests;
    std::unique_ptr<traceengine::MyTraceLogger> m_logger;
    std::unique_ptr<ThreadPool> m_pool;
};

// The running Manager, created on first use, held for one export call.
std::shared_ptr<Manager> GetManager();

// What the library's service threads perform requests with.
void SetDefaultProcessorFactory(ProcessorFactory processors);

// Takes the Manager (creating one when there is none), waits for the calls that use it and for
// every session to close, and destroys it; the next GetManager creates a new one.
void ShutdownManager();

}  // namespace zt::webdav
