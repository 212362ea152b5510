// Functions on file and folder names: attributes, deletion, folders, full and long names, and
// the current folder.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "errhandlingapi.h"
#include "fileapi.h"
#include "files/BufferOut.h"
#include "files/CaseFold.h"
#include "files/FileErrors.h"
#include "files/FileInfo.h"
#include "files/JustClosed.h"
#include "files/OpenFiles.h"
#include "files/PathResolve.h"
#include "files/SideStore.h"
#include "kernel/Utf.h"
#include "processenv.h"
#include "winerror.h"

using namespace winplatform;

namespace
{

BOOL Fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

// Resolves a name that must exist; false with the last error set otherwise.
bool ResolveExisting(LPCWSTR name, ResolvedPath& path, struct stat& st)
{
    if (!name)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (const DWORD error = ResolvePath(name, path))
    {
        SetLastError(error);
        return false;
    }
    // A link whose target is gone still exists as a link.
    if (!path.exists ||
        (!StatResolved(path, st) && (::lstat(path.host.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))))
    {
        SetLastError(MissingError(path));
        return false;
    }
    // "file\" names a folder; a file named so is not found.
    if (path.windowsPath.back() == u'\\' && !S_ISDIR(st.st_mode) && path.windowsPath != path.volumeRoot)
    {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    return true;
}

// Removes the link itself, whatever it leads to.
BOOL RemoveLink(const ResolvedPath& path)
{
    const std::filesystem::path link = path.host.has_filename() ? path.host : path.host.parent_path();
    if (::unlink(link.c_str()) != 0)
    {
        return Fail(WinErrorFromErrno(errno));
    }
    NoteEntryRemoved(link);
    sidestore::Forget(link);
    return TRUE;
}

}  // namespace

DWORD WINAPI GetFileAttributesW(LPCWSTR lpFileName)
{
    ResolvedPath path;
    struct stat st;
    if (!ResolveExisting(lpFileName, path, st))
    {
        return INVALID_FILE_ATTRIBUTES;
    }
    if (IsHostLink(path.host))
    {
        return LinkAttributes(path.host);
    }
    return AttributesOf(path.host, st);
}

BOOL WINAPI GetFileAttributesExW(LPCWSTR lpFileName, GET_FILEEX_INFO_LEVELS fInfoLevelId,
                                 LPVOID lpFileInformation)
{
    if (fInfoLevelId != GetFileExInfoStandard || !lpFileInformation)
    {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    ResolvedPath path;
    struct stat st;
    if (!ResolveExisting(lpFileName, path, st))
    {
        return FALSE;
    }
    const EntryInfo info = DescribeEntry(path.host, st);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    const bool link = IsHostLink(path.host);
    data.dwFileAttributes = link ? LinkAttributes(path.host) : info.attributes;
    data.ftCreationTime = ToFILETIME(info.creation);
    data.ftLastAccessTime = ToFILETIME(info.lastAccess);
    data.ftLastWriteTime = ToFILETIME(info.lastWrite);
    const uint64_t size = link ? 0 : info.size;  // a link has no data of its own
    data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data.nFileSizeLow = static_cast<DWORD>(size);
    std::memcpy(lpFileInformation, &data, sizeof data);
    return TRUE;
}

BOOL WINAPI SetFileAttributesW(LPCWSTR lpFileName, DWORD dwFileAttributes)
{
    ResolvedPath path;
    struct stat st
    {
    };
    // An extraction sets each file's attributes right after it closed the file.
    const ClosedFile* closed = lpFileName ? JustClosed(lpFileName) : nullptr;
    if (closed)
    {
        st.st_dev = closed->device;
        st.st_ino = closed->inode;
        st.st_mode = closed->mode;
    }
    else if (!ResolveExisting(lpFileName, path, st))
    {
        return FALSE;
    }
    const std::string& host = closed ? closed->host : path.host.native();
    if (dwFileAttributes & ~(kSettableAttributes | FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_DIRECTORY))
    {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    const DWORD stored = dwFileAttributes & kSettableAttributes;
    // A file's record without attributes gives ARCHIVE, as a file without a record does (the layer
    // writes none for a file it creates): setting ARCHIVE, or the attributes the record holds,
    // over a record of this file changes nothing, and is not written again. Installers set each
    // file's attributes after its times.
    const SideRecord record = S_ISDIR(st.st_mode) ? SideRecord{} : sidestore::Get(host, st.st_ino);
    const bool bound = record.attributes || record.creationTime || record.security;
    if (!bound || stored != record.attributes.value_or(FILE_ATTRIBUTE_ARCHIVE))
    {
        sidestore::SetAttributes(host, st.st_ino, stored);
    }
    // The host's write bit agrees with READONLY only where the host had taken it away.
    if (!S_ISDIR(st.st_mode) && !(stored & FILE_ATTRIBUTE_READONLY) && !(st.st_mode & S_IWUSR))
    {
        ::chmod(host.c_str(), st.st_mode | S_IWUSR);
        ForgetClosedFiles();
    }
    return TRUE;
}

BOOL WINAPI DeleteFileW(LPCWSTR lpFileName)
{
    ResolvedPath path;
    struct stat st;
    if (!ResolveExisting(lpFileName, path, st))
    {
        return FALSE;
    }
    if (IsHostLink(path.host))
    {
        return RemoveLink(path);
    }
    if (S_ISDIR(st.st_mode))
    {
        return Fail(ERROR_ACCESS_DENIED);
    }
    if (AttributesOf(path.host, st) & FILE_ATTRIBUTE_READONLY)
    {
        return Fail(ERROR_ACCESS_DENIED);
    }
    if (const DWORD error = CheckDeleteAllowed(st.st_dev, st.st_ino))
    {
        return Fail(error);
    }
    if (::unlink(path.host.c_str()) != 0)
    {
        return Fail(WinErrorFromErrno(errno));
    }
    NoteEntryRemoved(path.host);
    sidestore::Forget(path.host);
    return TRUE;
}

BOOL WINAPI CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES /*lpSecurityAttributes*/)
{
    if (!lpPathName)
    {
        return Fail(ERROR_PATH_NOT_FOUND);
    }
    ResolvedPath path;
    if (const DWORD error = ResolvePath(lpPathName, path))
    {
        return Fail(error);
    }
    if (path.exists)
    {
        return Fail(ERROR_ALREADY_EXISTS);
    }
    if (!path.parentExists)
    {
        return Fail(ERROR_PATH_NOT_FOUND);
    }
    if (::mkdir(path.host.c_str(), 0777) != 0)
    {
        return Fail(errno == EEXIST ? ERROR_ALREADY_EXISTS : WinErrorFromErrno(errno));
    }
    NoteEntryAdded(path.host);
    struct stat st;
    if (::stat(path.host.c_str(), &st) == 0 && sidestore::Get(path.host, st.st_ino).attributes)
    {
        sidestore::Forget(path.host);
    }
    return TRUE;
}

BOOL WINAPI RemoveDirectoryW(LPCWSTR lpPathName)
{
    ResolvedPath path;
    struct stat st;
    if (!ResolveExisting(lpPathName, path, st))
    {
        return FALSE;
    }
    if (IsHostLink(path.host))
    {
        // A link to a folder goes as the link; rmdir would refuse it, and the target stays whole.
        return (LinkAttributes(path.host) & FILE_ATTRIBUTE_DIRECTORY) ? RemoveLink(path)
                                                                      : Fail(ERROR_DIRECTORY);
    }
    if (!S_ISDIR(st.st_mode))
    {
        return Fail(ERROR_DIRECTORY);
    }
    if (path.windowsPath.size() <= path.volumeRoot.size())
    {
        return Fail(ERROR_ACCESS_DENIED);
    }
    if (AttributesOf(path.host, st) & FILE_ATTRIBUTE_READONLY)
    {
        return Fail(ERROR_ACCESS_DENIED);
    }
    if (const DWORD error = CheckDeleteAllowed(st.st_dev, st.st_ino))
    {
        return Fail(error);
    }
    if (::rmdir(path.host.c_str()) != 0)
    {
        return Fail(errno == ENOTEMPTY || errno == EEXIST ? ERROR_DIR_NOT_EMPTY : WinErrorFromErrno(errno));
    }
    NoteEntryRemoved(path.host);
    sidestore::Forget(path.host);
    return TRUE;
}

DWORD WINAPI GetFullPathNameW(LPCWSTR lpFileName, DWORD nBufferLength, LPWSTR lpBuffer, LPWSTR* lpFilePart)
{
    if (lpFilePart)
    {
        *lpFilePart = nullptr;
    }
    if (!lpFileName)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string full;
    if (const DWORD error = FullWindowsPath(lpFileName, full))
    {
        SetLastError(error);
        return 0;
    }
    const DWORD result = CopyTextOut(full, lpBuffer, nBufferLength);
    if (result == full.size() && lpFilePart && !full.empty() && full.back() != u'\\')
    {
        const size_t slash = full.rfind(u'\\');
        *lpFilePart = lpBuffer + (slash == std::u16string::npos ? 0 : slash + 1);
    }
    return result;
}

namespace
{

bool IsSeparator(char16_t c)
{
    return c == u'\\' || c == u'/';
}

// Where the components of a path start: after "\\?\", a drive ("C:", "C:\"), a share
// ("\\server\share\") or a leading separator; 0 for a relative path.
size_t ComponentsStart(std::u16string_view path)
{
    size_t i = 0;
    bool share = false;
    if (path.rfind(u"\\\\?\\", 0) == 0)
    {
        i = 4;
        if (path.size() >= 8 && UpperCase(path.substr(4, 4)) == u"UNC\\")
        {
            i = 8;
            share = true;
        }
    }
    else if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]))
    {
        i = 2;
        share = true;
    }
    if (share)
    {
        // Server and share are names of the network, not entries of a folder.
        for (int part = 0; part < 2 && i < path.size(); ++part)
        {
            while (i < path.size() && !IsSeparator(path[i]))
            {
                ++i;
            }
            if (i < path.size())
            {
                ++i;
            }
        }
        return i;
    }
    if (path.size() >= i + 2 && path[i + 1] == u':')
    {
        i += 2;
    }
    if (i < path.size() && IsSeparator(path[i]))
    {
        ++i;
    }
    return i;
}

