#pragma once
// Tables as our layer's own readers and writers (transforms, merges) see them: their columns,
// their rows by key, the statement that creates a column, and one way to run a statement.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "msi/Libmsi.h"
#include "msi/MsiRecord.h"

namespace winplatform::msi
{

class Database;

// The columns of a table, as a statement over it sees them.
struct TableLayout
{
    std::vector<std::string> names;
    std::vector<std::string> types;  // "s72", "I2", "V0", ...
    std::vector<bool> keys;
};

// Caller holds the lock; nullopt when the table cannot be read.
std::optional<TableLayout> LayoutOf(Database& database, const std::string& table);

// One persistent table as read for a comparison.
struct TableData
{
    std::vector<std::string> names;
    std::vector<std::string> types;
    std::vector<Field::Kind> kinds;
    std::vector<size_t> keyColumns;
    std::map<std::u16string, std::shared_ptr<Record>> rows;  // by key text
};

// The text that tells a table's rows apart by their keys.
std::u16string KeyText(const TableData& table, const Record& row);

// A persistent table's columns and rows, streams included (caller holds the lock); nullopt when it
// cannot be read or has no keys.
std::optional<TableData> ReadTable(Database& database, const std::string& name);

// The persistent tables _Tables lists (caller holds the lock).
std::vector<std::string> PersistentTables(Database& database);

// The type bits _Columns stores for a column type text, with the key bit when `key`.
uint16_t NumericType(const std::string& type, bool key);

// A table or column name in backquotes, as statements we build write it (only identifiers reach it).
std::string Quoted(const std::string& name);

// A column's definition in CREATE TABLE from its type bits.
std::string ColumnSql(const std::string& name, uint32_t type);

// Runs one statement with parameters on the database (caller holds the lock).
bool RunStatement(Database& database, const std::string& sql, const std::vector<const Field*>& parameters,
                  GErrorHolder& error);

}  // namespace winplatform::msi
