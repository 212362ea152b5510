// A processor fault inside setup: no guard can catch it, so the process ends with the fault's code
// and its report is in the installer log (and on the error stream).
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

#include "app/SampleTestSupport.h"
#include "config/ConfigTestSupport.h"
#include "machine/Machine.h"
#include "testsupport/TempDir.h"

// The costing of the load runs an action that reads address 0: on the main thread of a quiet run
// and on the load thread, a guarded worker, of a run with the wizard.
TEST(AppRecordsCrashNoSanitizer, AFaultInTheLoadEndsSetupWithTheReportInItsLog)
{
    for (const char16_t* level : {u"/q /acceptlicenses yes", u""})
    {
        SCOPED_TRACE(std::string(level, level + std::char_traits<char16_t>::length(level)));
        testsupport::TempDir dist("dist");
        apptest::CopySample(SAMPLE_DIR, dist.Path());
        ASSERT_NO_FATAL_FAILURE(apptest::ChangePackage(
            dist.Path() / "merged.msi",
            {u"INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('ReadNull', 1, "
             u"'Actions', 'ReadNullAction')",
             u"INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('ReadNull', "
             u"'', 1)"},
            u"Actions", DLLACTION_MODULE));
        const std::filesystem::path log = dist.Path() / "setup.log";
        EXPECT_EQ(
            apptest::RunSetupOn(dist.Path(),
                                std::u16string(level) + u" /log \"" + testsupport::ZPath(log) + u"\"", 60000),
            0xC0000005u);
        const std::string text = LogFileText(log);
        size_t at = 0;
        for (const char* expected :
             {"Start: Calling action ReadNull. ",
              "TavoInstaller: ERROR! An unknown error has occurred. Please contact your software vendor.\r\n",
              "referenced memory at 0x0000000000000000. The memory could not be read.\r\n",
              "TavoInstaller: Structured Exception number 0xC0000005\r\n",
              "TavoInstaller: Exception code: C0000005 (ACCESS_VIOLATION)\r\n",
              "TavoInstaller: Flags:", "TavoInstaller: Stack Trace\r\n", "ReadNullAction"})
        {
            const size_t found = text.find(expected, at);
            EXPECT_NE(found, std::string::npos) << expected << "\n" << text.substr(at);
            at = found == std::string::npos ? at : found;
        }
        // No exit handler ran.
        EXPECT_EQ(text.find("TavoInstaller exiting "), std::string::npos);
    }
    // Nor did the run record its result: each event keeps the "-1" it began with.
    const std::string summary =
        LogFileText(winplatform::Machine::Current().Root() / "drive_c" / "ProgramData" / "Velmora" /
                    "Installation Logs" / "InstallationSummaryLog.xml");
    size_t events = 0;
    for (size_t at = summary.find("returnCode=\"-1\""); at != std::string::npos;
         at = summary.find("returnCode=\"-1\"", at + 1))
    {
        ++events;
    }
    EXPECT_EQ(events, 2u) << summary;
}
