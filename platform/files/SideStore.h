#pragma once
// What Windows keeps about a file and Linux does not: attributes, creation time and security
// descriptor, in the machine's attributes.db. A record names a host path and the inode it was
// made for, so a file replaced behind the layer's back never inherits a stale record. Records set
// here are seen by this process at once and reach the file in batches, within milliseconds, before
// the process forks and when it exits.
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

SideRecord Get(const std::filesystem::path& path, ino_t inode);
void SetAttributes(const std::filesystem::path& path, ino_t inode, DWORD attributes);
void SetCreationTime(const std::filesystem::path& path, ino_t inode, uint64_t fileTime);
void SetSecurity(const std::filesystem::path& path, ino_t inode, const std::string& sddl);
// The layer just created a file at `path`: whatever was kept for that path (and below it) belongs
// to an entry that is gone, whatever its inode.
void Created(const std::filesystem::path& path, ino_t inode);
// The entry (and everything below it) is gone.
void Forget(const std::filesystem::path& path);
// The entry (and everything below it) was renamed; records at the target are replaced.
void Move(const std::filesystem::path& from, const std::filesystem::path& to);
// The file at `path` was replaced by a new inode holding the same file (an atomic rewrite).
void Rebind(const std::filesystem::path& path, ino_t inode);
// Writes the records set so far to the file now.
void WriteNow();

}  // namespace sidestore

}  // namespace winplatform
