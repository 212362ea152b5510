// setup as a user runs it: the program started as its own process on the sample distribution
// (app/sample/, built with the program), on the test's fresh machine.
#include <gtest/gtest.h>

#include <msi.h>
#include <signal.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "app/SampleTestSupport.h"
#include "config/ConfigTestSupport.h"
#include "machine/Machine.h"
#include "testsupport/FileBytes.h"
#include "testsupport/TempDir.h"
#include "testsupport/packages/PackageBuilder.h"

namespace
{

constexpr const WCHAR* FilesProduct = u"{5A3D0001-7E1B-4C2A-9F00-0000000000A1}";
constexpr const WCHAR* SettingsProduct = u"{5A3D0001-7E1B-4C2A-9F00-0000000000A2}";

std::filesystem::path MachineDrive()
{
    return winplatform::Machine::Current().Root() / "drive_c";
}

// Runs the setup of a distribution folder (the sample's by default) with these arguments and
// answers its exit code.
DWORD RunSetup(const std::u16string& arguments, const std::filesystem::path& distribution = SAMPLE_DIR)
{
    return apptest::RunSetupOn(distribution, arguments);
}

// The log's lines without their CR LF; the file must be UTF-16LE with a byte-order mark.
std::vector<std::string> LogLines(const std::filesystem::path& path)
{
    const std::string bytes = testsupport::ReadFileBytes(path);
    EXPECT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE"));
    std::vector<std::string> lines(1);
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
    {
        const char16_t c = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                 (static_cast<unsigned char>(bytes[i + 1]) << 8));
        if (c == u'\n')
        {
            EXPECT_TRUE(!lines.back().empty() && lines.back().back() == '\r') << lines.back();
            lines.back().pop_back();
            lines.emplace_back();
        }
        else
        {
            lines.back().push_back(c < 0x80 ? static_cast<char>(c) : '?');
        }
    }
    EXPECT_EQ(lines.back(), "") << "the last line ends with CR LF";
    lines.pop_back();
    return lines;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& start)
{
    for (const std::string& line : lines)
    {
        if (line.rfind(start, 0) == 0)
        {
            return true;
        }
    }
    return false;
}

std::string Records(const char* kind)
{
    return LogFileText(winplatform::Machine::Current().RecordsDir() / (std::string(kind) + ".log"));
}

size_t CountOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    {
        ++count;
    }
    return count;
}

DWORD Code(int code)
{
    return static_cast<DWORD>(code);
}

// A UTF-16LE file with a byte-order mark as ASCII text, times, the details file's number and the
// distribution's folder masked.
std::string MaskedRecord(const std::filesystem::path& path)
{
    const std::string bytes = testsupport::ReadFileBytes(path);
    EXPECT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE")) << path;
    std::string text;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
    {
        text.push_back(bytes[i + 1] == 0 ? bytes[i] : '?');
    }
    const std::u16string root = testsupport::ZPath(SAMPLE_DIR) + u"\\";
    const std::string rootText(root.begin(), root.end());
    for (size_t at; (at = text.find(rootText)) != std::string::npos;)
    {
        text.replace(at, rootText.size(), "<DIST>\\");
    }
    text = std::regex_replace(text, std::regex("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]{2} [0-9:]{8} [0-9]{4}"),
                              "<TIME>");
    return std::regex_replace(text, std::regex("[0-9]{12} - "), "<NUMBER> - ");
}

