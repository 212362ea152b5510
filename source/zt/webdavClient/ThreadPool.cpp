#include "ThreadPool.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <new>

#include "DavStatus.h"
#include "DavTrace.h"
#include "ServiceableRequest.h"
#include "Session.h"

namespace zt::webdav
{

bool RequestQueue::put(const std::shared_ptr<Request>& request)
{
    TraceInOut scope(8, "RequestQueue::put");
    {
        std::lock_guard guard(m_lock);
        if (m_stopping)
        {
            return false;
        }
        m_requests.push_back(request);
        request->SetState(DAV_REQSTATE_QUEUED);
    }
    m_notEmpty.notify_one();
    return true;
}

std::shared_ptr<Request> RequestQueue::get(uint32_t timeoutMs)
{
    TraceInOut scope(9, "RequestQueue::get");
    std::unique_lock guard(m_lock);
    if (!m_notEmpty.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                             [this] { return !m_requests.empty() || m_stopping; }) ||
        m_requests.empty())
    {
        return nullptr;
    }
    std::shared_ptr<Request> request = std::move(m_requests.front());
    m_requests.pop_front();
    return request;
}

void RequestQueue::Stop()
{
    {
        std::lock_guard guard(m_lock);
        m_stopping = true;
    }
    m_notEmpty.notify_all();
}

ServiceThread::ServiceThread(uint32_t handle, RequestQueue& queue,
                             std::unique_ptr<RequestProcessor> processor, SessionLookup sessions)
    : m_handle(handle), m_queue(queue), m_processor(std::move(processor)), m_sessions(std::move(sessions))
{
    TraceInOut scope(11, "ServiceThread::ServiceThread");
    // Each thread's own sequence of simulated run times.
    srand(static_cast<unsigned>(time(nullptr)) + handle);
    Trace(10, "ServiceThread::ServiceThread", "h=%lu", static_cast<unsigned long>(m_handle));
}

ServiceThread::~ServiceThread()
{
    TraceInOut scope(11, "ServiceThread::~ServiceThread");
    Join();
    Trace(10, "ServiceThread::~ServiceThread", "h=%lu", static_cast<unsigned long>(m_handle));
}

void ServiceThread::startHandlingEvents()
{
    TraceInOut scope(11, "ServiceThread::startHandlingEvents");
    Start("WebDAV Client ServiceThread", 0);
    Trace(10, "ServiceThread::startHandlingEvents", "Start Handling Events, h=%lu",
          static_cast<unsigned long>(m_handle));
}

void ServiceThread::stopHandlingEvents()
{
    TraceInOut scope(11, "ServiceThread::stopHandlingEvents");
    m_stop = true;
    Trace(10, "ServiceThread::stopHandlingEvents", "Stop Handling Events, h=%lu",
          static_cast<unsigned long>(m_handle));
}

uint32_t ServiceThread::proc()
{
    TraceInOut scope(11, "ServiceThread::proc");
    Trace(10, "ServiceThread::proc", "Started ServiceThread");
    while (!m_stop)
    {
        ProcessMessage(1000);
    }
    // Every request still queued is completed before the thread ends.
    while (ProcessMessage(0))
    {
    }
    Trace(10, "ServiceThread::proc", "Stopped ServiceThread");
    return 0;
}

void ServiceThread::Complete(const std::shared_ptr<Request>& request, int32_t code, const char* what)
{
    ServiceableRequest(request, nullptr).ReportCompletionWithData(code, nullptr, 0);
    Trace(10, "ServiceThread::ProcessMessage(timeout)", ">> %s Request thread=%lu, h=%lu, type=%d", what,
          static_cast<unsigned long>(m_handle), static_cast<unsigned long>(request->GetHandle()),
          request->GetRequestType());
}

bool ServiceThread::ProcessMessage(uint32_t timeoutMs)
{
    TraceInOut scope(11, "ServiceThread::ProcessMessage(timeout)");
    const std::shared_ptr<Request> request = m_queue.get(timeoutMs);
    if (!request)
    {
        return false;
    }
    if (request->IsAbortRequested())
    {
        Complete(request, kDavAborted, "FROMQ-ABORT");
        return true;
    }
    if (request->ShouldTimeOut())
    {
        Complete(request, kDavTimedOut, "FROMQ-TIMEOUT");
        return true;
    }
    const std::shared_ptr<Session> session = m_sessions(request->GetSessionHandle());
    IResource* const connection =
        session ? session->BorrowConnectionHandle(request->GetTimeoutMSecs()) : nullptr;
    if (!connection)
    {
        Complete(request, kDavTimedOut, "CONN-TIMEOUT");
        return true;
    }
    const unsigned long thread = m_handle;
    const unsigned long handle = request->GetHandle();
    const int type = request->GetRequestType();
    Trace(10, "ServiceThread::ProcessMessage(timeout)", ">> START ProcessRequest thread=%lu, h=%lu, type=%d",
          thread, handle, type);
    Process(request, session, connection);
    Trace(10, "ServiceThread::ProcessMessage(timeout)", ">> STOP  ProcessRequest thread=%lu, h=%lu, type=%d",
          thread, handle, type);
    session->ReturnConnectionHandle(connection);
    return true;
}

void ServiceThread::Process(const std::shared_ptr<Request>& request, const std::shared_ptr<Session>& session,
                            IResource* connection)
{
    ServiceableRequest serviceable(request, connection, session);
    // Whatever the processor leaves undone still completes the request, so that its waiter ends.
    int32_t unfinished = DAV_STATUS_UNEXPECTED;
    try
    {
        m_processor->ProcessRequest(serviceable);
    }
    catch (const std::bad_alloc&)
    {
        unfinished = kDavOutOfMemory;
    }
    catch (...)
    {
    }
    if (request->GetState() != DAV_REQSTATE_COMPLETE)
    {
        serviceable.ReportCompletionWithData(unfinished, nullptr, 0);
    }
}

ThreadPool::ThreadPool(const ProcessorFactory& processors, SessionLookup sessions)
{
    TraceInOut scope(13, "ThreadPool::ThreadPool");
    for (uint32_t handle = kThreadCount; handle >= 1; --handle)
    {
        try
        {
            auto thread = std::make_unique<ServiceThread>(handle, m_queue, processors(handle), sessions);
            thread->startHandlingEvents();
            m_threads.emplace(handle, std::move(thread));
        }
        catch (const std::exception&)
        {
            // The threads already started serve on their own.
            TraceError("ThreadPool::ThreadPool", "Failed to start ServiceThread with h=%d.  status=%d",
                       static_cast<int>(handle), -1);
            return;
        }
    }
    Trace(12, "ThreadPool::ThreadPool", "All Threads Started Successfully");
}

ThreadPool::~ThreadPool()
{
    TraceInOut scope(13, "ThreadPool::~ThreadPool");
    m_queue.Stop();
    for (auto& [handle, thread] : m_threads)
    {
        thread->stopHandlingEvents();
    }
    m_threads.clear();  // each joins its thread after it has drained the queue
}

bool ThreadPool::QueueRequest(const std::shared_ptr<Request>& request)
{
    TraceInOut scope(13, "ThreadPool::QueueRequest");
    return m_queue.put(request);
}

}  // namespace zt::webdav
