#pragma once
// What Windows keeps about a file and Linux does not: attributes, creation time and security
// descriptor, in the machine's attributes.db. A record names a host path and the inode it was
// made for, so a file replaced behind the layer's back never inherits a stale record. A record set
// here reaches the file before the call that set it returns, except while a BatchScope lives.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "minwindef.h"

namespace winplatform
{

struct SideRecord
{
    std::optional<DWORD> attributes;       // FILE_ATTRIBUTE_* bits a caller set (never DIRECTORY)
    std::optional<uint64_t> creationTime;  // FILETIME ticks
    std::optional<std::string> security;   // SDDL text
};

namespace sidestore
{

// A host path is given as a path or as its text. Inode 0 names the file the layer created at the
// path without learning its inode (see Created); the store learns it, or looks at the path.
SideRecord Get(const std::string& path, ino_t inode);
void SetAttributes(const std::string& path, ino_t inode, DWORD attributes);
void SetCreationTime(const std::string& path, ino_t inode, uint64_t fileTime);
void SetSecurity(const std::filesystem::path& path, ino_t inode, const std::string& sddl);
// The layer just created a file at `path`: whatever was kept for that path (and below it) belongs
// to an entry that is gone, whatever its inode. Inode 0: the creator did not look at the new file
// (a system call the extracting thread is spared); its records wait until Learned gives the inode,
// and are bound to what the path holds when they must be written before.
void Created(const std::string& path, ino_t inode);
// The inode of a file created with inode 0 at `path`, learned where its descriptor is closed.
void Learned(const std::string& path, ino_t inode);
// The same, through a descriptor still open on the file.
void LearnedThrough(int fd, const std::string& path);
// Hooks the store's writes at exit and before a fork now: the closer, which tells it inodes,
// hooks its own later, so that they run first.
void HookProcess();

inline SideRecord Get(const std::filesystem::path& path, ino_t inode)
{
    return Get(path.native(), inode);
}
inline void SetAttributes(const std::filesystem::path& path, ino_t inode, DWORD attributes)
{
    SetAttributes(path.native(), inode, attributes);
}
inline void SetCreationTime(const std::filesystem::path& path, ino_t inode, uint64_t fileTime)
{
    SetCreationTime(path.native(), inode, fileTime);
}
inline void Created(const std::filesystem::path& path, ino_t inode)
{
    Created(path.native(), inode);
}
// The entry (and everything below it) is gone.
void Forget(const std::filesystem::path& path);
// The entry (and everything below it) was renamed; records at the target are replaced.
void Move(const std::filesystem::path& from, const std::filesystem::path& to);
// The file at `path` (inode `replaced`) was replaced by a new inode holding the same file (an
// atomic rewrite). A record made for another inode stays stale.
void Rebind(const std::filesystem::path& path, ino_t replaced, ino_t inode);
// Writes the records set so far to the file now.
void WriteNow();

// Whether a BatchScope lives.
bool Batching();

// While one lives (on any thread), records set in this process are gathered and written in one
// transaction within milliseconds, when the last scope ends, before the process forks and when it
// exits; this process sees them at once. For work that sets records on many files at once, such
// as extracting a cabinet, where a transaction per record was most of a small file's cost: another
// process may see such a record a few milliseconds late, and a crash of this process may lose the
// last few milliseconds of them (never part of a batch).
class BatchScope
{
public:
    BatchScope();
    ~BatchScope();
    BatchScope(const BatchScope&) = delete;
    BatchScope& operator=(const BatchScope&) = delete;
};

}  // namespace sidestore

}  // namespace winplatform
