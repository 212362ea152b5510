// CopyFileExW and MoveFileWithProgressW with progress and cancel.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "errhandlingapi.h"
#include "files/FileErrors.h"
#include "files/FileInfo.h"
#include "files/OpenFiles.h"
#include "files/PathResolve.h"
#include "files/SideStore.h"
#include "kernel/UniqueFd.h"
#include "kernel/Utf.h"
#include "machine/Machine.h"
#include "winbase.h"
#include "winerror.h"

using namespace winplatform;

namespace
{

BOOL Fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

// The progress routine takes its sizes as signed 64-bit values in a union, so both paths build
// them here.
LARGE_INTEGER Large(uint64_t v)
{
    LARGE_INTEGER l;
    l.QuadPart = static_cast<LONGLONG>(v);
    return l;
}

using Fd = winplatform::UniqueFd;

// Copies the data of one resolved file onto another; 0 or the Windows error. The target is removed
// when the copy does not complete.
DWORD CopyData(const ResolvedPath& from, const struct stat& fromStat, const ResolvedPath& to,
               bool failIfExists, LPPROGRESS_ROUTINE progress, LPVOID data, LPBOOL cancel)
{
    struct stat toStat;
    // `toStat` holds something only when this is true; each later use of it is behind the same
    // test.
    const bool targetExists = to.exists && ::stat(to.host.c_str(), &toStat) == 0;
    if (targetExists)
    {
        // Asked before the folder test, so an existing folder as target gives ERROR_FILE_EXISTS
        // with the flag and ERROR_ACCESS_DENIED without it.
        if (failIfExists)
        {
            return ERROR_FILE_EXISTS;
        }
        if (S_ISDIR(toStat.st_mode))
        {
            return ERROR_ACCESS_DENIED;
        }
        // Inode and device are compared rather than names, so another spelling or a hard link of
        // the source is caught too. This has to come before the open below: O_TRUNC would empty
        // the source before its first byte was read.
        if (toStat.st_ino == fromStat.st_ino && toStat.st_dev == fromStat.st_dev)
        {
            return ERROR_SHARING_VIOLATION;  // a file copied onto itself is in use by the copy
        }
        // A hidden target refuses a copy just as a read-only one does, whereas a move with the
        // replace flag looks at the read-only mark alone.
        if (AttributesOf(to.host, toStat) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN))
        {
            return ERROR_ACCESS_DENIED;
        }
        // The share modes are asked by device and inode, and before the open, because O_TRUNC
        // destroys the old data at once.
        if (const DWORD error = CheckWriteAllowed(toStat.st_dev, toStat.st_ino))
        {
            return error;
        }
    }
    else if (!to.parentExists)
    {
        return ERROR_PATH_NOT_FOUND;
    }
    // The source is checked and opened before the target is touched, so a source that cannot be
    // read leaves an existing target as it was.
    if (const DWORD error = CheckReadAllowed(fromStat.st_dev, fromStat.st_ino))
    {
        return error;
    }
    Fd in(::open(from.host.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.Get() < 0)
    {
        return WinErrorFromErrno(errno);
    }
    // A target that was missing a moment ago is created with O_EXCL. If another process makes the
    // file in between, it is not truncated and the copy ends with ERROR_FILE_EXISTS.
    Fd out(::open(to.host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (targetExists ? 0 : O_EXCL),
                  0666));
    if (out.Get() < 0)
    {
        return errno == EEXIST ? ERROR_FILE_EXISTS : WinErrorFromErrno(errno);
    }
    // Overwriting adds no name to the folder, so only a new file is announced.
    if (!targetExists)
    {
        NoteEntryAdded(to.host);
    }
    // The size the caller's stat saw is used for the reports and the empty-file case only; the
    // loop below reads to the end of the file whatever this says.
    const uint64_t total = static_cast<uint64_t>(fromStat.st_size);
    uint64_t done = 0;
    // Without a routine the copy starts quiet, so `report` never calls a null pointer but still
    // looks at the cancel flag.
    bool quiet = progress == nullptr;
    auto cancelled = [&]() { return cancel && *cancel; };
    // For use once the target is open. The name goes while the descriptor is still open, which
    // POSIX allows. An existing target was truncated by the open, so it is removed as well and its
    // old data does not come back.
    auto abandon = [&](DWORD error)
    {
        ::unlink(to.host.c_str());
        NoteEntryRemoved(to.host);
        return error;
    };
    // Answers 0 to go on or ERROR_REQUEST_ABORTED to stop. The cancel flag is read after the
    // routine returns, so a flag set inside the routine ends the copy in the same call. Cancel and
    // stop are treated alike: both lead to `abandon`.
    auto report = [&](DWORD reason) -> DWORD
    {
        if (quiet)
        {
            return cancelled() ? ERROR_REQUEST_ABORTED : ERROR_SUCCESS;
        }
        const DWORD answer = progress(Large(total), Large(done), Large(total), Large(done), 1, reason,
                                      INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, data);
        if (answer == PROGRESS_CANCEL || answer == PROGRESS_STOP || cancelled())
        {
            return ERROR_REQUEST_ABORTED;
        }
        if (answer == PROGRESS_QUIET)
        {
            quiet = true;
        }
        return ERROR_SUCCESS;
    };
    // The first report comes before any data, with 0 bytes done, so a routine can refuse the copy
    // at the outset.
    if (report(CALLBACK_STREAM_SWITCH))
    {
        return abandon(ERROR_REQUEST_ABORTED);
    }
    // Blocks of 1 MiB set the pace of the reports: a file of 3 MiB + 5 bytes is normally reported
    // at 1, 2 and 3 MiB and once more at its full size.
    std::vector<char> buffer(1 << 20);
    for (;;)
    {
        const ssize_t n = ::read(in.Get(), buffer.data(), buffer.size());
        if (n < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            return abandon(WinErrorFromErrno(errno));
        }
        if (n == 0)
        {
            break;
        }
        // A write may take fewer bytes than offered. If 1,000,000 of 1,048,576 are taken, the next
        // round offers the remaining 48,576 from where it stopped.
        for (ssize_t written = 0; written < n;)
        {
            const ssize_t w = ::write(out.Get(), buffer.data() + written, static_cast<size_t>(n - written));
            if (w < 0)
            {
                if (errno == EINTR)
                {
                    continue;
                }
                return abandon(WinErrorFromErrno(errno));
            }
            written += w;
        }
        // Counted after the whole block is written, so a report never runs ahead of the target.
        done += static_cast<uint64_t>(n);
        if (report(CALLBACK_CHUNK_FINISHED))
        {
            return abandon(ERROR_REQUEST_ABORTED);
        }
    }
    // An empty file ends the loop at its first read without a report, so its single chunk report,
    // 0 of 0, is made here.
    if (total == 0 && report(CALLBACK_CHUNK_FINISHED))
    {
        return abandon(ERROR_REQUEST_ABORTED);
    }
    // The copy keeps the source's write time and attributes, and is marked for archiving.
    const timespec times[2] = {fromStat.st_atim, fromStat.st_mtim};
    ::futimens(out.Get(), times);
    // The attributes record needs the target's inode, and `toStat` has none when the file was just
    // created.
    struct stat outStat;
    ::fstat(out.Get(), &outStat);
    // A hidden source gives HIDDEN | ARCHIVE; a source with no settable attribute gives ARCHIVE
    // alone, and then no record is written below.
    const DWORD attributes =
        (AttributesOf(from.host, fromStat) & kSettableAttributes) | FILE_ATTRIBUTE_ARCHIVE;
    // Whatever was recorded for the target's name belongs to the file replaced. It must go even
    // when nothing new is set, or the copy would take over the old attributes.
    sidestore::Forget(to.host);
    if (attributes != FILE_ATTRIBUTE_ARCHIVE)
    {
        sidestore::SetAttributes(to.host, outStat.st_ino, attributes);
    }
    return ERROR_SUCCESS;
}

// Sets the last error itself, so callers just return FALSE. After true, the source exists and
// `fromStat` is filled, while the target may still be missing; its state is left for the caller to
// judge.
bool ResolveBoth(LPCWSTR existing, LPCWSTR target, ResolvedPath& from, struct stat& fromStat,
                 ResolvedPath& to)
{
    if (!existing || !target)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (const DWORD error = ResolvePath(existing, from))
    {
        SetLastError(error);
        return false;
    }
    if (!from.exists || ::stat(from.host.c_str(), &fromStat) != 0)
    {
        SetLastError(MissingError(from));
        return false;
    }
    if (const DWORD error = ResolvePath(target, to))
    {
        SetLastError(error);
        return false;
    }
    return true;
}

}  // namespace

