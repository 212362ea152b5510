/*
 * Wraps Windows calls for setup and reports failure through false or an empty string rather than
 * an exception. The path helpers work on text alone, while DirectoryExists and MakeFullPath switch
 * the process's current folder for a moment and put it back. GetVolumeRootPath asks the system
 * where it can and otherwise cuts the root out of the text. Versions travel as one 64-bit number
 * with 16 bits for each part, so two of them compare correctly as plain integers.
 */
#include "toolbox/SystemUtilities.h"

bool IsWindowsNT()
{
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    return GetVersionExW(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

bool IsUserAdministrator()
{
    if (!IsWindowsNT())
    {
        // Systems outside the NT line have no access tokens, so every user counts as an
        // administrator there.
        return true;
    }
    HANDLE token = nullptr;
    // The thread's token comes first, so a thread that impersonates someone is judged as that
    // user. The process token is used only when the thread has none; any other error answers
    // false.
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, &token))
    {
        if (GetLastError() != ERROR_NO_TOKEN || !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        {
            return false;
        }
    }
    DWORD size = 0;
    // This call is expected to fail: it only reports how many bytes the group list needs.
    GetTokenInformation(token, TokenGroups, nullptr, 0, &size);
    std::string buffer(size, '\0');
    bool member = false;
    if (size > 0 && GetTokenInformation(token, TokenGroups, buffer.data(), size, &size))
    {
        SID_IDENTIFIER_AUTHORITY authority = SECURITY_NT_AUTHORITY;
        PSID administrators = nullptr;
        // Builds the SID S-1-5-32-544, the built-in Administrators group, which is the same on
        // every machine whatever the group's local name. It must be released with FreeSid.
        if (AllocateAndInitializeSid(&authority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0,
                                     0, 0, 0, 0, 0, &administrators))
        {
            const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
            for (DWORD i = 0; i < groups->GroupCount && !member; ++i)
            {
                member = EqualSid(groups->Groups[i].Sid, administrators) != FALSE;
            }
            FreeSid(administrators);
        }
    }
    CloseHandle(token);
    return member;
}

bool FileExists(const WCHAR* path)
{
    WIN32_FIND_DATAW data{};
    HANDLE search = FindFirstFileW(path, &data);
    if (search == INVALID_HANDLE_VALUE)
    {
        return false;
    }
    FindClose(search);
    return true;
}

bool DirectoryExists(const WCHAR* path)
{
    // The current folder belongs to the whole process, so it is saved before the attempt and
    // restored after a successful change. A failed change leaves it as it was.
    WCHAR saved[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, saved);
    if (!SetCurrentDirectoryW(path))
    {
        return false;
    }
    SetCurrentDirectoryW(saved);
    return true;
}

std::u16string MakeFullPath(const WCHAR* baseFolder, const WCHAR* name)
{
    WCHAR saved[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, saved);
    // GetFullPathNameW resolves relative names against the current folder, so the base folder has
    // to be current during that call.
    SetCurrentDirectoryW(baseFolder);
    WCHAR full[MAX_PATH] = {};
    const DWORD length = GetFullPathNameW(name, MAX_PATH, full, nullptr);
    SetCurrentDirectoryW(saved);
    // A length of MAX_PATH or more is the size needed, not a count of copied characters, and gives
    // the empty string.
    return length > 0 && length < MAX_PATH ? std::u16string(full) : std::u16string();
}

void EnsureTrailingBackslash(std::u16string& text)
{
    if (!text.empty() && text.back() != u'\\')
    {
        text.push_back(u'\\');
    }
}

void StripTrailingBackslash(std::u16string& text)
{
    if (!text.empty() && text.back() == u'\\')
    {
        text.pop_back();
    }
}

void StripLeadingBackslash(std::u16string& text)
{
    if (!text.empty() && text.front() == u'\\')
    {
        text.erase(0, 1);
    }
}

// Scans from left to right for pairs of percent signs. After a replacement the scan resumes at the
// start of the inserted value, so references inside it are expanded too: with ZTA set to %ZTB% and
// ZTB set to b, %ZTA% becomes %ZTB% and then b.
void ExpandEnvironmentReferences(std::u16string& text)
{
    // A value that refers to itself, directly or through others, would expand without end.
    constexpr int kMostSubstitutions = 64;
    int substitutions = 0;
    size_t position = 0;
    while (position < text.size() && substitutions < kMostSubstitutions)
    {
        const size_t start = text.find(u'%', position);
        if (start == std::u16string::npos)
        {
            return;
        }
        const size_t end = text.find(u'%', start + 1);
        if (end == std::u16string::npos)
        {
            // With no closing sign left, the next search finds nothing and the loop ends with the
            // text unchanged.
            position = start + 1;
            continue;
        }
        const std::u16string name = text.substr(start + 1, end - start - 1);
        WCHAR value[MAX_PATH] = {};
        const DWORD length = GetEnvironmentVariableW(name.c_str(), value, MAX_PATH);
        if (length == 0 || length >= MAX_PATH)
        {
            // Resuming on the closing sign rather than after it lets that sign open the next
            // reference: in %NOPE%ZTB% the second one goes on to form %ZTB%.
            position = end;
            continue;
        }
        text.replace(start, end - start + 1, value);
        ++substitutions;
        position = start;
    }
}

uint64_t StringToVersion(const WCHAR* text)
{
    unsigned parts[4] = {};
    if (text != nullptr)
    {
        // Reading stops at the first part that does not match and the rest keep their zeros: "2.1"
        // gives 0x0002000100000000 and "x.1" gives 0.
        swscanf(text, u"%u.%u.%u.%u", &parts[0], &parts[1], &parts[2], &parts[3]);
    }
    // The mask keeps a large part from spilling into its neighbour, so 65536 becomes 0.
    return (static_cast<uint64_t>(parts[0] & 0xFFFF) << 48) |
           (static_cast<uint64_t>(parts[1] & 0xFFFF) << 32) |
           (static_cast<uint64_t>(parts[2] & 0xFFFF) << 16) | (parts[3] & 0xFFFF);
}

int VersionToString(uint64_t version, WCHAR* buffer, size_t size, int parts)
{
    const unsigned major = static_cast<unsigned>((version >> 48) & 0xFFFF);
    const unsigned minor = static_cast<unsigned>((version >> 32) & 0xFFFF);
    const unsigned build = static_cast<unsigned>((version >> 16) & 0xFFFF);
    const unsigned revision = static_cast<unsigned>(version & 0xFFFF);
    // Counts outside 1 to 4 are clamped, so 0 prints the major number alone and 9 prints all four
    // parts.
    switch (parts <= 1 ? 1 : (parts >= 4 ? 4 : parts))
    {
        case 1:
            return swprintf_s(buffer, size, u"%u", major);
        case 2:
            return swprintf_s(buffer, size, u"%u.%u", major, minor);
        case 3:
            return swprintf_s(buffer, size, u"%u.%u.%u", major, minor, build);
        default:
            return swprintf_s(buffer, size, u"%u.%u.%u.%u", major, minor, build, revision);
    }
}

// Null and empty text answer true; digits and underscores do not count as lower case.
bool HasNoLowerCase(const WCHAR* text)
{
    for (; text != nullptr && *text != u'\0'; ++text)
    {
        if (iswlower(*text))
        {
            return false;
        }
    }
    return true;
}

namespace
{

using GetVolumePathNameFunc = BOOL(WINAPI*)(LPCWSTR, LPWSTR, DWORD);

// Needs at least 2 characters, which the caller checks, because path[1] is read at once. "C:\a\b"
// gives "C:\", and "\\srv\share\dir" is cut at the separator after the share to give
// "\\srv\share\". A server without a share answers false, and the root then already holds the
// input.
bool VolumeRootFromText(const std::u16string& path, std::u16string& root)
{
    if (path[1] == u':')
    {
        root = path.substr(0, 2) + u"\\";
        return true;
    }
    if (path[1] != u'\\')
    {
        return false;
    }
    root = path;
    const size_t server = path.size() >= 3 ? path.find(u'\\', 2) : std::u16string::npos;
    if (server == std::u16string::npos)
    {
        return false;
    }
    const size_t share = path.find(u'\\', server + 1);
    if (share != std::u16string::npos)
    {
        root = path.substr(0, share);
    }
    EnsureTrailingBackslash(root);
    return true;
}

}  // namespace

bool GetVolumeRootPath(const WCHAR* path, std::u16string& root)
{
    const std::u16string text = path != nullptr ? path : u"";
    if (text.size() < 2)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    const bool nt5 =
        GetVersionExW(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT && info.dwMajorVersion >= 5;
    // The function is looked up by name at run time, so the program also loads on systems whose
    // kernel32 does not have it; those take the text route.
    HMODULE kernel = nt5 ? LoadLibraryW(u"kernel32.dll") : nullptr;
    const auto volumePathName =
        kernel != nullptr ? reinterpret_cast<GetVolumePathNameFunc>(
                                reinterpret_cast<void*>(GetProcAddress(kernel, "GetVolumePathNameW")))
                          : nullptr;
    if (volumePathName == nullptr)
    {
        if (kernel != nullptr)
        {
            FreeLibrary(kernel);
        }
        return VolumeRootFromText(text, root);
    }
    // With a size of 0 the call returns the length the full path needs, and that sizes the buffer
    // for the root cut from it.
    const DWORD length = GetFullPathNameW(text.c_str(), 0, nullptr, nullptr);
    std::u16string buffer(length + 1, u'\0');
    volumePathName(text.c_str(), buffer.data(), length + 1);
    // Assigning through c_str drops the unused zeros at the end of the buffer.
    root.assign(buffer.c_str());
    EnsureTrailingBackslash(root);
    // The library stays loaded until the function pointer has been used.
    FreeLibrary(kernel);
    return true;
}

const WCHAR* GetInstallStateName(int state)
{
    // Indexed by state + 7, so -7 is the first name and 5 the last. "Absent" appears twice, for -4
    // and for 2.
    static constexpr const WCHAR* kNames[] = {u"Not Used",        u"Bad Configuration",
                                              u"Incomplete",      u"Absent",
                                              u"Buffer Overflow", u"Invalid Argument",
                                              u"Unknown",         u"Broken",
                                              u"Advertised",      u"Absent",
                                              u"Local",           u"Source",
                                              u"Default"};
    return state >= -7 && state <= 5 ? kNames[state + 7] : u"Invalid State";
}

const WCHAR* GetInstallStateWord(int state)
{
    // Indexed by state - 1. State 1 is "removed" here but "Advertised" in the display names, so
    // the two tables cannot be merged.
    static constexpr const WCHAR* kWords[] = {u"removed", u"absent", u"local", u"source", u"default"};
    return state >= 1 && state <= 5 ? kWords[state - 1] : u"";
}
