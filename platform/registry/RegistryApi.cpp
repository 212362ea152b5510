// The registry functions of advapi32 over the machine's store.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "kernel/Utf.h"
#include "machine/Machine.h"
#include "registry/DefaultKeys.h"
#include "registry/KeyHandles.h"
#include "registry/RegistryView.h"
#include "windows.h"
#include "winreg.h"

using namespace winplatform::registry;

namespace
{

// These bits choose a view and grant nothing. CheckView reads them, MapAccess removes them from
// the rights, and RegDeleteKeyExW takes nothing else from its caller's mask.
constexpr REGSAM kViewFlags = KEY_WOW64_32KEY | KEY_WOW64_64KEY;
constexpr REGSAM kWriteRights =
    KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC | WRITE_OWNER;
// Both name limits count UTF-16 units without a terminator.
constexpr size_t kMaxKeyNameLength = 255;
constexpr size_t kMaxKeyDepth = 512;  // levels below the root, as Windows allows
constexpr size_t kMaxValueNameLength = 16383;

// Makes a null pointer and an empty string look the same. A function that has to tell them apart,
// such as RegCreateKeyExW, tests the pointer itself first.
std::u16string_view Text(LPCWSTR text)
{
    return text ? std::u16string_view(text) : std::u16string_view();
}

// Generic rights as the key object maps them.
REGSAM MapAccess(REGSAM sam)
{
    REGSAM access = sam & ~kViewFlags;
    if (access & GENERIC_READ)
    {
        access |= KEY_READ;
    }
    if (access & GENERIC_WRITE)
    {
        access |= KEY_WRITE;
    }
    if (access & GENERIC_EXECUTE)
    {
        access |= KEY_EXECUTE;
    }
    if (access & GENERIC_ALL)
    {
        access |= KEY_ALL_ACCESS;
    }
    // The generic bits are dropped once translated, so later tests such as the one in Use need to
    // know the specific rights alone.
    access &= ~static_cast<REGSAM>(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
    return access;
}

// The rights a new handle gets, or 5 when the machine's user may not have them: a standard user
// reads HKEY_LOCAL_MACHINE but does not change it.
LSTATUS GrantAccess(const Store& store, Hive hive, REGSAM sam, REGSAM& granted)
{
    granted = MapAccess(sam);
    const bool admin = store.UserIsAdmin();
    if (granted & MAXIMUM_ALLOWED)
    {
        granted = (granted & ~static_cast<REGSAM>(MAXIMUM_ALLOWED)) |
                  ((hive == Hive::Machine && !admin) ? KEY_READ : KEY_ALL_ACCESS);
        return 0;
    }
    // DELETE is among the write rights, so for a standard user RegDeleteKeyExW and RegDeleteTreeW
    // on a named machine subkey already stop when they open it.
    if (hive == Hive::Machine && !admin && (granted & kWriteRights))
    {
        return ERROR_ACCESS_DENIED;
    }
    return 0;
}

// One view flag decides, both together are an error, and with neither the new handle takes its
// parent's view. RegDeleteTreeW passes no flag and depends on that inheritance to stay in the view
// of its handle.
LSTATUS CheckView(REGSAM sam, const OpenKey& parent, bool& view32)
{
    if ((sam & kViewFlags) == kViewFlags)
    {
        return ERROR_INVALID_PARAMETER;
    }
    view32 = (sam & KEY_WOW64_32KEY) ? true : (sam & KEY_WOW64_64KEY) ? false : parent.view32;
    return 0;
}

KeyId HiveId(Hive hive)
{
    return hive == Hive::Machine ? kMachineHive : kUsersHive;
}

// The answer of Locate: the key where the store's search starts and the names left to walk from
// there. logical is what the new handle keeps for later opens, and depth counts the full path even
// when names holds a part of it.
struct Target
{
    KeyId from = kNoKey;
    Path names;  // physical names below `from`
    Path logical;
    size_t depth = 0;  // levels of the physical path below the hive
};

// Where a subkey of `parent` really is in the chosen view. In the 32-bit view the caller's path
// is redirected as a whole; in the 64-bit view names are taken as they are, below the parent's
// real place. The walk starts at the parent's own key whenever the result lies below it.
Target Locate(const OpenKey& parent, const Path& sub, bool view32)
{
    Target target;
    const bool redirecting = parent.store->MachineIs64Bit();  // only a 64-bit machine has two views
    // A handle of the 32-bit view keeps its path before redirection, so the parent's real place
    // has to be worked out. For a 64-bit handle logical already is the real path.
    const Path parentOwn =
        redirecting && parent.view32 ? Redirect32(parent.hive, parent.logical) : parent.logical;
    Path full;
    if (redirecting && view32)
    {
        target.logical = parent.logical;
        target.logical.insert(target.logical.end(), sub.begin(), sub.end());
        full = Redirect32(parent.hive, target.logical);
    }
    else
    {
        // Going from a 32-bit parent to the 64-bit view starts at the parent's real place, so the
        // result lies below the very key that the parent handle stands for.
        target.logical = parentOwn;
        target.logical.insert(target.logical.end(), sub.begin(), sub.end());
        full = target.logical;
    }
    target.depth = full.size();
    // A parent at [A] and a full path [A, B, C] give the parent's id and the names [B, C]. If
    // redirection leads elsewhere, say to [W, B, C], the search starts at the hive with all three
    // names.
    if (PathStartsWith(full, parentOwn))
    {
        target.from = parent.id;
        target.names.assign(full.begin() + static_cast<std::ptrdiff_t>(parentOwn.size()), full.end());
    }
    else
    {
        target.from = HiveId(parent.hive);
        target.names = full;
    }
    return target;
}

// A key still exists: 1018 when another handle deleted it.
LSTATUS CheckAlive(const OpenKey& key)
{
    KeyState state;
    const LSTATUS status = key.store->State(key.id, state);
    return status == ERROR_FILE_NOT_FOUND ? ERROR_KEY_DELETED : status;
}

// Does the work behind the open and create functions. Handle, path, name lengths, view and rights
// are checked before the store is searched, and a key is created when the search finds none and
// create is set. phkResult must not be null, which the callers check; it is written on success
// alone, so an error leaves the caller's variable as it was.
LSTATUS OpenOrCreate(HKEY hKey, LPCWSTR lpSubKey, REGSAM samDesired, bool create,
                     std::u16string_view className, PHKEY phkResult, LPDWORD lpdwDisposition)
{
    LSTATUS status = 0;
    const auto parent = LookupKey(hKey, status);
    if (!parent)
    {
        return status;
    }
    const auto sub = SplitKeyPath(Text(lpSubKey));
    if (!sub)
    {
        return ERROR_BAD_PATHNAME;
    }
    for (const auto& name : *sub)
    {
        if (name.size() > kMaxKeyNameLength)
        {
            // No key with such a name can be created here, so an open calls it missing, while a
            // create blames the argument.
            return create ? ERROR_INVALID_PARAMETER : ERROR_FILE_NOT_FOUND;
        }
    }
    bool view32 = false;
    if ((status = CheckView(samDesired, *parent, view32)))
    {
        return status;
    }
    REGSAM granted = 0;
    if ((status = GrantAccess(*parent->store, parent->hive, samDesired, granted)))
    {
        return status;
    }
    const Target target = Locate(*parent, *sub, view32);
    KeyId id = kNoKey;
    bool created = false;
    // FindPath tells when `from` is gone; a walk from the hive needs the parent checked apart.
    if (target.from != parent->id && (status = CheckAlive(*parent)))
    {
        return status;
    }
    // With an empty subkey in the parent's own view names is empty, and the parent's key gets a
    // second handle.
    status = parent->store->FindPath(target.from, target.names, id);
    if (status == ERROR_FILE_NOT_FOUND && create)
    {
        // Depth matters when a key is about to be made, so a deeper key that already exists can
        // still be opened. A path of 512 names passes and one of 513 fails.
        if (target.depth > kMaxKeyDepth)
        {
            return ERROR_INVALID_PARAMETER;
        }
        // Creation needs this right on the parent handle, while RegCreateKeyExW on an existing key
        // does without it. samDesired describes the new handle and has no part in this test.
        if (!(EffectiveAccess(*parent) & KEY_CREATE_SUB_KEY))
        {
            return ERROR_ACCESS_DENIED;
        }
        // created stays false when the search above found the key; the disposition reported at the
        // end follows from it.
        status = parent->store->CreatePath(target.from, target.names, className, id, created);
    }
    if (status)
    {
        return status;
    }
    auto key = std::make_shared<OpenKey>();
    key->store = parent->store;
    key->hive = parent->hive;
    key->id = id;
    // Path and view stay with the handle, so that an open relative to it can redirect the full
    // path again in Locate.
    key->logical = target.logical;
    key->view32 = view32;
    key->access = granted;
    *phkResult = InsertKey(std::move(key));
    if (lpdwDisposition)
    {
        *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    }
    return 0;
}

// The key behind a handle, with the rights an operation needs.
std::shared_ptr<OpenKey> Use(HKEY hKey, REGSAM needed, LSTATUS& status)
{
    auto key = LookupKey(hKey, status);
    // needed may hold several rights, and each must be present. The null result then comes with
    // ERROR_ACCESS_DENIED; for a handle that was not found, status is what LookupKey left.
    if (key && (EffectiveAccess(*key) & needed) != needed)
    {
        status = ERROR_ACCESS_DENIED;
        return nullptr;
    }
    return key;
}

// Reads the subkey list again when the key's stamp has moved. Callers hold cacheMutex, because
// this replaces a vector they go on reading. The stamp is fetched before the list: a change in
// between leaves a newer list under an older stamp, and the next call reads once more instead of
// missing the change.
LSTATUS RefreshSubKeys(OpenKey& key)
{
    KeyState state;
    if (LSTATUS status = key.store->State(key.id, state))
    {
        return status == ERROR_FILE_NOT_FOUND ? ERROR_KEY_DELETED : status;
    }
    if (state.stamp != key.subKeysStamp)
    {
        if (LSTATUS status = key.store->ListSubKeys(key.id, key.subKeys))
        {
            return status;
        }
        key.subKeysStamp = state.stamp;
    }
    return 0;
}

LSTATUS RefreshValues(OpenKey& key)
{
    KeyState state;
    if (LSTATUS status = key.store->State(key.id, state))
    {
        return status == ERROR_FILE_NOT_FOUND ? ERROR_KEY_DELETED : status;
    }
    // For values the stamp alone does not decide; two more counters have to agree, and any
    // difference reloads the list. They are stored after ListValues succeeds, so a failed read is
    // tried again by the next call.
    if (state.stamp != key.valuesStamp || state.valueUpdates != key.valueUpdates ||
        state.otherWriters != key.otherWriters)
    {
        if (LSTATUS status = key.store->ListValues(key.id, key.values))
        {
            return status;
        }
        key.valuesStamp = state.stamp;
        key.valueUpdates = state.valueUpdates;
        key.otherWriters = state.otherWriters;
    }
    return 0;
}

// These types get a terminator in CopyData and RegGetValueW; data of other types is handled as
// bare bytes.
bool IsStringType(DWORD type)
{
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// Copies value data the caller's way: 234 with the size when the buffer is short. Text stored
// without its terminator gets one when the buffer has room, so callers that rely on it read
// correctly; the size stays the stored size.
LSTATUS CopyData(const Value& value, LPBYTE lpData, LPDWORD lpcbData)
{
    const auto size = static_cast<DWORD>(value.data.size());
    // Without a size pointer there is nothing to report, and the callers have already refused a
    // data buffer that comes without one.
    if (!lpcbData)
    {
        return 0;
    }
    // A null buffer with a size pointer asks for the size: the copy is skipped and the call
    // succeeds.
    if (lpData)
    {
        if (size > *lpcbData)
        {
            *lpcbData = size;
            return ERROR_MORE_DATA;
        }
        std::memcpy(lpData, value.data.data(), size);
        if (IsStringType(value.type))
        {
            const bool terminated =
                size >= 2 && size % 2 == 0 && value.data[size - 1] == 0 && value.data[size - 2] == 0;
            const DWORD room = *lpcbData - size;
            // Text of odd size needs its last unit completed as well: 3 stored bytes take 3 zero
            // bytes, so a buffer of 6 gets them and one of 5 gets none. Text of even size takes 2.
            if (!terminated && room >= 2 + size % 2)
            {
                std::memset(lpData + size, 0, 2 + size % 2);
            }
        }
    }
    *lpcbData = size;
    return 0;
}

// The buffer must hold name.size() + 1 units. The callers answer ERROR_MORE_DATA unless the size
// is below the capacity they were given.
void CopyName(std::u16string_view name, LPWSTR buffer)
{
    std::copy(name.begin(), name.end(), buffer);
    buffer[name.size()] = 0;
}

// %NAME% references from the process environment; unknown names stay as they are.
std::u16string ExpandEnvironment(std::u16string_view text)
{
    std::u16string out;
    size_t i = 0;
    while (i < text.size())
    {
        const size_t start = text.find(u'%', i);
        if (start == std::u16string_view::npos)
        {
            out.append(text.substr(i));
            break;
        }
        const size_t end = text.find(u'%', start + 1);
        if (end == std::u16string_view::npos)
        {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, start - i));
        const std::string name = winplatform::ToUtf8(text.substr(start + 1, end - start - 1));
        // An empty name, from %% in the text, is not looked up and counts as unknown.
        const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
        if (value)
        {
            out += winplatform::FromUtf8(value);
            i = end + 1;
        }
        else
        {
            out.append(text.substr(start, end - start));
            // Goes on at the closing % and not behind it, since it may open the next reference.
            // With A unknown and B set to x, %A%B% gives %Ax.
            i = end;
        }
    }
    return out;
}

}  // namespace

LSTATUS WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD /*ulOptions*/, REGSAM samDesired,
                             PHKEY phkResult)
{
    // Options are ignored as Windows ignores them (there are no links here to open).
    if (!phkResult)
    {
        return ERROR_INVALID_PARAMETER;
    }
    return OpenOrCreate(hKey, lpSubKey, samDesired, false, {}, phkResult, nullptr);
}

