// Merging one database into another in our layer: libmsi 0.101's merge releases one of its
// objects twice on every call, which now and then leaves the caller spinning in freed memory.
// As Windows does, the whole merge is checked before anything is written: a table whose columns
// differ fails it with nothing changed; rows whose keys exist with other values are conflicts,
// counted per table into the error table, while every other row is still merged.
#include "kernel/Utf.h"
#include "msi/MsiDatabase.h"
#include "msi/SqlNames.h"
#include "msi/Tables.h"
#include "msiquery.h"

using namespace winplatform;
using namespace winplatform::msi;

namespace
{

// Windows compares merged columns loosely: a text column's width and whether it is localizable
// do not matter, its nullability does.
bool SameColumnType(const std::string& a, const std::string& b)
{
    auto family = [](char letter)
    {
        switch (letter)
        {
            case 'l':
                return 's';
            case 'L':
                return 'S';
            default:
                return letter;
        }
    };
    if (a.empty() || b.empty())
    {
        return false;
    }
    const char kind = family(a[0]);
    return (kind == 's' || kind == 'S') ? kind == family(b[0]) : a == b;
}

bool SameColumns(const TableData& target, const TableData& source)
{
    if (source.names.size() > target.names.size() || source.keyColumns != target.keyColumns)
    {
        return false;
    }
    for (size_t i = 0; i < source.names.size(); ++i)
    {
        if (source.names[i] != target.names[i] || !SameColumnType(target.types[i], source.types[i]))
        {
            return false;
        }
    }
    return true;
}

// What merging one table does: create it or not, the rows it adds, the conflicts it counts.
struct TablePlan
{
    std::string name;
    TableData source;
    bool create = false;
    std::vector<const Record*> inserts;
    int conflicts = 0;
};

bool CreateTable(Database& database, const TableData& table, const std::string& name)
{
    std::string sql = "CREATE TABLE " + Quoted(name) + " (";
    for (size_t i = 0; i < table.names.size(); ++i)
    {
        sql += (i ? ", " : "") + ColumnSql(table.names[i], NumericType(table.types[i], false));
    }
    std::string keys;
    for (const size_t column : table.keyColumns)
    {
        keys += (keys.empty() ? "" : ", ") + Quoted(table.names[column]);
    }
    sql += " PRIMARY KEY " + keys + ")";
    GErrorHolder error;
    if (!RunStatement(database, sql, {}, error))
    {
        return false;
    }
    database.NoteTableStatement(sql);
    return true;
}

bool InsertRows(Database& database, const TablePlan& plan)
{
    if (plan.inserts.empty())
    {
        return true;
    }
    std::string columns;
    std::string marks;
    for (size_t i = 0; i < plan.source.names.size(); ++i)
    {
        columns += (i ? ", " : "") + Quoted(plan.source.names[i]);
        marks += i ? ", ?" : "?";
    }
    const std::string sql = "INSERT INTO " + Quoted(plan.name) + " (" + columns + ") VALUES (" + marks + ")";
    std::vector<const Field*> values(plan.source.names.size());
    for (const Record* row : plan.inserts)
    {
        for (size_t i = 0; i < values.size(); ++i)
        {
            values[i] = &row->fields[i + 1];
        }
        GErrorHolder error;
        if (!RunStatement(database, sql, values, error))
        {
            return false;
        }
    }
    return true;
}

// One row per table with conflicts, replacing what an earlier merge wrote for that table.
bool RecordConflicts(Database& database, const std::string& errorTable, const std::vector<TablePlan>& plans)
{
    GErrorHolder error;
    if (!database.TableExists(errorTable))
    {
        const std::string sql = "CREATE TABLE " + Quoted(errorTable) +
                                " (`Table` CHAR(255) NOT NULL, `NumRowMergeConflicts` SHORT NOT NULL "
                                "PRIMARY KEY `Table`)";
        if (!RunStatement(database, sql, {}, error))
        {
            return false;
        }
        database.NoteTableStatement(sql);
    }
    bool ok = true;
    for (const TablePlan& plan : plans)
    {
        if (plan.conflicts == 0)
        {
            continue;
        }
        Field table;
        table.SetString(FromUtf8(plan.name));
        Field count;
        count.SetInteger(plan.conflicts);
        ok = RunStatement(database, "DELETE FROM " + Quoted(errorTable) + " WHERE `Table` = ?", {&table},
                          error) &&
             RunStatement(
                 database,
                 "INSERT INTO " + Quoted(errorTable) + " (`Table`, `NumRowMergeConflicts`) VALUES (?, ?)",
                 {&table, &count}, error) &&
             ok;
    }
    return ok;
}

UINT Failed(const Database& database, int error)
{
    SetLastErrorRecord(MakeErrorRecord(error, {database.windowsPath}));
    return ERROR_FUNCTION_FAILED;
}

}  // namespace

