// The machine checks of the start-up and the run's services decided from its command line: the
// entry's library test, the system's version range, the engine's registration, the registry's
// version keys, the reboot decision and the Windows Installer log modes.
#include <gtest/gtest.h>

#include <string>

#include "app/ApplicationErrors.h"
#include "app/CArdoInstallerApp.h"
#include "app/StartupChecks.h"
#include "config/ConfigTestSupport.h"
#include "machine/Machine.h"

namespace
{

// Cuts each UTF-16 unit to one byte, so it is right only for ASCII. The messages, paths and
// version texts compared here are ASCII; other characters would come out changed.
std::string Narrow(const std::u16string& text)
{
    return std::string(text.begin(), text.end());
}

// Reads the whole record on each call. To look at one box alone, a test notes the size first and
// takes the text after it.
std::string MessageBoxes()
{
    return LogFileText(winplatform::Machine::Current().RecordsDir() / "messagebox.log");
}

// ExportLookup is a plain function pointer, so a lambda that captures the missing name could not
// be passed; the name travels through this variable instead. Null means that every function is
// found.
const char* g_missingExport = nullptr;

// Ignores the library and compares the function name by content, so the answer does not depend on
// which library the check asks about.
bool LookupWithout(const WCHAR*, const char* function)
{
    return g_missingExport == nullptr || std::string(function) != g_missingExport;
}

// Fields not set here stay zero, among them the minor service pack. That is why the bound
// "6,1,7601,1,0" exactly equals System(6, 1, 7601, 1).
OSVERSIONINFOEXW System(DWORD major, DWORD minor, DWORD build, WORD spMajor)
{
    OSVERSIONINFOEXW version{};
    version.dwOSVersionInfoSize = sizeof(version);
    version.dwMajorVersion = major;
    version.dwMinorVersion = minor;
    version.dwBuildNumber = build;
    version.wServicePackMajor = spMajor;
    version.dwPlatformId = VER_PLATFORM_WIN32_NT;
    return version;
}

}  // namespace

// All three functions: no version is read and no box shown; any one missing: the box, false.
TEST(AppEntryCheck, EachOfTheThreeFunctionsIsNeeded)
{
    g_missingExport = nullptr;
    EXPECT_TRUE(CheckMinimumOperatingSystem(LookupWithout));
    // Compares the whole record, so it holds only while no box has been recorded before this
    // point.
    EXPECT_EQ(MessageBoxes(), "");
    for (const char* missing : {"PathIsUNCW", "CreateStdAccessibleObject", "InitCommonControlsEx"})
    {
        g_missingExport = missing;
        // The record grows with each pass; without this mark, the text from an earlier missing
        // function could satisfy the checks for the current one.
        const size_t before = MessageBoxes().size();
        EXPECT_FALSE(CheckMinimumOperatingSystem(LookupWithout)) << missing;
        const std::string box = MessageBoxes().substr(before);
        EXPECT_NE(
            box.find("\tsetup.exe\tThis computer does not meet the minimum operating system requirements "
                     "for this product."),
            std::string::npos)
            << box;
        EXPECT_NE(box.find("please install Windows NT Service Pack 6 or higher"), std::string::npos) << box;
    }
    // Cleared so that no later user of LookupWithout inherits the last missing name.
    g_missingExport = nullptr;
    // The layer's own libraries have all three.
    EXPECT_TRUE(CheckMinimumOperatingSystem());
}

