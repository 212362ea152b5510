#include "files/SideStore.h"

#include <pthread.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "files/Closer.h"
#include "files/JustClosed.h"
#include "files/PathResolve.h"
#include "machine/Machine.h"

namespace fs = std::filesystem;

namespace winplatform::sidestore
{

namespace
{

// One connection per process and machine; statements are prepared once.
class Store
{
public:
    explicit Store(const fs::path& file)
    {
        if (sqlite3_open_v2(file.c_str(), &m_db,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                            nullptr) != SQLITE_OK)
        {
            const std::string message = m_db ? sqlite3_errmsg(m_db) : "out of memory";
            sqlite3_close(m_db);
            m_db = nullptr;
            throw std::runtime_error("cannot open " + file.string() + ": " + message);
        }
        sqlite3_busy_timeout(m_db, 10000);
        Exec("PRAGMA journal_mode=WAL");
        Exec("PRAGMA synchronous=NORMAL");
        Exec(
            "CREATE TABLE IF NOT EXISTS files(path TEXT PRIMARY KEY, inode INTEGER NOT NULL, attributes "
            "INTEGER,"
            " creation INTEGER, security TEXT, stamp INTEGER) WITHOUT ROWID");
        Upgrade();
    }
    ~Store()
    {
        for (auto& entry : m_statements)
        {
            sqlite3_finalize(entry.second);
        }
        sqlite3_close_v2(m_db);
    }
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    void Exec(const char* sql)
    {
        char* error = nullptr;
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK)
        {
            const std::string message = error ? error : "unknown error";
            sqlite3_free(error);
            throw std::runtime_error(std::string("attributes.db: ") + message);
        }
    }

    // Stores made before rows carried the time they were set get the column (their rows count as
    // older than anything set since) and the sweep's counts.
    void Upgrade()
    {
        const char* const stamped = "SELECT 1 FROM pragma_table_info('files') WHERE name = 'stamp'";
        const char* const counted = "SELECT 1 FROM sqlite_schema WHERE name = 'sweep'";
        if (HasRow(stamped) && HasRow(counted))
        {
            return;
        }
        Exec("BEGIN IMMEDIATE");
        try
        {
            if (!HasRow(stamped))  // another process may have added it meanwhile
            {
                Exec("ALTER TABLE files ADD COLUMN stamp INTEGER");
            }
            if (!HasRow(counted))
            {
                Exec("CREATE TABLE sweep(added INTEGER NOT NULL, kept INTEGER NOT NULL)");
                Exec("INSERT INTO sweep VALUES((SELECT count(*) FROM files), 0)");
            }
            Exec("COMMIT");
        }
        catch (...)
        {
            Exec("ROLLBACK");
            throw;
        }
    }

    bool HasRow(const char* sql)
    {
        sqlite3_stmt* stmt = Statement(sql);
        const bool row = sqlite3_step(stmt) == SQLITE_ROW;
        sqlite3_reset(stmt);
        return row;
    }

    // The statement for `sql` (a literal), prepared once and reset for each use.
    sqlite3_stmt* Statement(const char* sql)
    {
        for (auto& [text, stmt] : m_statements)
        {
            if (text == sql)
            {
                sqlite3_reset(stmt);
                sqlite3_clear_bindings(stmt);
                return stmt;
            }
        }
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr) != SQLITE_OK)
        {
            throw std::runtime_error(std::string("attributes.db: ") + sqlite3_errmsg(m_db));
        }
        m_statements.emplace_back(sql, stmt);
        return stmt;
    }

    void Run(sqlite3_stmt* stmt)
    {
        const int rc = sqlite3_step(stmt);
        if (rc != SQLITE_DONE && rc != SQLITE_ROW)
        {
            throw std::runtime_error(std::string("attributes.db: ") + sqlite3_errmsg(m_db));
        }
    }

private:
    sqlite3* m_db = nullptr;
    std::vector<std::pair<const char*, sqlite3_stmt*>> m_statements;
};

// A record as stored: the inode it was made for and its fields.
struct Row
{
    ino_t inode = 0;
    SideRecord fields;
};

// What this process set on a path and has not yet written, and when (`stamp`, the rows' clock).
// `replaces`: the row becomes exactly this; otherwise the fields given replace the row's when it
// was made for the same inode, and the row is made anew for another inode, as each single write
// does. `created`: the layer made the file anew at `stamp`; rows at the name (or below it) set
// before then belong to an earlier file and go when the batch is written, which needs no read of
// the store now. A row set since was made by another process: one of this inode keeps the fields
// this process did not set, one of another inode (a newer file) stays as it is.
struct Pending
{
    ino_t inode = 0;
    SideRecord fields;
    bool replaces = false;
    bool created = false;
    int64_t stamp = 0;
    // Made by a create that did not look at the new file: the inode is 0 until learned, and a
    // caller that does not know it either (inode 0) means this file.
    bool anonymous = false;
};

