// Which of a distribution's custom executes a run with a user interface starts: the end-execute
// page runs the pre-endDialog ones with itself as their window, and without an end page the run's
// tail runs the post-endDialog ones that may run without a window.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/SampleTestSupport.h"
#include "machine/Machine.h"
#include "testsupport/TempDir.h"
#include "testsupport/packages/PackageBuilder.h"

// Rows: kind 2 silent, kind 1 silent, kind 0 silent, kind 1 needing a window, kind 2 needing one.
TEST(AppSetupTail, ABasicRunExecutesThePreEndDialogKindOnItsPageAndSilentPostEndDialogOnes)
{
    const std::vector<std::pair<std::string, int>> rows = {
        {"post", 0x2}, {"end", 0x2 | 0x8}, {"pre", 0x2 | 0x4}, {"loudend", 0x8}, {"loudpost", 0},
    };
    struct Case
    {
        const char* result;
        DWORD code;
        const char* ran;
    };
    const Case cases[] = {
        {"0", 0u, "pre\nend\nloudend\npost\n"},
        // The end-execute page is shown after a failed install too; the tail then runs nothing.
        {"1603", 1603u, "pre\nend\nloudend\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.result);
        testsupport::TempDir sample("sample");
        apptest::CopySample(SAMPLE_DIR, sample.Path());
        apptest::AddRecordingCustomExecutes(sample.Path(), rows);
        winplatform::Machine::Current().SetSetting("InstallResults", "{5A3D0001-7E1B-4C2A-9F00-0000000000A1}",
                                                   c.result);
        EXPECT_EQ(apptest::RunSetupOn(sample.Path(), u"/qb /acceptlicenses yes", 120000), c.code);
        EXPECT_EQ(apptest::RecordedCustomExecutes(sample.Path()), c.ran);
    }
}
