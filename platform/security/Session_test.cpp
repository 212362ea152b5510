/*
 * Exercises the name, connectivity, shutdown and service calls against the simulated machine.
 * Tests write settings into Machine::Current() and then check what the Win32 calls report. That
 * machine and the service state are shared within the process, so the tests that switch
 * connectivity or administrator rights off put them back. Shutdown requests are checked through
 * the log they leave.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "errhandlingapi.h"
#include "handleapi.h"
#include "kernel/Utf.h"
#include "lmcons.h"
#include "machine/Machine.h"
#include "securitybaseapi.h"
#include "winbase.h"
#include "winerror.h"
#include "wininet.h"
#include "winnetwk.h"
#include "winsvc.h"
#include "winuser_exit.h"
#include "wtsapi32.h"

using winplatform::Machine;
using winplatform::ToUtf8;

namespace
{

// Returns the whole log of one kind. If the file cannot be opened the result is empty, so a search
// in it fails the test.
std::string Records(const char* kind)
{
    std::ifstream in(Machine::Current().RecordsDir() / (std::string(kind) + ".log"));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The ASSERT_ macros end this helper, not the test that calls it, so a test goes on even when the
// privilege could not be changed.
void EnableShutdown(bool enable)
{
    HANDLE token = nullptr;
    // -1 is the pseudo handle of the current process, which needs no closing; the token does.
    ASSERT_TRUE(OpenProcessToken(reinterpret_cast<HANDLE>(-1), TOKEN_ADJUST_PRIVILEGES, &token));
    TOKEN_PRIVILEGES p{};
    p.PrivilegeCount = 1;
    ASSERT_TRUE(LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &p.Privileges[0].Luid));
    p.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
    ASSERT_TRUE(AdjustTokenPrivileges(token, FALSE, &p, 0, nullptr, nullptr));
    CloseHandle(token);
}

TEST(SystemSession, NamesOfTheMachineAndItsUserWithTheirSizeProtocols)
{
    Machine::Current().SetSetting("System", "ComputerName", "BUILDPC");
    Machine::Current().SetSetting("User", "Name", "Ada");
    WCHAR buffer[UNLEN + 1];
    // Too small for BUILDPC on purpose. The failed call replaces it with 8, seven letters and the
    // terminator, and the second call passes that value straight back, as a real caller would.
    DWORD size = 3;
    EXPECT_FALSE(GetComputerNameW(buffer, &size));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
    EXPECT_EQ(size, 8u);
    ASSERT_TRUE(GetComputerNameW(buffer, &size));
    EXPECT_EQ(size, 7u);
    EXPECT_EQ(ToUtf8(buffer), "BUILDPC");

    size = 2;
    EXPECT_FALSE(GetUserNameW(buffer, &size));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(size, 4u);
    ASSERT_TRUE(GetUserNameW(buffer, &size));
    EXPECT_EQ(size, 4u);  // with the terminator
    EXPECT_EQ(ToUtf8(buffer), "Ada");

    LPWSTR sessionUser = nullptr;
    DWORD bytes = 0;
    ASSERT_TRUE(WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, WTSUserName,
                                            &sessionUser, &bytes));
    EXPECT_EQ(ToUtf8(sessionUser), "Ada");
    // Bytes, not characters: four UTF-16 units, terminator included.
    EXPECT_EQ(bytes, 8u);
    WTSFreeMemory(sessionUser);

    DWORD length = 2;
    EXPECT_EQ(WNetGetUserW(nullptr, buffer, &length), static_cast<DWORD>(ERROR_MORE_DATA));
    EXPECT_EQ(length, 4u);
    length = MAX_PATH;
    EXPECT_EQ(WNetGetUserW(nullptr, buffer, &length), static_cast<DWORD>(NO_ERROR));
    EXPECT_EQ(ToUtf8(buffer), "Ada");
    // length is still MAX_PATH, so the failure comes from the unknown share and not from the
    // buffer.
    EXPECT_EQ(WNetGetUserW(u"\\\\nowhere\\share", buffer, &length), static_cast<DWORD>(ERROR_NOT_CONNECTED));
}

TEST(SystemSession, ConnectivityComesFromTheMachine)
{
    DWORD flags = 0;
    EXPECT_TRUE(InternetGetConnectedState(&flags, 0));
    EXPECT_TRUE(flags & INTERNET_CONNECTION_LAN);
    // The new setting takes effect at the next call, with nothing to reload.
    Machine::Current().SetSetting("System", "InternetConnected", "0");
    EXPECT_FALSE(InternetGetConnectedState(&flags, 0));
    EXPECT_TRUE(flags & INTERNET_CONNECTION_OFFLINE);
    Machine::Current().SetSetting("System", "InternetConnected", "1");
}

TEST(SystemSession, ShutdownsAreRecordedNeverDoneAndNeedThePrivilege)
{
    // Set explicitly, so the refusal does not depend on the privilege's starting state.
    EnableShutdown(false);
    EXPECT_FALSE(ExitWindowsEx(EWX_REBOOT, SHTDN_REASON_MAJOR_APPLICATION));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRIVILEGE_NOT_HELD));
    EnableShutdown(true);
    ASSERT_TRUE(ExitWindowsEx(EWX_REBOOT | EWX_FORCEIFHUNG, SHTDN_REASON_MAJOR_APPLICATION |
                                                                SHTDN_REASON_MINOR_INSTALLATION |
                                                                SHTDN_REASON_FLAG_PLANNED));
    // An array and not a literal, because the parameter is a writable string.
    WCHAR message[] = u"Installation finished";
    ASSERT_TRUE(InitiateSystemShutdownExW(nullptr, message, 0, TRUE, TRUE, SHTDN_REASON_FLAG_PLANNED));
    const std::string log = Records("reboot");
    // The flags are EWX_REBOOT 0x2 with EWX_FORCEIFHUNG 0x10. The reason joins planned 0x80000000,
    // application 0x00040000 and installation 0x2.
    EXPECT_NE(log.find("ExitWindowsEx reboot flags=0x12 reason=0x80040002"), std::string::npos) << log;
    EXPECT_NE(log.find("InitiateSystemShutdownEx reboot timeout=0 force=1"), std::string::npos) << log;
    EXPECT_NE(log.find("Installation finished"), std::string::npos) << log;
}

TEST(SystemServices, TheInstallerServiceStartsAndStops)
{
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(OpenServiceW(manager, u"NoSuchService", SERVICE_QUERY_STATUS), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
    // All three rights are requested because the start, stop and query calls below each check
    // their own bit in the handle.
    SC_HANDLE service =
        OpenServiceW(manager, u"msiserver", SERVICE_START | SERVICE_STOP | SERVICE_QUERY_STATUS);
    ASSERT_NE(service, nullptr);
    SERVICE_STATUS status{};
    ASSERT_TRUE(QueryServiceStatus(service, &status));
    // Holds only if nothing earlier in the process left the service running; the test stops it
    // again before it ends.
    EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_NOT_ACTIVE));
    ASSERT_TRUE(StartServiceW(service, 0, nullptr));
    EXPECT_FALSE(StartServiceW(service, 0, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_ALREADY_RUNNING));
    ASSERT_TRUE(QueryServiceStatus(service, &status));
    EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
    ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_TRUE(CloseServiceHandle(service));

    // The manager handle was opened while the user was an administrator. OpenServiceW asks about
    // the user again, so asking for SERVICE_STOP is now refused even through that handle.
    Machine::Current().SetSetting("User", "IsAdmin", "0");
    EXPECT_EQ(OpenServiceW(manager, u"MSIServer", SERVICE_STOP), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    Machine::Current().SetSetting("User", "IsAdmin", "1");
    EXPECT_TRUE(CloseServiceHandle(manager));
}

}  // namespace