// Rows carry the wall-clock time they were set, in nanoseconds, which all processes of the
// machine share: a new file's stale rows are those older than the file.
int64_t Now()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Records set by an extraction come a few per file for thousands of files; each was a transaction
// of its own, most of the cost of extracting a small file. While a BatchScope lives they are
// gathered and written in one transaction within kWriteBehind, when the last scope ends, before
// this process forks (a child, and any program it starts, reads them from the file), at exit, and
// before any other change to the store. Reads in this process see them at once. A crash loses at
// most the last kWriteBehind of records, never part of a batch. Outside a scope each record is
// written before the call that set it returns.
constexpr auto kWriteBehind = std::chrono::milliseconds(10);
constexpr std::size_t kBatchMax = 4096;

std::mutex g_mutex;
std::unique_ptr<Store> g_store;
fs::path g_storeFile;
std::string g_storeRoot;  // the machine root g_storeFile is in
std::unordered_map<std::string, Pending> g_pending;
std::chrono::steady_clock::time_point g_pendingSince;
// Nodes of records written, for records set later: an extraction sets one for each of thousands
// of files, and a node and its path's text made per file, and freed on the writer thread (from
// the setting thread's arena), cost as much as the rest of setting it.
std::vector<std::unordered_map<std::string, Pending>::node_type> g_spareNodes;
constexpr std::size_t kSpareNodesMax = 1024;
// The last row read, for the write that usually follows it (a time set right after the file's
// attributes were read): that write then holds the whole row and needs no read of its own.
std::string g_lastReadPath;
std::optional<Row> g_lastRead;

// The batch the writer thread is writing, without holding g_mutex so the threads that set records
// meanwhile are not held up by the transaction: reads see it as they see g_pending, and whatever
// else uses the store waits for the write to end (AwaitWrite).
std::unordered_map<std::string, Pending> g_writing;
bool g_writingBusy = false;
std::condition_variable* g_written = nullptr;

void AwaitWrite(std::unique_lock<std::mutex>& lock)
{
    while (g_writingBusy)
    {
        g_written->wait(lock);
    }
}

// The writer thread and the process's end. Pointers: a forked child has no thread, and its
// copies of the thread and condition belong to the parent.
std::thread* g_writer = nullptr;
std::condition_variable* g_wake = nullptr;
bool g_stopping = false;
bool g_batching = true;            // until the process ends; later writes go straight to the file
int g_scopes = 0;                  // BatchScopes alive
std::atomic<int> g_scopesSeen{0};  // g_scopes, read without the lock

