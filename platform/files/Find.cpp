// FindFirstFileW / FindNextFileW / FindClose.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "errhandlingapi.h"
#include "fileapi.h"
#include "files/CaseFold.h"
#include "files/FileInfo.h"
#include "files/PathResolve.h"
#include "files/Wildcard.h"
#include "kernel/KernelObject.h"
#include "kernel/Utf.h"
#include "winerror.h"

namespace fs = std::filesystem;

namespace winplatform
{

namespace
{

// Matches the whole name: '?' takes one character, '*' any run, even an empty one. After a
// mismatch the last star takes one character more. With "a*c" and "abcc" the star first settles on
// "b", but then a "c" is left over, so it grows to "bc" and the final "c" completes the match.
bool MatchFrom(std::u16string_view p, std::u16string_view n)
{
    // Iterative matcher with one back-tracking point per '*': linear in practice.
    size_t pi = 0;
    size_t ni = 0;
    size_t starP = std::u16string_view::npos;
    size_t starN = 0;
    while (ni < n.size())
    {
        if (pi < p.size() && (p[pi] == u'?' || UpperChar(p[pi]) == UpperChar(n[ni])))
        {
            ++pi;
            ++ni;
        }
        else if (pi < p.size() && p[pi] == u'*')
        {
            // The star starts out empty. A later star replaces this point, as earlier ones never
            // need to be tried again.
            starP = pi++;
            starN = ni;
        }
        else if (starP != std::u16string_view::npos)
        {
            pi = starP + 1;
            ni = ++starN;
        }
        else
        {
            return false;
        }
    }
    // Stars left at the end match nothing, so "a*" accepts "a"; any other rest of the pattern
    // means no match.
    while (pi < p.size() && p[pi] == u'*')
    {
        ++pi;
    }
    return pi == p.size();
}

}  // namespace

// Adds the Windows rules for names without a period to the plain match: for "readme", the pattern
// "readme.*" is tried again as "readme", and "*." as "*". A name that has a period gets no second
// try.
bool MatchesPattern(std::u16string_view pattern, std::u16string_view name)
{
    if (pattern == u"*" || pattern == u"*.*")
    {
        return true;
    }
    if (MatchFrom(pattern, name))
    {
        return true;
    }
    const bool hasDot = name.find(u'.') != std::u16string_view::npos;
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == u".*" && !hasDot)
    {
        return MatchFrom(pattern.substr(0, pattern.size() - 2), name);
    }
    if (!pattern.empty() && pattern.back() == u'.' && !hasDot)
    {
        return MatchFrom(pattern.substr(0, pattern.size() - 1), name);
    }
    return false;
}

namespace
{

// Keeps both spellings: the host's bytes to reach the file again, and the UTF-16 name to match,
// sort and report.
struct FoundEntry
{
    std::string hostName;
    std::u16string name;
};

// One running search. The names are collected once by FindFirstFileW, while attributes are read
// only when an entry is handed out. next is the index of the entry FindNextFileW gives next.
class FindObject : public KernelObject
{
public:
    fs::path folder;
    std::vector<FoundEntry> entries;
    size_t next = 0;
};

void Fill(const FindObject& find, const FoundEntry& entry, WIN32_FIND_DATAW& data)
{
    // Zeroing also ends cFileName, and leaves the other fields at 0 if the entry has vanished
    // since the names were collected.
    std::memset(&data, 0, sizeof data);
    // Dot entries take their data from the searched folder and skip the link test, so a search
    // through a link shows "." as a plain folder.
    const bool isDot = entry.hostName == "." || entry.hostName == "..";
    const fs::path host = isDot ? find.folder : find.folder / entry.hostName;
    const bool link = !isDot && IsHostLink(host);
    struct stat st;
    // stat follows a link to its target; lstat steps in for a dangling link, which has no target
    // to describe.
    if (::stat(host.c_str(), &st) == 0 || (link && ::lstat(host.c_str(), &st) == 0))
    {
        EntryInfo info = DescribeEntry(host, st);
        if (link)
        {
            info.attributes = LinkAttributes(host);
            info.size = 0;
            data.dwReserved0 = kReparseTagSymlink;
        }
        data.dwFileAttributes = info.attributes;
        data.ftCreationTime = ToFILETIME(info.creation);
        data.ftLastAccessTime = ToFILETIME(info.lastAccess);
        data.ftLastWriteTime = ToFILETIME(info.lastWrite);
        // The 64-bit size is split in two: 0x100000002 gives 1 here and 2 in the low half.
        data.nFileSizeHigh = static_cast<DWORD>(info.size >> 32);
        data.nFileSizeLow = static_cast<DWORD>(info.size);
    }
    const size_t n = std::min<size_t>(entry.name.size(), MAX_PATH - 1);
    std::copy_n(entry.name.begin(), n, data.cFileName);
}

}  // namespace

}  // namespace winplatform

using namespace winplatform;

