#pragma once
// The rollback script of one install: every change to the machine goes through it, and it notes
// how to undo the change before it makes it. Rollback undoes the changes in reverse order; Commit
// keeps them and drops the notes and backups. Files that are replaced or removed wait in the
// script's folder until then.
//
// The notes are also appended to the file "script" in that folder before each change, so an
// install that died (killed at any moment) is rolled back by the next one: RecoverAbandoned, run
// under the machine's install lock, plays every script left behind.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/UniqueFd.h"
#include "registry/UniqueHkey.h"
#include "winreg.h"

namespace winplatform::msi
{

struct UndoNote;  // one change's way back (RollbackScript.cpp)

// A rollback custom action as the script keeps it.
struct RecoveredAction
{
    std::u16string package;  // Windows path of the package whose session scheduled it
    std::u16string action;
    std::u16string data;  // CustomActionData
};

class RollbackScript
{
public:
    // `folder` (a host path, created here) holds the script file and the replaced, removed and
    // staged files.
    explicit RollbackScript(std::filesystem::path folder);
    ~RollbackScript();  // rolls back what was neither committed nor rolled back
    RollbackScript(const RollbackScript&) = delete;
    RollbackScript& operator=(const RollbackScript&) = delete;

    // Files and folders by host path; false when the machine refused the change.
    bool CreateFolder(const std::filesystem::path& folder);  // with its missing parents
    // Moves `staged` over `target`, keeping a target that was there for the rollback.
    bool PlaceFile(const std::filesystem::path& staged, const std::filesystem::path& target);
    bool RemoveFile(const std::filesystem::path& target);  // true when it was not there
    // Notes, in one write, that files which are not there yet go at rollback; the caller then
    // writes them in place.
    bool NoteNewFiles(const std::vector<std::filesystem::path>& targets);
    // Keeps a copy of a file about to be changed in place (or notes that it did not exist), so
    // the rollback puts it back as it is now.
    bool SaveFile(const std::filesystem::path& target);
    // Removes an empty folder; false (and nothing changed) when it is not empty or missing.
    bool RemoveEmptyFolder(const std::filesystem::path& folder);

    // Registry (paths below `root`); registry results.
    LONG CreateKey(HKEY root, std::u16string_view path);  // with its missing parents
    LONG SetValue(HKEY root, std::u16string_view path, std::u16string_view name, DWORD type,
                  const std::vector<BYTE>& data);
    LONG DeleteValue(HKEY root, std::u16string_view path, std::u16string_view name);  // missing: success
    // Deletes a key that holds no values and no subkeys; success without change otherwise.
    LONG DeleteKeyIfEmpty(HKEY root, std::u16string_view path);
    // Many values, each in a subkey of `parent` (a value with data is set, creating its subkey; one
    // without is deleted, and its subkey with it when left empty), in one registry transaction
    // whose notes reach the script in one write just before it commits: a death before that
    // leaves the registry as it was, and one after leaves notes whose undo is harmless either way.
    struct SubkeyValue
    {
        std::u16string subkey;
        std::u16string name;
        std::optional<std::vector<BYTE>> data;  // REG_SZ bytes; nullopt deletes
    };
    LONG WriteSubkeyValues(HKEY root, std::u16string_view parent, const std::vector<SubkeyValue>& changes);
    // Notes a whole key as it is now (or its absence), for changes made to it by other code.
    LONG SaveKey(HKEY root, std::u16string_view path);
    LONG DeleteKey(HKEY root, std::u16string_view path);  // saved first; missing: success

    // A rollback custom action: `work` runs at rollback in its place among the other notes. The
    // note on disk names the package, the action and its CustomActionData, so the recovery of a
    // dead install runs it too; false when the note cannot be kept.
    bool NoteCustomAction(const RecoveredAction& action, std::function<void()> work);

    // A fresh path in the script's folder for a file staged before it is placed.
    std::filesystem::path ScratchPath();

    void Rollback();
    void Commit();

    // Rolls back every script left in `parent`'s subfolders by installs that died, and removes
    // them; `runAction` plays their rollback custom actions. Only while holding the machine's
    // install lock, so no live install owns one.
    static void RecoverAbandoned(const std::filesystem::path& parent,
                                 const std::function<void(const RecoveredAction&)>& runAction);
    // The notes of a script's bytes as the recovery reads them, each encoded again (for the fuzz
    // target: a script cut short or damaged gives the notes before the damage, never more).
    static std::vector<std::string> ReadNotes(std::string_view bytes);

private:
    // Opens the key, creating it (and noting its topmost new ancestor) when it is missing.
    LONG CreateKeyOpen(HKEY root, std::u16string_view path, UniqueHkey& key, bool* created = nullptr);
    bool Note(UndoNote note);  // false when the note cannot be kept (the change is then not made)
    bool MoveAside(const std::filesystem::path& target, std::filesystem::path& backup);
    bool NoteAll(std::vector<UndoNote> notes);  // in one write
    bool WriteNotes(const std::string& bytes);  // appended to the script file whole

    std::filesystem::path m_folder;
    // The notes may come from two threads: the component records are written on one of their own
    // while files are placed (InstallExecution).
    std::mutex m_mutex;
    UniqueFd m_file;
    int m_backups = 0;
    std::vector<UndoNote> m_notes;
    std::vector<std::function<void()>> m_work;  // by the index a Work note holds
};

// Moves a file, copying when the two paths are on different devices.
bool MoveFileAcross(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace winplatform::msi
