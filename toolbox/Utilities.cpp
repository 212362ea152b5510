/*
 * Collects the helpers that work on raw buffers and on the system itself: path texts, allocated
 * conversions, file checks, version queries, shutdown and folder search. Failures that matter to
 * the caller go through RaiseError or RaiseLastWindowsError and are followed by a return, so
 * nothing runs on should the raise come back. Questions with a yes or no answer mostly return
 * false instead. IsWow64 and GetWindowsVersion ask the system once and keep the answer for the
 * process, while a FileSearch object carries its state from one Find call to the next.
 */
#include "toolbox/Utilities.h"

#include <cxxabi.h>

#include <cstdlib>
#include <cwctype>
#include <memory>

#include <shlwapi.h>
#include <winnetwk.h>
#include <wtsapi32.h>

#include "toolbox/ErrorReport.h"
#include "toolbox/ProcessObjects.h"
#include "toolbox/SystemBridge.h"
#include "toolbox/TextConversions.h"

namespace TavoToolbox
{
namespace
{

// Any variable of the toolbox tells which module holds it.
const int g_toolboxAnchor = 0;

bool EqualsNoCase(const WCHAR* a, const WCHAR* b)
{
    for (; *a != 0 && *b != 0; ++a, ++b)
    {
        if (std::towlower(static_cast<wint_t>(*a)) != std::towlower(static_cast<wint_t>(*b)))
        {
            return false;
        }
    }
    // The loop stops at the end of the shorter text, so this holds only when both ended together:
    // "Patch" against "Patches" compares 0 with 'e' and gives false.
    return *a == *b;
}

}  // namespace

// Finds the module by the address of a variable inside it, first through the function pointer
// looked up at run time and then through the direct call. The reference count stays unchanged, so
// the caller must not free the handle.
HMODULE GetToolboxModuleHandle()
{
    DynamicSdkFunc<int>& getModuleHandleEx = ProcessObjects::Get().getModuleHandleEx;
    if (getModuleHandleEx.IsAvailable())
    {
        HMODULE module = nullptr;
        using Fn = BOOL(DWORD, LPCWSTR, HMODULE*);
        if (getModuleHandleEx.As<Fn>()(
                GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                reinterpret_cast<LPCWSTR>(&g_toolboxAnchor), &module) &&
            module != nullptr)
        {
            return module;
        }
    }
    HMODULE module = nullptr;
    if (GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(&g_toolboxAnchor), &module))
    {
        return module;
    }
    return nullptr;
}

// The caller's buffer must have room for one more character: "C:\dir" needs 8 in all, 6 for the
// text, one for the backslash and one for the terminator. An empty text stays empty.
void AppendLastSlash(WCHAR* text)
{
    if (text == nullptr)
    {
        RaiseError(ErrorCodes::Internal, u"TavoToolbox: Passed NULL string to %s",
                   u"TavoToolbox::AppendLastSlash");
        return;
    }
    const size_t length = std::char_traits<WCHAR>::length(text);
    if (length > 0 && text[length - 1] != u'\\')
    {
        text[length] = u'\\';
        text[length + 1] = 0;
    }
}

// Removes at most one trailing backslash and returns a pointer to the last one that remains, or
// null if there is none. "C:\a\b\" becomes "C:\a\b" and the result points at index 4. The pointer
// leads into the caller's buffer and lives only as long as it does.
WCHAR* RemoveLastSlash(WCHAR* text)
{
    if (text == nullptr)
    {
        RaiseError(ErrorCodes::Internal, u"TavoToolbox: Passed NULL string to %s",
                   u"TavoToolbox::RemoveLastSlash");
        return nullptr;
    }
    size_t length = std::char_traits<WCHAR>::length(text);
    if (length > 0 && text[length - 1] == u'\\')
    {
        text[--length] = 0;
    }
    for (size_t i = length; i > 0; --i)
    {
        if (text[i - 1] == u'\\')
        {
            return text + i - 1;
        }
    }
    return nullptr;
}