std::string Golden(const char* name)
{
    std::ifstream in(std::filesystem::path(APP_TESTDATA) / "setup" / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A copy of the sample to change: its configuration file, its merged package.
class SampleCopy
{
public:
    SampleCopy() { apptest::CopySample(SAMPLE_DIR, m_dir.Path()); }
    const std::filesystem::path& Path() const { return m_dir.Path(); }
    void AppendToIni(const std::string& text) const
    {
        std::ofstream(m_dir.Path() / "setup.ini", std::ios::binary | std::ios::app) << "\r\n" << text;
    }
    void ChangeMerged(const std::vector<std::string>& queries)
    {
        const std::filesystem::path merged = m_dir.Path() / "merged.msi";
        const testsupport::Package changed =
            m_builder.WithQueries({merged, testsupport::ZPath(merged)}, queries);
        std::filesystem::copy_file(changed.path, merged, std::filesystem::copy_options::overwrite_existing);
    }

private:
    testsupport::TempDir m_dir{"sample"};
    testsupport::PackageBuilder m_builder;
};

}  // namespace

TEST(AppQuietInstall, TheSampleInstallsBothPartsAndLogsTheRun)
{
    ASSERT_EQ(RunSetup(u"/q /acceptlicenses yes /log C:\\setup.log"), 0u);

    EXPECT_EQ(MsiQueryProductStateW(FilesProduct), INSTALLSTATE_DEFAULT);
    EXPECT_EQ(MsiQueryProductStateW(SettingsProduct), INSTALLSTATE_DEFAULT);
    EXPECT_TRUE(
        std::filesystem::is_regular_file(MachineDrive() / "Program Files (x86)/Velmora Sample/readme.txt"));
    DWORD value = 0;
    DWORD size = sizeof value;
    EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, u"Software\\Velmora\\Sample", u"Installed",
                           RRF_RT_REG_DWORD | RRF_SUBKEY_WOW6432KEY, nullptr, &value, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(value, 1u);

    const std::vector<std::string> lines = LogLines(MachineDrive() / "setup.log");
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("TavoInstaller: Started TavoInstaller version 2.6.1.0: ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1],
              "TavoInstaller: Called with command-line: /q /acceptlicenses yes /log C:\\setup.log ");
    EXPECT_TRUE(
        HasLine(lines, "TavoInstaller: ***Progress Info*** Entering CArdoInstallerApp::LoadThread. "));
    EXPECT_TRUE(HasLine(lines, "TavoInstaller: ***Progress Info*** Exiting CArdoInstallerApp::LoadThread. "));
    EXPECT_TRUE(HasLine(lines, "Action start ")) << "Windows Installer's own lines";
    EXPECT_TRUE(HasLine(lines, "TavoInstaller: Part returned 0"));
    EXPECT_EQ(lines.back().rfind("TavoInstaller: TavoInstaller exiting ", 0), 0u) << lines.back();
    EXPECT_EQ(lines.back().substr(lines.back().size() - 13), ". Returning 0") << lines.back();
    EXPECT_EQ(Records("messagebox"), "");

    // The run's record: one install event in the summary log, and its details file.
    const std::filesystem::path logs = MachineDrive() / "ProgramData/Velmora/Installation Logs";
    EXPECT_EQ(MaskedRecord(logs / "InstallationSummaryLog.xml"), Golden("InstallationSummaryLog.golden.xml"));
    std::vector<std::filesystem::path> details;
    for (const auto& entry : std::filesystem::directory_iterator(logs / "Details"))
    {
        details.push_back(entry.path());
    }
    ASSERT_EQ(details.size(), 1u);
    EXPECT_EQ(details[0].filename().string().substr(12), " - Velmora Sample.xml");
    EXPECT_EQ(MaskedRecord(details[0]), Golden("Details.golden.xml"));
}

// A spec file removes one part's feature; a later run with "tree" changes the installed
// distribution, so that feature keeps its state instead of the install level's.
TEST(AppQuietInstall, AFeatureRemovedStaysRemovedWhenTheInstalledDistributionIsChanged)
{
    ASSERT_EQ(RunSetup(u"/q /acceptlicenses yes"), 0u);
    std::ofstream(MachineDrive() / "remove.ini", std::ios::binary) << "[Features]\r\nSampleFiles=Absent\r\n";
    ASSERT_EQ(RunSetup(u"C:\\remove.ini /q /acceptlicenses yes"), 0u);
    EXPECT_FALSE(apptest::HasUninstallEntry(FilesProduct));
    EXPECT_TRUE(apptest::HasUninstallEntry(SettingsProduct));
    EXPECT_FALSE(std::filesystem::exists(MachineDrive() / "Program Files (x86)/Velmora Sample/readme.txt"));

    ASSERT_EQ(RunSetup(u"/tree /q /acceptlicenses yes"), 0u);
    EXPECT_FALSE(apptest::HasUninstallEntry(FilesProduct));
    EXPECT_TRUE(apptest::HasUninstallEntry(SettingsProduct));
}

// A spec file puts the files elsewhere; a later one that removes the feature and names no folder
// removes them from there.
TEST(AppQuietInstall, AFeatureInstalledInAChosenFolderIsRemovedFromIt)
{
    std::ofstream(MachineDrive() / "chosen.ini", std::ios::binary)
        << "[Directories]\r\n<RootDirectory1>=C:\\Chosen Place\\Sample\r\n";
    ASSERT_EQ(RunSetup(u"C:\\chosen.ini /q /acceptlicenses yes"), 0u);
    ASSERT_TRUE(std::filesystem::is_regular_file(MachineDrive() / "Chosen Place/Sample/readme.txt"));
    std::ofstream(MachineDrive() / "remove.ini", std::ios::binary) << "[Features]\r\nSampleFiles=Absent\r\n";
    ASSERT_EQ(RunSetup(u"C:\\remove.ini /q /acceptlicenses yes"), 0u);
    EXPECT_FALSE(apptest::HasUninstallEntry(FilesProduct));
    EXPECT_FALSE(std::filesystem::exists(MachineDrive() / "Chosen Place/Sample"));
}

// A folder of the spec file that Windows Installer refuses (not a full path) is one bad answer the
// run leaves aside, as it does a folder the distribution's restrictions refuse.
TEST(AppQuietInstall, AFolderWindowsInstallerRefusesIsLoggedAndTheDefaultKept)
{
    std::ofstream(MachineDrive() / "relative.ini", std::ios::binary)
        << "[Directories]\r\n<RootDirectory1>=Sample\\Here\r\n";
    EXPECT_EQ(RunSetup(u"C:\\relative.ini /q /acceptlicenses yes /log C:\\setup.log"), 0u);
    EXPECT_TRUE(HasLine(LogLines(MachineDrive() / "setup.log"),
                        "TavoInstaller: Error in spec file [Directories] section. Ignoring the bad value. "
                        "Sample\\Here"));
    EXPECT_TRUE(
        std::filesystem::is_regular_file(MachineDrive() / "Program Files (x86)/Velmora Sample/readme.txt"));
}

// Files the command line names by relative paths are those of the folder the user started the run
// in, though the run makes the distribution's folder current before it opens them.
TEST(AppQuietInstall, RelativePathsAreThoseOfTheFolderTheRunStartedIn)
{
    const std::filesystem::path work = MachineDrive() / "my answers";
    std::filesystem::create_directories(work);
    std::ofstream(work / "remove.ini", std::ios::binary) << "[Features]\r\nSampleFiles=Absent\r\n";
    EXPECT_EQ(apptest::RunSetupOn(SAMPLE_DIR,
                                  u"remove.ini /q /acceptlicenses yes /log setup.log /cache:x cache.xml",
                                  INFINITE, u"C:\\my answers"),
              0u);
    EXPECT_TRUE(HasLine(LogLines(work / "setup.log"), "TavoInstaller: Part returned 0"));
    EXPECT_TRUE(std::filesystem::exists(work / "cache.xml"));
    EXPECT_EQ(MsiQueryProductStateW(FilesProduct), INSTALLSTATE_UNKNOWN);
    EXPECT_EQ(MsiQueryProductStateW(SettingsProduct), INSTALLSTATE_DEFAULT);
}

// Runs that end before anything is installed: each its code, its box or none, its log or none.
TEST(AppSetupEndings, EachEndingBeforeTheInstallGivesItsCode)
{
    struct Case
    {
        const char16_t* arguments;
        int code;
        const char* box;   // the start of the recorded box's caption and text; null: no box
        const char* log;   // the log file on C:, or null when none may be written
        const char* line;  // a line the log holds
    } cases[] = {
        {u"/?", 1639, "\tSoftware Installer\tCommand-line usage:\\n", nullptr, nullptr},
        {u"/q /log C:\\q.log", 1639, "\tSoftware Installer\tInvalid command line parameters.", nullptr,
         nullptr},
        {u"/q /acceptlicenses no /log C:\\no.log", 1602, nullptr, nullptr, nullptr},
        {u"/q /acceptlicenses yes /log C:\\missing\\setup.log", -12007, nullptr, nullptr, nullptr},
        // Quietly the missing spec file's text goes to the log instead of a box.
        {u"Z:\\nowhere\\answers.ini /q /acceptlicenses yes /log C:\\spec.log", -1, nullptr, "spec.log",
         "TavoInstaller: The spec file specified in the command line argument does not exist. "},
        // Property values given on the command line stay out of the log.
        {u"Z:\\nowhere\\answers.ini /q /acceptlicenses yes /log C:\\prop.log /prop PASSWORD=secret,USER=me",
         -1, nullptr, "prop.log",
         "TavoInstaller: Called with command-line: Z:\\nowhere\\answers.ini /q /acceptlicenses yes /log "
         "C:\\prop.log /prop PASSWORD=*****,USER=***** "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.arguments, c.arguments + std::char_traits<char16_t>::length(c.arguments)));
        const std::string boxesBefore = Records("messagebox");
        EXPECT_EQ(RunSetup(c.arguments), Code(c.code));
        const std::string boxes = Records("messagebox");
        if (c.box != nullptr)
        {
            ASSERT_GT(boxes.size(), boxesBefore.size());
            EXPECT_NE(boxes.find(c.box, boxesBefore.size()), std::string::npos) << boxes;
        }
        else
        {
            EXPECT_EQ(boxes, boxesBefore);
        }
        if (c.log != nullptr)
        {
            const std::vector<std::string> lines = LogLines(MachineDrive() / c.log);
            ASSERT_GE(lines.size(), 2u);
            EXPECT_EQ(lines[0].rfind("TavoInstaller: Started TavoInstaller version 2.6.1.0: ", 0), 0u);
            EXPECT_TRUE(HasLine(lines, c.line));
            EXPECT_EQ(lines.back().rfind("TavoInstaller: TavoInstaller exiting ", 0), 0u) << lines.back();
        }
    }
    for (const char* name : {"q.log", "no.log", "missing"})
    {
        EXPECT_FALSE(std::filesystem::exists(MachineDrive() / name)) << name;
    }
    EXPECT_EQ(MsiQueryProductStateW(FilesProduct), INSTALLSTATE_UNKNOWN);
}