LSTATUS WINAPI RegOpenKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult)
{
    if (!phkResult)
    {
        return ERROR_INVALID_PARAMETER;
    }
    // No new handle is made in this case, so closing the result closes hKey itself, unless that is
    // a predefined key.
    if (Text(lpSubKey).empty())
    {
        LSTATUS status = 0;
        if (!LookupKey(hKey, status))
        {
            return status;
        }
        *phkResult = hKey;  // the same handle, as Windows answers
        return 0;
    }
    // MAXIMUM_ALLOWED adapts to the user, so a standard user can open a machine key this way and
    // receives KEY_READ where a request for full access would fail.
    return OpenOrCreate(hKey, lpSubKey, MAXIMUM_ALLOWED, false, {}, phkResult, nullptr);
}

LSTATUS WINAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD /*Reserved*/, LPWSTR lpClass,
                               DWORD /*dwOptions*/, REGSAM samDesired,
                               LPSECURITY_ATTRIBUTES /*lpSecurityAttributes*/, PHKEY phkResult,
                               LPDWORD lpdwDisposition)
{
    // Volatile keys are kept like the others: nothing here outlives a reboot that never happens.
    if (!phkResult || !lpSubKey)
    {
        return ERROR_INVALID_PARAMETER;
    }
    return OpenOrCreate(hKey, lpSubKey, samDesired, true, Text(lpClass), phkResult, lpdwDisposition);
}