// Splits the argument into folder and pattern, collects the matching names, fills in the first and
// returns a handle for the rest. Each failure sets the last error and returns before a handle
// exists, so the caller has nothing to close.
HANDLE WINAPI FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData)
{
    if (!lpFileName || !lpFindFileData)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const std::u16string_view given(lpFileName);
    if (given.empty() || given.back() == u'\\' || given.back() == u'/')
    {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // The pattern is taken as given ("*." keeps its period); only its folder is resolved.
    const size_t cut = given.find_last_of(u"\\/");
    std::u16string folderName;
    std::u16string pattern;
    if (cut != std::u16string_view::npos)
    {
        // The separator stays with the folder: "C:\*" must give "C:\", the root, as "C:" alone
        // would mean the current folder of that drive.
        folderName = std::u16string(given.substr(0, cut + 1));
        pattern = std::u16string(given.substr(cut + 1));
    }
    else if (given.size() >= 2 && given[1] == u':')
    {
        folderName = std::u16string(given.substr(0, 2));
        pattern = std::u16string(given.substr(2));
    }
    else
    {
        folderName = CurrentDirectory();
        pattern = std::u16string(given);
    }
    // '*' and '?' are absent from this list because they are wildcards here. A drive's colon was
    // already split off with the folder.
    for (char16_t c : pattern)
    {
        if (c < 32 || c == u'<' || c == u'>' || c == u':' || c == u'"' || c == u'|')
        {
            SetLastError(ERROR_INVALID_NAME);
            return INVALID_HANDLE_VALUE;
        }
    }
    ResolvedPath folder;
    if (const DWORD error = ResolvePath(folderName, folder))
    {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    struct stat folderStat;
    // stat follows links, so a link to a folder can be searched. A file in the folder's place
    // counts as a missing path.
    if (!folder.exists || ::stat(folder.host.c_str(), &folderStat) != 0 || !S_ISDIR(folderStat.st_mode))
    {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    auto find = std::make_shared<FindObject>();
    find->folder = folder.host;
    ResolvedPath path;
    // Resolving folder and pattern together checks the name as a whole. A wildcard search uses
    // only the error from this; a plain name also uses the entry found.
    if (const DWORD error =
            ResolvePath(folder.windowsPath + (folder.windowsPath.back() == u'\\' ? u"" : u"\\") + pattern,
                        path, ResolveAllowWildcards))
    {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    const bool wild = pattern.find_first_of(u"*?") != std::u16string::npos;
    if (!wild)
    {
        // A plain name finds that one entry, in the case it has on disk.
        if (!path.exists)
        {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        // The name comes from the resolved host path, not from the caller: "setup.EXE" reports
        // "Setup.exe".
        const std::string hostName = path.host.filename().string();
        find->entries.push_back({hostName, FromUtf8(hostName)});
    }
    else
    {
        DIR* dir = ::opendir(find->folder.c_str());
        if (!dir)
        {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        const bool atRoot = folder.windowsPath.size() <= folder.volumeRoot.size();
        // The dot entries are kept apart so that they can go in front, whatever the other names
        // sort like.
        std::vector<FoundEntry> dots;
        while (dirent* e = ::readdir(dir))
        {
            const std::string hostName = e->d_name;
            const bool isDot = hostName == "." || hostName == "..";
            if (isDot && atRoot)
            {
                continue;  // a drive's root has no "." and ".."
            }
            std::u16string name = FromUtf8(hostName);
            if (MatchesPattern(pattern, name))
            {
                (isDot ? dots : find->entries).push_back({hostName, std::move(name)});
            }
        }
        ::closedir(dir);
        // readdir promises no order, so sorting is what makes the results repeatable.
        std::sort(find->entries.begin(), find->entries.end(),
                  [](const FoundEntry& a, const FoundEntry& b) { return CompareNoCase(a.name, b.name) < 0; });
        std::sort(dots.begin(), dots.end(),
                  [](const FoundEntry& a, const FoundEntry& b) { return a.name < b.name; });
        find->entries.insert(find->entries.begin(), dots.begin(), dots.end());
    }
    if (find->entries.empty())
    {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    Fill(*find, find->entries[0], *lpFindFileData);
    // Entry 0 has just been handed out, so FindNextFileW goes on with the second.
    find->next = 1;
    SetLastError(ERROR_SUCCESS);
    return InsertHandle(find);
}

BOOL WINAPI FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData)
{
    const auto find = LookupHandleAs<FindObject>(hFindFile);
    if (!find || !lpFindFileData)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // next stays put at the end, so further calls give the same error, and the caller's data is
    // left as it was.
    if (find->next >= find->entries.size())
    {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    Fill(*find, find->entries[find->next++], *lpFindFileData);
    return TRUE;
}

BOOL WINAPI FindClose(HANDLE hFindFile)
{
    // The type is checked before removal, so a handle of another kind, such as a file's, is
    // refused and stays open.
    if (!LookupHandleAs<FindObject>(hFindFile) || !RemoveHandle(hFindFile))
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
