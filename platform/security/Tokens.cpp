// Access tokens: the process's one token, its groups and privileges, from the machine's settings.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "errhandlingapi.h"
#include "kernel/KernelObject.h"
#include "machine/Machine.h"
#include "security/Sids.h"
#include "securitybaseapi.h"
#include "winerror.h"

using namespace winplatform;

namespace winplatform
{

namespace
{

// Each row serves two readers: EnsurePrivileges builds the held set from the flags, and
// LookupPrivilegeValueW turns the name into the number. An administrator holds every row, whatever
// standardUser says.
struct PrivilegeName
{
    const char16_t* name;
    // The low half of the LUID; the high half is written as zero wherever a LUID is handed out.
    DWORD luid;
    bool standardUser;      // held by a standard user too
    bool enabledByDefault;  // enabled when the token is made
};

// Privilege numbers are Windows' well-known LUIDs.
constexpr PrivilegeName kPrivileges[] = {
    {u"SeCreateTokenPrivilege", 2, false, false},
    {u"SeAssignPrimaryTokenPrivilege", 3, false, false},
    {u"SeLockMemoryPrivilege", 4, false, false},
    {u"SeIncreaseQuotaPrivilege", 5, false, false},
    {u"SeMachineAccountPrivilege", 6, false, false},
    {u"SeTcbPrivilege", 7, false, false},
    {u"SeSecurityPrivilege", 8, false, false},
    {u"SeTakeOwnershipPrivilege", 9, false, false},
    {u"SeLoadDriverPrivilege", 10, false, false},
    {u"SeSystemProfilePrivilege", 11, false, false},
    {u"SeSystemtimePrivilege", 12, false, false},
    {u"SeProfileSingleProcessPrivilege", 13, false, false},
    {u"SeIncreaseBasePriorityPrivilege", 14, false, false},
    {u"SeCreatePagefilePrivilege", 15, false, false},
    {u"SeCreatePermanentPrivilege", 16, false, false},
    {u"SeBackupPrivilege", 17, false, false},
    {u"SeRestorePrivilege", 18, false, false},
    {u"SeShutdownPrivilege", 19, true, false},
    {u"SeDebugPrivilege", 20, false, false},
    {u"SeAuditPrivilege", 21, false, false},
    {u"SeSystemEnvironmentPrivilege", 22, false, false},
    {u"SeChangeNotifyPrivilege", 23, true, true},
    {u"SeRemoteShutdownPrivilege", 24, false, false},
    {u"SeUndockPrivilege", 25, true, false},
    {u"SeSyncAgentPrivilege", 26, false, false},
    {u"SeEnableDelegationPrivilege", 27, false, false},
    {u"SeManageVolumePrivilege", 28, false, false},
    {u"SeImpersonatePrivilege", 29, false, true},
    {u"SeCreateGlobalPrivilege", 30, false, true},
    {u"SeTrustedCredManAccessPrivilege", 31, false, false},
    {u"SeRelabelPrivilege", 32, false, false},
    {u"SeIncreaseWorkingSetPrivilege", 33, true, false},
    {u"SeTimeZonePrivilege", 34, true, false},
    {u"SeCreateSymbolicLinkPrivilege", 35, false, false},
};

// The process token's privileges: held ones map to their enabled flag. One state per process, as
// every handle to a process token names the same token.
std::mutex g_privilegeMutex;
// A missing key means not held, which differs from false, held but disabled: only a held privilege
// can be enabled. The map's order makes TokenPrivileges list them by ascending number.
std::map<DWORD, bool> g_privileges;
// Needed beside g_privilegesAdmin, whose false could otherwise mean either "not built yet" or
// "built for a standard user".
bool g_privilegesMade = false;
// The IsAdmin value the map was built for; a different current value triggers a rebuild.
bool g_privilegesAdmin = false;

// Called with g_privilegeMutex held.
void EnsurePrivileges()
{
    const bool admin = Machine::Current().IsAdmin();
    // While the setting stays the same, the map is kept, and with it every adjustment made so far.
    // When a call sees it changed, the set is rebuilt from the table and earlier enabling or
    // removal is lost: SeDebugPrivilege enabled as administrator is gone for a standard user, and
    // is back but disabled once the user is an administrator again.
    if (g_privilegesMade && g_privilegesAdmin == admin)
    {
        return;
    }
    g_privileges.clear();
    for (const PrivilegeName& p : kPrivileges)
    {
        // An administrator gets all 34 rows, a standard user five: 19, 23, 25, 33 and 34, of which
        // only 23 starts enabled.
        if (admin || p.standardUser)
        {
            g_privileges[p.luid] = p.enabledByDefault;
        }
    }
    g_privilegesMade = true;
    g_privilegesAdmin = admin;
}

// The object behind a token handle holds nothing but the access it was opened with. Privileges
// live in the shared map, and groups, user and elevation are worked out at each query, so two
// handles can differ in what they allow but not in what they report.
class TokenObject : public KernelObject
{
public:
    // Stored exactly as requested. GetTokenInformation wants TOKEN_QUERY in it,
    // AdjustTokenPrivileges TOKEN_ADJUST_PRIVILEGES.
    DWORD access = 0;
};

// The groups of the user's token: Administrators only for an administrator (an elevated token).
std::vector<std::pair<std::vector<BYTE>, DWORD>> TokenGroupList()
{
    // SE_GROUP_ENABLED is the bit CheckTokenMembership looks for; a group added without it would
    // be listed but not count as a membership.
    constexpr DWORD kOn = SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED;
    std::vector<std::pair<std::vector<BYTE>, DWORD>> groups;
    groups.emplace_back(MakeSid(1, {0}), kOn);        // Everyone
    groups.emplace_back(MakeSid(5, {4}), kOn);        // INTERACTIVE
    groups.emplace_back(MakeSid(5, {11}), kOn);       // Authenticated Users
    groups.emplace_back(MakeSid(5, {32, 545}), kOn);  // Users
    // Read at each call, so a changed setting shows at once, even through a handle opened before.
    if (Machine::Current().IsAdmin())
    {
        groups.emplace_back(MakeSid(5, {32, 544}), kOn | SE_GROUP_OWNER);  // Administrators
    }
    return groups;
}

}  // namespace

// Gives false both for a disabled privilege and for one not held. It takes g_privilegeMutex
// itself, so code that already holds the mutex must not call it: std::mutex is not recursive.
bool PrivilegeEnabled(DWORD luid)
{
    std::lock_guard<std::mutex> lock(g_privilegeMutex);
    EnsurePrivileges();
    const auto it = g_privileges.find(luid);
    return it != g_privileges.end() && it->second;
}

}  // namespace winplatform