void BindText(sqlite3_stmt* stmt, int index, const std::string& text)
{
    sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Children of a folder are the keys in ("<folder>/", "<folder>0"): '0' follows '/' in byte order.
const char* const kDeleteTree =
    "DELETE FROM files WHERE path = ?1 OR (path > ?1 || '/' AND path < ?1 || '0')";
// What was set at a name and below it before a new file was made there.
const char* const kDeleteTreeSetBefore =
    "DELETE FROM files WHERE (path = ?1 OR (path > ?1 || '/' AND path < ?1 || '0')) AND (stamp IS NULL OR "
    "stamp < ?2)";

// A record's fields as parameters `first` to `first + 2`; a field not set stays NULL.
void BindFields(sqlite3_stmt* stmt, int first, const SideRecord& fields)
{
    if (fields.attributes)
    {
        sqlite3_bind_int64(stmt, first, *fields.attributes);
    }
    if (fields.creationTime)
    {
        sqlite3_bind_int64(stmt, first + 1, static_cast<sqlite3_int64>(*fields.creationTime));
    }
    if (fields.security)
    {
        BindText(stmt, first + 2, *fields.security);
    }
}

// Records of files deleted behind the layer's back (an installer's temporary folder removed by
// another tool) would pile up and slow every later look-up. Each transaction adds the rows it
// wrote to the store's count; once the rows written since the last sweep reach the rows that sweep
// kept (and at least kSweepMin), the writer thread walks the store in chunks, between extractions,
// and drops the records whose file is gone or is another inode now, so the store stays in
// proportion to the files.
constexpr int64_t kSweepMin = 10000;
constexpr int kSweepChunk = 256;
bool g_sweepDue = false;
std::string g_sweptUpTo;  // the last path of the chunks swept so far

void StartWriter();

// Inside the transaction that wrote `rows`: whether a sweep is due now.
bool NoteRowsWritten(Store& store, int64_t rows)
{
    bool due = false;
    if (rows == 0)
    {
        return due;
    }
    sqlite3_stmt* stmt = store.Statement("UPDATE sweep SET added = added + ?1 RETURNING added, kept");
    sqlite3_bind_int64(stmt, 1, rows);
    if (sqlite3_step(stmt) == SQLITE_ROW)
    {
        const int64_t added = sqlite3_column_int64(stmt, 0);
        const int64_t kept = sqlite3_column_int64(stmt, 1);
        due = added >= std::max(kSweepMin, kept);
    }
    sqlite3_reset(stmt);
    return due;
}

// Called with g_mutex held.
void NoteSweepDue(bool due)
{
    if (due && !g_sweepDue)
    {
        g_sweepDue = true;
        g_sweptUpTo.clear();
    }
}

// The fields of `from` that are set, over `to`.
void Overlay(SideRecord& to, const SideRecord& from)
{
    if (from.attributes)
    {
        to.attributes = from.attributes;
    }
    if (from.creationTime)
    {
        to.creationTime = from.creationTime;
    }
    if (from.security)
    {
        to.security = from.security;
    }
}

// Writes `batch` in one transaction; whether a sweep is due. The store is this thread's meanwhile.
bool WriteBatch(Store& store, const std::unordered_map<std::string, Pending>& batch)
{
    int64_t written = 0;
    bool sweepDue = false;
    store.Exec("BEGIN IMMEDIATE");
    try
    {
        for (const auto& [path, pending] : batch)
        {
            if (pending.created)
            {
                sqlite3_stmt* drop = store.Statement(kDeleteTreeSetBefore);
                BindText(drop, 1, path);
                sqlite3_bind_int64(drop, 2, pending.stamp);
                store.Run(drop);
                sqlite3_reset(drop);
            }
            const SideRecord& fields = pending.fields;
            if (!fields.attributes && !fields.creationTime && !fields.security)
            {
                continue;  // a new file nothing was set on yet
            }
            sqlite3_stmt* stmt = store.Statement(
                pending.replaces
                    ? "INSERT OR REPLACE INTO files(path, inode, attributes, creation, security, stamp)"
                      " VALUES(?1, ?2, ?3, ?4, ?5, ?9)"
                : pending.created ? "INSERT INTO files(path, inode, attributes, creation, security, stamp) "
                                    "VALUES(?1, ?2, ?3, ?4, ?5, ?9)"
                                    " ON CONFLICT(path) DO UPDATE SET"
                                    " attributes = CASE WHEN ?6 THEN excluded.attributes ELSE attributes END,"
                                    " creation = CASE WHEN ?7 THEN excluded.creation ELSE creation END,"
                                    " security = CASE WHEN ?8 THEN excluded.security ELSE security END,"
                                    " stamp = excluded.stamp"
                                    " WHERE inode = excluded.inode"
                                  : "INSERT INTO files(path, inode, attributes, creation, security, stamp) "
                                    "VALUES(?1, ?2, ?3, ?4, ?5, ?9)"
                                    " ON CONFLICT(path) DO UPDATE SET"
                                    " stamp = excluded.stamp,"
                                    " attributes = CASE WHEN ?6 THEN excluded.attributes"
                                    " WHEN inode = excluded.inode THEN attributes END,"
                                    " creation = CASE WHEN ?7 THEN excluded.creation WHEN inode = "
                                    "excluded.inode THEN creation END,"
                                    " security = CASE WHEN ?8 THEN excluded.security WHEN inode = "
                                    "excluded.inode THEN security END,"
                                    " inode = excluded.inode");
            BindText(stmt, 1, path);
            sqlite3_bind_int64(stmt, 2, static_cast<sqlite3_int64>(pending.inode));
            BindFields(stmt, 3, fields);
            sqlite3_bind_int64(stmt, 9, pending.stamp);
            if (!pending.replaces)
            {
                sqlite3_bind_int(stmt, 6, fields.attributes ? 1 : 0);
                sqlite3_bind_int(stmt, 7, fields.creationTime ? 1 : 0);
                sqlite3_bind_int(stmt, 8, fields.security ? 1 : 0);
            }
            store.Run(stmt);
            sqlite3_reset(stmt);
            ++written;
        }
        sweepDue = NoteRowsWritten(store, written);
        store.Exec("COMMIT");
    }
    catch (...)
    {
        store.Exec("ROLLBACK");
        throw;
    }
    return sweepDue;
}

// The inode of the file at `path` now, or 0 when there is none.
ino_t InodeAt(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? st.st_ino : 0;
}

// Called with g_mutex held: records of new files whose inode was not learned in time are bound to
// the file their path holds; a path holding none keeps only the dropping of its stale rows.
void BindUnlearned()
{
    for (auto& [path, pending] : g_pending)
    {
        if (pending.anonymous && pending.inode == 0)
        {
            pending.inode = InodeAt(path);
            if (pending.inode == 0)
            {
                pending.fields = SideRecord{};
            }
        }
    }
}

// Called with g_mutex held: empties `written`, keeping its nodes for later records.
void Recycle(std::unordered_map<std::string, Pending>& written)
{
    while (!written.empty() && g_spareNodes.size() < kSpareNodesMax)
    {
        g_spareNodes.push_back(written.extract(written.begin()));
    }
    written.clear();
}

// Called with g_mutex held: the pending record of `key` (`found`, when not g_pending's end), made
// empty when there was none.
std::pair<std::unordered_map<std::string, Pending>::iterator, bool> PendingOf(
    const std::string& key, std::unordered_map<std::string, Pending>::iterator found)
{
    if (found != g_pending.end())
    {
        return {found, false};
    }
    if (g_spareNodes.empty())
    {
        return {g_pending.try_emplace(key).first, true};
    }
    auto node = std::move(g_spareNodes.back());
    g_spareNodes.pop_back();
    node.key().assign(key);
    node.mapped() = Pending{};
    return {g_pending.insert(std::move(node)).position, true};
}

// Called with g_mutex held and no write in flight.
void WriteLocked(Store& store)
{
    if (g_pending.empty())
    {
        return;
    }
    g_lastRead.reset();
    BindUnlearned();
    NoteSweepDue(WriteBatch(store, g_pending));
    Recycle(g_pending);
}

// A failed write's batch goes back below what was set since.
void MergeBack(std::unordered_map<std::string, Pending>& batch)
{
    for (auto& [path, older] : batch)
    {
        const auto it = g_pending.find(path);
        if (it == g_pending.end())
        {
            g_pending.emplace(path, std::move(older));
        }
        else if (!it->second.created && !it->second.replaces && it->second.inode == older.inode)
        {
            Pending merged = std::move(older);
            Overlay(merged.fields, it->second.fields);
            merged.stamp = it->second.stamp;
            it->second = std::move(merged);
        }
    }
    batch.clear();
}

// Called with g_mutex held; what is still to be written goes to the store it was meant for.
Store& Current(std::unique_lock<std::mutex>& lock)
{
    // The machine's root is compared as text: making the store's file name on every call cost more
    // than reading a record.
    const fs::path& root = Machine::Current().Root();
    if (g_store && root.native() == g_storeRoot)
    {
        return *g_store;
    }
    AwaitWrite(lock);  // the writer thread is done with the store before it is replaced
    const fs::path file = root / "attributes.db";
    if (!g_store || g_storeFile != file)
    {
        if (g_store)
        {
            WriteLocked(*g_store);
        }
        g_pending.clear();
        g_lastRead.reset();
        g_sweepDue = false;
        g_store.reset();
        g_store = std::make_unique<Store>(file);
        g_storeFile = file;
    }
    g_storeRoot = root.native();
    return *g_store;
}

// Called with g_mutex held.
void WritePending(std::unique_lock<std::mutex>& lock)
{
    AwaitWrite(lock);
    if (!g_pending.empty())
    {
        WriteLocked(g_store ? *g_store : Current(lock));
    }
}

// Whether the file a record of `inode` was made for is gone from `path`.
bool Vanished(const std::string& path, ino_t inode)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
    {
        return errno == ENOENT || errno == ENOTDIR;
    }
    if (st.st_ino == inode)
    {
        return false;
    }
    // Records of a link may be bound to what it leads to.
    return !S_ISLNK(st.st_mode) || ::stat(path.c_str(), &st) != 0 || st.st_ino != inode;
}

