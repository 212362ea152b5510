// CreateFileW and the functions on file handles.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <optional>

#include "errhandlingapi.h"
#include "fileapi.h"
#include "files/Closer.h"
#include "files/FileErrors.h"
#include "files/FileInfo.h"
#include "files/JustClosed.h"
#include "files/OpenFiles.h"
#include "files/PathResolve.h"
#include "files/SideStore.h"
#include "winerror.h"

namespace fs = std::filesystem;

namespace winplatform
{

namespace
{

// Execute counts as reading, both in the sharing check and when the host open mode is chosen.
constexpr DWORD kReadRights = FILE_READ_DATA | FILE_EXECUTE;
constexpr DWORD kWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA;

// Guards g_open, g_unknown and the nextOpen and previousUnknown links of the objects in them. The
// lists hold plain pointers, so an object must leave its list before its memory goes, which the
// destructor sees to.
std::mutex g_openMutex;
// The latest open of each file; earlier ones follow through FileObject::nextOpen.
std::map<std::pair<dev_t, ino_t>, FileObject*> g_open;
// Opens of files created without a look at them (inode unknown), which no other open can share:
// they join g_open once something looks there.
FileObject* g_unknown = nullptr;

// Called with g_openMutex held.
void LinkOpen(FileObject& file)
{
    // The lookup creates a null entry for a file seen for the first time, so its first open ends
    // the chain with a null nextOpen.
    FileObject*& latest = g_open[{file.device, file.inode}];
    file.nextOpen = latest;
    latest = &file;
}

// Called with g_openMutex held: the opens whose inode is unknown learn it and join the table.
void LearnUnknownInodes()
{
    // Takes the head off the list on each turn until none is left, so a failed fstat below cannot
    // make the loop see the same object twice.
    while (FileObject* file = g_unknown)
    {
        g_unknown = file->nextOpen;
        if (g_unknown)
        {
            g_unknown->previousUnknown = nullptr;
        }
        file->nextOpen = nullptr;
        // Cleared even if fstat fails: the object has left the unknown list, and the destructor
        // picks the list to unlink from by this flag.
        file->inodeUnknown = false;
        struct stat st;
        // A reopened handle may hold just the parked descriptor of the earlier open, a fresh one
        // holds fd; both lead to the same file.
        if (::fstat(file->parked >= 0 ? file->parked : file->fd, &st) != 0)
        {
            continue;  // not shared with anything, as before
        }
        file->device = st.st_dev;
        file->inode = st.st_ino;
        sidestore::Learned(file->host, st.st_ino);
        LinkOpen(*file);
    }
}

// Sharing must be agreed in both directions. With an open for reading that shares only
// FILE_SHARE_READ, a second open for writing fails on the second test below, even if it shares
// everything itself.
DWORD Conflict(const FileObject& existing, DWORD access, DWORD share)
{
    // Opens for attributes only neither restrict others nor are restricted.
    constexpr DWORD kShared = kReadRights | kWriteRights | DELETE;
    if (!(existing.access & kShared) || !(access & kShared))
    {
        return ERROR_SUCCESS;
    }
    // The first three tests hold the new access against what the existing open shares, the last
    // three hold the existing access against what the new one shares.
    if (((access & kReadRights) && !(existing.share & FILE_SHARE_READ)) ||
        ((access & kWriteRights) && !(existing.share & FILE_SHARE_WRITE)) ||
        ((access & DELETE) && !(existing.share & FILE_SHARE_DELETE)) ||
        ((existing.access & kReadRights) && !(share & FILE_SHARE_READ)) ||
        ((existing.access & kWriteRights) && !(share & FILE_SHARE_WRITE)) ||
        ((existing.access & DELETE) && !(share & FILE_SHARE_DELETE)))
    {
        return ERROR_SHARING_VIOLATION;
    }
    return ERROR_SUCCESS;
}

// Asks whether an operation that opens no handle may touch the file. It counts as sharing
// everything, so only what the existing opens refuse to share can produce an error.
DWORD CheckAgainstOpen(dev_t device, ino_t inode, DWORD access)
{
    std::lock_guard<std::mutex> lock(g_openMutex);
    // The file asked about may be one whose inode nobody has looked up yet; without this step its
    // open would be missed.
    LearnUnknownInodes();
    const auto it = g_open.find({device, inode});
    if (it == g_open.end())
    {
        return ERROR_SUCCESS;
    }
    for (const FileObject* existing = it->second; existing; existing = existing->nextOpen)
    {
        if (const DWORD error =
                Conflict(*existing, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE))
        {
            return error;
        }
    }
    return ERROR_SUCCESS;
}

}  // namespace

// Replaces the generic rights by the specific file rights they stand for, so that later checks
// need to test specific bits only. GENERIC_READ, for example, becomes FILE_GENERIC_READ, which
// contains FILE_READ_DATA.
DWORD MapFileAccess(DWORD access)
{
    if (access & GENERIC_READ)
    {
        access |= FILE_GENERIC_READ;
    }
    if (access & GENERIC_WRITE)
    {
        access |= FILE_GENERIC_WRITE;
    }
    if (access & GENERIC_EXECUTE)
    {
        access |= FILE_GENERIC_EXECUTE;
    }
    if (access & (GENERIC_ALL | MAXIMUM_ALLOWED))
    {
        access |= FILE_ALL_ACCESS;
    }
    // The generic bits are dropped once expanded; MAXIMUM_ALLOWED has been granted as full access.
    return access & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL | MAXIMUM_ALLOWED);
}

