/*
 * Implements MSI views over libmsi queries: opening, executing, fetching, describing columns and
 * modifying rows. The View constructor analyses the statement once; MsiViewExecute then runs a
 * select through the join or equality path if that path accepts it, and otherwise through libmsi.
 * NextRow hides which source a row came from and stamps the record with the view's serial and the
 * row's key, which MsiViewModify later uses to write it back. Work on a query or a view's rows
 * happens under the database mutex, and a record's mutex is taken after it. Statements libmsi
 * would mishandle are refused or completed here.
 */
#include <algorithm>
#include <atomic>
#include <cctype>
#include <optional>

#include "kernel/Utf.h"
#include "msi/MsiDatabase.h"
#include "msi/SqlNames.h"
#include "msi/TableIndex.h"
#include "msi/Tables.h"
#include "msiquery.h"

namespace winplatform::msi
{

namespace
{

// The first serial is 1. The counter is atomic because views of different databases are opened
// under different locks.
uint64_t NextViewSerial()
{
    static std::atomic<uint64_t> serial{0};
    return ++serial;
}

}  // namespace

// Works out everything about the statement that does not change between executions. The query may
// be null, as for the refused statement in MsiDatabaseOpenViewW, so it must not be touched before
// the select check has passed.
View::View(std::shared_ptr<Database> db, GObjectPtr<LibmsiQuery> q, std::u16string text)
    : database(std::move(db)), query(std::move(q)), sql(std::move(text)), serial(NextViewSerial())
{
    const QueryShape shape = ShapeOfQuery(ToUtf8(sql));
    isSelect = shape.verb == "SELECT";
    markers = shape.markers;
    // Only a select over a single table sets `table`. It stays empty for joins, which is how
    // TargetOf and SettleKeys know that rows cannot be traced back to one table.
    if (isSelect && shape.tables.size() == 1)
    {
        table = shape.tables[0];
        equalitySelect = ParseEqualitySelect(ToUtf8(sql));
    }
    // A parsed join or equality select is only a candidate; MsiViewExecute falls back to libmsi
    // when running it gives no row set.
    if (isSelect && shape.tables.size() > 1)
    {
        join = ParseJoin(ToUtf8(sql));
    }
    if (!isSelect)
    {
        return;  // libmsi answers column information of other statements with an uninitialised pointer
    }
    if (ColumnsOf(query.get(), columnNames, columnTypes))
    {
        for (const std::string& type : columnTypes)
        {
            kinds.push_back(KindOfColumnType(type));
        }
    }
    else
    {
        // A failed call may leave one list partly filled. Names, types and kinds are indexed
        // together elsewhere, so all of them end up empty.
        columnNames.clear();
        columnTypes.clear();
    }
}

}  // namespace winplatform::msi

using namespace winplatform;
using namespace winplatform::msi;