// The rows step across the edges. Service pack 1 meets the minimum "6,1,7601,1,0" and service pack
// 0 does not; service pack 2 passes the maximum with the same numbers although the build is equal.
// Version 10 against a maximum of 6 needs a comparison by number, since as text "10" sorts before
// "6".
TEST(AppVersionRange, BoundsHoldWhenEqualAndMinusOneRefuses)
{
    struct Case
    {
        const char16_t* minimum;
        const char16_t* maximum;
        OSVERSIONINFOEXW system;
        bool inRange;
    } cases[] = {
        {u"", u"", System(10, 0, 19045, 0), true},
        {u"-1", u"", System(10, 0, 19045, 0), false},
        {u"6,1,7601,1,0", u"", System(6, 1, 7601, 1), true},
        {u"6,1,7601,1,0", u"", System(6, 1, 7601, 0), false},
        {u"5,1,2600,0,0", u"6,1,7601,1,0", System(6, 1, 7601, 1), true},
        {u"5,1,2600,0,0", u"6,1,7601,1,0", System(6, 1, 7601, 2), false},
        {u"5,1,2600,0,0", u"6,1,7601,1,0", System(10, 0, 19045, 0), false},
        {u"", u"10,0,19045,0,0", System(10, 0, 19045, 0), true},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(IsOsVersionInRange(c.minimum, c.maximum, c.system), c.inRange)
            << Narrow(c.minimum) << " .. " << Narrow(c.maximum) << " for " << c.system.dwMajorVersion << "."
            << c.system.dwMinorVersion << "." << c.system.dwBuildNumber << " SP"
            << c.system.wServicePackMajor;
    }
}

// The engine the process loads is registered under another path: an administrator's run registers
// the loaded one and goes on; a standard user's run stops with string 282.
TEST(AppEngineCheck, AnotherRegisteredEngineIsRegisteredAgainByAnAdministratorOnly)
{
    const WCHAR* key = u"CLSID\\{000C1090-0000-0000-C000-000000000046}\\InprocServer32";
    const std::u16string other = u"C:\\Other\\msi.dll";
    // Both registry views get the foreign path, so the check finds it whichever view it reads.
    for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY})
    {
        HKEY handle = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key, 0, nullptr, 0, KEY_SET_VALUE | view, nullptr,
                                  &handle, nullptr),
                  ERROR_SUCCESS);
        // A null name sets the key's default value. The size is in bytes and counts the closing
        // zero: the path has 16 characters, so 17 * 2 = 34 bytes.
        RegSetValueExW(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(other.c_str()),
                       static_cast<DWORD>((other.size() + 1) * sizeof(WCHAR)));
        RegCloseKey(handle);
    }
    // The standard user must come first: the administrator's run below replaces the foreign path,
    // and then there would be nothing left to refuse.
    winplatform::Machine::Current().SetSetting("User", "IsAdmin", "0");
    try
    {
        CheckWindowsInstallerEngine();
        // Reached only when the check returns normally. An error of another type is not caught
        // below and fails the test as well.
        ADD_FAILURE() << "no error";
    }
    catch (const MissingOSReq& error)
    {
        EXPECT_EQ(error.GetErrorCode(), 12009);
        EXPECT_NE(Narrow(error.GetUserMessage())
                      .find("The Windows Installer engine is corrupt. Running this installation from the "
                            "Administrator's account may solve this problem."),
                  std::string::npos)
            << Narrow(error.GetUserMessage());
        // The debug text names the registered path, so a log shows which engine was in the way.
        EXPECT_NE(Narrow(error.GetDebugMessage()).find("C:\\Other\\msi.dll"), std::string::npos);
    }
    winplatform::Machine::Current().SetSetting("User", "IsAdmin", "1");
    EXPECT_TRUE(CheckWindowsInstallerEngine());
    // RegGetValueW takes and returns the size in bytes, hence sizeof and not MAX_PATH.
    WCHAR registered[MAX_PATH] = {};
    DWORD size = sizeof(registered);
    ASSERT_EQ(RegGetValueW(HKEY_CLASSES_ROOT, key, nullptr, RRF_RT_REG_SZ | RRF_SUBKEY_WOW6432KEY, nullptr,
                           registered, &size),
              ERROR_SUCCESS);
    // Both checks are needed: the foreign path also contains "msi.dll", so only the inequality
    // shows that the value was replaced, and only the search shows that it names an engine
    // library.
    EXPECT_NE(std::u16string(registered), other);
    EXPECT_NE(Narrow(registered).find("msi.dll"), std::string::npos);
}