// Replaces the text by its parent with a trailing backslash: "C:\a\b" becomes "C:\a\". A text with
// no parent to name, such as "b", becomes empty.
void CutToParentDirectory(WCHAR* text, size_t bufferSize)
{
    if (text == nullptr || bufferSize == 0)
    {
        return;
    }
    RemoveLastSlash(text);
    std::u16string value(text);
    if (value.empty())
    {
        // A lone backslash comes here as well, because RemoveLastSlash has just emptied it.
        value = u"..\\";
    }
    else if (value.size() >= 2 && value.ends_with(u".."))
    {
        // A text that already climbs cannot be shortened, so it climbs one level more: "..\.."
        // becomes "..\..\..\".
        value += u"\\..\\";
    }
    else
    {
        size_t searchFrom = 0;
        if (value.starts_with(u"\\\\"))
        {
            // The server of a UNC text is not a component.
            const size_t afterServer = value.find(u'\\', 2);
            if (afterServer == std::u16string::npos)
            {
                value.clear();
            }
            // In "\\server\share" the backslash after the server is at 8, so the search starts at
            // 9; the last backslash lies before that and the text is cleared. "\\server\share\dir"
            // has its last one at 14 and becomes "\\server\share\".
            searchFrom = afterServer == std::u16string::npos ? 0 : afterServer + 1;
        }
        if (!value.empty())
        {
            const size_t last = value.rfind(u'\\');
            if (last == std::u16string::npos || last < searchFrom)
            {
                value.clear();
            }
            else
            {
                value.resize(last + 1);
            }
        }
    }
    // The climbing cases can make the text longer than it was, so it is cut to the buffer with one
    // place kept for the terminator.
    const size_t length = std::min(value.size(), bufferSize - 1);
    std::char_traits<WCHAR>::copy(text, value.data(), length);
    text[length] = 0;
}

// Counts the terminator, so "abc" gives 8 and an empty text 2; only null gives 0.
DWORD GetTextByteSize(const WCHAR* text)
{
    return text == nullptr ? 0
                           : static_cast<DWORD>((std::char_traits<WCHAR>::length(text) + 1) * sizeof(WCHAR));
}

// The caller owns the result and releases it with delete[]. It stays null for a null text and
// after a failure. The length -1 includes the terminator in the size, so the buffer is complete as
// converted.
void ConvertToMultiByte(const WCHAR* text, char*& out, UINT codePage)
{
    out = nullptr;
    if (text == nullptr)
    {
        return;
    }
    const int size = WideCharToMultiByte(codePage, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size == 0)
    {
        RaiseLastWindowsError(u"WideCharToMultiByte");
        return;
    }
    auto* buffer = new char[static_cast<size_t>(size)];
    if (WideCharToMultiByte(codePage, 0, text, -1, buffer, size, nullptr, nullptr) == 0)
    {
        delete[] buffer;
        RaiseLastWindowsError(u"WideCharToMultiByte");
        return;
    }
    out = buffer;
}

// The counterpart of ConvertToMultiByte with the same ownership: an array for delete[], or null.
void ConvertToWideChar(const char* text, WCHAR*& out, UINT codePage)
{
    out = nullptr;
    if (text == nullptr)
    {
        return;
    }
    const int size = MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
    if (size == 0)
    {
        RaiseLastWindowsError(u"MultiByteToWideChar");
        return;
    }
    auto* buffer = new WCHAR[static_cast<size_t>(size)];
    if (MultiByteToWideChar(codePage, 0, text, -1, buffer, size) == 0)
    {
        // Released before the raise, since an exception would leave no one to free it.
        delete[] buffer;
        RaiseLastWindowsError(u"MultiByteToWideChar");
        return;
    }
    out = buffer;
}

bool HasUnmappableCharacters(const WCHAR* text, UINT codePage)
{
    char* converted = nullptr;
    ConvertToMultiByte(text, converted, codePage);
    // With no default character given, Windows writes the code page's own for what it cannot map,
    // usually a question mark. A null text converts to null and answers false.
    const bool unmappable = converted != nullptr && std::strchr(converted, '?') != nullptr;
    delete[] converted;
    return unmappable;
}

bool IsDotOrDotDot(const WCHAR* name)
{
    // Each character is read only after the one before it matched, so a short name is never
    // overrun. "." and ".." match, ".a" and "..." do not.
    return name[0] == u'.' && (name[1] == 0 || (name[1] == u'.' && name[2] == 0));
}