LSTATUS WINAPI RegCreateKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult)
{
    if (!phkResult)
    {
        return ERROR_INVALID_PARAMETER;
    }
    if (Text(lpSubKey).empty())
    {
        LSTATUS status = 0;
        if (!LookupKey(hKey, status))
        {
            return status;
        }
        *phkResult = hKey;
        return 0;
    }
    return OpenOrCreate(hKey, lpSubKey, MAXIMUM_ALLOWED, true, {}, phkResult, nullptr);
}

LSTATUS WINAPI RegOpenCurrentUser(REGSAM samDesired, PHKEY phkResult)
{
    if (!phkResult)
    {
        return ERROR_INVALID_PARAMETER;
    }
    // The empty subkey makes this an ordinary open, so the caller gets a handle of its own with
    // the rights asked for, not the predefined constant.
    return OpenOrCreate(HKEY_CURRENT_USER, u"", samDesired, false, {}, phkResult, nullptr);
}

LSTATUS WINAPI RegConnectRegistryW(LPCWSTR lpMachineName, HKEY hKey, PHKEY phkResult)
{
    if (!phkResult)
    {
        return ERROR_INVALID_PARAMETER;
    }
    // \\PC and PC become the same name. A null or empty one means the local machine.
    std::u16string_view name = Text(lpMachineName);
    while (!name.empty() && name.front() == u'\\')
    {
        name.remove_prefix(1);
    }
    const std::u16string computer = winplatform::Machine::Current().ComputerName();
    if (!name.empty() && !NamesEqual(name, computer) && !NamesEqual(name, u"localhost") && name != u".")
    {
        return ERROR_BAD_NETPATH;  // only this machine is reachable
    }
    if (!IsPredefinedKey(hKey))
    {
        return ERROR_INVALID_HANDLE;
    }
    *phkResult = hKey;
    return 0;
}

