// setup as its own process, played by zt-wizardwalk offscreen, on a copy of the sample whose merged
// package holds a fatal extra feature information entry while the configuration turns page 8 off:
// nothing can stop the user there, so the run ends with 1603 and installs nothing.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/SampleTestSupport.h"
#include "machine/Machine.h"
#include "testsupport/TempDir.h"

namespace
{

// The command is one unquoted shell line, so neither path may hold a space. The walker's standard
// output is dropped and its error stream goes to a file, read back into errors so that a failed
// expectation can print it.
int RunWalker(const std::filesystem::path& dist, const std::filesystem::path& scratch,
              const std::string& arguments, std::string& errors)
{
    const std::filesystem::path errorFile = scratch / "errors.txt";
    const std::string command = "QT_QPA_PLATFORM=offscreen " + std::string(ZT_WIZARDWALK) + " --pictures " +
                                (scratch / "pages").string() + " --timeout 60 " + (dist / "setup").string() +
                                " " + arguments + " >/dev/null 2>" + errorFile.string();
    const int status = std::system(command.c_str());
    std::ifstream in(errorFile);
    errors.assign(std::istreambuf_iterator<char>(in), {});
    // A run killed by a signal has no exit code; -1 cannot be mistaken for one, as those lie
    // between 0 and 255.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A UTF-16LE file with its byte-order mark, as ASCII.
std::string ReadWide(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::string text;
    // Starts behind the two mark bytes and takes the low byte of each pair, so FF FE 41 00 gives
    // "A". A missing file gives an empty string.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
    {
        text.push_back(bytes[i + 1] == 0 ? bytes[i] : '?');
    }
    return text;
}

}  // namespace

TEST(FeaturePagesInfoRun, AFatalEntryWithPage8TurnedOffEndsSetupWith1603AndInstallsNothing)
{
    const std::filesystem::path drive = winplatform::Machine::Current().Root() / "drive_c";
    // The first round runs without a cache file, the second with one. The switch ends in a space
    // because /log follows it directly.
    for (const std::string cacheSwitch : {"", "/cache:f C:\\cache.xml "})
    {
        SCOPED_TRACE(cacheSwitch);
        testsupport::TempDir dist("dist");
        testsupport::TempDir scratch("walk");
        apptest::CopySample(SAMPLE_DIR, dist.Path());
        std::ifstream in(dist.Path() / "setup.ini", std::ios::binary);
        std::string ini((std::istreambuf_iterator<char>(in)), {});
        in.close();
        const size_t dialogs = ini.find("[Dialogs]\n");
        ASSERT_NE(dialogs, std::string::npos);
        // 10 is the length of "[Dialogs]" plus its newline, so the key becomes the first one of
        // that section.
        ini.insert(dialogs + 10, "FeatureInfo=0\n");
        // The temporary stream closes at the end of this statement, so the file is complete before
        // setup reads it.
        std::ofstream(dist.Path() / "setup.ini", std::ios::binary) << ini;
        ASSERT_NO_FATAL_FAILURE(apptest::ChangePackage(
            dist.Path() / "merged.msi",
            {u"CREATE TABLE `ZTExtraFeatureInfo` (`Feature_` CHAR(38) NOT NULL, `Condition` CHAR(255), "
             u"`Attributes` LONG, `Header` CHAR(255) NOT NULL, `Info` CHAR(255) PRIMARY KEY `Feature_`, "
             u"`Header`)",
             u"INSERT INTO `ZTExtraFeatureInfo` (`Feature_`, `Condition`, `Attributes`, `Header`, `Info`) "
             u"VALUES "
             u"('SampleFiles', '', 1, 'Unsupported system', 'The sample cannot run here.')"}));
        // A log left by the previous round could otherwise satisfy the checks below.
        std::filesystem::remove(drive / "setup.log");

        std::string errors;
        // An exit status keeps only eight bits: 1603 is 6 * 256 + 67, so 67 arrives here. The full
        // number is checked in the log.
        EXPECT_EQ(RunWalker(dist.Path(), scratch.Path(),
                            "/acceptlicenses yes " + cacheSwitch + "/log C:\\setup.log", errors),
                  1603 & 0xFF)
            << errors;
        const std::string log = ReadWide(drive / "setup.log");
        EXPECT_NE(log.find("There is a fatal ExtraFeatureInfo and there is not a dialog to stop the user. "
                           "Canceling installer. "),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find("--- Installing Part "), std::string::npos);
        EXPECT_NE(log.find(". Returning 1603"), std::string::npos);
        EXPECT_FALSE(apptest::HasUninstallEntry(u"{5A3D0001-7E1B-4C2A-9F00-0000000000A1}"));
        EXPECT_FALSE(apptest::HasUninstallEntry(u"{5A3D0001-7E1B-4C2A-9F00-0000000000A2}"));
        // Attributes 1 in the table must come out as isFatal="true", and the cache must be written
        // although the run is cancelled.
        if (!cacheSwitch.empty())
        {
            const std::string cache = ReadWide(drive / "cache.xml");
            EXPECT_NE(
                cache.find(
                    "<featureInfo header=\"Unsupported system\" isFatal=\"true\" source=\"FeatureInfo\">"
                    "The sample cannot run here.</featureInfo>"),
                std::string::npos)
                << cache;
        }
    }
}