BOOL WINAPI CopyFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName,
                        LPPROGRESS_ROUTINE lpProgressRoutine, LPVOID lpData, LPBOOL pbCancel,
                        DWORD dwCopyFlags)
{
    ResolvedPath from;
    ResolvedPath to;
    struct stat fromStat;
    if (!ResolveBoth(lpExistingFileName, lpNewFileName, from, fromStat, to))
    {
        return FALSE;
    }
    if (S_ISDIR(fromStat.st_mode))
    {
        return Fail(ERROR_ACCESS_DENIED);
    }
    // Tested before CopyData opens anything: a flag that is already set leaves an existing target
    // whole, while a later cancel removes it.
    if (pbCancel && *pbCancel)
    {
        return Fail(ERROR_REQUEST_ABORTED);
    }
    if (const DWORD error = CopyData(from, fromStat, to, (dwCopyFlags & COPY_FILE_FAIL_IF_EXISTS) != 0,
                                     lpProgressRoutine, lpData, pbCancel))
    {
        return Fail(error);
    }
    return TRUE;
}

BOOL WINAPI CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists)
{
    return CopyFileExW(lpExistingFileName, lpNewFileName, nullptr, nullptr, nullptr,
                       bFailIfExists ? COPY_FILE_FAIL_IF_EXISTS : 0);
}

