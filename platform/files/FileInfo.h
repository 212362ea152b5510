#pragma once
// What the file functions report about a host entry: Windows attributes and times.
#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>

#include "minwindef.h"

namespace winplatform
{

// FILETIME ticks (100 ns since 1601) of a host time, and back.
constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ull;

inline uint64_t FileTimeFromTimespec(const timespec& t)
{
    return kUnixEpochAsFileTime + static_cast<uint64_t>(t.tv_sec) * 10000000ull +
           static_cast<uint64_t>(t.tv_nsec) / 100;
}

inline timespec TimespecFromFileTime(uint64_t ticks)
{
    timespec t{};
    const int64_t since = static_cast<int64_t>(ticks) - static_cast<int64_t>(kUnixEpochAsFileTime);
    int64_t seconds = since / 10000000;
    int64_t rest = since % 10000000;
    if (rest < 0)
    {
        rest += 10000000;
        --seconds;
    }
    t.tv_sec = static_cast<time_t>(seconds);
    t.tv_nsec = static_cast<long>(rest * 100);
    return t;
}

inline FILETIME ToFILETIME(uint64_t ticks)
{
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

inline uint64_t FromFILETIME(const FILETIME& ft)
{
    return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

// The bits SetFileAttributesW may change.
constexpr DWORD kSettableAttributes = 0x1 | 0x2 | 0x4 | 0x20 | 0x100 | 0x1000 | 0x2000;

struct EntryInfo
{
    DWORD attributes = 0;
    uint64_t creation = 0;
    uint64_t lastAccess = 0;
    uint64_t lastWrite = 0;
    uint64_t size = 0;
};

// Attributes from the side store (files without a record are ARCHIVE, as a fresh copy is), and
// READONLY for a file the host will not let its owner write; creation time from the side store,
// else the host's birth time, else its change time.
EntryInfo DescribeEntry(const std::string& hostPath, const struct stat& st);
inline EntryInfo DescribeEntry(const std::filesystem::path& hostPath, const struct stat& st)
{
    return DescribeEntry(hostPath.native(), st);
}

// Only the attributes (cheaper for the many callers that ask nothing else).
DWORD AttributesOf(const std::string& hostPath, const struct stat& st);
inline DWORD AttributesOf(const std::filesystem::path& hostPath, const struct stat& st)
{
    return AttributesOf(hostPath.native(), st);
}

// A host symbolic link is what Windows calls a symbolic link: a reparse point with the symlink tag,
// reported as itself (a folder one when it leads to a folder, or nowhere known), never as its
// target, so that a recursive delete does not walk into what it points at.
constexpr DWORD kReparseTagSymlink = 0xA000000C;
bool IsHostLink(const std::filesystem::path& hostPath);
DWORD LinkAttributes(const std::filesystem::path& hostPath);

inline bool IsReadOnly(const std::string& hostPath, const struct stat& st)
{
    return (AttributesOf(hostPath, st) & 0x1) != 0;
}
inline bool IsReadOnly(const std::filesystem::path& hostPath, const struct stat& st)
{
    return IsReadOnly(hostPath.native(), st);
}

}  // namespace winplatform
