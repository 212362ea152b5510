// setup as a user runs it: the program started as its own process on the sample distribution
// (app/sample/, built with the program), on the test's fresh machine.
#include <gtest/gtest.h>

#include <msi.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/ConfigTestSupport.h"
#include "machine/Machine.h"
#include "testsupport/FileBytes.h"
#include "testsupport/packages/PackageBuilder.h"

namespace
{

constexpr const WCHAR* FilesProduct = u"{5A3D0001-7E1B-4C2A-9F00-0000000000A1}";
constexpr const WCHAR* SettingsProduct = u"{5A3D0001-7E1B-4C2A-9F00-0000000000A2}";

std::filesystem::path MachineDrive()
{
    return winplatform::Machine::Current().Root() / "drive_c";
}

// Runs the sample's setup with these arguments and answers its exit code.
DWORD RunSetup(const std::u16string& arguments)
{
    std::u16string line =
        u"\"" + testsupport::ZPath(std::filesystem::path(SAMPLE_DIR) / "setup") + u"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    EXPECT_TRUE(
        CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
    EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    return code;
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
}
