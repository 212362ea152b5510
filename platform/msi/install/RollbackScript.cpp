// Undo notes for files, folders and registry keys and values, kept in memory and in the script
// file before each change.
#include "msi/install/RollbackScript.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <system_error>

#include "files/SideStore.h"
#include "kernel/Utf.h"
#include "registry/RegistryStore.h"
#include "registry/UniqueHkey.h"

namespace winplatform::msi
{

namespace fs = std::filesystem;
using Key = winplatform::UniqueHkey;

// Nothing here interprets the bytes: `type` travels beside them, so a value of any registry type
// goes through the script and back unchanged.
struct SavedValue
{
    std::u16string name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// A key with everything below it.
struct SavedKey
{
    struct Subkey;
    std::vector<SavedValue> values;
    std::vector<Subkey> subkeys;  // a pair would need SavedKey complete here
};

struct SavedKey::Subkey
{
    std::u16string name;
    SavedKey key;
};

// One flat record serves all kinds, so Encode and Decode need no layout per kind. The file kinds
// use `path`, and RestoreFile adds `backup` and `existed`. The registry kinds use `root` and
// `key`, with `value` for RestoreValue and `saved` for RestoreKey. Undo ignores the fields its
// kind does not need.
struct UndoNote
{
    // These numbers go to disk and are read by a later process, so a kind must keep its number and
    // a new kind needs an unused one. Counting on from 1, Work is 7.
    enum class Kind : std::uint8_t
    {
        RemoveEmptyTree = 1,  // a folder the install created: its empty folders go
        RestoreFile,          // `path`: the backup comes back, or (not `existed`) the file goes
        CreateFolder,         // a folder the install removed comes back
        DeleteKey,            // a key the install created goes with everything below it
        RestoreValue,         // a value comes back as it was, or (not `existed`) goes
        RestoreKey,           // a whole key comes back as saved, or (not `existed`) goes
        Work,                 // a rollback custom action: the work `root` numbers in memory; on disk
                              // the package (`path`), the action (`key`) and its data (`backup`)
    };
    Kind kind = Kind::RemoveEmptyTree;
    std::string path;    // host path
    std::string backup;  // host path of the saved file
    // False turns a restore into a removal, which is how a new file, value or key is undone.
    bool existed = false;
    // Only a predefined key such as HKEY_LOCAL_MACHINE works here: its value means the same in the
    // next process, while an opened handle would mean nothing to the recovery.
    std::uint64_t root = 0;  // the predefined key's value
    std::u16string key;
    SavedValue value;
    SavedKey saved;
};

namespace
{

// The script file: each note as a 32-bit length and its bytes; a note cut short by a crash is the
// last one and was never acted on, so the reader drops it.
class Writer
{
public:
    void U8(std::uint8_t v) { m_bytes.push_back(static_cast<char>(v)); }
    // Numbers are stored in the machine's own byte order, and Reader copies them back the same
    // way.
    void U32(std::uint32_t v) { m_bytes.append(reinterpret_cast<const char*>(&v), sizeof v); }
    void U64(std::uint64_t v) { m_bytes.append(reinterpret_cast<const char*>(&v), sizeof v); }
    void Bytes(const void* data, std::size_t size)
    {
        U32(static_cast<std::uint32_t>(size));
        m_bytes.append(static_cast<const char*>(data), size);
    }
    void Text(const std::string& text) { Bytes(text.data(), text.size()); }
    void Text(const std::u16string& text) { Text(ToUtf8(text)); }
    void Value(const SavedValue& value)
    {
        Text(value.name);
        U32(value.type);
        Bytes(value.data.data(), value.data.size());
    }
    // Writes the tree depth first: the value count and values, then the subkey count and, for each
    // subkey, its name and its own tree in the same form. An empty key takes 8 bytes, its two zero
    // counts.
    void Saved(const SavedKey& key)
    {
        U32(static_cast<std::uint32_t>(key.values.size()));
        for (const SavedValue& value : key.values)
            Value(value);
        U32(static_cast<std::uint32_t>(key.subkeys.size()));
        for (const auto& [name, sub] : key.subkeys)
        {
            Text(name);
            Saved(sub);
        }
    }
    const std::string& Data() const { return m_bytes; }

private:
    std::string m_bytes;
};

// Reads back what Writer wrote, in the same order. A read past the end sets a failure that sticks,
// and later reads give zero or empty results, so a caller can read a whole note and check Ok()
// once. The bytes are only viewed and must outlive the reader.
class Reader
{
public:
    explicit Reader(std::string_view bytes) : m_bytes(bytes) {}
    bool Ok() const { return m_ok; }
    // Take has already moved past the byte, so it lies at m_at - 1; the other reads step back by
    // their size in the same way.
    std::uint8_t U8() { return Take(1) ? static_cast<std::uint8_t>(m_bytes[m_at - 1]) : 0; }
    std::uint32_t U32()
    {
        std::uint32_t v = 0;
        if (Take(sizeof v))
            std::memcpy(&v, m_bytes.data() + m_at - sizeof v, sizeof v);
        return v;
    }
    std::uint64_t U64()
    {
        std::uint64_t v = 0;
        if (Take(sizeof v))
            std::memcpy(&v, m_bytes.data() + m_at - sizeof v, sizeof v);
        return v;
    }
    std::string Text()
    {
        const std::uint32_t size = U32();
        return Take(size) ? std::string(m_bytes.substr(m_at - size, size)) : std::string();
    }
    std::u16string Wide() { return FromUtf8(Text()); }
    SavedValue Value()
    {
        SavedValue value;
        value.name = Wide();
        value.type = U32();
        const std::string data = Text();
        value.data.assign(data.begin(), data.end());
        return value;
    }
    SavedKey Saved(int depth = 0)
    {
        SavedKey key;
        // Damaged bytes could describe keys nested without end, and each level is a recursive
        // call, so the depth is capped to protect the stack. Going over the cap fails the whole
        // note.
        if (depth > 512)
        {
            m_ok = false;
            return key;
        }
        // Testing m_ok ends the loop as soon as the bytes run out, so a damaged count in the
        // billions does not keep it running.
        for (std::uint32_t n = U32(); n > 0 && m_ok; --n)
            key.values.push_back(Value());
        for (std::uint32_t n = U32(); n > 0 && m_ok; --n)
        {
            std::u16string name = Wide();
            key.subkeys.push_back({std::move(name), Saved(depth + 1)});
        }
        return key;
    }

private:
    // m_at moves only after the check and so stays within the bytes, which keeps the subtraction
    // from wrapping. With 10 bytes and m_at at 8, Take(4) finds 2 left, fails and leaves m_at at
    // 8.
    bool Take(std::size_t size)
    {
        if (!m_ok || m_bytes.size() - m_at < size)
        {
            m_ok = false;
            return false;
        }
        m_at += size;
        return true;
    }
    std::string_view m_bytes;
    std::size_t m_at = 0;
    bool m_ok = true;
};

// Field order here and in Decode must match, since nothing in the bytes names a field. A note with
// all fields empty has a body of 42 bytes (1 + 4 + 4 + 1 + 8 + 4 for the first six, 12 for the
// value, 8 for the saved key), or 46 with the length in front.
std::string Encode(const UndoNote& note)
{
    Writer body;
    body.U8(static_cast<std::uint8_t>(note.kind));
    body.Text(note.path);
    body.Text(note.backup);
    body.U8(note.existed ? 1 : 0);
    body.U64(note.root);
    body.Text(note.key);
    body.Value(note.value);
    body.Saved(note.saved);
    Writer framed;
    framed.Bytes(body.Data().data(), body.Data().size());
    return framed.Data();
}

// Gives the notes in the order they were written and stops at the first one that cannot be read
// whole. Whatever follows is dropped too, because the start of the next note is known only from
// the lengths before it.
std::vector<UndoNote> Decode(std::string_view bytes)
{
    std::vector<UndoNote> notes;
    Reader frames(bytes);
    while (true)
    {
        const std::string body = frames.Text();
        if (!frames.Ok())
            return notes;  // the end, or a note cut short
        // A second reader confines each note to its own frame: a wrong length inside the body
        // fails there instead of running on into the next note.
        Reader reader(body);
        UndoNote note;
        // The number is not checked here; one that matches no kind reaches no case in Undo and
        // changes nothing.
        note.kind = static_cast<UndoNote::Kind>(reader.U8());
        note.path = reader.Text();
        note.backup = reader.Text();
        note.existed = reader.U8() != 0;
        note.root = reader.U64();
        note.key = reader.Wide();
        note.value = reader.Value();
        note.saved = reader.Saved();
        if (!reader.Ok())
            return notes;
        notes.push_back(std::move(note));
    }
}

HKEY RootKey(std::uint64_t value)
{
    return reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(value));
}

std::uint64_t RootValue(HKEY root)
{
    return reinterpret_cast<std::uintptr_t>(root);
}

// An empty path stands for the root itself, so joining "" and "A" gives "A", without a leading
// backslash.
std::u16string Join(std::u16string_view path, std::u16string_view name)
{
    return path.empty() ? std::u16string(name) : std::u16string(path) + u"\\" + std::u16string(name);
}

LONG Open(HKEY root, std::u16string_view path, REGSAM access, Key& key)
{
    // A view need not end in a null character, which the registry call relies on, so the text is
    // copied first.
    const std::u16string text(path);
    return RegOpenKeyExW(root, text.c_str(), 0, access, key.Out());
}

bool KeyExists(HKEY root, std::u16string_view path)
{
    Key key;
    return Open(root, path, KEY_READ, key) == ERROR_SUCCESS;
}

// Asks for the size first, then for the data. `value.name` is filled only once the value is known
// to exist, so a caller that notes a missing value must set the name itself, as SetValue does.
LONG ReadValue(HKEY key, std::u16string_view name, SavedValue& value)
{
    const std::u16string text(name);
    DWORD size = 0;
    LONG rc = RegQueryValueExW(key, text.c_str(), nullptr, &value.type, nullptr, &size);
    if (rc != ERROR_SUCCESS)
        return rc;
    value.name = text;
    value.data.resize(size);
    rc = RegQueryValueExW(key, text.c_str(), nullptr, &value.type, value.data.data(), &size);
    value.data.resize(size);
    return rc;
}

// Copies the values, then the subkeys recursively. The first error ends the whole read, so callers
// must drop a partly filled `saved`: restoring from it would lose the part that was not read.
LONG ReadKey(HKEY key, SavedKey& saved)
{
    for (DWORD index = 0;; ++index)
    {
        // A value name has at most 16383 characters, so this holds the longest one and its null.
        // The call replaces `length` with the length without the null.
        std::u16string name(16384, u'\0');
        DWORD length = static_cast<DWORD>(name.size());
        const LONG rc = RegEnumValueW(key, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        if (rc != ERROR_SUCCESS)
            return rc;
        name.resize(length);
        SavedValue value;
        if (const LONG read = ReadValue(key, name, value); read != ERROR_SUCCESS)
            return read;
        saved.values.push_back(std::move(value));
    }
    for (DWORD index = 0;; ++index)
    {
        // Key names are limited to 255 characters, plus the null.
        std::u16string name(256, u'\0');
        DWORD length = static_cast<DWORD>(name.size());
        LONG rc = RegEnumKeyExW(key, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        if (rc != ERROR_SUCCESS)
            return rc;
        name.resize(length);
        Key child;
        if ((rc = RegOpenKeyExW(key, name.c_str(), 0, KEY_READ, child.Out())) != ERROR_SUCCESS)
            return rc;
        SavedKey sub;
        if ((rc = ReadKey(child.Get(), sub)) != ERROR_SUCCESS)
            return rc;
        saved.subkeys.push_back({std::move(name), std::move(sub)});
    }
    return ERROR_SUCCESS;
}

// Rebuilds a saved tree parent first, with each path counted from `root`. It carries on after a
// failure: a key that cannot be created loses only its own branch, and its siblings are still
// written.
void WriteKey(HKEY root, const std::u16string& path, const SavedKey& saved)
{
    Key key;
    if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.Out(), nullptr) !=
        ERROR_SUCCESS)
        return;
    for (const SavedValue& value : saved.values)
        RegSetValueExW(key.Get(), value.name.c_str(), 0, value.type, value.data.data(),
                       static_cast<DWORD>(value.data.size()));
    for (const auto& [name, sub] : saved.subkeys)
        WriteKey(root, Join(path, name), sub);
}

// The results are not looked at: a key that is already gone is fine for an undo, and DeleteKey
// checks afterwards whether the key is still there.
void DeleteWholeKey(HKEY root, const std::u16string& path)
{
    RegDeleteTreeW(root, path.c_str());
    RegDeleteKeyW(root, path.c_str());
}

// Removes a file and what the layer keeps beside it (attributes, times).
void RemoveEntry(const fs::path& path)
{
    std::error_code error;
    // remove gives false for a missing file as well as for a failure, so the side data is dropped
    // only when the file really went.
    if (fs::remove(path, error))
        sidestore::Forget(path);
}

// Removes the empty folders of a tree, the root last; files (none are expected) stay.
void RemoveEmptyTree(const fs::path& folder)
{
    std::error_code error;
    // symlink_status looks at the link itself, so a folder that was replaced by a link is left
    // alone and the tree behind it is not entered.
    if (!fs::is_directory(fs::symlink_status(folder, error)))
        return;
    // Children go first, because a folder can be removed only once it is empty.
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.is_directory(error) && !entry.is_symlink(error))
            RemoveEmptyTree(entry.path());
    fs::remove(folder, error);  // fails, as it should, when something is left in it
}

// Undoing one change; each undo is safe whether or not the change was made before a crash.
void Undo(const UndoNote& note)
{
    std::error_code error;
    const fs::path path(note.path);
    const HKEY root = RootKey(note.root);
    switch (note.kind)
    {
        case UndoNote::Kind::RemoveEmptyTree:
            RemoveEmptyTree(path);
            break;
        case UndoNote::Kind::RestoreFile:
            if (note.existed)
            {
                // No backup means the target was not moved away yet, or was already put back by an
                // earlier undo. Removing the target then would destroy the only copy, so it is
                // left as it is.
                if (fs::exists(fs::symlink_status(note.backup, error)))
                {
                    RemoveEntry(path);
                    MoveFileAcross(note.backup, path);
                }
            }
            else
            {
                RemoveEntry(path);
            }
            break;
        case UndoNote::Kind::CreateFolder:
            fs::create_directories(path, error);
            break;
        case UndoNote::Kind::DeleteKey:
            DeleteWholeKey(root, note.key);
            break;
        case UndoNote::Kind::RestoreValue:
        {
            Key key;
            if (note.existed)
            {
                // Creates rather than opens, so the value comes back even if its key has gone
                // since.
                if (RegCreateKeyExW(root, note.key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.Out(),
                                    nullptr) == ERROR_SUCCESS)
                    RegSetValueExW(key.Get(), note.value.name.c_str(), 0, note.value.type,
                                   note.value.data.data(), static_cast<DWORD>(note.value.data.size()));
            }
            else if (Open(root, note.key, KEY_ALL_ACCESS, key) == ERROR_SUCCESS)
            {
                RegDeleteValueW(key.Get(), note.value.name.c_str());
            }
            break;
        }
        case UndoNote::Kind::RestoreKey:
            // The key is cleared first, since writing over it would leave behind the values and
            // subkeys added after it was saved.
            DeleteWholeKey(root, note.key);
            if (note.existed)
                WriteKey(root, note.key, note.saved);
            break;
        case UndoNote::Kind::Work:
            break;  // played by the script that holds the work, or by the recovery's runner
    }
}

}  // namespace

