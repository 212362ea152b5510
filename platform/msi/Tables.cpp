/*
 * Reads table layouts and rows through libmsi queries, and converts column types between the
 * letters those queries report, the numeric bits and the words of CREATE TABLE. ReadTable cuts off
 * temporary columns, finds the key columns and only then fetches, because each row is filed under
 * the KeyText those columns give. NumericType turns a type text into bits and ColumnSql turns bits
 * into SQL, so a mask changed in one must change in the other. Unreadable tables come back as
 * nullopt, failed statements as false.
 */
#include "msi/Tables.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "msi/MsiDatabase.h"
#include "msiquery.h"

namespace winplatform::msi
{

std::optional<TableLayout> LayoutOf(Database& database, const std::string& table)
{
    const std::vector<std::string> keys = database.PrimaryKeys(table);
    GErrorHolder error;
    const std::string sql = "SELECT * FROM `" + table + "`";
    GObjectPtr<LibmsiQuery> query(libmsi_query_new(database.Get(), sql.c_str(), error.out()));
    TableLayout layout;
    if (!query || !ColumnsOf(query.get(), layout.names, layout.types))
    {
        return std::nullopt;
    }
    for (const std::string& name : layout.names)
    {
        // One flag per column in column order, so names, types and keys share an index.
        layout.keys.push_back(std::find(keys.begin(), keys.end(), name) != keys.end());
    }
    return layout;
}

std::string ColumnSql(const std::string& name, uint32_t type)
{
    std::string sql = "`" + name + "` ";
    // 0x0800 without 0x0400 is a stream column. With both bits set it is text and the low byte is
    // its width: 0x0D48 gives CHAR(72) NOT NULL, since 0x48 is 72 and 0x1000 is clear. A width of
    // 0 gives LONGCHAR.
    if ((type & 0x0800) && !(type & 0x0400))
    {
        sql += "OBJECT";
    }
    else if (type & 0x0800)
    {
        sql += (type & 0xFF) ? "CHAR(" + std::to_string(type & 0xFF) + ")" : std::string("LONGCHAR");
    }
    else
    {
        sql += (type & 0xFF) == 2 ? "SHORT" : "LONG";
    }
    if (!(type & 0x1000))
    {
        sql += " NOT NULL";
    }
    if (type & 0x0200)
    {
        sql += " LOCALIZABLE";
    }
    return sql;
}

std::u16string KeyText(const TableData& table, const Record& row)
{
    std::u16string key;
    // Field 0 is not a column, hence the + 1. The separator after each part keeps the keys "a",
    // "bc" and "ab", "c" apart.
    for (const size_t column : table.keyColumns)
    {
        key += row.fields[column + 1].Text();
        key += u'\x1f';
    }
    return key;
}

std::optional<TableData> ReadTable(Database& database, const std::string& name)
{
    const std::vector<std::string> keys = database.PrimaryKeys(name);
    GErrorHolder error;
    const std::string sql = "SELECT * FROM `" + name + "`";
    GObjectPtr<LibmsiQuery> query(libmsi_query_new(database.Get(), sql.c_str(), error.out()));
    if (!query || keys.empty())
    {
        return std::nullopt;
    }
    TableData table;
    if (!ColumnsOf(query.get(), table.names, table.types))
    {
        return std::nullopt;
    }
    for (size_t i = 0; i < table.types.size(); ++i)
    {
        const char letter = table.types[i].empty() ? 's' : table.types[i][0];
        if (letter == 'g' || letter == 'G' || letter == 'j' || letter == 'J')
        {
            // No kind has been added for column i yet, so cutting the other two lists to i leaves
            // all three the same length.
            table.names.resize(i);  // temporary columns come last and are never compared
            table.types.resize(i);
            break;
        }
        table.kinds.push_back(KindOfColumnType(table.types[i]));
    }
    // Walks the keys outside and the columns inside, so keyColumns follows the order of the
    // primary key. A key without a matching column makes the sizes differ below, and the table is
    // refused.
    for (const std::string& key : keys)
    {
        for (size_t i = 0; i < table.names.size(); ++i)
        {
            if (table.names[i] == key)
            {
                table.keyColumns.push_back(i);
            }
        }
    }
    if (table.keyColumns.size() != keys.size() || !libmsi_query_execute(query.get(), nullptr, error.out()))
    {
        return std::nullopt;
    }
    // Fetch gives null both at the end and on an error, so only the error holder, checked after
    // the loop, tells a complete table from a broken one.
    while (GObjectPtr<LibmsiRecord> row{libmsi_query_fetch(query.get(), error.out())})
    {
        auto record = FromLibmsiRecord(row.get(), table.kinds);
        table.rows.emplace(KeyText(table, *record), std::move(record));
    }
    libmsi_query_close(query.get(), nullptr);
    if (error.get())
    {
        return std::nullopt;  // a row that could not be read
    }
    return table;
}

std::vector<std::string> PersistentTables(Database& database)
{
    std::vector<std::string> names;
    GErrorHolder error;
    GObjectPtr<LibmsiQuery> query(
        libmsi_query_new(database.Get(), "SELECT `Name` FROM `_Tables`", error.out()));
    if (query && libmsi_query_execute(query.get(), nullptr, error.out()))
    {
        while (GObjectPtr<LibmsiRecord> row{libmsi_query_fetch(query.get(), error.out())})
        {
            gchar* text = libmsi_record_get_string(row.get(), 1);
            if (text && database.TableExists(text) &&
                libmsi_database_is_table_persistent(database.Get(), text, nullptr))
            {
                names.emplace_back(text);
            }
            g_free(text);
        }
        libmsi_query_close(query.get(), nullptr);
    }
    return names;
}

// The numeric column type of a transform's _Columns rows, from a type text.
uint16_t NumericType(const std::string& type, bool key)
{
    const char letter = type.empty() ? 's' : type[0];
    const int width = type.size() > 1 ? std::atoi(type.c_str() + 1) : 0;
    // Examples: "s72" as a key gives 0x0100 | 0x0C00 | 0x48 | 0x2000 = 0x2D48, and "I2" gives
    // 0x0100 | 0x0402 | 0x1000 = 0x1502. An upper-case letter means the column may be null.
    uint16_t value = 0x0100;
    switch (letter)
    {
        case 'i':
        case 'I':
            value |= width == 2 ? 0x0402 : 0x0004;
            break;
        case 'v':
        case 'V':
            value |= 0x0800;
            break;
        case 'l':
        case 'L':
            value |= 0x0200 | 0x0C00 | (width & 0xFF);
            break;
        default:
            value |= 0x0C00 | (width & 0xFF);
            break;
    }
    if (std::isupper(static_cast<unsigned char>(letter)))
    {
        value |= 0x1000;
    }
    if (key)
    {
        value |= 0x2000;
    }
    return value;
}

std::string Quoted(const std::string& name)
{
    return "`" + name + "`";
}

bool RunStatement(Database& database, const std::string& sql, const std::vector<const Field*>& parameters,
                  GErrorHolder& error)
{
    GObjectPtr<LibmsiQuery> query(libmsi_query_new(database.Get(), sql.c_str(), error.out()));
    if (!query)
    {
        return false;
    }
    GObjectPtr<LibmsiRecord> values = ToLibmsiRecord(parameters);
    const bool ok =
        libmsi_query_execute(query.get(), parameters.empty() ? nullptr : values.get(), error.out());
    libmsi_query_close(query.get(), nullptr);
    return ok;
}

}  // namespace winplatform::msi