// GetShortPathNameW and GetLongPathNameW: the path as given with each component of it rewritten
// (8.3 aliases for the short form, the long names of aliases for the long form); root,
// separators and "." or ".." stay as they are. The path must exist.
DWORD RewriteExistingPath(LPCWSTR in, LPWSTR out, DWORD size, bool toShort)
{
    ResolvedPath whole;
    struct stat st;
    if (!ResolveExisting(in, whole, st))
    {
        return 0;
    }
    const std::u16string text(in);
    std::u16string result = text.substr(0, ComponentsStart(text));
    for (size_t i = result.size(); i < text.size();)
    {
        if (IsSeparator(text[i]))
        {
            result += text[i++];
            continue;
        }
        size_t end = i;
        while (end < text.size() && !IsSeparator(text[end]))
        {
            ++end;
        }
        const std::u16string_view component = std::u16string_view(text).substr(i, end - i);
        ResolvedPath folder;
        std::string entry;
        if (component == u"." || component == u".." ||
            ResolvePath(i == 0 ? std::u16string_view(u".") : std::u16string_view(text).substr(0, i),
                        folder) != 0 ||
            !FindEntry(folder.host, component, entry))
        {
            result += component;
        }
        else if (toShort)
        {
            result += ShortNameOf(folder.host, entry);
        }
        else
        {
            // A long name stays as written; an alias becomes the name it stands for.
            const std::u16string longName = FromUtf8(entry);
            result += UpperCase(longName) == UpperCase(component) ? std::u16string(component) : longName;
        }
        i = end;
    }
    return CopyTextOut(result, out, size);
}

}  // namespace

DWORD WINAPI GetLongPathNameW(LPCWSTR lpszShortPath, LPWSTR lpszLongPath, DWORD cchBuffer)
{
    return RewriteExistingPath(lpszShortPath, lpszLongPath, cchBuffer, false);
}

DWORD WINAPI GetShortPathNameW(LPCWSTR lpszLongPath, LPWSTR lpszShortPath, DWORD cchBuffer)
{
    return RewriteExistingPath(lpszLongPath, lpszShortPath, cchBuffer, true);
}

DWORD WINAPI GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer)
{
    return CopyTextOut(CurrentDirectory(), lpBuffer, nBufferLength);
}

BOOL WINAPI SetCurrentDirectoryW(LPCWSTR lpPathName)
{
    if (!lpPathName)
    {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    if (const DWORD error = ChangeCurrentDirectory(lpPathName))
    {
        return Fail(error);
    }
    return TRUE;
}
