/*
 * Keeps a machine's registry in one SQLite file, with keys as rows of a parent/child table and
 * values as rows that point at their key. Store::Current hands out one Store for the current
 * machine and process; its constructor opens the file, checks it and, if it is new, creates and
 * seeds it in a single transaction. A failed open is remembered, and the lookup, change and
 * listing calls answer that error before they touch the database. They then take the store's mutex
 * and run cached statements through the Statement wrapper, while changes run inside a transaction
 * that may nest. Names are matched in an upcased form but handed back as they were written.
 * Changes also leave stamps and times on the rows, which State and LastWriteTime read.
 */
#include "registry/RegistryStore.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>

#include "kernel/Utf.h"
#include "machine/Machine.h"
#include "registry/DefaultKeys.h"
#include "registry/NameFold.h"
#include "winerror.h"

namespace winplatform::registry
{

namespace
{

// Used twice: as SQLite's own wait for a lock, and as the limit of the retry loop in Open for the
// case where SQLite doesn't wait.
constexpr int kBusyTimeoutMs = 30000;

// The form of a name that lookups compare and the unique indexes are built on; the name column
// beside it keeps the caller's case. Rows already in the file hold the result of this fold, so
// changing it would make existing names unfindable.
std::string Folded(std::u16string_view name)
{
    return ToUtf8(UpcaseName(name));
}

// Copies the column out, because SQLite's pointer dies at the next step or reset. A NULL column
// reads as an empty string.
std::u16string ColumnText(sqlite3_stmt* statement, int column)
{
    // The text is fetched before its length is asked for: the fetch may convert the column to
    // UTF-8, and the byte count then belongs to that form.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text ? FromUtf8(
                      std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(statement, column))))
                : std::u16string();
}

// The keys right below HKEY_LOCAL_MACHINE and HKEY_USERS are Windows' hives (SOFTWARE, SYSTEM, a
// user's profile ...): Windows never deletes them, whoever asks.
bool IsHiveRoot(KeyId parent)
{
    // Takes the id of the parent, not of the key in question. The two roots have parent 0 and so
    // don't match here; DeleteKey and DeleteTree test for them separately.
    return parent == kMachineHive || parent == kUsersHive;
}

// Guards the current store, the machine and process it was chosen for, and the list of retired
// stores.
std::mutex g_currentMutex;
std::unique_ptr<Store> g_current;
// Compared by address only, as a quick sign that the current store still fits.
const Machine* g_currentMachine = nullptr;
// The process that last chose the current store; after a fork it differs from getpid() in the
// child.
pid_t g_currentPid = 0;
// Stores replaced by CloseCurrent stay open: handles of other threads may still point at them.
std::vector<std::unique_ptr<Store>> g_retired;

}  // namespace

// The current time in the unit that the written columns hold.
int64_t NowTicks()
{
    // FILETIME counts 100 ns intervals from 1601-01-01; the Unix epoch is 11644473600 s later.
    const auto since1970 = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
    // 11644473600 s times 10,000,000 ticks gives the constant. One second after the Unix epoch,
    // 1000000000 ns / 100 = 10000000 ticks are added to it, giving 116444736010000000.
    return since1970 / 100 + 116444736000000000LL;
}