// The order matters: the object leaves the open lists first, then the file is deleted if asked,
// then the parked descriptor is handed on, and last the own descriptor is either kept in the note
// of closed files or closed.
FileObject::~FileObject()
{
    {
        // The block ends the lock before CheckDeleteAllowed below, which takes the same mutex;
        // std::mutex cannot be locked twice by one thread.
        std::lock_guard<std::mutex> lock(g_openMutex);
        const auto it = inodeUnknown ? g_open.end() : g_open.find({device, inode});
        if (inodeUnknown)
        {
            (previousUnknown ? previousUnknown->nextOpen : g_unknown) = nextOpen;
            if (nextOpen)
            {
                nextOpen->previousUnknown = previousUnknown;
            }
        }
        else if (it != g_open.end())
        {
            // Walks the addresses of the links rather than the objects, so removing the head needs
            // no case of its own. An open that RegisterOpen refused is not in the chain; the walk
            // then stops at null and changes nothing.
            FileObject** link = &it->second;
            while (*link && *link != this)
            {
                link = &(*link)->nextOpen;
            }
            if (*link)
            {
                *link = nextOpen;
            }
            // The last open of the file is gone, so its key goes too; an inode number can be used
            // again for another file.
            if (!it->second)
            {
                g_open.erase(it);
            }
        }
    }
    if (deleteOnClose)
    {
        struct stat st;
        // The name must still lead to the file that was opened, and no remaining open may refuse
        // to share deletion. A refused open has its inode set to 0 by the caller, so it fails the
        // comparison and deletes nothing.
        if (::stat(host.c_str(), &st) == 0 && st.st_ino == inode && CheckDeleteAllowed(device, inode) == 0)
        {
            ::unlink(host.c_str());
            NoteEntryRemoved(host);
            sidestore::Forget(host);
        }
    }
    // A parked descriptor is closed after the times handed over through it.
    if (parked >= 0)
    {
        closer::Close(parked, host, inode);
    }
    // Non-negative openFlags mean a reopened handle that never needed the host file; its close is
    // worth noting as well. An empty name means the open was made without noting or was refused.
    if ((fd >= 0 || openFlags.load() >= 0) && !name.empty() && !directory && !deleteOnClose &&
        NotingClosedFiles())
    {
        // The note keeps the descriptor of a file this open made for the reopen that usually
        // follows to set its times.
        NoteClosed(ClosedFile{std::move(name), std::move(host), device, inode, mode, created ? fd : -1});
        // The descriptor now belongs to the note, so it must not be closed here. For a file that
        // was not created the note got -1, and the close below still applies.
        if (created)
        {
            return;
        }
    }
    if (fd >= 0)
    {
        // Last chance to learn the inode of a new file nobody looked at: once the descriptor is
        // closed, it can no longer be asked.
        if (created && inode == 0)
        {
            sidestore::LearnedThrough(fd, host);
        }
        ::close(fd);
    }
}

// Gives the host descriptor, opening the file on first need. Negative openFlags mean fd is final;
// otherwise they are the flags for the open still to be made. Code that needs the real file goes
// through here instead of reading fd.
int FileObject::Descriptor()
{
    if (openFlags.load(std::memory_order_acquire) < 0)
    {
        return fd;
    }
    std::lock_guard lock(openLock);
    // Read again under the lock, since another thread may have opened the file between the first
    // look and here.
    const int flags = openFlags.load(std::memory_order_relaxed);
    if (flags >= 0)
    {
        if (parked >= 0)
        {
            closer::Settle();  // the times set through it come first
        }
        // On failure openFlags stay as they are, so the next call tries again.
        const int opened = ::open(host.c_str(), flags);
        if (opened < 0)
        {
            return -1;
        }
        fd = opened;
        // Stored after fd with release order: a thread that sees -1 through the acquire load above
        // also sees the descriptor.
        openFlags.store(-1, std::memory_order_release);
    }
    return fd;
}

