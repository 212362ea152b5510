// The guard every thread of setup runs its work under: each kind of escaping error gives its exit
// code and exactly one report.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/ThreadGuard.h"
#include "msi/InstallerError.h"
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

std::vector<Report> g_reports;

std::string Narrow(const std::u16string& text)
{
    return std::string(text.begin(), text.end());
}

void Record(const std::u16string& title, const std::u16string& text, bool detailsButton, bool logDetails)
{
    g_reports.push_back({Narrow(title), Narrow(text), detailsButton, logDetails});
}

}  // namespace

TEST(AppThreadGuard, EachEscapingErrorGivesItsCodeAndOneReport)
{
    struct Case
    {
        const char* name;
        std::function<void()> fail;
        int code;
        const char* title;  // the start of the report's title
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
        EXPECT_EQ(g_reports[0].title.rfind(c.title, 0), 0u) << g_reports[0].title;
        EXPECT_EQ(g_reports[0].text.rfind(c.text, 0), 0u) << g_reports[0].text;
        EXPECT_EQ(g_reports[0].detailsButton, c.detailsButton);
    }
    g_reports.clear();
    const ThreadGuardOutcome fine = RunUnderThreadGuard([] { return TRUE; });
    EXPECT_EQ(fine.errorCode, 0);
    EXPECT_EQ(fine.answer, TRUE);
    EXPECT_TRUE(g_reports.empty());
    SetThreadGuardReporter(nullptr);
}
