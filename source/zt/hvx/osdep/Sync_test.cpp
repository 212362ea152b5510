/*
 * Exercises the OS layer's events, counter, lock, threads and clock against the real system. The
 * thread test hands control back and forth through two events, so what the new thread records is
 * read only after it has signalled. The failed start is tried in a forked child, because the
 * address-space limit it needs would otherwise constrain the test process itself.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "Exceptions.h"
#include "Sync.h"

using namespace zt::hvx;
using namespace zt::hvx::osdep;

namespace
{

TEST(HvxSync, EventsCountersAndLocks)
{
    Event manual(true, false);
    EXPECT_FALSE(manual.Wait(0));
    EXPECT_NE(manual.Set(), 0);
    EXPECT_TRUE(manual.Wait(0));
    EXPECT_TRUE(manual.Wait(0));  // stays signalled
    EXPECT_NE(manual.Reset(), 0);
    EXPECT_FALSE(manual.Wait(0));

    Event automatic(false, true);
    EXPECT_TRUE(automatic.Wait(0));
    EXPECT_FALSE(automatic.Wait(0));  // the first wait reset it
    EXPECT_NE(automatic.Close(), 0);
    EXPECT_EQ(automatic.Close(), 0);

    AtomicCounter counter(1);
    EXPECT_EQ(counter.Increment(), 2);
    EXPECT_EQ(counter.Decrement(), 1);
    EXPECT_EQ(counter.Decrement(), 0);

    CriticalSection section;
    section.Enter();
    {
        CriticalSectionGuard again(section);  // recursive entry by the owner
    }
    section.Leave();

    EXPECT_EQ(std::u16string(ThreadIdText(ThreadIdRecord{0x1A2B}).c_str()), u"1A2B");
    EXPECT_EQ(CurrentThreadId().id, GetCurrentThreadId());
}

class NamedThread : public Thread
{
public:
    // The two events order the access to seenName: proc writes it before setting started, and the
    // test reads it only after that wait. release then holds the thread inside proc until the test
    // lets it end.
    Event started{true, false};
    Event release{true, false};
    std::string seenName;

protected:
    uint32_t proc() override
    {
        std::ifstream comm("/proc/self/task/" + std::to_string(GetCurrentThreadId()) + "/comm");
        std::getline(comm, seenName);
        started.Set();
        release.Wait(INFINITE);
        return 7;
    }
};

TEST(HvxThread, StartsNamedJoinsAndKeepsItsExitCode)
{
    NamedThread thread;
    thread.Start("ServiceThread-0123456789ABCD", 0);  // 27 bytes
    EXPECT_TRUE(thread.IsRunning());
    ASSERT_TRUE(thread.started.Wait(10000));
    // The first 15 bytes of the name given to Start: 13 for "ServiceThread", then the dash and one
    // digit.
    EXPECT_EQ(thread.seenName, "ServiceThread-0");
    thread.release.Set();
    // This is the result of the wait, not the 7 that proc returned.
    EXPECT_EQ(thread.Wait(), static_cast<DWORD>(WAIT_OBJECT_0));
    thread.Join();
    EXPECT_FALSE(thread.IsRunning());

    NamedThread never;
    never.Join();  // returns at once
    EXPECT_FALSE(never.IsRunning());
    EXPECT_EQ(never.Wait(), static_cast<DWORD>(WAIT_FAILED));
}

class Idle : public Thread
{
protected:
    uint32_t proc() override { return 0; }
};

// In a child process whose address space cannot hold the stack asked for.
TEST(HvxThread, FailedStartLeavesNothingRunning)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer reserves the address space this test limits";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the sanitizer reserves the address space this test limits";
#endif
#endif
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        std::ifstream status("/proc/self/status");
        std::string line;
        rlim_t used = 0;
        while (std::getline(status, line))
        {
            if (line.rfind("VmSize:", 0) == 0)
            {
                // The line gives the size in kB; stoull skips the blanks before the number and
                // stops at the unit, and the factor of 1024 makes it bytes, as the limit expects.
                used = std::stoull(line.substr(7)) * 1024;
            }
        }
        // Leaves 64 MiB of headroom over what is already mapped: enough for ordinary allocations,
        // far too little for the 1 GiB stack asked for below.
        limit.rlim_cur = used + (64u << 20);
        setrlimit(RLIMIT_AS, &limit);
        Idle thread;
        int code = 1;
        try
        {
            thread.Start("big", 1024u << 20);
        }
        catch (const WinError& e)
        {
            code = thread.IsRunning() ? 2 : 0;
            thread.Join();  // must not wait on anything
        }
        // Ends the child here, so that it neither returns into the test runner nor runs the exit
        // handlers copied from the parent.
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the start did not fail; 2: the object still ran";
}

TEST(HvxClock, MillisecondsFromThePerformanceCounter)
{
    const CallQPC clock;
    const uint64_t before = clock.GetTicks(1000000);
    SleepMilliseconds(100);
    const uint64_t after = clock.GetTicks(1000000);
    EXPECT_GE(after - before, 100u);
    EXPECT_LT(after - before, 5000u);
    // The same moment in finer units agrees.
    const uint64_t ms = clock.GetTicks(1000000);
    const uint64_t us = clock.GetTicks(1000);
    // The finer reading is taken second, so it can't be the smaller one: 5,000,400 us gives 5000
    // against an earlier 5000 ms.
    EXPECT_GE(us / 1000, ms);
    EXPECT_LT(us / 1000 - ms, 1000u);
}

}  // namespace
