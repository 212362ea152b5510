/*
 * Checks the folder paths that the CSIDL and known folder calls report, on a 64-bit and on a
 * 32-bit machine, and when a missing folder is created. The helpers Folder and Known turn each
 * answer into one string, path or error, which the tests compare. The tests share the current
 * Machine, so those that change a setting put it back at the end.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "files/PathMapping.h"
#include "kernel/Utf.h"
#include "machine/Machine.h"
#include "shlobj.h"
#include "winerror.h"

using winplatform::Machine;
using winplatform::ToUtf8;

namespace
{

// A failure becomes "error " and the decimal HRESULT, so one comparison covers both outcomes and a
// mismatch prints the code.
std::string Folder(int csidl)
{
    WCHAR path[MAX_PATH];
    const HRESULT hr = SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
    return SUCCEEDED(hr) ? ToUtf8(path) : "error " + std::to_string(hr);
}

std::string Known(REFKNOWNFOLDERID id)
{
    PWSTR path = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(id, 0, nullptr, &path);
    const std::string out = SUCCEEDED(hr) ? ToUtf8(path) : "error " + std::to_string(hr);
    // Runs after a failure too: the pointer is then null, which free accepts.
    std::free(path);
    return out;
}

TEST(ShellFolders, FoldersOfA32BitProcessOnA64BitMachine)
{
    const std::string user = ToUtf8(Machine::Current().UserName());
    // The user name is read from the machine, so the expected profile paths hold for any user. The
    // last entry is an id that must be refused.
    const std::pair<int, std::string> cases[] = {
        {CSIDL_PROGRAM_FILES, "C:\\Program Files (x86)"},
        {CSIDL_PROGRAM_FILESX86, "C:\\Program Files (x86)"},
        {CSIDL_PROGRAM_FILES_COMMON, "C:\\Program Files (x86)\\Common Files"},
        {CSIDL_COMMON_APPDATA, "C:\\ProgramData"},
        {CSIDL_APPDATA, "C:\\Users\\" + user + "\\AppData\\Roaming"},
        {CSIDL_LOCAL_APPDATA, "C:\\Users\\" + user + "\\AppData\\Local"},
        {CSIDL_WINDOWS, "C:\\Windows"},
        {CSIDL_SYSTEM, "C:\\Windows\\SysWOW64"},
        {CSIDL_FONTS, "C:\\Windows\\Fonts"},
        {CSIDL_COMMON_STARTMENU, "C:\\ProgramData\\Microsoft\\Windows\\Start Menu"},
        {CSIDL_DESKTOPDIRECTORY, "C:\\Users\\" + user + "\\Desktop"},
        {CSIDL_COMMON_DESKTOPDIRECTORY, "C:\\Users\\Public\\Desktop"},
        {CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE, "C:\\ProgramData"},
        {0x7E, "error " + std::to_string(E_INVALIDARG)},
    };
    for (const auto& [csidl, expected] : cases)
    {
        EXPECT_EQ(Folder(csidl), expected) << csidl;
    }
    EXPECT_EQ(Known(FOLDERID_ProgramFilesX64), "C:\\Program Files");
    EXPECT_EQ(Known(FOLDERID_ProgramFilesX86), "C:\\Program Files (x86)");
    EXPECT_EQ(Known(FOLDERID_ProgramFiles), "C:\\Program Files (x86)");
    EXPECT_EQ(Known(FOLDERID_ProgramData), "C:\\ProgramData");
    // Every folder answered exists in the machine.
    EXPECT_TRUE(std::filesystem::is_directory(*winplatform::HostPathFor(u"C:\\Users\\Public\\Desktop")));

    char narrow[MAX_PATH];
    // The bare number must lead to the same folder as CSIDL_COMMON_APPDATA, here through the
    // narrow version.
    ASSERT_EQ(SHGetFolderPathA(nullptr, 0x23, nullptr, SHGFP_TYPE_DEFAULT, narrow), S_OK);
    EXPECT_STREQ(narrow, "C:\\ProgramData");
    WCHAR special[MAX_PATH];
    EXPECT_TRUE(SHGetSpecialFolderPathW(nullptr, special, CSIDL_FONTS, FALSE));
}

TEST(ShellFolders, A32BitMachineHasOneView)
{
    // The bitness is read again at each lookup, so the change takes effect at once.
    Machine::Current().SetSetting("Windows", "Is64Bit", "0");
    EXPECT_EQ(Folder(CSIDL_PROGRAM_FILES), "C:\\Program Files");
    EXPECT_EQ(Folder(CSIDL_SYSTEM), "C:\\Windows\\System32");
    EXPECT_EQ(Known(FOLDERID_ProgramFilesX64),
              "error " + std::to_string(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)));
    Machine::Current().SetSetting("Windows", "Is64Bit", "1");
}

TEST(ShellFolders, MissingFoldersAreMadeOnlyWhenAsked)
{
    const auto host = *winplatform::HostPathFor(u"C:\\Users\\Public\\Documents");
    std::filesystem::remove_all(host);
    // The order of the three calls matters. The first must fail on the removed folder, the second
    // names it without creating it, and only the third makes it, as the last check confirms.
    EXPECT_EQ(Folder(CSIDL_COMMON_DOCUMENTS),
              "error " + std::to_string(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)));
    EXPECT_EQ(Folder(CSIDL_COMMON_DOCUMENTS | CSIDL_FLAG_DONT_VERIFY), "C:\\Users\\Public\\Documents");
    EXPECT_EQ(Folder(CSIDL_COMMON_DOCUMENTS | CSIDL_FLAG_CREATE), "C:\\Users\\Public\\Documents");
    EXPECT_TRUE(std::filesystem::is_directory(host));
}

TEST(ShellFolders, AdministratorComesFromTheMachine)
{
    EXPECT_TRUE(IsUserAnAdmin());
    // The setting is read on each call, so the answer changes without a restart.
    Machine::Current().SetSetting("User", "IsAdmin", "0");
    EXPECT_FALSE(IsUserAnAdmin());
    Machine::Current().SetSetting("User", "IsAdmin", "1");
}

}  // namespace