// Replaces a file already at `to`. On false the side data has not been moved.
bool MoveFileAcross(const fs::path& from, const fs::path& to)
{
    std::error_code error;
    fs::rename(from, to, error);
    if (!error)
    {
        sidestore::Move(from, to);  // attributes kept beside the file move with it
        return true;
    }
    // Only a rename between two devices is worth a copy; other errors, such as a missing source,
    // would fail the copy as well.
    if (error != std::errc::cross_device_link)
        return false;
    if (!fs::copy_file(from, to, fs::copy_options::overwrite_existing, error))
        return false;
    // The copy is complete by now, so a source that cannot be removed does not fail the move.
    fs::remove(from, error);
    sidestore::Move(from, to);
    return true;
}

namespace
{

// Truncates a script that is already there, so the folder must be a fresh one or have been
// recovered before. A failed open shows up later: WriteNotes then refuses each note, and with it
// the change.
int OpenScript(const fs::path& folder)
{
    std::error_code error;
    fs::create_directories(folder, error);
    return ::open((folder / "script").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
}

}  // namespace

// m_file is opened from m_folder, which works because the header declares m_folder first; members
// are set up in declaration order.
RollbackScript::RollbackScript(fs::path folder) : m_folder(std::move(folder)), m_file(OpenScript(m_folder)) {}

RollbackScript::~RollbackScript()
{
    // After a Commit there are no notes left, so this only repeats the clean-up of the folder.
    Rollback();
}

bool RollbackScript::NoteCustomAction(const RecoveredAction& action, std::function<void()> work)
{
    UndoNote note;
    note.kind = UndoNote::Kind::Work;
    // The index the work will get when it is pushed below. It is pushed only after the note is
    // kept, so a refused note does not shift the numbers of later ones.
    note.root = m_work.size();
    note.path = ToUtf8(action.package);
    note.key = action.action;
    note.backup = ToUtf8(action.data);
    if (!Note(std::move(note)))
        return false;
    m_work.push_back(std::move(work));
    return true;
}

// All notes are kept or none in memory: they are encoded into one block first, and m_notes grows
// only after the whole block is written. An empty list succeeds when the script file is open.
bool RollbackScript::NoteAll(std::vector<UndoNote> notes)
{
    std::string bytes;
    for (const UndoNote& note : notes)
        bytes += Encode(note);
    const std::lock_guard lock(m_mutex);
    if (!WriteNotes(bytes))
        return false;
    for (UndoNote& note : notes)
        m_notes.push_back(std::move(note));
    return true;
}

bool RollbackScript::WriteNotes(const std::string& bytes)
{
    std::size_t done = 0;
    // write may take only part of the bytes, so the loop goes on from where it stopped. The caller
    // holds m_mutex, which keeps notes from two threads from mixing.
    while (m_file && done < bytes.size())
    {
        const ssize_t written = ::write(m_file.Get(), bytes.data() + done, bytes.size() - done);
        if (written <= 0)
            return false;
        done += static_cast<std::size_t>(written);
    }
    return static_cast<bool>(m_file);
}

bool RollbackScript::Note(UndoNote note)
{
    // The note reaches the file before the change is made; the process may die right after it.
    const std::lock_guard lock(m_mutex);
    // File first, memory second: a note that could not be written is not in m_notes either, and
    // the caller gives up the change.
    if (!WriteNotes(Encode(note)))
        return false;
    m_notes.push_back(std::move(note));
    return true;
}

// Only hands out a name ("file-1", then "file-2") and creates nothing. It takes the same
// non-recursive mutex as Note, so it must not be called with the lock held.
fs::path RollbackScript::ScratchPath()
{
    const std::lock_guard lock(m_mutex);
    return m_folder / ("file-" + std::to_string(++m_backups));
}

bool RollbackScript::MoveAside(const fs::path& target, fs::path& backup)
{
    backup = ScratchPath();
    return MoveFileAcross(target, backup);
}

bool RollbackScript::CreateFolder(const fs::path& folder)
{
    std::error_code error;
    if (fs::is_directory(folder, error))
        return true;
    // The topmost missing folder goes at rollback (its files were taken away before).
    fs::path topmost = folder;
    // Climbs while the parent is missing. With only /a there, /a/b/c stops at /a/b, and removing
    // that at rollback takes c with it. The test against the parent itself ends the climb at the
    // root.
    while (topmost.has_parent_path() && topmost.parent_path() != topmost &&
           !fs::exists(topmost.parent_path(), error))
        topmost = topmost.parent_path();
    UndoNote note;
    note.kind = UndoNote::Kind::RemoveEmptyTree;
    note.path = topmost.string();
    if (!Note(std::move(note)))
        return false;
    // create_directories gives false when there was nothing left to create, so the second test
    // accepts a folder that has appeared in the meantime.
    return fs::create_directories(folder, error) || fs::is_directory(folder, error);
}

// The note comes first, then the old file moves to the backup, then the staged one moves in. A
// death between any two steps can be undone, because Undo touches an old target only if its backup
// exists.
bool RollbackScript::PlaceFile(const fs::path& staged, const fs::path& target)
{
    std::error_code error;
    const bool existed = fs::exists(fs::symlink_status(target, error));
    UndoNote note;
    note.kind = UndoNote::Kind::RestoreFile;
    note.path = target.string();
    note.backup = existed ? ScratchPath().string() : std::string();
    note.existed = existed;
    // Taken before the note is moved away, as it is still needed below.
    const fs::path backup = note.backup;
    if (!Note(std::move(note)))
        return false;
    if (existed && !MoveFileAcross(target, backup))
        return false;
    if (!MoveFileAcross(staged, target))
    {
        // Puts the old file back at once. The note stays but does no harm: with the backup gone
        // again, Undo leaves the target alone.
        if (existed)
            MoveFileAcross(backup, target);
        return false;
    }
    return true;
}

// The targets are not checked, so the caller must be sure they do not exist: rollback deletes
// whatever is at these paths.
bool RollbackScript::NoteNewFiles(const std::vector<fs::path>& targets)
{
    std::vector<UndoNote> notes;
    for (const fs::path& target : targets)
    {
        UndoNote note;
        note.kind = UndoNote::Kind::RestoreFile;
        note.path = target.string();
        note.existed = false;
        notes.push_back(std::move(note));
    }
    return NoteAll(std::move(notes));
}

bool RollbackScript::SaveFile(const fs::path& target)
{
    std::error_code error;
    UndoNote note;
    note.kind = UndoNote::Kind::RestoreFile;
    note.path = target.string();
    note.existed = fs::exists(fs::symlink_status(target, error));
    if (!note.existed)
        return Note(std::move(note));
    const fs::path copy = ScratchPath();
    // Here the copy comes before the note, unlike in PlaceFile. The target is not touched yet, so
    // a death in between leaves only a spare copy, while a note ahead of a half-made copy could
    // restore a broken file.
    if (!fs::copy_file(target, copy, error))
        return false;
    note.backup = copy.string();
    return Note(std::move(note));
}

// The file is moved into the script's folder rather than deleted, so rollback can move it back;
// Commit deletes it with the folder.
bool RollbackScript::RemoveFile(const fs::path& target)
{
    std::error_code error;
    if (!fs::exists(fs::symlink_status(target, error)))
        return true;
    UndoNote note;
    note.kind = UndoNote::Kind::RestoreFile;
    note.path = target.string();
    note.backup = ScratchPath().string();
    note.existed = true;
    const fs::path backup = note.backup;
    return Note(std::move(note)) && MoveFileAcross(target, backup);
}

bool RollbackScript::RemoveEmptyFolder(const fs::path& folder)
{
    std::error_code error;
    if (!fs::is_directory(folder, error) || !fs::is_empty(folder, error) || error)
        return false;
    UndoNote note;
    note.kind = UndoNote::Kind::CreateFolder;
    note.path = folder.string();
    // remove refuses a folder that is not empty, so a file added since the check is not lost.
    return Note(std::move(note)) && fs::remove(folder, error);
}

LONG RollbackScript::CreateKey(HKEY root, std::u16string_view path)
{
    Key key;
    return CreateKeyOpen(root, path, key);
}

LONG RollbackScript::CreateKeyOpen(HKEY root, std::u16string_view path, UniqueHkey& key, bool* created)
{
    if (created)
        *created = false;
    if (Open(root, path, KEY_ALL_ACCESS, key) == ERROR_SUCCESS)
        return ERROR_SUCCESS;
    // The topmost missing key goes at rollback, with everything below it.
    std::u16string topmost(path);
    // Cuts the path back one part at a time until the parent exists. With only A there, A\B\C is
    // cut to A\B and then stops, so the note names A\B. If not even A exists, the note names A.
    for (std::size_t cut = topmost.rfind(u'\\'); cut != std::u16string::npos; cut = topmost.rfind(u'\\'))
    {
        if (KeyExists(root, std::u16string_view(topmost).substr(0, cut)))
            break;
        topmost.resize(cut);
    }
    UndoNote note;
    note.kind = UndoNote::Kind::DeleteKey;
    note.root = RootValue(root);
    note.key = topmost;
    if (!Note(std::move(note)))
        return ERROR_WRITE_FAULT;
    const std::u16string text(path);
    const LONG rc =
        RegCreateKeyExW(root, text.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.Out(), nullptr);
    if (created)
        *created = rc == ERROR_SUCCESS;
    return rc;
}

LONG RollbackScript::SetValue(HKEY root, std::u16string_view path, std::u16string_view name, DWORD type,
                              const std::vector<BYTE>& data)
{
    Key key;
    bool created = false;
    if (const LONG rc = CreateKeyOpen(root, path, key, &created); rc != ERROR_SUCCESS)
        return rc;
    UndoNote note;
    note.kind = UndoNote::Kind::RestoreValue;
    note.root = RootValue(root);
    note.key = std::u16string(path);
    // A key made just now holds no value to keep (and goes whole at rollback).
    note.existed = !created && ReadValue(key.Get(), name, note.value) == ERROR_SUCCESS;
    // ReadValue leaves the name empty when the value is missing, but Undo needs it to delete the
    // new value.
    note.value.name = std::u16string(name);
    // For a new key, CreateKeyOpen has already noted a deletion that covers this value too.
    if (!created && !Note(std::move(note)))
        return ERROR_WRITE_FAULT;
    const std::u16string valueName(name);
    return RegSetValueExW(key.Get(), valueName.c_str(), 0, type, data.data(),
                          static_cast<DWORD>(data.size()));
}

LONG RollbackScript::DeleteValue(HKEY root, std::u16string_view path, std::u16string_view name)
{
    Key key;
    if (Open(root, path, KEY_ALL_ACCESS, key) != ERROR_SUCCESS)
        return ERROR_SUCCESS;
    UndoNote note;
    // A value that cannot be read is left in place, since there would be nothing to restore it
    // from.
    if (ReadValue(key.Get(), name, note.value) != ERROR_SUCCESS)
        return ERROR_SUCCESS;
    note.kind = UndoNote::Kind::RestoreValue;
    note.root = RootValue(root);
    note.key = std::u16string(path);
    note.existed = true;
    const std::u16string valueName = note.value.name;
    if (!Note(std::move(note)))
        return ERROR_WRITE_FAULT;
    return RegDeleteValueW(key.Get(), valueName.c_str());
}

LONG RollbackScript::WriteSubkeyValues(HKEY root, std::u16string_view parent,
                                       const std::vector<SubkeyValue>& changes)
{
    Key parentKey;
    // The parent is created and noted on its own, before the transaction; the notes gathered below
    // cover only the subkeys.
    if (const LONG rc = CreateKeyOpen(root, parent, parentKey); rc != ERROR_SUCCESS)
        return rc;
    // Gathered locally, so an error partway returns without any of them reaching m_notes or the
    // script.
    std::vector<UndoNote> notes;
    const LONG status = registry::Store::Current().InTransaction(
        [&]() -> LONG
        {
            for (const SubkeyValue& change : changes)
            {
                // The changes go through parentKey, but Undo starts from the root, so the note
                // needs the full path.
                const std::u16string path = Join(parent, change.subkey);
                UndoNote note;
                note.root = RootValue(root);
                note.key = path;
                Key key;
                if (change.data)
                {
                    DWORD disposition = 0;
                    if (const LONG rc = RegCreateKeyExW(parentKey.Get(), change.subkey.c_str(), 0, nullptr, 0,
                                                        KEY_ALL_ACCESS, nullptr, key.Out(), &disposition);
                        rc != ERROR_SUCCESS)
                        return rc;
                    // A key made now goes whole at rollback; else the value comes back as it was.
                    note.kind = disposition == REG_CREATED_NEW_KEY ? UndoNote::Kind::DeleteKey
                                                                   : UndoNote::Kind::RestoreValue;
                    // Read before the new data is written below, or the note would hold the new
                    // value. If two changes hit one new subkey, the first notes DeleteKey and the
                    // second a missing value; undone in reverse, the value goes and then the key.
                    note.existed = disposition != REG_CREATED_NEW_KEY &&
                                   ReadValue(key.Get(), change.name, note.value) == ERROR_SUCCESS;
                    note.value.name = change.name;
                    notes.push_back(std::move(note));
                    if (const LONG rc =
                            RegSetValueExW(key.Get(), change.name.c_str(), 0, REG_SZ, change.data->data(),
                                           static_cast<DWORD>(change.data->size()));
                        rc != ERROR_SUCCESS)
                        return rc;
                    continue;
                }
                // A missing subkey or value is already as wanted, so there is nothing to change or
                // note.
                if (RegOpenKeyExW(parentKey.Get(), change.subkey.c_str(), 0, KEY_ALL_ACCESS, key.Out()) !=
                        ERROR_SUCCESS ||
                    ReadValue(key.Get(), change.name, note.value) != ERROR_SUCCESS)
                    continue;
                note.kind = UndoNote::Kind::RestoreValue;
                note.existed = true;
                const std::u16string name = note.value.name;
                notes.push_back(std::move(note));
                if (const LONG rc = RegDeleteValueW(key.Get(), name.c_str()); rc != ERROR_SUCCESS)
                    return rc;
                DWORD subkeys = 0, values = 0;
                // The subkey goes only when it is known to be empty; if the query fails it stays.
                if (RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                                     &values, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS ||
                    subkeys != 0 || values != 0)
                    continue;
                key.Close();
                // Noted after the value on purpose: in reverse order the rollback first brings
                // back the empty key, then puts the value into it.
                UndoNote emptyKey;
                emptyKey.kind = UndoNote::Kind::RestoreKey;
                emptyKey.root = RootValue(root);
                emptyKey.key = path;
                emptyKey.existed = true;
                notes.push_back(std::move(emptyKey));
                if (const LONG rc = RegDeleteKeyW(parentKey.Get(), change.subkey.c_str());
                    rc != ERROR_SUCCESS)
                    return rc;
            }
            // The notes reach the script before the transaction commits.
            return NoteAll(std::move(notes)) ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
        });
    return status;
}

// A missing key counts as success. The note needs no contents, because `saved` was just found
// empty.
LONG RollbackScript::DeleteKeyIfEmpty(HKEY root, std::u16string_view path)
{
    Key key;
    if (Open(root, path, KEY_READ, key) != ERROR_SUCCESS)
        return ERROR_SUCCESS;
    SavedKey saved;
    if (const LONG rc = ReadKey(key.Get(), saved); rc != ERROR_SUCCESS)
        return rc;
    key.Close();
    if (!saved.values.empty() || !saved.subkeys.empty())
        return ERROR_SUCCESS;
    UndoNote note;
    note.kind = UndoNote::Kind::RestoreKey;
    note.root = RootValue(root);
    note.key = std::u16string(path);
    note.existed = true;
    if (!Note(std::move(note)))
        return ERROR_WRITE_FAULT;
    const std::u16string text(path);
    return RegDeleteKeyW(root, text.c_str());
}

// If the key is missing, `existed` stays false and rollback deletes whatever other code has put
// there by then. If it exists but cannot be read whole, nothing is noted and the caller must not
// go on.
LONG RollbackScript::SaveKey(HKEY root, std::u16string_view path)
{
    UndoNote note;
    note.kind = UndoNote::Kind::RestoreKey;
    note.root = RootValue(root);
    note.key = std::u16string(path);
    Key key;
    if (Open(root, path, KEY_READ, key) == ERROR_SUCCESS)
    {
        note.existed = true;
        if (const LONG rc = ReadKey(key.Get(), note.saved); rc != ERROR_SUCCESS)
            return rc;
    }
    return Note(std::move(note)) ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
}

LONG RollbackScript::DeleteKey(HKEY root, std::u16string_view path)
{
    if (!KeyExists(root, path))
        return ERROR_SUCCESS;
    if (const LONG rc = SaveKey(root, path); rc != ERROR_SUCCESS)
        return rc;
    DeleteWholeKey(root, std::u16string(path));
    // DeleteWholeKey reports nothing, so success is judged by whether the key is still there.
    // SaveKey's note stays either way, and rollback rebuilds a key that was only partly deleted.
    return KeyExists(root, path) ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
}

void RollbackScript::Rollback()
{
    // The latest change is undone first, as later ones build on earlier ones: a file placed in a
    // new folder must go before the folder can. The work called here must not note changes on this
    // script, since growing m_notes would invalidate the iterator.
    for (auto note = m_notes.rbegin(); note != m_notes.rend(); ++note)
    {
        if (note->kind == UndoNote::Kind::Work)
            m_work[note->root]();
        else
            Undo(*note);
    }
    m_notes.clear();
    // The script file stays until all undos are done, so a death halfway lets the recovery play
    // the notes again.
    Commit();
}

// Also the last step of Rollback. Removing the folder drops the backups, so after this the old
// files cannot be brought back.
void RollbackScript::Commit()
{
    m_notes.clear();
    m_work.clear();
    // The script goes first: from here on a crash leaves nothing to roll back.
    std::error_code ignored;
    fs::remove(m_folder / "script", ignored);
    fs::remove_all(m_folder, ignored);
    sidestore::Forget(m_folder);
}

std::vector<std::string> RollbackScript::ReadNotes(std::string_view bytes)
{
    std::vector<std::string> encoded;
    for (const UndoNote& note : Decode(bytes))
        encoded.push_back(Encode(note));
    return encoded;
}

void RollbackScript::RecoverAbandoned(const fs::path& parent,
                                      const std::function<void(const RecoveredAction&)>& runAction)
{
    std::error_code error;
    // A parent that does not exist gives an empty loop, so there is simply nothing to recover.
    for (const auto& entry : fs::directory_iterator(parent, error))
    {
        if (!entry.is_directory(error))
            continue;
        std::ifstream in(entry.path() / "script", std::ios::binary);
        // A folder without a script reads as no bytes and so gives no notes; it is just removed.
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        const std::vector<UndoNote> notes = Decode(bytes);
        for (auto note = notes.rbegin(); note != notes.rend(); ++note)
        {
            // The index in `root` is useless here, since the functions died with their process, so
            // the action is run from its names. Without a runner or an action name the note falls
            // to Undo, which does nothing for Work.
            if (note->kind == UndoNote::Kind::Work && runAction && !note->key.empty())
                runAction({FromUtf8(note->path), note->key, FromUtf8(note->backup)});
            else
                Undo(*note);
        }
        in.close();
        std::error_code ignored;
        // Script before folder, as in Commit: if this process dies in between, the next recovery
        // finds no notes to play a second time.
        fs::remove(entry.path() / "script", ignored);
        fs::remove_all(entry.path(), ignored);
        sidestore::Forget(entry.path());
    }
}

}  // namespace winplatform::msi
