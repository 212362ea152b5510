/*
 * Carries out file and folder work on Windows paths: measuring, stamping times, joining, copying,
 * moving, erasing and setting access lists. The tree operations walk a folder through a search
 * handle and call themselves for each real subfolder; a folder link met on the way is not entered.
 * Copying a set of files and moving a folder share one recursive worker, which creates the target
 * folder first and then hands each file to the single-file copy. Failures are raised through the
 * toolbox's error functions and followed by an immediate return, whereas SetPermissions logs them
 * and returns false.
 */
#include "toolbox/FileOperations.h"

#include <cerrno>
#include <set>

#include <aclapi.h>
#include <sddl.h>

#include "toolbox/DebugLog.h"
#include "toolbox/ErrorReport.h"
#include "toolbox/ErrorTrail.h"
#include "toolbox/FileHandle.h"
#include "toolbox/RetryingFilePrimitives.h"
#include "toolbox/TavoOutput.h"
#include "toolbox/Utilities.h"

namespace TavoToolbox
{
namespace
{

// Orders names without regard to case, as Windows normally treats them, so that a source called
// "readme.txt" also strikes "README.TXT" off the set of extra target files.
struct NoCaseLess
{
    bool operator()(const std::u16string& a, const std::u16string& b) const
    {
        return _wcsicmp(a.c_str(), b.c_str()) < 0;
    }
};

// The entries of one folder that match a pattern. Only "." and ".." are passed over: a folder named
// ".cache" is a folder like any other. Links to folders are reported but marked, so that walks do
// not follow them into another tree.
class FolderWalk
{
public:
    // The search starts here, not in the first Next. If it fails, m_find stays invalid and Next
    // returns false at once, so a folder that cannot be searched looks like an empty one; callers
    // that care check for the folder beforehand.
    FolderWalk(const StrictPath& folder, const WCHAR* pattern)
        : m_folder(folder, StrictPath::Directory | StrictPath::Wildcards)
    {
        StrictPath search(m_folder);
        search.Append(pattern, StrictPath::FileName | StrictPath::Wildcards);
        ErrorModeGuard quiet;
        m_find = FindFirstFileW(search.GetString(), &m_data);
        // FindFirstFileW has already put an entry into m_data. The flag makes Next examine that
        // entry before asking for another; otherwise the first match would be lost.
        m_first = true;
    }
    ~FolderWalk() { Close(); }
    FolderWalk(const FolderWalk&) = delete;
    FolderWalk& operator=(const FolderWalk&) = delete;

    // Moves to the next entry other than "." and "..", closing the search as soon as it runs out.
    // The accessors below read m_data, so they describe an entry only after this has returned
    // true.
    bool Next()
    {
        while (m_find != INVALID_HANDLE_VALUE)
        {
            if (!m_first && !FindNextFileW(m_find, &m_data))
            {
                Close();
                return false;
            }
            m_first = false;
            if (!IsDotOrDotDot(m_data.cFileName))
            {
                return true;
            }
        }
        return false;
    }
    void Close()
    {
        if (m_find != INVALID_HANDLE_VALUE)
        {
            FindClose(m_find);
            m_find = INVALID_HANDLE_VALUE;
        }
    }