// Binds and steps one prepared statement; resets it when it goes.
class Store::Statement
{
public:
    // The statement is null when preparing fails, so callers test Ok() before they bind or step.
    // Prepare hands the same statement to equal SQL, so two live wrappers with one text would
    // overwrite each other's bindings and position.
    Statement(Store& store, const char* sql) : m_statement(store.Prepare(sql)) {}
    // The statement goes back to the cache rather than being finalized. Without the reset it could
    // hold its read lock open and refuse new bindings; clearing the bindings keeps old arguments
    // from leaking into the next use.
    ~Statement()
    {
        if (m_statement)
        {
            sqlite3_reset(m_statement);
            sqlite3_clear_bindings(m_statement);
        }
    }
    // A copy would reset the shared statement while the other wrapper was still reading from it.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool Ok() const { return m_statement != nullptr; }
    Statement& Bind(int index, int64_t value)
    {
        sqlite3_bind_int64(m_statement, index, value);
        return *this;
    }
    // SQLITE_TRANSIENT makes SQLite copy the text at once, so a temporary such as the result of
    // Folded(name) may be passed directly.
    Statement& Bind(int index, std::string_view text)
    {
        sqlite3_bind_text(m_statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& BindBlob(int index, std::string_view data)
    {
        // A zero-length blob, not NULL: an empty value is still a value.
        sqlite3_bind_blob(m_statement, index, data.empty() ? "" : data.data(), static_cast<int>(data.size()),
                          SQLITE_TRANSIENT);
        return *this;
    }
    int Step() { return sqlite3_step(m_statement); }
    sqlite3_stmt* Get() const { return m_statement; }

private:
    sqlite3_stmt* m_statement;
};

// The reference stays usable after a later switch to another machine or a CloseCurrent, because
// replaced stores are retired instead of destroyed.
Store& Store::Current()
{
    const Machine& machine = Machine::Current();
    std::lock_guard lock(g_currentMutex);
    // The same machine object means the same folder: skip building and comparing paths.
    // A forked child must not touch its parent's connection: it gets one of its own.
    const pid_t pid = ::getpid();
    if (g_current && g_currentMachine == &machine && g_currentPid == pid)
    {
        return *g_current;
    }
    g_currentPid = pid;
    const std::filesystem::path file = machine.RegistryFile();
    g_currentMachine = &machine;
    // Asks the store itself for its process id, since g_currentPid was overwritten just above. A
    // different Machine object that names the same file keeps the open connection.
    if (!g_current || g_current->File() != file || g_current->m_pid != pid)
    {
        if (g_current)
        {
            // Destroying the store here would close its connection, which in a forked child still
            // belongs to the parent.
            g_retired.push_back(std::move(g_current));
        }
        g_current = std::make_unique<Store>(file);
    }
    return *g_current;
}

// Makes the next call to Current open the file afresh. The old connection isn't closed, only set
// aside.
void Store::CloseCurrent()
{
    std::lock_guard lock(g_currentMutex);
    if (g_current)
    {
        g_retired.push_back(std::move(g_current));
    }
    g_currentMachine = nullptr;
}

// Doesn't throw when the database can't be opened: the outcome goes to m_openStatus, and the
// registry calls return it from then on.
Store::Store(std::filesystem::path file) : m_file(std::move(file)), m_pid(::getpid())
{
    const Machine& machine = Machine::Current();
    m_machineIs64Bit = machine.Is64Bit();
    m_openStatus = Open();
    if (m_openStatus == 0)
    {
        // Only looks whether the vals table has a written column. Adding it is left to the first
        // SetValue, so that opening an existing registry writes nothing to it.
        Statement present(*this, "SELECT 1 FROM pragma_table_info('vals') WHERE name = 'written'");
        m_valueTimes = present.Ok() && present.Step() == SQLITE_ROW;
    }
    if (m_openStatus != 0)
    {
        std::cerr << "winmachine: the registry " << m_file.string() << " cannot be used: " << m_openError
                  << " (registry calls answer error " << m_openStatus << "; the file is left as it is)\n";
    }
}

bool Store::UserIsAdmin()
{
    return Machine::Current().IsAdmin();
}

// Statements go first: sqlite3_close refuses a connection that still has unfinalized statements
// and leaves it open.
Store::~Store()
{
    for (auto& [sql, statement] : m_statements)
    {
        sqlite3_finalize(statement);
    }
    if (m_db)
    {
        sqlite3_close(m_db);
    }
}

// On 0 the query stands on its row and the caller may read the columns. No row gives
// ERROR_FILE_NOT_FOUND, which callers turn into ERROR_KEY_DELETED where the missing row was the
// key they started from.
LSTATUS Store::StepToRow(Statement& query)
{
    const int rc = query.Step();
    return rc == SQLITE_ROW ? 0 : rc == SQLITE_DONE ? ERROR_FILE_NOT_FOUND : Fail(rc);
}

// Turns an SQLite result into a registry error and never returns 0, even for a code of 0. The
// first message is kept in m_openError; later failures don't replace it.
LSTATUS Store::Fail(int code)
{
    if (m_openError.empty() && m_db)
    {
        m_openError = sqlite3_errmsg(m_db);
    }
    // The low byte is the primary result code. An extended code such as 1032
    // (SQLITE_READONLY_DBMOVED) becomes 1032 & 255 = 8, SQLITE_READONLY, and so
    // ERROR_ACCESS_DENIED.
    switch (code & 0xFF)
    {
        case SQLITE_NOTADB:
            return ERROR_BADDB;
        case SQLITE_CORRUPT:
            return ERROR_REGISTRY_CORRUPT;
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return ERROR_ACCESS_DENIED;
        case SQLITE_NOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case SQLITE_FULL:
            return ERROR_DISK_FULL;
        default:
            return ERROR_REGISTRY_IO_FAILED;
    }
}

namespace
{

// Whether this process may change the registry file: a read-only machine folder or file (or a
// read-only mount) is read without any write, not even the one a transaction's start makes.
bool Writable(const std::filesystem::path& file)
{
    // A bare file name has no parent path and is looked up in the current folder. The folder must
    // be writable too, because SQLite creates its log files beside the database; a file that
    // doesn't exist yet counts as writable if its folder is.
    const std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
    return ::access(folder.c_str(), W_OK) == 0 &&
           (::access(file.c_str(), F_OK) != 0 || ::access(file.c_str(), W_OK) == 0);
}

}  // namespace

// NOMUTEX turns off SQLite's own locking of the connection, so threads sharing this store depend
// on m_mutex. Even a failed open can leave a handle in m_db, which the destructor closes.
LSTATUS Store::OpenConnection(bool writable)
{
    int flags =
        SQLITE_OPEN_NOMUTEX | (writable ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY);
    std::string name = m_file.string();
    std::error_code ignored;
    if (!writable && !std::filesystem::exists(m_file.string() + "-wal", ignored))
    {
        // A write-ahead-log database needs its shared-memory file, which a read-only folder cannot
        // hold; with no log to read, the file alone is the whole registry.
        char* uri =
            sqlite3_mprintf("file:%q?immutable=1", std::filesystem::absolute(m_file, ignored).c_str());
        name = uri;
        sqlite3_free(uri);
        // Without this flag SQLite would by default take the whole string, "?immutable=1"
        // included, for a plain file name.
        flags |= SQLITE_OPEN_URI;
    }
    const int rc = sqlite3_open_v2(name.c_str(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK)
    {
        // SQLite hands back a handle even for most failed opens so that the message can be read;
        // it is null when there was no memory for one.
        m_openError = m_db ? sqlite3_errmsg(m_db) : "cannot open the file";
        return rc == SQLITE_CANTOPEN ? ERROR_REGISTRY_IO_FAILED : Fail(rc);
    }
    sqlite3_extended_result_codes(m_db, 0);
    // From here on a statement that meets another process's lock waits up to 30 s before it
    // answers SQLITE_BUSY.
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    return 0;
}

// Runs at every open and walks the whole database, so its cost grows with the file. The argument 1
// stops it at the first problem, which is enough to refuse the file.
LSTATUS Store::CheckIntegrity()
{
    // A damaged file is reported before anything reads or writes it: reads of a damaged b-tree
    // give wrong answers, and writes spread the damage.
    sqlite3_stmt* check = nullptr;
    int rc = sqlite3_prepare_v2(m_db, "PRAGMA integrity_check(1)", -1, &check, nullptr);
    std::string verdict;
    if (rc == SQLITE_OK && (rc = sqlite3_step(check)) == SQLITE_ROW)
    {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
        verdict = text ? text : "";
    }
    sqlite3_finalize(check);
    // A file that isn't SQLite's may be noticed while preparing or while stepping; rc holds
    // whichever came last.
    if (rc == SQLITE_NOTADB)
    {
        m_openError = "not a registry database";
        return ERROR_BADDB;
    }
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
    {
        m_openError = std::string("the integrity check failed: ") + sqlite3_errmsg(m_db);
        // Corruption found here is ERROR_BADDB, the same as a bad verdict below, whereas Fail
        // would answer ERROR_REGISTRY_CORRUPT.
        return rc == SQLITE_CORRUPT ? ERROR_BADDB : Fail(rc);
    }
    // A healthy file yields one row reading "ok". A check that ended without a row leaves the
    // verdict empty and is refused as well.
    if (verdict != "ok")
    {
        m_openError = "the integrity check failed: " + verdict;
        return ERROR_BADDB;
    }
    return 0;
}

// Whether the database holds a seeded registry already; false when it is new (or empty).
LSTATUS Store::IsSeeded(bool& seeded)
{
    seeded = false;
    sqlite3_stmt* check = nullptr;
    int rc = sqlite3_prepare_v2(m_db, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'meta'",
                                -1, &check, nullptr);
    // rc ends as the prepare error or, if preparing worked, as the step's result, so the test
    // below covers both.
    const bool hasMeta = rc == SQLITE_OK && (rc = sqlite3_step(check)) == SQLITE_ROW;
    sqlite3_finalize(check);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE && rc != SQLITE_OK)
    {
        m_openError = sqlite3_errmsg(m_db);
        return rc == SQLITE_NOTADB ? ERROR_BADDB : Fail(rc);
    }
    // The meta table is looked for first because selecting from a missing table is an SQL error,
    // which would look like a failure instead of a new file.
    if (!hasMeta)
    {
        return 0;
    }
    rc = sqlite3_prepare_v2(m_db, "SELECT 1 FROM meta WHERE name = 'seeded'", -1, &check, nullptr);
    // A meta table without this row counts as not seeded, and Open then goes through the schema
    // and the default keys again.
    seeded = rc == SQLITE_OK && (rc = sqlite3_step(check)) == SQLITE_ROW;
    sqlite3_finalize(check);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
    {
        m_openError = sqlite3_errmsg(m_db);
        return Fail(rc);
    }
    return 0;
}

// The order matters: connect, switch to WAL, check the file, look for the seed mark, and only then
// write. A damaged file is turned away before any table is touched.
LSTATUS Store::Open()
{
    std::error_code ignored;
    // A failure is ignored here because the open that follows reports it. For a bare file name the
    // parent path is empty and there is nothing to create.
    std::filesystem::create_directories(m_file.parent_path(), ignored);
    const bool writable = Writable(m_file);
    if (LSTATUS status = OpenConnection(writable))
    {
        return status;
    }
    if (writable)
    {
        // WAL lets readers run beside the one writer; NORMAL sync is durable at each checkpoint and
        // never leaves a torn database, which is what "a killed process loses nothing committed"
        // needs. The registry is always in WAL already, so this writes nothing but to a new file.
        // Two processes making one new registry race for the switch to WAL, and SQLite answers
        // the loser "locked" without waiting: it waits here.
        const char* setup = "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=OFF;";
        int rc = sqlite3_exec(m_db, setup, nullptr, nullptr, nullptr);
        for (int waited = 0; rc == SQLITE_BUSY && waited < kBusyTimeoutMs; waited += 10)
        {
            ::usleep(10000);
            rc = sqlite3_exec(m_db, setup, nullptr, nullptr, nullptr);
        }
        if (rc != SQLITE_OK)
        {
            m_openError = sqlite3_errmsg(m_db);
            return Fail(rc);
        }
    }
    if (LSTATUS status = CheckIntegrity())
    {
        return status;
    }
    bool seeded = false;
    if (LSTATUS status = IsSeeded(seeded))
    {
        return status;
    }
    // A read-only registry has to be complete already, as neither the schema nor the default keys
    // could be written.
    if (!writable)
    {
        if (!seeded)
        {
            m_openError = "the registry was never made, and its folder is read-only";
            return ERROR_ACCESS_DENIED;
        }
        return 0;  // writes answer 5: the connection is read-only
    }
    if (seeded)
    {
        return 0;  // nothing to make: opening writes nothing
    }
    // Takes the write lock before anything is created, so a second process starting on the same
    // new file waits here and then finds the seed mark.
    if (LSTATUS status = Begin())
    {
        return status;
    }
    // A process that lost the race runs this over finished tables, hence IF NOT EXISTS and OR
    // IGNORE. AUTOINCREMENT never reuses an id, so a handle to a deleted key can't come to mean a
    // newer one. The unique indexes allow one spelling of a name per parent or key. The roots have
    // the fixed ids 1 and 2 and parent 0, which the hive constants and the end of PathOf's walk
    // must match.
    const char* schema =
        "CREATE TABLE IF NOT EXISTS meta(name TEXT PRIMARY KEY, value TEXT);"
        "CREATE TABLE IF NOT EXISTS keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL,"
        " name TEXT NOT NULL, folded TEXT NOT NULL, class TEXT NOT NULL DEFAULT '',"
        " stamp INTEGER NOT NULL DEFAULT 0, written INTEGER NOT NULL DEFAULT 0);"
        "CREATE UNIQUE INDEX IF NOT EXISTS keys_by_parent ON keys(parent, folded);"
        "CREATE TABLE IF NOT EXISTS vals(key INTEGER NOT NULL, name TEXT NOT NULL, folded TEXT NOT NULL,"
        " type INTEGER NOT NULL, data BLOB NOT NULL, written INTEGER NOT NULL DEFAULT 0);"
        "CREATE UNIQUE INDEX IF NOT EXISTS vals_by_key ON vals(key, folded);"
        "INSERT OR IGNORE INTO keys(id, parent, name, folded) VALUES"
        " (1, 0, 'HKEY_LOCAL_MACHINE', 'HKEY_LOCAL_MACHINE'), (2, 0, 'HKEY_USERS', 'HKEY_USERS');";
    if (const int rc = sqlite3_exec(m_db, schema, nullptr, nullptr, nullptr); rc != SQLITE_OK)
    {
        m_openError = sqlite3_errmsg(m_db);
        Rollback();
        return Fail(rc);
    }
    // Another process may have seeded it between the check and this transaction.
    {
        Statement check(*this, "SELECT 1 FROM meta WHERE name = 'seeded'");
        if (!check.Ok())
        {
            Rollback();
            return Fail(sqlite3_errcode(m_db));
        }
        // The block around this ends the statement before the transaction is committed.
        seeded = check.Step() == SQLITE_ROW;
    }
    if (!seeded)
    {
        // This runs inside the constructor, before m_openStatus receives Open's result, so that
        // field must already read 0 for calls the seeding makes on the store. Transactions begun
        // by such calls nest in the one open here.
        LSTATUS status = SeedDefaultKeys(*this, Machine::Current());
        if (status == 0)
        {
            // The mark is written in the same transaction as the keys it vouches for: a process
            // killed halfway leaves neither, and the next open starts over.
            Statement mark(*this, "INSERT INTO meta(name, value) VALUES('seeded', '1')");
            status = mark.Ok() && mark.Step() == SQLITE_DONE ? 0 : Fail(sqlite3_errcode(m_db));
        }
        if (status != 0)
        {
            Rollback();
            return status;
        }
    }
    return Commit();
}

// The store owns the statements until its destructor. A failed prepare isn't cached and is tried
// again next time. SQLite recompiles a cached statement by itself after a schema change, so the
// column added by EnsureValueTimes doesn't invalidate the list.
sqlite3_stmt* Store::Prepare(const char* sql)
{
    for (const auto& [text, statement] : m_statements)
    {
        if (text == sql)
        {
            return statement;
        }
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK)
    {
        return nullptr;
    }
    m_statements.emplace_back(sql, statement);
    return statement;
}

// Only the outermost call starts a transaction; inner ones just raise the depth. After a failure
// the depth is 0 again, so the caller must not follow with Commit or Rollback.
LSTATUS Store::Begin()
{
    if (m_transactionDepth++ > 0)
    {
        return 0;
    }
    // IMMEDIATE takes the write lock at the start, where the busy timeout applies. A transaction
    // that began as a reader could be refused without waiting when it first writes.
    const int rc = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
    {
        m_transactionDepth = 0;
        return Fail(rc);
    }
    return 0;
}

// An inner commit, say from depth 2 to 1, makes nothing durable yet; a rollback of the outer work
// still undoes it.
LSTATUS Store::Commit()
{
    if (--m_transactionDepth > 0)
    {
        return 0;
    }
    m_transactionDepth = 0;
    const int rc = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
    {
        // The error is taken before the rollback, which would replace SQLite's message.
        const LSTATUS status = Fail(rc);
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return status;
    }
    return 0;
}

// An inner caller has to pass its error on: its writes stay pending until the outermost level
// rolls back.
void Store::Rollback()
{
    // A nested failure returns its error to the outer work, which rolls everything back.
    if (--m_transactionDepth > 0)
    {
        return;
    }
    m_transactionDepth = 0;
    sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

// Marks a change to a key's subkeys or set of values by raising its stamp and renewing its time.
// It doubles as an existence test, since an update that hits no row means the key is gone.
LSTATUS Store::Touch(KeyId key)
{
    Statement touch(*this, "UPDATE keys SET stamp = stamp + 1, written = ?2 WHERE id = ?1");
    if (!touch.Ok())
    {
        return Fail(sqlite3_errcode(m_db));
    }
    touch.Bind(1, key).Bind(2, NowTicks());
    if (touch.Step() != SQLITE_DONE)
    {
        return Fail(sqlite3_errcode(m_db));
    }
    return sqlite3_changes(m_db) == 1 ? 0 : ERROR_KEY_DELETED;
}

// Gathers what a caller needs to notice changes. The stamp doesn't move when a value is
// overwritten, so such writes through this store show in valueUpdates and those of other
// connections in otherWriters.
LSTATUS Store::State(KeyId key, KeyState& state)
{
    std::lock_guard lock(m_mutex);
    if (m_openStatus)
    {
        return m_openStatus;
    }
    Statement query(*this, "SELECT stamp, written, class FROM keys WHERE id = ?1");
    if (!query.Ok())
    {
        return Fail(sqlite3_errcode(m_db));
    }
    query.Bind(1, key);
    if (const LSTATUS status = StepToRow(query))
    {
        return status;
    }
    state.stamp = sqlite3_column_int64(query.Get(), 0);
    state.written = sqlite3_column_int64(query.Get(), 1);
    state.className = ColumnText(query.Get(), 2);
    const auto updates = m_valueUpdates.find(key);
    state.valueUpdates = updates == m_valueUpdates.end() ? 0 : updates->second;
    // SQLite changes this number when another connection commits to the file, but not for commits
    // of this one.
    Statement version(*this, "PRAGMA data_version");
    if (!version.Ok() || version.Step() != SQLITE_ROW)
    {
        return Fail(sqlite3_errcode(m_db));
    }
    state.otherWriters = sqlite3_column_int64(version.Get(), 0);
    return 0;
}

// The later of the key's own time and its values' times. A key written at 100 with values at 90
// and 130 gives 130; without values the inner query is NULL, becomes 0, and the answer is 100.
// Without the written column in vals the key's own time is used alone.
LSTATUS Store::LastWriteTime(KeyId key, int64_t& written)
{
    std::lock_guard lock(m_mutex);
    if (m_openStatus)
    {
        return m_openStatus;
    }
    Statement query(*this, m_valueTimes ? "SELECT max(k.written, coalesce((SELECT max(v.written) FROM vals v"
                                          " WHERE v.key = k.id), 0)) FROM keys k WHERE k.id = ?1"
                                        : "SELECT written FROM keys WHERE id = ?1");
    if (!query.Ok())
    {
        return Fail(sqlite3_errcode(m_db));
    }
    query.Bind(1, key);
    if (const LSTATUS status = StepToRow(query))
    {
        return status;
    }
    written = sqlite3_column_int64(query.Get(), 0);
    return 0;
}

// Must run inside a write transaction, before any statement that names the written column of vals.
LSTATUS Store::EnsureValueTimes()
{
    if (m_valueTimes)
    {
        return 0;
    }
    // Inside the write transaction: another process may have added it since this one looked.
    Statement present(*this, "SELECT 1 FROM pragma_table_info('vals') WHERE name = 'written'");
    if (!present.Ok())
    {
        return Fail(sqlite3_errcode(m_db));
    }
    if (present.Step() != SQLITE_ROW)
    {
        if (const int rc =
                sqlite3_exec(m_db, "ALTER TABLE vals ADD COLUMN written INTEGER NOT NULL DEFAULT 0", nullptr,
                             nullptr, nullptr);
            rc != SQLITE_OK)
        {
            return Fail(rc);
        }
    }
    m_valueTimes = true;
    return 0;
}

// For callers that hold m_mutex and have checked m_openStatus. Finds one path component, ignoring
// case, and leaves child alone when there is none.
LSTATUS Store::FindChildLocked(KeyId parent, std::u16string_view name, KeyId& child)
{
    Statement query(*this, "SELECT id FROM keys WHERE parent = ?1 AND folded = ?2");
    if (!query.Ok())
    {
        return Fail(sqlite3_errcode(m_db));
    }
    query.Bind(1, parent).Bind(2, Folded(name));
    const int rc = query.Step();
    if (rc == SQLITE_ROW)
    {
        child = sqlite3_column_int64(query.Get(), 0);
        return 0;
    }
    return rc == SQLITE_DONE ? ERROR_FILE_NOT_FOUND : Fail(rc);
}

LSTATUS Store::FindChild(KeyId parent, std::u16string_view name, KeyId& child)
{
    std::lock_guard lock(m_mutex);
    if (m_openStatus)
    {
        return m_openStatus;
    }
    return FindChildLocked(parent, name, child);
}

// With no names the answer is the starting key itself, provided it exists. The result is stored
// only on success.
LSTATUS Store::FindPath(KeyId from, const std::vector<std::u16string>& names, KeyId& key)
{
    std::lock_guard lock(m_mutex);
    if (m_openStatus)
    {
        return m_openStatus;
    }
    // One read transaction for the whole walk: each statement on its own would take and drop the
    // shared-memory lock again.
    const bool ownTransaction =
        m_transactionDepth == 0 && sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (ownTransaction)
    {
        ++m_transactionDepth;
    }
    LSTATUS status = 0;
    {
        Statement alive(*this, "SELECT 1 FROM keys WHERE id = ?1");
        if (!alive.Ok())
        {
            status = Fail(sqlite3_errcode(m_db));
        }
        else
        {
            alive.Bind(1, from);
            const int rc = alive.Step();
            // A missing starting key is ERROR_KEY_DELETED, while a missing component further down
            // is ERROR_FILE_NOT_FOUND.
            status = rc == SQLITE_ROW ? 0 : rc == SQLITE_DONE ? ERROR_KEY_DELETED : Fail(rc);
        }
    }
    KeyId current = from;
    for (size_t i = 0; status == 0 && i < names.size(); ++i)
    {
        // The parent is passed by value, so current can serve as both input and output.
        status = FindChildLocked(current, names[i], current);
    }
    if (ownTransaction)
    {
        --m_transactionDepth;
        // Nothing was written; the commit just ends the read and lets its lock go.
        sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    }
    if (status == 0)
    {
        key = current;
    }
    return status;
}

// Opens the path and makes whatever is missing. If A exists and A, B, C is asked for, B and C are
// inserted, C alone gets the class name, and created is true. It stays false when the last
// component already existed or no names were given.
LSTATUS Store::CreatePath(KeyId from, const std::vector<std::u16string>& names, std::u16string_view className,
                          KeyId& key, bool& created)
{
    std::lock_guard lock(m_mutex);
    if (m_openStatus)
    {
        return m_openStatus;
    }
    return InTransaction(
        [&]() -> LSTATUS
        {
            KeyState state;
            // State locks m_mutex again on the same thread, so that mutex has to be recursive.
            if (LSTATUS status = State(from, state))
            {
                return status == ERROR_FILE_NOT_FOUND ? ERROR_KEY_DELETED : status;
            }
            KeyId current = from;
            created = false;
            for (size_t i = 0; i < names.size(); ++i)
            {
                KeyId child = kNoKey;
                const LSTATUS found = FindChildLocked(current, names[i], child);
                if (found == ERROR_FILE_NOT_FOUND)
                {
                    Statement insert(
                        *this,
                        "INSERT INTO keys(parent, name, folded, class, written) VALUES(?1, ?2, ?3, ?4, ?5)");
                    if (!insert.Ok())
                    {
                        return Fail(sqlite3_errcode(m_db));
                    }
                    insert.Bind(1, current).Bind(2, ToUtf8(names[i])).Bind(3, Folded(names[i]));
                    insert.Bind(4, i + 1 == names.size() ? ToUtf8(className) : std::string())
                        .Bind(5, NowTicks());
                    if (insert.Step() != SQLITE_DONE)
                    {
                        return Fail(sqlite3_errcode(m_db));
                    }
                    // The id column is the table's rowid, so this is the new key's id and the
                    // parent for the next component.
                    child = sqlite3_last_insert_rowid(m_db);
                    // Gaining a subkey is a change to the parent, so its stamp and time move too.
                    if (LSTATUS status = Touch(current))
                    {
                        return status;
                    }
                    created = i + 1 == names.size();
                }
                else if (found != 0)
                {
                    return found;
                }
                current = child;
            }
            key = current;
            return 0;
        });
}

// Returns the name in its stored case, which may differ from the one asked for. A missing value
// and a missing key both give ERROR_FILE_NOT_FOUND.
LSTATUS Store::GetValue(KeyId key, std::u16string_view name, Value& value)
{
    std::lock_guard lock(m_mutex);
    if (m_openStatus)
    {
        return m_openStatus;
    }
    Statement query(*this, "SELECT name, type, data FROM vals WHERE key = ?1 AND folded = ?2");
    if (!query.Ok())
    {
        return Fail(sqlite3_errcode(m_db));
    }
    query.Bind(1, key).Bind(2, Folded(name));
    if (const LSTATUS status = StepToRow(query))
    {
        return status;
    }
    value.name = ColumnText(query.Get(), 0);
    value.type = static_cast<DWORD>(sqlite3_column_int64(query.Get(), 1));
    const auto* data = static_cast<const char*>(sqlite3_column_blob(query.Get(), 2));
    // SQLite returns a null pointer for a zero-length blob, so an empty string stands in for it.
    value.data.assign(data ? data : "", static_cast<size_t>(sqlite3_column_bytes(query.Get(), 2)));
    return 0;
}

LSTATUS Store::SetValue(KeyId key, std::u16string_view name, DWORD type, std::string_view data)
{
    std::lock_guard lock(m_mutex);
    if (m_openStatus)
    {
        return m_openStatus;
    }
    return InTransaction(
        [&]() -> LSTATUS
        {
            // Comes first because both statements below name the written column and couldn't be
            // prepared without it.
            if (LSTATUS status = EnsureValueTimes())
            {
                return status;
            }
            const int64_t now = NowTicks();
            // A value written over keeps its place in the enumeration order and its name's case,
            // and its key's row is left alone: the write is one row, and the key's last-write time
            // is the latest of its own and its values'.
            Statement update(
                *this, "UPDATE vals SET type = ?3, data = ?4, written = ?5 WHERE key = ?1 AND folded = ?2");
            if (!update.Ok())
            {
                return Fail(sqlite3_errcode(m_db));
            }
            const std::string folded = Folded(name);
            update.Bind(1, key).Bind(2, folded).Bind(3, static_cast<int64_t>(type)).Bind(5, now);
            update.BindBlob(4, data);
            if (update.Step() != SQLITE_DONE)
            {
                return Fail(sqlite3_errcode(m_db));
            }
            // The unique index on key and folded name allows one match at most; no change means
            // the value doesn't exist yet.
            if (sqlite3_changes(m_db) == 1)
            {
                // The stamp isn't raised on this path, so State relies on this counter to show the
                // overwrite.
                ++m_valueUpdates[key];
                return 0;
            }
            // A new value: Touch first, it tells whether the key still exists.
            if (LSTATUS status = Touch(key))
            {
                return status;
            }
            Statement insert(
                *this,
                "INSERT INTO vals(key, name, folded, type, data, written) VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
            if (!insert.Ok())
            {
                return Fail(sqlite3_errcode(m_db));
            }
            insert.Bind(1, key)
                .Bind(2, ToUtf8(name))
                .Bind(3, folded)
                .Bind(4, static_cast<int64_t>(type))
                .Bind(6, now);
            // The new row gets a rowid above the existing ones, which puts the value last in
            // ListValues.
            insert.BindBlob(5, data);
            return insert.Step() == SQLITE_DONE ? 0 : Fail(sqlite3_errcode(m_db));
        });
}

// Removing a value changes the key's set of values, so unlike an overwrite it raises the key's
// stamp.
LSTATUS Store::DeleteValue(KeyId key, std::u16string_view name)
{
    std::lock_guard lock(m_mutex);
    if (m_openStatus)
    {
        return m_openStatus;
    }
    return InTransaction(
        [&]() -> LSTATUS
        {
            Statement remove(*this, "DELETE FROM vals WHERE key = ?1 AND folded = ?2");
            if (!remove.Ok())
            {
                return Fail(sqlite3_errcode(m_db));
            }
            remove.Bind(1, key).Bind(2, Folded(name));
            if (remove.Step() != SQLITE_DONE)
            {
                return Fail(sqlite3_errcode(m_db));
            }
            // Nothing was removed, so find out why: a missing key gives ERROR_KEY_DELETED, a key
            // without this value ERROR_FILE_NOT_FOUND.
            if (sqlite3_changes(m_db) == 0)
            {
                KeyState state;
                const LSTATUS status = State(key, state);
                return status == ERROR_FILE_NOT_FOUND ? ERROR_KEY_DELETED
                       : status                       ? status
                                                      : ERROR_FILE_NOT_FOUND;
            }
            return Touch(key);
        });
}

// For callers that already hold m_mutex. A root key answers with parent 0.
LSTATUS Store::ParentLocked(KeyId key, KeyId& parent)
{
    Statement parentOf(*this, "SELECT parent FROM keys WHERE id = ?1");
    if (!parentOf.Ok())
    {
        return Fail(sqlite3_errcode(m_db));
    }
    parentOf.Bind(1, key);
    if (parentOf.Step() != SQLITE_ROW)
    {
        return ERROR_KEY_DELETED;
    }
    parent = sqlite3_column_int64(parentOf.Get(), 0);
    return ERROR_SUCCESS;
}

// Removes one key without subkeys, along with its values. The refusals for roots, hives and keys
// with children come before the first delete.
LSTATUS Store::DeleteKey(KeyId key)
{
    std::lock_guard lock(m_mutex);
    if (m_openStatus)
    {
        return m_openStatus;
    }
    if (key == kMachineHive || key == kUsersHive)
    {
        return ERROR_ACCESS_DENIED;
    }
    return InTransaction(
        [&]() -> LSTATUS
        {
            KeyId parent = 0;
            if (const LSTATUS status = ParentLocked(key, parent))
            {
                return status;
            }
            if (IsHiveRoot(parent))
            {
                return ERROR_ACCESS_DENIED;
            }
            Statement children(*this, "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1");
            if (!children.Ok())
            {
                return Fail(sqlite3_errcode(m_db));
            }
            children.Bind(1, key);
            if (children.Step() == SQLITE_ROW)
            {
                return ERROR_ACCESS_DENIED;  // Windows refuses a key with subkeys so
            }
            // No foreign key ties values to their key, so they have to be deleted here or they
            // would stay behind.
            Statement values(*this, "DELETE FROM vals WHERE key = ?1");
            Statement self(*this, "DELETE FROM keys WHERE id = ?1");
            if (!values.Ok() || !self.Ok())
            {
                return Fail(sqlite3_errcode(m_db));
            }
            values.Bind(1, key);
            self.Bind(1, key);
            if (values.Step() != SQLITE_DONE || self.Step() != SQLITE_DONE)
            {
                return Fail(sqlite3_errcode(m_db));
            }
            // The key itself is gone; its parent is what changed.
            return Touch(parent);
        });
}

// With keepKey the key is emptied but stays, which is also allowed for the roots and the hives
// below them.
LSTATUS Store::DeleteTree(KeyId key, bool keepKey)
{
    std::lock_guard lock(m_mutex);
    if (m_openStatus)
    {
        return m_openStatus;
    }
    if (!keepKey && (key == kMachineHive || key == kUsersHive))
    {
        return ERROR_ACCESS_DENIED;
    }
    return InTransaction(
        [&]() -> LSTATUS
        {
            KeyId parent = 0;
            if (const LSTATUS status = ParentLocked(key, parent))
            {
                return status;
            }
            if (!keepKey && IsHiveRoot(parent))
            {
                return ERROR_ACCESS_DENIED;
            }
            // ?2 = 1 keeps the key itself: the tree starts at its children.
            Statement values(
                *this,
                "WITH RECURSIVE tree(id) AS (SELECT id FROM keys WHERE (?2 = 0 AND id = ?1)"
                " OR (?2 = 1 AND parent = ?1) UNION ALL SELECT k.id FROM keys k JOIN tree ON"
                " k.parent = tree.id) DELETE FROM vals WHERE key IN tree OR (?2 = 1 AND key = ?1)");
            // Both statements find the tree through the keys table, so values must be deleted
            // before keys. For key 7 with child 8 and grandchild 9 the tree is 7, 8, 9, or 8, 9
            // with keepKey; the last condition of the values statement then clears the values of 7
            // as well.
            Statement keys(*this,
                           "WITH RECURSIVE tree(id) AS (SELECT id FROM keys WHERE (?2 = 0 AND id = ?1)"
                           " OR (?2 = 1 AND parent = ?1) UNION ALL SELECT k.id FROM keys k JOIN tree ON"
                           " k.parent = tree.id) DELETE FROM keys WHERE id IN tree");
            if (!values.Ok() || !keys.Ok())
            {
                return Fail(sqlite3_errcode(m_db));
            }
            values.Bind(1, key).Bind(2, keepKey ? 1 : 0);
            keys.Bind(1, key).Bind(2, keepKey ? 1 : 0);
            if (values.Step() != SQLITE_DONE || keys.Step() != SQLITE_DONE)
            {
                return Fail(sqlite3_errcode(m_db));
            }
            // The key that survives gets the mark: the emptied key itself, or the parent of a
            // deleted one.
            return Touch(keepKey ? key : parent);
        });
}

// Climbs from the key to its root, collecting names from the innermost outwards, then reverses
// them so that the root's name comes first. A missing row at any level gives ERROR_KEY_DELETED.
LSTATUS Store::PathOf(KeyId key, std::vector<std::u16string>& names)
{
    std::lock_guard lock(m_mutex);
    if (m_openStatus)
    {
        return m_openStatus;
    }
    names.clear();
    Statement query(*this, "SELECT parent, name FROM keys WHERE id = ?1");
    if (!query.Ok())
    {
        return Fail(sqlite3_errcode(m_db));
    }
    for (KeyId current = key; current != kNoKey;)
    {
        query.Bind(1, current);
        const int rc = query.Step();
        if (rc != SQLITE_ROW)
        {
            sqlite3_reset(query.Get());
            return rc == SQLITE_DONE ? ERROR_KEY_DELETED : Fail(rc);
        }
        current = sqlite3_column_int64(query.Get(), 0);
        names.push_back(ColumnText(query.Get(), 1));
        // One statement serves the whole climb, and SQLite refuses new bindings until it has been
        // reset.
        sqlite3_reset(query.Get());
    }
    std::reverse(names.begin(), names.end());
    return 0;
}

// Sorted by folded name, so case doesn't affect the order. A key that doesn't exist gives an empty
// list and success, as no row tells the two apart.
LSTATUS Store::ListSubKeys(KeyId key, std::vector<SubKey>& subKeys)
{
    std::lock_guard lock(m_mutex);
    if (m_openStatus)
    {
        return m_openStatus;
    }
    Statement query(*this, "SELECT id, name, class, written FROM keys WHERE parent = ?1 ORDER BY folded");
    if (!query.Ok())
    {
        return Fail(sqlite3_errcode(m_db));
    }
    query.Bind(1, key);
    subKeys.clear();
    int rc;
    while ((rc = query.Step()) == SQLITE_ROW)
    {
        subKeys.push_back({sqlite3_column_int64(query.Get(), 0), ColumnText(query.Get(), 1),
                           ColumnText(query.Get(), 2), sqlite3_column_int64(query.Get(), 3)});
    }
    // The loop also ends on an error, and the list then holds only the rows read before it.
    return rc == SQLITE_DONE ? 0 : Fail(rc);
}

// As with ListSubKeys, an unknown key gives an empty list and success.
LSTATUS Store::ListValues(KeyId key, std::vector<Value>& values)
{
    std::lock_guard lock(m_mutex);
    if (m_openStatus)
    {
        return m_openStatus;
    }
    // Rowid order is the order in which values were first created; SetValue updates an existing
    // row in place, so an overwrite doesn't move it.
    Statement query(*this, "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY rowid");
    if (!query.Ok())
    {
        return Fail(sqlite3_errcode(m_db));
    }
    query.Bind(1, key);
    values.clear();
    int rc;
    while ((rc = query.Step()) == SQLITE_ROW)
    {
        Value value;
        value.name = ColumnText(query.Get(), 0);
        value.type = static_cast<DWORD>(sqlite3_column_int64(query.Get(), 1));
        const auto* data = static_cast<const char*>(sqlite3_column_blob(query.Get(), 2));
        value.data.assign(data ? data : "", static_cast<size_t>(sqlite3_column_bytes(query.Get(), 2)));
        values.push_back(std::move(value));
    }
    return rc == SQLITE_DONE ? 0 : Fail(rc);
}

}  // namespace winplatform::registry