bool DirectoryExists(const WCHAR* path)
{
    if (path == nullptr || !PathFileExistsW(path))
    {
        return false;
    }
    const DWORD attributes = GetFileAttributesW(path);
    // Invalid attributes have all bits set and would pass for a directory without the first test.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool FileExists(const WCHAR* path)
{
    // Invalid attributes count as a folder, so the answer is false.
    return path != nullptr && PathFileExistsW(path) &&
           (GetFileAttributesW(path) & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

const WCHAR* GetTimeString()
{
    // One text per thread: the returned pointer stays valid until the same thread calls again.
    thread_local std::u16string text;
    text = Bridge::LocalTimeCText();
    // A C time text ends in a line feed, which callers do not get.
    if (!text.empty() && text.back() == u'\n')
    {
        text.pop_back();
    }
    return text.c_str();
}

bool IsWow64()
{
    // -1 means not asked yet; afterwards it holds 0 or 1.
    static int cached = -1;
    if (cached == -1)
    {
        BOOL wow64 = FALSE;
        using Fn = BOOL(HANDLE, PBOOL);
        const HMODULE kernel32 = GetModuleHandleW(u"kernel32");
        // Looked up by name, so a kernel32 without the function answers false instead of keeping
        // the program from loading.
        const FARPROC address = kernel32 != nullptr ? GetProcAddress(kernel32, "IsWow64Process") : nullptr;
        // The call's own result only tells whether it worked; the answer is in the flag, so both
        // must be set.
        cached = address != nullptr &&
                         reinterpret_cast<Fn*>(reinterpret_cast<void (*)()>(address))(GetCurrentProcess(),
                                                                                      &wow64) &&
                         wow64
                     ? 1
                     : 0;
    }
    return cached == 1;
}

// Gives major * 100 + minor, so 6.1 is 601 and 10.0 is 1000. A failed query gives 0, which makes
// every "at least" comparison false.
int GetWindowsVersion()
{
    static int cached = -1;
    if (cached == -1)
    {
        OSVERSIONINFOW info{};
        info.dwOSVersionInfoSize = sizeof info;
        cached = GetVersionExW(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT
                     ? static_cast<int>(info.dwMajorVersion * 100 + info.dwMinorVersion)
                     : 0;
    }
    return cached;
}

// Mode 0 takes effect from version 6.1 and mode 1 from 6.0; other combinations write nothing.
// Failures are silent, so the caller cannot tell whether the mark was set.
void SetCompatibilityAssistantMark(int mode)
{
    DWORD value = 0;
    if (mode == 0 && GetWindowsVersion() >= 601)
    {
        value = 1;
    }
    else if (mode == 1 && GetWindowsVersion() >= 600)
    {
        value = 32;
    }
    else
    {
        return;
    }
    WCHAR program[MAX_PATH + 1] = {};
    if (GetModuleFileNameW(nullptr, program, MAX_PATH + 1) == 0)
    {
        return;
    }
    HKEY user = nullptr;
    // Opens the hive of the user the thread is running as, which under impersonation can differ
    // from the predefined HKEY_CURRENT_USER.
    if (RegOpenCurrentUser(KEY_SET_VALUE | KEY_CREATE_SUB_KEY, &user) != ERROR_SUCCESS)
    {
        return;
    }
    HKEY key = nullptr;
    if (RegCreateKeyExW(user,
                        u"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Compatibility "
                        u"Assistant\\Persisted",
                        0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) == ERROR_SUCCESS)
    {
        // The full path of the running program is the value's name, so each program has its own
        // mark.
        RegSetValueExW(key, program, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
        RegCloseKey(key);
    }
    RegCloseKey(user);
}

// The token must have been opened with TOKEN_ADJUST_PRIVILEGES. On false the reason is still in
// GetLastError, which ShutdownSteps relies on for its report.
bool SetPrivilege(HANDLE token, const WCHAR* privilege, bool enable)
{
    LUID luid{};
    if (!LookupPrivilegeValueW(nullptr, privilege, &luid))
    {
        return false;
    }
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Luid = luid;
    privileges.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
    AdjustTokenPrivileges(token, FALSE, &privileges, sizeof privileges, nullptr, nullptr);
    // A privilege the token lacks leaves ERROR_NOT_ALL_ASSIGNED although the call succeeds.
    return GetLastError() == ERROR_SUCCESS;
}

namespace
{

constexpr DWORD kShutdownReason =
    SHTDN_REASON_FLAG_PLANNED | SHTDN_REASON_MAJOR_APPLICATION | SHTDN_REASON_MINOR_INSTALLATION;

// Closes a token handle when the scope ends.
struct TokenHandle
{
    HANDLE handle = nullptr;
    ~TokenHandle()
    {
        if (handle != nullptr)
        {
            CloseHandle(handle);
        }
    }
};

// Enables the shutdown privilege and then asks for the shutdown by one of two calls. Each failure
// is raised under the name of the step that failed.
bool ShutdownSteps(UINT exitFlags)
{
    // Closed by its destructor on each return and also when a raise throws.
    TokenHandle token;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_ADJUST_PRIVILEGES, TRUE, &token.handle))
    {
        // A thread has a token of its own only while it impersonates. ERROR_NO_TOKEN is therefore
        // the usual case and leads to the process token; any other error is real.
        if (GetLastError() != ERROR_NO_TOKEN)
        {
            RaiseLastWindowsError(u"OpenThreadToken");
            return false;
        }
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token.handle))
        {
            RaiseLastWindowsError(u"OpenProcessToken");
            return false;
        }
    }
    if (!SetPrivilege(token.handle, u"SeShutdownPrivilege", true))
    {
        RaiseLastWindowsError(u"SetPrivilege");
        return false;
    }
    OSVERSIONINFOEXW version{};
    version.dwOSVersionInfoSize = sizeof version;
    // Limits the special path to servers of version 6 and up; a domain controller reports another
    // product type and takes the normal one.
    if (GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&version)) &&
        version.dwPlatformId == VER_PLATFORM_WIN32_NT && version.wProductType == VER_NT_SERVER &&
        version.dwMajorVersion > 5)
    {
        // On a terminal server, a session whose user is not the console's restarts through the
        // remote-shutdown call.
        WCHAR networkUser[MAX_PATH] = {};
        DWORD length = MAX_PATH;
        LPWSTR sessionUser = nullptr;
        DWORD bytes = 0;
        const bool haveNetworkUser = WNetGetUserW(nullptr, networkUser, &length) == NO_ERROR;
        const bool haveSessionUser =
            WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, WTSUserName,
                                        &sessionUser, &bytes) != FALSE;
        // Both names must be known to count as different, so a failed query falls back to
        // ExitWindowsEx.
        const bool differ = haveNetworkUser && haveSessionUser && sessionUser != nullptr &&
                            std::u16string(networkUser) != std::u16string(sessionUser);
        if (sessionUser != nullptr)
        {
            WTSFreeMemory(sessionUser);
        }
        if (differ)
        {
            // Only the exact value EWX_REBOOT asks for a restart here. The delay is zero, and
            // applications are not forced to close.
            if (!InitiateSystemShutdownExW(nullptr, nullptr, 0, FALSE, exitFlags == EWX_REBOOT,
                                           kShutdownReason))
            {
                RaiseLastWindowsError(u"InitiateSystemShutdownEx");
                return false;
            }
            return true;
        }
    }
    if (!ExitWindowsEx(exitFlags, kShutdownReason))
    {
        RaiseLastWindowsError(u"ExitWindowsEx");
        return false;
    }
    return true;
}

}  // namespace