TEST(AppSetupEndings, AStandardUserEndsWithMinus12004AndTheReasonInTheLog)
{
    winplatform::Machine::Current().SetSetting("User", "IsAdmin", "0");
    EXPECT_EQ(RunSetup(u"/q /acceptlicenses yes /log C:\\setup.log"), Code(-12004));
    const std::vector<std::string> lines = LogLines(MachineDrive() / "setup.log");
    EXPECT_TRUE(HasLine(
        lines, "TavoInstaller: ERROR! You must have administrative privileges to run this installation."));
    EXPECT_EQ(Records("messagebox"), "");
    EXPECT_EQ(MsiQueryProductStateW(FilesProduct), INSTALLSTATE_UNKNOWN);
}

// Another session holds the mutex: the run ends at once, opens no log and signals the exit event
// once; when the holder lets go, the next run installs.
TEST(AppSetupEndings, AnotherSessionKeepsTheRunOutUntilItEnds)
{
    const HANDLE mutex = CreateMutexW(nullptr, TRUE, u"_ZTTavoInstallerMutex");
    ASSERT_NE(mutex, nullptr);
    const HANDLE exitEvent = CreateEventW(nullptr, FALSE, FALSE, u"_ZTTavoInstallerExitEvent");
    ASSERT_NE(exitEvent, nullptr);
    EXPECT_EQ(RunSetup(u"/q /acceptlicenses yes /log C:\\setup.log"), Code(-12003));
    EXPECT_FALSE(std::filesystem::exists(MachineDrive() / "setup.log"));
    EXPECT_EQ(WaitForSingleObject(exitEvent, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(exitEvent, 0), WAIT_TIMEOUT);

    ReleaseMutex(mutex);
    CloseHandle(mutex);
    EXPECT_EQ(RunSetup(u"/q /acceptlicenses yes /log C:\\setup.log"), 0u);
    EXPECT_EQ(MsiQueryProductStateW(SettingsProduct), INSTALLSTATE_DEFAULT);
    EXPECT_EQ(WaitForSingleObject(exitEvent, 0), WAIT_OBJECT_0);
    CloseHandle(exitEvent);
}

// A part that asks for a restart: the run restarts the machine and ends with 1641, unless /r:n
// keeps the restart back (3010).
TEST(AppSetupEndings, APartsRestartRequestRestartsUnlessTheCommandLineSaysNo)
{
    winplatform::Machine::Current().SetSetting("InstallResults", "{5A3D0001-7E1B-4C2A-9F00-0000000000A1}",
                                               "3010");
    EXPECT_EQ(RunSetup(u"/q /acceptlicenses yes /r:n"), 3010u);
    EXPECT_EQ(Records("reboot"), "");
    EXPECT_EQ(RunSetup(u"/q /acceptlicenses yes"), 1641u);
    EXPECT_EQ(CountOf(Records("reboot"), "\n"), 1u) << Records("reboot");
}

// A load step that fails cancels the run: 1602 stays the exit code and nothing is installed (the
// silent install's answer no longer replaces it).
TEST(AppSetupLoad, ACancelledLoadStepEndsWith1602AndInstallsNothing)
{
    SampleCopy sample;
    sample.ChangeMerged({
        "CREATE TABLE `ZTPathsRequested` (`Property_` CHAR(72) NOT NULL PRIMARY KEY `Property_`)",
        "INSERT INTO `ZTPathsRequested` (`Property_`) VALUES ('ZTSHAREDDIR')",
        "CREATE TABLE `ZTPathsDir` (`Property_` CHAR(72) NOT NULL PRIMARY KEY `Property_`)",
        "INSERT INTO `ZTPathsDir` (`Property_`) VALUES ('ZTSHAREDDIR')",
        "CREATE TABLE `ZTPathsDefinition` (`Property` CHAR(72) NOT NULL, `Attributes` LONG PRIMARY KEY "
        "`Property`)",
        "INSERT INTO `ZTPathsDefinition` (`Property`, `Attributes`) VALUES ('ZTSHAREDDIR', 0)",
    });
    EXPECT_EQ(RunSetup(u"/q /acceptlicenses yes /log C:\\setup.log", sample.Path()), 1602u);
    const std::vector<std::string> lines = LogLines(MachineDrive() / "setup.log");
    EXPECT_TRUE(HasLine(
        lines, "TavoInstaller: Fatal Error!! Required ZTPathsDir property ZTSHAREDDIR is undefined."));
    EXPECT_FALSE(HasLine(lines, "TavoInstaller: --- Installing Part "));
    EXPECT_EQ(lines.back().substr(lines.back().size() - 16), ". Returning 1602") << lines.back();
    EXPECT_EQ(MsiQueryProductStateW(FilesProduct), INSTALLSTATE_UNKNOWN);
    EXPECT_EQ(Records("messagebox"), "");
}

// The load stops without a cancel (a folder the distribution needs is missing): 1603.
TEST(AppSetupLoad, AnAbortedLoadEndsWith1603AndInstallsNothing)
{
    SampleCopy sample;
    sample.AppendToIni("[Deduping]\r\nCommonProductsDir=Shared\r\n");
    EXPECT_EQ(RunSetup(u"/q /acceptlicenses yes /log C:\\setup.log", sample.Path()), 1603u);
    const std::vector<std::string> lines = LogLines(MachineDrive() / "setup.log");
    EXPECT_FALSE(HasLine(lines, "TavoInstaller: --- Installing Part "));
    EXPECT_EQ(MsiQueryProductStateW(FilesProduct), INSTALLSTATE_UNKNOWN);
}

// A fatal extra feature information entry stops a quiet run before the install; with no window to
// show it, the report is in the log only.
TEST(AppSetupLoad, AFatalExtraFeatureEntryEndsWithMinus10004)
{
    SampleCopy sample;
    sample.ChangeMerged({
        "CREATE TABLE `ZTExtraFeatureInfo` (`Feature_` CHAR(38) NOT NULL, `Condition` CHAR(255), "
        "`Attributes` "
        "LONG, `Header` CHAR(255), `Info` CHAR(255), `DisplayComplete` CHAR(8) PRIMARY KEY `Feature_`)",
        "INSERT INTO `ZTExtraFeatureInfo` (`Feature_`, `Condition`, `Attributes`, `Header`, `Info`) VALUES "
        "('SampleFiles', '', 1, 'Unsupported system', 'The sample cannot run here.')",
    });
    EXPECT_EQ(RunSetup(u"/q /acceptlicenses yes /log C:\\setup.log", sample.Path()), Code(-10004));
    const std::vector<std::string> lines = LogLines(MachineDrive() / "setup.log");
    EXPECT_TRUE(
        HasLine(lines, "TavoInstaller: Fatal Error!! \"Unsupported system\" The sample cannot run here."));
    EXPECT_TRUE(HasLine(lines, "TavoInstaller: ERROR! Fatal Error. Operation aborted."));
    EXPECT_FALSE(HasLine(lines, "TavoInstaller: --- Installing Part "));
    EXPECT_EQ(Records("messagebox"), "");
    EXPECT_EQ(MsiQueryProductStateW(FilesProduct), INSTALLSTATE_UNKNOWN);
}

TEST(AppSetupLoad, ASystemOutsideTheDistributionsRangeEndsWithMinus12009)
{
    SampleCopy sample;
    sample.AppendToIni("[OS]\r\nVersionNTMin=-1\r\n");
    EXPECT_EQ(RunSetup(u"/q /acceptlicenses yes /log C:\\setup.log", sample.Path()), Code(-12009));
    EXPECT_EQ(MsiQueryProductStateW(FilesProduct), INSTALLSTATE_UNKNOWN);
}

// A name the session mutex cannot take (another kind of object holds it) keeps every run out, as a
// running session does; a linked run with its master's window takes no mutex and installs.
TEST(AppSetupEndings, ASessionNameHeldByAnotherObjectKeepsTheRunOut)
{
    const HANDLE squatter = CreateEventW(nullptr, TRUE, FALSE, u"_ZTTavoInstallerMutex");
    ASSERT_NE(squatter, nullptr);
    EXPECT_EQ(RunSetup(u"/q /acceptlicenses yes /log C:\\setup.log"), Code(-12003));
    EXPECT_FALSE(std::filesystem::exists(MachineDrive() / "setup.log"));
    EXPECT_EQ(RunSetup(u"/q /acceptlicenses yes /masterhWnd 1234"), 0u);
    EXPECT_EQ(MsiQueryProductStateW(FilesProduct), INSTALLSTATE_DEFAULT);
    CloseHandle(squatter);
}

// "delexe": the program file is scheduled for deletion at the next restart, not deleted.
TEST(AppSetupEndings, DelexeSchedulesTheProgramForDeletion)
{
    SampleCopy sample;
    EXPECT_EQ(RunSetup(u"/q /acceptlicenses yes /delexe", sample.Path()), 0u);
    EXPECT_TRUE(std::filesystem::exists(sample.Path() / "setup"));
    const std::string moves = Records("movefile");
    EXPECT_NE(moves.find("setup"), std::string::npos) << moves;
}

// The product-notification gate of a quiet run: a critical warning for the distribution stops the
// run before anything is installed, unless the command line confirms critical warnings.
TEST(AppSetupLoad, AnUnconfirmedCriticalNotificationEndsWithMinus1)
{
    testsupport::TempDir libraries{"phonehome"};
    std::filesystem::create_symlink(HERALDPOST_DLL, libraries.Path() / "heraldpost.dll");
    std::filesystem::create_symlink(TIDINGS_DLL, libraries.Path() / "tidings.dll");
    std::ofstream(libraries.Path() / "KLFToolcase.dll") << "x";  // only looked for by the configuration
    std::ofstream(libraries.Path() / "tidings.ini")
        << "[Distribution {5A3D0001-7E1B-4C2A-9F00-0000000000D1} 1.0.0.0 1033]\nMessages=31\n"
           "[Message 31]\nTitle=Sample recall\nBody=Wait for the next release.\nSeverity=2\n";
    SampleCopy sample;
    // With a notification folder the parts' summary rows carry their update names.
    std::vector<std::string> queries = {
        "DROP TABLE `ZTSummaryProduct`",
        "CREATE TABLE `ZTSummaryProduct` (`ProductCode` CHAR(38) NOT NULL, `PackageCode` CHAR(38), "
        "`ProductLanguage` CHAR(64), `ProductVersion` CHAR(32), `ProductName` CHAR(64), `UpgradeCode` "
        "CHAR(38), "
        "`Uniquifier` CHAR(32), `MSISize` LONG, `ZTUpdateProductCode` CHAR(38), `ZTUpdateProductVersion` "
        "CHAR(32) PRIMARY KEY `ProductCode`)",
    };
    for (const char* n : {"1", "2"})
    {
        queries.push_back(
            std::string("INSERT INTO `ZTSummaryProduct` (`ProductCode`, `PackageCode`, "
                        "`ProductLanguage`, `ProductVersion`, `ProductName`, `UpgradeCode`, "
                        "`Uniquifier`, `MSISize`) VALUES ('{5A3D0001-7E1B-4C2A-9F00-0000000000A") +
            n + "}', '{5A3D0001-7E1B-4C2A-9F00-0000000000B" + n + "}', 'Intel;1033', '1.0.0', 'Sample " + n +
            "', '{5A3D0001-7E1B-4C2A-9F00-0000000000F" + n + "}', '', 4096)");
    }
    sample.ChangeMerged(queries);
    const std::u16string folder = testsupport::ZPath(libraries.Path());
    sample.AppendToIni(
        "[PhoneHome]\r\nDefaultState=1\r\nLibPath=" + std::string(folder.begin(), folder.end()) + "\r\n");

    EXPECT_EQ(RunSetup(u"/q /acceptlicenses yes /log C:\\setup.log", sample.Path()), Code(-1));
    const std::vector<std::string> lines = LogLines(MachineDrive() / "setup.log");
    EXPECT_TRUE(HasLine(lines, "TavoInstaller: CRITICAL WARNING: Sample recall"));
    EXPECT_TRUE(HasLine(lines, "TavoInstaller: Critical Warning detected. Exiting installer."));
    EXPECT_FALSE(HasLine(lines, "TavoInstaller: --- Installing Part "));
    EXPECT_EQ(MsiQueryProductStateW(FilesProduct), INSTALLSTATE_UNKNOWN);

    EXPECT_EQ(RunSetup(u"/q /acceptlicenses yes /confirmCriticalWarnings /log C:\\setup2.log", sample.Path()),
              Code(0));
    EXPECT_TRUE(
        HasLine(LogLines(MachineDrive() / "setup2.log"),
                "TavoInstaller: Critical Warning detected and overridden by /confirmCriticalWarnings"));
    EXPECT_EQ(MsiQueryProductStateW(FilesProduct), INSTALLSTATE_DEFAULT);
}

// Starter editions of Vista and XP are refused: Vista's edition comes from GetProductInfo, XP has
// none and the system metric tells.
TEST(AppSetupEndings, AStarterEditionIsRefused)
{
    struct Case
    {
        const char* major;
        const char* minor;
        const char* build;
        const char* servicePack;
        const char* setting;  // the machine.ini key that makes the edition Starter
        const char* value;
        bool asksProductInfo;
    } cases[] = {
        {"6", "0", "6002", "2", "ProductInfo", "11", true},
        {"5", "1", "2600", "3", "Starter", "1", false},
    };
    winplatform::Machine& machine = winplatform::Machine::Current();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.major) + "." + c.minor);
        machine.SetSetting("Windows", "MajorVersion", c.major);
        machine.SetSetting("Windows", "MinorVersion", c.minor);
        machine.SetSetting("Windows", "BuildNumber", c.build);
        machine.SetSetting("Windows", "ServicePackMajor", c.servicePack);
        machine.SetSetting("Windows", c.setting, c.value);
        std::filesystem::remove(MachineDrive() / "setup.log");
        EXPECT_EQ(RunSetup(u"/q /acceptlicenses yes /log C:\\setup.log"), Code(-12009));
        const std::vector<std::string> lines = LogLines(MachineDrive() / "setup.log");
        EXPECT_TRUE(
            HasLine(lines, "TavoInstaller: ERROR! This product does not support Windows Starter Edition."));
        EXPECT_EQ(HasLine(lines, "TavoInstaller: Win32 GetProductInfo() returned: 11"), c.asksProductInfo);
        machine.SetSetting("Windows", c.setting, "");
    }
    EXPECT_EQ(MsiQueryProductStateW(FilesProduct), INSTALLSTATE_UNKNOWN);
}

