#pragma once
// A database open through libmsi. libmsi is not thread-safe: every call on a database, its views
// and its summary information runs under the database's lock.
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "msi/JoinQuery.h"
#include "msi/Libmsi.h"
#include "msi/MsiHandles.h"
#include "msi/MsiRecord.h"

namespace winplatform::msi
{

class TableIndex;

class Database : public MsiObject
{
public:
    Database(GObjectPtr<LibmsiDatabase> db, std::filesystem::path hostPath, std::u16string windowsPath,
             bool readOnly)
        : m_db(std::move(db)),
          hostPath(std::move(hostPath)),
          windowsPath(std::move(windowsPath)),
          readOnly(readOnly)
    {
    }
    ~Database() override;

    // Opens a database file. A writable one never names its own file (or an existing output file)
    // as libmsi's output: libmsi deletes its output file when the database goes without a commit.
    // It writes into a scratch file beside the output instead, which Commit moves into place.
    // Null when the file cannot be opened.
    static std::shared_ptr<Database> Open(const std::filesystem::path& hostPath, std::u16string windowsPath,
                                          guint flags, const std::filesystem::path& output);

    LibmsiDatabase* Get() const { return m_db.get(); }
    // libmsi's commit, then the scratch file over the output (caller holds the lock).
    bool Commit(GErrorHolder& error);

    bool TableExists(const std::string& table) const;  // caller holds the lock
    // The primary key columns of a table; empty when it does not exist. Caller holds the lock.
    std::vector<std::string> PrimaryKeys(const std::string& table) const;
    // The same, remembered until a statement or a change of the whole database (caller holds the lock).
    const std::vector<std::string>& CachedPrimaryKeys(const std::string& table);
    // Notes the keys a CREATE TABLE statement names, or forgets a dropped table's (caller holds the
    // lock). libmsi reads keys from _Columns, which holds no temporary table.
    void NoteTableStatement(std::string_view sql);

    // The table read once for equality selects and joins, with its indexes (caller holds the lock);
    // null when it cannot be read, or holds streams and `withStreams` is false.
    std::shared_ptr<TableIndex> IndexedTable(const std::string& table, bool withStreams);
    // Every write drops what it may change: the tables a statement or a row change names, or all of
    // them (transforms, imports, merges, statements whose tables are not known). Caller holds the lock.
    void DropTableIndexes(const std::vector<std::string>& tables);
    void DropTableIndexes();
    // A read-only database keeps nothing, so what would change the file is refused there, while
    // temporary tables, rows and columns stay writable. Whether a statement changes persistent
    // data: rows of a persistent table (not INSERT ... TEMPORARY, nor an UPDATE that sets only
    // temporary columns), or a persistent table or column. Caller holds the lock.
    bool ChangesPersistentData(std::string_view sql) const;
    // Whether writing these columns of a table's rows changes persistent data (caller holds the lock).
    bool WritesPersistentColumns(const std::string& table, const std::vector<std::string>& columns) const;
    bool IsPersistentTable(const std::string& table) const;
    // CREATE TABLE of a table with persistent columns whose primary key holds a temporary one,
    // which Windows refuses.
    bool CreatesPersistentTableWithTemporaryKey(std::string_view sql) const;

    mutable std::recursive_mutex mutex;

private:
    GObjectPtr<LibmsiDatabase> m_db;
    std::filesystem::path m_output;
    std::filesystem::path m_scratch;
    bool m_madeOutput = false;  // the open created m_output: it goes unless committed
    bool m_committed = false;
    std::map<std::string, std::vector<std::string>, std::less<>> m_createdKeys;
    std::map<std::string, std::shared_ptr<TableIndex>, std::less<>> m_tableIndexes;
    std::map<std::string, std::vector<std::string>, std::less<>> m_keyCache;
    std::map<std::string, std::set<std::string>, std::less<>> m_temporaryColumns;  // ALTER ... TEMPORARY

public:
    const std::filesystem::path hostPath;
    const std::u16string windowsPath;
    const bool readOnly;
};

class View : public MsiObject
{
public:
    View(std::shared_ptr<Database> database, GObjectPtr<LibmsiQuery> query, std::u16string sql);

    const std::shared_ptr<Database> database;
    GObjectPtr<LibmsiQuery> query;
    const std::u16string sql;
    const uint64_t serial;  // which view fetched a record: only its own rows take MSIMODIFY_UPDATE
    bool isSelect = false;
    size_t markers = 0;  // its `?` parameters: a shorter parameter record leaves the rest null
    bool executed = false;
    bool refusedOnExecute = false;  // a statement Windows takes but never runs (query is null)
    std::vector<std::string> columnNames;
    std::vector<std::string> columnTypes;
    std::vector<Field::Kind> kinds;
    std::string table;                       // the one table of a plain SELECT: what MsiViewModify changes
    std::optional<JoinPlan> join;            // a join our layer runs instead of libmsi
    std::optional<JoinPlan> equalitySelect;  // a select over a table index, run instead of libmsi
    std::vector<std::shared_ptr<Record>> joinRows;
    size_t joinNext = 0;
    bool joinActive = false;
    // Which row each fetched record came from: the view's columns that hold the table's keys, or,
    // when it selects no key, the key columns the query was made to lead with (hiddenKeys of them,
    // left out of the records). Settled at the first execution.
    bool keysSettled = false;
    std::vector<size_t> keyColumns;
    size_t hiddenKeys = 0;
    std::vector<std::string> hiddenKeyNames;
    std::vector<Field::Kind> fetchKinds;  // the kinds of what the query returns, hidden keys first
    // What the last MSIMODIFY_VALIDATE found.
    int validationError = 0;
    std::string validationColumn;
};

// The text of the first `count` libmsi fields of a UTF-8 row, for error records.
std::u16string Utf16(std::string_view text);

}  // namespace winplatform::msi
