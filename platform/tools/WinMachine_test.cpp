/*
 * Runs winmachine commands in-process and checks their exit codes, both output streams and what
 * they leave on disk. The fixture points WINMACHINE at a folder that does not exist yet, so a test
 * that needs a machine runs create first; later commands then find the settings and registry that
 * earlier ones left there. The last test also opens a window in the same process, because the
 * media command must notify windows as well as change the drive.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "Commands.h"
#include "dbt.h"
#include "testsupport/TempDir.h"
#include "windows.h"

namespace
{

// One command's outcome, with the streams kept apart so a test can tell a warning on stderr from
// normal output. In these tests 0 is success, 1 a command that could not be carried out and 2 a
// malformed command line.
struct Result
{
    int code;
    std::string out;
    std::string err;
};

// Each test works on a machine of its own.
class MachineTool : public testing::Test
{
protected:
    // m_dir is already constructed when this body runs, so Root() is usable. The final 1
    // overwrites the path left by the previous test.
    MachineTool() { setenv("WINMACHINE", Root().c_str(), 1); }

    // One level below the temporary folder, so the machine is absent until create makes it. The
    // tests that expect no machine depend on that.
    std::filesystem::path Root() const { return m_dir.Path() / "machine"; }

    Result Run(std::vector<std::string> args) const
    {
        std::ostringstream out;
        std::ostringstream err;
        const int code = winmachine::Run(args, winmachine::Io{out, err});
        return {code, out.str(), err.str()};
    }

private:
    testsupport::TempDir m_dir;
};

TEST_F(MachineTool, CreateThenShow)
{
    const Result created = Run({"create"});
    EXPECT_EQ(created.code, 0) << created.err;
    EXPECT_EQ(created.out, "Created a Windows 10 machine in " + Root().string() + "\n");
    EXPECT_TRUE(std::filesystem::exists(Root() / "registry.db"));
    EXPECT_EQ(Run({"create"}).out,
              "The machine in " + Root().string() + " already exists; nothing changed.\n");

    const Result shown = Run({"show"});
    EXPECT_EQ(shown.code, 0) << shown.err;
    EXPECT_EQ(shown.err, "");
    // Each string includes its indentation and line end, so column widths and the whole line are
    // checked, but not the order of the lines.
    for (const char* line : {"  Windows      Windows 10, version 10.0.19045, 64-bit workstation\n",
                             "  Computer     WINMACHINE\n", "  User         User (administrator)\n",
                             "  Language     English (United States) (1033)\n",
                             "  Code pages   ANSI 1252 (Western European), OEM 437 (United States)\n",
                             "  Display      96 DPI (100% scaling)\n", "  Internet     connected\n"})
    {
        EXPECT_NE(shown.out.find(line), std::string::npos) << line << shown.out;
    }
    EXPECT_NE(shown.out.find("    C:  fixed  Windows  1A2B-3C4D  "), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find((Root() / "drive_c").string() + "\n"), std::string::npos) << shown.out;
}

TEST_F(MachineTool, SetChangesWhatShowSays)
{
    Run({"create"});
    // The build number alone decides the product name here: 19045 shows as Windows 10 and 22631 as
    // Windows 11, while the version stays 10.0.
    EXPECT_EQ(Run({"set", "Windows.BuildNumber", "22631"}).out, "Windows.BuildNumber = 22631\n");
    Run({"set", "User.IsAdmin", "0"});
    Run({"set", "Drive D.Path", "/"});
    Run({"set", "Drive D.Type", "cdrom"});
    // 1073741824 is 2^30 and 2147483648 is 2^31, which show prints as 1.0 GB and 2.0 GB, so its GB
    // is 1024^3 bytes.
    Run({"set", "Drive D.FreeBytes", "1073741824"});
    Run({"set", "Drive D.TotalBytes", "2147483648"});
    // The key holds a dot of its own. The section must end at the first dot, giving Shares and
    // \\build.local\drops; a split at the last dot would cut the server name in two.
    Run({"set", "Shares.\\\\build.local\\drops", "/srv/drops"});
    const Result shown = Run({"show"});
    EXPECT_NE(shown.out.find("Windows 11, version 10.0.22631"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("User (standard user)"), std::string::npos);
    EXPECT_NE(shown.out.find("D:  CD-ROM"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("1.0 GB free of 2.0 GB"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("\\\\build.local\\drops  ->  /srv/drops"), std::string::npos) << shown.out;
}

TEST_F(MachineTool, ErrorsAreClearAndExitNonZero)
{
    struct Case
    {
        std::vector<std::string> args;
        int code;
        const char* err;
    };
    // Only create makes a machine: a mistyped WINMACHINE is reported, not quietly filled.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"show"}, {"set", "Windows.BuildNumber", "1"}, {"reg", "query", "HKLM"}, {"records"}})
    {
        // These commands run before create, and each must leave the folder absent as well as fail.
        const Result result = Run(args);
        EXPECT_EQ(result.code, 1) << args[0];
        // rfind with position 0 can match only at the start, so this tests a prefix and leaves the
        // rest of the message free to change.
        EXPECT_EQ(result.err.rfind("winmachine: there is no machine in " + Root().string(), 0), 0u)
            << result.err;
        EXPECT_FALSE(std::filesystem::exists(Root())) << args[0];
    }
    ASSERT_EQ(Run({"create"}).code, 0);
    // A command line of the wrong shape gives 2 and its usage or an unknown-command message; a
    // well-formed one with a value the key cannot take gives 1.
    const Case cases[] = {
        {{}, 2, "usage: winmachine COMMAND"},
        {{"frobnicate"}, 2, "winmachine: unknown command 'frobnicate'"},
        {{"create", "extra"}, 2, "usage: winmachine create"},
        {{"set", "Windows"}, 2, "usage: winmachine set SECTION.KEY VALUE"},
        {{"set", "NoDot", "1"}, 2, "usage: winmachine set SECTION.KEY VALUE"},
        {{"set", "Windows.Is64Bit", "maybe"},
         1,
         "winmachine: Windows.Is64Bit: expected 0 or 1, found 'maybe'"},
    };
    for (const Case& c : cases)
    {
        const Result result = Run(c.args);
        EXPECT_EQ(result.code, c.code) << (c.args.empty() ? "" : c.args[0]);
        EXPECT_EQ(result.err.rfind(c.err, 0), 0u) << result.err;
    }
    // A kind of record nobody writes is a mistake, not an empty list.
    const Result nonsense = Run({"records", "nonsense"});
    EXPECT_EQ(nonsense.code, 1);
    EXPECT_EQ(nonsense.err.rfind("winmachine: no records of kind 'nonsense'", 0), 0u) << nonsense.err;
    EXPECT_EQ(Run({"records", "reboot"}).code, 0);  // a known kind with nothing recorded yet
    // A key that nothing reads draws a warning but still succeeds, unlike a bad value for a known
    // key.
    const Result typo = Run({"set", "Windows.Buld", "1"});
    EXPECT_EQ(typo.code, 0);
    EXPECT_NE(typo.err.find("does not read Windows.Buld"), std::string::npos) << typo.err;
}

// machine.ini replaced by a folder: no command shows or changes defaults as if they were the
// machine's.
TEST_F(MachineTool, ASettingsFileThatIsAFolderIsAnError)
{
    ASSERT_EQ(Run({"create"}).code, 0);
    // The file has to go first, since a directory cannot be created over it.
    std::filesystem::remove(Root() / "machine.ini");
    std::filesystem::create_directory(Root() / "machine.ini");
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"show"}, {"set", "Windows.BuildNumber", "1"}, {"records"}})
    {
        const Result result = Run(args);
        EXPECT_EQ(result.code, 1) << args[0];
        EXPECT_EQ(result.out, "") << args[0];
        EXPECT_NE(result.err.find("machine.ini is not a file"), std::string::npos) << result.err;
    }
}

TEST_F(MachineTool, HelpIsAskedTheUsualWays)
{
    // No machine exists in this test, so every command has to answer a help request before it
    // looks for one.
    for (const char* command : {"create", "show", "set", "records", "reg"})
    {
        for (const char* help : {"/?", "--help"})
        {
            const Result result = Run({command, help});
            EXPECT_EQ(result.code, 0) << command << ' ' << help;
            EXPECT_EQ(result.out.rfind(std::string("usage: winmachine ") + command, 0), 0u) << result.out;
        }
    }
    EXPECT_EQ(Run({"--help"}).code, 0);
    EXPECT_EQ(Run({"--version"}).out.rfind("winmachine 0.", 0), 0u);
    EXPECT_FALSE(std::filesystem::exists(Root()));  // asking for help makes no machine
}

TEST_F(MachineTool, SetKeepsTheRegistrysCopiesInStep)
{
    Run({"create"});
    // Returns only the printed text. The check for a deleted value further down calls Run itself
    // because it needs the exit code.
    auto query = [&](const std::string& key, const std::string& value) {
        return Run({"reg", "query", key, "/v", value}).out;
    };
    const std::string version = "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
    const std::string version32 = "HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows NT\\CurrentVersion";
    EXPECT_NE(query(version, "CurrentBuildNumber").find("REG_SZ    19045"), std::string::npos);

    EXPECT_EQ(Run({"set", "Windows.BuildNumber", "22631"}).code, 0);
    EXPECT_EQ(Run({"set", "System.ComputerName", "BUILDBOX"}).code, 0);
    EXPECT_NE(query(version, "CurrentBuildNumber").find("REG_SZ    22631"), std::string::npos);
    // The 32-bit view under WOW6432Node holds its own copy, which has to follow the same set.
    EXPECT_NE(query(version32, "CurrentBuild").find("REG_SZ    22631"), std::string::npos);
    EXPECT_NE(query("HKLM\\SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName", "ComputerName")
                  .find("REG_SZ    BUILDBOX"),
              std::string::npos);

    // Back to Windows 7 SP1: the values Windows 10 alone has go, the service pack's come.
    Run({"set", "Windows.MajorVersion", "6"});
    // CurrentVersion is built from two settings, so 6.1 is expected only after both the major and
    // the minor number have been set.
    Run({"set", "Windows.MinorVersion", "1"});
    Run({"set", "Windows.CSDVersion", "Service Pack 1"});
    EXPECT_NE(query(version, "CurrentVersion").find("REG_SZ    6.1"), std::string::npos);
    EXPECT_NE(query(version, "CSDVersion").find("REG_SZ    Service Pack 1"), std::string::npos);
    EXPECT_EQ(Run({"reg", "query", version, "/v", "CurrentMajorVersionNumber"}).code, 1);

    // The setting is accepted with exit code 0, but the registry is not rearranged to match, and
    // the warning must say so.
    const Result layout = Run({"set", "Windows.Is64Bit", "0"});
    EXPECT_EQ(layout.code, 0);
    EXPECT_NE(layout.err.find("the registry keeps the layout it was made with"), std::string::npos)
        << layout.err;
}

TEST_F(MachineTool, ShowReportsAMalformedIni)
{
    Run({"create"});
    // The temporary stream closes at the end of this statement, so the text is on disk before show
    // reads it. Opening it also discards the settings create wrote.
    std::ofstream(Root() / "machine.ini") << "[System]\nDPI=huge\n";
    const Result shown = Run({"show"});
    EXPECT_EQ(shown.code, 1);
    EXPECT_NE(shown.err.find("machine.ini:"), std::string::npos) << shown.err;
    EXPECT_NE(shown.err.find("DPI: expected a number"), std::string::npos) << shown.err;
    // A bad value does not stop the report: show falls back to 96 DPI and still exits with 1. With
    // a folder in place of the file it prints nothing.
    EXPECT_NE(shown.out.find("96 DPI"), std::string::npos) << shown.out;
}

}  // namespace

namespace
{

// Event and drive mask of each notice, in order of arrival. Global because the window procedure is
// a plain function with no access to the fixture.
std::vector<std::pair<WPARAM, DWORD>> g_mediaNotices;

// Copies the mask while the message is being handled, since the structure behind lParam belongs to
// the sender.
LRESULT CALLBACK MediaWatcher(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DEVICECHANGE)
    {
        g_mediaNotices.emplace_back(wParam,
                                    reinterpret_cast<const DEV_BROADCAST_VOLUME*>(lParam)->dbcv_unitmask);
        return TRUE;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(MachineTool, MediaChangesARemovableDriveAndTellsTheWindows)
{
    ASSERT_EQ(Run({"create"}).code, 0);
    std::filesystem::create_directories(Root() / "stick");
    // A relative path is taken from the machine's folder, as the output expected below shows.
    Run({"set", "Drive E.Path", "stick"});
    Run({"set", "Drive E.Type", "removable"});
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = MediaWatcher;
    windowClass.lpszClassName = u"MediaWatcher";
    RegisterClassExW(&windowClass);
    // Created before the media command and without a parent, so it is a top-level window that a
    // device broadcast can reach. It need not be visible.
    const HWND window = CreateWindowExW(0, u"MediaWatcher", u"watcher", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50,
                                        nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);

    const Result changed = Run({"media", "e:", "--label", "BACKUP"});
    EXPECT_EQ(changed.code, 0) << changed.err;
    EXPECT_EQ(changed.out, "E: " + (Root() / "stick").string() + " \"BACKUP\"\n");
    // Bit 0 of the mask is A:, so E: is bit 4, or 16. Removal must come before arrival, as when
    // one disk is swapped for another. The test runs no message loop, so both notices must be
    // delivered before Run returns.
    const std::vector<std::pair<WPARAM, DWORD>> expected = {{DBT_DEVICEREMOVECOMPLETE, 1u << 4},
                                                            {DBT_DEVICEARRIVAL, 1u << 4}};
    EXPECT_EQ(g_mediaNotices, expected);
    char16_t label[32] = {};
    EXPECT_TRUE(GetVolumeInformationW(u"E:\\", label, 32, nullptr, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(std::u16string(label), u"BACKUP");

    struct Case
    {
        std::vector<std::string> args;
        int code;
    };
    // A missing option, a drive without its colon or an unknown option is a usage error, 2. C:, a
    // fixed drive, and Q:, which was never set up, are well-formed requests that fail with 1.
    for (const Case& wrong : std::vector<Case>{{{"media"}, 2},
                                               {{"media", "E:"}, 2},
                                               {{"media", "E", "--label", "x"}, 2},
                                               {{"media", "E:", "--colour", "x"}, 2},
                                               {{"media", "C:", "--label", "x"}, 1},
                                               {{"media", "Q:", "--label", "x"}, 1}})
    {
        EXPECT_EQ(Run(wrong.args).code, wrong.code) << wrong.args.size();
    }
    // Still the two notices from the successful change: a rejected command must not tell windows
    // anything.
    EXPECT_EQ(g_mediaNotices.size(), 2u);
    DestroyWindow(window);
}

}  // namespace