LSTATUS WINAPI RegCloseKey(HKEY hKey)
{
    // Predefined keys are constants and not handles made by InsertKey, so closing one succeeds
    // without effect and it remains usable.
    if (IsPredefinedKey(hKey))
    {
        return 0;
    }
    return RemoveKey(hKey) ? 0 : ERROR_INVALID_HANDLE;
}

LSTATUS WINAPI RegFlushKey(HKEY hKey)
{
    // Every change is already committed by the time its call returns.
    LSTATUS status = 0;
    const auto key = LookupKey(hKey, status);
    return key ? CheckAlive(*key) : status;
}

LSTATUS WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                LPBYTE lpData, LPDWORD lpcbData)
{
    if (lpReserved || (lpData && !lpcbData))
    {
        return ERROR_INVALID_PARAMETER;
    }
    LSTATUS status = 0;
    const auto key = Use(hKey, KEY_QUERY_VALUE, status);
    if (!key)
    {
        return status;
    }
    Value value;
    if ((status = key->store->GetValue(key->id, Text(lpValueName), value)))
    {
        // A missing value and a deleted key can both arrive as ERROR_FILE_NOT_FOUND; asking for
        // the key alone tells them apart.
        return status == ERROR_FILE_NOT_FOUND && CheckAlive(*key) == ERROR_KEY_DELETED ? ERROR_KEY_DELETED
                                                                                       : status;
    }
    // Written before the copy, so a caller whose buffer is too short learns the type along with
    // the size.
    if (lpType)
    {
        *lpType = value.type;
    }
    return CopyData(value, lpData, lpcbData);
}