namespace
{

// The tables whose rows are the file's own streams and storages, keyed by `Name`.
bool IsStorageTable(const std::string& table)
{
    return table == "_Streams" || table == "_Storages";
}

// A stream's name is stored packed: two neighbouring characters of [0-9A-Za-z._] share one UTF-16
// unit, any other character takes its own. A compound-file entry holds 31 units; libmsi writes
// longer names as empty ones (or overruns its stack), so they are refused before they reach it.
constexpr size_t kStreamNameUnits = 31;

bool Packable(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'.' ||
           c == u'_';
}

bool FitsStreamName(std::u16string_view name)
{
    size_t units = 0;
    for (size_t i = 0; i < name.size(); ++i)
    {
        // Pairs are taken greedily from the left. "Icon.ab" has seven packable characters and
        // needs 4 units; "a-b" needs 3, because the dash breaks the pair. The longest name made
        // only of packable characters therefore has 62.
        if (Packable(name[i]) && i + 1 < name.size() && Packable(name[i + 1]))
        {
            ++i;
        }
        ++units;
    }
    return units <= kStreamNameUnits;
}

// The quoted texts of a statement ('...'), where a literal stream name would stand.
std::vector<std::u16string_view> Literals(std::u16string_view sql)
{
    // The views point into the caller's text, which must outlive them. A quote without a partner
    // ends the scan, and its text is left out.
    std::vector<std::u16string_view> literals;
    for (size_t start = sql.find(u'\''); start != std::u16string_view::npos;)
    {
        const size_t end = sql.find(u'\'', start + 1);
        if (end == std::u16string_view::npos)
        {
            break;
        }
        literals.push_back(sql.substr(start + 1, end - start - 1));
        start = sql.find(u'\'', end + 1);
    }
    return literals;
}

// A statement that would write a stream libmsi cannot store, or write streams into a database that
// can never persist them. A stream of `_Streams` is named by the texts the statement carries; a
// row's stream by "<table>.<key>", so each text of a statement that writes one is checked as a key
// (each alone: a key of several columns may still be refused by libmsi's own limit).
bool RefusedStreamStatement(const View& view, const Record* parameters)
{
    if (view.isSelect)
    {
        return false;
    }
    const QueryShape shape = ShapeOfQuery(winplatform::ToUtf8(view.sql));
    if ((shape.verb != "INSERT" && shape.verb != "UPDATE" && shape.verb != "DELETE") || shape.tables.empty())
    {
        return false;
    }
    std::u16string prefix;
    if (IsStorageTable(shape.tables[0]))
    {
        // On a read-only database the three writing verbs are refused for the storage tables,
        // whatever names they carry.
        if (view.database->readOnly)
        {
            return true;
        }
    }
    else
    {
        // Field 0 is not a column value, so the search starts at field 1.
        const bool carriesStream =
            parameters && std::any_of(parameters->fields.begin() + 1, parameters->fields.end(),
                                      [](const Field& field) { return field.kind == Field::Kind::Stream; });
        // A deletion stores no new name, and without a stream among the parameters no entry is
        // created, so there is nothing to measure.
        if (shape.verb == "DELETE" || !carriesStream)
        {
            return false;
        }
        // The prefix uses up room in the entry: "Binary." is seven packable characters, which
        // leaves 55 packable ones for the key. For the storage tables the prefix stays empty, as
        // the text is the whole name.
        prefix = Utf16(shape.tables[0]) + u".";
    }
    auto fits = [&prefix](std::u16string_view text) { return FitsStreamName(prefix + std::u16string(text)); };
    for (const std::u16string_view literal : Literals(view.sql))
    {
        if (!fits(literal))
        {
            return true;
        }
    }
    if (parameters)
    {
        for (UINT i = 1; i <= parameters->Count(); ++i)
        {
            const Field& field = parameters->fields[i];
            // Only texts can be names here; parameters of other kinds are passed over.
            if (field.kind == Field::Kind::String && !fits(field.text))
            {
                return true;
            }
        }
    }
    return false;
}

// The SELECT that picks the rows a DELETE statement removes ("DELETE FROM t WHERE c" gives
// "SELECT * FROM t WHERE c"); nullopt for any other statement.
std::optional<std::string> SelectionOfDelete(std::u16string_view sql)
{
    size_t start = 0;
    while (start < sql.size() &&
           (sql[start] == u' ' || sql[start] == u'\t' || sql[start] == u'\r' || sql[start] == u'\n'))
        ++start;
    constexpr std::u16string_view keyword = u"DELETE";
    // The extra 1 guarantees a character after the keyword, which is read below to tell DELETE
    // from a longer word.
    if (sql.size() < start + keyword.size() + 1)
        return std::nullopt;
    for (size_t i = 0; i < keyword.size(); ++i)
    {
        const char16_t c = sql[start + i];
        // Folds ASCII letters only, enough for a keyword: "delete" and "Delete" both match.
        if ((c >= u'a' && c <= u'z' ? c - 32 : c) != keyword[i])
            return std::nullopt;
    }
    const char16_t after = sql[start + keyword.size()];
    if (after != u' ' && after != u'\t' && after != u'\r' && after != u'\n')
        return std::nullopt;
    // The whitespace after the keyword is kept, so no blank is needed after the star. The `?`
    // markers of the statement stand in the part that is kept, so the same values fit both
    // statements.
    return "SELECT *" + winplatform::ToUtf8(sql.substr(start + keyword.size()));
}

// libmsi's DELETE passes over the row after each one it removes, so a statement that selects
// several rows leaves some behind. Executing it again until its selection is empty removes them
// all; each pass removes at least half of what is left.
bool FinishDelete(View& view, const std::string& selection, LibmsiRecord* values, GErrorHolder& error)
{
    // The caller has executed the DELETE once already. With the rest at least halved each time, 64
    // passes are a bound no real table reaches, and the loop still ends if a row cannot be
    // removed.
    for (int pass = 0; pass < 64; ++pass)
    {
        GObjectPtr<LibmsiQuery> probe(libmsi_query_new(view.database->Get(), selection.c_str(), error.out()));
        if (!probe || !libmsi_query_execute(probe.get(), values, error.out()))
            return false;
        // One row is enough to know that the selection is not empty.
        GObjectPtr<LibmsiRecord> left{libmsi_query_fetch(probe.get(), nullptr)};
        libmsi_query_close(probe.get(), nullptr);
        if (!left)
            return true;
        // The query must be closed before it can run again.
        libmsi_query_close(view.query.get(), nullptr);
        if (!libmsi_query_execute(view.query.get(), values, error.out()))
            return false;
    }
    return false;
}

// What MsiViewModify works with: the view's table, its key columns and where they sit in the view.
struct RowTarget
{
    std::vector<size_t> keyColumns;  // 0-based view columns
    std::string whereKeys;           // "`k1` = ? AND `k2` = ?"
};

// Finds out how to address a row of the view's table by primary key. There is no target when the
// view has no single table, the table has no key, or the view leaves out any key column; a partial
// key could match several rows.
std::optional<RowTarget> TargetOf(const View& view)
{
    if (view.table.empty())
    {
        return std::nullopt;
    }
    RowTarget target;
    // The storage tables have a fixed key; other tables are asked for theirs.
    const std::vector<std::string> keys = IsStorageTable(view.table) ? std::vector<std::string>{"Name"}
                                                                     : view.database->PrimaryKeys(view.table);
    if (keys.empty())
    {
        return std::nullopt;
    }
    for (const std::string& key : keys)
    {
        const auto found = std::find(view.columnNames.begin(), view.columnNames.end(), key);
        if (found == view.columnNames.end())
        {
            return std::nullopt;
        }
        target.keyColumns.push_back(static_cast<size_t>(found - view.columnNames.begin()));
        if (!target.whereKeys.empty())
        {
            target.whereKeys += " AND ";
        }
        // The markers stand in the same order as keyColumns, and KeyFields delivers the values in
        // that order.
        target.whereKeys += Quoted(key) + " = ?";
    }
    return target;
}

// Returns pointers into the record, so the record must stay alive and unchanged while they are in
// use. View columns count from 0 and record fields from 1: a key in view column 2 is read from
// field 3.
std::vector<const Field*> KeyFields(const RowTarget& target, const Record& record)
{
    std::vector<const Field*> fields;
    for (const size_t column : target.keyColumns)
    {
        fields.push_back(&record.fields[column + 1]);
    }
    return fields;
}

// Keeps the order of columnNames, which lets Insert and FindRow match values and kinds to columns
// by position.
std::string ColumnList(const View& view)
{
    std::string list;
    for (const std::string& name : view.columnNames)
    {
        list += (list.empty() ? "" : ", ") + Quoted(name);
    }
    return list;
}

// The current row with the record's keys, in the view's columns; null when there is none.
std::shared_ptr<Record> FindRow(const View& view, const RowTarget& target, const Record& record)
{
    // A query that fails also gives null, so callers see it as a row that is not there.
    GErrorHolder error;
    const std::string sql =
        "SELECT " + ColumnList(view) + " FROM " + Quoted(view.table) + " WHERE " + target.whereKeys;
    GObjectPtr<LibmsiQuery> query(libmsi_query_new(view.database->Get(), sql.c_str(), error.out()));
    if (!query)
    {
        return nullptr;
    }
    const std::vector<const Field*> keys = KeyFields(target, record);
    GObjectPtr<LibmsiRecord> values = ToLibmsiRecord(keys);
    if (!libmsi_query_execute(query.get(), values.get(), error.out()))
    {
        return nullptr;
    }
    GObjectPtr<LibmsiRecord> row(libmsi_query_fetch(query.get(), error.out()));
    libmsi_query_close(query.get(), nullptr);
    // The row must be read by the visible kinds, since this query selects exactly the view's
    // columns and no hidden keys.
    return row ? FromLibmsiRecord(row.get(), view.kinds) : nullptr;
}

// Writes the record as a new row. Columns, markers and values are built in the same order; columns
// the view does not select are not named in the statement.
bool Insert(const View& view, const Record& record, bool temporary, GErrorHolder& error)
{
    std::string sql = "INSERT INTO " + Quoted(view.table) + " (" + ColumnList(view) + ") VALUES (";
    std::vector<const Field*> values;
    for (size_t i = 0; i < view.columnNames.size(); ++i)
    {
        sql += i ? ", ?" : "?";
        values.push_back(&record.fields[i + 1]);
    }
    sql += ")";
    if (temporary)
    {
        sql += " TEMPORARY";
    }
    return RunStatement(*view.database, sql, values, error);
}

// Writes the non-key columns of the row that has the record's keys. The values for SET come first
// and the keys for WHERE last, in the order of the markers: "UPDATE `T` SET `B` = ? WHERE `A` = ?"
// takes B, then A. It does not report whether a row matched, so callers look with FindRow first.
bool Update(const View& view, const RowTarget& target, const Record& record, GErrorHolder& error)
{
    std::string assignments;
    std::vector<const Field*> values;
    for (size_t i = 0; i < view.columnNames.size(); ++i)
    {
        if (std::find(target.keyColumns.begin(), target.keyColumns.end(), i) != target.keyColumns.end())
        {
            continue;
        }
        assignments += (assignments.empty() ? "" : ", ") + Quoted(view.columnNames[i]) + " = ?";
        values.push_back(&record.fields[i + 1]);
    }
    if (values.empty())
    {
        return true;  // only keys: the row already says it all
    }
    for (const Field* key : KeyFields(target, record))
    {
        values.push_back(key);
    }
    return RunStatement(*view.database,
                        "UPDATE " + Quoted(view.table) + " SET " + assignments + " WHERE " + target.whereKeys,
                        values, error);
}

// As with Update, success does not mean that a row was there; MsiViewModify checks that
// beforehand.
bool Delete(const View& view, const RowTarget& target, const Record& record, GErrorHolder& error)
{
    return RunStatement(*view.database, "DELETE FROM " + Quoted(view.table) + " WHERE " + target.whereKeys,
                        KeyFields(target, record), error);
}

// MSIMODIFY_VALIDATE and friends: required columns, integer columns and text widths.
UINT Validate(View& view, const RowTarget* target, const Record& record, bool asNew)
{
    // Results of an earlier validation are wiped first, so MsiViewGetErrorW reports only the
    // latest one.
    view.validationError = MSIDBERROR_NOERROR;
    view.validationColumn.clear();
    // Notes the first problem and its column for MsiViewGetErrorW; the loop returns at once, so
    // later problems stay unreported.
    auto fail = [&](int error, size_t column)
    {
        view.validationError = error;
        view.validationColumn = view.columnNames[column];
        return static_cast<UINT>(ERROR_INVALID_DATA);
    };
    for (size_t i = 0; i < view.columnNames.size(); ++i)
    {
        const Field& field = record.fields[i + 1];
        const std::string& type = view.columnTypes[i];
        // The case of the type letter carries nullability: "S72" may be null, "s72" may not.
        const bool nullable = !type.empty() && std::isupper(static_cast<unsigned char>(type[0]));
        if (field.kind == Field::Kind::Null)
        {
            if (!nullable)
            {
                return fail(MSIDBERROR_REQUIRED, i);
            }
            continue;
        }
        // Text in an integer column is reported as an overflow, even when the text consists of
        // digits.
        if (view.kinds[i] == Field::Kind::Integer && field.kind == Field::Kind::String)
        {
            return fail(MSIDBERROR_OVERFLOW, i);
        }
        if (view.kinds[i] == Field::Kind::String && type.size() > 1)
        {
            // The number after the letter is the greatest length in UTF-16 units: "s72" allows 72.
            // Width 0 means no limit.
            const int width = std::atoi(type.c_str() + 1);
            if (width > 0 && field.Text().size() > static_cast<size_t>(width))
            {
                return fail(MSIDBERROR_STRINGOVERFLOW, i);
            }
        }
    }
    // Asked only for a row meant to be new; an existing row naturally finds itself. The first key
    // column is named even if the key has several.
    if (asNew && target && FindRow(view, *target, record))
    {
        return fail(MSIDBERROR_DUPLICATEKEY, target->keyColumns.front());
    }
    return ERROR_SUCCESS;
}

// A row's stream is stored under "<table>.<key>[.<key>...]"; the name must fit an entry too.
bool RowStreamFits(const View& view, const RowTarget& target, const Record& record)
{
    bool carriesStream = false;
    for (size_t i = 0; i < view.kinds.size(); ++i)
    {
        // Both the column and the value must be streams; a stream column left null creates no
        // entry.
        carriesStream |=
            view.kinds[i] == Field::Kind::Stream && record.fields[i + 1].kind == Field::Kind::Stream;
    }
    if (!carriesStream)
    {
        return true;
    }
    // Here the whole key is known, so the full name is measured, unlike RefusedStreamStatement,
    // which checks each text alone.
    std::u16string name = Utf16(view.table);
    for (const size_t column : target.keyColumns)
    {
        name += u'.';
        name += record.fields[column + 1].Text();
    }
    return FitsStreamName(name);
}

// A mode that would change persistent rows: inserting (but temporarily), deleting, or updating a
// column that is not temporary.
bool WritesPersistentRows(const View& view, const RowTarget& target, MSIMODIFY mode)
{
    switch (mode)
    {
        case MSIMODIFY_INSERT:
        case MSIMODIFY_ASSIGN:
        case MSIMODIFY_REPLACE:
        case MSIMODIFY_MERGE:
        case MSIMODIFY_DELETE:
            return view.database->IsPersistentTable(view.table);
        case MSIMODIFY_UPDATE:
        {
            // Update leaves key columns out of its SET list, so only the others decide whether
            // persistent data would change.
            std::vector<std::string> columns;
            for (size_t i = 0; i < view.columnNames.size(); ++i)
            {
                if (std::find(target.keyColumns.begin(), target.keyColumns.end(), i) ==
                    target.keyColumns.end())
                {
                    columns.push_back(view.columnNames[i]);
                }
            }
            return view.database->WritesPersistentColumns(view.table, columns);
        }
        // Temporary insertions, refreshing, seeking and validating end up here.
        default:
            return false;
    }
}

// Leaves an error record for the caller of the API and gives back one fixed code, so that a
// failing branch can return it directly.
UINT ModifyFailed(const View& view, int error)
{
    SetLastErrorRecord(MakeErrorRecord(error, {view.database->windowsPath, Utf16(view.table)}));
    return ERROR_FUNCTION_FAILED;
}

// Decides, once per view, how its records remember their rows: by the key columns it selects, or
// by the keys its query is made to lead with when it selects none of them (caller holds the lock).
void SettleKeys(View& view)
{
    if (view.keysSettled)
    {
        return;
    }
    // Set before any return, so a statement that cannot be handled is not examined again at each
    // execution.
    view.keysSettled = true;
    // Fetched rows have the visible columns unless a rewrite below adds keys in front.
    view.fetchKinds = view.kinds;
    if (view.table.empty() || view.columnNames.empty())
    {
        return;
    }
    const std::vector<std::string> keys = IsStorageTable(view.table)
                                              ? std::vector<std::string>{"Name"}
                                              : view.database->CachedPrimaryKeys(view.table);
    if (keys.empty())
    {
        return;
    }
    std::vector<size_t> columns;
    for (const std::string& key : keys)
    {
        const auto found = std::find(view.columnNames.begin(), view.columnNames.end(), key);
        if (found == view.columnNames.end())
        {
            // One missing key column is enough to give up on the visible ones; the rewrite then
            // leads with all the keys, even those already selected.
            break;
        }
        columns.push_back(static_cast<size_t>(found - view.columnNames.begin()));
    }
    if (columns.size() == keys.size())
    {
        view.keyColumns = std::move(columns);
        return;
    }
    // "SELECT B FROM T ..." becomes "SELECT `A`, B FROM T ...": the same rows in the same order.
    const std::string text = ToUtf8(view.sql);
    size_t start = text.find_first_not_of(" \t\r\n");
    // The statement must start with SELECT and one whitespace character. The length is tested
    // first because the character after the keyword is read too.
    if (start == std::string::npos || text.size() < start + 7 ||
        g_ascii_strncasecmp(text.c_str() + start, "SELECT", 6) != 0 || !g_ascii_isspace(text[start + 6]))
    {
        return;
    }
    const std::string rest = text.substr(start + 7);
    const size_t word = rest.find_first_not_of(" \t\r\n");
    if (word != std::string::npos && g_ascii_strncasecmp(rest.c_str() + word, "DISTINCT", 8) == 0)
    {
        return;  // leading keys would make every row distinct
    }
    std::string rewritten = "SELECT ";
    for (const std::string& key : keys)
    {
        rewritten += Quoted(key) + ", ";
    }
    rewritten += rest;
    GErrorHolder error;
    GObjectPtr<LibmsiQuery> query(libmsi_query_new(view.database->Get(), rewritten.c_str(), error.out()));
    std::vector<std::string> names, types;
    // The rewritten query is used only if it yields exactly the keys plus the visible columns: one
    // key and two columns must give three. Otherwise the original query stays, and its records
    // carry no key.
    if (!query || !ColumnsOf(query.get(), names, types) ||
        names.size() != keys.size() + view.columnNames.size())
    {
        return;
    }
    // From here on the view runs the rewritten query, while columnNames, columnTypes and kinds
    // still describe what the caller asked for. This must happen before the query is executed.
    view.query = std::move(query);
    view.hiddenKeys = keys.size();
    view.hiddenKeyNames = keys;  // an equality select over the index takes them from the table's rows
    view.fetchKinds.clear();
    for (const std::string& type : types)
    {
        view.fetchKinds.push_back(KindOfColumnType(type));
    }
}

// The next row of an executed select as a record of the view, knowing its row; null past the end
// (or on a failure, which `error` then holds). Caller holds the lock.
std::shared_ptr<Record> NextRow(View& view, GErrorHolder& error)
{
    std::shared_ptr<Record> record;
    // Rows may already be in memory: those of a join or equality select, or those saved by
    // KeepPosition.
    if (view.joinActive)
    {
        if (view.joinNext >= view.joinRows.size())
        {
            return nullptr;
        }
        // The record is moved out, so a buffered row can be handed out once only; executing again
        // builds the rows anew.
        record = std::move(view.joinRows[view.joinNext++]);
    }
    else
    {
        GObjectPtr<LibmsiRecord> row(libmsi_query_fetch(view.query.get(), error.out()));
        if (!row)
        {
            return nullptr;
        }
        record = FromLibmsiRecord(row.get(), view.fetchKinds);
        if (view.hiddenKeys > 0 && record->Count() >= view.hiddenKeys)
        {
            // Splits the leading keys off. With one hidden key and three fetched fields, fields 2
            // and 3 become visible fields 1 and 2, and field 1 becomes the row key.
            auto visible = std::make_shared<Record>(record->Count() - static_cast<UINT>(view.hiddenKeys));
            std::move(record->fields.begin() + 1 + static_cast<std::ptrdiff_t>(view.hiddenKeys),
                      record->fields.end(), visible->fields.begin() + 1);
            visible->rowKey.assign(std::make_move_iterator(record->fields.begin() + 1),
                                   std::make_move_iterator(record->fields.begin() + 1 +
                                                           static_cast<std::ptrdiff_t>(view.hiddenKeys)));
            record = std::move(visible);
        }
    }
    // Still empty when no hidden keys were split off above or supplied with a buffered row. The
    // key is then copied from the visible columns, so the caller can change those fields without
    // losing track of the row.
    if (record->rowKey.empty())
    {
        for (const size_t column : view.keyColumns)
        {
            if (column + 1 < record->fields.size())
            {
                record->rowKey.push_back(record->fields[column + 1]);
            }
        }
    }
    // MsiViewModify compares this to refuse an update with a record from another view.
    record->fetchedBy = view.serial;
    return record;
}

// A delete through the view must not move its position: the rows still to come are read first.
void KeepPosition(View& view)
{
    // A view that is not executed has no position to keep, and buffered rows do not depend on the
    // query any more.
    if (!view.executed || view.joinActive)
    {
        return;
    }
    std::vector<std::shared_ptr<Record>> rest;
    GErrorHolder error;
    while (auto record = NextRow(view, error))
    {
        rest.push_back(std::move(record));
    }
    // The buffer serves any select, not just joins. NextRow continues from it as if nothing had
    // happened.
    view.joinRows = std::move(rest);
    view.joinNext = 0;
    view.joinActive = true;
}

// The row a fetched record came from, written with the record's values; its key may change, but not
// onto another row's.
UINT UpdateFetchedRow(View& view, const std::optional<RowTarget>& target, const Record& record)
{
    const std::vector<std::string>& keys = IsStorageTable(view.table)
                                               ? std::vector<std::string>{"Name"}
                                               : view.database->CachedPrimaryKeys(view.table);
    // Old key values are matched to key columns by position, so the counts must agree.
    if (keys.size() != record.rowKey.size())
    {
        return ModifyFailed(view, 2259);
    }
    bool keyChanged = false;
    if (target)
    {
        for (size_t i = 0; i < target->keyColumns.size(); ++i)
        {
            // Compares the key the record holds now with the one it was fetched with. Without a
            // target the view does not show the whole key, and keyChanged stays false.
            keyChanged |= !SameValue(record.fields[target->keyColumns[i] + 1], record.rowKey[i]);
        }
        if (keyChanged && FindRow(view, *target, record))
        {
            return ModifyFailed(view, 2259);  // another row holds that key
        }
    }
    std::string assignments, where;
    std::vector<const Field*> values;
    std::vector<std::string> written;
    for (size_t i = 0; i < view.columnNames.size(); ++i)
    {
        const bool isKey = target && std::find(target->keyColumns.begin(), target->keyColumns.end(), i) !=
                                         target->keyColumns.end();
        // Unchanged keys are left out of SET. Once any part of the key has changed, all of its
        // columns are written.
        if (isKey && !keyChanged)
        {
            continue;
        }
        assignments += (assignments.empty() ? "" : ", ") + Quoted(view.columnNames[i]) + " = ?";
        values.push_back(&record.fields[i + 1]);
        written.push_back(view.columnNames[i]);
    }
    if (values.empty())
    {
        return ERROR_SUCCESS;  // only keys, unchanged
    }
    // The check covers just the columns this statement sets, so a read-only database still accepts
    // changes to temporary columns.
    if (view.database->readOnly && view.database->WritesPersistentColumns(view.table, written))
    {
        return ModifyFailed(view, 2259);  // a read-only file keeps no change
    }
    // The row is found by its old key. If key A goes from 1 to 2, the statement is "UPDATE `T` SET
    // `A` = ?, `B` = ? WHERE `A` = ?" with the values 2, B, 1.
    for (size_t i = 0; i < keys.size(); ++i)
    {
        where += (where.empty() ? "" : " AND ") + Quoted(keys[i]) + " = ?";
        values.push_back(&record.rowKey[i]);
    }
    GErrorHolder error;
    return RunStatement(*view.database,
                        "UPDATE " + Quoted(view.table) + " SET " + assignments + " WHERE " + where, values,
                        error)
               ? ERROR_SUCCESS
               : ModifyFailed(view, 2259);
}

}  // namespace

