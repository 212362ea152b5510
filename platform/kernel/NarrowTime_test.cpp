/*
 * Checks the narrow strftime for Microsoft's format dialect and for text in the ANSI code page,
 * and IsDebuggerPresent in a process that is really traced. The strftime tests fill struct tm by
 * hand, so weekday and day of year must be set to match the date. The debugger test forks, and the
 * child reports its finding through its exit status.
 */
#include <gtest/gtest.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "debugapi.h"
#include "machine/Machine.h"
#include "wincrt_time.h"
#include "windows.h"

namespace
{

TEST(KernelNarrowStrftime, MicrosoftDialect)
{
    struct tm t = {};
    t.tm_year = 124;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 7;
    t.tm_min = 4;
    t.tm_sec = 9;
    t.tm_wday = 2;
    // Counted from 0: 31 + 29 + 4 days precede 5 March 2024, so %j prints 65.
    t.tm_yday = 64;
    struct Case
    {
        const char* format;
        const char* expected;
    } cases[] = {
        {"%#d.%#m.%Y", "5.3.2024"},  // glibc would print "05.03.2024" for %#d
        {"%d.%m.%y", "05.03.24"},       {"%#I:%M:%S %p", "7:04:09 AM"}, {"%#H|%#M|%#S|%#j", "7|4|9|65"},
        {"%x %X", "03/05/24 07:04:09"}, {"%A %B", "Tuesday March"},
    };
    for (const Case& c : cases)
    {
        char buffer[64];
        EXPECT_EQ(strftime(buffer, sizeof buffer, c.format, &t), std::strlen(c.expected)) << c.format;
        EXPECT_STREQ(buffer, c.expected) << c.format;
    }
    char small[4];
    EXPECT_EQ(strftime(small, sizeof small, "%Y", &t), 0u);  // needs 5 with the terminator
    EXPECT_STREQ(small, "");
}

TEST(KernelNarrowStrftime, LiteralTextIsInTheAnsiCodePage)
{
    struct tm t = {};
    t.tm_year = 100;
    t.tm_mday = 1;
    char buffer[32];
    EXPECT_EQ(strftime(buffer, sizeof buffer, "\x80 %Y", &t), 6u);  // the euro sign of 1252 survives
    EXPECT_STREQ(buffer, "\x80 2000");
}

TEST(KernelDebugger, TracedProcessSeesItsDebugger)
{
    EXPECT_FALSE(IsDebuggerPresent());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // Makes the parent the tracer. The child leaves through _exit so that it doesn't run the
        // test program's own exit handlers.
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
        {
            _exit(2);
        }
        // 1 means the debugger was seen, 0 that it was not; 2 above is kept for a refused ptrace,
        // which skips the test.
        _exit(IsDebuggerPresent() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2)
    {
        GTEST_SKIP() << "ptrace is not allowed here";
    }
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

}  // namespace
