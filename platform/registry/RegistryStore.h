#pragma once
// The registry's storage: one SQLite database per machine (registry.db, write-ahead log), one
// connection per process, every change one IMMEDIATE transaction so that concurrent processes
// serialise their writes and a killed process leaves only whole changes behind.
//
// Keys are rows with ids that are never reused (AUTOINCREMENT), so a handle to a deleted key can
// tell that it was deleted. Every key carries a stamp that grows whenever its subkeys or values
// change: enumeration caches compare it instead of reading the lists again.
//
// Errors come back as Windows registry codes: 1009 (not a registry database, or one whose
// integrity check fails at open), 1015 (damaged), 1016 (cannot read or write the file), 5
// (read-only file). A registry in a read-only folder or file is opened read-only: reads work,
// changes answer 5.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "minwindef.h"

struct sqlite3;
struct sqlite3_stmt;

namespace winplatform::registry
{

using KeyId = int64_t;
constexpr KeyId kNoKey = 0;
constexpr KeyId kMachineHive = 1;  // HKEY_LOCAL_MACHINE
constexpr KeyId kUsersHive = 2;    // HKEY_USERS

struct SubKey
{
    KeyId id = kNoKey;
    std::u16string name;
    std::u16string className;
    int64_t written = 0;  // FILETIME ticks
};

struct Value
{
    std::u16string name;
    DWORD type = 0;
    std::string data;  // the bytes as stored
};

// What a handle's caches compare: `stamp` changes with the key's subkeys and with values added or
// removed; a value written over in place leaves it and counts in `valueUpdates` (this process's)
// or changes `otherWriters` (any commit of another process), so a write costs one row.
struct KeyState
{
    int64_t stamp = 0;
    int64_t written = 0;  // the key's own row; LastWriteTime adds its values' writes
    std::u16string className;
    int64_t valueUpdates = 0;
    int64_t otherWriters = 0;
};

class Store
{
public:
    // The store of the current machine; reopened when the machine's folder changed (tests) and in
    // a forked child (keys opened before the fork still use the parent's connection: reopen them).
    static Store& Current();
    // Closes the current store (tests that replace registry.db).
    static void CloseCurrent();

    explicit Store(std::filesystem::path file);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    const std::filesystem::path& File() const { return m_file; }
    // 0 when the database opened; the registry error otherwise (every call then answers it).
    LSTATUS OpenStatus() const { return m_openStatus; }
    // Why the database did not open, for people.
    const std::string& OpenError() const { return m_openError; }

    // 2 when the key is gone.
    LSTATUS State(KeyId key, KeyState& state);
    // 2 when there is no such child.
    LSTATUS FindChild(KeyId parent, std::u16string_view name, KeyId& child);
    // Walks `names` below `from`; 2 at the first missing one, 1018 when `from` was deleted.
    LSTATUS FindPath(KeyId from, const std::vector<std::u16string>& names, KeyId& key);
    // Creates what is missing of `names` below `from` in one transaction; `created` tells whether
    // the last key is new. 1018 when `from` was deleted.
    LSTATUS CreatePath(KeyId from, const std::vector<std::u16string>& names, std::u16string_view className,
                       KeyId& key, bool& created);

    // When the key or one of its values was last written (FILETIME ticks).
    LSTATUS LastWriteTime(KeyId key, int64_t& written);

    LSTATUS GetValue(KeyId key, std::u16string_view name, Value& value);
    LSTATUS SetValue(KeyId key, std::u16string_view name, DWORD type, std::string_view data);
    LSTATUS DeleteValue(KeyId key, std::u16string_view name);

    // Deletes a key without subkeys (5 when it has some); its values go with it. The hives' own
    // keys (those right below HKEY_LOCAL_MACHINE and HKEY_USERS) are never deleted (5).
    LSTATUS DeleteKey(KeyId key);
    // Deletes everything below `key`, and `key` itself unless keepKey (5 for a hive's own key).
    LSTATUS DeleteTree(KeyId key, bool keepKey);

    // The names from the hive ("HKEY_LOCAL_MACHINE") down to the key.
    LSTATUS PathOf(KeyId key, std::vector<std::u16string>& names);

    // Subkeys in the stable order of their upper-cased names; values in the order they were created.
    LSTATUS ListSubKeys(KeyId key, std::vector<SubKey>& subKeys);
    LSTATUS ListValues(KeyId key, std::vector<Value>& values);

    // Runs `work` inside one write transaction (for imports that must be whole).
    template <class Work>
    LSTATUS InTransaction(Work work);

    // The machine's shape, read once; whether the user is an administrator, read at each use
    // (tests change it while the registry is open).
    bool MachineIs64Bit() const { return m_machineIs64Bit; }
    static bool UserIsAdmin();

private:
    class Statement;
    sqlite3_stmt* Prepare(const char* sql);
    LSTATUS Fail(int code);
    // Steps a query of one row: 0 with the row, ERROR_FILE_NOT_FOUND without, else the failure.
    LSTATUS StepToRow(Statement& query);
    LSTATUS Begin();
    LSTATUS Commit();
    void Rollback();
    LSTATUS Touch(KeyId key);
    // Registries made before values kept their write time get the column with their first write.
    LSTATUS EnsureValueTimes();
    LSTATUS Open();
    LSTATUS OpenConnection(bool writable);
    LSTATUS CheckIntegrity();
    LSTATUS IsSeeded(bool& seeded);
    LSTATUS FindChildLocked(KeyId parent, std::u16string_view name, KeyId& child);
    // The parent of a key (1018 when the key is gone); the caller holds the lock.
    LSTATUS ParentLocked(KeyId key, KeyId& parent);

    std::filesystem::path m_file;
    sqlite3* m_db = nullptr;
    std::vector<std::pair<const char*, sqlite3_stmt*>> m_statements;
    std::recursive_mutex m_mutex;
    LSTATUS m_openStatus = 0;
    std::string m_openError;
    int m_transactionDepth = 0;
    bool m_machineIs64Bit = true;
    int m_pid = 0;
    bool m_valueTimes = false;  // vals has its `written` column
    std::unordered_map<KeyId, int64_t> m_valueUpdates;
};

template <class Work>
LSTATUS Store::InTransaction(Work work)
{
    std::lock_guard lock(m_mutex);
    if (LSTATUS status = Begin())
    {
        return status;
    }
    const LSTATUS status = work();
    if (status != 0)
    {
        Rollback();
        return status;
    }
    return Commit();
}

// Current time as FILETIME ticks (100 ns since 1601).
int64_t NowTicks();

}  // namespace winplatform::registry