// A quiet run runs its pre-install entries before the parts and, after a
// successful install, the pre-endDialog and then the post-endDialog ones; only entries that may run
// without a dialog. After a failed install only what ran before it has run.
TEST(AppSetupTail, AQuietRunExecutesEachKindThatMayRunWithoutADialog)
{
    const std::vector<std::pair<std::string, int>> rows = {
        {"post", 0x2}, {"end", 0x2 | 0x8}, {"pre", 0x2 | 0x4}, {"loudend", 0x8}, {"loudpost", 0},
    };
    const auto run = [&](const char* result, DWORD code, const char* ran)
    {
        SCOPED_TRACE(result);
        SampleCopy sample;
        apptest::AddRecordingCustomExecutes(sample.Path(), rows);
        winplatform::Machine::Current().SetSetting("InstallResults", "{5A3D0001-7E1B-4C2A-9F00-0000000000A1}",
                                                   result);
        EXPECT_EQ(RunSetup(u"/q /acceptlicenses yes", sample.Path()), code);
        EXPECT_EQ(apptest::RecordedCustomExecutes(sample.Path()), ran);
    };
    run("1603", 1603u, "pre\n");
    run("0", 0u, "pre\nend\npost\n");
}

// A session killed outright leaves the mutex abandoned, not held: the next run takes it and installs.
TEST(AppSetupEndings, ARunWhoseSessionWasKilledInstalls)
{
    SampleCopy sample;
    // The first run stops in its pre-install entry until it is killed; the next one passes it.
    const std::filesystem::path holding = sample.Path() / "holding";
    apptest::AddRecordingCustomExecutes(sample.Path(), {{"pre", 0x2 | 0x4}});
    {
        std::ofstream(sample.Path() / "record.exe") << "#!/bin/sh\n[ -e \"$(dirname \"$0\")/holding\" ] && "
                                                       "exit 0\necho $$ > \"$(dirname \"$0\")/holding\"\n"
                                                       "exec sleep 60\n";
    }
    // Another process keeps the name alive, so the mutex outlives its killed owner.
    const HANDLE watcher = CreateMutexW(nullptr, FALSE, u"_ZTTavoInstallerMutex");
    ASSERT_NE(watcher, nullptr);
    std::u16string line = u"\"" + testsupport::ZPath(sample.Path() / "setup") + u"\" /q /acceptlicenses yes";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION first{};
    ASSERT_TRUE(
        CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &first));
    const auto written = [&]
    {
        std::error_code missing;
        const auto size = std::filesystem::file_size(holding, missing);
        return !missing && size >= 2;
    };
    for (int i = 0; i < 3000 && !written(); ++i)
    {
        Sleep(10);
    }
    std::ifstream in(holding);
    pid_t sleeper = 0;
    ASSERT_TRUE(in >> sleeper) << "the first run never reached its pre-install entry";
    ASSERT_EQ(::kill(static_cast<pid_t>(first.dwProcessId), SIGKILL), 0);
    EXPECT_EQ(WaitForSingleObject(first.hProcess, 30000), WAIT_OBJECT_0);
    ::kill(sleeper, SIGKILL);
    CloseHandle(first.hProcess);
    CloseHandle(first.hThread);

    EXPECT_EQ(RunSetup(u"/q /acceptlicenses yes /log C:\\setup.log", sample.Path()), 0u);
    EXPECT_EQ(MsiQueryProductStateW(FilesProduct), INSTALLSTATE_DEFAULT);
    EXPECT_EQ(MsiQueryProductStateW(SettingsProduct), INSTALLSTATE_DEFAULT);
    CloseHandle(watcher);
}