// Drops the rows of `rows` (in path order) whose file is gone, in one transaction. A folder that
// is gone (an installer's temporary folder removed whole) takes all its rows at once, with one
// look at the folder instead of one per file.
void DropVanished(Store& store, const std::vector<std::pair<std::string, ino_t>>& rows)
{
    const int64_t lookedAt = Now();
    std::vector<const std::pair<std::string, ino_t>*> gone;
    std::vector<std::string> goneFolders;
    std::string folder;
    bool folderGone = false;
    for (const auto& row : rows)
    {
        const std::string_view parent =
            std::string_view(row.first).substr(0, std::max<size_t>(row.first.rfind('/'), 1));
        if (parent != folder)
        {
            folder = parent;
            struct stat st;
            folderGone = ::lstat(folder.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
            if (folderGone)
            {
                goneFolders.push_back(folder);
            }
        }
        if (!folderGone && Vanished(row.first, row.second))
        {
            gone.push_back(&row);
        }
    }
    if (gone.empty() && goneFolders.empty())
    {
        return;
    }
    store.Exec("BEGIN IMMEDIATE");
    try
    {
        sqlite3_stmt* below = store.Statement(
            "DELETE FROM files WHERE path > ?1 || '/' AND path < ?1 || '0' AND (stamp IS NULL OR stamp < "
            "?2)");
        for (const std::string& path : goneFolders)
        {
            BindText(below, 1, path);
            sqlite3_bind_int64(below, 2, lookedAt);
            store.Run(below);
            sqlite3_reset(below);
        }
        sqlite3_stmt* drop = store.Statement(
            "DELETE FROM files WHERE path = ?1 AND inode = ?2 AND (stamp IS NULL OR stamp < ?3)");
        for (const auto* row : gone)
        {
            BindText(drop, 1, row->first);
            sqlite3_bind_int64(drop, 2, static_cast<sqlite3_int64>(row->second));
            sqlite3_bind_int64(drop, 3, lookedAt);
            store.Run(drop);
            sqlite3_reset(drop);
        }
        store.Exec("COMMIT");
    }
    catch (...)
    {
        store.Exec("ROLLBACK");
        throw;
    }
}

// One chunk of the sweep, on the writer thread, called and returning with `lock` held. The chunk
// is read, its files looked at and its vanished rows dropped without the lock, as a batch is
// written (whatever else uses the store waits for it). A row set after the look is newer than it
// and stays; a record this process sets meanwhile on a vanished path is for a file made since, and
// its write replaces what that file's name held anyway.
void SweepChunk(std::unique_lock<std::mutex>& lock)
{
    Store* const store = g_store.get();
    if (!store)
    {
        g_sweepDue = false;
        return;
    }
    const std::string after = g_sweptUpTo;
    g_writingBusy = true;
    lock.unlock();
    std::vector<std::pair<std::string, ino_t>> rows;
    bool finished = false;
    try
    {
        sqlite3_stmt* read =
            store->Statement("SELECT path, inode FROM files WHERE path > ?1 ORDER BY path LIMIT ?2");
        BindText(read, 1, after);
        sqlite3_bind_int(read, 2, kSweepChunk);
        while (sqlite3_step(read) == SQLITE_ROW)
        {
            rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(read, 0)),
                              static_cast<ino_t>(sqlite3_column_int64(read, 1)));
        }
        sqlite3_reset(read);
        if (rows.empty())
        {
            store->Exec("UPDATE sweep SET added = 0, kept = (SELECT count(*) FROM files)");
            finished = true;
        }
        else
        {
            DropVanished(*store, rows);
        }
    }
    catch (...)
    {
        lock.lock();
        g_writingBusy = false;
        g_written->notify_all();
        throw;
    }
    lock.lock();
    g_writingBusy = false;
    g_written->notify_all();
    if (finished)
    {
        g_sweepDue = false;
        g_sweptUpTo.clear();
    }
    else
    {
        g_sweptUpTo = rows.back().first;
    }
}