namespace
{

// Lets an error exit set the last error and return in one statement.
BOOL Fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

HANDLE NewToken(DWORD access)
{
    auto token = std::make_shared<TokenObject>();
    token->access = access;
    return InsertHandle(token);
}

// Callers test the result for null and answer ERROR_INVALID_HANDLE. The shared_ptr keeps the token
// alive for the rest of the call, even if another thread closes the handle meanwhile.
std::shared_ptr<TokenObject> LookupToken(HANDLE h)
{
    return LookupHandleAs<TokenObject>(h);
}

// Copies `size` bytes made by `fill` into the caller's buffer with the size-query protocol.
template <class Fill>
BOOL Answer(DWORD size, LPVOID out, DWORD outSize, PDWORD returned, Fill fill)
{
    // The size is stored before the buffer is tested, so a first call with a null buffer and
    // length 0 fails but learns how much to allocate. Since fill runs only when everything fits, a
    // short buffer is left untouched.
    if (returned)
    {
        *returned = size;
    }
    if (!out || outSize < size)
    {
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    fill(static_cast<BYTE*>(out));
    return TRUE;
}

}  // namespace

BOOL WINAPI OpenProcessToken(HANDLE ProcessHandle, DWORD DesiredAccess, PHANDLE TokenHandle)
{
    // The process handle only has to be non-null: there is one token, and each open makes a new
    // handle object for it.
    if (!TokenHandle || !ProcessHandle)
    {
        return Fail(ERROR_INVALID_HANDLE);
    }
    *TokenHandle = NewToken(DesiredAccess);
    return TRUE;
}

BOOL WINAPI OpenThreadToken(HANDLE /*ThreadHandle*/, DWORD /*DesiredAccess*/, BOOL /*OpenAsSelf*/,
                            PHANDLE TokenHandle)
{
    // Cleared so that the caller is not left with a stale handle. Callers are expected to take
    // ERROR_NO_TOKEN as the cue to open the process token instead.
    if (TokenHandle)
    {
        *TokenHandle = nullptr;
    }
    return Fail(ERROR_NO_TOKEN);  // no thread impersonates here
}

// Each class works out its full size first and then leaves the size protocol to Answer, passing a
// lambda that writes the structure. Those lambdas capture locals by reference, which works because
// Answer runs them before it returns.
BOOL WINAPI GetTokenInformation(HANDLE TokenHandle, TOKEN_INFORMATION_CLASS TokenInformationClass,
                                LPVOID TokenInformation, DWORD TokenInformationLength, PDWORD ReturnLength)
{
    const auto token = LookupToken(TokenHandle);
    if (!token)
    {
        return Fail(ERROR_INVALID_HANDLE);
    }
    if (!(token->access & TOKEN_QUERY))
    {
        return Fail(ERROR_ACCESS_DENIED);
    }
    const bool admin = Machine::Current().IsAdmin();
    switch (TokenInformationClass)
    {
        case TokenElevation:
            return Answer(sizeof(TOKEN_ELEVATION), TokenInformation, TokenInformationLength, ReturnLength,
                          [&](BYTE* out)
                          { reinterpret_cast<TOKEN_ELEVATION*>(out)->TokenIsElevated = admin ? 1 : 0; });
        // A standard user is reported as Default rather than Limited, since Limited would tell
        // callers that a linked elevated token exists.
        case TokenElevationType:
            return Answer(sizeof(TOKEN_ELEVATION_TYPE), TokenInformation, TokenInformationLength,
                          ReturnLength,
                          [&](BYTE* out)
                          {
                              *reinterpret_cast<TOKEN_ELEVATION_TYPE*>(out) =
                                  admin ? TokenElevationTypeFull : TokenElevationTypeDefault;
                          });
        case TokenGroups:
        {
            const auto groups = TokenGroupList();
            // The header and its array, then the SIDs the array points at, in one block.
            const DWORD header = static_cast<DWORD>(offsetof(TOKEN_GROUPS, Groups) +
                                                    groups.size() * sizeof(SID_AND_ATTRIBUTES));
            // TOKEN_GROUPS declares an array of one, so the header is counted with offsetof plus
            // the real entries. For an administrator the SIDs take 12 + 12 + 12 + 16 + 16 = 68
            // bytes; on a 64-bit build the header is 8 + 5 * 16 = 88, which makes 156.
            DWORD size = header;
            for (const auto& g : groups)
            {
                size += static_cast<DWORD>(g.first.size());
            }
            return Answer(size, TokenInformation, TokenInformationLength, ReturnLength,
                          [&](BYTE* out)
                          {
                              auto* list = reinterpret_cast<TOKEN_GROUPS*>(out);
                              list->GroupCount = static_cast<DWORD>(groups.size());
                              BYTE* sids = out + header;
                              for (size_t i = 0; i < groups.size(); ++i)
                              {
                                  std::memcpy(sids, groups[i].first.data(), groups[i].first.size());
                                  // Points into the caller's own buffer, so there is nothing extra
                                  // to free, but a copy of the buffer still refers to the first
                                  // one.
                                  list->Groups[i].Sid = sids;
                                  list->Groups[i].Attributes = groups[i].second;
                                  sids += groups[i].first.size();
                              }
                          });
        }
        case TokenUser:
        {
            const std::vector<BYTE> sid = UserSid();
            // There is exactly one entry, so sizeof fits here; the SID with its five
            // sub-authorities adds 28 bytes.
            const DWORD size = static_cast<DWORD>(sizeof(TOKEN_USER) + sid.size());
            return Answer(size, TokenInformation, TokenInformationLength, ReturnLength,
                          [&](BYTE* out)
                          {
                              auto* user = reinterpret_cast<TOKEN_USER*>(out);
                              std::memcpy(out + sizeof(TOKEN_USER), sid.data(), sid.size());
                              user->User.Sid = out + sizeof(TOKEN_USER);
                              user->User.Attributes = 0;
                          });
        }
        case TokenPrivileges:
        {
            std::vector<LUID_AND_ATTRIBUTES> held;
            {
                // Takes a snapshot under the lock, so the size and the entries agree even if
                // another thread adjusts privileges, and the lock is released before the caller's
                // memory is written.
                std::lock_guard<std::mutex> lock(g_privilegeMutex);
                EnsurePrivileges();
                for (const auto& [luid, enabled] : g_privileges)
                {
                    held.push_back({LUID{luid, 0}, enabled ? static_cast<DWORD>(SE_PRIVILEGE_ENABLED) : 0u});
                }
            }
            // Entries are 12 bytes each: an administrator with nothing removed needs 4 + 34 * 12 =
            // 412 bytes, a standard user 4 + 5 * 12 = 64.
            const DWORD size = static_cast<DWORD>(offsetof(TOKEN_PRIVILEGES, Privileges) +
                                                  held.size() * sizeof(LUID_AND_ATTRIBUTES));
            return Answer(size, TokenInformation, TokenInformationLength, ReturnLength,
                          [&](BYTE* out)
                          {
                              auto* list = reinterpret_cast<TOKEN_PRIVILEGES*>(out);
                              list->PrivilegeCount = static_cast<DWORD>(held.size());
                              std::copy(held.begin(), held.end(), list->Privileges);
                          });
        }
        default:
            return Fail(ERROR_INVALID_PARAMETER);
    }
}

BOOL WINAPI LookupPrivilegeValueW(LPCWSTR lpSystemName, LPCWSTR lpName, PLUID lpLuid)
{
    // A null or empty system name means the local machine.
    if (lpSystemName && *lpSystemName)
    {
        return Fail(ERROR_NOT_SUPPORTED);  // other machines are not reachable from here
    }
    if (!lpName || !lpLuid)
    {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    const std::u16string_view name(lpName);
    for (const PrivilegeName& p : kPrivileges)
    {
        const std::u16string_view known(p.name);
        // The sizes must be compared first, because this form of std::equal reads as many
        // characters from name as known has.
        if (known.size() == name.size() &&
            std::equal(known.begin(), known.end(), name.begin(),
                       [](char16_t a, char16_t b)
                       {
                           // Folds only a to z, so the match ignores ASCII case and does not
                           // depend on a locale.
                           auto up = [](char16_t c)
                           { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; };
                           return up(a) == up(b);
                       }))
        {
            lpLuid->LowPart = p.luid;
            lpLuid->HighPart = 0;
            return TRUE;
        }
    }
    return Fail(ERROR_NO_SUCH_PRIVILEGE);
}

// Works on the shared map, so a change made through one handle is seen through every other and by
// PrivilegeEnabled.
BOOL WINAPI AdjustTokenPrivileges(HANDLE TokenHandle, BOOL DisableAllPrivileges, PTOKEN_PRIVILEGES NewState,
                                  DWORD BufferLength, PTOKEN_PRIVILEGES PreviousState, PDWORD ReturnLength)
{
    const auto token = LookupToken(TokenHandle);
    if (!token)
    {
        return Fail(ERROR_INVALID_HANDLE);
    }
    if (!(token->access & TOKEN_ADJUST_PRIVILEGES))
    {
        return Fail(ERROR_ACCESS_DENIED);
    }
    if (!DisableAllPrivileges && !NewState)
    {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    // Held to the end of the function, so the changes and the previous state reported for them
    // form one step for other threads.
    std::lock_guard<std::mutex> lock(g_privilegeMutex);
    EnsurePrivileges();
    // Collects only privileges whose enabled flag really changed, with their old state, so passing
    // it back as NewState undoes those changes.
    std::vector<LUID_AND_ATTRIBUTES> previous;
    bool allAssigned = true;
    auto set = [&](DWORD luid, bool enable)
    {
        const auto it = g_privileges.find(luid);
        if (it == g_privileges.end())
        {
            // A privilege that is not held does not stop the call: the others are still set, and
            // only the last error reports it.
            allAssigned = false;
            return;
        }
        // Enabling what is already enabled is not recorded, so such a call reports a previous
        // count of 0.
        if (it->second != enable)
        {
            previous.push_back({LUID{luid, 0}, it->second ? static_cast<DWORD>(SE_PRIVILEGE_ENABLED) : 0u});
            it->second = enable;
        }
    };
    if (DisableAllPrivileges)
    {
        // NewState is ignored in this mode. The privileges stay in the map as held and can be
        // enabled again later.
        for (auto& [luid, enabled] : g_privileges)
        {
            if (enabled)
            {
                previous.push_back({LUID{luid, 0}, static_cast<DWORD>(SE_PRIVILEGE_ENABLED)});
                enabled = false;
            }
        }
    }
    else
    {
        for (DWORD i = 0; i < NewState->PrivilegeCount; ++i)
        {
            const LUID_AND_ATTRIBUTES& p = NewState->Privileges[i];
            // Takes precedence over SE_PRIVILEGE_ENABLED in the same entry. An erased privilege
            // cannot be enabled again until the map is rebuilt, and it is not entered in previous.
            if (p.Attributes & SE_PRIVILEGE_REMOVED)
            {
                g_privileges.erase(p.Luid.LowPart);
                continue;
            }
            set(p.Luid.LowPart, (p.Attributes & SE_PRIVILEGE_ENABLED) != 0);
        }
    }
    if (PreviousState)
    {
        const DWORD size = static_cast<DWORD>(offsetof(TOKEN_PRIVILEGES, Privileges) +
                                              previous.size() * sizeof(LUID_AND_ATTRIBUTES));
        if (ReturnLength)
        {
            *ReturnLength = size;
        }
        if (BufferLength < size)
        {
            return Fail(ERROR_INSUFFICIENT_BUFFER);
        }
        PreviousState->PrivilegeCount = static_cast<DWORD>(previous.size());
        std::copy(previous.begin(), previous.end(), PreviousState->Privileges);
    }
    // Success either way; the last error tells whether every privilege was there.
    SetLastError(allAssigned ? ERROR_SUCCESS : ERROR_NOT_ALL_ASSIGNED);
    return TRUE;
}

// A null handle stands for the process's own token. A SID counts as a member if it equals an
// enabled group or the user's own SID.
BOOL WINAPI CheckTokenMembership(HANDLE TokenHandle, PSID SidToCheck, PBOOL IsMember)
{
    if (!IsMember || !SidToCheck || !IsValidSid(SidToCheck))
    {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    if (TokenHandle && !LookupToken(TokenHandle))
    {
        return Fail(ERROR_INVALID_HANDLE);
    }
    *IsMember = FALSE;
    for (const auto& group : TokenGroupList())
    {
        // PSID is not const, hence the cast; EqualSid only reads. SidToCheck was validated above,
        // so FALSE here means a different SID.
        if ((group.second & SE_GROUP_ENABLED) && EqualSid(const_cast<BYTE*>(group.first.data()), SidToCheck))
        {
            *IsMember = TRUE;
        }
    }
    // The temporary vector lives until the whole condition is evaluated, so its data pointer holds
    // during EqualSid.
    if (EqualSid(const_cast<BYTE*>(UserSid().data()), SidToCheck))
    {
        *IsMember = TRUE;
    }
    return TRUE;
}
