// Sent and posted window messages between threads, the order of a queue, timers, and a stress of
// threads sending to each other.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "user/SentMessages.h"
#include "windows.h"

namespace
{

constexpr UINT kAsk = WM_USER + 1;       // answers wParam + 1
constexpr UINT kForward = WM_USER + 2;   // sends kAsk to the window in lParam and adds 100
constexpr UINT kRecord = WM_USER + 3;    // appends wParam to the thread's record
constexpr UINT kQuitLoop = WM_USER + 4;  // posts WM_QUIT

// Null unless a test points it at its own vector. As it is per thread, a kRecord handled on
// another thread leaves no trace in the test's record.
thread_local std::vector<std::string>* t_record = nullptr;

LRESULT CALLBACK Worker(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
        case kAsk:
            return static_cast<LRESULT>(wParam + 1);
        case kForward:
            // The nested send runs inside the procedure, so this thread waits in it and serves
            // incoming sends meanwhile. With wParam 5 the inner answer is 6 and the result 106.
            return SendMessageW(reinterpret_cast<HWND>(lParam), kAsk, wParam, 0) + 100;
        case kRecord:
            if (t_record)
            {
                t_record->push_back((InSendMessage() ? "sent " : "posted ") + std::to_string(wParam));
            }
            return 0;
        case WM_TIMER:
            if (t_record)
            {
                t_record->push_back("timer " + std::to_string(wParam));
            }
            return 0;
        case kQuitLoop:
            PostQuitMessage(static_cast<int>(wParam));
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

void RegisterWorker()
{
    // The static runs the registration once per process; later tests get the same atom, since a
    // second registration of the class name would fail.
    static const ATOM atom = []
    {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = Worker;
        windowClass.lpszClassName = u"MessageWorker";
        return RegisterClassExW(&windowClass);
    }();
    ASSERT_NE(atom, 0);
}

// The window belongs to the calling thread, so each test decides who must pump for it by where it
// calls this.
HWND MakeWorker()
{
    return CreateWindowExW(0, u"MessageWorker", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                           nullptr);
}

// A thread with a window that pumps until WM_QUIT; its window is known once it runs.
struct PumpThread
{
    std::promise<HWND> made;
    std::thread thread;
    HWND window = nullptr;

    PumpThread()
    {
        thread = std::thread(
            [this]
            {
                const HWND own = MakeWorker();
                // Fulfilled before the loop starts; a message sent in between waits in the queue
                // until the first GetMessageW.
                made.set_value(own);
                MSG message;
                // Zero is WM_QUIT and -1 an error; the comparison ends the loop on both.
                while (GetMessageW(&message, nullptr, 0, 0) > 0)
                {
                    DispatchMessageW(&message);
                }
                // Done on this thread because a window can be destroyed only by the thread that
                // made it.
                DestroyWindow(own);
            });
        // Blocks until the window exists, so a test can send to it as soon as the constructor
        // returns.
        window = made.get_future().get();
    }
    ~PumpThread()
    {
        // PostQuitMessage ends the loop of the thread that calls it, so the request goes through
        // the window procedure on the pump's thread. The join must follow, as a std::thread
        // destroyed while joinable terminates the program.
        PostMessageW(window, kQuitLoop, 0, 0);
        thread.join();
    }
};

class SendMessages : public testing::Test
{
protected:
    void SetUp() override { RegisterWorker(); }
};

TEST_F(SendMessages, ASendToTheOwnThreadIsACall)
{
    const HWND window = MakeWorker();
    EXPECT_EQ(SendMessageW(window, kAsk, 41, 0), 42);
    EXPECT_FALSE(InSendMessage());
    DestroyWindow(window);
}

TEST_F(SendMessages, ASendToAnotherThreadIsServedByItsPump)
{
    PumpThread other;
    EXPECT_EQ(SendMessageW(other.window, kAsk, 1, 0), 2);
    DWORD process = 0;
    EXPECT_NE(GetWindowThreadProcessId(other.window, &process), GetCurrentThreadId());
    EXPECT_EQ(process, GetCurrentProcessId());
}

TEST_F(SendMessages, ManySendsInARowEachWakeTheWaitingPump)
{
    // A send that arrives while the owner is between serving sends and going back to sleep must
    // still wake it: each send here has a bound, and none may run into it.
    PumpThread other;
    int answered = 0;
    for (int i = 0; i < 20000; ++i)
    {
        DWORD_PTR result = 0;
        // A round counts only if the send came back in time and the answer is right: i = 7 must
        // give 8.
        answered += SendMessageTimeoutW(other.window, kAsk, i, 0, SMTO_NORMAL, 5000, &result) &&
                    result == DWORD_PTR(i) + 1;
    }
    EXPECT_EQ(answered, 20000);
}

TEST_F(SendMessages, NestedSendsComeBackToTheWaitingThread)
{
    // The other thread, while serving our send, sends to our window: we serve it while we wait.
    PumpThread other;
    const HWND mine = MakeWorker();
    // 5 goes to the other window, which sends it to ours and gets 6, then adds 100. Our thread
    // never pumps here; it answers from inside its own wait.
    EXPECT_EQ(SendMessageW(other.window, kForward, 5, reinterpret_cast<LPARAM>(mine)), 106);
    DestroyWindow(mine);
}

TEST_F(SendMessages, ASendToAThreadThatEndsAnswersZero)
{
    std::promise<HWND> made;
    std::promise<void> release;
    std::thread owner(
        [&]
        {
            made.set_value(MakeWorker());
            release.get_future().wait();  // never pumps
        });
    const HWND window = made.get_future().get();
    // The send blocks until the owner ends, so it needs a thread of its own while this one
    // releases the owner.
    auto reply = std::async(std::launch::async, [&] { return SendMessageW(window, kAsk, 1, 0); });
    // Still unanswered after 50 ms: the zero below comes from the owner's end and not from an
    // early refusal.
    EXPECT_EQ(reply.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    release.set_value();
    owner.join();
    EXPECT_EQ(reply.get(), 0);
    EXPECT_FALSE(IsWindow(window));  // a thread's windows end with it
}

TEST_F(SendMessages, ASendNobodyWaitsForIsAnsweredFromTheOwnersThread)
{
    // Sends from other processes come in this way: the owner handles them when it pumps and tells
    // the result; a thread that ends first tells 0; a window that is gone refuses them.
    using Answer = std::pair<LRESULT, DWORD>;
    {
        PumpThread other;
        std::promise<Answer> answer;
        ASSERT_TRUE(winplatform::QueueSendWithoutWaiting(other.window, kAsk, 6, 0,
                                                         [&](LRESULT result) {
                                                             answer.set_value({result, GetCurrentThreadId()});
                                                         }));
        // The answer pairs the result, 6 + 1, with the id of the thread that ran the callback,
        // which must be the window's owner.
        EXPECT_EQ(answer.get_future().get(), Answer(7, GetWindowThreadProcessId(other.window, nullptr)));
    }
    std::promise<HWND> made;
    std::promise<void> release;
    std::thread owner(
        [&]
        {
            made.set_value(MakeWorker());
            release.get_future().wait();  // never pumps
        });
    const HWND window = made.get_future().get();
    std::promise<LRESULT> unanswered;
    ASSERT_TRUE(winplatform::QueueSendWithoutWaiting(window, kAsk, 1, 0,
                                                     [&](LRESULT result) { unanswered.set_value(result); }));
    // The owner ends without having pumped, and its end runs the callback with 0.
    release.set_value();
    owner.join();
    EXPECT_EQ(unanswered.get_future().get(), 0);
    SetLastError(0);
    // The window went with its thread, so nothing is queued and the null callback is not called.
    EXPECT_FALSE(winplatform::QueueSendWithoutWaiting(window, kAsk, 1, 0, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(SendMessages, ASendWithATimeOutGivesUpOnAThreadThatDoesNotPump)
{
    std::promise<HWND> made;
    std::promise<void> pump;
    std::thread owner(
        [&]
        {
            const HWND window = MakeWorker();
            made.set_value(window);
            pump.get_future().wait();
            MSG message;
            PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // serves the late send
            DestroyWindow(window);
        });
    const HWND window = made.get_future().get();
    // A value no answer here can have; finding it again after the time-out shows that the result
    // was left untouched.
    DWORD_PTR result = 99;
    SetLastError(0);
    EXPECT_EQ(SendMessageTimeoutW(window, kAsk, 1, 0, SMTO_NORMAL, 30, &result), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
    EXPECT_EQ(result, 99u);
    // Lets the owner go on to its peek, where it handles a message whose sender has already given
    // up.
    pump.set_value();
    owner.join();
    const HWND mine = MakeWorker();
    // The return value 1 means the send succeeded; the answer, 1 + 1, comes through result. A send
    // to the own thread is a direct call and does not wait for the 30 ms.
    EXPECT_EQ(SendMessageTimeoutW(mine, kAsk, 1, 0, SMTO_NORMAL, 30, &result), 1);
    EXPECT_EQ(result, 2u);
    DestroyWindow(mine);
}

TEST_F(SendMessages, AQueueServesSentThenPostedThenTimers)
{
    std::vector<std::string> record;
    t_record = &record;
    const HWND window = MakeWorker();
    ASSERT_EQ(SetTimer(window, 9, 10, nullptr), 9u);
    // The 10 ms timer is due before anything is posted or sent, so events arrive in the reverse of
    // the order in which they must be served.
    Sleep(30);
    PostMessageW(window, kRecord, 1, 0);
    PostMessageW(window, kRecord, 2, 0);
    std::thread sender([&] { SendMessageW(window, kRecord, 3, 0); });
    // The send is waiting before we look.
    while (!(HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE))
    {
        Sleep(1);
    }
    MSG message;
    // Three rounds give four records: the send is served inside the first GetMessageW and is not
    // returned as a message, while the two posts and the timer each take a round.
    for (int i = 0; i < 3 && GetMessageW(&message, nullptr, 0, 0); ++i)
    {
        DispatchMessageW(&message);
    }
    sender.join();
    EXPECT_EQ(record, (std::vector<std::string>{"sent 3", "posted 1", "posted 2", "timer 9"}));
    KillTimer(window, 9);
    DestroyWindow(window);
    // The vector ends with this test, so the pointer must not stay behind for a later one on the
    // same thread.
    t_record = nullptr;
}

std::atomic<int> g_threadTimerCalls{0};

void CALLBACK CountThreadTimer(HWND window, UINT message, UINT_PTR, DWORD)
{
    EXPECT_EQ(window, nullptr);
    EXPECT_EQ(message, static_cast<UINT>(WM_TIMER));
    ++g_threadTimerCalls;
}

TEST_F(SendMessages, ThreadTimersRunTheirCallbackInTheirThreadsPump)
{
    // Without a window the id passed in is not used; the system picks one, and that is what the
    // messages and KillTimer go by.
    const UINT_PTR id = SetTimer(nullptr, 0, 10, CountThreadTimer);
    ASSERT_NE(id, 0u);
    MSG message;
    while (g_threadTimerCalls < 2)
    {
        ASSERT_TRUE(GetMessageW(&message, nullptr, 0, 0));
        EXPECT_EQ(message.message, static_cast<UINT>(WM_TIMER));
        EXPECT_EQ(message.wParam, id);
        DispatchMessageW(&message);
    }
    EXPECT_TRUE(KillTimer(nullptr, id));
    // The first call removed the timer, so the second finds none, and no tick may be left in the
    // queue either.
    EXPECT_FALSE(KillTimer(nullptr, id));
    EXPECT_FALSE(PeekMessageW(&message, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
}

TEST_F(SendMessages, WaitMessageServesSends)
{
    const HWND window = MakeWorker();
    auto reply = std::async(std::launch::async, [&] { return SendMessageW(window, kAsk, 7, 0); });
    while (reply.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
    {
        // Nothing is posted to this thread and it does not pump otherwise, so the send can be
        // answered only from within this wait.
        WaitMessage();
    }
    EXPECT_EQ(reply.get(), 8);
    DestroyWindow(window);
}

TEST_F(SendMessages, TranslateMessageTurnsKeysIntoCharacters)
{
    const HWND window = MakeWorker();
    // The key and WM_USER are both queued before the key is translated, so a character merely
    // added at the end would arrive after WM_USER.
    PostMessageW(window, WM_KEYDOWN, 'A', 0);
    PostMessageW(window, WM_USER, 0, 0);
    MSG message;
    ASSERT_TRUE(GetMessageW(&message, nullptr, 0, 0));
    EXPECT_TRUE(TranslateMessage(&message));
    ASSERT_TRUE(GetMessageW(&message, nullptr, 0, 0));
    EXPECT_EQ(message.message, static_cast<UINT>(WM_CHAR));  // before what was posted after the key
    EXPECT_EQ(message.wParam, static_cast<WPARAM>(u'a'));
    ASSERT_TRUE(GetMessageW(&message, nullptr, 0, 0));
    EXPECT_EQ(message.message, static_cast<UINT>(WM_USER));
    DestroyWindow(window);
}

TEST_F(SendMessages, ThreadsSendingToEachOtherNeverDeadlock)
{
    constexpr int kThreads = 6;
    constexpr int kRounds = 300;
    std::vector<HWND> windows(kThreads);
    // Used for two meetings: it reaches 6 when all windows exist and 12 when all threads have done
    // their rounds.
    std::atomic<int> ready{0};
    std::atomic<bool> stop{false};
    std::atomic<long> answered{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back(
            [&, t]
            {
                windows[t] = MakeWorker();
                ++ready;
                while (ready < kThreads)
                {
                    std::this_thread::yield();
                }
                for (int round = 0; round < kRounds; ++round)
                {
                    // The offset runs from 1 to 5, so a thread never targets itself: thread 0
                    // sends to 1 in round 0, to 5 in round 4 and to 1 again in round 5. The second
                    // window can be the sender's own, as in round 4, and then the sender must
                    // answer while it waits.
                    const HWND target = windows[(t + 1 + round % (kThreads - 1)) % kThreads];
                    const HWND back = windows[(t + 2 + round) % kThreads];
                    // A send that sends on: every thread waits in sends that others serve.
                    if (SendMessageW(target, kForward, round, reinterpret_cast<LPARAM>(back)) == round + 101)
                    {
                        ++answered;
                    }
                }
                // Keep serving the others until everybody is done.
                ++ready;
                // A thread that left now would take its window away and the others' sends to it
                // would fail, so it peeks, which serves sends, until the count reaches 12.
                MSG message;
                while (ready < 2 * kThreads && !stop)
                {
                    PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);
                    Sleep(1);
                }
                DestroyWindow(windows[t]);
            });
    }
    // Joining has no time limit of its own, so it runs aside and the test waits on the future for
    // at most 60 seconds.
    auto finished = std::async(std::launch::async,
                               [&]
                               {
                                   for (auto& thread : threads)
                                   {
                                       thread.join();
                                   }
                               });
    const bool inTime = finished.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (!inTime)
    {
        stop = true;
    }
    ASSERT_TRUE(inTime) << "the sends deadlocked";
    EXPECT_EQ(answered, kThreads * kRounds);
}

}  // namespace