void WriterThread()
{
    std::unique_lock lock(g_mutex);
    while (!g_stopping)
    {
        // The sweep waits for the extractions to end: it is no one's hurry, and they are.
        if (g_pending.empty() && g_sweepDue && g_scopes == 0)
        {
            try
            {
                SweepChunk(lock);
            }
            catch (const std::exception&)
            {
                g_sweepDue = false;  // the store is busy or failing; a later batch starts it again
            }
            continue;
        }
        if (g_pending.empty())
        {
            g_wake->wait(lock);
            continue;
        }
        const auto due = g_pendingSince + kWriteBehind;
        if (std::chrono::steady_clock::now() < due)
        {
            g_wake->wait_until(lock, due);
            continue;
        }
        Store& store = g_store ? *g_store : Current(lock);
        g_writing.swap(g_pending);
        // Records of new files whose inode the closer has yet to learn wait for a later batch.
        for (auto it = g_writing.begin(); it != g_writing.end();)
        {
            const auto next = std::next(it);
            if (it->second.anonymous && it->second.inode == 0)
            {
                g_pending.insert(g_writing.extract(it));
            }
            it = next;
        }
        if (!g_pending.empty())
        {
            g_pendingSince = std::chrono::steady_clock::now();
        }
        if (g_writing.empty())
        {
            continue;
        }
        g_writingBusy = true;
        g_lastRead.reset();
        lock.unlock();
        bool written = false;
        bool sweepDue = false;
        try
        {
            sweepDue = WriteBatch(store, g_writing);
            written = true;
        }
        catch (const std::exception&)
        {
            // The store is busy or failing: the records stay and are tried again.
        }
        lock.lock();
        if (written)
        {
            Recycle(g_writing);
            NoteSweepDue(sweepDue);
        }
        else
        {
            MergeBack(g_writing);
            g_pendingSince = std::chrono::steady_clock::now();
        }
        g_writingBusy = false;
        g_written->notify_all();
    }
}

