#pragma once
// File and folder operations of the toolbox: sizes, attributes and times, resolving a relative path,
// copies over protected targets, copying or moving sets of files with wildcards, creating folder
// trees, erasing folder contents and granting access to a shared folder. Failures raise toolbox
// errors (Windows errors -12, run-time errors -13, wrong arguments -40, missing objects -32); every
// copy, move, creation and deletion goes through the retrying primitives.
#include <string>

#include "toolbox/CreatedItemsRecorder.h"
#include "toolbox/StrictPath.h"
#include "toolbox/TempFile.h"
#include "toolbox/WinApi.h"

namespace TavoToolbox
{

enum CopyFilesFlags : DWORD
{
    OnlyNewer = 1,    // keep a target whose last-write time is the same as or later than the source's
    DeleteExtra = 2,  // delete target files that match the pattern and have no source
    Recursive = 4,    // copy matching sub-folders too
    FailIfNone = 8,   // finding nothing to copy is an error
    Move = 16,        // move instead of copy
};

// The file's size, at most `limit` (a larger size is logged as a warning).
ULONGLONG GetFileSize(const WCHAR* file, ULONGLONG limit);
ULONG ConvertFileSizeBytesToMB(ULONGLONG bytes, bool nearest);
ULONGLONG ConvertFileSizeMBToBytes(ULONG megabytes);
void RemoveFileAttributes(const WCHAR* file, DWORD attributes);
// Times may be null (not read, respectively left unchanged).
void GetFileTime(const WCHAR* file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite);
void SetFileTime(const WCHAR* file, const FILETIME* creation, const FILETIME* lastAccess,
                 const FILETIME* lastWrite);
// Resolves `pathToAppend` against the folder in `fullPath` (a buffer of MAX_PATH characters), as
// text: the process's current folder is neither used nor changed.
void AppendPath(WCHAR* fullPath, const WCHAR* pathToAppend);
// Copies (or moves) one file over a target whatever its attributes; a given recorder learns the
// target when a copy (not a move) created it.
void CopyFileIgnoreAttribs(const WCHAR* source, const WCHAR* target, bool failIfExists,
                           CreatedItemsRecorder* recorder, bool move);
// Creates the folder and every missing parent; a given recorder learns each folder made.
void CreateDirectoryRecurse(const WCHAR* path, LPSECURITY_ATTRIBUTES security,
                            CreatedItemsRecorder* recorder);
// `source` is a folder and a file pattern; `newName` (may be null or empty) renames every copy.
void CopyFiles(const WCHAR* source, const WCHAR* target, const WCHAR* newName, DWORD flags);
void MoveDirectory(const WCHAR* source, const WCHAR* target);
// Deletes everything below the folder (and the folder itself with `deleteFolder`); nothing happens
// when the folder does not exist.
void EraseDirectoryContents(const WCHAR* path, bool deleteFolder);
// The total size of the files below the folder, at most `limit`.
ULONGLONG GetDirectorySize(const WCHAR* path, ULONGLONG limit);
ULONGLONG GetDirectorySizeRecursive(const WCHAR* path, ULONGLONG limit);
// Lets authenticated users read, write and delete in the folder (or file) and below it; true when
// the access list was applied.
bool SetPermissions(const std::u16string& path);
// The access list SetPermissions applies, as security-descriptor text.
const WCHAR* GetSharedFolderSecurityText();

}  // namespace TavoToolbox
