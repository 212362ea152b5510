#pragma once
// The installer's temporary files and folders: copies of files from removable media, extracted
// cabinets and fresh folders under the temporary path. Everything listed is deleted when the
// application ends; what cannot be deleted then is scheduled for deletion at the next restart.
#include <string>
#include <vector>

#include "msi/InstallerError.h"
#include "toolbox/ArdoInstallerError.h"

// A temporary copy or folder could not be made: %1 and %2 the paths, %3 the Windows error.
class TempCopyCreationFailed : public ArdoInstallerError
{
public:
    static constexpr UINT MessageId = 10009;

    TempCopyCreationFailed(const char* file, int line, ZTInstallerError::ArgumentText source,
                           ZTInstallerError::ArgumentText target, const WindowsError& error,
                           const WCHAR* debugText);
    bool WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const override;

private:
    ZTInstallerError::ArgumentText m_source;
    ZTInstallerError::ArgumentText m_target;
    WindowsError m_error;
};

class TemporaryFiles
{
public:
    TemporaryFiles() = default;
    ~TemporaryFiles() { DeleteAll(); }
    TemporaryFiles(const TemporaryFiles&) = delete;
    TemporaryFiles& operator=(const TemporaryFiles&) = delete;

    void AddTempFile(const std::u16string& path) { m_files.push_back(path); }
    // A new folder with a unique name under the temporary path, with a trailing backslash;
    // raises TempCopyCreationFailed.
    std::u16string CreateTempDirectory();
    // Copies the file into a new temporary folder under its own name (so its extension still
    // says what it is), clears its attributes and lists it; raises TempCopyCreationFailed.
    void CopyToTempDirectory(const std::u16string& path, std::u16string& copy);
    // For a path on a removable, remote or CD-ROM drive: the copy's path and true; otherwise the
    // path unchanged and false.
    bool CopyIfOnRemovableMedia(const std::u16string& path, std::u16string& out);
    // Files first, then folders (deepest last made first).
    void DeleteAll();

private:
    std::vector<std::u16string> m_files;
    std::vector<std::u16string> m_folders;
};