// Checks the open against the others of the same file and adds it in one hold of the mutex, so two
// conflicting opens cannot both pass. On an error the object is not linked, and the callers here
// then zero its device and inode before it is destroyed.
DWORD RegisterOpen(FileObject& file)
{
    std::lock_guard<std::mutex> lock(g_openMutex);
    // Zero device and inode together with a descriptor mean a file that was created but never
    // looked at.
    if (file.inode == 0 && file.device == 0 && (file.fd >= 0 || file.parked >= 0))
    {
        // Nothing else has this new file open: the open is checked against others once needed.
        file.inodeUnknown = true;
        // New entries go to the front, so this one has no predecessor and the old head gets one.
        // The back link lets the destructor take an entry out without a walk.
        file.previousUnknown = nullptr;
        file.nextOpen = g_unknown;
        if (g_unknown)
        {
            g_unknown->previousUnknown = &file;
        }
        g_unknown = &file;
        return ERROR_SUCCESS;
    }
    // One of the unknown files may be the very file being opened, so they have to be in the table
    // before the search.
    LearnUnknownInodes();
    // A newly added key has an empty chain, so the loop finds no conflict and the entry is filled
    // below; a refusal never leaves an empty entry behind.
    const auto [it, added] = g_open.try_emplace({file.device, file.inode}, nullptr);
    for (const FileObject* existing = it->second; existing; existing = existing->nextOpen)
    {
        if (const DWORD error = Conflict(*existing, file.access, file.share))
        {
            return error;
        }
    }
    file.nextOpen = it->second;
    it->second = &file;
    return ERROR_SUCCESS;
}

// Deletion passes if each open that reads, writes or may delete the file shares FILE_SHARE_DELETE;
// opens for attributes alone do not count. The two checks below work the same way for writing and
// reading.
DWORD CheckDeleteAllowed(dev_t device, ino_t inode)
{
    return CheckAgainstOpen(device, inode, DELETE);
}

DWORD CheckWriteAllowed(dev_t device, ino_t inode)
{
    return CheckAgainstOpen(device, inode, FILE_WRITE_DATA);
}

DWORD CheckReadAllowed(dev_t device, ino_t inode)
{
    return CheckAgainstOpen(device, inode, FILE_READ_DATA);
}

// Callers keep the shared pointer for the whole call, so the object and its descriptor outlive a
// close of the handle on another thread.
std::shared_ptr<FileObject> LookupFile(HANDLE handle)
{
    return LookupHandleAs<FileObject>(handle);
}

}  // namespace winplatform

using namespace winplatform;