LSTATUS WINAPI RegQueryValueW(HKEY hKey, LPCWSTR lpSubKey, LPWSTR lpData, PLONG lpcbData)
{
    // key stays equal to hKey unless a subkey is opened, and that comparison later decides whether
    // there is a handle to close. RegGetValueW and RegSetKeyValueW work the same way.
    HKEY key = hKey;
    if (!Text(lpSubKey).empty())
    {
        if (LSTATUS status = RegOpenKeyExW(hKey, lpSubKey, 0, KEY_QUERY_VALUE, &key))
        {
            return status;
        }
    }
    LSTATUS status = RegQueryValueExW(key, nullptr, nullptr, nullptr, reinterpret_cast<LPBYTE>(lpData),
                                      reinterpret_cast<LPDWORD>(lpcbData));
    if (key != hKey)
    {
        RegCloseKey(key);
    }
    // A missing subkey has already returned its error above, so this status means a missing
    // default value.
    if (status == ERROR_FILE_NOT_FOUND)
    {
        // A key without a default value reads as the empty text.
        if (lpData && lpcbData && *lpcbData >= 2)
        {
            *lpData = 0;
        }
        if (lpcbData)
        {
            *lpcbData = sizeof(WCHAR);
        }
        status = 0;
    }
    return status;
}

