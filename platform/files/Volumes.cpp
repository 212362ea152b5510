// Volumes and drives from the machine's drive table, and temporary names.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <random>

#include "errhandlingapi.h"
#include "fileapi.h"
#include "files/BufferOut.h"
#include "files/CaseFold.h"
#include "files/Environment.h"
#include "files/FileErrors.h"
#include "files/PathResolve.h"
#include "kernel/Utf.h"
#include "machine/Machine.h"
#include "winerror.h"

using namespace winplatform;

namespace
{

// Records the last error and returns FALSE, for the functions here that report failure as a BOOL.
BOOL Fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

// Accepts ASCII letters only, which are the ones a drive can have.
bool IsLetter(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// What one root resolves to, filled by VolumeOfRoot and read by the query functions. A network
// share sets just the host folder and the kind, so the other fields keep the defaults given here.
struct Volume
{
    std::filesystem::path host;
    DriveKind kind = DriveKind::Fixed;
    std::u16string label;
    DWORD serial = 0;
    // An empty figure means that Measure asks the host file system; a stored 0 is a real value and
    // is reported as 0.
    std::optional<uint64_t> freeBytes;
    std::optional<uint64_t> totalBytes;
    DWORD clusterBytes = 4096;
};

// The volume a root names ("C:\", "C:", "\\server\share\"); the current drive when null.
// 0 or the Windows error.
DWORD VolumeOfRoot(LPCWSTR root, Volume& volume, bool requireTrailingSeparator)
{
    // For a null root the first three characters of the current directory serve as the root, for
    // example "C:\" from "C:\Users\x".
    std::u16string text = root ? std::u16string(root) : CurrentDirectory().substr(0, 3);
    for (auto& c : text)
    {
        if (c == u'/')
        {
            c = u'\\';
        }
    }
    // Drive form: only "C:" and "C:\" can pass. "C:\Windows\" is longer than three characters and
    // "C:x" has no separator in third place, so both give ERROR_DIR_NOT_ROOT.
    if (text.size() >= 2 && IsLetter(text[0]) && text[1] == u':')
    {
        if (text.size() == 2 && requireTrailingSeparator)
        {
            return ERROR_INVALID_NAME;
        }
        if (text.size() > 3 || (text.size() == 3 && text[2] != u'\\'))
        {
            return ERROR_DIR_NOT_ROOT;
        }
        const auto drive = Machine::Current().Drive(UpperChar(text[0]));
        if (!drive)
        {
            return ERROR_PATH_NOT_FOUND;
        }
        volume.host = DriveHostRoot(text[0]);
        volume.kind = drive->kind;
        volume.label = drive->label;
        volume.serial = drive->serial;
        volume.freeBytes = drive->freeBytes;
        volume.totalBytes = drive->totalBytes;
        volume.clusterBytes = drive->clusterBytes;
        return ERROR_SUCCESS;
    }
    // Share form: the text must be the root of its own volume. "\\srv\share" gains a separator and
    // matches the root "\\srv\share\", while "\\srv\share\a" does not and is refused.
    if (text.rfind(u"\\\\", 0) == 0)
    {
        ResolvedPath path;
        if (const DWORD error = ResolvePath(text, path))
        {
            return error;
        }
        std::u16string full = path.windowsPath;
        if (full.back() != u'\\')
        {
            full += u'\\';
        }
        if (!EqualNoCase(full, path.volumeRoot))
        {
            return ERROR_DIR_NOT_ROOT;
        }
        volume.host = path.volumeHostRoot;
        volume.kind = DriveKind::Remote;
        return ERROR_SUCCESS;
    }
    return ERROR_INVALID_NAME;
}

// Yields free and total bytes, taking each figure from the drive table when set there and from the
// host otherwise. On failure errno still holds the reason from statvfs.
bool Measure(const Volume& volume, uint64_t& freeBytes, uint64_t& totalBytes)
{
    struct statvfs vfs;
    // The host is asked only if at least one figure is missing; with both set, vfs stays unfilled
    // and is not read below.
    if ((!volume.freeBytes || !volume.totalBytes) && ::statvfs(volume.host.c_str(), &vfs) != 0)
    {
        return false;
    }
    // f_bavail counts the blocks open to unprivileged users, and block counts are in units of
    // f_frsize. The cast makes the product 64 bits wide.
    freeBytes = volume.freeBytes ? *volume.freeBytes : static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    totalBytes = volume.totalBytes ? *volume.totalBytes : static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize;
    return true;
}

}  // namespace

// Finds the volume, checks that its host folder is there, then checks both text buffers before
// writing to either. The output pointers are optional, and a failure leaves them all untouched.
BOOL WINAPI GetVolumeInformationW(LPCWSTR lpRootPathName, LPWSTR lpVolumeNameBuffer, DWORD nVolumeNameSize,
                                  LPDWORD lpVolumeSerialNumber, LPDWORD lpMaximumComponentLength,
                                  LPDWORD lpFileSystemFlags, LPWSTR lpFileSystemNameBuffer,
                                  DWORD nFileSystemNameSize)
{
    Volume volume;
    if (const DWORD error = VolumeOfRoot(lpRootPathName, volume, true))
    {
        return Fail(error);
    }
    struct stat st;
    if (::stat(volume.host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    {
        return Fail(ERROR_NOT_READY);  // a drive whose folder is missing is an empty drive
    }
    const std::u16string fileSystem = volume.kind == DriveKind::CdRom ? u"CDFS" : u"NTFS";
    // A size equal to the text length is too small because of the terminator: the label "MEDIA_1"
    // has 7 characters and needs a buffer of 8.
    if ((lpVolumeNameBuffer && nVolumeNameSize <= volume.label.size()) ||
        (lpFileSystemNameBuffer && nFileSystemNameSize <= fileSystem.size()))
    {
        return Fail(ERROR_BAD_LENGTH);
    }
    if (lpVolumeNameBuffer)
    {
        CopyTextOut(volume.label, lpVolumeNameBuffer, nVolumeNameSize);
    }
    if (lpFileSystemNameBuffer)
    {
        CopyTextOut(fileSystem, lpFileSystemNameBuffer, nFileSystemNameSize);
    }
    if (lpVolumeSerialNumber)
    {
        *lpVolumeSerialNumber = volume.serial;
    }
    if (lpMaximumComponentLength)
    {
        *lpMaximumComponentLength = 255;
    }
    if (lpFileSystemFlags)
    {
        *lpFileSystemFlags = volume.kind == DriveKind::CdRom
                                 ? (FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK | FILE_READ_ONLY_VOLUME)
                                 : (FILE_CASE_SENSITIVE_SEARCH | FILE_CASE_PRESERVED_NAMES |
                                    FILE_UNICODE_ON_DISK | FILE_PERSISTENT_ACLS | FILE_FILE_COMPRESSION);
    }
    return TRUE;
}

// Resolves the path and returns the root of its volume. The path itself need not exist, since its
// exists flag is not consulted.
BOOL WINAPI GetVolumePathNameW(LPCWSTR lpszFileName, LPWSTR lpszVolumePathName, DWORD cchBufferLength)
{
    if (!lpszFileName || !lpszVolumePathName)
    {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    ResolvedPath path;
    if (const DWORD error = ResolvePath(lpszFileName, path))
    {
        return Fail(error);
    }
    // Room for the terminator is required, so "C:\" needs a buffer of at least 4 characters.
    if (cchBufferLength <= path.volumeRoot.size())
    {
        return Fail(ERROR_FILENAME_EXCED_RANGE);
    }
    CopyTextOut(path.volumeRoot, lpszVolumePathName, cchBufferLength);
    return TRUE;
}

// Maps the table's kind to the Windows constant. A root without its trailing separator, such as
// "c:", is accepted here, and the host folder is not checked, so a drive without its folder still
// reports its type.
UINT WINAPI GetDriveTypeW(LPCWSTR lpRootPathName)
{
    Volume volume;
    // A missing drive and a path that is not a root both end here; the particular error is dropped
    // and the last error is not set.
    if (VolumeOfRoot(lpRootPathName, volume, false) != ERROR_SUCCESS)
    {
        return DRIVE_NO_ROOT_DIR;
    }
    switch (volume.kind)
    {
        case DriveKind::Fixed:
            return DRIVE_FIXED;
        case DriveKind::Removable:
            return DRIVE_REMOVABLE;
        case DriveKind::CdRom:
            return DRIVE_CDROM;
        case DriveKind::Remote:
            return DRIVE_REMOTE;
        case DriveKind::RamDisk:
            return DRIVE_RAMDISK;
    }
    return DRIVE_UNKNOWN;
}

BOOL WINAPI GetDiskFreeSpaceExW(LPCWSTR lpDirectoryName, PULARGE_INTEGER lpFreeBytesAvailableToCaller,
                                PULARGE_INTEGER lpTotalNumberOfBytes,
                                PULARGE_INTEGER lpTotalNumberOfFreeBytes)
{
    // Any existing folder of a volume answers for the volume.
    ResolvedPath path;
    const std::u16string directory = lpDirectoryName ? std::u16string(lpDirectoryName) : CurrentDirectory();
    if (const DWORD error = ResolvePath(directory, path))
    {
        return Fail(error);
    }
    struct stat st;
    // A missing path and an existing one that is not a folder are told apart: the first gives
    // ERROR_PATH_NOT_FOUND, the second ERROR_DIRECTORY.
    if (!path.exists || ::stat(path.host.c_str(), &st) != 0)
    {
        return Fail(ERROR_PATH_NOT_FOUND);
    }
    if (!S_ISDIR(st.st_mode))
    {
        return Fail(ERROR_DIRECTORY);
    }
    Volume volume;
    // The folder is reduced to its volume root, because VolumeOfRoot refuses deeper paths.
    if (const DWORD error = VolumeOfRoot(path.volumeRoot.c_str(), volume, true))
    {
        return Fail(error);
    }
    uint64_t freeBytes = 0;
    uint64_t totalBytes = 0;
    if (!Measure(volume, freeBytes, totalBytes))
    {
        return Fail(WinErrorFromErrno(errno));
    }
    if (lpFreeBytesAvailableToCaller)
    {
        lpFreeBytesAvailableToCaller->QuadPart = freeBytes;
    }
    if (lpTotalNumberOfBytes)
    {
        lpTotalNumberOfBytes->QuadPart = totalBytes;
    }
    if (lpTotalNumberOfFreeBytes)
    {
        // There are no per-user quotas here, so this is the same figure as the caller's available
        // bytes.
        lpTotalNumberOfFreeBytes->QuadPart = freeBytes;
    }
    return TRUE;
}

// Expresses the volume's byte figures as clusters, rounding down. Unlike the Ex function it takes
// a root only, not any folder of the volume.
BOOL WINAPI GetDiskFreeSpaceW(LPCWSTR lpRootPathName, LPDWORD lpSectorsPerCluster, LPDWORD lpBytesPerSector,
                              LPDWORD lpNumberOfFreeClusters, LPDWORD lpTotalNumberOfClusters)
{
    Volume volume;
    if (const DWORD error = VolumeOfRoot(lpRootPathName, volume, true))
    {
        return Fail(error);
    }
    uint64_t freeBytes = 0;
    uint64_t totalBytes = 0;
    if (!Measure(volume, freeBytes, totalBytes))
    {
        return Fail(ERROR_NOT_READY);
    }
    // The drive's clusters of 512-byte sectors; counts beyond 32 bits are capped as Windows does.
    const uint64_t kCluster = volume.clusterBytes;
    // The largest count is 0xFFFFFFFF, which 4096-byte clusters reach at about 16 TiB. Without the
    // cap the cast would keep just the low 32 bits and could report a huge disk as a tiny one.
    auto cap = [](uint64_t v) { return static_cast<DWORD>(v > 0xFFFFFFFFull ? 0xFFFFFFFFull : v); };
    if (lpSectorsPerCluster)
    {
        *lpSectorsPerCluster = volume.clusterBytes / 512;
    }
    if (lpBytesPerSector)
    {
        *lpBytesPerSector = 512;
    }
    if (lpNumberOfFreeClusters)
    {
        *lpNumberOfFreeClusters = cap(freeBytes / kCluster);
    }
    if (lpTotalNumberOfClusters)
    {
        *lpTotalNumberOfClusters = cap(totalBytes / kCluster);
    }
    return TRUE;
}

// Builds a mask with bit 0 for A: up to bit 25 for Z:, so C: and D: alone give 0b1100.
DWORD WINAPI GetLogicalDrives()
{
    DWORD mask = 0;
    for (const DriveInfo& drive : Machine::Current().Drives())
    {
        const char16_t letter = UpperChar(drive.letter);
        // Any other character would give a shift outside the 26 drive bits.
        if (letter >= u'A' && letter <= u'Z')
        {
            mask |= 1u << (letter - u'A');
        }
    }
    return mask;
}

DWORD WINAPI GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer)
{
    // TMP, then TEMP, then USERPROFILE, then the Windows folder, as Windows looks.
    std::optional<std::u16string> value;
    // An empty variable counts as unset and the search goes on. If none is usable, value keeps the
    // last lookup, which is why it is tested again after the loop.
    for (const char16_t* name : {u"TMP", u"TEMP", u"USERPROFILE"})
    {
        value = EnvironmentValue(name);
        if (value && !value->empty())
        {
            break;
        }
    }
    std::u16string full;
    if (!value || value->empty() || FullWindowsPath(*value, full) != ERROR_SUCCESS)
    {
        full = u"C:\\Windows";
    }
    if (full.back() != u'\\')
    {
        full += u'\\';
    }
    // Returns the length without the terminator when the text fits, and the size needed with it
    // when the buffer is too small.
    return CopyTextOut(full, lpBuffer, nBufferLength);
}

// Composes folder, up to three prefix characters, a hexadecimal number and ".tmp". A nonzero
// uUnique just formats the name; zero searches for a free number and creates an empty file to
// reserve it. Returns the number used, or 0 on failure.
UINT WINAPI GetTempFileNameW(LPCWSTR lpPathName, LPCWSTR lpPrefixString, UINT uUnique, LPWSTR lpTempFileName)
{
    if (!lpPathName || !lpTempFileName)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    ResolvedPath folder;
    if (const DWORD error = ResolvePath(lpPathName, folder))
    {
        SetLastError(error);
        return 0;
    }
    struct stat st;
    if (!folder.exists || ::stat(folder.host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    {
        SetLastError(ERROR_DIRECTORY);
        return 0;
    }
    // The result keeps the folder as the caller spelled it; the resolved host path is used just
    // for the file itself.
    std::u16string base(lpPathName);
    if (!base.empty() && base.back() != u'\\' && base.back() != u'/')
    {
        base += u'\\';
    }
    const std::u16string prefix =
        lpPrefixString ? std::u16string(lpPrefixString).substr(0, 3) : std::u16string();
    // Only the low 16 bits count and there is no zero padding: 0x1A2B gives "1A2B" and 0x1F gives
    // "1F". Four digits and the terminator fit in hex.
    auto nameFor = [&](UINT number)
    {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%X", number & 0xFFFF);
        return prefix + FromUtf8(hex) + u".tmp";
    };
    // The 8 stands for at most four digits plus ".tmp". The strict limit leaves one character of
    // MAX_PATH for the terminator.
    if (base.size() + prefix.size() + 8 >= MAX_PATH)
    {
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return 0;
    }
    if (uUnique != 0)
    {
        const std::u16string name = base + nameFor(uUnique);
        CopyTextOut(name, lpTempFileName, MAX_PATH);
        return uUnique & 0xFFFF;
    }
    // Numbers start from a random point and the first free one is created, so two callers never
    // get the same name.
    static std::mt19937 random{std::random_device{}()};
    // The generator is shared by all threads and changes state on each draw, so draws are
    // serialized.
    static std::mutex randomMutex;
    UINT start = 0;
    {
        std::lock_guard<std::mutex> lock(randomMutex);
        start = random() & 0xFFFF;
    }
    // Visits each 16-bit number once, wrapping at the end: a start of 0xFFFF tries FFFF, passes
    // over 0 and goes on with 1.
    for (UINT i = 0; i < 0x10000; ++i)
    {
        UINT number = (start + i) & 0xFFFF;
        // 0 is the failure result, so it cannot be handed out as a number.
        if (number == 0)
        {
            continue;
        }
        const std::u16string name = nameFor(number);
        const std::filesystem::path host = folder.host / ToUtf8(name);
        // O_EXCL makes the existence test and the creation one atomic step; a separate test would
        // let two processes take the same name.
        const int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
        {
            ::close(fd);
            NoteEntryAdded(host);
            CopyTextOut(base + name, lpTempFileName, MAX_PATH);
            return number;
        }
        // Only a taken name is worth another number. Other errors, such as a folder without write
        // permission, would repeat for each one.
        if (errno != EEXIST)
        {
            SetLastError(WinErrorFromErrno(errno));
            return 0;
        }
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}
