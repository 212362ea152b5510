#pragma once
// The engine that runs requests: one first-in first-out queue and four service threads. A thread
// completes a request that was aborted or timed out while it waited, and hands any other to its
// processor, which completes it.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "Request.h"
#include "RequestProcessor.h"
#include "ResourcePool.h"
#include "Sync.h"

namespace zt::webdav
{

class Session;

// Each service thread has its own processor, made with the thread's handle.
using ProcessorFactory = std::function<std::unique_ptr<RequestProcessor>(uint32_t threadHandle)>;
using SessionLookup = std::function<std::shared_ptr<Session>(uint32_t sessionHandle)>;

class RequestQueue
{
public:
    // Appends the request and marks it queued; false, leaving it alone, once the queue is stopping.
    bool put(const std::shared_ptr<Request>& request);
    // The oldest request, or null when none came within the time-out.
    std::shared_ptr<Request> get(uint32_t timeoutMs);
    // Refuses further requests and wakes every waiting thread.
    void Stop();

private:
    std::mutex m_lock;
    std::condition_variable m_notEmpty;
    std::deque<std::shared_ptr<Request>> m_requests;
    bool m_stopping = false;
};

class ServiceThread : public hvx::osdep::Thread
{
public:
    ServiceThread(uint32_t handle, RequestQueue& queue, std::unique_ptr<RequestProcessor> processor,
                  SessionLookup sessions);
    ~ServiceThread() override;

    void startHandlingEvents();
    void stopHandlingEvents();
    // True when a request was taken from the queue, whatever became of it.
    bool ProcessMessage(uint32_t timeoutMs);

protected:
    uint32_t proc() override;

private:
    // Completes a request that is not processed, with the reason traced.
    void Complete(const std::shared_ptr<Request>& request, int32_t code, const char* what);
    void Process(const std::shared_ptr<Request>& request, const std::shared_ptr<Session>& session,
                 IResource* connection);

    const uint32_t m_handle;
    RequestQueue& m_queue;
    std::unique_ptr<RequestProcessor> m_processor;
    SessionLookup m_sessions;
    std::atomic<bool> m_stop{false};
};

class ThreadPool
{
public:
    static constexpr uint32_t kThreadCount = 4;

    ThreadPool(const ProcessorFactory& processors, SessionLookup sessions);
    // Stops taking requests, lets the threads complete every queued one, and joins them.
    ~ThreadPool();

    // False when the pool is stopping: the request is not queued.
    bool QueueRequest(const std::shared_ptr<Request>& request);

private:
    RequestQueue m_queue;
    std::map<uint32_t, std::unique_ptr<ServiceThread>> m_threads;
};

}  // namespace zt::webdav