LSTATUS WINAPI RegGetValueW(HKEY hkey, LPCWSTR lpSubKey, LPCWSTR lpValue, DWORD dwFlags, LPDWORD pdwType,
                            PVOID pvData, LPDWORD pcbData)
{
    // At least one type must be allowed. REG_EXPAND_SZ without RRF_NOEXPAND is refused, because
    // such a value would be expanded and come back as REG_SZ; RRF_RT_ANY contains that bit too and
    // is let through.
    const DWORD allowed = dwFlags & RRF_RT_ANY;
    if (!allowed || (pvData && !pcbData) ||
        ((dwFlags & RRF_RT_REG_EXPAND_SZ) && !(dwFlags & RRF_NOEXPAND) && allowed != RRF_RT_ANY))
    {
        return ERROR_INVALID_PARAMETER;
    }
    // Taken before the copy, because CopyData overwrites *pcbData with the needed size when the
    // buffer is short. Zeroing by that larger number would run past the buffer.
    const DWORD capacity = pcbData ? *pcbData : 0;
    auto fail = [&](LSTATUS status)
    {
        if ((dwFlags & RRF_ZEROONFAILURE) && pvData && capacity)
        {
            std::memset(pvData, 0, capacity);
        }
        return status;
    };
    HKEY key = hkey;
    if (!Text(lpSubKey).empty())
    {
        // With no view flag this is 0, and the subkey follows the view of hkey.
        REGSAM view = (dwFlags & RRF_SUBKEY_WOW6464KEY)   ? KEY_WOW64_64KEY
                      : (dwFlags & RRF_SUBKEY_WOW6432KEY) ? KEY_WOW64_32KEY
                                                          : 0;
        if (LSTATUS status = RegOpenKeyExW(hkey, lpSubKey, 0, KEY_QUERY_VALUE | view, &key))
        {
            return fail(status);
        }
    }
    LSTATUS status = 0;
    const auto open = Use(key, KEY_QUERY_VALUE, status);
    Value value;
    if (open)
    {
        status = open->store->GetValue(open->id, Text(lpValue), value);
    }
    // Closed before status is examined, so success and failure both release the handle. value has
    // its own copy of the data by then.
    if (key != hkey)
    {
        RegCloseKey(key);
    }
    if (status)
    {
        return fail(status);
    }
    // Expansion comes before the type test and turns the type into REG_SZ, so a caller that allows
    // RRF_RT_REG_SZ alone can read REG_EXPAND_SZ values.
    if (value.type == REG_EXPAND_SZ && !(dwFlags & RRF_NOEXPAND))
    {
        // The division drops an odd last byte, and the text is then cut at its first NUL. The
        // terminator is added again after expansion, since the cut removed it.
        std::u16string text(value.data.size() / 2, u'\0');
        std::memcpy(text.data(), value.data.data(), text.size() * 2);
        text.resize(std::char_traits<char16_t>::length(text.c_str()));
        const std::u16string expanded = ExpandEnvironment(text);
        value.data.assign(reinterpret_cast<const char*>(expanded.data()), expanded.size() * 2);
        value.data.append(2, '\0');
        value.type = REG_SZ;
    }
    static constexpr struct
    {
        DWORD type;
        DWORD flag;
    } kFlags[] = {{REG_NONE, RRF_RT_REG_NONE},           {REG_SZ, RRF_RT_REG_SZ},
                  {REG_EXPAND_SZ, RRF_RT_REG_EXPAND_SZ}, {REG_BINARY, RRF_RT_REG_BINARY},
                  {REG_DWORD, RRF_RT_REG_DWORD},         {REG_MULTI_SZ, RRF_RT_REG_MULTI_SZ},
                  {REG_QWORD, RRF_RT_REG_QWORD}};
    // A type that the table does not list passes with RRF_RT_ANY alone.
    bool typeAllowed = allowed == RRF_RT_ANY;
    for (const auto& entry : kFlags)
    {
        typeAllowed = typeAllowed || (entry.type == value.type && (allowed & entry.flag));
    }
    if (!typeAllowed)
    {
        return fail(ERROR_UNSUPPORTED_TYPE);
    }
    if (IsStringType(value.type))
    {
        // RegGetValue promises terminated text and counts the terminator.
        if (value.data.size() % 2)
        {
            // Completes the last unit first: 5 bytes become 6, and if that last unit is not zero,
            // the terminator makes 8.
            value.data.push_back('\0');
        }
        const bool terminated = value.data.size() >= 2 && value.data[value.data.size() - 1] == 0 &&
                                value.data[value.data.size() - 2] == 0;
        if (!terminated)
        {
            value.data.append(2, '\0');
        }
    }
    if (pdwType)
    {
        *pdwType = value.type;
    }
    status = CopyData(value, static_cast<LPBYTE>(pvData), pcbData);
    return status ? fail(status) : 0;
}

LSTATUS WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD /*Reserved*/, DWORD dwType,
                              const BYTE* lpData, DWORD cbData)
{
    // A null pointer with size 0 is accepted and stores empty data.
    if (!lpData && cbData)
    {
        return ERROR_NOACCESS;
    }
    if (Text(lpValueName).size() > kMaxValueNameLength)
    {
        return ERROR_INVALID_PARAMETER;
    }
    LSTATUS status = 0;
    const auto key = Use(hKey, KEY_SET_VALUE, status);
    if (!key)
    {
        return status;
    }
    return key->store->SetValue(key->id, Text(lpValueName), dwType,
                                std::string_view(reinterpret_cast<const char*>(lpData), lpData ? cbData : 0));
}

LSTATUS WINAPI RegSetKeyValueW(HKEY hKey, LPCWSTR lpSubKey, LPCWSTR lpValueName, DWORD dwType, LPCVOID lpData,
                               DWORD cbData)
{
    HKEY key = hKey;
    if (!Text(lpSubKey).empty())
    {
        // Makes the subkey if it is missing. KEY_SET_VALUE is the one right that RegSetValueExW
        // will look for on the handle.
        if (LSTATUS status =
                RegCreateKeyExW(hKey, lpSubKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr))
        {
            return status;
        }
    }
    const LSTATUS status =
        RegSetValueExW(key, lpValueName, 0, dwType, static_cast<const BYTE*>(lpData), cbData);
    if (key != hKey)
    {
        RegCloseKey(key);
    }
    return status;
}

