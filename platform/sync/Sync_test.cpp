/*
 * Checks the Win32 synchronisation calls through their public functions: events, mutexes,
 * semaphores, multiple waits, critical sections, named objects and interlocked operations. Most
 * state checks use a wait of zero milliseconds, which answers at once but still takes the object
 * when it succeeds, so the order of the checks matters. Where another thread or process takes
 * part, long timeouts only bound a failure and are not expected to run out. Results written by
 * helper threads are read after those threads are joined.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "windows.h"

namespace
{

// Closes the handle when the test is done with it.
struct Handle
{
    // May be closed and replaced by a test, as long as it then holds null or a handle still open.
    // The destructor closes whatever is here at the end.
    HANDLE value;
    explicit Handle(HANDLE h) : value(h) {}
    ~Handle()
    {
        if (value)
        {
            CloseHandle(value);
        }
    }
    // Lets the wrapper be passed straight to the API calls and placed in HANDLE arrays. Such
    // arrays only borrow the handle, so the wrapper must outlive them.
    operator HANDLE() const { return value; }
};

constexpr DWORD kTimeout = WAIT_TIMEOUT;

}  // namespace

TEST(SyncEvent, AutoAndManualReset)
{
    Handle autoEvent(CreateEventW(nullptr, FALSE, TRUE, nullptr));
    EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(autoEvent, 0), kTimeout);  // the first wait reset it

    Handle manual(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    EXPECT_EQ(WaitForSingleObject(manual, 0), kTimeout);
    EXPECT_TRUE(SetEvent(manual));
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    // The second success shows that a wait leaves a manual-reset event signalled.
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ResetEvent(manual));
    EXPECT_EQ(WaitForSingleObject(manual, 0), kTimeout);

    // The Ex form takes both booleans as flags. Two successful waits prove both: the first needs
    // the initial set, the second the manual reset.
    Handle flags(CreateEventExW(nullptr, nullptr, CREATE_EVENT_MANUAL_RESET | CREATE_EVENT_INITIAL_SET, 0));
    EXPECT_EQ(WaitForSingleObject(flags, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(flags, 0), WAIT_OBJECT_0);

    EXPECT_FALSE(SetEvent(nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(SyncEvent, TimedWaitLastsAtLeastItsTimeAndWakesOnSet)
{
    Handle event(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForSingleObject(event, 60), kTimeout);
    // Uses the steady clock, so a change of the system time cannot upset the measured 60 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));

    std::thread setter(
        [&]
        {
            // The delay gives the main thread time to block first. If the set comes earlier after
            // all, the event stays signalled and the wait still succeeds.
            Sleep(20);
            SetEvent(event);
        });
    EXPECT_EQ(WaitForSingleObject(event, 10000), WAIT_OBJECT_0);
    setter.join();
}

TEST(SyncMutex, RecursiveOwnershipAndNotOwner)
{
    // Created with its initial owner, so the recursion count is 1 here and 2 after the wait below.
    // That is why two releases succeed and the third fails.
    Handle mutex(CreateMutexW(nullptr, TRUE, nullptr));
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);  // owner re-enters
    // Each of the three starts at a value the checks would reject, so a result the thread failed
    // to store cannot pass.
    DWORD otherWait = 0;
    BOOL otherRelease = TRUE;
    DWORD otherError = 0;
    std::thread other(
        [&]
        {
            otherWait = WaitForSingleObject(mutex, 0);
            otherRelease = ReleaseMutex(mutex);
            // The last error belongs to the thread that made the call, so it has to be read here
            // and not after the join.
            otherError = GetLastError();
        });
    other.join();
    EXPECT_EQ(otherWait, kTimeout);
    EXPECT_FALSE(otherRelease);
    EXPECT_EQ(otherError, static_cast<DWORD>(ERROR_NOT_OWNER));
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
}

TEST(SyncMutex, OwnerThreadEndingAbandonsIt)
{
    Handle mutex(CreateMutexW(nullptr, FALSE, nullptr));
    // The thread ends without a release, on purpose. Its thread-local state abandons the mutex
    // while the thread is being torn down, which is before join() returns.
    std::thread owner([&] { EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0); });
    owner.join();
    // WAIT_ABANDONED still hands over ownership, so the release that follows must succeed.
    EXPECT_EQ(WaitForSingleObject(mutex, 1000), WAIT_ABANDONED);
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);  // abandoned only once
    ReleaseMutex(mutex);
}

TEST(SyncSemaphore, CountsAndLimits)
{
    // Starts at 1 with a maximum of 2. The first wait takes the count to 0, and the second finds
    // nothing to take.
    Handle semaphore(CreateSemaphoreW(nullptr, 1, 2, nullptr));
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), kTimeout);
    LONG previous = -1;
    // Goes from 0 to 2, exactly the maximum, and reports the 0 from before. One more would make 3,
    // so the next call is refused as a whole.
    EXPECT_TRUE(ReleaseSemaphore(semaphore, 2, &previous));
    EXPECT_EQ(previous, 0);
    EXPECT_FALSE(ReleaseSemaphore(semaphore, 1, &previous));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
    EXPECT_EQ(previous, 0);  // untouched by the failed call

    struct Bad
    {
        LONG initial, maximum;
    };
    // An initial count above the maximum, a negative initial count, and a maximum of zero.
    for (const Bad bad : {Bad{3, 2}, Bad{-1, 2}, Bad{0, 0}})
    {
        EXPECT_EQ(CreateSemaphoreW(nullptr, bad.initial, bad.maximum, nullptr), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
}

TEST(SyncWaitMultiple, AnyAnswersTheLowestSignalledIndex)
{
    Handle a(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    Handle b(CreateEventW(nullptr, FALSE, TRUE, nullptr));
    Handle c(CreateEventW(nullptr, FALSE, TRUE, nullptr));
    const HANDLE handles[] = {a, b, c};
    // Both b and c are signalled, and the lower index wins. This wait resets only b, so the next
    // answers index 2 for c, and the third finds nothing left.
    EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, 0), WAIT_OBJECT_0 + 2);
    EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, 0), kTimeout);
}

TEST(SyncWaitMultiple, AllTakesNothingUntilEverythingIsSignalled)
{
    Handle a(CreateEventW(nullptr, FALSE, TRUE, nullptr));
    Handle b(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    Handle semaphore(CreateSemaphoreW(nullptr, 1, 1, nullptr));
    // The unsignalled event stands last, so the two objects before it can be taken before the wait
    // finds that b is missing.
    const HANDLE handles[] = {a, semaphore, b};
    EXPECT_EQ(WaitForMultipleObjects(3, handles, TRUE, 30), kTimeout);
    // The partial acquisitions were given back.
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
    // Gives back the count the check above took; without it the wait for all three below could not
    // complete.
    ReleaseSemaphore(semaphore, 1, nullptr);

    std::thread setter(
        [&]
        {
            Sleep(20);
            SetEvent(b);
        });
    EXPECT_EQ(WaitForMultipleObjects(3, handles, TRUE, 10000), WAIT_OBJECT_0);
    setter.join();
    // The completed wait consumed everything together: the auto-reset event is reset and the
    // semaphore is back at 0.
    EXPECT_EQ(WaitForSingleObject(a, 0), kTimeout);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), kTimeout);
}

TEST(SyncWaitMultiple, BadArguments)
{
    Handle a(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    // The same handle twice is accepted when waiting for any object but refused when waiting for
    // all.
    const HANDLE twice[] = {a, a};
    EXPECT_EQ(WaitForMultipleObjects(2, twice, FALSE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(WaitForMultipleObjects(0, twice, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // One handle more than a single call accepts, each of them valid and signalled, so only the
    // number can cause the failure.
    std::vector<HANDLE> tooMany(MAXIMUM_WAIT_OBJECTS + 1, a);
    EXPECT_EQ(WaitForMultipleObjects(static_cast<DWORD>(tooMany.size()), tooMany.data(), FALSE, 0),
              WAIT_FAILED);
    // The signalled event at index 0 would satisfy the wait by itself. The failure therefore shows
    // that the bad handle counts even behind an object that is ready.
    const HANDLE closed[] = {a, reinterpret_cast<HANDLE>(0x7770)};
    EXPECT_EQ(WaitForMultipleObjects(2, closed, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(SyncCriticalSection, RecursiveAndExclusiveUnderContention)
{
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    long counter = 0;
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < kRounds; ++i)
                {
                    EnterCriticalSection(&section);
                    EnterCriticalSection(&section);  // recursive entry by the owner
                    // The counter is read at depth two and written at depth one. If the inner
                    // leave freed the section early, another thread could add between the two and
                    // its increment would be lost.
                    const long seen = counter;
                    LeaveCriticalSection(&section);
                    counter = seen + 1;  // still held once
                    LeaveCriticalSection(&section);
                }
            });
    }
    for (auto& thread : threads)
    {
        thread.join();
    }
    // 8 threads of 20000 rounds give 160000 if no increment was lost.
    EXPECT_EQ(counter, static_cast<long>(kThreads) * kRounds);

    EnterCriticalSection(&section);
    BOOL entered = TRUE;
    // Needs a thread of its own: the main thread owns the section, so a try from there would
    // succeed as a recursive entry.
    std::thread other([&] { entered = TryEnterCriticalSection(&section); });
    other.join();
    EXPECT_FALSE(entered);
    EXPECT_TRUE(TryEnterCriticalSection(&section));
    // One entry from EnterCriticalSection() and one from the successful try, so two leaves are
    // needed before the owner id returns to 0.
    EXPECT_EQ(section.RecursionCount, 2);
    EXPECT_EQ(section.OwningThreadId, GetCurrentThreadId());
    LeaveCriticalSection(&section);
    LeaveCriticalSection(&section);
    EXPECT_EQ(section.OwningThreadId, 0u);
    DeleteCriticalSection(&section);
}

// Threads hand a token around a ring of auto-reset events and, at the same time, producers and
// consumers pass items through a semaphore; a lost wake-up would stall one of them until the
// bounded waits fail.
TEST(SyncStress, NoLostWakeUps)
{
    constexpr int kRing = 6;
    constexpr int kLaps = 2000;
    std::vector<HANDLE> ring;
    for (int i = 0; i < kRing; ++i)
    {
        // Only event 0 starts signalled: that is the one token. Auto reset lets a single wait take
        // it.
        ring.push_back(CreateEventW(nullptr, FALSE, i == 0, nullptr));
    }
    // Starts empty. The maximum of 1048576 is far above the 12000 items produced, so a release
    // cannot fail for being over the limit.
    Handle items(CreateSemaphoreW(nullptr, 0, 1 << 20, nullptr));
    Handle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::atomic<int> failures{0};
    std::atomic<long> consumed{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kRing; ++i)
    {
        threads.emplace_back(
            [&, i]
            {
                for (int lap = 0; lap < kLaps; ++lap)
                {
                    if (WaitForSingleObject(ring[i], 10000) != WAIT_OBJECT_0)
                    {
                        ++failures;
                        // Leaves without passing the token on, so the threads behind it time out
                        // as well and one loss can count as several failures.
                        return;
                    }
                    ReleaseSemaphore(items, 1, nullptr);
                    // The last thread wraps round to the first: for i = 5, (5 + 1) % 6 is 0.
                    SetEvent(ring[(i + 1) % kRing]);
                }
            });
    }
    for (int c = 0; c < 3; ++c)
    {
        threads.emplace_back(
            [&]
            {
                // Items come before stop, so when both are signalled a consumer takes an item
                // first and leaves only once none remains.
                const HANDLE waits[] = {items, stop};
                for (;;)
                {
                    const DWORD result = WaitForMultipleObjects(2, waits, FALSE, 10000);
                    if (result == WAIT_OBJECT_0)
                    {
                        ++consumed;
                    }
                    else if (result == WAIT_OBJECT_0 + 1)
                    {
                        return;
                    }
                    else
                    {
                        ++failures;
                        return;
                    }
                }
            });
    }
    // The first kRing entries are the ring threads. The consumers follow them in the vector and
    // must not be joined yet, since they run until stop is set.
    for (int i = 0; i < kRing; ++i)
    {
        threads[i].join();
    }
    // Let the consumers drain before they are told to stop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // 6 threads times 2000 laps make 12000 items. The deadline turns a lost item into a failed
    // count below instead of an endless loop.
    while (consumed < static_cast<long>(kRing) * kLaps && std::chrono::steady_clock::now() < deadline)
    {
        Sleep(1);
    }
    SetEvent(stop);
    for (size_t i = kRing; i < threads.size(); ++i)
    {
        threads[i].join();
    }
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(consumed, static_cast<long>(kRing) * kLaps);
    for (const HANDLE event : ring)
    {
        CloseHandle(event);
    }
}

TEST(SyncNamed, OneObjectPerNameInAProcess)
{
    Handle first(CreateEventW(nullptr, TRUE, FALSE, u"SyncNamedEvent"));
    EXPECT_EQ(GetLastError(), 0u);
    // Asks for auto reset and signalled, the opposite of the first call. Both wishes are ignored
    // because the name exists, and the last error is what tells this from a new object.
    Handle second(CreateEventW(nullptr, FALSE, TRUE, u"SyncNamedEvent"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    Handle opened(OpenEventW(EVENT_ALL_ACCESS, FALSE, u"SyncNamedEvent"));
    ASSERT_NE(opened.value, nullptr);
    SetEvent(first);
    // One object, still manual reset as created.
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);
    // The second wait succeeds only because the event kept its manual reset; an auto-reset event
    // would have been emptied by the wait before.
    EXPECT_EQ(WaitForSingleObject(opened, 0), WAIT_OBJECT_0);

    // Names are shared between kinds of object, so a mutex cannot take the name of an event.
    EXPECT_EQ(CreateMutexW(nullptr, FALSE, u"SyncNamedEvent"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(OpenMutexW(MUTEX_ALL_ACCESS, FALSE, u"SyncNoSuchMutex"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(OpenSemaphoreW(SEMAPHORE_ALL_ACCESS, FALSE, u"SyncNoSuchSemaphore"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(SyncNamed, ClosingTheLastHandleFreesTheName)
{
    HANDLE mutex = CreateMutexW(nullptr, FALSE, u"Global\\SyncNamedMutex");
    ASSERT_NE(mutex, nullptr);
    CloseHandle(mutex);
    mutex = CreateMutexW(nullptr, FALSE, u"Global\\SyncNamedMutex");
    // With the name still in use the call would also return a handle, so only the last error shows
    // that this mutex is new.
    EXPECT_EQ(GetLastError(), 0u);
    CloseHandle(mutex);
}

// Another process of the machine (a forked child) holds a named mutex and an event; the name
// exists for us, the mutex is taken, and when the child is killed the mutex comes to us
// abandoned and the name is free again once we close it.
TEST(SyncNamed, MutexAndEventAcrossProcesses)
{
    // One pipe for each direction: on ready the child reports that its objects exist, on opened
    // the parent says that it has opened the event.
    int ready[2];
    int opened[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(opened), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // Each side closes the ends it does not use, so a read sees end of file when the other
        // process is gone instead of blocking for good.
        close(ready[0]);
        close(opened[1]);
        HANDLE mutex = CreateMutexW(nullptr, TRUE, u"SyncCrossMutex");
        HANDLE event = CreateEventW(nullptr, FALSE, FALSE, u"SyncCrossEvent");
        const char ok = (mutex && event && GetLastError() == 0) ? '1' : '0';
        char go = 0;
        // Signal the event once the parent has opened it, then hold the mutex until killed.
        if (write(ready[1], &ok, 1) != 1 || read(opened[0], &go, 1) != 1)
        {
            // _exit() ends the child without running the exit handlers and buffered output it
            // inherited from the test program.
            _exit(2);
        }
        SetEvent(event);
        pause();
        _exit(0);
    }
    close(ready[1]);
    close(opened[0]);
    char ok = 0;
    // Blocks until the child has created its objects, so the create calls below find the names
    // taken.
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    close(ready[0]);
    ASSERT_EQ(ok, '1');

    Handle mutex(CreateMutexW(nullptr, FALSE, u"SyncCrossMutex"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(WaitForSingleObject(mutex, 0), kTimeout);
    {
        Handle event(OpenEventW(SYNCHRONIZE, FALSE, u"SyncCrossEvent"));
        ASSERT_NE(event.value, nullptr);
        // Still unsignalled, because the child sets the event only after it has read the byte
        // written next.
        EXPECT_EQ(WaitForSingleObject(event, 0), kTimeout);
        ASSERT_EQ(write(opened[1], "g", 1), 1);
        EXPECT_EQ(WaitForSingleObject(event, 5000), WAIT_OBJECT_0);
        EXPECT_EQ(WaitForSingleObject(event, 0), kTimeout);  // auto reset, as its creator made it
    }
    close(opened[1]);

    // SIGKILL lets the child run no cleanup, so the release of the mutex has to come from the
    // death of the process itself.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(WaitForSingleObject(mutex, 5000), WAIT_ABANDONED);
    EXPECT_TRUE(ReleaseMutex(mutex));
    // Closes the handle by hand and stores a new one in the same wrapper, which then closes the
    // new one at the end.
    CloseHandle(mutex.value);
    mutex.value = CreateMutexW(nullptr, FALSE, u"SyncCrossMutex");
    EXPECT_EQ(GetLastError(), 0u);  // the dead process no longer holds the name
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    ReleaseMutex(mutex);
}

TEST(SyncInterlocked, Operations)
{
    volatile LONG value = 1;
    // Increment and decrement return the new value, while the exchange operations below return the
    // value from before.
    EXPECT_EQ(InterlockedIncrement(&value), 2);
    EXPECT_EQ(InterlockedDecrement(&value), 1);
    EXPECT_EQ(InterlockedDecrement(&value), 0);
    EXPECT_EQ(InterlockedExchange(&value, 7), 0);
    // The arguments are target, new value, expected value. The target holds 7 and not 5, so
    // nothing is stored; the next call expects 7 and stores 9.
    EXPECT_EQ(InterlockedCompareExchange(&value, 9, 5), 7);  // no match: unchanged
    EXPECT_EQ(InterlockedCompareExchange(&value, 9, 7), 7);
    EXPECT_EQ(value, 9);
    // Adding -4 to 9 leaves 5, and the call returns the earlier 9.
    EXPECT_EQ(InterlockedExchangeAdd(&value, -4), 9);
    EXPECT_EQ(value, 5);
    void* volatile pointer = nullptr;
    int target = 0;
    EXPECT_EQ(InterlockedCompareExchangePointer(&pointer, &target, nullptr), nullptr);
    EXPECT_EQ(pointer, &target);
}