UINT WINAPI MsiDatabaseOpenViewW(MSIHANDLE hDatabase, LPCWSTR szQuery, MSIHANDLE* phView)
{
    // Compiles the statement without running it; syntax errors and unknown tables show up here,
    // and *phView is written only on success.
    const auto database = LookupMsiHandleAs<Database>(hDatabase);
    if (!database)
    {
        return ERROR_INVALID_HANDLE;
    }
    if (!szQuery || !phView)
    {
        return ERROR_INVALID_PARAMETER;
    }
    ClearLastErrorRecord();
    const std::string sql = ToUtf8(szQuery);
    const std::lock_guard lock(database->mutex);
    GErrorHolder error;
    GObjectPtr<LibmsiQuery> query(libmsi_query_new(database->Get(), sql.c_str(), error.out()));
    if (!query && database->CreatesPersistentTableWithTemporaryKey(sql))
    {
        // libmsi cannot parse a temporary key column; Windows takes the statement and refuses to
        // run it.
        auto refused = std::make_shared<View>(database, GObjectPtr<LibmsiQuery>(), szQuery);
        refused->refusedOnExecute = true;
        *phView = InsertMsiHandle(std::move(refused));
        return ERROR_SUCCESS;
    }
    if (!query)
    {
        const QueryShape shape = ShapeOfQuery(sql);
        // libmsi has refused the statement. Looking for a table that does not exist gives the more
        // exact error 2228; if all tables exist, the general 2232 is recorded.
        for (const std::string& table : shape.tables)
        {
            if (!database->TableExists(table))
            {
                SetLastErrorRecord(MakeErrorRecord(2228, {database->windowsPath, Utf16(table), szQuery}));
                return ERROR_BAD_QUERY_SYNTAX;
            }
        }
        SetLastErrorRecord(MakeErrorRecord(2232, {database->windowsPath, u"", szQuery}));
        return ERROR_BAD_QUERY_SYNTAX;
    }
    *phView = InsertMsiHandle(std::make_shared<View>(database, std::move(query), szQuery));
    return ERROR_SUCCESS;
}