LSTATUS WINAPI RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName)
{
    LSTATUS status = 0;
    const auto key = Use(hKey, KEY_SET_VALUE, status);
    if (!key)
    {
        return status;
    }
    return key->store->DeleteValue(key->id, Text(lpValueName));
}

LSTATUS WINAPI RegDeleteKeyExW(HKEY hKey, LPCWSTR lpSubKey, REGSAM samDesired, DWORD /*Reserved*/)
{
    if (!lpSubKey)
    {
        return ERROR_INVALID_PARAMETER;
    }
    // With an ordinary handle an empty name means the key behind it, which may be deleted; a root
    // may not.
    if (IsPredefinedKey(hKey) && Text(lpSubKey).empty())
    {
        return ERROR_ACCESS_DENIED;
    }
    HKEY key = nullptr;
    // The right to delete comes from this open and not from the rights hKey was given. Of
    // samDesired the view bits alone are used.
    if (LSTATUS status = RegOpenKeyExW(hKey, lpSubKey, 0, DELETE | (samDesired & kViewFlags), &key))
    {
        return status;
    }
    LSTATUS status = 0;
    const auto open = LookupKey(key, status);
    status = open ? open->store->DeleteKey(open->id) : status;
    RegCloseKey(key);
    return status;
}

LSTATUS WINAPI RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey)
{
    // With no view flag the subkey is looked for in the view of hKey.
    return RegDeleteKeyExW(hKey, lpSubKey, 0, 0);
}

// With a name, the subkey is opened with the needed rights and hKey's own do not matter. Without
// one, hKey itself must already carry them, and DeleteTree is told so by its second argument, true
// here and false for a named subkey.
LSTATUS WINAPI RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey)
{
    constexpr REGSAM kNeeded = DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE;
    if (!Text(lpSubKey).empty())
    {
        HKEY key = nullptr;
        if (LSTATUS status = RegOpenKeyExW(hKey, lpSubKey, 0, kNeeded, &key))
        {
            return status;
        }
        LSTATUS status = 0;
        const auto open = LookupKey(key, status);
        status = open ? open->store->DeleteTree(open->id, false) : status;
        RegCloseKey(key);
        return status;
    }
    LSTATUS status = 0;
    const auto key = Use(hKey, kNeeded, status);
    return key ? key->store->DeleteTree(key->id, true) : status;
}

LSTATUS WINAPI RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                             LPWSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime)
{
    if (lpReserved || !lpName || !lpcchName || (lpClass && !lpcchClass))
    {
        return ERROR_INVALID_PARAMETER;
    }
    LSTATUS status = 0;
    const auto key = Use(hKey, KEY_ENUMERATE_SUB_KEYS, status);
    if (!key)
    {
        return status;
    }
    // Threads that use the same handle share one cached list. The lock covers the refresh and the
    // whole use of sub, which refers into that list.
    std::lock_guard lock(key->cacheMutex);
    if ((status = RefreshSubKeys(*key)))
    {
        return status;
    }
    // The index counts in the list as it stands at this call. If subkeys come or go between calls
    // the list is read again, so a caller that deletes while it enumerates may find later indexes
    // shifted.
    if (dwIndex >= key->subKeys.size())
    {
        return ERROR_NO_MORE_ITEMS;
    }
    const SubKey& sub = key->subKeys[dwIndex];
    // The capacity includes the terminator and the returned length does not: a name of 3 units
    // needs 4 and reports 3.
    if (sub.name.size() >= *lpcchName)
    {
        return ERROR_MORE_DATA;
    }
    // Both capacities are tested before anything is copied, so a short class buffer leaves lpName
    // untouched.
    if (lpClass && sub.className.size() >= *lpcchClass)
    {
        *lpcchClass = static_cast<DWORD>(sub.className.size());
        return ERROR_MORE_DATA;
    }
    CopyName(sub.name, lpName);
    *lpcchName = static_cast<DWORD>(sub.name.size());
    if (lpClass)
    {
        CopyName(sub.className, lpClass);
        *lpcchClass = static_cast<DWORD>(sub.className.size());
    }
    if (lpftLastWriteTime)
    {
        int64_t written = sub.written;
        if (key->store->LastWriteTime(sub.id, written) == ERROR_FILE_NOT_FOUND)
        {
            written = sub.written;  // deleted since the list was read: what the list saw
        }
        lpftLastWriteTime->dwLowDateTime = static_cast<DWORD>(written);
        // A FILETIME is two 32-bit halves. The value is made unsigned before the shift, so no sign
        // bits enter the upper half.
        lpftLastWriteTime->dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(written) >> 32);
    }
    return 0;
}