namespace
{

HANDLE Fail(DWORD error)
{
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
}

BOOL FailBool(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

}  // namespace

namespace
{

// Chooses the host mode from the data rights alone: reading and writing give O_RDWR, an open for
// attributes gives O_RDONLY. Append rights give no O_APPEND; WriteFile moves to the end itself.
int OpenFlagsFor(DWORD access)
{
    const bool write = (access & kWriteRights) != 0;
    return O_CLOEXEC | ((access & kReadRights) && write ? O_RDWR : write ? O_WRONLY : O_RDONLY);
}

// The file this thread closed a moment ago, opened again by the same name: the handle is made from
// what the layer knew at the close and takes over the descriptor the close kept, and the host file
// is opened when the handle is first used for more than its times (SetFileTime hands them to the
// closer with that descriptor), so the usual reopen to set times costs no system call of its own.
HANDLE ReopenJustClosed(ClosedFile&& closed, DWORD access, DWORD share)
{
    // Filled from the note instead of a host call; the attributes are worked out from these three
    // fields and the host path.
    struct stat st
    {
    };
    st.st_dev = closed.device;
    st.st_ino = closed.inode;
    st.st_mode = closed.mode;
    // The same refusal CreateFileW makes for a read-only file. The note has already been taken, so
    // a descriptor it carried must be passed on here or it would leak.
    if ((AttributesOf(closed.host, st) & FILE_ATTRIBUTE_READONLY) && (access & (kWriteRights | DELETE)))
    {
        if (closed.fd >= 0)
        {
            closer::Close(closed.fd, closed.host, closed.inode);
        }
        return Fail(ERROR_ACCESS_DENIED);
    }
    if (closed.inode == 0 && closed.fd < 0 && ::stat(closed.host.c_str(), &st) == 0)
    {
        // A new file's inode, when no descriptor is left to learn it through later.
        closed.device = st.st_dev;
        closed.inode = st.st_ino;
    }
    auto file = std::make_shared<FileObject>();
    file->host = std::move(closed.host);
    file->access = access;
    file->share = share;
    file->device = closed.device;
    file->inode = closed.inode;
    file->mode = closed.mode;
    file->name = std::move(closed.name);
    // Non-negative flags mark the host file as not opened yet; Descriptor opens it with them when
    // needed.
    file->openFlags.store(OpenFlagsFor(access));
    // From here on the object owns the kept descriptor, and its destructor passes it on, also when
    // the registration below fails.
    file->parked = closed.fd;
    if (const DWORD error = RegisterOpen(*file))
    {
        // The zeroed identity keeps the destructor away from the entry of the opens that caused
        // the refusal.
        file->device = 0;
        file->inode = 0;
        return Fail(error);
    }
    SetLastError(ERROR_SUCCESS);
    return InsertHandle(file);
}

}  // namespace

// Works from checks that change nothing to steps that do: arguments, the shortcut for a file just
// closed, path, attributes, host open, sharing check, and only then truncation and stored
// attributes. Success also sets the last error, as callers read it to learn whether the file was
// there before.
HANDLE WINAPI CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                          LPSECURITY_ATTRIBUTES /*lpSecurityAttributes*/, DWORD dwCreationDisposition,
                          DWORD dwFlagsAndAttributes, HANDLE /*hTemplateFile*/)
{
    if (!lpFileName)
    {
        return Fail(ERROR_PATH_NOT_FOUND);
    }
    // The dispositions are consecutive numbers from CREATE_NEW to TRUNCATE_EXISTING, so a range
    // test covers them; unknown share bits are refused too.
    if (dwCreationDisposition < CREATE_NEW || dwCreationDisposition > TRUNCATE_EXISTING ||
        (dwShareMode & ~(FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)))
    {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    const DWORD access = MapFileAccess(dwDesiredAccess);
    const bool wantsWrite = (access & (kWriteRights)) != 0;
    // Append rights are not enough to cut a file down.
    if (dwCreationDisposition == TRUNCATE_EXISTING && !(access & FILE_WRITE_DATA))
    {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    // Only a plain open of an existing file may take the shortcut. The flags excluded here ask for
    // a possible folder or for deletion at close, which the shortcut does not handle.
    if (dwCreationDisposition == OPEN_EXISTING &&
        !(dwFlagsAndAttributes & (FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_DELETE_ON_CLOSE)))
    {
        if (std::optional<ClosedFile> closed = TakeJustClosed(lpFileName))
        {
            return ReopenJustClosed(std::move(*closed), access, dwShareMode);
        }
    }
    ResolvedPath path;
    if (const DWORD error = ResolvePath(lpFileName, path))
    {
        return Fail(error);
    }
    const std::u16string& full = path.windowsPath;
    if (!full.empty() && full.back() == u'\\')
    {
        // A name ending in a separator names a folder, which only backup semantics may open.
        if (!(dwFlagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS))
        {
            return Fail(path.exists ? ERROR_ACCESS_DENIED : ERROR_INVALID_NAME);
        }
    }

    struct stat st;
    // st holds values only if this is true; the tests below look at exists first for that reason.
    const bool exists = path.exists && StatResolved(path, st);
    // A missing folder on the way gives a different error from a missing file, which is reported
    // further down once the disposition is known.
    if (!exists && !path.parentExists)
    {
        return Fail(ERROR_PATH_NOT_FOUND);
    }
    auto file = std::make_shared<FileObject>();
    file->host = std::move(path.host);
    file->access = access;
    file->share = dwShareMode;
    file->deleteOnClose = (dwFlagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) != 0;
    if (file->deleteOnClose)
    {
        // Deleting at close counts as delete access, so the sharing check sees it on this open and
        // on later ones.
        file->access |= DELETE;
    }

    // Folders are handled to the end in this branch: they can be opened but not created, replaced
    // or emptied here.
    if (exists && S_ISDIR(st.st_mode))
    {
        if (!(dwFlagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) || dwCreationDisposition == CREATE_ALWAYS ||
            dwCreationDisposition == TRUNCATE_EXISTING)
        {
            return Fail(ERROR_ACCESS_DENIED);
        }
        if (dwCreationDisposition == CREATE_NEW)
        {
            return Fail(ERROR_FILE_EXISTS);
        }
        // The host opens folders for reading only, whatever access was asked. O_DIRECTORY makes
        // the open fail if the name has meanwhile become something else.
        file->fd = ::open(file->host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (file->fd < 0)
        {
            return Fail(WinErrorFromErrno(errno));
        }
        file->directory = true;
        file->device = st.st_dev;
        file->inode = st.st_ino;
        if (const DWORD error = RegisterOpen(*file))
        {
            // Without this a refused open with delete-on-close would pass the inode comparison in
            // the destructor.
            file->device = 0;
            file->inode = 0;
            return Fail(error);
        }
        if (dwCreationDisposition == OPEN_ALWAYS)
        {
            SetLastError(ERROR_ALREADY_EXISTS);
        }
        else
        {
            SetLastError(ERROR_SUCCESS);
        }
        return InsertHandle(file);
    }

    if (exists)
    {
        if (dwCreationDisposition == CREATE_NEW)
        {
            return Fail(ERROR_FILE_EXISTS);
        }
        const DWORD attributes = AttributesOf(file->host, st);
        const bool truncates =
            dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == TRUNCATE_EXISTING;
        // Emptying counts as a change by itself, as CREATE_ALWAYS may come without any write
        // right. The test stands before the host open because the attribute can be set where the
        // host's own permissions would let the open through.
        if ((attributes & FILE_ATTRIBUTE_READONLY) &&
            (wantsWrite || truncates || (access & DELETE) || file->deleteOnClose))
        {
            return Fail(ERROR_ACCESS_DENIED);
        }
        // Overwriting a hidden or system file needs those attributes asked again.
        if (dwCreationDisposition == CREATE_ALWAYS &&
            (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM) & ~dwFlagsAndAttributes))
        {
            return Fail(ERROR_ACCESS_DENIED);
        }
    }

    const int flags = OpenFlagsFor(access);
    bool created = false;
    if (exists)
    {
        file->fd = ::open(file->host.c_str(), flags);
    }
    else
    {
        // The remaining dispositions, CREATE_NEW, CREATE_ALWAYS and OPEN_ALWAYS, all create a
        // missing file.
        if (dwCreationDisposition == OPEN_EXISTING || dwCreationDisposition == TRUNCATE_EXISTING)
        {
            return Fail(ERROR_FILE_NOT_FOUND);
        }
        // O_EXCL makes the open fail with EEXIST if the file has appeared since the look above. So
        // created is true only for a file this call made, and the cleanup below may remove it.
        file->fd = ::open(file->host.c_str(), flags | O_CREAT | O_EXCL, 0666);
        created = file->fd >= 0;
        file->created = created;
        if (created)
        {
            NoteEntryAdded(file->host);
        }
    }
    if (file->fd < 0)
    {
        return Fail(WinErrorFromErrno(errno));
    }
    // Asks the descriptor rather than the name, so the identity registered is that of the file
    // really opened.
    struct stat opened;
    ::fstat(file->fd, &opened);
    file->device = opened.st_dev;
    file->inode = opened.st_ino;
    // The name is kept as the caller wrote it, because TakeJustClosed is asked with the caller's
    // spelling. With delete-on-close there is nothing to reopen.
    if (NotingClosedFiles() && !file->deleteOnClose)
    {
        file->name = lpFileName;
        file->mode = opened.st_mode;
    }
    // The host file is open already but unchanged. On refusal the identity and name are cleared,
    // so the destructor neither deletes the file nor notes it as closed, and a file made by this
    // call is removed again.
    if (const DWORD error = RegisterOpen(*file))
    {
        file->device = 0;
        file->inode = 0;
        file->name.clear();
        if (created)
        {
            ::unlink(file->host.c_str());
            NoteEntryRemoved(file->host);
        }
        return Fail(error);
    }
    const bool truncate =
        exists && (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == TRUNCATE_EXISTING);
    // Done after the sharing check and not through O_TRUNC in the open, so a refused open leaves
    // the contents as they were.
    if (truncate)
    {
        if (::ftruncate(file->fd, 0) != 0)
        {
            return Fail(WinErrorFromErrno(errno));
        }
    }
    // Attributes as Windows sets them: the given ones plus ARCHIVE, added to an overwritten file's.
    const DWORD given = (dwFlagsAndAttributes & kSettableAttributes) | FILE_ATTRIBUTE_ARCHIVE;
    if (created)
    {
        sidestore::Created(file->host, opened.st_ino);
        // A new file with ARCHIVE alone needs no stored attributes.
        if (given != FILE_ATTRIBUTE_ARCHIVE)
        {
            sidestore::SetAttributes(file->host, opened.st_ino, given);
        }
    }
    else if (dwCreationDisposition == CREATE_ALWAYS)
    {
        // Attributes are added, not replaced, and stored only if that changes something. With
        // HIDDEN (0x02) before and HIDDEN plus ARCHIVE (0x22) given, 0x22 is stored; had the file
        // been 0x22 already, nothing would be written.
        const DWORD before = AttributesOf(file->host, opened) & kSettableAttributes;
        if ((before | given) != before)
        {
            sidestore::SetAttributes(file->host, opened.st_ino, before | given);
        }
    }
    // The call succeeded; this code tells the caller that the file was there before.
    if (exists && (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS))
    {
        SetLastError(ERROR_ALREADY_EXISTS);
    }
    else
    {
        SetLastError(ERROR_SUCCESS);
    }
    return InsertHandle(file);
}

BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                     LPOVERLAPPED lpOverlapped)
{
    if (lpNumberOfBytesRead)
    {
        *lpNumberOfBytesRead = 0;
    }
    const auto file = LookupFile(hFile);
    if (!file)
    {
        return FailBool(ERROR_INVALID_HANDLE);
    }
    // Execute access opens the host file for reading, yet does not allow reading data through the
    // handle.
    if (file->directory || !(file->access & FILE_READ_DATA))
    {
        return FailBool(ERROR_ACCESS_DENIED);
    }
    if (!lpBuffer && nNumberOfBytesToRead)
    {
        return FailBool(ERROR_INVALID_USER_BUFFER);
    }
    auto* out = static_cast<char*>(lpBuffer);
    size_t total = 0;
    off_t offset = 0;
    if (lpOverlapped)
    {
        // Widened before the shift, as a 32-bit value cannot be shifted by 32. OffsetHigh 1 and
        // Offset 0x10 give 0x100000010.
        offset = static_cast<off_t>((static_cast<uint64_t>(lpOverlapped->u.s.OffsetHigh) << 32) |
                                    lpOverlapped->u.s.Offset);
    }
    // The host may return fewer bytes than asked, so the loop goes on from where it stopped until
    // the buffer is full or the file ends.
    while (total < nNumberOfBytesToRead)
    {
        // With an OVERLAPPED the position comes from the caller and the file pointer does not
        // move; otherwise the pointer advances with the bytes read.
        const ssize_t n = lpOverlapped
                              ? ::pread(file->Descriptor(), out + total, nNumberOfBytesToRead - total,
                                        offset + static_cast<off_t>(total))
                              : ::read(file->Descriptor(), out + total, nNumberOfBytesToRead - total);
        if (n < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            return FailBool(WinErrorFromErrno(errno));
        }
        if (n == 0)
        {
            break;
        }
        total += static_cast<size_t>(n);
    }
    if (lpNumberOfBytesRead)
    {
        *lpNumberOfBytesRead = static_cast<DWORD>(total);
    }
    if (lpOverlapped)
    {
        lpOverlapped->InternalHigh = total;
        // At the end of the file a read with an OVERLAPPED fails with ERROR_HANDLE_EOF, while one
        // without succeeds with a count of 0.
        if (total == 0 && nNumberOfBytesToRead)
        {
            return FailBool(ERROR_HANDLE_EOF);
        }
    }
    return TRUE;
}

BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                      LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped)
{
    if (lpNumberOfBytesWritten)
    {
        *lpNumberOfBytesWritten = 0;
    }
    const auto file = LookupFile(hFile);
    if (!file)
    {
        return FailBool(ERROR_INVALID_HANDLE);
    }
    if (file->directory || !(file->access & kWriteRights))
    {
        return FailBool(ERROR_ACCESS_DENIED);
    }
    if (!lpBuffer && nNumberOfBytesToWrite)
    {
        return FailBool(ERROR_INVALID_USER_BUFFER);
    }
    const auto* in = static_cast<const char*>(lpBuffer);
    size_t total = 0;
    off_t offset = 0;
    // Append rights without FILE_WRITE_DATA: each call starts at the end of the file, wherever the
    // pointer was, unless an OVERLAPPED gives the offset.
    const bool appendOnly = !(file->access & FILE_WRITE_DATA);
    if (lpOverlapped)
    {
        offset = static_cast<off_t>((static_cast<uint64_t>(lpOverlapped->u.s.OffsetHigh) << 32) |
                                    lpOverlapped->u.s.Offset);
    }
    else if (appendOnly)
    {
        ::lseek(file->Descriptor(), 0, SEEK_END);
    }
    // Continues after a short write with the bytes still left, and repeats a call broken off by a
    // signal.
    while (total < nNumberOfBytesToWrite)
    {
        const ssize_t n = lpOverlapped
                              ? ::pwrite(file->Descriptor(), in + total, nNumberOfBytesToWrite - total,
                                         offset + static_cast<off_t>(total))
                              : ::write(file->Descriptor(), in + total, nNumberOfBytesToWrite - total);
        if (n < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            // Bytes written before the error are in the file, so their count is reported along
            // with the failure.
            if (lpNumberOfBytesWritten)
            {
                *lpNumberOfBytesWritten = static_cast<DWORD>(total);
            }
            return FailBool(WinErrorFromErrno(errno));
        }
        total += static_cast<size_t>(n);
    }
    if (lpNumberOfBytesWritten)
    {
        *lpNumberOfBytesWritten = static_cast<DWORD>(total);
    }
    return TRUE;
}

