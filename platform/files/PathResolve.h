#pragma once
// The resolver behind HostPathFor and every file function: full Windows paths, the current
// folder, and host paths whose existing components are found without regard to case.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "minwindef.h"

namespace winplatform
{

struct ResolvedPath
{
    std::u16string windowsPath;  // full Windows path, backslashes, trailing separator kept
    std::filesystem::path host;  // existing components in the disk's case, the rest as given
    // With ResolveForCreate, of a name its folder's listing lacks: the host path as text, `host`
    // being left empty (a path splits its text into components, which the create has no use for).
    std::string hostText;
    std::filesystem::path volumeHostRoot;
    std::u16string volumeRoot;  // "C:\" or "\\server\share\"
    char16_t drive = 0;         // 0 for a share
    bool exists = false;        // the whole path names an existing host entry
    bool parentExists = false;  // every component but the last is an existing folder
    // Of a name to be created that its folder's kept listing lacks: the listing's key for it, which
    // NoteEntryAdded takes for the entry made.
    std::u16string listedKey;
    // What the resolver's stat of the whole path found, when it found the entry at once.
    bool statKnown = false;
    struct stat hostStat
    {
    };

    // The whole path was found at `found` on the host, with that stat.
    void Found(std::filesystem::path found, const struct stat& st)
    {
        exists = true;
        parentExists = true;
        statKnown = true;
        hostStat = st;
        host = std::move(found);
    }
};

// The host entry's stat (links followed): the resolver's own when it has one, else a new one;
// false when the entry cannot be stat'ed.
inline bool StatResolved(const ResolvedPath& path, struct stat& st)
{
    if (path.statKnown)
    {
        st = path.hostStat;
        return true;
    }
    return ::stat(path.host.c_str(), &st) == 0;
}

enum ResolveFlags : unsigned
{
    ResolveDefault = 0,
    ResolveAllowWildcards = 1,  // '*' and '?' in the last component (FindFirstFileW)
    // The caller creates the entry when it is missing: a name the folder's listing (kept while the
    // folder is unchanged) does not hold is missing without a look at the disk, and its host path
    // is given in `hostText` only. The caller creates exclusively and resolves again when the
    // entry turns out to exist.
    ResolveForCreate = 2,
};

// The full form of a Windows path as GetFullPathNameW gives it; 0 or a Windows error.
DWORD FullWindowsPath(std::u16string_view path, std::u16string& full);

// 0, or the Windows error for a path that cannot name anything: 3 (unknown drive), 53 (unknown
// share), 123 (invalid characters), 161 (malformed), 206 (too long).
DWORD ResolvePath(std::u16string_view path, ResolvedPath& out, unsigned flags = ResolveDefault);

// The error Windows gives for a missing entry: 2 when its folder exists, else 3.
inline DWORD MissingError(const ResolvedPath& p)
{
    return p.parentExists ? 2u : 3u;
}

// The process's current folder as a Windows path (no trailing backslash except at a root).
std::u16string CurrentDirectory();
// 0 or a Windows error; the folder must exist.
DWORD ChangeCurrentDirectory(std::u16string_view path);

// Keeps the resolver's view of a folder in step with an entry the layer itself created or removed
// (the folder is otherwise re-read whenever its change time moves).
void NoteEntryAdded(const std::string& hostPath, std::u16string listedKey = {});
void NoteEntryRemoved(const std::string& hostPath);
inline void NoteEntryAdded(const std::filesystem::path& hostPath)
{
    NoteEntryAdded(hostPath.native());
}
inline void NoteEntryRemoved(const std::filesystem::path& hostPath)
{
    NoteEntryRemoved(hostPath.native());
}
// The last extraction ended: folders are no longer watched (while one runs, the listing of a folder
// it creates names in follows the folder's changes and is trusted for 10 ms after each look at them).
void EndFolderWatches();

// The entry of a host folder that `name` names: its own name in any case, or its 8.3 alias.
bool FindEntry(const std::filesystem::path& folder, std::u16string_view name, std::string& entry);
// The 8.3 name of an entry of a host folder: the alias look-ups answer to ("LONGFI~1.TXT"), or the
// entry's own name when it is 8.3 already or no alias can be made of it (no ASCII letter in it).
std::u16string ShortNameOf(const std::filesystem::path& folder, const std::string& entry);

// The host folder of a drive letter (upper or lower case); empty when the machine has no such drive.
std::filesystem::path DriveHostRoot(char16_t letter);

}  // namespace winplatform
