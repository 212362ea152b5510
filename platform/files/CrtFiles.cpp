// The run time's low-level file functions: descriptors over host files found through the drive
// table, folders, and temporary names.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "errhandlingapi.h"
#include "fileapi.h"
#include "files/FileInfo.h"
#include "files/JustClosed.h"
#include "files/OpenFiles.h"
#include "files/PathMapping.h"
#include "files/PathResolve.h"
#include "files/SideStore.h"
#include "handleapi.h"
#include "processenv.h"
#include "wincrt_io.h"
#include "wincrt_stdio.h"
#include "winerror.h"

using namespace winplatform;

namespace
{

// Descriptors of _wopen, each one open of the layer's share-mode table (share read and write,
// as the run time opens files), kept until _close; indexed by the host descriptor, which the
// system keeps small. A descriptor taken over from a handle is open without an object.
struct Descriptors
{
    // `open` is kept apart from `file` because a null `file` is a valid entry: a descriptor taken
    // over from a handle.
    struct Entry
    {
        bool open = false;
        std::shared_ptr<FileObject> file;
    };
    std::mutex lock;
    std::vector<Entry> byFd;

    // Called with `lock` held.
    void Add(int fd, std::shared_ptr<FileObject> file)
    {
        // Grows to at least double, so rising descriptors do not resize each time: descriptor 3 in
        // an empty table makes 4 entries, descriptor 4 then makes 8.
        if (static_cast<std::size_t>(fd) >= byFd.size())
        {
            byFd.resize(std::max<std::size_t>(static_cast<std::size_t>(fd) + 1, 2 * byFd.size()));
        }
        byFd[static_cast<std::size_t>(fd)] = Entry{true, std::move(file)};
    }
    // The pointer leads into the vector, so it holds only while `lock` is held; a later Add may
    // move the entries. Negative and too large numbers give null.
    Entry* Find(int fd)
    {
        return fd >= 0 && static_cast<std::size_t>(fd) < byFd.size() &&
                       byFd[static_cast<std::size_t>(fd)].open
                   ? &byFd[static_cast<std::size_t>(fd)]
                   : nullptr;
    }
};

// Never destroyed: exit handlers and other statics' destructors still close descriptors.
Descriptors& Table()
{
    static Descriptors* const table = new Descriptors;
    return *table;
}

// The answer is a snapshot, as the lock is released on return. Only descriptors added by _wopen or
// _open_osfhandle are known here.
bool IsOpen(int fd)
{
    Descriptors& table = Table();
    std::lock_guard guard(table.lock);
    return table.Find(fd) != nullptr;
}

int FailErrno(int e)
{
    errno = e;
    return -1;
}

// errno for a Windows error of the folder functions, as the run time maps them.
int ErrnoFromWinError(DWORD error)
{
    switch (error)
    {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_FILENAME_EXCED_RANGE:
            return ENOENT;
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS:
            return EEXIST;
        case ERROR_DIR_NOT_EMPTY:
            return ENOTEMPTY;
        case ERROR_DIRECTORY:
            return ENOENT;
        case ERROR_INVALID_PARAMETER:
            return EINVAL;
        // Whatever is not listed, such as a denied access or a sharing violation, becomes EACCES.
        default:
            return EACCES;
    }
}

// False for a missing path as well as for a file.
bool IsFolder(const std::u16string& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// An empty folder stays empty, so that a relative name does not turn into one at the drive's root.
// Either slash at the end counts.
std::u16string WithBackslash(std::u16string folder)
{
    if (!folder.empty() && folder.back() != u'\\' && folder.back() != u'/')
    {
        folder += u'\\';
    }
    return folder;
}

// `letters` may be at most 32, the size of the byte buffer; the callers ask for 6 and 12. A byte
// picks its letter by the remainder: 40 % 36 is 4, an "e".
std::u16string RandomSuffix(size_t letters)
{
    static constexpr char16_t kAlphabet[] = u"abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[32];
    // When the system gives too few random bytes, rand() fills in. Weaker names are tolerable
    // because both callers try again when a name is taken.
    if (letters > sizeof bytes || getrandom(bytes, letters, 0) != static_cast<ssize_t>(letters))
    {
        for (size_t i = 0; i < letters && i < sizeof bytes; ++i)
        {
            bytes[i] = static_cast<unsigned char>(std::rand());
        }
    }
    std::u16string suffix;
    for (size_t i = 0; i < letters; ++i)
    {
        suffix += kAlphabet[bytes[i] % 36];
    }
    return suffix;
}

}  // namespace

namespace
{

// Differs from -1, the ordinary failure, and from every descriptor. It stays between OpenResolved
// and _wopen and is never given to a program.
constexpr int kExistsAfterAll = -2;

// The process's file creation mask, read once (umask cannot be read without being set, which would
// race with other threads' creates); programs of this kind do not change it.
mode_t CreationMask()
{
    static const mode_t mask = []
    {
        // The usual mask, kept when the status file cannot be read or has no such line.
        mode_t read = 022;
        if (FILE* status = std::fopen("/proc/self/status", "re"))
        {
            char line[256];
            while (std::fgets(line, sizeof line, status))
            {
                unsigned value = 0;
                // The blank in the format also matches the tab in the file, and %o reads the
                // digits as octal: 0022 gives 18 in decimal.
                if (std::sscanf(line, "Umask: %o", &value) == 1)
                {
                    read = static_cast<mode_t>(value);
                    break;
                }
            }
            std::fclose(status);
        }
        return read;
    }();
    return mask;
}

// _wopen once its arguments are checked. `fromListing`: a name to be created is looked up in its
// folder's listing, and created exclusively; kExistsAfterAll when it was there after all.
int OpenResolved(const WCHAR* filename, int oflag, int pmode, bool fromListing)
{
    // _O_RDONLY is 0, so reading only means that neither of the other two bits is set.
    const int access = oflag & (_O_RDONLY | _O_WRONLY | _O_RDWR);
    // Truncating changes the file even when it is opened for reading only, so it counts as writing
    // for the read-only test.
    const bool writing = access != _O_RDONLY || (oflag & _O_TRUNC);
    ResolvedPath path;
    if (ResolvePath(filename, path, fromListing ? ResolveForCreate : ResolveDefault) != 0)
    {
        return FailErrno(ENOENT);
    }
    std::string host = path.hostText.empty() ? path.host.native() : std::move(path.hostText);
    struct stat st;
    const bool exists = path.exists && StatResolved(path, st);
    if (exists)
    {
        if ((oflag & _O_CREAT) && (oflag & _O_EXCL))
        {
            return FailErrno(EEXIST);
        }
        // A folder is refused for any access, a read-only file only for writing.
        if (S_ISDIR(st.st_mode) || (writing && IsReadOnly(host, st)))
        {
            return FailErrno(EACCES);
        }
    }
    else if (!(oflag & _O_CREAT) || !path.parentExists)
    {
        return FailErrno(ENOENT);
    }

    int flags = O_CLOEXEC | (access == _O_WRONLY ? O_WRONLY : access == _O_RDWR ? O_RDWR : O_RDONLY);
    flags |= (oflag & _O_APPEND) ? O_APPEND : 0;
    flags |= (oflag & _O_TRUNC) ? O_TRUNC : 0;
    flags |= (oflag & _O_CREAT) ? O_CREAT : 0;
    // A name the listing did not show is created exclusively, even if the caller did not ask for
    // that. Should the file be there after all, the open fails instead of opening a file whose
    // folder and read-only checks were skipped.
    flags |= (oflag & _O_EXCL) || (fromListing && !exists) ? O_EXCL : 0;
    // Truncation happens within the open, before RegisterOpen could refuse, so the other openers'
    // share modes must be asked first.
    if (exists && (oflag & _O_TRUNC))
    {
        if (CheckWriteAllowed(st.st_dev, st.st_ino) != 0)
        {
            return FailErrno(EACCES);
        }
    }
    const int fd = ::open(host.c_str(), flags, 0666);
    // Only when the exclusive flag was added here. If the caller asked for it, EEXIST is the true
    // answer and goes back to him.
    if (fd < 0 && errno == EEXIST && fromListing && !exists && !(oflag & _O_EXCL))
    {
        return kExistsAfterAll;
    }
    if (fd < 0)
    {
        // The host's errors for a folder, a forbidden operation and a read-only volume all become
        // EACCES.
        return FailErrno(errno == EISDIR || errno == EPERM || errno == EROFS ? EACCES : errno);
    }
    // A file an extraction creates is not looked at: its inode is learned where it is needed.
    const bool unseen = !exists && (flags & O_EXCL) && NotingClosedFiles() && !(oflag & _O_TEMPORARY);
    if (unseen)
    {
        // Zero stands for "not looked at". The mode is worked out as the kernel does it: 0666 with
        // a mask of 022 gives 0644.
        st.st_dev = 0;
        st.st_ino = 0;
        st.st_mode = S_IFREG | (0666 & ~CreationMask());
    }
    else if (::fstat(fd, &st) != 0)
    {
        // Saved first, because close may change `errno`.
        const int e = errno;
        ::close(fd);
        return FailErrno(e);
    }
    auto file = std::make_shared<FileObject>();
    file->fd = fd;
    file->host = std::move(host);
    // Each half is added unless the access is purely the other one, so _O_RDWR gets both.
    file->access = (access != _O_WRONLY ? GENERIC_READ : 0) | (access != _O_RDONLY ? GENERIC_WRITE : 0);
    file->access = MapFileAccess(file->access);
    file->share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    file->deleteOnClose = (oflag & _O_TEMPORARY) != 0;
    file->created = !exists;
    file->device = st.st_dev;
    file->inode = st.st_ino;
    if (NotingClosedFiles() && !file->deleteOnClose)
    {
        file->name = filename;
        file->mode = st.st_mode;
    }
    if (RegisterOpen(*file) != 0)
    {
        // The object closes the descriptor it holds. Clearing it leaves the one close below; a
        // second could hit a descriptor another thread has just been given.
        file->fd = -1;
        ::close(fd);
        return FailErrno(EACCES);
    }
    if (!exists)
    {
        NoteEntryAdded(file->host, std::move(path.listedKey));
        // A record left by an earlier file of this name (whose inode the new one may reuse) is not
        // the new file's.
        sidestore::Created(file->host, st.st_ino);
        // Without write permission in `pmode`, the new file is marked read-only in the attributes
        // store alone. The host file keeps its ordinary mode, and this descriptor can still write
        // to it.
        if ((oflag & _O_CREAT) && !(pmode & _S_IWRITE))
        {
            sidestore::SetAttributes(file->host, st.st_ino, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
        }
    }
    Descriptors& table = Table();
    std::lock_guard guard(table.lock);
    // Added last, so the table never shows a descriptor whose registration failed.
    table.Add(fd, std::move(file));
    return fd;
}

}  // namespace

int _wopen(const WCHAR* filename, int oflag, int pmode)
{
    const int access = oflag & (_O_RDONLY | _O_WRONLY | _O_RDWR);
    constexpr int kKnown = _O_WRONLY | _O_RDWR | _O_APPEND | _O_RANDOM | _O_SEQUENTIAL | _O_TEMPORARY |
                           _O_NOINHERIT | _O_CREAT | _O_TRUNC | _O_EXCL | _O_SHORT_LIVED | _O_TEXT |
                           _O_BINARY;
    // Refuses both access bits together, unknown flags, text with binary, and permission bits
    // other than read and write. `pmode` is looked at only when a file may be created.
    if (!filename || access == (_O_WRONLY | _O_RDWR) || (oflag & ~kKnown) ||
        ((oflag & _O_TEXT) && (oflag & _O_BINARY)) ||
        ((oflag & _O_CREAT) && (pmode & ~(_S_IREAD | _S_IWRITE))))
    {
        return FailErrno(EINVAL);
    }
    // With _O_CREAT the first try trusts the folder's listing. If the file turns up after all, the
    // second try looks it up in the ordinary way and runs the checks for an existing file.
    const int fd = OpenResolved(filename, oflag, pmode, (oflag & _O_CREAT) != 0);
    return fd == kExistsAfterAll ? OpenResolved(filename, oflag, pmode, false) : fd;
}

int _read(int fd, void* buffer, unsigned int count)
{
    if (!IsOpen(fd))
    {
        return FailErrno(EBADF);
    }
    if (!buffer && count)
    {
        return FailErrno(EINVAL);
    }
    // The length is capped at the largest int, since the count read has to fit the return type.
    const ssize_t done = ::read(fd, buffer, count > 0x7FFFFFFF ? 0x7FFFFFFF : count);
    return done < 0 ? -1 : static_cast<int>(done);
}

int _write(int fd, const void* buffer, unsigned int count)
{
    // No table look-up and no lock: crash handlers write their last lines through here. A
    // descriptor that is not open fails in the system call with EBADF all the same.
    if (!buffer && count)
    {
        return FailErrno(EINVAL);
    }
    const auto* bytes = static_cast<const char*>(buffer);
    unsigned int total = 0;
    // Goes on after a short write until all is written. If an error comes after some bytes went
    // out, their count is returned rather than -1, so the caller can tell how far it got.
    while (total < count)
    {
        const unsigned int left = count - total;
        const ssize_t n = ::write(fd, bytes + total, left > 0x7FFFFFFF ? 0x7FFFFFFF : left);
        if (n < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            return total > 0 ? static_cast<int>(total) : -1;
        }
        total += static_cast<unsigned int>(n);
    }
    return static_cast<int>(total);
}

int64_t _lseeki64(int fd, int64_t offset, int origin)
{
    if (!IsOpen(fd))
    {
        return FailErrno(EBADF);
    }
    if (origin != SEEK_SET && origin != SEEK_CUR && origin != SEEK_END)
    {
        return FailErrno(EINVAL);
    }
    const off_t at = ::lseek(fd, offset, origin);
    // Whatever the host's reason, a failed seek is reported as EINVAL.
    return at < 0 ? FailErrno(EINVAL) : static_cast<int64_t>(at);
}

long _lseek(int fd, long offset, int origin)
{
    // long is 32 bits on Windows: the offset and the answer stay within it.
    const int64_t at = _lseeki64(fd, static_cast<int32_t>(offset), origin);
    // The end of a 3 GiB file lies at 3221225472, above the limit of 2147483647, and gives EINVAL.
    // A failure of -1 passes through with its `errno`.
    if (at > 0x7FFFFFFF)
    {
        return FailErrno(EINVAL);
    }
    return static_cast<long>(at);
}

// The entry is emptied under the lock, but the file is closed after it is released, so a slow
// close holds up no one else. The order also keeps the table right: the kernel cannot give the
// number out again before the close, and by then the entry is free.
int _close(int fd)
{
    std::shared_ptr<FileObject> file;
    {
        Descriptors& table = Table();
        std::lock_guard guard(table.lock);
        Descriptors::Entry* entry = table.Find(fd);
        if (!entry)
        {
            return FailErrno(EBADF);
        }
        file = std::move(entry->file);
        entry->open = false;
    }
    // The object closes the host descriptor and leaves the share-mode table; a descriptor taken
    // over from a handle has no object and is closed here.
    if (file)
    {
        file.reset();
    }
    else
    {
        ::close(fd);
    }
    return 0;
}

// On success the handle is used up and the caller owns only the descriptor, to be ended with
// _close. On failure the handle stays open and remains the caller's. The new number is 3 or
// higher, which keeps clear of the standard streams.
int _open_osfhandle(intptr_t osfhandle, int)
{
    const HANDLE handle = reinterpret_cast<HANDLE>(osfhandle);
    const auto file = LookupFile(handle);
    // Folders and handles without a host descriptor have nothing that could be read or written
    // through a number.
    if (!file || file->directory || file->Descriptor() < 0)
    {
        return FailErrno(EBADF);
    }
    // A descriptor of its own that shares the file's position; never inherited by programs started
    // later (the layer passes inheritable handles itself).
    const int fd = ::fcntl(file->Descriptor(), F_DUPFD_CLOEXEC, 3);
    if (fd < 0)
    {
        return -1;
    }
    // Only after the duplicate exists, which keeps the open file and its position alive.
    CloseHandle(handle);
    Descriptors& table = Table();
    std::lock_guard guard(table.lock);
    // No object goes with it, which tells _close to close the host descriptor itself.
    table.Add(fd, nullptr);
    return fd;
}

int _wmkdir(const WCHAR* dirname)
{
    if (!dirname)
    {
        return FailErrno(EINVAL);
    }
    // The Windows call does the work and leaves its reason in the last error, which must be read
    // before anything else can change it.
    return CreateDirectoryW(dirname, nullptr) ? 0 : FailErrno(ErrnoFromWinError(GetLastError()));
}

int _wrmdir(const WCHAR* dirname)
{
    if (!dirname)
    {
        return FailErrno(EINVAL);
    }
    return RemoveDirectoryW(dirname) ? 0 : FailErrno(ErrnoFromWinError(GetLastError()));
}

// With a null `absPath` the result is allocated and the caller releases it with free; otherwise it
// is written to the caller's buffer. Nothing is looked up on disk for the answer's sake: the path
// need not exist.
WCHAR* _wfullpath(WCHAR* absPath, const WCHAR* relPath, size_t maxLength)
{
    // A null or empty name stands for the current folder.
    const WCHAR* name = relPath != nullptr && *relPath != 0 ? relPath : u".";
    // Asked with no buffer, the call returns the length needed including the closing zero.
    const DWORD needed = GetFullPathNameW(name, 0, nullptr, nullptr);
    if (needed == 0)
    {
        errno = EINVAL;
        return nullptr;
    }
    if (absPath == nullptr)
    {
        // At least MAX_PATH characters, so a caller may rely on that much room even for a short
        // path.
        const size_t size = std::max<size_t>(MAX_PATH, needed);
        auto* block = static_cast<WCHAR*>(std::malloc(size * sizeof(WCHAR)));
        if (block == nullptr)
        {
            errno = ENOMEM;
            return nullptr;
        }
        if (GetFullPathNameW(name, static_cast<DWORD>(size), block, nullptr) == 0)
        {
            std::free(block);
            errno = EINVAL;
            return nullptr;
        }
        return block;
    }
    if (maxLength == 0)
    {
        errno = EINVAL;
        return nullptr;
    }
    // `needed` counts the closing zero: C:\a needs 5, so a buffer of 5 is enough and one of 4
    // gives ERANGE.
    if (needed > maxLength)
    {
        errno = ERANGE;
        return nullptr;
    }
    GetFullPathNameW(name, static_cast<DWORD>(maxLength), absPath, nullptr);
    return absPath;
}

// Only finds a name that is free at the moment and creates nothing, so another program may take it
// before the caller does. The caller releases the result with free.
WCHAR* _wtempnam(const WCHAR* dir, const WCHAR* prefix)
{
    std::u16string folder;
    WCHAR tmp[32768];
    const DWORD length = GetEnvironmentVariableW(u"TMP", tmp, 32768);
    // The TMP variable wins over `dir` if it names an existing folder. A length of 0 means it is
    // unset or empty, 32768 or more that it did not fit.
    if (length > 0 && length < 32768 && IsFolder(tmp))
    {
        folder = tmp;
    }
    else if (dir && *dir && IsFolder(dir))
    {
        folder = dir;
    }
    else
    {
        folder = CurrentDirectory();
    }
    folder = WithBackslash(folder);
    const std::u16string stem = folder + (prefix ? std::u16string(prefix) : std::u16string());
    for (int attempt = 0; attempt < 1000; ++attempt)
    {
        const std::u16string name = stem + RandomSuffix(6);
        // A name that has attributes is taken, so another suffix is tried; after 1000 such names
        // the call gives up with EEXIST.
        if (GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES)
        {
            continue;
        }
        auto* copy = static_cast<WCHAR*>(std::malloc((name.size() + 1) * sizeof(WCHAR)));
        if (!copy)
        {
            errno = ENOMEM;
            return nullptr;
        }
        std::memcpy(copy, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
        return copy;
    }
    errno = EEXIST;
    return nullptr;
}

namespace winplatform
{

// Creates an empty file, closes it and hands back its Windows name, so unlike _wtempnam the name
// is already taken when the caller gets it. `created` is written only on success, and removing the
// file is left to the caller.
DWORD CreateTempFile(const WCHAR* prefix, const WCHAR* folder, std::u16string* created)
{
    if (!prefix || !created)
    {
        return ERROR_INVALID_PARAMETER;
    }
    std::u16string base;
    if (folder && *folder)
    {
        base = folder;
    }
    else
    {
        WCHAR temp[MAX_PATH + 1];
        const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
        // A length above MAX_PATH means the buffer was too small and holds no usable path.
        if (length == 0 || length > MAX_PATH)
        {
            return GetLastError() ? GetLastError() : ERROR_PATH_NOT_FOUND;
        }
        base = temp;
    }
    if (!IsFolder(base))
    {
        return ERROR_PATH_NOT_FOUND;
    }
    // `prefix` follows the folder directly: prefix "abc" gives names of "abc" and 12 random
    // letters or digits.
    base = WithBackslash(base) + prefix;
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const std::u16string name = base + RandomSuffix(12);
        ResolvedPath path;
        if (const DWORD error = ResolvePath(name, path))
        {
            return error;
        }
        // O_EXCL makes the test and the creation one step, so two processes cannot get the same
        // file. Mode 0600 keeps it to its owner.
        const int fd = ::open(path.host.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
        {
            // Only a taken name is worth another try; any other failure would come again and ends
            // the call.
            if (errno == EEXIST)
            {
                continue;
            }
            return ERROR_ACCESS_DENIED;
        }
        ::close(fd);
        // The file was made directly on the host, so the layer has to be told of the new name.
        NoteEntryAdded(path.host);
        *created = name;
        return ERROR_SUCCESS;
    }
    return ERROR_FILE_EXISTS;
}

}  // namespace winplatform

FILE* _wfopen(const WCHAR* filename, const WCHAR* mode)
{
    if (filename == nullptr || mode == nullptr || *filename == 0)
    {
        errno = EINVAL;
        return nullptr;
    }
    // The host's fopen gets the mode without the text/binary letter.
    std::string hostMode;
    bool writes = false;
    for (const WCHAR* m = mode; *m != 0; ++m)
    {
        const WCHAR c = *m;
        // The first letter must be r, w or a, and the later ones only +, b or t. Anything else,
        // such as a "ccs=" part, fails with EINVAL.
        if (m == mode ? !(c == u'r' || c == u'w' || c == u'a') : !(c == u'+' || c == u'b' || c == u't'))
        {
            errno = EINVAL;
            return nullptr;
        }
        // A plus makes even "r" a writing mode, so "r+" is refused on a read-only file.
        writes = writes || c == u'w' || c == u'a' || c == u'+';
        // "r+t" leaves "r+" here and becomes "r+b" at the end; "w" becomes "wb".
        if (c != u't' && c != u'b')
        {
            hostMode += static_cast<char>(c);
        }
    }
    // An empty mode passes the loop without a single test, so it is caught here.
    if (hostMode.empty())
    {
        errno = EINVAL;
        return nullptr;
    }
    const auto host = winplatform::HostPathFor(filename);
    if (!host)
    {
        errno = ENOENT;
        return nullptr;
    }
    // Folders and the layer's read-only mark refuse as Windows' run time does.
    const DWORD attributes = GetFileAttributesW(filename);
    // A missing file has no attributes and is let through: the host's fopen then creates it for w
    // and a, or fails for r.
    if (attributes != INVALID_FILE_ATTRIBUTES && ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
                                                  (writes && (attributes & FILE_ATTRIBUTE_READONLY) != 0)))
    {
        errno = EACCES;
        return nullptr;
    }
    hostMode += 'b';
    return std::fopen(host->c_str(), hostMode.c_str());
}