namespace
{

// Shared by both pointer functions. It works out the target first, so that a position before the
// start gets its own error: from position 10 a distance of -20 gives -10, and the pointer stays at
// 10.
bool Seek(HANDLE hFile, int64_t distance, DWORD method, int64_t& result)
{
    const auto file = LookupFile(hFile);
    if (!file)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    int whence = SEEK_SET;
    int64_t base = 0;
    switch (method)
    {
        case FILE_BEGIN:
            break;
        case FILE_CURRENT:
            // base serves the check only; the move itself is left to lseek with the matching
            // whence.
            whence = SEEK_CUR;
            base = ::lseek(file->Descriptor(), 0, SEEK_CUR);
            break;
        case FILE_END:
        {
            whence = SEEK_END;
            struct stat st;
            ::fstat(file->Descriptor(), &st);
            base = st.st_size;
            break;
        }
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
    }
    if (base + distance < 0)
    {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return false;
    }
    // A position beyond the end is accepted; the file does not grow until something is written
    // there or SetEndOfFile is called.
    const off_t at = ::lseek(file->Descriptor(), static_cast<off_t>(distance), whence);
    if (at < 0)
    {
        SetLastError(WinErrorFromErrno(errno));
        return false;
    }
    result = at;
    return true;
}

}  // namespace

DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                            DWORD dwMoveMethod)
{
    // With a high part, both halves go through unsigned types so the sign of the low one cannot
    // spill into the high one: high -1 and low -16 join to 0xFFFFFFFFFFFFFFF0, which is -16.
    // Without it the low part is a signed distance by itself.
    const int64_t distance =
        lpDistanceToMoveHigh
            ? static_cast<int64_t>(
                  (static_cast<uint64_t>(static_cast<uint32_t>(*lpDistanceToMoveHigh)) << 32) |
                  static_cast<uint32_t>(lDistanceToMove))
            : static_cast<int64_t>(lDistanceToMove);
    int64_t result = 0;
    if (!Seek(hFile, distance, dwMoveMethod, result))
    {
        return INVALID_SET_FILE_POINTER;
    }
    if (lpDistanceToMoveHigh)
    {
        *lpDistanceToMoveHigh = static_cast<LONG>(result >> 32);
    }
    else if (result > 0xFFFFFFFFll)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    // A low part of all ones is a valid position; callers tell it from failure by the last error.
    SetLastError(ERROR_SUCCESS);
    // The low 32 bits; position 0x100000010 returns 0x10, with 1 in the high part.
    return static_cast<DWORD>(result);
}

// The distance is 64 bits wide and the result has its own place, so the return value alone tells
// success. Moving by 0 from FILE_CURRENT reads the position.
BOOL WINAPI SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove, PLARGE_INTEGER lpNewFilePointer,
                             DWORD dwMoveMethod)
{
    int64_t result = 0;
    if (!Seek(hFile, liDistanceToMove.QuadPart, dwMoveMethod, result))
    {
        return FALSE;
    }
    if (lpNewFilePointer)
    {
        lpNewFilePointer->QuadPart = result;
    }
    return TRUE;
}