LSTATUS WINAPI RegEnumKeyW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, DWORD cchName)
{
    DWORD size = cchName;
    // size is a local copy, so the length that comes back is not passed on; the caller finds the
    // end of the name by its terminator.
    return RegEnumKeyExW(hKey, dwIndex, lpName, &size, nullptr, nullptr, nullptr, nullptr);
}

LSTATUS WINAPI RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName,
                             LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData)
{
    if (lpReserved || !lpValueName || !lpcchValueName || (lpData && !lpcbData))
    {
        return ERROR_INVALID_PARAMETER;
    }
    LSTATUS status = 0;
    const auto key = Use(hKey, KEY_QUERY_VALUE, status);
    if (!key)
    {
        return status;
    }
    std::lock_guard lock(key->cacheMutex);
    if ((status = RefreshValues(*key)))
    {
        return status;
    }
    if (dwIndex >= key->values.size())
    {
        return ERROR_NO_MORE_ITEMS;
    }
    const Value& value = key->values[dwIndex];
    if (value.name.size() >= *lpcchValueName)
    {
        return ERROR_MORE_DATA;
    }
    CopyName(value.name, lpValueName);
    *lpcchValueName = static_cast<DWORD>(value.name.size());
    if (lpType)
    {
        *lpType = value.type;
    }
    // If the data does not fit, name and type have been filled in already and ERROR_MORE_DATA
    // concerns the data alone.
    return CopyData(value, lpData, lpcbData);
}

LSTATUS WINAPI RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                                LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                                LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                                LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime)
{
    if (lpReserved || (lpClass && !lpcchClass))
    {
        return ERROR_INVALID_PARAMETER;
    }
    LSTATUS status = 0;
    // KEY_QUERY_VALUE is enough, although the subkeys are counted too.
    const auto key = Use(hKey, KEY_QUERY_VALUE, status);
    if (!key)
    {
        return status;
    }
    std::lock_guard lock(key->cacheMutex);
    KeyState state;
    // This state supplies the class name; the two refreshes below fetch their own to judge the
    // cached lists.
    if ((status = key->store->State(key->id, state)))
    {
        return status == ERROR_FILE_NOT_FOUND ? ERROR_KEY_DELETED : status;
    }
    if ((status = RefreshSubKeys(*key)) || (status = RefreshValues(*key)))
    {
        return status;
    }
    if (lpClass)
    {
        if (state.className.size() >= *lpcchClass)
        {
            *lpcchClass = static_cast<DWORD>(state.className.size());
            return ERROR_MORE_DATA;
        }
        CopyName(state.className, lpClass);
    }
    if (lpcchClass)
    {
        *lpcchClass = static_cast<DWORD>(state.className.size());
    }
    // Name lengths are in units without the terminator, and data sizes are in bytes as stored. A
    // caller adds 1 to a name length for its buffer, as WriteKey does.
    size_t maxSubKey = 0;
    size_t maxClass = 0;
    for (const SubKey& sub : key->subKeys)
    {
        maxSubKey = std::max(maxSubKey, sub.name.size());
        maxClass = std::max(maxClass, sub.className.size());
    }
    size_t maxValueName = 0;
    size_t maxValue = 0;
    for (const Value& value : key->values)
    {
        maxValueName = std::max(maxValueName, value.name.size());
        maxValue = std::max(maxValue, value.data.size());
    }
    // Every output is optional, so a null pointer is passed over.
    auto put = [](LPDWORD out, size_t value)
    {
        if (out)
        {
            *out = static_cast<DWORD>(value);
        }
    };
    put(lpcSubKeys, key->subKeys.size());
    put(lpcbMaxSubKeyLen, maxSubKey);
    put(lpcbMaxClassLen, maxClass);
    put(lpcValues, key->values.size());
    put(lpcbMaxValueNameLen, maxValueName);
    put(lpcbMaxValueLen, maxValue);
    put(lpcbSecurityDescriptor, 20);  // the smallest self-relative descriptor
    if (lpftLastWriteTime)
    {
        int64_t written = 0;
        if ((status = key->store->LastWriteTime(key->id, written)))
        {
            return status == ERROR_FILE_NOT_FOUND ? ERROR_KEY_DELETED : status;
        }
        lpftLastWriteTime->dwLowDateTime = static_cast<DWORD>(written);
        lpftLastWriteTime->dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(written) >> 32);
    }
    return 0;
}