// A delayed move is only recorded. Otherwise the checks run first, then a rename is tried, and
// only when that fails because the names lie on different volumes is the file copied and its
// source deleted.
BOOL WINAPI MoveFileWithProgressW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName,
                                  LPPROGRESS_ROUTINE lpProgressRoutine, LPVOID lpData, DWORD dwFlags)
{
    if (dwFlags & MOVEFILE_DELAY_UNTIL_REBOOT)
    {
        // Recorded for the machine's reboot, never carried out here; only administrators may ask.
        if (!lpExistingFileName || (dwFlags & MOVEFILE_COPY_ALLOWED))
        {
            return Fail(ERROR_INVALID_PARAMETER);
        }
        if (!Machine::Current().IsAdmin())
        {
            return Fail(ERROR_ACCESS_DENIED);
        }
        std::u16string from;
        std::u16string to;
        if (const DWORD error = FullWindowsPath(lpExistingFileName, from))
        {
            return Fail(error);
        }
        // With a null or empty new name `to` stays empty, which the record shows as "(delete)".
        if (lpNewFileName && *lpNewFileName)
        {
            if (const DWORD error = FullWindowsPath(lpNewFileName, to))
            {
                return Fail(error);
            }
        }
        std::string line =
            "MoveFileEx " + ToUtf8(from) + (to.empty() ? std::string(" -> (delete)") : " -> " + ToUtf8(to));
        if (dwFlags & MOVEFILE_REPLACE_EXISTING)
        {
            line += " (replace existing)";
        }
        Machine::Current().AppendRecord("movefile", line);
        return TRUE;
    }
    ResolvedPath from;
    ResolvedPath to;
    struct stat fromStat;
    if (!ResolveBoth(lpExistingFileName, lpNewFileName, from, fromStat, to))
    {
        return FALSE;
    }
    // Renaming takes the old name away, so those who have the source open must have allowed
    // deletion.
    if (const DWORD error = CheckDeleteAllowed(fromStat.st_dev, fromStat.st_ino))
    {
        return Fail(error);
    }
    struct stat toStat;
    const bool targetExists = to.exists && ::stat(to.host.c_str(), &toStat) == 0;
    // True when both names lead to one file, as in a change of case. Such a move needs no replace
    // flag and skips the checks on the target.
    const bool sameEntry =
        targetExists && toStat.st_ino == fromStat.st_ino && toStat.st_dev == fromStat.st_dev;
    if (targetExists && !sameEntry)
    {
        if (!(dwFlags & MOVEFILE_REPLACE_EXISTING))
        {
            return Fail(ERROR_ALREADY_EXISTS);
        }
        // The host's rename would put a folder over an empty one, so folders on either side are
        // refused before it is called.
        if (S_ISDIR(toStat.st_mode) || S_ISDIR(fromStat.st_mode) ||
            (AttributesOf(to.host, toStat) & FILE_ATTRIBUTE_READONLY))
        {
            return Fail(ERROR_ACCESS_DENIED);
        }
        if (const DWORD error = CheckDeleteAllowed(toStat.st_dev, toStat.st_ino))
        {
            return Fail(error);
        }
    }
    else if (!targetExists && !to.parentExists)
    {
        return Fail(ERROR_PATH_NOT_FOUND);
    }
    // A starts-with test. The added slash keeps siblings apart: moving /x/dir to /x/dir2 passes,
    // moving it to /x/dir/sub does not.
    if (S_ISDIR(fromStat.st_mode) && to.host.string().rfind(from.host.string() + "/", 0) == 0)
    {
        return Fail(ERROR_SHARING_VIOLATION);  // a folder into itself
    }
    if (::rename(from.host.c_str(), to.host.c_str()) == 0)
    {
        NoteEntryRemoved(from.host);
        NoteEntryAdded(to.host);
        // The attributes record follows the file to its new name; nothing is moved when a file is
        // renamed to exactly its own name.
        if (!sameEntry)
        {
            sidestore::Move(from.host, to.host);
        }
        else if (from.host != to.host)
        {
            sidestore::Move(from.host, to.host);  // a change of case only
        }
        // A rename is one step, so there is one report, already complete and of size 0 for a
        // folder. The answer is ignored because the move is done.
        if (lpProgressRoutine)
        {
            const uint64_t size = S_ISDIR(fromStat.st_mode) ? 0 : static_cast<uint64_t>(fromStat.st_size);
            lpProgressRoutine(Large(size), Large(size), Large(size), Large(size), 1, CALLBACK_CHUNK_FINISHED,
                              INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, lpData);
        }
        return TRUE;
    }
    // `errno` is still that of the rename, since nothing runs between the two.
    if (errno != EXDEV)
    {
        return Fail(WinErrorFromErrno(errno));
    }
    // Another volume: files are copied and the source deleted when the caller allows it.
    if (!(dwFlags & MOVEFILE_COPY_ALLOWED))
    {
        return Fail(ERROR_NOT_SAME_DEVICE);
    }
    if (S_ISDIR(fromStat.st_mode))
    {
        return Fail(ERROR_ACCESS_DENIED);
    }
    // `failIfExists` is false because an existing target has already passed the replace checks
    // above. If the copy fails, the source is still in place.
    if (const DWORD error = CopyData(from, fromStat, to, false, lpProgressRoutine, lpData, nullptr))
    {
        return Fail(error);
    }
    // Reached only after a complete copy. If the source cannot be deleted, the call fails and both
    // files remain.
    if (::unlink(from.host.c_str()) != 0)
    {
        return Fail(WinErrorFromErrno(errno));
    }
    NoteEntryRemoved(from.host);
    sidestore::Forget(from.host);
    return TRUE;
}

BOOL WINAPI MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags)
{
    return MoveFileWithProgressW(lpExistingFileName, lpNewFileName, nullptr, nullptr, dwFlags);
}

// May cross volumes but never replaces: an existing other file gives ERROR_ALREADY_EXISTS.
BOOL WINAPI MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName)
{
    return MoveFileWithProgressW(lpExistingFileName, lpNewFileName, nullptr, nullptr, MOVEFILE_COPY_ALLOWED);
}