BOOL WINAPI SetEndOfFile(HANDLE hFile)
{
    const auto file = LookupFile(hFile);
    if (!file)
    {
        return FailBool(ERROR_INVALID_HANDLE);
    }
    // An append-only handle may not move the end of the file.
    if (!(file->access & FILE_WRITE_DATA))
    {
        return FailBool(ERROR_ACCESS_DENIED);
    }
    // The file is cut or extended to the current pointer. For a file of 100 bytes, a pointer at 40
    // leaves 40, and one at 150 adds 50 zero bytes.
    const off_t at = ::lseek(file->Descriptor(), 0, SEEK_CUR);
    if (at < 0 || ::ftruncate(file->Descriptor(), at) != 0)
    {
        return FailBool(WinErrorFromErrno(errno));
    }
    return TRUE;
}

BOOL WINAPI FlushFileBuffers(HANDLE hFile)
{
    const auto file = LookupFile(hFile);
    if (!file)
    {
        return FailBool(ERROR_INVALID_HANDLE);
    }
    if (!(file->access & kWriteRights))
    {
        return FailBool(ERROR_ACCESS_DENIED);
    }
    // Waits until the data, and the metadata needed to read it back, are on the device; changed
    // times alone may be left for later.
    if (::fdatasync(file->Descriptor()) != 0)
    {
        return FailBool(WinErrorFromErrno(errno));
    }
    return TRUE;
}

BOOL WINAPI GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize)
{
    const auto file = LookupFile(hFile);
    if (!file)
    {
        return FailBool(ERROR_INVALID_HANDLE);
    }
    struct stat st;
    if (::fstat(file->Descriptor(), &st) != 0)
    {
        return FailBool(WinErrorFromErrno(errno));
    }
    if (lpFileSize)
    {
        // The host gives folders a size of their own, which is hidden from the caller as 0.
        lpFileSize->QuadPart = file->directory ? 0 : st.st_size;
    }
    return TRUE;
}

DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh)
{
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(hFile, &size))
    {
        return INVALID_FILE_SIZE;
    }
    if (lpFileSizeHigh)
    {
        *lpFileSizeHigh = static_cast<DWORD>(static_cast<uint64_t>(size.QuadPart) >> 32);
    }
    // A size whose low part is all ones looks like INVALID_FILE_SIZE, so the last error has to
    // tell them apart: 0x1FFFFFFFF returns 0xFFFFFFFF with a high part of 1.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size.QuadPart);
}

DWORD WINAPI GetFileType(HANDLE hFile)
{
    // Needs the object only and not its descriptor, so asking the type does not open a reopened
    // file.
    const auto file = LookupFile(hFile);
    if (!file)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FILE_TYPE_UNKNOWN;
    }
    return FILE_TYPE_DISK;
}

BOOL WINAPI GetFileTime(HANDLE hFile, LPFILETIME lpCreationTime, LPFILETIME lpLastAccessTime,
                        LPFILETIME lpLastWriteTime)
{
    const auto file = LookupFile(hFile);
    if (!file)
    {
        return FailBool(ERROR_INVALID_HANDLE);
    }
    if (!(file->access & (FILE_READ_ATTRIBUTES | FILE_READ_DATA)))
    {
        return FailBool(ERROR_ACCESS_DENIED);
    }
    struct stat st;
    // Descriptor first waits for times still on their way through a parked descriptor, so the
    // values read here include them.
    if (::fstat(file->Descriptor(), &st) != 0)
    {
        return FailBool(WinErrorFromErrno(errno));
    }
    const EntryInfo info = DescribeEntry(file->host, st);
    if (lpCreationTime)
    {
        *lpCreationTime = ToFILETIME(info.creation);
    }
    if (lpLastAccessTime)
    {
        *lpLastAccessTime = ToFILETIME(info.lastAccess);
    }
    if (lpLastWriteTime)
    {
        *lpLastWriteTime = ToFILETIME(info.lastWrite);
    }
    return TRUE;
}