void WriteAtExit()
{
    std::thread* writer = nullptr;
    {
        std::unique_lock lock(g_mutex);
        g_batching = false;
        g_stopping = true;
        writer = g_writer;
        g_writer = nullptr;
    }
    if (writer)
    {
        g_wake->notify_all();
        writer->join();
        delete writer;
    }
    std::unique_lock lock(g_mutex);
    try
    {
        WritePending(lock);
    }
    catch (const std::exception&)
    {
        // Nothing is left to report to at exit.
    }
}

void BeforeFork()
{
    std::unique_lock lock(g_mutex);
    try
    {
        WritePending(lock);
    }
    catch (const std::exception&)
    {
        // The child reads what the file holds; this process keeps the records for later.
    }
    lock.release();  // held through the fork
}

void AfterForkInParent()
{
    g_mutex.unlock();
}

// The parent's writer thread and the condition it may be waiting on, as the child inherits them:
// neither may be used there (the thread does not exist in the child), and both stay reachable.
std::thread* g_parentWriter = nullptr;
std::condition_variable* g_parentWake = nullptr;

void AfterForkInChild()
{
    // The child starts a writer of its own when it writes.
    g_parentWriter = g_writer;
    g_parentWake = g_wake;
    g_writer = nullptr;
    g_wake = new std::condition_variable;
    g_written = new std::condition_variable;
    g_mutex.unlock();
}

void HookOnce()
{
    static const bool hooked = []
    {
        g_wake = new std::condition_variable;
        g_written = new std::condition_variable;
        std::atexit(WriteAtExit);
        pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild);
        return true;
    }();
    (void)hooked;
}

// Called with g_mutex held: the thread, the exit and fork hooks, once per process.
void StartWriter()
{
    HookOnce();
    if (!g_writer)
    {
        g_writer = new std::thread(WriterThread);
    }
}

// Called with g_mutex held: the writer thread sweeps once the batches are written.
void WakeSweeper()
{
    if (g_sweepDue && g_batching)
    {
        StartWriter();
        g_wake->notify_all();
    }
}

// Called with g_mutex held: the stored row of `path`, if any.
std::optional<Row> ReadRow(Store& store, const std::string& path)
{
    sqlite3_stmt* stmt =
        store.Statement("SELECT inode, attributes, creation, security FROM files WHERE path = ?1");
    BindText(stmt, 1, path);
    std::optional<Row> row;
    if (sqlite3_step(stmt) == SQLITE_ROW)
    {
        row.emplace();
        row->inode = static_cast<ino_t>(sqlite3_column_int64(stmt, 0));
        if (sqlite3_column_type(stmt, 1) != SQLITE_NULL)
        {
            row->fields.attributes = static_cast<DWORD>(sqlite3_column_int64(stmt, 1));
        }
        if (sqlite3_column_type(stmt, 2) != SQLITE_NULL)
        {
            row->fields.creationTime = static_cast<uint64_t>(sqlite3_column_int64(stmt, 2));
        }
        if (sqlite3_column_type(stmt, 3) != SQLITE_NULL)
        {
            row->fields.security = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3));
        }
    }
    sqlite3_reset(stmt);
    return row;
}

// The row once `pending` is written over `stored`.
Row Applied(const std::optional<Row>& stored, const Pending& pending)
{
    Row row{pending.inode, {}};
    if (!pending.replaces && stored && stored->inode == pending.inode)
    {
        row.fields = stored->fields;
    }
    Overlay(row.fields, pending.fields);
    return row;
}