UINT WINAPI MsiViewExecute(MSIHANDLE hView, MSIHANDLE hRecord)
{
    const auto view = LookupMsiHandleAs<View>(hView);
    if (!view)
    {
        return ERROR_INVALID_HANDLE;
    }
    // The parameter record is optional, but a handle that is given must be a record.
    std::shared_ptr<Record> parameters;
    if (hRecord)
    {
        parameters = LookupMsiHandleAs<Record>(hRecord);
        if (!parameters)
        {
            return ERROR_INVALID_HANDLE;
        }
    }
    ClearLastErrorRecord();
    const std::lock_guard lock(view->database->mutex);
    if (view->refusedOnExecute)
    {
        SetLastErrorRecord(MakeErrorRecord(2259, {view->database->windowsPath, view->sql}));
        return ERROR_FUNCTION_FAILED;
    }
    if (view->executed)
    {
        libmsi_query_close(view->query.get(), nullptr);  // executing again starts the rows over
        view->executed = false;
    }
    // Buffered rows of the previous run are dropped on each path, including rows saved by
    // KeepPosition.
    view->joinActive = false;
    view->joinRows.clear();
    if (view->isSelect)
    {
        // Must come after the old run is closed and before the new one starts, because it may
        // replace the query.
        SettleKeys(*view);
    }
    if (view->join || view->equalitySelect)
    {
        std::optional<std::vector<std::shared_ptr<Record>>> rows;
        std::unique_lock<std::mutex> recordLock;
        if (parameters)
        {
            // The record is locked while its fields are read as parameters, after the database
            // lock; MsiViewModify takes the two in the same order.
            recordLock = std::unique_lock(parameters->mutex);
        }
        rows = view->join ? RunJoin(*view->database, *view->join, parameters.get())
                          : RunEqualitySelect(*view->database, *view->equalitySelect, parameters.get(),
                                              view->hiddenKeyNames);
        if (recordLock)
        {
            recordLock.unlock();
        }
        // No value means this path does not handle the statement, and libmsi runs it below. An
        // empty list is a real result with no rows.
        if (rows)
        {
            view->joinRows = std::move(*rows);
            view->joinNext = 0;
            view->joinActive = true;
            view->executed = true;
            return ERROR_SUCCESS;
        }
    }
    GObjectPtr<LibmsiRecord> values;
    bool refused = false;
    if (parameters)
    {
        const std::lock_guard recordLock(parameters->mutex);
        refused = RefusedStreamStatement(*view, parameters.get());
        // libmsi reads past a record shorter than the statement's markers; those are null.
        static const Field null;
        std::vector<const Field*> fields;
        // Covers the longer of record and statement: one field for three markers gives that field
        // and two nulls. Surplus fields are passed on as they are.
        for (UINT i = 1; i <= std::max<size_t>(parameters->Count(), view->markers); ++i)
        {
            fields.push_back(i <= parameters->Count() ? &parameters->fields[i] : &null);
        }
        values = ToLibmsiRecord(fields);
    }
    else
    {
        refused = RefusedStreamStatement(*view, nullptr);
        // libmsi dereferences a missing record at the first `?`; an empty one makes each `?` null.
        values = ToLibmsiRecord({});
    }
    // Both refusals come before the indexes are dropped and the query runs, so a refused statement
    // changes nothing.
    if (refused || (!view->isSelect && view->database->readOnly &&
                    view->database->ChangesPersistentData(ToUtf8(view->sql))))
    {
        SetLastErrorRecord(MakeErrorRecord(2259, {view->database->windowsPath, view->sql}));
        return ERROR_FUNCTION_FAILED;
    }
    if (!view->isSelect)
    {
        // Rows change in the tables a statement names; a table's definition also in _Tables and
        // _Columns.
        const QueryShape shape = ShapeOfQuery(ToUtf8(view->sql));
        const bool rowsOnly = shape.verb == "INSERT" || shape.verb == "UPDATE" || shape.verb == "DELETE";
        // Done before execution, so that an index is not left out of step with the rows even if
        // the statement fails halfway.
        view->database->DropTableIndexes(rowsOnly ? shape.tables : std::vector<std::string>());
    }
    GErrorHolder error;
    const std::optional<std::string> deleteSelection = SelectionOfDelete(view->sql);
    // For a DELETE the first execution is followed by passes until its selection is empty; for
    // other statements deleteSelection has no value and the second half is skipped.
    if (!libmsi_query_execute(view->query.get(), values.get(), error.out()) ||
        (deleteSelection && !FinishDelete(*view, *deleteSelection, values.get(), error)))
    {
        const UINT result = error.Result(ERROR_FUNCTION_FAILED);
        SetLastErrorRecord(
            MakeErrorRecord(view->isSelect ? 2258 : 2259, {view->database->windowsPath, view->sql}));
        return result;
    }
    view->executed = true;
    if (!view->isSelect)
    {
        // Reached only after success, so a failed statement is not noted.
        view->database->NoteTableStatement(ToUtf8(view->sql));
    }
    return ERROR_SUCCESS;
}

