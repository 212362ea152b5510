// The guard every thread of setup runs its work under: each kind of escaping error gives its exit
// code and exactly one report.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/ArdoWorkerThread.h"
#include "app/StructuredException.h"
#include "app/ThreadGuard.h"
#include "msi/InstallerError.h"
#include "msi/MsiBinding.h"
#include "toolbox/NoAdminPriv.h"
#include "toolbox/OperationAborted.h"

namespace
{

struct Report
{
    std::string title;
    std::string text;
    bool detailsButton;
    bool logDetails;
};

// Record fills it on the thread that runs the guard; the tests read it after that work has ended,
// so it needs no lock.
std::vector<Report> g_reports;

// Cuts each UTF-16 unit to one char, which keeps ASCII intact; the expected texts are ASCII.
std::string Narrow(const std::u16string& text)
{
    return std::string(text.begin(), text.end());
}

void Record(const std::u16string& title, const std::u16string& text, bool detailsButton, bool logDetails)
{
    g_reports.push_back({Narrow(title), Narrow(text), detailsButton, logDetails});
}

}  // namespace

// Runs the guard on the test's own thread with C++ exceptions, which need no structured-exception
// translator. Each case throws one kind of error and compares the code, the answer, the number of
// reports and the start of their texts. The last part checks that work without an error keeps its
// answer and reports nothing.
TEST(AppThreadGuard, EachEscapingErrorGivesItsCodeAndOneReport)
{
    struct Case
    {
        const char* name;
        std::function<void()> fail;
        // The installer's own errors expect their code negated (12004 gives -12004); Windows and
        // Windows Installer codes are expected unchanged.
        int code;
        const char* title;  // the start of the report's title
        // An empty string matches whatever text arrives, for cases where the text is not checked.
        const char* text;   // the start of its text
        bool detailsButton;
    } cases[] = {
        {"user-facing installer error", [] { throw NoAdminPriv("Test", 1); }, -12004,
         "You must have administrative privileges to run this installation.", "", false},
        {"installer error", [] { throw OperationAborted("Test", 2, u"Installation", u"stopped"); }, -10004,
         "Fatal Error. Operation aborted.", "", true},
        {"Windows error", [] { throw WindowsError(5, u"opening the log"); }, 5,
         "Fatal Error. Unhandled Windows Error.", "Windows Error 5: ", true},
        {"Windows Installer error", [] { throw MsiInstallerError(1603, u"installing"); }, 1603,
         "Fatal Error. Unhandled MSI Error.", "MsiError 1603: ", true},
        {"exhausted memory", [] { throw std::bad_alloc(); }, 8, "Not enough memory", "No details available",
         true},
        {"standard error", [] { throw std::runtime_error("broken state"); }, -1, "broken state",
         "No details available", true},
    };
    SetThreadGuardReporter(Record);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Reports of the previous case would spoil the count of one.
        g_reports.clear();
        const ThreadGuardOutcome outcome = RunUnderThreadGuard(
            [&]
            {
                c.fail();
                return TRUE;
            });
        EXPECT_EQ(outcome.errorCode, c.code);
        EXPECT_EQ(outcome.answer, FALSE);
        ASSERT_EQ(g_reports.size(), 1u);
        // rfind with position 0 can match just at the start, so 0 means the title begins with the
        // expected text.
        EXPECT_EQ(g_reports[0].title.rfind(c.title, 0), 0u) << g_reports[0].title;
        EXPECT_EQ(g_reports[0].text.rfind(c.text, 0), 0u) << g_reports[0].text;
        EXPECT_EQ(g_reports[0].detailsButton, c.detailsButton);
    }
    g_reports.clear();
    const ThreadGuardOutcome fine = RunUnderThreadGuard([] { return TRUE; });
    EXPECT_EQ(fine.errorCode, 0);
    EXPECT_EQ(fine.answer, TRUE);
    EXPECT_TRUE(g_reports.empty());
    // The reporter is global to the process, so it is cleared for the tests that follow.
    SetThreadGuardReporter(nullptr);
}

