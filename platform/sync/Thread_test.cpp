/*
 * Checks the thread, thread-local storage and thread naming calls against real threads. The thread
 * routines work through pointers to the test's own locals, so a test waits for its thread before
 * those locals go away. Events hold a thread in place while its running state is looked at, and
 * setting the event lets it end. Waits that are expected to time out use short limits of 20 or 50
 * ms, so they add little to a passing run.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "wincrt_thread.h"
#include "windows.h"

namespace
{

// Shared between a test and its thread. The plain fields are filled in before the thread starts;
// the atomic ones are written by the thread and read by the test.
struct Probe
{
    std::atomic<bool> ran{false};
    std::atomic<DWORD> id{0};
    // When null, Record returns without waiting.
    HANDLE release = nullptr;
    DWORD result = 0;
};

DWORD WINAPI Record(LPVOID argument)
{
    auto* probe = static_cast<Probe*>(argument);
    probe->id = GetCurrentThreadId();
    // Set after the id, so a reader that sees true also finds the id in place.
    probe->ran = true;
    if (probe->release)
    {
        WaitForSingleObject(probe->release, INFINITE);
    }
    return probe->result;
}

DWORD WINAPI CallsExitThread(LPVOID)
{
    // Ends the thread from inside its routine, so the code must reach GetExitCodeThread without a
    // return value.
    ExitThread(0xC0000005u);
}

unsigned __stdcall CrtRoutine(void* argument)
{
    return *static_cast<unsigned*>(argument) * 2;
}

}  // namespace

TEST(Thread, ExitCodeIdAndStillActive)
{
    Probe probe;
    probe.release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // A negative result shows that all 32 bits survive: -12003 becomes 4294955293 as a DWORD.
    probe.result = static_cast<DWORD>(-12003);
    DWORD id = 0;
    const HANDLE thread = CreateThread(nullptr, 0, Record, &probe, 0, &id);
    ASSERT_NE(thread, nullptr);
    DWORD code = 0;
    // Record is still held by the event, or has not begun, so the code must read as running either
    // way.
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    EXPECT_EQ(WaitForSingleObject(thread, 20), static_cast<DWORD>(WAIT_TIMEOUT));
    SetEvent(probe.release);
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, static_cast<DWORD>(-12003));
    // Read after the wait, when Record has surely stored its id.
    EXPECT_EQ(probe.id, id);
    EXPECT_EQ(GetThreadId(thread), id);
    EXPECT_NE(id, GetCurrentThreadId());
    EXPECT_TRUE(CloseHandle(thread));
    CloseHandle(probe.release);
}

TEST(Thread, SuspendedStartRunsOnlyAfterLastResume)
{
    Probe probe;
    // Starts with a suspend count of 1. Both calls return the count from before the change, so the
    // steps below go 1 to 2, 2 to 1 and 1 to 0, and only the last one lets Record run.
    const HANDLE thread = CreateThread(nullptr, 64 * 1024, Record, &probe, CREATE_SUSPENDED, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(SuspendThread(thread), 1u);  // still before its start: the count grows
    EXPECT_EQ(ResumeThread(thread), 2u);
    EXPECT_EQ(WaitForSingleObject(thread, 50), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_FALSE(probe.ran);
    EXPECT_EQ(ResumeThread(thread), 1u);
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    EXPECT_TRUE(probe.ran);
    // The thread has ended, so there is no suspension left to count down.
    EXPECT_EQ(ResumeThread(thread), 0u);
    CloseHandle(thread);
}

TEST(Thread, ExitThreadAndBeginThreadEx)
{
    const HANDLE exiting = CreateThread(nullptr, 0, CallsExitThread, nullptr, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(exiting, 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(exiting, &code);
    EXPECT_EQ(code, 0xC0000005u);
    CloseHandle(exiting);

    unsigned value = 21;
    unsigned id = 0;
    // The CRT entry returns the handle as an integer, hence the cast. CrtRoutine doubles the value
    // it is given, so 21 must come back as exit code 42.
    const auto crt = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, CrtRoutine, &value, 0, &id));
    ASSERT_NE(crt, nullptr);
    EXPECT_NE(id, 0u);
    ASSERT_EQ(WaitForSingleObject(crt, 5000), WAIT_OBJECT_0);
    GetExitCodeThread(crt, &code);
    EXPECT_EQ(code, 42u);
    CloseHandle(crt);
}

TEST(Thread, HostThreadsHaveObjectsAndPseudoHandles)
{
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(GetCurrentThread(), &code));
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    EXPECT_EQ(GetThreadId(GetCurrentThread()), GetCurrentThreadId());
    EXPECT_EQ(WaitForSingleObject(GetCurrentProcess(), 0), static_cast<DWORD>(WAIT_TIMEOUT));

    // A thread the layer did not start still gets an id of its own and a handle by OpenThread.
    DWORD hostId = 0;
    HANDLE opened = nullptr;
    std::thread host(
        [&]
        {
            hostId = GetCurrentThreadId();
            opened = OpenThread(THREAD_ALL_ACCESS, FALSE, hostId);
        });
    // Joining first makes both captured variables ready to read and guarantees that the host
    // thread is gone.
    host.join();
    ASSERT_NE(opened, nullptr);
    EXPECT_NE(hostId, GetCurrentThreadId());
    EXPECT_EQ(WaitForSingleObject(opened, 5000), WAIT_OBJECT_0);  // ended with its host thread
    CloseHandle(opened);
    // With the thread ended and its handle closed, the id no longer leads to an object.
    EXPECT_EQ(OpenThread(THREAD_ALL_ACCESS, FALSE, hostId), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL));
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_BELOW_NORMAL);
    EXPECT_FALSE(SetThreadPriority(GetCurrentThread(), 7));
    // Puts the priority back, as this is the test runner's own thread and later tests run on it.
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
}

TEST(Thread, BadHandlesAndArguments)
{
    DWORD code = 0;
    EXPECT_FALSE(GetExitCodeThread(reinterpret_cast<HANDLE>(0x7770), &code));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // Failure is all bits set, since 0 is a valid previous suspend count.
    EXPECT_EQ(ResumeThread(nullptr), static_cast<DWORD>(-1));
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(ThreadLocalStorage, ValuesArePerThreadAndFreedSlotsReadNull)
{
    const DWORD slot = TlsAlloc();
    ASSERT_NE(slot, TLS_OUT_OF_INDEXES);
    int mine = 1;
    int theirs = 2;
    // A nonzero error beforehand proves that the successful read below clears it.
    SetLastError(5);
    EXPECT_EQ(TlsGetValue(slot), nullptr);
    EXPECT_EQ(GetLastError(), 0u);  // a stored null is told from a failure by the last error
    ASSERT_TRUE(TlsSetValue(slot, &mine));
    // Starts non-null, so that a null afterwards can only come from the other thread's read.
    void* seenByOther = &mine;
    std::thread other(
        [&]
        {
            seenByOther = TlsGetValue(slot);
            TlsSetValue(slot, &theirs);
        });
    other.join();
    EXPECT_EQ(seenByOther, nullptr);
    EXPECT_EQ(TlsGetValue(slot), &mine);

    ASSERT_TRUE(TlsFree(slot));
    EXPECT_FALSE(TlsFree(slot));
    EXPECT_EQ(TlsGetValue(slot), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // This thread still holds &mine under the old generation. For a slot never used before, the
    // first allocation gives generation 1, the free 2 and this one 3, so the value stored under 1
    // no longer matches and reads as null.
    const DWORD again = TlsAlloc();
    ASSERT_EQ(again, slot);  // the lowest free slot comes back, empty
    EXPECT_EQ(TlsGetValue(again), nullptr);
    TlsFree(again);
}

namespace
{

// Keeps a thread alive while its name is set and read, because the name lives in the host's entry
// for a running thread.
DWORD WINAPI WaitForEvent(LPVOID event)
{
    WaitForSingleObject(static_cast<HANDLE>(event), INFINITE);
    return 0;
}

}  // namespace

TEST(SyncThreadNames, HostNamesCutTo15BytesOnACharacterBoundary)
{
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = CreateThread(nullptr, 0, WaitForEvent, release, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // In the last case the 14 letters and the two bytes of é make 16 bytes. Index 15 holds the
    // second byte of é, so the cut steps back to 14 and drops the whole character.
    struct Case
    {
        const char16_t* name;
        const char16_t* shown;
    } cases[] = {
        {u"worker", u"worker"},
        {u"ServiceThread-0123456789ABCD", u"ServiceThread-0"},  // 27 bytes, the first 15 kept
        {u"abcdefghijklmn\u00E9", u"abcdefghijklmn"},           // é would be bytes 15 and 16
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(SetThreadDescription(thread, c.name), S_OK);
        PWSTR shown = nullptr;
        ASSERT_EQ(GetThreadDescription(thread, &shown), S_OK);
        EXPECT_EQ(std::u16string(shown), c.shown);
        // GetThreadDescription allocates the text with LocalAlloc and the caller owns it.
        LocalFree(shown);
    }
    EXPECT_EQ(SetThreadDescription(nullptr, u"x"), HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE));
    SetEvent(release);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CloseHandle(release);
}