UINT WINAPI MsiViewFetch(MSIHANDLE hView, MSIHANDLE* phRecord)
{
    if (!phRecord)
    {
        return ERROR_INVALID_PARAMETER;
    }
    *phRecord = 0;  // past the end the caller's old handle is not left there
    const auto view = LookupMsiHandleAs<View>(hView);
    if (!view)
    {
        return ERROR_INVALID_HANDLE;
    }
    std::shared_ptr<Record> record;
    {
        // The lock covers the reading of the row; the record belongs to this call alone until it
        // gets a handle.
        const std::lock_guard lock(view->database->mutex);
        // Only an executed select has rows. After MsiViewClose this fails until the view is
        // executed again.
        if (!view->executed || !view->isSelect)
        {
            return ERROR_FUNCTION_FAILED;
        }
        GErrorHolder error;
        record = NextRow(*view, error);
        if (!record)
        {
            // A null record means either the end of the rows or a failure; only the error holder
            // tells them apart.
            return error.get() ? error.Result(ERROR_FUNCTION_FAILED) : ERROR_NO_MORE_ITEMS;
        }
    }
    // Field 0 of a fetched row is not null (Windows keeps an integer there).
    record->fields[0].SetInteger(static_cast<int>(hView));
    *phRecord = InsertMsiHandle(std::move(record));
    return ERROR_SUCCESS;
}