namespace
{

// Runs `fail` as the function of a real worker thread and answers the thread's exit code.
DWORD RunOnWorkerThread(void (*fail)())
{
    // Lives on this function's stack; the wait below keeps it alive until the worker has finished
    // with it.
    struct Context
    {
        void (*fail)();
    } context{fail};
    CArdoWorkerThread* thread = CreateWorkerThread(
        [](LPVOID argument) -> UINT
        {
            static_cast<Context*>(argument)->fail();
            // The exit code of work that raises nothing, expected by the first case of the table.
            return 5;
        },
        &context, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    if (thread == nullptr)
    {
        ADD_FAILURE() << "no thread";
        return 0;
    }
    // Set while the thread is still suspended: with auto-delete on, the framework would free the
    // object at the thread's end, and the handle could not be waited for or asked for its code.
    thread->m_bAutoDelete = FALSE;
    thread->ResumeThread();
    WaitForSingleObject(thread->m_hThread, INFINITE);
    DWORD code = 0;
    // Before the delete, as the destructor closes the handle.
    GetExitCodeThread(thread->m_hThread, &code);
    delete thread;
    return code;
}

}  // namespace

// What the system raises on a worker thread reaches its guard typed: the thread alone ends, with the
// exception's code (126 or 127 for a failed binding) and one report.
TEST(AppThreadGuard, StructuredExceptionsOnAWorkerEndItWithTheirCodeAndOneReport)
{
    struct Case
    {
        const char* name;
        void (*fail)();
        DWORD code;
        const char* title;  // the start of the report's title
        const char* text;   // the start of its text
    } cases[] = {
        {"answer", [] {}, 5, nullptr, nullptr},
        {"user-facing installer error", [] { throw NoAdminPriv("Test", 1); }, static_cast<DWORD>(-12004),
         "You must have administrative privileges", ""},
        {"access violation",
         []
         {
             // For an access violation the first value 0 means a read and the second is the
             // address, here 0.
             const ULONG_PTR readAtZero[] = {0, 0};
             RaiseException(0xC0000005u, 0, 2, readAtZero);
         },
         0xC0000005u,
         "An unknown error has occurred. Please contact your software vendor.\n\nThe instruction at 0x",
         "Structured Exception number 0xC0000005\r\n\r\nException Report:\r\n"
         "Exception code: C0000005 (ACCESS_VIOLATION)\nFault address:  "},
        {"division by zero", [] { RaiseException(0xC0000094u, 0, 0, nullptr); }, 0xC0000094u,
         "{EXCEPTION}\r\nInteger division by zero.\r\n",
         "Structured Exception number 0xC0000094\r\n\r\nException Report:\r\n"
         "Exception code: C0000094 (INT_DIVIDE_BY_ZERO)\n"},
        {"stack overflow", [] { RaiseException(0xC00000FDu, 0, 0, nullptr); }, 0xC00000FDu,
         "A new guard page for the stack cannot be created.",
         "Structured Exception number 0xC00000FD\r\n\r\nException Report:\r\n"
         "Exception code: C00000FD (STACK_OVERFLOW)\n"},
        {"code without a system text", [] { RaiseException(0xE0000042u, 0, 0, nullptr); }, 0xE0000042u,
         "Unknown Error", "Structured Exception number 0xE0000042\r\n"},
        {"missing library",
         []
         {
             // Stands for the record the delay-load helper passes: the exception's one parameter
             // is its address, and the library name expected in the title comes from it.
             DelayLoadInfo info{};
             info.cb = sizeof info;
             info.szDll = "absent.dll";
             const ULONG_PTR parameters[] = {reinterpret_cast<ULONG_PTR>(&info)};
             RaiseException(DelayLoadModuleNotFound, 0, 1, parameters);
         },
         126, "Unable to find required dll absent.dll.", "No details available"},
        {"missing msi.dll export", [] { msidll::Resolve(7, "ordinal seven"); }, 127,
         "Unable to load procedure <Unknown> from module msi.dll.", "No details available"},
    };
    SetThreadGuardReporter(Record);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        g_reports.clear();
        EXPECT_EQ(RunOnWorkerThread(c.fail), c.code);
        // A null title marks a case that must leave no report.
        if (c.title == nullptr)
        {
            EXPECT_TRUE(g_reports.empty());
            continue;
        }
        ASSERT_EQ(g_reports.size(), 1u);
        EXPECT_EQ(g_reports[0].title.rfind(c.title, 0), 0u) << g_reports[0].title;
        EXPECT_EQ(g_reports[0].text.rfind(c.text, 0), 0u) << g_reports[0].text;
        // System exceptions carry a written report, so their details go to the log. As a DWORD,
        // -12004 is 0xFFFFD11C and passes the first comparison, hence its exclusion; 126 and 127
        // fall below and expect false.
        const bool structured = c.code >= 0xC0000000u && c.code != static_cast<DWORD>(-12004);
        EXPECT_EQ(g_reports[0].logDetails, structured);
    }
    SetThreadGuardReporter(nullptr);
}
