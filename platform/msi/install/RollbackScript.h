#pragma once
// The rollback script of one install: every change to the machine goes through it, and it notes
// first how to undo the change. Rollback undoes the changes in reverse order; Commit keeps them and
// drops the backups. Files that are replaced or removed wait in a backup folder until then.
//
// The script lives in memory for the duration of one install; a rollback after the process died is
// not possible yet.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "winreg.h"

namespace winplatform::msi
{

class RollbackScript
{
public:
    // `backupFolder` (a host path, created when first needed) holds the replaced and removed files.
    explicit RollbackScript(std::filesystem::path backupFolder);
    ~RollbackScript();  // rolls back what was neither committed nor rolled back
    RollbackScript(const RollbackScript&) = delete;
    RollbackScript& operator=(const RollbackScript&) = delete;

    // Files and folders by host path; false when the machine refused the change (nothing changed).
    bool CreateFolder(const std::filesystem::path& folder);  // with its missing parents
    // Moves `staged` over `target`, keeping a target that was there for the rollback.
    bool PlaceFile(const std::filesystem::path& staged, const std::filesystem::path& target);
    bool RemoveFile(const std::filesystem::path& target);  // true when it was not there
    // Removes an empty folder; false (and nothing changed) when it is not empty or missing.
    bool RemoveEmptyFolder(const std::filesystem::path& folder);

    // Registry (paths below `root`); registry results.
    LONG CreateKey(HKEY root, std::u16string_view path);  // with its missing parents
    LONG SetValue(HKEY root, std::u16string_view path, std::u16string_view name, DWORD type,
                  const std::vector<BYTE>& data);
    LONG DeleteValue(HKEY root, std::u16string_view path, std::u16string_view name);  // missing: success
    // Deletes a key that holds no values and no subkeys; success without change otherwise.
    LONG DeleteKeyIfEmpty(HKEY root, std::u16string_view path);
    // Notes a whole key as it is now (or its absence), for changes made to it by other code.
    LONG SaveKey(HKEY root, std::u16string_view path);
    LONG DeleteKey(HKEY root, std::u16string_view path);  // saved first; missing: success

    // A fresh path in the backup folder for a file staged before it is placed; removed with the folder.
    std::filesystem::path ScratchPath();

    void Rollback();
    void Commit();
    std::size_t Size() const { return m_undo.size(); }

private:
    bool MoveAside(const std::filesystem::path& target, std::filesystem::path& backup);

    std::filesystem::path m_backupFolder;
    int m_backups = 0;
    std::vector<std::function<void()>> m_undo;
};

// Moves a file, copying when the two paths are on different devices.
bool MoveFileAcross(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace winplatform::msi