// With rethrow the caller gets the exception of the step that failed; without it, any exception
// turns into false.
bool ShutdownWindows(UINT exitFlags, bool rethrow)
{
    try
    {
        return ShutdownSteps(exitFlags);
    }
    catch (...)
    {
        if (rethrow)
        {
            throw;
        }
        return false;
    }
}

ErrorModeGuard::ErrorModeGuard()
{
    // The layer shows no critical-error boxes, so there is no mode to change.
}

ErrorModeGuard::~ErrorModeGuard() = default;

// The pattern path drives the search, while the bare folder is kept apart so that each match can
// be built from it.
FileSearch::FileSearch(const StrictPath& folder, const WCHAR* pattern)
    : m_pattern(folder, StrictPath::Directory | StrictPath::Wildcards),
      m_folder(folder, StrictPath::Directory | StrictPath::Wildcards),
      m_match(StrictPath::Wildcards)
{
    m_pattern.Append(pattern, StrictPath::FileName | StrictPath::Wildcards);
}

FileSearch::~FileSearch()
{
    if (m_find != nullptr && m_find != INVALID_HANDLE_VALUE)
    {
        FindClose(m_find);
    }
}

// Moves to the next match and leaves it in m_match. The handle holds the state: null before the
// first call, INVALID_HANDLE_VALUE once the search has failed, otherwise an open search. A further
// call after a failure is a caller's error and raises.
bool FileSearch::Find(UINT flags)
{
    if (m_find == INVALID_HANDLE_VALUE)
    {
        RaiseError(ErrorCodes::BadArgument, u"%s failed on previous call. It should not be called again.",
                   u"TavoToolbox::FileSearch::Find");
        return false;
    }
    ErrorModeGuard quiet;
    // True only in the call that opens the search, so the report about directories alone cannot
    // come after a file was already returned.
    const bool started = m_find == nullptr;
    bool skippedOnly = false;
    for (;;)
    {
        if (m_find == nullptr)
        {
            m_find = FindFirstFileW(m_pattern.GetString(), &m_findData);
            if (m_find == INVALID_HANDLE_VALUE)
            {
                if (flags & RaiseOnNothing)
                {
                    RaiseLastWindowsError(u"FindFirstFile");
                }
                return false;
            }
        }
        else if (!FindNextFileW(m_find, &m_findData))
        {
            // A first call that met nothing but skipped entries counts as a failed search: the
            // handle is closed and marked invalid. An ordinary end leaves it open for the
            // destructor.
            if (started && skippedOnly)
            {
                FindClose(m_find);
                m_find = INVALID_HANDLE_VALUE;
                if (flags & RaiseOnNothing)
                {
                    RaiseError(
                        ErrorCodes::NotFound,
                        u"%s failed because directories were found that match, but no files were found.",
                        u"TavoToolbox::FileSearch::Find");
                }
            }
            return false;
        }
        const bool directory = (m_findData.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // The two dot entries are passed over whatever the flags; real directories only with
        // SkipDirectories.
        if (directory && ((flags & SkipDirectories) || IsDotOrDotDot(m_findData.cFileName)))
        {
            skippedOnly = true;
            continue;
        }
        // Starts again from the folder, because m_match still holds the previous match.
        m_match = m_folder;
        m_match.Append(m_findData.cFileName, directory ? StrictPath::Directory : StrictPath::FileName);
        return true;
    }
}

DWORD TavoFormatMessage(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer,
                        DWORD size, va_list* arguments)
{
    return FormatMessageW(flags, source, messageId, languageId, buffer, size, arguments);
}

// The result is the position in the table, so the order of the names is part of the contract:
// "patch" gives 9. Null and unknown names give 7, the place of the empty entry.
int GetProductOrderCategory(const WCHAR* name)
{
    static const WCHAR* const kCategories[] = {
        u"ZTARP",  u"OEMARP",           u"RVK", u"DotNetEngine",    u"MSIEngine",
        u"VS2005", u"LegacyFavorFirst", u"",    u"LegacyFavorLast", u"Patch"};
    if (name != nullptr)
    {
        // The bound must follow the number of names in the table.
        for (int i = 0; i < 10; ++i)
        {
            if (EqualsNoCase(name, kCategories[i]))
            {
                return i;
            }
        }
    }
    return 7;
}

std::u16string GetTypeName(const std::type_info& type)
{
    int status = 0;
    // The demangler allocates with malloc, hence std::free as the deleter.
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    // Falls back to the raw name when demangling fails.
    const std::string name = status == 0 && demangled ? demangled.get() : type.name();
    // The prefix is fixed, so a struct or a built-in type is also introduced as a class.
    return u"class " + Utf8ToWide(name);
}

}  // namespace TavoToolbox