UINT WINAPI MsiViewClose(MSIHANDLE hView)
{
    const auto view = LookupMsiHandleAs<View>(hView);
    if (!view)
    {
        return ERROR_INVALID_HANDLE;
    }
    const std::lock_guard lock(view->database->mutex);
    // Ends the run but keeps the view and its handle, so it can be executed again. Closing a view
    // that is not running also succeeds.
    if (view->executed)
    {
        libmsi_query_close(view->query.get(), nullptr);
        view->executed = false;
    }
    view->joinActive = false;
    view->joinRows.clear();
    return ERROR_SUCCESS;
}

UINT WINAPI MsiViewGetColumnInfo(MSIHANDLE hView, MSICOLINFO eColumnInfo, MSIHANDLE* phRecord)
{
    const auto view = LookupMsiHandleAs<View>(hView);
    if (!view)
    {
        return ERROR_INVALID_HANDLE;
    }
    if (!phRecord || (eColumnInfo != MSICOLINFO_NAMES && eColumnInfo != MSICOLINFO_TYPES))
    {
        return ERROR_INVALID_PARAMETER;
    }
    // Names and types come from the constructor, so this works before execution, and keys added by
    // SettleKeys do not appear. A statement other than a select gives a record with no fields.
    const std::vector<std::string>& texts =
        eColumnInfo == MSICOLINFO_NAMES ? view->columnNames : view->columnTypes;
    auto record = std::make_shared<Record>(static_cast<UINT>(texts.size()));
    for (size_t i = 0; i < texts.size(); ++i)
    {
        record->fields[i + 1].SetString(Utf16(texts[i]));
    }
    *phRecord = InsertMsiHandle(std::move(record));
    return ERROR_SUCCESS;
}