TEST(AppVersionLengths, AVersionKeyOfEightCharactersIsReported)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Velmora\\Sample\\1.2.3.4", 0, nullptr, 0,
                              KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    std::u16string report;
    EXPECT_FALSE(FindVersionNumberLengthFaults(report));
    EXPECT_EQ(report, u"");
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Velmora\\Sample\\1.2.3.40", 0, nullptr, 0,
                              KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Velmora\\Sample\\Settings", 0, nullptr, 0,
                              KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);  // eight characters, but no version
    RegCloseKey(key);
    EXPECT_TRUE(FindVersionNumberLengthFaults(report));
    EXPECT_EQ(Narrow(report), "\tSOFTWARE\\Velmora\\Sample\\1.2.3.40\n");
}

// The command line first, then the run's need; never can be ignored by the caller, force cannot;
// with the exit code checked, only a successful run restarts for its need.
TEST(AppRebootDecision, TheCommandLineWinsOverTheRunsNeed)
{
    // Some rows differ in a single value. Code 1602 with the need set gives no restart when the
    // exit code is checked and a restart when it is not. Ignoring "never" only brings back the
    // run's need: with the need it restarts, without it nothing happens. Force restarts even after
    // 1603, while 3010 and 1641 count as success.
    struct Case
    {
        int option;  // 0 none, 1 never (/r, /r:n), 2 force (/r:f)
        bool needed;
        int exitCode;
        bool checkExitCode;
        bool ignoreNever;
        bool reboot;
    } cases[] = {
        {0, false, 0, true, false, false},   {0, true, 0, true, false, true},
        {0, true, 3010, true, false, true},  {0, true, 1641, true, false, true},
        {0, true, 1602, true, false, false}, {0, true, 1602, false, false, true},
        {1, true, 0, true, false, false},    {1, true, 0, true, true, true},
        {1, false, 0, true, true, false},    {2, false, 1603, true, false, true},
        {2, false, 0, true, true, true},
    };
    for (const Case& c : cases)
    {
        // A new application for each row, because SetRebootRequired is only ever called to raise
        // the need; a shared object would carry it into the following rows.
        CArdoInstallerApp app;
        app.GetCmdLine().m_nRebootMode = c.option;
        if (c.needed)
        {
            app.SetRebootRequired();
        }
        app.SetResult(c.exitCode);
        EXPECT_EQ(app.ShouldReboot(c.checkExitCode, c.ignoreNever), c.reboot)
            << "option " << c.option << ", needed " << c.needed << ", code " << c.exitCode << ", check "
            << c.checkExitCode << ", ignore never " << c.ignoreNever;
    }
}

// Each letter adds its bit: i, w and e give 0x10 + 0x04 + 0x02 = 0x16. A lone "l" gives the same
// mask as "l*v", whereas "l*" lacks the verbose bit 0x1000. The signs go to the attributes
// instead, "+" as 1 (append) and "!" as 2 (flush each line), so "l+" leaves the mode at 0.
TEST(AppLogModes, TheLogSwitchGivesWindowsInstallersModeAndAttributes)
{
    struct Case
    {
        const char16_t* modes;
        DWORD mode;
        DWORD attributes;
    } cases[] = {
        {u"l", 0x1FDF, 0}, {u"l*", 0xFDF, 0},    {u"liwe", 0x16, 0},
        {u"l+", 0, 1},     {u"l*v+", 0x1FDF, 1}, {u"lv!", 0x1000, 2},
    };
    for (const Case& c : cases)
    {
        CArdoInstallerApp app;
        app.GetCmdLine().m_strLogFile = u"C:\\setup.log";
        app.GetCmdLine().m_strLogModes = c.modes;
        EXPECT_EQ(app.GetMsiLogMode(), c.mode) << Narrow(c.modes);
        EXPECT_EQ(app.GetMsiLogAttributes(), c.attributes) << Narrow(c.modes);
    }
}
