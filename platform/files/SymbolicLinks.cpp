// Symbolic links: host links made through the drive table.
#include <unistd.h>

#include <cerrno>
#include <string>

#include "errhandlingapi.h"
#include "fileapi.h"
#include "files/FileErrors.h"
#include "files/PathResolve.h"
#include "kernel/Utf.h"
#include "machine/Machine.h"
#include "winerror.h"

using namespace winplatform;

namespace
{

// Records the last error and returns FALSE, so a failing check can end in one return statement.
BOOLEAN Fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

// Tells drive paths with a separator, such as "C:\a" or "C:/a", and paths opening with two
// separators from the rest. Each size test comes before the indexing it protects.
bool IsAbsoluteWindowsPath(std::u16string_view path)
{
    const bool drive = path.size() >= 3 && path[1] == u':' && (path[2] == u'\\' || path[2] == u'/');
    const bool unc =
        path.size() >= 2 && (path[0] == u'\\' || path[0] == u'/') && (path[1] == u'\\' || path[1] == u'/');
    return drive || unc;
}

}  // namespace

BOOLEAN WINAPI CreateSymbolicLinkW(LPCWSTR lpSymlinkFileName, LPCWSTR lpTargetFileName, DWORD dwFlags)
{
    // Bits outside the two known flags are refused. The directory flag is accepted but changes
    // nothing below, because a POSIX link does not record whether its target is a file or a
    // folder.
    if (!lpSymlinkFileName || !lpTargetFileName || !*lpTargetFileName ||
        (dwFlags & ~(SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)))
    {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    if (!(dwFlags & SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) && !Machine::Current().IsAdmin())
    {
        return Fail(ERROR_PRIVILEGE_NOT_HELD);
    }
    ResolvedPath link;
    if (const DWORD error = ResolvePath(lpSymlinkFileName, link))
    {
        return Fail(error);
    }
    if (link.exists)
    {
        return Fail(ERROR_ALREADY_EXISTS);
    }
    if (!link.parentExists)
    {
        return Fail(ERROR_PATH_NOT_FOUND);
    }
    std::string target;
    const std::u16string_view given = lpTargetFileName;
    if (IsAbsoluteWindowsPath(given))
    {
        // Only the path translation has to succeed; whether the target exists is not tested, so a
        // link may dangle.
        ResolvedPath resolved;
        if (const DWORD error = ResolvePath(given, resolved))
        {
            return Fail(error);
        }
        target = resolved.host.string();
    }
    else
    {
        // A relative target stays relative, so the host resolves it from the link's own folder:
        // "..\data\a.txt" is stored as "../data/a.txt".
        target = ToUtf8(given);
        for (char& c : target)
        {
            c = c == '\\' ? '/' : c;
        }
    }
    if (::symlink(target.c_str(), link.host.c_str()) != 0)
    {
        // The name can appear between the existence check above and this call, so EEXIST gets the
        // same error as that check.
        return Fail(errno == EEXIST ? ERROR_ALREADY_EXISTS : WinErrorFromErrno(errno));
    }
    NoteEntryAdded(link.host);
    return TRUE;
}
