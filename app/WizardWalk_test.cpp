// The demo's wizard run: zt-wizardwalk plays setup's wizard on a copy of the sample, offscreen, as
// `make demo` does, and the install it leaves is read from the machine's registry.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/SampleTestSupport.h"
#include "testsupport/TempDir.h"

namespace
{

std::string RunWalker(const std::filesystem::path& dist, const std::filesystem::path& pictures,
                      const std::string& timeout, int& exitCode)
{
    const std::filesystem::path errors = pictures.parent_path() / "errors.txt";
    const std::string command = "QT_QPA_PLATFORM=offscreen " + std::string(ZT_WIZARDWALK) + " --pictures " +
                                pictures.string() + " --timeout " + timeout + " " +
                                (dist / "setup").string() + " /acceptlicenses yes >/dev/null 2>" +
                                errors.string();
    const int status = std::system(command.c_str());
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(errors);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(DemoWizardWalkSample, WalksSetupsWizardOffscreenAndInstallsBothParts)
{
    testsupport::TempDir dist("dist");
    testsupport::TempDir pictures("pictures");
    apptest::CopySample(SAMPLE_DIR, dist.Path());
    int exitCode = -1;
    const std::string errors = RunWalker(dist.Path(), pictures.Path() / "pages", "60", exitCode);
    EXPECT_EQ(exitCode, 0) << errors;
    // A picture of every page, numbered from the welcome page on.
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(pictures.Path() / "pages"))
    {
        files.push_back(entry.path().filename().string());
        EXPECT_GT(entry.file_size(), 1000u) << entry.path();
    }
    std::sort(files.begin(), files.end());
    ASSERT_GE(files.size(), 4u);
    EXPECT_EQ(files.front().rfind("01-", 0), 0u);
    // Named after the titles the pages draw.
    EXPECT_EQ(files[1], "02-User-Information.png");
    EXPECT_EQ(files[2], "03-Destination-Directory.png");
    // Both parts went in through the wizard's install page.
    EXPECT_TRUE(apptest::HasUninstallEntry(u"{5A3D0001-7E1B-4C2A-9F00-0000000000A1}"));
    EXPECT_TRUE(apptest::HasUninstallEntry(u"{5A3D0001-7E1B-4C2A-9F00-0000000000A2}"));
}

// A report it does not know is left alone: at the time-out the walk ends the program and names
// the window it did not answer.
TEST(DemoWizardWalkSample, LeavesAnErrorReportAloneAndGivesUpNamingIt)
{
    testsupport::TempDir dist("dist");
    testsupport::TempDir pictures("pictures");
    apptest::CopySample(SAMPLE_DIR, dist.Path());
    // A volume without a label stops the load with the fatal-error report.
    ASSERT_NO_FATAL_FAILURE(
        apptest::ChangePackage(dist.Path() / "merged.msi", {u"DELETE FROM `ZTMediaProduct`"}));
    int exitCode = -1;
    // The same time-out covers the wizard's first showing, which a loaded machine under the
    // sanitizers can take seconds to reach.
    const std::string errors = RunWalker(dist.Path(), pictures.Path() / "pages", "8", exitCode);
    EXPECT_EQ(exitCode, 124);
    EXPECT_NE(errors.find("nothing to press for 8 s on page 01-"), std::string::npos) << errors;
    EXPECT_NE(errors.find("a window it does not answer:"), std::string::npos) << errors;
    EXPECT_NE(errors.find("the program was ended"), std::string::npos) << errors;
}

// Through the whole wizard the end-execute page runs the pre-endDialog entries and the end page the
// post-endDialog ones, each with its page as their window (so also those that need one); the run's
// tail adds nothing. Within a kind they run in the order of their names.
TEST(DemoWizardWalkSample, TheWizardsEndPagesRunTheCustomExecutesBeforeAndAfterTheEndPage)
{
    testsupport::TempDir dist("dist");
    testsupport::TempDir pictures("pictures");
    apptest::CopySample(SAMPLE_DIR, dist.Path());
    apptest::AddRecordingCustomExecutes(
        dist.Path(),
        {{"post", 0x2}, {"end", 0x2 | 0x8}, {"pre", 0x2 | 0x4}, {"loudend", 0x8}, {"loudpost", 0}});
    int exitCode = -1;
    const std::string errors = RunWalker(dist.Path(), pictures.Path() / "pages", "60", exitCode);
    EXPECT_EQ(exitCode, 0) << errors;
    EXPECT_EQ(apptest::RecordedCustomExecutes(dist.Path()), "pre\nend\nloudend\nloudpost\npost\n");
}
