// Requests from creation to completion: the Manager's registries, the queue and service threads,
// with processors that stand in for the WebDAV one.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "DavStatus.h"
#include "Manager.h"
#include "Request.h"
#include "Session.h"
#include "ThreadPool.h"

using namespace zt::webdav;

namespace
{

// Completes each request with a chosen code, or throws, after an optional gate opens.
struct Script
{
    // Guards the gate and `seen`, since the service threads of one pool share a single script.
    std::mutex lock;
    std::condition_variable opened;
    bool gateOpen = true;
    int32_t code = 0;
    enum
    {
        Complete,
        ThrowBadAlloc,
        ThrowOther,
        LeaveUndone,
    } action = Complete;
    // One entry for each request that passed the gate, in that order, including those whose
    // processing then throws or leaves them undone.
    std::vector<RequestParameters> seen;

    void Close()
    {
        std::lock_guard guard(lock);
        gateOpen = false;
    }
    // Wakes all waiting threads, because an open gate lets every one of them pass, not just one.
    void Open()
    {
        {
            std::lock_guard guard(lock);
            gateOpen = true;
        }
        opened.notify_all();
    }
};

// Waits at the gate, records the parameters, then does what the script says. Recording comes
// before the action, so a test can tell a request that failed in the processor from one that never
// reached it.
class ScriptedProcessor : public RequestProcessor
{
public:
    ScriptedProcessor(uint32_t thread, Script& script) : RequestProcessor(thread), m_script(script) {}
    void ProcessRequest(ServiceableRequest& request) override
    {
        std::unique_lock guard(m_script.lock);
        m_script.opened.wait(guard, [this] { return m_script.gateOpen; });
        SessionSettings settings;
        m_script.seen.emplace_back();
        request.GetParams(&settings, &m_script.seen.back());
        if (m_script.action == Script::ThrowBadAlloc)
        {
            throw std::bad_alloc();
        }
        if (m_script.action == Script::ThrowOther)
        {
            throw std::runtime_error("processor failed");
        }
        if (m_script.action == Script::LeaveUndone)
        {
            return;
        }
        const int32_t code = m_script.code;
        // Released before completing, because the completion runs the caller's callback and other
        // service threads should not wait for that at the script's lock.
        guard.unlock();
        request.ReportCompletionWithData(code, nullptr, 0);
    }

private:
    Script& m_script;
};

// The factory keeps a reference, so a test declares its Script before the Manager or pool that
// uses it; the script is then destroyed after their threads have finished.
ProcessorFactory Scripted(Script& script)
{
    return [&script](uint32_t thread) { return std::make_unique<ScriptedProcessor>(thread, script); };
}

// The user data points at the test's own integer. Tests start it at 1, so a completion with 0 can
// be told from a callback that never ran.
void Completed(uint32_t, int32_t, int32_t code, void* user)
{
    *static_cast<int32_t*>(user) = code;
}

TEST(DavRequests, ARunIsServedByAThreadAndTheWaitCollectsIt)
{
    Script script;
    Manager manager(Scripted(script));
    uint32_t session = 0;
    ASSERT_EQ(manager.zt_davc_open_session("http://127.0.0.1/", "u", "p", &session), 0);

    int32_t called = 1;
    uint32_t first = 0, second = 0;
    ASSERT_EQ(
        manager.zt_davc_download_file(session, "/files/a", "C:\\a", nullptr, Completed, &first, &called), 0);
    EXPECT_GE(first, Request::kFirstHandle);
    EXPECT_EQ(manager.zt_davc_wait_for_request(first, -1), 0);
    EXPECT_EQ(called, 0);
    // The wait that returned the completion code also removed the request, so its handle is
    // unknown from then on.
    EXPECT_EQ(manager.zt_davc_wait_for_request(first, -1), DAV_STATUS_INVALID_REQUEST);

    // Changed while no request is in flight: the first one has been collected and the second is
    // not yet queued.
    script.code = -124100;
    ASSERT_EQ(manager.zt_davc_delete(session, "/files/b", nullptr, Completed, &second, &called), 0);
    // Handles are consecutive here because nothing else creates a request between the two calls.
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(manager.zt_davc_wait_for_request(second, -1), -124100);
    EXPECT_EQ(called, -124100);

    ASSERT_EQ(script.seen.size(), 2u);
    EXPECT_EQ(script.seen[0].type, DAV_REQTYPE_DOWNLOAD_FILE);
    EXPECT_EQ(script.seen[0].first, "/files/a");
    EXPECT_EQ(script.seen[0].second, "C:\\a");
    EXPECT_EQ(script.seen[1].type, DAV_REQTYPE_DELETE);

    uint32_t ignored = 0;
    EXPECT_EQ(manager.zt_davc_delete(session + 100, "/files/b", nullptr, Completed, &ignored, &called),
              DAV_STATUS_INVALID_SESSION);
    EXPECT_EQ(manager.zt_davc_close_session(session), 0);
}

TEST(DavRequests, ARequestStillRunningKeepsItsSessionOpen)
{
    Script script;
    // Closed before the request is queued, so that it is certain to be unfinished during all the
    // checks up to Open.
    script.Close();
    Manager manager(Scripted(script));
    uint32_t session = 0;
    ASSERT_EQ(manager.zt_davc_open_session("http://127.0.0.1/", "", "", &session), 0);
    int32_t called = 1;
    uint32_t request = 0;
    ASSERT_EQ(manager.zt_davc_delete(session, "/files/a", nullptr, Completed, &request, &called), 0);
    // A time-out of 0 only polls and 30 waits that many milliseconds. Neither completes nor
    // collects the request, which is why the last wait still gets its real code, 0.
    EXPECT_EQ(manager.zt_davc_wait_for_request(request, 0), kDavTimedOut);
    EXPECT_EQ(manager.zt_davc_wait_for_request(request, 30), kDavTimedOut);
    EXPECT_EQ(manager.DeleteRequest(request), DAV_STATUS_REQUEST_IN_PROGRESS);
    EXPECT_EQ(manager.zt_davc_close_session(session), DAV_STATUS_SESSION_HAS_REQUESTS);
    script.Open();
    EXPECT_EQ(manager.zt_davc_wait_for_request(request, -1), 0);
    // Closing succeeds now because the wait above collected the only request that held the
    // session.
    EXPECT_EQ(manager.zt_davc_close_session(session), 0);
}

// Counts the requests on the wire at once and the connections they came on.
class ConcurrencyProbe : public RequestProcessor
{
public:
    struct Counts
    {
        std::atomic<int> now{0}, most{0};
        std::mutex lock;
        std::set<IResource*> connections;
    };
    ConcurrencyProbe(uint32_t thread, Counts& counts) : RequestProcessor(thread), m_counts(counts) {}
    void ProcessRequest(ServiceableRequest& request) override
    {
        const int now = ++m_counts.now;
        // Raises `most` to `now` without a lock. A failed exchange reloads `most`, so the loop
        // ends as soon as another thread has stored an equal or higher value: a thread with 1 that
        // finds 2 stores nothing.
        for (int most = m_counts.most; now > most && !m_counts.most.compare_exchange_weak(most, now);)
        {
        }
        {
            std::lock_guard guard(m_counts.lock);
            m_counts.connections.insert(request.GetConnection());
        }
        // Long enough for the runs of other service threads to overlap this one; without it the
        // peak might stay at 1.
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        // Counted down before the completion is reported, so that work set off by that report is
        // not taken for an overlap with this run.
        --m_counts.now;
        request.ReportCompletionWithData(0, nullptr, 0);
    }

private:
    Counts& m_counts;
};

// Three requests compete for two places, so the third has to wait for one of the others to finish.
TEST(DavRequests, ASessionHasAtMostTwoRequestsOnTheWire)
{
    ConcurrencyProbe::Counts counts;
    Manager manager([&](uint32_t thread) { return std::make_unique<ConcurrencyProbe>(thread, counts); });
    uint32_t session = 0;
    ASSERT_EQ(manager.zt_davc_open_session("http://127.0.0.1/", "", "", &session), 0);
    std::vector<uint32_t> requests(3);
    for (uint32_t& request : requests)
    {
        ASSERT_EQ(
            manager.zt_davc_download_file(session, "/files/a", "C:\\a", nullptr, nullptr, &request, nullptr),
            0);
    }
    for (uint32_t request : requests)
    {
        EXPECT_EQ(manager.zt_davc_wait_for_request(request, -1), 0);
    }
    // An exact 2 shows both that the limit held and that the requests really ran in parallel. Two
    // distinct connections for three requests mean that one connection was used again.
    EXPECT_EQ(counts.most, 2);
    EXPECT_EQ(counts.connections.size(), 2u);
    EXPECT_EQ(manager.zt_davc_close_session(session), 0);
}

TEST(DavRequests, ARequestRunsOnce)
{
    Session session("http://127.0.0.1/", "", "");
    auto request = std::make_shared<Request>(session);
    EXPECT_EQ(request->GetState(), DAV_REQSTATE_INITIALIZED);
    // Until a request completes, its code reads as DAV_STATUS_UNEXPECTED, not as success.
    EXPECT_EQ(request->CompletionCode(), DAV_STATUS_UNEXPECTED);
    EXPECT_EQ(request->GetTimeoutMSecs(), -1);
    EXPECT_FALSE(request->ShouldTimeOut());
    RequestQueue queue;
    // RunRequest takes a plain function pointer and a context, so the lambda captures nothing and
    // gets the queue through the void pointer.
    const auto put = [](const std::shared_ptr<Request>& r, void* q)
    { return static_cast<RequestQueue*>(q)->put(r); };
    RequestParameters parameters;
    parameters.type = DAV_REQTYPE_DELETE;
    EXPECT_EQ(request->RunRequest(request, nullptr, parameters, put, &queue), 0);
    EXPECT_EQ(request->GetState(), DAV_REQSTATE_QUEUED);
    EXPECT_EQ(request->RunRequest(request, nullptr, parameters, put, &queue), -1);
    // The queue holds the request once and is then empty, so the refused second run added nothing.
    EXPECT_EQ(queue.get(0), request);
    EXPECT_EQ(queue.get(0), nullptr);
}

// What a service thread makes of a request it takes from the queue, before and around processing.
TEST(DavServiceThread, RequestsThatCannotRunAreCompletedWithTheirCode)
{
    struct Case
    {
        const char* name;
        bool abort;
        // Milliseconds, with -1 for no deadline; 0 puts the deadline at the moment the request is
        // created.
        int32_t sessionTimeout;
        // When false, the thread's session lookup gives null, as for a session that has been
        // closed.
        bool sessionKnown;
        decltype(Script::action) action;
        int32_t expected;
        // Whether the request reaches the processor at all, checked through the number of entries
        // in `seen`.
        bool processed;
    } cases[] = {
        {"aborted in the queue", true, -1, true, Script::Complete, kDavAborted, false},
        {"deadline passed in the queue", false, 0, true, Script::Complete, kDavTimedOut, false},
        {"session gone", false, -1, false, Script::Complete, kDavTimedOut, false},
        {"processor out of memory", false, -1, true, Script::ThrowBadAlloc, kDavOutOfMemory, true},
        {"processor failed", false, -1, true, Script::ThrowOther, DAV_STATUS_UNEXPECTED, true},
        {"processor left it undone", false, -1, true, Script::LeaveUndone, DAV_STATUS_UNEXPECTED, true},
        {"processed", false, -1, true, Script::Complete, 0, true},
    };
    for (const Case& c : cases)
    {
        Script script;
        script.action = c.action;
        auto session = std::make_shared<Session>("http://127.0.0.1/", "", "");
        // Set before the request is made, because a Request fixes its time-out when it is
        // constructed.
        session->SetConfig(DAV_CONFIG_TIMEOUT, c.sessionTimeout, nullptr);
        RequestQueue queue;
        // The test calls ProcessMessage itself, so the abort and the pause below take effect while
        // the request is still in the queue.
        ServiceThread thread(1, queue, std::make_unique<ScriptedProcessor>(1, script),
                             [&](uint32_t) { return c.sessionKnown ? session : nullptr; });
        auto request = std::make_shared<Request>(*session);
        int32_t called = 1;
        request->SetCallback_Completion(Completed);
        RequestParameters parameters;
        parameters.type = DAV_REQTYPE_DOWNLOAD_FILE;
        request->RunRequest(
            request, &called, parameters,
            [](const std::shared_ptr<Request>& r, void* q) { return static_cast<RequestQueue*>(q)->put(r); },
            &queue);
        if (c.abort)
        {
            request->Abort();
        }
        // Gives the clock time to move past a deadline that equals the creation time; the other
        // cases need no pause.
        std::this_thread::sleep_for(std::chrono::milliseconds(c.sessionTimeout == 0 ? 5 : 0));
        EXPECT_TRUE(thread.ProcessMessage(0)) << c.name;
        EXPECT_EQ(request->GetState(), DAV_REQSTATE_COMPLETE) << c.name;
        EXPECT_EQ(request->CompletionCode(), c.expected) << c.name;
        EXPECT_EQ(called, c.expected) << c.name;
        EXPECT_EQ(script.seen.size(), c.processed ? 1u : 0u) << c.name;
        // Nothing is left in the queue: a request that failed is not put back for another try.
        EXPECT_FALSE(thread.ProcessMessage(0)) << c.name;
    }
}

// Destroys a pool whose ten requests are held up by a closed gate, and expects each of them to be
// served with code 0, not aborted.
TEST(DavThreadPool, StoppingCompletesEveryQueuedRequestAndRefusesNewOnes)
{
    Script script;
    script.Close();
    auto session = std::make_shared<Session>("http://127.0.0.1/", "", "");
    auto pool = std::make_unique<ThreadPool>(Scripted(script), [&](uint32_t) { return session; });
    const auto queue = [](const std::shared_ptr<Request>& r, void* p)
    { return static_cast<ThreadPool*>(p)->QueueRequest(r); };
    std::vector<std::shared_ptr<Request>> requests;
    for (int i = 0; i < 10; ++i)
    {
        requests.push_back(std::make_shared<Request>(*session));
        RequestParameters parameters;
        parameters.type = DAV_REQTYPE_DELETE;
        ASSERT_EQ(requests.back()->RunRequest(requests.back(), nullptr, parameters, queue, pool.get()), 0);
    }
    // Opening the gate needs a thread of its own, because the reset below blocks this one until
    // the queued requests are done. The 50 ms let the stop begin while the gate is still closed.
    std::thread opener(
        [&]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            script.Open();
        });
    pool.reset();
    opener.join();
    for (const auto& request : requests)
    {
        EXPECT_EQ(request->GetState(), DAV_REQSTATE_COMPLETE);
        EXPECT_EQ(request->CompletionCode(), 0);
    }
    // Read without the script's lock, since the pool is gone and its threads can no longer add
    // entries.
    EXPECT_EQ(script.seen.size(), 10u);

    // A queue that refuses a run completes the request, so that its waiter ends.
    RequestQueue stopped;
    stopped.Stop();
    auto late = std::make_shared<Request>(*session);
    RequestParameters parameters;
    parameters.type = DAV_REQTYPE_DELETE;
    EXPECT_EQ(
        late->RunRequest(
            late, nullptr, parameters,
            [](const std::shared_ptr<Request>& r, void* q) { return static_cast<RequestQueue*>(q)->put(r); },
            &stopped),
        -2);
    EXPECT_EQ(late->GetState(), DAV_REQSTATE_COMPLETE);
    EXPECT_EQ(late->CompletionCode(), DAV_STATUS_NOT_RUNNING);
}

}  // namespace
