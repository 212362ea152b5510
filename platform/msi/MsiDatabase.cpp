/*
 * Opens Windows Installer databases through libmsi and answers the exported calls that commit,
 * inspect, export, import and transform them. Calls that work on an open database's tables resolve
 * the handle to a shared Database and hold its mutex while libmsi runs. For a writable database
 * libmsi is pointed at a scratch file beside the output; the commit renames it into place and the
 * destructor clears away what was not committed. Statement texts go through one small tokenizer,
 * which yields the keys and temporary columns noted per table and decides whether a statement
 * changes persistent data. Table indexes and cached keys are copies of table contents, so they are
 * dropped before a change makes them stale.
 */
#include "msi/MsiDatabase.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "kernel/Utf.h"
#include "msi/HostPath.h"
#include "msi/InFolder.h"
#include "msi/LibmsiOpen.h"
#include "msi/MsiTransform.h"
#include "msi/SafeOpen.h"
#include "msi/SqlNames.h"
#include "msi/StreamFiles.h"
#include "msi/TableIndex.h"
#include "msi/check/LibmsiAnswers.h"
#include "msiquery.h"

namespace winplatform::msi
{

std::u16string Utf16(std::string_view text)
{
    return FromUtf8(text);
}

// Three answers in order: a name that may not name a table is absent, one that is no plain
// identifier counts as present without asking libmsi, and the rest are settled by preparing a
// query. Only a name that passed IsIdentifier is put between the backquotes of the SQL text.
bool Database::TableExists(const std::string& table) const
{
    if (!MayNameTable(table))
    {
        return false;
    }
    if (!IsIdentifier(table))
    {
        return true;  // a system table
    }
    // libmsi's key lookup answers a missing table with an uninitialised record: ask a query instead.
    GErrorHolder error;
    const std::string sql = "SELECT * FROM `" + table + "`";
    // Preparing the query is enough and it is not executed. A null query counts as a missing
    // table, whatever the reason libmsi put into the error.
    GObjectPtr<LibmsiQuery> query(libmsi_query_new(Get(), sql.c_str(), error.out()));
    return static_cast<bool>(query);
}

Database::~Database()
{
    // libmsi's database goes first, while the scratch file still exists under its name: libmsi
    // handles its own output file as the database ends. Removing the file here afterwards catches
    // what is left; after a successful commit the rename has already taken the name away and the
    // removal finds nothing.
    m_db = GObjectPtr<LibmsiDatabase>();
    std::error_code ignored;
    if (!m_scratch.empty())
    {
        std::filesystem::remove(m_scratch, ignored);
    }
    // An output file the open made, never committed, goes with the database.
    if (m_madeOutput && !m_committed)
    {
        std::filesystem::remove(m_output, ignored);
    }
}

std::shared_ptr<Database> Database::Open(const std::filesystem::path& hostPath, std::u16string windowsPath,
                                         guint flags, const std::filesystem::path& output)
{
    // A database about to be created has no contents to check, so only existing files pass through
    // SafeToOpen, which is also told whether the file is opened as a patch.
    if (!(flags & LIBMSI_DB_FLAGS_CREATE) && !SafeToOpen(hostPath, flags & LIBMSI_DB_FLAGS_PATCH))
    {
        return nullptr;
    }
    // The process id keeps processes apart and the shared counter keeps opens within one process
    // apart, also on different threads. With output a.msi in process 1234 the first scratch file
    // is a.msi.pending-1234-1. Appending to the path keeps it in the output's folder, so the
    // commit's rename stays within one directory.
    static std::atomic<unsigned> counter{0};
    std::filesystem::path scratch;
    if (!output.empty())
    {
        scratch = output;
        scratch += ".pending-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    }
    GErrorHolder error;
    GObjectPtr<LibmsiDatabase> db(OpenLibmsiDatabase(
        hostPath.c_str(), flags, scratch.empty() ? nullptr : scratch.c_str(), error.out()));
    if (!db)
    {
        return nullptr;
    }
    // No output path is what makes a database read-only: the last argument sets readOnly, and
    // Commit later tests m_output for the same condition.
    auto database =
        std::make_shared<Database>(std::move(db), hostPath, std::move(windowsPath), output.empty());
    database->m_output = output;
    database->m_scratch = std::move(scratch);
    // The output exists once the open succeeded (a new database empty, another output a copy of
    // the database until the commit replaces it).
    std::error_code error2;
    // An output that was already there is left as it is and m_madeOutput stays false, so closing
    // without a commit does not delete a file that existed before the open.
    if (!output.empty() && !std::filesystem::exists(output, error2))
    {
        // When output and host path are the same, the file is being created and starts empty. A
        // different output starts as a copy of the source.
        const bool made = output == hostPath ? static_cast<bool>(std::ofstream(output, std::ios::binary))
                                             : std::filesystem::copy_file(hostPath, output, error2);
        database->m_madeOutput = made && std::filesystem::exists(output, error2);
    }
    return database;
}

bool Database::Commit(GErrorHolder& error)
{
    // A read-only database has no output, so there is nothing to write and the commit counts as
    // done.
    if (m_output.empty())
    {
        return true;
    }
    if (!CommitLibmsiDatabase(Get(), error.out()))
    {
        return false;
    }
    std::error_code failed;
    // The scratch file is complete before it takes the output's name, so a reader of that path
    // finds either the old file or the new one. A failed rename is told by the return value alone;
    // `error` holds only what libmsi reported.
    std::filesystem::rename(m_scratch, m_output, failed);
    // Or-ing keeps an earlier success: if a first commit worked and a later rename fails, the
    // destructor must still leave the committed output alone.
    m_committed |= !failed;
    return !failed;
}

std::vector<std::string> Database::PrimaryKeys(const std::string& table) const
{
    // The existence check has to come before the key lookup, because the lookup gives no usable
    // answer for a missing table.
    if (!TableExists(table))
    {
        return {};
    }
    GObjectPtr<LibmsiRecord> keys(PrimaryKeysRecord(Get(), table.c_str()));
    std::vector<std::string> names = keys ? StringsOf(keys.get()) : std::vector<std::string>{};
    // No keys from libmsi for a table that exists: fall back on the keys NoteTableStatement
    // recorded when the table was created through this database.
    if (names.empty())
    {
        const auto created = m_createdKeys.find(table);
        if (created != m_createdKeys.end())
        {
            names = created->second;
        }
    }
    return names;
}

namespace
{

// Names (a `quoted` one or a bare word) and single punctuation characters; texts in quotes are
// skipped, as a table definition has none.
std::vector<std::string> DefinitionTokens(std::string_view sql)
{
    // CREATE TABLE `T` (`K` CHAR(72)) becomes CREATE, TABLE, T, (, K, CHAR, (, 72, ), ). The
    // callers rely on these positions: the table's name is token 2 and the opening parenthesis
    // token 3.
    std::vector<std::string> tokens;
    size_t i = 0;
    while (i < sql.size())
    {
        const unsigned char c = static_cast<unsigned char>(sql[i]);
        if (std::isspace(c))
        {
            ++i;
        }
        else if (c == '`' || c == '\'')
        {
            const size_t end = sql.find(static_cast<char>(c), i + 1);
            // A quote without its partner runs to the end of the text; `stop + 1` then lies past
            // the size and ends the loop.
            const size_t stop = end == std::string_view::npos ? sql.size() : end;
            // A quoted text leaves a single ' token in its place. Words inside it can therefore
            // not pass for keywords, while the tokens around it keep their order.
            tokens.emplace_back(c == '`' ? sql.substr(i + 1, stop - i - 1) : "'");
            i = stop + 1;
        }
        else if (std::isalnum(c) || c == '_' || c == '.')
        {
            size_t end = i;
            while (end < sql.size() &&
                   (std::isalnum(static_cast<unsigned char>(sql[end])) || sql[end] == '_' || sql[end] == '.'))
            {
                ++end;
            }
            tokens.emplace_back(sql.substr(i, end - i));
            i = end;
        }
        else
        {
            tokens.emplace_back(1, static_cast<char>(c));
            ++i;
        }
    }
    return tokens;
}

bool IsKeyword(const std::string& token, std::string_view keyword)
{
    // Only the token is upper-cased, so `keyword` must be given in capitals. The sizes are
    // compared first because std::equal reads as many characters of the keyword as the token has.
    return token.size() == keyword.size() &&
           std::equal(token.begin(), token.end(), keyword.begin(),
                      [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == b; });
}

}  // namespace

std::shared_ptr<TableIndex> Database::IndexedTable(const std::string& table, bool withStreams)
{
    if (const auto found = m_tableIndexes.find(table); found != m_tableIndexes.end())
    {
        // An index kept with streams is refused to a caller that did not ask for them, just as a
        // fresh load would refuse it.
        return found->second->hasStreams && !withStreams ? nullptr : found->second;
    }
    auto index = TableIndex::Load(*this, table, withStreams);
    // A failed load is not remembered, so the next call tries again.
    if (index)
    {
        m_tableIndexes.emplace(table, index);
    }
    return index;
}

void Database::DropTableIndexes(const std::vector<std::string>& tables)
{
    // An empty list means the changed tables are not known, so everything goes, the key cache
    // included. With names, only the indexes of those tables go and the cached keys stay.
    if (tables.empty())
    {
        DropTableIndexes();
    }
    for (const std::string& table : tables)
    {
        m_tableIndexes.erase(table);
    }
}

void Database::DropTableIndexes()
{
    m_tableIndexes.clear();
    m_keyCache.clear();
}

const std::vector<std::string>& Database::CachedPrimaryKeys(const std::string& table)
{
    const auto found = m_keyCache.find(table);
    if (found != m_keyCache.end())
    {
        return found->second;
    }
    // The reference points into the map and holds until the cache is cleared, by
    // NoteTableStatement or by dropping all indexes; adding other tables does not move it. An
    // empty key list is cached like any other.
    return m_keyCache.emplace(table, PrimaryKeys(table)).first->second;
}

// Works from token positions, so a statement that is not CREATE, DROP or ALTER TABLE changes
// nothing beyond the cleared key cache.
void Database::NoteTableStatement(std::string_view sql)
{
    m_keyCache.clear();  // a table may have come or gone
    const std::vector<std::string> tokens = DefinitionTokens(sql);
    if (tokens.size() < 3 || !IsKeyword(tokens[1], "TABLE"))
    {
        return;
    }
    if (IsKeyword(tokens[0], "DROP"))
    {
        // Both notes must go with the table, or a later table of the same name would inherit its
        // keys and temporary columns.
        m_createdKeys.erase(tokens[2]);
        m_temporaryColumns.erase(tokens[2]);
        return;
    }
    if (IsKeyword(tokens[0], "ALTER"))
    {
        // ALTER TABLE `Feature` ADD `Chosen` SHORT TEMPORARY has ADD at 3, the column at 4 and its
        // type from 5 on. More than four tokens are required so that `begin() + 5` is at most the
        // end.
        if (tokens.size() > 4 && IsKeyword(tokens[3], "ADD") &&
            std::any_of(tokens.begin() + 5, tokens.end(),
                        [](const std::string& t) { return IsKeyword(t, "TEMPORARY"); }))
        {
            m_temporaryColumns[tokens[2]].insert(tokens[4]);
        }
        return;
    }
    if (!IsKeyword(tokens[0], "CREATE"))
    {
        return;
    }
    std::vector<std::string> keys;
    for (size_t i = 3; i + 1 < tokens.size(); ++i)
    {
        if (!IsKeyword(tokens[i], "PRIMARY") || !IsKeyword(tokens[i + 1], "KEY"))
        {
            continue;
        }
        // The names after PRIMARY KEY up to the closing parenthesis, without commas: PRIMARY KEY
        // `Part`, `Slot`) gives Part and Slot, in the order written.
        for (size_t k = i + 2; k < tokens.size() && tokens[k] != ")"; ++k)
        {
            if (tokens[k] != ",")
            {
                keys.push_back(tokens[k]);
            }
        }
        break;
    }
    if (!keys.empty())
    {
        m_createdKeys[tokens[2]] = std::move(keys);
    }
}

// For (`k` CHAR(10) TEMPORARY, `v` SHORT PRIMARY KEY `k`) the walk finds `k` temporary, `v`
// persistent and `k` as the key, so the answer is true. With all columns temporary it is false, as
// the table itself is then temporary.
bool Database::CreatesPersistentTableWithTemporaryKey(std::string_view sql) const
{
    const std::vector<std::string> tokens = DefinitionTokens(sql);
    if (tokens.size() < 4 || !IsKeyword(tokens[0], "CREATE") || !IsKeyword(tokens[1], "TABLE") ||
        tokens[3] != "(")
    {
        return false;
    }
    // The column definitions, split at the commas outside a type's parentheses, up to PRIMARY KEY.
    std::set<std::string> temporary;
    bool anyPersistent = false;
    std::vector<std::string> keys;
    size_t i = 4;
    while (i < tokens.size())
    {
        if (i + 1 < tokens.size() && IsKeyword(tokens[i], "PRIMARY") && IsKeyword(tokens[i + 1], "KEY"))
        {
            for (size_t k = i + 2; k < tokens.size() && tokens[k] != ")"; ++k)
            {
                if (tokens[k] != ",")
                {
                    keys.push_back(tokens[k]);
                }
            }
            break;
        }
        const std::string& column = tokens[i];
        bool isTemporary = false;
        int depth = 0;
        // Runs from the token after the column's name to the end of its definition. `depth` keeps
        // the parentheses of a type such as CHAR(10) from ending the definition early; PRIMARY
        // ends the last column, which no comma follows.
        for (++i; i < tokens.size() &&
                  (depth > 0 || (tokens[i] != "," && tokens[i] != ")" && !IsKeyword(tokens[i], "PRIMARY")));
             ++i)
        {
            depth += tokens[i] == "(" ? 1 : tokens[i] == ")" ? -1 : 0;
            isTemporary |= IsKeyword(tokens[i], "TEMPORARY");
        }
        if (isTemporary)
        {
            temporary.insert(column);
        }
        else
        {
            anyPersistent = true;
        }
        // A comma leads to the next column and PRIMARY is left for the top of the loop; anything
        // else ends the list.
        if (i < tokens.size() && tokens[i] == ",")
        {
            ++i;
        }
        else if (i >= tokens.size() || !IsKeyword(tokens[i], "PRIMARY"))
        {
            break;
        }
    }
    return anyPersistent && std::any_of(keys.begin(), keys.end(),
                                        [&](const std::string& key) { return temporary.count(key) != 0; });
}

bool Database::IsPersistentTable(const std::string& table) const
{
    // False covers a missing table and a failed query as well as a temporary table, so a caller
    // that must tell these apart checks TableExists itself.
    if (!TableExists(table))
    {
        return false;
    }
    GErrorHolder error;
    return libmsi_database_is_table_persistent(Get(), table.c_str(), error.out()) && !error.get();
}

bool Database::WritesPersistentColumns(const std::string& table,
                                       const std::vector<std::string>& columns) const
{
    if (!IsPersistentTable(table))
    {
        return false;
    }
    const auto temporary = m_temporaryColumns.find(table);
    // One column not noted as temporary is enough. Without notes for the table every column counts
    // as persistent, and an empty column list writes nothing.
    return std::any_of(columns.begin(), columns.end(),
                       [&](const std::string& column)
                       { return temporary == m_temporaryColumns.end() || !temporary->second.count(column); });
}

bool Database::ChangesPersistentData(std::string_view sql) const
{
    const std::vector<std::string> tokens = DefinitionTokens(sql);
    if (tokens.empty())
    {
        return false;
    }
    // Looks at all tokens. A value such as 'TEMPORARY' cannot match, as the tokenizer replaced the
    // quoted text.
    const auto has = [&](std::string_view keyword)
    {
        return std::any_of(tokens.begin(), tokens.end(),
                           [&](const std::string& t) { return IsKeyword(t, keyword); });
    };
    const auto after = [&](std::string_view keyword) -> std::string
    {
        for (size_t i = 0; i + 1 < tokens.size(); ++i)
        {
            if (IsKeyword(tokens[i], keyword))
            {
                return tokens[i + 1];
            }
        }
        return {};
    };
    const std::string& verb = tokens[0];
    if (IsKeyword(verb, "INSERT"))
    {
        return !has("TEMPORARY") && IsPersistentTable(after("INTO"));
    }
    if (IsKeyword(verb, "DELETE"))
    {
        return IsPersistentTable(after("FROM"));
    }
    if (IsKeyword(verb, "UPDATE") && tokens.size() > 1)
    {
        // The columns of "SET a = ..., b = ..." up to WHERE.
        std::vector<std::string> columns;
        bool inSet = false;
        // In UPDATE `Property` SET `Value` = '9999' WHERE `Property` = 'x' only Value is
        // collected: it follows SET and stands before an equals sign. Stopping at WHERE keeps the
        // columns of the condition out.
        for (size_t i = 2; i < tokens.size() && !IsKeyword(tokens[i], "WHERE"); ++i)
        {
            inSet |= IsKeyword(tokens[i], "SET");
            if (inSet && i + 1 < tokens.size() && tokens[i + 1] == "=")
            {
                columns.push_back(tokens[i]);
            }
        }
        return WritesPersistentColumns(tokens[1], columns);
    }
    if (IsKeyword(verb, "CREATE"))
    {
        return !has("TEMPORARY");
    }
    if (IsKeyword(verb, "DROP"))
    {
        return IsPersistentTable(after("TABLE"));
    }
    if (IsKeyword(verb, "ALTER"))
    {
        return has("ADD") && !has("TEMPORARY");
    }
    return false;
}

}  // namespace winplatform::msi

using namespace winplatform;
using namespace winplatform::msi;

namespace
{

// The returned pointer shares ownership, so the database stays alive for the whole call even if
// its handle is closed meanwhile.
std::shared_ptr<Database> DatabaseOf(MSIHANDLE handle)
{
    return LookupMsiHandleAs<Database>(handle);
}

std::optional<std::filesystem::path> JoinFolderAndFile(LPCWSTR folder, LPCWSTR file)
{
    const auto base = HostPathOf(folder);
    if (!base)
    {
        return std::nullopt;
    }
    return *base / ToUtf8(file);
}

// What libmsi writes for _ForceCodepage carries a terminating NUL; callers parse the exact form.
std::optional<int> ExportedCodepage(Database& database)
{
    FILE* scratch = std::tmpfile();
    if (!scratch)
    {
        return std::nullopt;
    }
    GErrorHolder error;
    const bool exported =
        libmsi_database_export(database.Get(), "_ForceCodepage", fileno(scratch), error.out());
    std::string text(64, '\0');
    // libmsi wrote through the descriptor, which shares its file position with the stream, so
    // reading has to go back to the start.
    std::rewind(scratch);
    text.resize(std::fread(text.data(), 1, text.size(), scratch));
    std::fclose(scratch);
    if (!exported)
    {
        return std::nullopt;
    }
    int codepage = 0;
    // The leading blank in the format skips the two empty lines before the number, and reading
    // stops at the first character that is no digit.
    if (std::sscanf(text.c_str(), " %d", &codepage) != 1)
    {
        return std::nullopt;
    }
    return codepage;
}

}  // namespace

UINT WINAPI MsiOpenDatabaseW(LPCWSTR szDatabasePath, LPCWSTR szPersist, MSIHANDLE* phDatabase)
{
    if (!szDatabasePath || !phDatabase)
    {
        return ERROR_INVALID_PARAMETER;
    }
    QuietLibmsiLog();
    const auto host = HostPathOf(szDatabasePath);
    if (!host)
    {
        return ERROR_OPEN_FAILED;
    }
    // szPersist is either a small mode number disguised as a pointer or a real path. Values below
    // 65536 are taken as modes and not dereferenced.
    const auto mode = reinterpret_cast<ULONG_PTR>(szPersist);
    guint flags = 0;
    std::filesystem::path persist;
    bool create = false;
    if ((mode >> 16) == 0)
    {
        // Callers add MSIDBOPEN_PATCHFILE to the mode as a pointer, so the value carries it in bytes.
        constexpr ULONG_PTR patchFile = MSIDBOPEN_PATCHFILE * sizeof(WCHAR);
        if (mode & patchFile)
        {
            flags |= LIBMSI_DB_FLAGS_PATCH;
        }
        // The patch bit is taken off first, so it combines with each mode. Mode 0 leaves `persist`
        // empty, which makes the database read-only; the others name the file itself as the
        // output.
        switch (mode & ~patchFile)
        {
            case 0:  // read-only
                flags |= LIBMSI_DB_FLAGS_READONLY;
                break;
            case 1:  // transact
            case 2:  // direct: changes still reach the file at the commit, as libmsi writes whole files
                persist = *host;
                break;
            case 3:  // create
            case 4:  // create direct
                flags |= LIBMSI_DB_FLAGS_CREATE;
                persist = *host;
                create = true;
                break;
            default:
                return ERROR_INVALID_PARAMETER;
        }
    }
    else
    {
        // A path instead of a mode: the source is read and commits go to this other file.
        const auto output = HostPathOf(szPersist);
        if (!output)
        {
            return ERROR_OPEN_FAILED;
        }
        persist = *output;
    }
    std::error_code ignored;
    if (!create && !std::filesystem::is_regular_file(*host, ignored))
    {
        return ERROR_OPEN_FAILED;
    }
    auto database = Database::Open(*host, szDatabasePath, flags, persist);
    if (!database)
    {
        return create ? ERROR_CREATE_FAILED : ERROR_OPEN_FAILED;
    }
    *phDatabase = InsertMsiHandle(std::move(database));
    return ERROR_SUCCESS;
}

UINT WINAPI MsiDatabaseCommit(MSIHANDLE hDatabase)
{
    const auto database = DatabaseOf(hDatabase);
    if (!database)
    {
        return ERROR_INVALID_HANDLE;
    }
    ClearLastErrorRecord();
    // readOnly is const and can be read without the lock.
    if (database->readOnly)
    {
        return ERROR_SUCCESS;  // nothing to write, as Windows answers for a read-only database
    }
    const std::lock_guard lock(database->mutex);
    GErrorHolder error;
    if (!database->Commit(error))
    {
        SetLastErrorRecord(MakeErrorRecord(2265, {database->windowsPath}));
        return error.Result(ERROR_FUNCTION_FAILED);
    }
    return ERROR_SUCCESS;
}

MSIDBSTATE WINAPI MsiGetDatabaseState(MSIHANDLE hDatabase)
{
    const auto database = DatabaseOf(hDatabase);
    if (!database)
    {
        return MSIDBSTATE_ERROR;
    }
    return database->readOnly ? MSIDBSTATE_READ : MSIDBSTATE_WRITE;
}

UINT WINAPI MsiDatabaseGetPrimaryKeysW(MSIHANDLE hDatabase, LPCWSTR szTableName, MSIHANDLE* phRecord)
{
    const auto database = DatabaseOf(hDatabase);
    if (!database)
    {
        return ERROR_INVALID_HANDLE;
    }
    if (!szTableName || !phRecord)
    {
        return ERROR_INVALID_PARAMETER;
    }
    const std::string table = ToUtf8(szTableName);
    std::vector<std::string> keys;
    {
        const std::lock_guard lock(database->mutex);
        keys = database->PrimaryKeys(table);
    }
    // Covers both a missing table and one for which no keys are known.
    if (keys.empty())
    {
        return ERROR_INVALID_TABLE;
    }
    auto record = std::make_shared<Record>(static_cast<UINT>(keys.size()));
    // Field 0 holds the table's name and the keys start at field 1, so key i goes into field i +
    // 1.
    record->fields[0].SetString(szTableName);
    for (size_t i = 0; i < keys.size(); ++i)
    {
        record->fields[i + 1].SetString(FromUtf8(keys[i]));
    }
    *phRecord = InsertMsiHandle(std::move(record));
    return ERROR_SUCCESS;
}

UINT WINAPI MsiDatabaseExportW(MSIHANDLE hDatabase, LPCWSTR szTableName, LPCWSTR szFolderPath,
                               LPCWSTR szFileName)
{
    const auto database = DatabaseOf(hDatabase);
    if (!database)
    {
        return ERROR_INVALID_HANDLE;
    }
    if (!szTableName || !szFolderPath || !szFileName)
    {
        return ERROR_INVALID_PARAMETER;
    }
    const auto target = JoinFolderAndFile(szFolderPath, szFileName);
    if (!target)
    {
        return ERROR_BAD_PATHNAME;
    }
    const std::string table = ToUtf8(szTableName);
    const std::lock_guard lock(database->mutex);
    // Handled before the table check because the code page has its own export. For 1252 the file
    // holds two empty lines and then the number, a tab, _ForceCodepage and a line end.
    if (table == "_ForceCodepage")
    {
        const auto codepage = ExportedCodepage(*database);
        if (!codepage)
        {
            return ERROR_FUNCTION_FAILED;
        }
        std::ofstream out(*target, std::ios::binary | std::ios::trunc);
        out << "\r\n\r\n" << *codepage << "\t_ForceCodepage\r\n";
        return out.good() ? ERROR_SUCCESS : ERROR_FUNCTION_FAILED;
    }
    if (!database->TableExists(table))
    {
        return ERROR_BAD_QUERY_SYNTAX;
    }
    const StreamFiles streams = StreamFilesOf(database->Get(), table);
    if (streams == StreamFiles::LeaveFolder)
    {
        return ERROR_FUNCTION_FAILED;
    }
    // Opened with truncation only after the refusals above, so a missing table or a refused stream
    // name leaves an existing target file as it was.
    const int fd = ::open(target->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
    {
        return ERROR_FUNCTION_FAILED;
    }
    // A table's streams go to files below the folder, each in a folder named for the table. A
    // thread of its own enters the folder only for them: a thread's start and end cost more than
    // the export of a small table.
    GErrorHolder error;
    bool exported = false;
    // This may run on another thread while the calling one holds the database's mutex, so it must
    // call libmsi directly; taking the mutex inside would block both.
    const auto exportTable = [&]
    { exported = libmsi_database_export(database->Get(), table.c_str(), fd, error.out()); };
    if (streams == StreamFiles::None)
    {
        exportTable();
    }
    else
    {
        RunInFolder(target->parent_path(), exportTable);
    }
    ::close(fd);
    return exported ? ERROR_SUCCESS : error.Result(ERROR_FUNCTION_FAILED);
}

UINT WINAPI MsiDatabaseImportW(MSIHANDLE hDatabase, LPCWSTR szFolderPath, LPCWSTR szFileName)
{
    const auto database = DatabaseOf(hDatabase);
    if (!database)
    {
        return ERROR_INVALID_HANDLE;
    }
    if (!szFolderPath || !szFileName)
    {
        return ERROR_INVALID_PARAMETER;
    }
    const auto source = JoinFolderAndFile(szFolderPath, szFileName);
    std::error_code ignored;
    if (!source || !std::filesystem::is_regular_file(*source, ignored))
    {
        return ERROR_BAD_PATHNAME;
    }
    const std::lock_guard lock(database->mutex);
    // An import may create or replace any table, so all indexes and cached keys go before it
    // starts, whether it succeeds or not.
    database->DropTableIndexes();
    // The streams a table names are read from below the folder, where an export put them.
    GErrorHolder error;
    bool imported = false;
    RunInFolder(source->parent_path(),
                [&] { imported = libmsi_database_import(database->Get(), source->c_str(), error.out()); });
    return imported ? ERROR_SUCCESS : error.Result(ERROR_FUNCTION_FAILED);
}

UINT WINAPI MsiDatabaseApplyTransformW(MSIHANDLE hDatabase, LPCWSTR szTransformFile, int iErrorConditions)
{
    const auto database = DatabaseOf(hDatabase);
    if (!database)
    {
        return ERROR_INVALID_HANDLE;
    }
    if (!szTransformFile)
    {
        return ERROR_INVALID_PARAMETER;
    }
    ClearLastErrorRecord();
    const auto host = HostPathOf(szTransformFile);
    std::error_code ignored;
    if (!host || !std::filesystem::is_regular_file(*host, ignored))
    {
        return ERROR_OPEN_FAILED;
    }
    const std::lock_guard lock(database->mutex);
    // A transform can touch any table, so nothing read earlier may be kept. There is no read-only
    // test here: the changes then live in the open database and are not written.
    database->DropTableIndexes();
    return ApplyTransform(*database, *host, iErrorConditions);
}
MSICONDITION WINAPI MsiDatabaseIsTablePersistentW(MSIHANDLE hDatabase, LPCWSTR szTableName)
{
    const auto database = LookupMsiHandleAs<Database>(hDatabase);
    if (!database || !szTableName)
    {
        return MSICONDITION_ERROR;
    }
    const std::string table = ToUtf8(szTableName);
    const std::lock_guard lock(database->mutex);
    // Existence is asked separately because IsPersistentTable answers false for a missing table
    // too, and the caller must get NONE rather than FALSE.
    if (table.empty() || !database->TableExists(table))
    {
        return MSICONDITION_NONE;
    }
    return database->IsPersistentTable(table) ? MSICONDITION_TRUE : MSICONDITION_FALSE;
}