MSIDBERROR WINAPI MsiViewGetErrorW(MSIHANDLE hView, LPWSTR szColumnNameBuffer, DWORD* pcchBuf)
{
    const auto view = LookupMsiHandleAs<View>(hView);
    if (!view || !pcchBuf)
    {
        return MSIDBERROR_INVALIDARG;
    }
    const std::lock_guard lock(view->database->mutex);
    // Reports what the last Validate left in the view. If the column name does not fit the buffer,
    // MSIDBERROR_MOREDATA is returned in place of the stored error, which stays for the next call.
    if (CopyTextOut(Utf16(view->validationColumn), szColumnNameBuffer, pcchBuf) == ERROR_MORE_DATA)
    {
        return MSIDBERROR_MOREDATA;
    }
    return static_cast<MSIDBERROR>(view->validationError);
}

UINT WINAPI MsiViewModify(MSIHANDLE hView, MSIMODIFY eModifyMode, MSIHANDLE hRecord)
{
    const auto view = LookupMsiHandleAs<View>(hView);
    const auto record = LookupMsiHandleAs<Record>(hRecord);
    if (!view || !record)
    {
        return ERROR_INVALID_HANDLE;
    }
    ClearLastErrorRecord();
    const std::lock_guard lock(view->database->mutex);
    const std::lock_guard recordLock(record->mutex);
    if (!view->isSelect || view->columnNames.empty())
    {
        return ERROR_FUNCTION_FAILED;
    }
    // The helpers below read field i + 1 for each view column without checking, so a shorter
    // record must be stopped here.
    if (record->Count() < view->columnNames.size())
    {
        return ERROR_INVALID_DATA;
    }
    const std::optional<RowTarget> target = TargetOf(*view);
    if (eModifyMode == MSIMODIFY_UPDATE && record->fetchedBy != view->serial)
    {
        return ERROR_FUNCTION_FAILED;  // only a row this view fetched can be written back
    }
    // Storage tables and records without a remembered key skip this path and go on to the general
    // update below, which finds the row by the record's present key.
    if (eModifyMode == MSIMODIFY_UPDATE && !record->rowKey.empty() && !IsStorageTable(view->table))
    {
        // The row the record came from, found by the key it had then, also when the view selects
        // no key.
        if (target && !RowStreamFits(*view, *target, *record))
        {
            return ModifyFailed(*view, 2259);
        }
        // Indexes are dropped before the write, as in MsiViewExecute, so none can describe the old
        // rows.
        view->database->DropTableIndexes({view->table});
        return UpdateFetchedRow(*view, target, *record);
    }
    if (!target)
    {
        return ModifyFailed(*view, 2275);  // joins and key-less column lists cannot be written back
    }
    // Only modes that touch persistent data are stopped; temporary rows and columns can still be
    // written.
    if (view->database->readOnly && WritesPersistentRows(*view, *target, eModifyMode))
    {
        return ModifyFailed(*view, 2259);
    }
    // The modes listed here only read, so they need no check of the name. Any mode added to the
    // switch that only reads belongs in this list and in the one before DropTableIndexes.
    if (IsStorageTable(view->table) && eModifyMode != MSIMODIFY_REFRESH && eModifyMode != MSIMODIFY_SEEK &&
        eModifyMode != MSIMODIFY_VALIDATE && eModifyMode != MSIMODIFY_VALIDATE_FIELD &&
        eModifyMode != MSIMODIFY_VALIDATE_NEW && eModifyMode != MSIMODIFY_VALIDATE_DELETE)
    {
        // A read-only file never takes the streams; a name must be text that fits an entry.
        const Field& name = record->fields[target->keyColumns.front() + 1];
        if (view->database->readOnly || name.kind != Field::Kind::String || !FitsStreamName(name.text))
        {
            return ModifyFailed(*view, 2259);
        }
    }
    else if ((eModifyMode == MSIMODIFY_INSERT || eModifyMode == MSIMODIFY_INSERT_TEMPORARY ||
              eModifyMode == MSIMODIFY_UPDATE || eModifyMode == MSIMODIFY_ASSIGN ||
              eModifyMode == MSIMODIFY_REPLACE || eModifyMode == MSIMODIFY_MERGE) &&
             !RowStreamFits(*view, *target, *record))
    {
        return ModifyFailed(*view, 2259);
    }
    if (eModifyMode != MSIMODIFY_REFRESH && eModifyMode != MSIMODIFY_SEEK &&
        eModifyMode != MSIMODIFY_VALIDATE && eModifyMode != MSIMODIFY_VALIDATE_FIELD &&
        eModifyMode != MSIMODIFY_VALIDATE_NEW && eModifyMode != MSIMODIFY_VALIDATE_DELETE)
    {
        view->database->DropTableIndexes({view->table});
    }
    GErrorHolder error;
    switch (eModifyMode)
    {
        case MSIMODIFY_INSERT:
        case MSIMODIFY_INSERT_TEMPORARY:
            if (IsStorageTable(view->table) && FindRow(*view, *target, *record))
            {
                return ModifyFailed(*view, 2259);  // libmsi would replace the stream
            }
            return Insert(*view, *record, eModifyMode == MSIMODIFY_INSERT_TEMPORARY, error)
                       ? ERROR_SUCCESS
                       : ModifyFailed(*view, 2259);
        case MSIMODIFY_UPDATE:
            // UPDATE on a row that is gone would otherwise succeed without changing anything.
            if (!FindRow(*view, *target, *record))
            {
                return ModifyFailed(*view, 2259);
            }
            return Update(*view, *target, *record, error) ? ERROR_SUCCESS : ModifyFailed(*view, 2259);
        case MSIMODIFY_ASSIGN:
        case MSIMODIFY_REPLACE:
        {
            // ASSIGN and REPLACE do the same here: update the row with the record's key, or insert
            // it if there is none. The key itself is never changed on this path.
            const bool ok = FindRow(*view, *target, *record) ? Update(*view, *target, *record, error)
                                                             : Insert(*view, *record, false, error);
            return ok ? ERROR_SUCCESS : ModifyFailed(*view, 2259);
        }
        case MSIMODIFY_MERGE:
        {
            const auto existing = FindRow(*view, *target, *record);
            if (!existing)
            {
                return Insert(*view, *record, false, error) ? ERROR_SUCCESS : ModifyFailed(*view, 2259);
            }
            // MERGE accepts an existing row only if every column agrees, and then writes nothing.
            // With a stored row (1, "a"), the record (1, "a") succeeds and (1, "b") fails.
            for (UINT i = 1; i <= existing->Count(); ++i)
            {
                if (!SameValue(existing->fields[i], record->fields[i]))
                {
                    return ModifyFailed(*view, 2259);
                }
            }
            return ERROR_SUCCESS;
        }
        case MSIMODIFY_DELETE:
            if (!FindRow(*view, *target, *record))
            {
                return ModifyFailed(*view, 2259);
            }
            // The remaining rows have to be read before the deletion, while the running query
            // still stands where the caller left it.
            KeepPosition(*view);
            return Delete(*view, *target, *record, error) ? ERROR_SUCCESS : ModifyFailed(*view, 2259);
        case MSIMODIFY_REFRESH:
        case MSIMODIFY_SEEK:
        {
            const auto current = FindRow(*view, *target, *record);
            if (!current)
            {
                return ERROR_FUNCTION_FAILED;
            }
            // Overwrites the record's visible fields with the stored values. Field 0, the
            // remembered key and the serial stay as they were.
            for (UINT i = 1; i <= current->Count(); ++i)
            {
                record->fields[i] = current->fields[i];
            }
            return ERROR_SUCCESS;
        }
        case MSIMODIFY_VALIDATE:
        case MSIMODIFY_VALIDATE_FIELD:
            // Checking a field and checking a row are the same here: both test the whole record
            // but do not look for a duplicate key.
            return Validate(*view, &*target, *record, false);
        case MSIMODIFY_VALIDATE_NEW:
            // A new row must also have a key that is not in the table yet.
            return Validate(*view, &*target, *record, true);
        case MSIMODIFY_VALIDATE_DELETE:
            return ERROR_SUCCESS;
    }
    // Reached only for a mode that has no case above.
    return ERROR_INVALID_PARAMETER;
}
