#include "files/SideStore.h"

#include <sqlite3.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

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
            " creation INTEGER, security TEXT) WITHOUT ROWID");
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

std::mutex g_mutex;
std::unique_ptr<Store> g_store;
fs::path g_storeFile;

// Called with g_mutex held.
Store& Current()
{
    const fs::path file = Machine::Current().Root() / "attributes.db";
    if (!g_store || g_storeFile != file)
    {
        g_store.reset();
        g_store = std::make_unique<Store>(file);
        g_storeFile = file;
    }
    return *g_store;
}

void BindText(sqlite3_stmt* stmt, int index, const std::string& text)
{
    sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Children of a folder are the keys in ("<folder>/", "<folder>0"): '0' follows '/' in byte order.
const char* const kDeleteTree =
    "DELETE FROM files WHERE path = ?1 OR (path > ?1 || '/' AND path < ?1 || '0')";

}  // namespace

SideRecord Get(const fs::path& path, ino_t inode)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Store& store = Current();
    sqlite3_stmt* stmt =
        store.Statement("SELECT inode, attributes, creation, security FROM files WHERE path = ?1");
    BindText(stmt, 1, path.string());
    SideRecord record;
    if (sqlite3_step(stmt) == SQLITE_ROW && static_cast<ino_t>(sqlite3_column_int64(stmt, 0)) == inode)
    {
        if (sqlite3_column_type(stmt, 1) != SQLITE_NULL)
        {
            record.attributes = static_cast<DWORD>(sqlite3_column_int64(stmt, 1));
        }
        if (sqlite3_column_type(stmt, 2) != SQLITE_NULL)
        {
            record.creationTime = static_cast<uint64_t>(sqlite3_column_int64(stmt, 2));
        }
        if (sqlite3_column_type(stmt, 3) != SQLITE_NULL)
        {
            record.security = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3));
        }
    }
    sqlite3_reset(stmt);
    return record;
}

namespace
{

void Upsert(const char* sql, const fs::path& path, ino_t inode, sqlite3_int64 number, const std::string* text)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Store& store = Current();
    sqlite3_stmt* stmt = store.Statement(sql);
    BindText(stmt, 1, path.string());
    sqlite3_bind_int64(stmt, 2, static_cast<sqlite3_int64>(inode));
    if (text)
    {
        BindText(stmt, 3, *text);
    }
    else
    {
        sqlite3_bind_int64(stmt, 3, number);
    }
    store.Run(stmt);
    sqlite3_reset(stmt);
}

}  // namespace

void SetAttributes(const fs::path& path, ino_t inode, DWORD attributes)
{
    Upsert(
        "INSERT INTO files(path, inode, attributes) VALUES(?1, ?2, ?3) ON CONFLICT(path) DO UPDATE SET"
        " creation = CASE WHEN inode = excluded.inode THEN creation END,"
        " security = CASE WHEN inode = excluded.inode THEN security END,"
        " attributes = excluded.attributes, inode = excluded.inode",
        path, inode, attributes, nullptr);
}

void SetCreationTime(const fs::path& path, ino_t inode, uint64_t fileTime)
{
    Upsert(
        "INSERT INTO files(path, inode, creation) VALUES(?1, ?2, ?3) ON CONFLICT(path) DO UPDATE SET"
        " attributes = CASE WHEN inode = excluded.inode THEN attributes END,"
        " security = CASE WHEN inode = excluded.inode THEN security END,"
        " creation = excluded.creation, inode = excluded.inode",
        path, inode, static_cast<sqlite3_int64>(fileTime), nullptr);
}

void SetSecurity(const fs::path& path, ino_t inode, const std::string& sddl)
{
    Upsert(
        "INSERT INTO files(path, inode, security) VALUES(?1, ?2, ?3) ON CONFLICT(path) DO UPDATE SET"
        " attributes = CASE WHEN inode = excluded.inode THEN attributes END,"
        " creation = CASE WHEN inode = excluded.inode THEN creation END,"
        " security = excluded.security, inode = excluded.inode",
        path, inode, 0, &sddl);
}

void Forget(const fs::path& path)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Store& store = Current();
    sqlite3_stmt* stmt = store.Statement(kDeleteTree);
    BindText(stmt, 1, path.string());
    store.Run(stmt);
    sqlite3_reset(stmt);
}

void Move(const fs::path& from, const fs::path& to)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Store& store = Current();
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

void Rebind(const fs::path& path, ino_t inode)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Store& store = Current();
    sqlite3_stmt* stmt = store.Statement("UPDATE files SET inode = ?2 WHERE path = ?1");
    BindText(stmt, 1, path.string());
    sqlite3_bind_int64(stmt, 2, static_cast<sqlite3_int64>(inode));
    store.Run(stmt);
    sqlite3_reset(stmt);
}

}  // namespace winplatform::sidestore
