/*
 * Exercises the SID and token functions through their Windows signatures, as a calling program
 * would. The helpers open a token, ask one question and close it again, and the tests repeat them
 * under different machine settings. The IsAdmin setting and the privilege map behind the token are
 * shared by the whole process. The first two tests therefore expect to start as an administrator,
 * and set IsAdmin back to "1" after switching it off.
 */
#include <gtest/gtest.h>

#include <vector>

#include "errhandlingapi.h"
#include "handleapi.h"
#include "machine/Machine.h"
#include "securitybaseapi.h"
#include "winerror.h"

using winplatform::Machine;

namespace
{

// The pseudo-handle that GetCurrentProcess returns on Windows; it needs no CloseHandle.
const HANDLE kCurrentProcess = reinterpret_cast<HANDLE>(-1);

// The token-groups check callers make: a size query, then the groups, then a search for the SID.
bool GroupsHoldAdministrators()
{
    HANDLE token = nullptr;
    if (!OpenThreadToken(reinterpret_cast<HANDLE>(-2), TOKEN_QUERY, FALSE, &token))
    {
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_TOKEN));
        EXPECT_TRUE(OpenProcessToken(kCurrentProcess, TOKEN_QUERY, &token));
    }
    DWORD size = 0;
    // Must fail and still fill in size, which the buffer below depends on.
    EXPECT_FALSE(GetTokenInformation(token, TokenGroups, nullptr, 0, &size));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    std::vector<BYTE> buffer(size);
    EXPECT_TRUE(GetTokenInformation(token, TokenGroups, buffer.data(), size, &size));
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr;
    // Only the first two sub-authorities count, which gives S-1-5-32-544; the zeros are ignored.
    EXPECT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0,
                                         0, 0, 0, 0, &admins));
    bool found = false;
    const auto* groups = reinterpret_cast<TOKEN_GROUPS*>(buffer.data());
    for (DWORD i = 0; i < groups->GroupCount; ++i)
    {
        found = found || EqualSid(groups->Groups[i].Sid, admins);
    }
    BOOL member = FALSE;
    EXPECT_TRUE(CheckTokenMembership(nullptr, admins, &member));
    // Two routes to the same answer, the walk over the listed groups and CheckTokenMembership,
    // have to agree.
    EXPECT_EQ(member != FALSE, found);
    FreeSid(admins);
    CloseHandle(token);
    return found;
}

DWORD Elevated()
{
    HANDLE token = nullptr;
    EXPECT_TRUE(OpenProcessToken(kCurrentProcess, TOKEN_QUERY, &token));
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    // The structure has a fixed size, so no size query is needed first.
    EXPECT_TRUE(GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size));
    EXPECT_EQ(size, sizeof elevation);
    CloseHandle(token);
    return elevation.TokenIsElevated;
}

TEST(SecurityTokens, AdministratorsAndElevationFollowTheMachine)
{
    EXPECT_TRUE(GroupsHoldAdministrators());
    EXPECT_EQ(Elevated(), 1u);
    Machine::Current().SetSetting("User", "IsAdmin", "0");
    EXPECT_FALSE(GroupsHoldAdministrators());
    EXPECT_EQ(Elevated(), 0u);
    // Restores the setting for the tests that run after this one in the same process.
    Machine::Current().SetSetting("User", "IsAdmin", "1");
}

// Returns whether the privilege was really set. AdjustTokenPrivileges returns TRUE even for one
// that is not held, so the answer has to come from the last error.
bool SetPrivilege(const char16_t* name, bool enable)
{
    LUID luid;
    if (!LookupPrivilegeValueW(nullptr, name, &luid))
    {
        return false;
    }
    HANDLE token = nullptr;
    EXPECT_TRUE(OpenProcessToken(kCurrentProcess, TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Luid = luid;
    privileges.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
    // Plants a value that is neither outcome, so a pass requires the call itself to write
    // ERROR_SUCCESS.
    SetLastError(12345);
    EXPECT_TRUE(AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr));
    // Read before CloseHandle, which could change the last error.
    const bool all = GetLastError() == ERROR_SUCCESS;
    CloseHandle(token);
    return all;
}

TEST(SecurityTokens, PrivilegesAreLookedUpAndAdjustedAsWindows)
{
    LUID luid{};
    ASSERT_TRUE(LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &luid));
    EXPECT_EQ(luid.LowPart, 19u);
    // All lower case, to show that names match without regard to case.
    ASSERT_TRUE(LookupPrivilegeValueW(nullptr, u"sedebugprivilege", &luid));
    EXPECT_EQ(luid.LowPart, 20u);
    EXPECT_FALSE(LookupPrivilegeValueW(nullptr, u"SeNoSuchPrivilege", &luid));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_SUCH_PRIVILEGE));

    EXPECT_TRUE(SetPrivilege(SE_SHUTDOWN_NAME, true));
    EXPECT_TRUE(SetPrivilege(SE_DEBUG_NAME, true));
    // The next privilege call notices the change and rebuilds the held set, dropping
    // SeDebugPrivilege.
    Machine::Current().SetSetting("User", "IsAdmin", "0");
    EXPECT_TRUE(SetPrivilege(SE_SHUTDOWN_NAME, true));  // standard users hold it too
    EXPECT_FALSE(SetPrivilege(SE_DEBUG_NAME, true));    // success, but ERROR_NOT_ALL_ASSIGNED
    Machine::Current().SetSetting("User", "IsAdmin", "1");

    HANDLE queryOnly = nullptr;
    ASSERT_TRUE(OpenProcessToken(kCurrentProcess, TOKEN_QUERY, &queryOnly));
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    // 19 is SeShutdownPrivilege, which this user holds, so the refusal below can only come from
    // the missing TOKEN_ADJUST_PRIVILEGES.
    privileges.Privileges[0].Luid.LowPart = 19;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    EXPECT_FALSE(AdjustTokenPrivileges(queryOnly, FALSE, &privileges, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    CloseHandle(queryOnly);
}

TEST(SecurityTokens, SidsCompareAndConvert)
{
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    ASSERT_TRUE(AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone));
    // 8 header bytes and one sub-authority of 4.
    EXPECT_EQ(GetLengthSid(everyone), 12u);
    BOOL member = FALSE;
    ASSERT_TRUE(CheckTokenMembership(nullptr, everyone, &member));
    EXPECT_TRUE(member);
    FreeSid(everyone);
    // A null SID is refused as a bad parameter, not answered as "not a member".
    EXPECT_FALSE(CheckTokenMembership(nullptr, nullptr, &member));
}

}  // namespace