UINT WINAPI MsiDatabaseMergeW(MSIHANDLE hDatabase, MSIHANDLE hDatabaseMerge, LPCWSTR szTableName)
{
    const auto database = LookupMsiHandleAs<Database>(hDatabase);
    const auto merge = LookupMsiHandleAs<Database>(hDatabaseMerge);
    if (!database || !merge)
    {
        return ERROR_INVALID_HANDLE;
    }
    ClearLastErrorRecord();
    if (database == merge)
    {
        SetLastErrorRecord(MakeErrorRecord(2273, {database->windowsPath}));
        return ERROR_INVALID_PARAMETER;
    }
    const std::string errorTable = szTableName ? ToUtf8(szTableName) : std::string();
    if (!errorTable.empty() && !IsIdentifier(errorTable))
    {
        return ERROR_INVALID_PARAMETER;
    }
    // Two databases: take the locks in one order so two merges in opposite directions cannot deadlock.
    std::scoped_lock lock(database->mutex, merge->mutex);

    std::vector<TablePlan> plans;
    for (const std::string& name : PersistentTables(*merge))
    {
        std::optional<TableData> source = IsIdentifier(name) ? ReadTable(*merge, name) : std::nullopt;
        if (!source)
        {
            return Failed(*database, 2268);
        }
        TablePlan plan;
        plan.name = name;
        plan.source = std::move(*source);
        if (!database->TableExists(name))
        {
            plan.create = true;
            for (const auto& [key, row] : plan.source.rows)
            {
                plan.inserts.push_back(row.get());
            }
        }
        else
        {
            const std::optional<TableData> target = ReadTable(*database, name);
            if (!target)
            {
                return Failed(*database, 2268);
            }
            if (!SameColumns(*target, plan.source))
            {
                return ERROR_DATATYPE_MISMATCH;
            }
            for (const auto& [key, row] : plan.source.rows)
            {
                const auto existing = target->rows.find(key);
                if (existing == target->rows.end())
                {
                    plan.inserts.push_back(row.get());
                    continue;
                }
                for (size_t i = 1; i <= plan.source.names.size(); ++i)
                {
                    if (!SameValue(existing->second->fields[i], row->fields[i]))
                    {
                        ++plan.conflicts;
                        break;
                    }
                }
            }
        }
        plans.push_back(std::move(plan));
    }

    bool conflicts = false;
    bool writes = false;
    for (const TablePlan& plan : plans)
    {
        conflicts = conflicts || plan.conflicts > 0;
        writes = writes || plan.create || !plan.inserts.empty();
    }
    writes = writes || (conflicts && !errorTable.empty());
    if (writes && database->readOnly)
    {
        return Failed(*database, 2259);  // a read-only database keeps nothing
    }
    database->DropTableIndexes();
    for (const TablePlan& plan : plans)
    {
        if ((plan.create && !CreateTable(*database, plan.source, plan.name)) || !InsertRows(*database, plan))
        {
            return Failed(*database, 2259);
        }
    }
    if (conflicts)
    {
        if (!errorTable.empty())
        {
            RecordConflicts(*database, errorTable, plans);
        }
        return Failed(*database, 2268);
    }
    return ERROR_SUCCESS;
}