// Called with g_mutex held: of `pending` (g_pending's record at a path, or its end), the record of
// a file the layer created there without learning its inode, or null. A caller that knows the inode binds a
// record still waiting for it (it looked at the path the new file is at).
Pending* WaitingRecord(std::unordered_map<std::string, Pending>::iterator pending, ino_t inode)
{
    if (pending == g_pending.end() || !pending->second.anonymous)
    {
        return nullptr;
    }
    if (pending->second.inode == 0)
    {
        pending->second.inode = inode;
    }
    return &pending->second;
}

// Called with g_mutex held: the inode of the file a caller that does not know it (0) means at `key`:
// the file the layer created there, whose inode is learned by now or is looked up; 0 for none.
ino_t CreatedInode(const std::string& key)
{
    const auto writing = g_writing.find(key);
    return writing != g_writing.end() && writing->second.anonymous ? writing->second.inode : InodeAt(key);
}

// `created`: the path holds a new file, and nothing kept for it before counts.
void Set(const std::string& key, ino_t inode, const SideRecord& fields, bool created = false)
{
    std::unique_lock<std::mutex> lock(g_mutex);
    Current(lock);
    const auto found = g_pending.find(key);
    if (!created)
    {
        const Pending* waiting = WaitingRecord(found, inode);
        if (waiting && inode == 0)
        {
            inode = waiting->inode;  // 0 while still waiting: the fields join the record
        }
        else if (!waiting && inode == 0 && (inode = CreatedInode(key)) == 0)
        {
            return;  // no file is there to record anything of
        }
    }
    const auto [it, added] = PendingOf(key, found);
    const int64_t stamp = Now();
    if (added && g_pending.size() == 1)
    {
        g_pendingSince = std::chrono::steady_clock::now();
    }
    if (created)
    {
        it->second = Pending{inode, fields, false, true, stamp, inode == 0};
    }
    else if (added)
    {
        it->second = Pending{inode, fields, false, false, stamp};
        if (g_lastRead && g_lastReadPath == key)
        {
            // The row was just read: the write holds all of it.
            it->second = Pending{inode, Applied(g_lastRead, it->second).fields, true, false, stamp};
        }
    }
    else if (it->second.inode == inode)
    {
        Overlay(it->second.fields, fields);
        // A new file's pending keeps the time it was made: that is what its stale rows are older than.
        if (!it->second.created)
        {
            it->second.stamp = stamp;
        }
    }
    else
    {
        it->second = Pending{inode, fields, true, false, stamp};
    }
    g_lastRead.reset();
    if (!g_batching || g_scopes == 0 || g_pending.size() >= kBatchMax)
    {
        AwaitWrite(lock);
        WriteLocked(Current(lock));
        WakeSweeper();
        return;
    }
    const bool first = g_pending.size() == 1;
    StartWriter();
    if (first)
    {
        g_wake->notify_all();
    }
}

}  // namespace

SideRecord Get(const std::string& key, ino_t inode)
{
    std::unique_lock<std::mutex> lock(g_mutex);
    Current(lock);
    auto it = g_pending.find(key);
    if (const Pending* waiting = WaitingRecord(it, inode))
    {
        return inode == 0 || waiting->inode == inode ? waiting->fields : SideRecord{};
    }
    if (inode == 0 && (inode = CreatedInode(key)) == 0)
    {
        return {};
    }
    Row row;
    if (it == g_pending.end())
    {
        // What the writer thread is writing counts as set; a part of a row needs the rest, stored.
        const auto writing = g_writing.find(key);
        if (writing != g_writing.end() && (writing->second.replaces || writing->second.created))
        {
            row = Row{writing->second.inode, writing->second.fields};
            return row.inode == inode ? row.fields : SideRecord{};
        }
        AwaitWrite(lock);
        it = g_pending.find(key);
    }
    else if (!it->second.replaces && !it->second.created)
    {
        // Fields set since the writer thread took the file's whole record: that record and them.
        const auto writing = g_writing.find(key);
        if (writing != g_writing.end() && (writing->second.replaces || writing->second.created))
        {
            row = Applied(Row{writing->second.inode, writing->second.fields}, it->second);
            return row.inode == inode ? row.fields : SideRecord{};
        }
        AwaitWrite(lock);  // the stored row is read
        it = g_pending.find(key);
    }
    if (it != g_pending.end())
    {
        if (it->second.replaces || it->second.created)
        {
            // A new file's record is what this process set on it (what another set meanwhile
            // joins it when the batch is written).
            row = Row{it->second.inode, it->second.fields};
        }
        else
        {
            row = Applied(ReadRow(Current(lock), key), it->second);
            it->second = Pending{row.inode, row.fields, true, false, it->second.stamp};
        }
    }
    else
    {
        g_lastRead = ReadRow(Current(lock), key);
        g_lastReadPath = key;
        if (!g_lastRead)
        {
            return {};
        }
        row = *g_lastRead;
    }
    return row.inode == inode ? row.fields : SideRecord{};
}

