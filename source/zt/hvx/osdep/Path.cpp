/*
 * Implements path checks, temporary files, folder creation and deletion, and a small owner of a
 * file descriptor. The text helpers are templates shared by the wide and narrow overloads, and
 * their test for an absolute path also guards the functions that touch the disk. Failures leave in
 * two ways: the path functions throw, some of them only if the caller does not ask to ignore
 * errors, while BinaryFile returns -1 except in OpenOrThrow. A BinaryFile owns at most one
 * descriptor, and -1 marks it as closed.
 */
#include "Path.h"

#include <cerrno>
#include <cstdlib>

#include "CodePages.h"
#include "Exceptions.h"
#include "wincrt_io.h"
#include "windows.h"

namespace zt::hvx::osdep
{

using exception::InvalidArgument;

namespace
{

// Each length test comes before the characters it covers, so short and empty texts are never
// indexed past their end. "C:x" fails for want of the backslash, and "AB:\x" passes through the
// two-letter form.
template <class C>
bool IsAbsolute(const BasicDLLString<C>& path)
{
    const size_t n = path.length();
    if (n >= 2 && path[0] == C('\\') && path[1] == C('\\'))
    {
        return true;
    }
    if (n >= 3 && IsLetter(path[0]) && path[1] == C(':') && path[2] == C('\\'))
    {
        return true;
    }
    return n >= 4 && IsLetter(path[0]) && IsLetter(path[1]) && path[2] == C(':') && path[3] == C('\\');
}

template <class C>
BasicDLLString<C> Join(const BasicDLLString<C>& base, const BasicDLLString<C>& relative)
{
    // An absolute second part replaces the base: "C:\x" and "D:\z" give "D:\z". The test for an
    // empty base also protects the look at its last character below.
    if (IsAbsolute(relative) || base.empty())
    {
        return relative;
    }
    if (base[base.length() - 1] == C('\\'))
    {
        return base + relative;
    }
    const C separator[] = {C('\\'), C(0)};
    return BasicDLLString<C>(base + separator) + relative;
}

bool IsDirectory(const DLLWString& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit included, so without the first
    // test a missing path would count as a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The checks of the temporary-name helpers; the folder to use.
DLLWString TempFolderFor(const DLLWString& prefix, const DLLWString& folder)
{
    if (prefix.empty())
    {
        ZT_HVX_THROW(InvalidArgument());
    }
    // Only an empty folder argument falls back to the temp folder. If the system has none, the
    // text stays empty and fails the next check as not absolute.
    DLLWString where = folder.empty() ? GetTempFolder() : folder;
    if (!IsAbsolute(where))
    {
        ZT_HVX_THROW(InvalidArgument());
    }
    if (!IsDirectory(where))
    {
        ZT_HVX_THROW(exception::NonexistentException());
    }
    return where;
}

}  // namespace

bool IsAbsolutePath(const DLLWString& path)
{
    return IsAbsolute(path);
}

bool IsAbsolutePath(const DLLString& path)
{
    return IsAbsolute(path);
}

DLLWString PathJoin(const DLLWString& base, const DLLWString& relative)
{
    return Join(base, relative);
}

DLLString PathJoin(const DLLString& base, const DLLString& relative)
{
    return Join(base, relative);
}

DLLWString GetPathLeaf(const DLLWString& path)
{
    const size_t n = path.length();
    // Without this case "C:" has no backslash and would come back whole as its own leaf.
    const bool bareDrive = (n == 2 && IsLetter(path[0]) && path[1] == u':') ||
                           (n == 3 && IsLetter(path[0]) && IsLetter(path[1]) && path[2] == u':');
    if (bareDrive)
    {
        return DLLWString();
    }
    // The index is tested before it is decremented, so the unsigned counter ends cleanly at 0. A
    // path ending in a backslash gives an empty leaf.
    for (size_t i = n; i-- > 0;)
    {
        if (path[i] == u'\\')
        {
            return path.substr(i + 1);
        }
    }
    return path;
}

DLLWString GetTempFolder()
{
    WCHAR buffer[260];
    const DWORD length = GetTempPathW(260, buffer);
    // On success the length excludes the terminator and is at most 259; a larger result is the
    // size the call would have needed, and the buffer is not usable.
    if (length == 0 || length >= 260)
    {
        return DLLWString();
    }
    return DLLWString(buffer, length);
}

DLLWString MakeTempFileName(const DLLWString& prefix, const DLLWString& folder)
{
    const DLLWString where = TempFolderFor(prefix, folder);
    WCHAR* name = _wtempnam(where.c_str(), prefix.c_str());
    if (!name)
    {
        ZT_HVX_THROW(WinError());
    }
    DLLWString result(name);
    // The run time allocates the name with malloc and leaves it to the caller, so it is freed once
    // copied.
    std::free(name);
    return result;
}

DLLWString CreateTempFile(const DLLWString& prefix, const DLLWString& folder)
{
    const DLLWString where = TempFolderFor(prefix, folder);
    std::u16string created;
    // Zero means success; any other value is the system error, passed on directly.
    if (const DWORD error = winplatform::CreateTempFile(prefix.c_str(), where.c_str(), &created))
    {
        ZT_HVX_THROW(WinError(error));
    }
    return DLLWString(created.c_str(), created.size());
}

bool IsSymbolicLink(const DLLWString& path)
{
    WIN32_FIND_DATAW data;
    const HANDLE find = FindFirstFileW(path.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
    {
        return false;
    }
    FindClose(find);
    // dwReserved0 holds the reparse tag only when the reparse attribute is set, so the attribute
    // is tested first. The tag then tells symbolic links from other reparse points such as
    // junctions.
    return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
           data.dwReserved0 == IO_REPARSE_TAG_SYMLINK;
}

int RemoveDir(const DLLWString& path, bool ignoreErrors)
{
    const int result = _wrmdir(path.c_str());
    if (result != 0 && !ignoreErrors)
    {
        // Every failure is reported as AccessDenied, a folder that is not empty included.
        ZT_HVX_THROW(exception::AccessDenied(path));
    }
    return result;
}

// Makes one level only: a missing parent ends in AccessDenied, just like a real refusal. MakeDirs
// therefore works from the root down.
void MakeDir(const DLLWString& path)
{
    if (_wmkdir(path.c_str()) == 0)
    {
        return;
    }
    if (errno == EEXIST)
    {
        ZT_HVX_THROW(exception::ObjectAlreadyExists());
    }
    ZT_HVX_THROW(exception::AccessDenied(path));
}

void MakeDirs(const DLLWString& path)
{
    if (!IsAbsolute(path))
    {
        ZT_HVX_THROW(InvalidArgument());
    }
    // Drop the last component: a folder path must end in a backslash to be made itself.
    size_t cut = path.length();
    while (cut > 0 && path[cut - 1] != u'\\')
    {
        --cut;
    }
    // "C:\md\a\b\c.txt" becomes "C:\md\a\b\", and "C:\file.txt" becomes "C:\", which leaves
    // nothing to make.
    const DLLWString folders = path.substr(0, cut);
    if (folders.empty())
    {
        ZT_HVX_THROW(InvalidArgument());
    }
    size_t start = 0;
    if (folders.length() >= 4 && folders[0] == u'\\' && folders[1] == u'\\' && folders[2] == u'?' &&
        folders[3] == u'\\')
    {
        // Skips the "\\?\" marker, whose backslashes do not end folder names.
        start = 4;
    }
    else if (folders[0] == u'\\' && folders[1] == u'\\')
    {
        // In "\\server\share\dir\" the search starts behind the leading pair and finds the end of
        // the server name, so the first prefix tried is "\\server\share\". "\\server" was cut to
        // "\\" above, has no such backslash and is refused.
        start = folders.find(u'\\', 2);
        if (start == DLLWString::npos)
        {
            ZT_HVX_THROW(InvalidArgument());
        }
        ++start;
    }
    // Each prefix is taken with its backslash ("C:\", "C:\a\"), so a drive root or share counts
    // as the folder it is; a component ending in a period names no folder Windows can make.
    size_t componentStart = start;
    for (size_t i = start; i < folders.length(); ++i)
    {
        if (folders[i] != u'\\')
        {
            continue;
        }
        // This also refuses "." and ".." as components. Folders made for earlier components stay
        // in place when it throws.
        if (i > componentStart && folders[i - 1] == u'.')
        {
            ZT_HVX_THROW(InvalidArgument());
        }
        componentStart = i + 1;
        const DLLWString prefix = folders.substr(0, i + 1);
        if (IsAbsolute(prefix) && IsDirectory(prefix))
        {
            continue;
        }
        // A file in the place of a folder also gets here, and MakeDir then throws
        // ObjectAlreadyExists.
        MakeDir(prefix);
    }
}

void DeletePath(const DLLWString& path, bool ignoreErrors)
{
    const bool absolute = IsAbsolute(path);
    // With ignoreErrors set, a relative path is not refused but goes on to the plain delete below.
    if (!absolute && !ignoreErrors)
    {
        ZT_HVX_THROW(InvalidArgument());
    }
    const HMODULE kernel32 = GetModuleHandleA("Kernel32.dll");
    const bool systemHasLinks = kernel32 && GetProcAddress(kernel32, "CreateSymbolicLinkW");
    // A link to a folder has to be removed as a folder, since DeleteFile does not take folders;
    // this removes the link and leaves its target alone. An ordinary folder does not enter here,
    // so DeletePath does not remove it.
    if (systemHasLinks && absolute && IsDirectory(path) && IsSymbolicLink(path))
    {
        RemoveDir(path, ignoreErrors);
        return;
    }
    const DLLString narrow(path);
    if (DeleteFileA(narrow.c_str()))
    {
        return;
    }
    const DWORD attributes = GetFileAttributesA(narrow.c_str());
    // Windows refuses to delete a read-only file, so the attribute is cleared and the delete tried
    // once more.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
    {
        SetFileAttributesA(narrow.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
        if (DeleteFileA(narrow.c_str()))
        {
            return;
        }
    }
    if (!ignoreErrors)
    {
        ZT_HVX_THROW(WinError());
    }
}

int BinaryFile::Open(const DLLWString& path, uint32_t mode)
{
    if (m_fd != -1)
    {
        // The file already open stays open and usable; only the new request fails.
        errno = EINVAL;
        return -1;
    }
    // Binary mode keeps the run time from translating line ends, so byte counts and offsets match
    // the file.
    int flags = _O_BINARY;
    // ReadWrite wins over WriteOnly, and with neither bit the file is opened for reading, as
    // ReadOnly is 0.
    flags |= (mode & ReadWrite) ? _O_RDWR : (mode & WriteOnly) ? _O_WRONLY : _O_RDONLY;
    flags |= (mode & Truncate) ? _O_TRUNC : 0;
    flags |= (mode & Create) ? _O_CREAT : 0;
    const int fd = _wopen(path.c_str(), flags, _S_IREAD | _S_IWRITE);
    if (fd == -1)
    {
        return -1;
    }
    m_fd = fd;
    return 0;
}

void BinaryFile::OpenOrThrow(const DLLWString& path, uint32_t mode)
{
    if (Open(path, mode) == -1)
    {
        ZT_HVX_THROW(PosixError());
    }
}

long BinaryFile::Seek(long offset, int origin)
{
    // On a closed file Seek, Read and Write return -1 without setting errno, so errno tells
    // nothing in that case.
    return m_fd == -1 ? -1 : _lseek(m_fd, offset, origin);
}

int BinaryFile::Read(void* buffer, uint32_t bytes)
{
    return m_fd == -1 ? -1 : _read(m_fd, buffer, bytes);
}

int BinaryFile::Write(const void* buffer, uint32_t bytes)
{
    return m_fd == -1 ? -1 : _write(m_fd, buffer, bytes);
}

int BinaryFile::Close()
{
    if (m_fd == -1)
    {
        return -1;
    }
    const int result = _close(m_fd);
    // Cleared even if _close failed, so that the destructor cannot close a number that may since
    // belong to another file.
    m_fd = -1;
    return result;
}

}  // namespace zt::hvx::osdep