    const WCHAR* Name() const { return m_data.cFileName; }
    bool IsDirectory() const { return (m_data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
    // The attribute sits on symbolic links to files as well as on folder links and junctions, so
    // callers test it together with IsDirectory.
    bool IsLink() const { return (m_data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
    ULONGLONG Size() const
    {
        // The high half must be widened before the shift, because a 32-bit value cannot be shifted
        // by 32. High 1 and low 5 give 4294967301.
        return (static_cast<ULONGLONG>(m_data.nFileSizeHigh) << 32) | m_data.nFileSizeLow;
    }
    // The entry's full path: a directory path for a folder, a file path otherwise.
    StrictPath Path() const
    {
        StrictPath path(m_folder);
        path.Append(m_data.cFileName, IsDirectory() ? StrictPath::Directory : StrictPath::FileName);
        return path;
    }

private:
    StrictPath m_folder;
    WIN32_FIND_DATAW m_data{};
    HANDLE m_find = INVALID_HANDLE_VALUE;
    bool m_first = false;
};

bool IsPathSeparator(WCHAR c)
{
    return c == u'\\' || c == u'/';
}

// "X:" or "\\server\share" of an absolute path; empty for any other text.
std::u16string RootOf(const std::u16string& path)
{
    if (path.size() >= 2 && path[1] == u':')
    {
        return path.substr(0, 2);
    }
    if (path.size() >= 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1]))
    {
        // For "\\srv\share\x" the server name ends at index 5 and the share name at 11, which
        // leaves "\\srv\share". With "\\srv" alone, share starts one past the end, and the whole
        // text is returned.
        size_t server = 2;
        while (server < path.size() && !IsPathSeparator(path[server]))
        {
            ++server;
        }
        size_t share = server + 1;
        while (share < path.size() && !IsPathSeparator(path[share]))
        {
            ++share;
        }
        return path.substr(0, std::min(share, path.size()));
    }
    return {};
}

// Copies the matches of one folder, deletes the extra target files, then descends. The order
// matters: extra is filled before any copy is made and emptied name by name while copying. The
// found flag is shared by the whole recursion and is only ever set to true, so one match at any
// depth is enough.
void CopyFilesRecurse(const WCHAR* source, const WCHAR* target, const WCHAR* newName, DWORD flags,
                      bool& found)
{
    const StrictPath sourcePath(source, StrictPath::Wildcards);
    const std::u16string sourceText(sourcePath.GetString());
    // Splits at the last backslash: "C:\In\*.txt" becomes the folder "C:\In\" and the pattern
    // "*.txt". Text without a backslash is all pattern, and the folder stays empty.
    const size_t slash = sourceText.rfind(u'\\');
    const std::u16string patternText =
        slash == std::u16string::npos ? sourceText : sourceText.substr(slash + 1);
    const StrictPath pattern(patternText.c_str(), StrictPath::FileName | StrictPath::Wildcards);
    StrictPath folder(StrictPath::Directory | StrictPath::Wildcards);
    if (slash != std::u16string::npos)
    {
        folder.Assign(sourceText.substr(0, slash + 1).c_str(), StrictPath::Directory | StrictPath::Wildcards);
    }
    const StrictPath targetFolder(target, StrictPath::Directory);

    // The target folder is made before anything is searched, so it exists afterwards even when no
    // file matches.
    CreateDirectoryRecurse(targetFolder.GetString(), nullptr, nullptr);

    std::set<std::u16string, NoCaseLess> extra;
    if (flags & DeleteExtra)
    {
        // Only names matching the pattern are collected, so a run for "*.txt" never puts a
        // target's "*.ini" files up for deletion.
        FileSearch existing(targetFolder, pattern.GetString());
        while (existing.Find(FileSearch::SkipDirectories))
        {
            extra.insert(existing.GetFindData().cFileName);
        }
    }

    // In a recursive run a folder without matches is no failure, since files may still turn up
    // further down. The search below is therefore not told to raise, and a missing source folder
    // has to be caught here.
    if ((flags & FailIfNone) && (flags & Recursive) && !DirectoryExists(folder.GetString()))
    {
        RaiseError(ErrorCodes::NotFound, u"%s: The source directory does not exist.",
                   u"TavoToolbox::CopyFiles_recurse");
        return;
    }
    const bool named = newName != nullptr && *newName != 0;
    {
        FileSearch files(folder, pattern.GetString());
        const UINT searchFlags =
            FileSearch::SkipDirectories |
            (((flags & FailIfNone) && !(flags & Recursive)) ? static_cast<UINT>(FileSearch::RaiseOnNothing)
                                                            : 0u);
        while (files.Find(searchFlags))
        {
            const WCHAR* foundName = files.GetFindData().cFileName;
            // The new name is used for every match and at every depth, so several matches in one
            // folder are all aimed at the same target file.
            const WCHAR* targetName = named ? newName : foundName;
            StrictPath targetFile(targetFolder);
            targetFile.Append(targetName, StrictPath::FileName);
            // Neither the source's name nor the name just written is an extra file: with a new name
            // the copy would otherwise be deleted right after it was made.
            extra.erase(foundName);
            extra.erase(targetName);
            const WCHAR* sourceFile = files.GetMatch().GetString();
            bool skip = false;
            if ((flags & OnlyNewer) && FileExists(targetFile.GetString()))
            {
                FILETIME sourceTime{};
                FILETIME targetTime{};
                GetFileTime(sourceFile, nullptr, nullptr, &sourceTime);
                GetFileTime(targetFile.GetString(), nullptr, nullptr, &targetTime);
                // Zero means equal times, so an unchanged file is not copied again. Only a target
                // strictly older than its source is replaced.
                if (CompareFileTime(&targetTime, &sourceTime) >= 0)
                {
                    skip = true;
                    AddToDebugLog(
                        u"Skipping copying file %s. File already exists in target directory and is newer "
                        u"than or the same as the one is source directory.\r\n",
                        sourceFile);
                }
            }
            if (!skip)
            {
                CopyFileIgnoreAttribs(sourceFile, targetFile.GetString(), false, nullptr,
                                      (flags & Move) != 0);
            }
            // A file skipped as up to date counts as found too; FailIfNone complains about missing
            // sources, not about having nothing to do.
            found = true;
        }
    }

    // What is left in the set matched the pattern in the target but was neither a source name nor
    // a name written in this pass.
    for (const std::u16string& name : extra)
    {
        StrictPath stale(targetFolder);
        stale.Append(name.c_str(), StrictPath::FileName);
        DeleteFileW(stale.GetString());
    }

    if (flags & Recursive)
    {
        // Subfolders are chosen by the same pattern as files: "*" enters them all, while "*.txt"
        // passes over a folder called "old" together with any text files inside it.
        FolderWalk folders(folder, pattern.GetString());
        while (folders.Next())
        {
            if (!folders.IsDirectory() || folders.IsLink())
            {
                continue;
            }
            StrictPath subSource(folder, StrictPath::Directory | StrictPath::Wildcards);
            subSource.Append(folders.Name(), StrictPath::Directory | StrictPath::Wildcards);
            // The pattern is put back on the end because the nested call takes a combined folder
            // and pattern and splits them again.
            subSource.Append(pattern.GetString(), StrictPath::FileName | StrictPath::Wildcards);
            StrictPath subTarget(targetFolder);
            subTarget.Append(folders.Name(), StrictPath::Directory);
            CopyFilesRecurse(subSource.GetString(), subTarget.GetString(), newName, flags, found);
        }
    }
}

}  // namespace

// Reads the size from the folder entry, so the file itself need not be opened and may be in use by
// another program. A size above the limit is not an error: the limit itself is returned.
ULONGLONG GetFileSize(const WCHAR* file, ULONGLONG limit)
{
    ErrorTrailEntry userTrail(9305u, file);
    ErrorTrailEntry debugTrail(u"TavoToolbox: %s failed. File: %s Size limit: %I64u",
                               u"TavoToolbox::GetFileSize", file, limit);
    ErrorModeGuard quiet;
    // FindFirstFileW accepts wildcards and would report the first match. GetFileAttributesW
    // rejects such a name, so only the path of one existing item gets past this point.
    if (GetFileAttributesW(file) == INVALID_FILE_ATTRIBUTES)
    {
        RaiseLastWindowsError(u"GetFileAttributes");
        return 0;
    }
    WIN32_FIND_DATAW data{};
    const HANDLE find = FindFirstFileW(file, &data);
    if (find == INVALID_HANDLE_VALUE)
    {
        RaiseLastWindowsError(u"FindFirstFile");
        return 0;
    }
    FindClose(find);
    const ULONGLONG size = (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    if (size > limit)
    {
        AddToDebugLog(
            u"WARNING: TavoToolbox: %s returning incorrect file size because size exceeds specified limit. "
            u"File: %s Size: %I64u, Limit: %I64u",
            u"TavoToolbox::GetFileSize", file, size, limit);
        return limit;
    }
    return size;
}

// Either rounds to the nearest megabyte or cuts off the remainder: 1572864 bytes (1.5 MB) give 2
// with nearest and 1 without. A result that does not fit into 32 bits raises an error and yields
// 0.
ULONG ConvertFileSizeBytesToMB(ULONGLONG bytes, bool nearest)
{
    ErrorTrailEntry debugTrail(u"TavoToolbox: %s failed. FileSizeInBytes: %I64u",
                               u"TavoToolbox::ConvertFileSizeBytesToMB", bytes);
    const ULONGLONG megabytes =
        nearest ? static_cast<ULONGLONG>(static_cast<double>(bytes) / 1048576.0 + 0.5) : bytes >> 20;
    if (megabytes > 0xFFFFFFFFull)
    {
        RaiseError(ErrorCodes::Internal, u"     File size exceeds ULONG_MAX (4096 terabytes).");
        return 0;
    }
    return static_cast<ULONG>(megabytes);
}

ULONGLONG ConvertFileSizeMBToBytes(ULONG megabytes)
{
    // Widening comes before the multiplication, since 4096 MB is already 4294967296 bytes, one
    // more than 32 bits can hold. No ULONG input can overflow the 64-bit product.
    return static_cast<ULONGLONG>(megabytes) * 1048576ull;
}

void RemoveFileAttributes(const WCHAR* file, DWORD attributes)
{
    ErrorTrailEntry userTrail(9305u, file);
    ErrorTrailEntry debugTrail(u"TavoToolbox: %s failed. File: %s Attributes:%d",
                               u"TavoToolbox::RemoveFileAttributes", file, static_cast<int>(attributes));
    ErrorModeGuard quiet;
    const DWORD current = GetFileAttributesW(file);
    if (current == INVALID_FILE_ATTRIBUTES)
    {
        RaiseLastWindowsError(u"GetFileAttributes");
        return;
    }
    // Nothing is written when none of the given bits is set. Otherwise only those bits go: 0x21
    // (archive and read-only) with 0x1 to be removed becomes 0x20.
    if (current & attributes)
    {
        SetFileAttributesW(file, current & ~attributes);
    }
}

void GetFileTime(const WCHAR* file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite)
{
    ErrorTrailEntry debugTrail(u"%s failed. File='%s'", u"TavoToolbox::GetFileTime", file);
    // Asking only for attribute access is enough to read times and does not require the right to
    // read the contents. Folders cannot be opened this way, as that takes
    // FILE_FLAG_BACKUP_SEMANTICS; for them the CreateFile error is raised.
    const FileHandle handle(
        CreateFileW(file, FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.IsOpen())
    {
        RaiseLastWindowsError(u"CreateFile");
        return;
    }
    // The leading :: selects the Windows function over this wrapper of the same name. On failure
    // the error is raised while the handle is still open, so closing it cannot replace the
    // last-error value first.
    if (!::GetFileTime(handle.Get(), creation, lastAccess, lastWrite))
    {
        RaiseLastWindowsError(u"GetFileTime");
    }
}

void SetFileTime(const WCHAR* file, const FILETIME* creation, const FILETIME* lastAccess,
                 const FILETIME* lastWrite)
{
    ErrorTrailEntry debugTrail(u"%s failed. File='%s'", u"TavoToolbox::SetFileTime", file);
    const FileHandle handle(
        CreateFileW(file, FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.IsOpen())
    {
        RaiseLastWindowsError(u"CreateFile");
        return;
    }
    if (!::SetFileTime(handle.Get(), creation, lastAccess, lastWrite))
    {
        RaiseLastWindowsError(u"SetFileTime");
    }
}

// Builds the joined path in local strings and writes to fullPath only in the last step, so every
// error leaves the caller's buffer as it was. An empty pathToAppend also leaves it alone, without
// normalising it.
void AppendPath(WCHAR* fullPath, const WCHAR* pathToAppend)
{
    ErrorTrailEntry debugTrail(u"TavoToolbox: Error in %s function", u"TavoToolbox::AppendPath");
    if (fullPath == nullptr)
    {
        RaiseError(ErrorCodes::Internal, u"             Parameter fullPath is NULL");
        return;
    }
    if (pathToAppend == nullptr)
    {
        RaiseError(ErrorCodes::Internal, u"             Parameter pathToAppend is NULL");
        return;
    }
    if (*pathToAppend == 0)
    {
        return;
    }
    // The combination is made absolute as text first, so that normalising it needs no current
    // folder: other threads resolving relative paths meanwhile see the process's folder unchanged.
    const std::u16string base(fullPath);
    const std::u16string append(pathToAppend);
    std::u16string combined;
    // Four forms are told apart, and the order of the tests matters: "\\srv\share" also begins
    // with a single separator and "C:\x" also has a colon second, so the fully absolute forms must
    // be recognised first.
    const bool driveAbsolute = append.size() >= 3 && append[1] == u':' && IsPathSeparator(append[2]);
    const bool unc = append.size() >= 2 && IsPathSeparator(append[0]) && IsPathSeparator(append[1]);
    if (driveAbsolute || unc)
    {
        combined = append;
    }
    else if (IsPathSeparator(append[0]))
    {
        // A leading separator means the root of the base, not the base itself: "C:\Data" with
        // "\Logs" gives "C:\Logs", and "\\srv\share\x" with "\Logs" gives "\\srv\share\Logs".
        combined = RootOf(base) + append;
    }
    else if (append.size() >= 2 && append[1] == u':')
    {
        // "X:name": relative to the base when the base is on that drive, else to the drive's root.
        const std::u16string root = RootOf(base);
        // A size of 2 means the base has a drive and not a share. "C:\Data" with "c:Logs" gives
        // "C:\Data\Logs", while "D:\Data" with "C:Logs" gives "C:\Logs".
        if (root.size() == 2 && towupper(root[0]) == towupper(append[0]))
        {
            combined = base + u"\\" + append.substr(2);
        }
        else
        {
            combined = append.substr(0, 2) + u"\\" + append.substr(2);
        }
    }
    else
    {
        combined = base + u"\\" + append;
    }
    WCHAR resolved[MAX_PATH] = {};
    // This also resolves dots and doubled separators: "C:\Data\" with "..\Logs" is joined as
    // "C:\Data\\..\Logs" and comes out as "C:\Logs".
    const DWORD length = GetFullPathNameW(combined.c_str(), MAX_PATH, resolved, nullptr);
    if (length == 0)
    {
        RaiseCRuntimeError(EINVAL, u"_tfullpath");
        return;
    }
    // On success the length excludes the terminator; when the buffer is too small it is the size
    // needed, including it. A value of MAX_PATH or more therefore means that resolved holds no
    // usable path.
    if (length >= MAX_PATH)
    {
        RaiseCRuntimeError(ERANGE, u"_tfullpath");
        return;
    }
    // The extra character is the terminator. The length is at most MAX_PATH - 1 here, so the copy
    // fits the MAX_PATH buffer that callers must supply.
    std::char_traits<WCHAR>::copy(fullPath, resolved, length + 1);
}

void CopyFileIgnoreAttribs(const WCHAR* source, const WCHAR* target, bool failIfExists,
                           CreatedItemsRecorder* recorder, bool move)
{
    ErrorTrailEntry userTrail(9307u, source, target);
    ErrorTrailEntry debugTrail(u"TavoToolbox: %s failed.", u"TavoToolbox::CopyFileIgnoreAttribs");
    ErrorModeGuard quiet;
    // This has to be asked before the copy, because afterwards the target exists either way and a
    // new file could not be told from a replaced one.
    const bool existed = GetFileAttributesW(target) != INVALID_FILE_ATTRIBUTES;
    if (existed && !failIfExists)
    {
        // Windows refuses to overwrite a read-only or hidden target, so its attributes are cleared
        // first. With failIfExists the existing file is to be kept, and its attributes are left
        // alone.
        SetFileAttributesW(target, FILE_ATTRIBUTE_NORMAL);
    }
    BOOL cancel = FALSE;
    if (!TavoCopyFileEx(source, target, &CopyProgress, const_cast<WCHAR*>(target), &cancel,
                        failIfExists ? COPY_FILE_FAIL_IF_EXISTS : 0, move))
    {
        // A copy stopped by an abort request also reports failure. It is passed to CheckForAbort
        // so that it is not raised as a Windows error.
        if (IsAbortRequested())
        {
            CheckForAbort();
            return;
        }
        RaiseLastWindowsError(u"TavoCopyFileEx");
        return;
    }
    // A target that was there before is the user's, and a moved file is the only copy left: undoing
    // must delete neither.
    if (recorder != nullptr && !existed && !move)
    {
        recorder->AddFile(target);
    }
    // Sets the archive attribute alone, so a read-only or hidden mark carried over from the source
    // does not stay on the target.
    SetFileAttributesW(target, FILE_ATTRIBUTE_ARCHIVE);
}

// Works from the volume root downwards, one prefix at a time: for "C:\A\B\" it checks "C:\A", then
// "C:\A\B", and creates whichever is missing. The recorder thus learns parents before their
// children, and folders that already existed are not recorded.
void CreateDirectoryRecurse(const WCHAR* path, LPSECURITY_ATTRIBUTES security, CreatedItemsRecorder* recorder)
{
    ErrorContext context(ErrorRecord::Error, ErrorCodes::WindowsFunctionFailed, FormatToolboxString(9017),
                         FormatToolboxString(9308, path != nullptr ? path : u""));
    ErrorTrailEntry debugTrail(u"TavoToolbox: %s failed.", u"TavoToolbox::CreateDirectoryRecurse");
    const StrictPath folder(path, StrictPath::Directory);
    StrictPath volume(folder);
    volume.GetVolume(true);
    std::u16string work(folder.GetString());
    if (!work.empty() && work.back() == u'\\')
    {
        work.pop_back();
    }
    // With the trailing backslash removed, a bare drive root can be shorter than its volume text.
    // Taking the smaller length keeps the search start inside the string and the root below the
    // creation test.
    const size_t rootLength = std::min(volume.Length(), work.size());
    size_t position = rootLength;
    for (;;)
    {
        const size_t slash = work.find(u'\\', position);
        const std::u16string prefix = slash == std::u16string::npos ? work : work.substr(0, slash);
        // The volume root itself is never created.
        if (prefix.size() > rootLength)
        {
            ErrorModeGuard quiet;
            if (!DirectoryExists(prefix.c_str()))
            {
                if (!TavoCreateDirectory(prefix.c_str(), security))
                {
                    // Another process may have made it meanwhile.
                    if (GetLastError() != ERROR_ALREADY_EXISTS || !DirectoryExists(prefix.c_str()))
                    {
                        RaiseLastWindowsError(u"CreateDirectory");
                        return;
                    }
                }
                else if (recorder != nullptr)
                {
                    recorder->AddFolder((prefix + u"\\").c_str());
                }
            }
        }
        if (slash == std::u16string::npos)
        {
            break;
        }
        position = slash + 1;
    }
}

void CopyFiles(const WCHAR* source, const WCHAR* target, const WCHAR* newName, DWORD flags)
{
    ErrorTrailEntry userTrail(9312u, source, target, newName != nullptr ? newName : u"");
    ErrorTrailEntry debugTrail(u"TavoToolbox: %s failed.", u"TavoToolbox::CopyFiles");
    bool found = false;
    CopyFilesRecurse(source, target, newName, flags, found);
    // Judged only after the whole tree has been visited, since a match in the deepest subfolder
    // satisfies the flag as well.
    if (!found && (flags & FailIfNone))
    {
        RaiseError(ErrorCodes::NotFound, u"%s: No matching files were found.", u"TavoToolbox::CopyFiles");
    }
}

void MoveDirectory(const WCHAR* source, const WCHAR* target)
{
    ErrorTrailEntry userTrail(9134u, source, target);
    ErrorTrailEntry debugTrail(u"TavoToolbox: %s failed.", u"TavoToolbox::MoveDirectory");
    StrictPath from(source, StrictPath::Directory | StrictPath::Wildcards);
    const StrictPath to(target, StrictPath::Directory);
    // A target inside the source would be moved into itself without end.
    const std::u16string fromText(from.GetString());
    const std::u16string toText(to.GetString());
    // Compares the start of the target with the source, ignoring case. Equal lengths are included,
    // so moving a folder onto itself is refused as well.
    if (toText.size() >= fromText.size() &&
        _wcsicmp(toText.substr(0, fromText.size()).c_str(), fromText.c_str()) == 0)
    {
        RaiseError(ErrorCodes::BadArgument, u"%s: The destination '%s' lies inside the source '%s'.",
                   u"TavoToolbox::MoveDirectory", toText.c_str(), fromText.c_str());
        return;
    }
    // On Windows "*.*" also matches names without a dot, so every file and every subfolder is
    // included.
    from.Append(u"*.*", StrictPath::FileName | StrictPath::Wildcards);
    bool found = false;
    CopyFilesRecurse(from.GetString(), target, nullptr, Move | Recursive, found);
    EraseDirectoryContents(source, true);
    RemoveDirectoryW(source);
}

// Empties the tree depth first, because Windows removes only empty folders. Subfolders are always
// removed with their contents; deleteFolder decides about the top folder alone.
void EraseDirectoryContents(const WCHAR* path, bool deleteFolder)
{
    ErrorTrailEntry userTrail(9309u, path);
    ErrorTrailEntry debugTrail(u"TavoToolbox: %s failed. Path: %s DeleteDirectory: %d",
                               u"TavoToolbox::EraseDirectoryContents", path, deleteFolder ? 1 : 0);
    if (!DirectoryExists(path))
    {
        return;
    }
    const StrictPath folder(path, StrictPath::Directory);
    {
        // The inner block ends the walk before the folder is removed below. An open search handle
        // would keep the folder in use and get in the way of its removal.
        FolderWalk entries(folder, u"*");
        while (entries.Next())
        {
            const StrictPath entry = entries.Path();
            if (entries.IsDirectory() && !entries.IsLink())
            {
                EraseDirectoryContents(entry.GetString(), true);
            }
            else if (entries.IsDirectory())
            {
                // A link to a folder goes, never what it points at.
                if (!TavoRemoveDirectory(entry.GetString()))
                {
                    RaiseLastWindowsError(u"TavoRemoveDirectory");
                    return;
                }
            }
            else
            {
                // Windows does not delete a read-only file, so the attributes are reset first.
                SetFileAttributesW(entry.GetString(), FILE_ATTRIBUTE_NORMAL);
                if (!TavoDeleteFile(entry.GetString()))
                {
                    RaiseLastWindowsError(u"TavoDeleteFile");
                    return;
                }
            }
        }
    }
    if (deleteFolder && !TavoRemoveDirectory(path))
    {
        RaiseLastWindowsError(u"TavoRemoveDirectory");
    }
}

// Checks that the path names an existing folder, then leaves the adding up to
// GetDirectorySizeRecursive. The check is needed because the walk below would report a missing
// folder as size 0.
ULONGLONG GetDirectorySize(const WCHAR* path, ULONGLONG limit)
{
    ErrorTrailEntry userTrail(9306u, path);
    ErrorTrailEntry debugTrail(u"TavoToolbox: %s failed. Directory: %s Size limit: %I64u",
                               u"TavoToolbox::GetDirectorySize", path, limit);
    std::u16string name(path != nullptr ? path : u"");
    // FindFirstFileW fails on a name ending in a backslash, so "C:\Data\\" is cut to "C:\Data".
    // "C:\" keeps its backslash, as "C:" would mean the current folder on that drive.
    while (name.size() > 1 && name.back() == u'\\' && !(name.size() == 3 && name[1] == u':'))
    {
        name.pop_back();
    }
    // A drive root is no entry a search can find; it is a folder when the drive answers.
    const bool root = name.size() == 3 && name[1] == u':';
    if (root)
    {
        if (!DirectoryExists(name.c_str()))
        {
            RaiseLastWindowsError(u"FindFirstFile");
            return 0;
        }
    }
    else
    {
        WIN32_FIND_DATAW data{};
        ErrorModeGuard quiet;
        const HANDLE find = FindFirstFileW(name.c_str(), &data);
        if (find == INVALID_HANDLE_VALUE)
        {
            RaiseLastWindowsError(u"FindFirstFile");
            return 0;
        }
        FindClose(find);
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        {
            RaiseError(ErrorCodes::NotFound, u"     The directory given is actually a file.");
            return 0;
        }
    }
    return GetDirectorySizeRecursive(path, limit);
}

// Adds up files and real subfolders while keeping sum at or below limit. Each nested call gets the
// full limit, not the remainder, and the cap is applied again when its result is added here.
ULONGLONG GetDirectorySizeRecursive(const WCHAR* path, ULONGLONG limit)
{
    ErrorTrailEntry debugTrail(u"     %s failed on directory: %s", u"TavoToolbox::GetDirectorySizeRecursive",
                               path);
    ULONGLONG sum = 0;
    FolderWalk entries(StrictPath(path, StrictPath::Directory), u"*.*");
    while (entries.Next())
    {
        ULONGLONG size = 0;
        if (entries.IsDirectory())
        {
            if (entries.IsLink())
            {
                continue;
            }
            size = GetDirectorySizeRecursive(entries.Path().GetString(), limit);
        }
        else
        {
            size = GetFileSize(entries.Path().GetString(), limit);
        }
        // Comparing with the remaining room avoids an overflow that sum + size could cause. With
        // limit 100 and sum 70, a size of 40 exceeds the 30 left, so 100 is returned and the walk
        // ends early.
        if (size > limit - sum)
        {
            return limit;
        }
        sum += size;
    }
    return sum;
}

// The OICI flags pass each entry on to files and subfolders. The text names no owner, group or
// audit list, so SetPermissions changes the access list only.
const WCHAR* GetSharedFolderSecurityText()
{
    // Full control stays with the system and the administrators; authenticated users may read, write,
    // run and delete (0x1301bf), but not change the access list or take ownership.
    return u"D:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;AU)";
}

bool SetPermissions(const std::u16string& path)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(GetSharedFolderSecurityText(), SDDL_REVISION_1,
                                                              &descriptor, nullptr))
    {
        return false;
    }
    // The descriptor comes from the Windows local heap and needs LocalFree on each return below.
    // The list, owner and group pointers fetched later point into it, so it must outlive the
    // SetNamedSecurityInfoW call.
    struct Freer
    {
        PSECURITY_DESCRIPTOR descriptor;
        ~Freer() { LocalFree(descriptor); }
    } freer{descriptor};

    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (!GetSecurityDescriptorControl(descriptor, &control, &revision))
    {
        return false;
    }
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    PACL sacl = nullptr;
    PSID owner = nullptr;
    PSID group = nullptr;
    // Collects which parts of the descriptor are to be applied; parts without their bit stay
    // unchanged on the object. With the current text only DACL_SECURITY_INFORMATION ends up set,
    // and the other branches take effect if the text gains those parts.
    SECURITY_INFORMATION information = 0;
    if (GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) && present)
    {
        information |= DACL_SECURITY_INFORMATION;
        // Whether a list blocks inheritance is stored in the control bits, not in the list itself,
        // so it has to be passed on as separate information flags.
        if (control & SE_DACL_PROTECTED)
        {
            information |= PROTECTED_DACL_SECURITY_INFORMATION;
        }
        if (control & SE_DACL_AUTO_INHERITED)
        {
            information |= UNPROTECTED_DACL_SECURITY_INFORMATION;
        }
    }
    if (GetSecurityDescriptorSacl(descriptor, &present, &sacl, &defaulted) && present)
    {
        information |= SACL_SECURITY_INFORMATION;
        if (control & SE_SACL_PROTECTED)
        {
            information |= PROTECTED_SACL_SECURITY_INFORMATION;
        }
        if (control & SE_SACL_AUTO_INHERITED)
        {
            information |= UNPROTECTED_SACL_SECURITY_INFORMATION;
        }
    }
    if (GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) && owner != nullptr)
    {
        information |= OWNER_SECURITY_INFORMATION;
    }
    if (GetSecurityDescriptorGroup(descriptor, &group, &defaulted) && group != nullptr)
    {
        information |= GROUP_SECURITY_INFORMATION;
    }
    // The call returns its error code directly instead of through GetLastError. For a folder,
    // Windows also carries the inheritable entries down to existing contents, so a large tree can
    // take a while.
    const DWORD result = SetNamedSecurityInfoW(const_cast<LPWSTR>(path.c_str()), SE_FILE_OBJECT, information,
                                               owner, group, dacl, sacl);
    if (result == ERROR_SUCCESS)
    {
        return true;
    }
    if (result == ERROR_FILE_NOT_FOUND)
    {
        AddToDebugLog(u"SetPermissions: File not found for setting permissions: %s", path.c_str());
    }
    else
    {
        AddToDebugLog(u"SetPermissions: Unknown error setting file permissions: %s, ERROR CODE %d",
                      path.c_str(), static_cast<int>(result));
    }
    return false;
}

}  // namespace TavoToolbox