void Created(const std::string& path, ino_t inode)
{
    Set(path, inode, SideRecord{}, true);
}

void HookProcess()
{
    HookOnce();
}

void Learned(const std::string& path, ino_t inode)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto it = g_pending.find(path);
    if (it != g_pending.end() && it->second.anonymous && it->second.inode == 0)
    {
        it->second.inode = inode;
    }
}

void LearnedThrough(int fd, const std::string& path)
{
    struct stat st;
    if (::fstat(fd, &st) == 0)
    {
        Learned(path, st.st_ino);
    }
}

void SetAttributes(const std::string& path, ino_t inode, DWORD attributes)
{
    Set(path, inode, SideRecord{attributes, std::nullopt, std::nullopt});
}

void SetCreationTime(const std::string& path, ino_t inode, uint64_t fileTime)
{
    Set(path, inode, SideRecord{std::nullopt, fileTime, std::nullopt});
}

void SetSecurity(const fs::path& path, ino_t inode, const std::string& sddl)
{
    Set(path.native(), inode, SideRecord{std::nullopt, std::nullopt, sddl});
}

void Forget(const fs::path& path)
{
    std::unique_lock<std::mutex> lock(g_mutex);
    AwaitWrite(lock);
    Store& store = Current(lock);
    WriteLocked(store);
    g_lastRead.reset();
    sqlite3_stmt* stmt = store.Statement(kDeleteTree);
    BindText(stmt, 1, path.string());
    store.Run(stmt);
    sqlite3_reset(stmt);
}

void Move(const fs::path& from, const fs::path& to)
{
    std::unique_lock<std::mutex> lock(g_mutex);
    AwaitWrite(lock);
    Store& store = Current(lock);
    WriteLocked(store);
    g_lastRead.reset();
    store.Exec("BEGIN IMMEDIATE");
    try
    {
        sqlite3_stmt* del = store.Statement(kDeleteTree);
        BindText(del, 1, to.string());
        store.Run(del);
        sqlite3_reset(del);
        sqlite3_stmt* move = store.Statement(
            "UPDATE files SET path = ?2 || substr(path, length(?1) + 1)"
            " WHERE path = ?1 OR (path > ?1 || '/' AND path < ?1 || '0')");
        BindText(move, 1, from.string());
        BindText(move, 2, to.string());
        store.Run(move);
        sqlite3_reset(move);
        store.Exec("COMMIT");
    }
    catch (...)
    {
        store.Exec("ROLLBACK");
        throw;
    }
}

void Rebind(const fs::path& path, ino_t replaced, ino_t inode)
{
    std::unique_lock<std::mutex> lock(g_mutex);
    AwaitWrite(lock);
    Store& store = Current(lock);
    WriteLocked(store);
    g_lastRead.reset();
    sqlite3_stmt* stmt = store.Statement("UPDATE files SET inode = ?2 WHERE path = ?1 AND inode = ?3");
    BindText(stmt, 1, path.string());
    sqlite3_bind_int64(stmt, 2, static_cast<sqlite3_int64>(inode));
    sqlite3_bind_int64(stmt, 3, static_cast<sqlite3_int64>(replaced));
    store.Run(stmt);
    sqlite3_reset(stmt);
}

void WriteNow()
{
    std::unique_lock<std::mutex> lock(g_mutex);
    WritePending(lock);
}

bool Batching()
{
    return g_scopesSeen.load(std::memory_order_acquire) > 0;
}

BatchScope::BatchScope()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_scopesSeen.store(++g_scopes, std::memory_order_release);
}

BatchScope::~BatchScope()
{
    // The files the extraction made have their times when it ends.
    ReleaseClosedFile();
    closer::Settle();
    std::unique_lock<std::mutex> lock(g_mutex);
    g_scopesSeen.store(--g_scopes, std::memory_order_release);
    if (g_scopes > 0)
    {
        return;
    }
    try
    {
        WritePending(lock);
        WakeSweeper();
    }
    catch (const std::exception&)
    {
        // The store is busy or failing: the writer thread tries again.
    }
    if (lock.owns_lock())
    {
        lock.unlock();  // the folder listings' lock is never taken under this one
    }
    EndFolderWatches();
}

}  // namespace winplatform::sidestore
