/*
 * Exercises thread messages through the Win32 calls: order and filters, wake-ups from other
 * threads, waits that mix handles with input, and a post to another process. The tests run on one
 * thread and so share its queue; those that wait on it drain it first, because a leftover message
 * would change their result. Short sleeps let the other side block first, and long timeouts bound
 * the waits that should succeed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "files/PathMapping.h"
#include "windows.h"

namespace
{

const HWND kThreadOnly = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));
const HWND kSomeWindow = reinterpret_cast<HWND>(static_cast<LONG_PTR>(0x5000));

// Runs `body` on a thread that has a queue, after telling its id.
struct QueueThread
{
    // Declared before `thread`, because members are initialised in that order and the new thread
    // writes `id` as soon as it runs.
    std::atomic<DWORD> id{0};
    std::thread thread;

    template <class Body>
    explicit QueueThread(Body body)
        : thread(
              [this, body]
              {
                  MSG message;
                  // The peek gives the thread its queue. It has to come before `id` is published,
                  // or a post to that id could fail for want of a queue.
                  PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
                  id = GetCurrentThreadId();
                  body();
              })
    {
        while (id == 0)
        {
            Sleep(1);
        }
    }
    // The join waits for `body` to return, so a test must make it end; in return `body` may use
    // locals declared before the QueueThread.
    ~QueueThread() { thread.join(); }
};

}  // namespace

TEST(ThreadMessages, OrderFiltersAndQuit)
{
    MSG message;
    // Besides showing that the queue is empty, this call creates it; the posts to `self` below
    // would fail without one.
    EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    const DWORD self = GetCurrentThreadId();
    ASSERT_TRUE(PostThreadMessageW(self, WM_USER + 1, 10, 0));
    ASSERT_TRUE(PostThreadMessageW(self, WM_USER + 2, 20, 0));
    ASSERT_TRUE(PostThreadMessageW(self, WM_APP, 30, -5));
    PostQuitMessage(7);

    // A range and a window filter pick from the middle; PM_NOREMOVE leaves the message.
    ASSERT_TRUE(PeekMessageW(&message, nullptr, WM_USER + 2, WM_USER + 2, PM_NOREMOVE));
    EXPECT_EQ(message.wParam, 20u);
    // The posted messages have a null hwnd, so no window filter matches them, and the pending
    // WM_QUIT is held back as well.
    EXPECT_FALSE(PeekMessageW(&message, kSomeWindow, WM_USER + 1, WM_USER + 2, PM_REMOVE));
    // Takes the third message while the two before it stay queued in their order.
    ASSERT_TRUE(PeekMessageW(&message, kThreadOnly, WM_APP, WM_APP, PM_REMOVE));
    EXPECT_EQ(message.lParam, -5);
    EXPECT_EQ(message.hwnd, nullptr);

    // Posted messages come in order, WM_QUIT after them.
    ASSERT_EQ(GetMessageW(&message, nullptr, 0, 0), TRUE);
    EXPECT_EQ(message.message, static_cast<UINT>(WM_USER + 1));
    ASSERT_EQ(GetMessageW(&message, nullptr, 0, 0), TRUE);
    EXPECT_EQ(message.message, static_cast<UINT>(WM_USER + 2));
    // Both posted messages are gone by now; the bit is still set because WM_QUIT is pending.
    EXPECT_EQ(GetQueueStatus(QS_POSTMESSAGE) >> 16, static_cast<DWORD>(QS_POSTMESSAGE));
    // WM_QUIT passes any range.
    EXPECT_EQ(GetMessageW(&message, nullptr, WM_USER, WM_USER), FALSE);
    EXPECT_EQ(message.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(message.wParam, 7u);
    // Taking WM_QUIT resets the flag, so it is delivered once, and with nothing left the status
    // below is zero.
    EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(GetQueueStatus(QS_ALLINPUT), 0u);
}

TEST(ThreadMessages, PostingAcrossThreadsWakesGetMessage)
{
    std::atomic<UINT> received{0};
    std::atomic<WPARAM> value{0};
    QueueThread worker(
        [&]
        {
            MSG message;
            while (GetMessageW(&message, nullptr, 0, 0) > 0)
            {
                value = message.wParam;
            }
            received = message.message;  // a posted WM_QUIT ends the loop as PostQuitMessage does
        });
    Sleep(20);  // the worker is blocked in GetMessageW by now
    ASSERT_TRUE(PostThreadMessageW(worker.id, WM_USER + 16, 3010, 0));
    // Posted like any other message, this WM_QUIT goes through the deque and is not the flag that
    // PostQuitMessage sets.
    ASSERT_TRUE(PostThreadMessageW(worker.id, WM_QUIT, 0, 0));
    // The worker stores `received` after its last `value`, so once WM_QUIT shows here `value` is
    // final.
    for (int i = 0; i < 2000 && received != static_cast<UINT>(WM_QUIT); ++i)
    {
        Sleep(1);
    }
    EXPECT_EQ(received, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(value, 3010u);

    // A thread that never looked at its queue has none.
    std::atomic<DWORD> plain{0};
    // The event keeps the thread alive during the post, so the failure comes from the missing
    // queue and not from a thread that has ended.
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread noQueue(
        [&]
        {
            plain = GetCurrentThreadId();
            WaitForSingleObject(release, 10000);
        });
    while (plain == 0)
    {
        Sleep(1);
    }
    EXPECT_FALSE(PostThreadMessageW(plain, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
    SetEvent(release);
    noQueue.join();
    CloseHandle(release);
    EXPECT_FALSE(PostThreadMessageW(0x7FFFFFF0u, WM_USER, 0, 0));
}

TEST(ThreadMessages, MsgWaitForMultipleObjects)
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
    {
    }
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // The event is unset and the queue empty, so nothing can end this wait but the timeout.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 20, QS_ALLINPUT), static_cast<DWORD>(WAIT_TIMEOUT));

    const DWORD self = GetCurrentThreadId();
    std::thread poster(
        [self]
        {
            Sleep(20);
            PostThreadMessageW(self, WM_USER + 5, 0, 0);
        });
    // The queue counts as one more object after the handles: with one handle, input is index 1.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 10000, QS_POSTMESSAGE), WAIT_OBJECT_0 + 1);
    poster.join();
    // Seen but not removed: no longer new, so only MWMO_INPUTAVAILABLE ends the wait.
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT),
              static_cast<DWORD>(WAIT_TIMEOUT));
    // With no handles the queue itself is index 0.
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 20, QS_ALLINPUT, MWMO_INPUTAVAILABLE), WAIT_OBJECT_0);
    // A mask without posted messages ignores them.
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 20, QS_TIMER, MWMO_INPUTAVAILABLE),
              static_cast<DWORD>(WAIT_TIMEOUT));
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));

    SetEvent(event);
    // The wait resets this auto-reset event, which is why it is set again for the wait-all case
    // below.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 1000, QS_ALLINPUT), WAIT_OBJECT_0);
    SetEvent(event);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, TRUE, 1000, QS_ALLINPUT), WAIT_OBJECT_0);
    const HANDLE bad = reinterpret_cast<HANDLE>(0x7770);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &bad, FALSE, 0, QS_ALLINPUT), WAIT_FAILED);
    CloseHandle(event);
}

// The wait for all objects or input sleeps until another thread completes one or the other; what it
// could take of the objects before input ended it stays with them.
TEST(ThreadMessages, MsgWaitForAllObjectsOrInputIsWokenByEither)
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
    {
    }
    const HANDLE events[] = {CreateEventW(nullptr, FALSE, FALSE, nullptr),
                             CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    std::thread setter(
        [&]
        {
            SetEvent(events[0]);
            Sleep(20);
            SetEvent(events[1]);
        });
    // The first event alone must not end the wait; it returns when the second is set about 20 ms
    // later.
    EXPECT_EQ(MsgWaitForMultipleObjects(2, events, TRUE, 10000, QS_ALLINPUT), WAIT_OBJECT_0);
    setter.join();
    EXPECT_EQ(WaitForMultipleObjects(2, events, FALSE, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "both taken";

    SetEvent(events[0]);
    const DWORD self = GetCurrentThreadId();
    std::thread poster(
        [self]
        {
            Sleep(20);
            PostThreadMessageW(self, WM_USER + 6, 0, 0);
        });
    // Only the first event is set, so input has to end the wait, with index 2 after the two
    // handles.
    EXPECT_EQ(MsgWaitForMultipleObjects(2, events, TRUE, 10000, QS_POSTMESSAGE), WAIT_OBJECT_0 + 2);
    poster.join();
    EXPECT_EQ(WaitForSingleObject(events[0], 0), WAIT_OBJECT_0) << "the signalled event was given back";
    EXPECT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, static_cast<UINT>(WM_USER + 6));
    for (const HANDLE event : events)
    {
        CloseHandle(event);
    }
}

// The master of a linked start-up posts to the main thread of another process of the machine.
TEST(ThreadMessages, PostToTheMainThreadOfAnotherProcess)
{
    // CreateProcessW may write to its command line, so it gets the buffer of a mutable string.
    std::u16string line = winplatform::WindowsPathFor(POSTQUIT_PATH);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(
        CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
    bool posted = false;
    // The child's main thread accepts posts once it has a queue, so early attempts may fail. The
    // loop allows 4000 tries 5 ms apart, at least 20 seconds.
    for (int i = 0; i < 4000 && !posted; ++i)
    {
        posted = PostThreadMessageW(info.dwThreadId, WM_USER + 16, static_cast<WPARAM>(-12003), 0);
        if (!posted)
        {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
            Sleep(5);
        }
    }
    EXPECT_TRUE(posted);
    // The process must have ended before its exit code is read, or the call would report
    // STILL_ACTIVE.
    ASSERT_EQ(WaitForSingleObject(info.hProcess, 10000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(info.hProcess, &code);
    // The value went out as wParam and comes back as the exit code; as a DWORD, -12003 is
    // 4294955293.
    EXPECT_EQ(code, static_cast<DWORD>(-12003));
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
}