BOOL WINAPI SetFileTime(HANDLE hFile, const FILETIME* lpCreationTime, const FILETIME* lpLastAccessTime,
                        const FILETIME* lpLastWriteTime)
{
    const auto file = LookupFile(hFile);
    if (!file)
    {
        return FailBool(ERROR_INVALID_HANDLE);
    }
    if (!(file->access & FILE_WRITE_ATTRIBUTES))
    {
        return FailBool(ERROR_ACCESS_DENIED);
    }
    // A time of zero (or all ones) leaves that time alone, as Windows does.
    auto given = [](const FILETIME* ft)
    {
        // A missing pointer counts the same as a time to leave alone.
        if (!ft)
        {
            return false;
        }
        const uint64_t v = FromFILETIME(*ft);
        return v != 0 && v != ~0ull;
    };
    timespec times[2];
    // UTIME_OMIT tells the host to keep that time, so either one can be set without reading the
    // other first.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_nsec = UTIME_OMIT;
    if (given(lpLastAccessTime))
    {
        times[0] = TimespecFromFileTime(FromFILETIME(*lpLastAccessTime));
    }
    if (given(lpLastWriteTime))
    {
        times[1] = TimespecFromFileTime(FromFILETIME(*lpLastWriteTime));
    }
    // Uses fd if the file is open, the parked descriptor if the open is still pending, and the
    // path if there is neither. It does not call Descriptor, as setting times must not force the
    // open.
    if (file->openFlags.load(std::memory_order_acquire) < 0)
    {
        if (::futimens(file->fd, times) != 0)
        {
            return FailBool(WinErrorFromErrno(errno));
        }
    }
    else
    {
        // Held while the times are handed over, so Descriptor on another thread cannot open the
        // file between the check and the handover.
        std::lock_guard lock(file->openLock);
        if (file->openFlags.load(std::memory_order_relaxed) < 0)
        {
            if (::futimens(file->fd, times) != 0)
            {
                return FailBool(WinErrorFromErrno(errno));
            }
        }
        else if (file->parked >= 0)
        {
            // With both times omitted there is nothing to hand over; a creation time is still
            // stored below.
            if (times[0].tv_nsec != UTIME_OMIT || times[1].tv_nsec != UTIME_OMIT)
            {
                closer::SetTimes(file->parked, times);
            }
        }
        else if (::utimensat(AT_FDCWD, file->host.c_str(), times, 0) != 0)
        {
            return FailBool(WinErrorFromErrno(errno));
        }
    }
    // The host calls above take no creation time, so it is kept in the side store under the path
    // and inode.
    if (given(lpCreationTime))
    {
        sidestore::SetCreationTime(file->host, file->inode, FromFILETIME(*lpCreationTime));
    }
    return TRUE;
}

BOOL WINAPI GetFileInformationByHandle(HANDLE hFile, LPBY_HANDLE_FILE_INFORMATION lpFileInformation)
{
    const auto file = LookupFile(hFile);
    if (!file)
    {
        return FailBool(ERROR_INVALID_HANDLE);
    }
    struct stat st;
    if (::fstat(file->Descriptor(), &st) != 0)
    {
        return FailBool(WinErrorFromErrno(errno));
    }
    const EntryInfo info = DescribeEntry(file->host, st);
    // Built apart and copied at the end, so a failure leaves the caller's structure untouched.
    BY_HANDLE_FILE_INFORMATION out{};
    out.dwFileAttributes = info.attributes;
    out.ftCreationTime = ToFILETIME(info.creation);
    out.ftLastAccessTime = ToFILETIME(info.lastAccess);
    out.ftLastWriteTime = ToFILETIME(info.lastWrite);
    out.dwVolumeSerialNumber = static_cast<DWORD>(st.st_dev);
    // Split into 32-bit halves: a size of 5368709120 bytes (0x140000000) gives high 1 and low
    // 0x40000000.
    out.nFileSizeHigh = static_cast<DWORD>(info.size >> 32);
    out.nFileSizeLow = static_cast<DWORD>(info.size);
    out.nNumberOfLinks = static_cast<DWORD>(st.st_nlink);
    // The inode serves as the file index; two handles with the same index and volume number are on
    // the same file.
    out.nFileIndexHigh = static_cast<DWORD>(static_cast<uint64_t>(st.st_ino) >> 32);
    out.nFileIndexLow = static_cast<DWORD>(st.st_ino);
    *lpFileInformation = out;
    return TRUE;
}
