/*
 * Makes copies and folders under the Windows temporary path and remembers them for removal.
 * CopyIfOnRemovableMedia decides from the drive type whether a file needs copying,
 * CopyToTempDirectory puts the copy in a fresh folder from CreateTempDirectory, and both are
 * entered in the lists that DeleteAll empties. Failures while making them are thrown as
 * TempCopyCreationFailed, which carries both paths and the Windows error.
 */
#include "app/TemporaryFiles.h"

#include "app/SystemUtilities.h"
#include "msi/OmegaText.h"

TempCopyCreationFailed::TempCopyCreationFailed(const char* file, int line,
                                               ZTInstallerError::ArgumentText source,
                                               ZTInstallerError::ArgumentText target,
                                               const WindowsError& error, const WCHAR* debugText)
    : ArdoInstallerError(file, line, MessageId, GetInstallerResourceModule, MessageId, debugText),
      m_source(std::move(source)),
      m_target(std::move(target)),
      m_error(error)
{
}

bool TempCopyCreationFailed::WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const
{
    switch (n)
    {
        case 1:
            stream << m_source;
            return true;
        case 2:
            stream << m_target;
            return true;
        case 3:
        {
            MsiOmegaString description;
            m_error.Describe(description);
            stream << description.c_str();
            return true;
        }
        default:
            return ZTInstallerError::WriteInvalidArgument(stream);
    }
}

std::u16string TemporaryFiles::CreateTempDirectory()
{
    WCHAR tempPath[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, tempPath);
    WCHAR name[MAX_PATH] = {};
    // The unique name is made as a file and becomes the folder.
    if (GetTempFileNameW(tempPath, u"ZTI", 0, name) == 0 || !DeleteFileW(name) ||
        !CreateDirectoryW(name, nullptr))
    {
        // The three calls stop at the first failure, so this is that call's code; it is read
        // before building the exception can overwrite it.
        const DWORD code = GetLastError();
        throw TempCopyCreationFailed("ArdoInstaller", 1700, tempPath, name, WindowsError(code, nullptr),
                                     u"Unable to create a temporary folder under %1");
    }
    std::u16string folder(name);
    // Listed without the trailing backslash, which is added just to the returned text.
    m_folders.push_back(folder);
    EnsureTrailingBackslash(folder);
    return folder;
}

void TemporaryFiles::CopyToTempDirectory(const std::u16string& path, std::u16string& copy)
{
    const std::u16string folder = CreateTempDirectory();
    // Keeps what follows the last separator: D:\data\a.cab and D:a.cab both give a.cab. The folder
    // is new, so equal names from different sources cannot collide.
    const size_t slash = path.find_last_of(u"\\/:");
    const std::u16string target = folder + (slash == std::u16string::npos ? path : path.substr(slash + 1));
    if (!CopyFileW(path.c_str(), target.c_str(), FALSE))
    {
        const DWORD code = GetLastError();
        throw TempCopyCreationFailed("ArdoInstaller", 1631, path.c_str(), target.c_str(),
                                     WindowsError(code, nullptr), u"Unable to copy %1 to %2");
    }
    // CopyFileW carries over a read-only attribute, and DeleteFileW refuses such files.
    SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    m_files.push_back(target);
    copy = target;
}

bool TemporaryFiles::CopyIfOnRemovableMedia(const std::u16string& path, std::u16string& out)
{
    // Set first, so the caller has the original path on a false return and also if the copy
    // throws.
    out = path;
    if (path.size() < 2)
    {
        return false;
    }
    std::u16string root;
    if (path[1] == u':')
    {
        root = path.substr(0, 2) + u"\\";
    }
    else if (path[0] == u'\\' && path[1] == u'\\')
    {
        root = path;  // a share is a remote drive
    }
    else
    {
        return false;
    }
    const UINT type = root == path ? DRIVE_REMOTE : GetDriveTypeW(root.c_str());
    if (type != DRIVE_REMOVABLE && type != DRIVE_REMOTE && type != DRIVE_CDROM)
    {
        return false;
    }
    CopyToTempDirectory(path, out);
    return true;
}

void TemporaryFiles::DeleteAll()
{
    for (const std::u16string& file : m_files)
    {
        // AddTempFile lists a path without touching its attributes, so a read-only file is made
        // deletable here.
        SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (!DeleteFileW(file.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
        {
            MoveFileExW(file.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
        }
    }
    m_files.clear();
    // RemoveDirectoryW takes only empty folders, so the files had to go first; files scheduled for
    // the restart are likewise queued ahead of their folders.
    for (auto folder = m_folders.rbegin(); folder != m_folders.rend(); ++folder)
    {
        if (!RemoveDirectoryW(folder->c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND &&
            GetLastError() != ERROR_PATH_NOT_FOUND)
        {
            MoveFileExW(folder->c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
        }
    }
    m_folders.clear();
}
