#pragma once
// Tables read once per database for the queries our layer answers itself. libmsi answers
// `SELECT ... FROM T WHERE C = ?` by scanning the whole table on every execution, so a feature tree
// asking it once per feature grows with the square of its size; joins executed once per row would
// read every table again each time. Here a table is read once and rows come from hash indexes on
// the compared columns, built on first use. The database drops a table's index whenever the table
// may change.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "msi/JoinQuery.h"
#include "msi/MsiRecord.h"

namespace winplatform::msi
{

class Database;

// The rows of one table in libmsi's order, and the indexes built over them.
class TableIndex
{
public:
    // Null when the table cannot be read, or holds streams and `withStreams` is false (an equality
    // select leaves those to libmsi, which reads streams lazily; a join reads them once).
    static std::shared_ptr<TableIndex> Load(Database& database, const std::string& table, bool withStreams);

    std::vector<std::string> names;
    std::vector<Field::Kind> kinds;
    std::vector<std::shared_ptr<Record>> rows;
    bool hasStreams = false;

    // Row numbers by the values of `columns` (0-based), in table order; built on first use.
    const std::unordered_map<std::u16string, std::vector<size_t>>& On(const std::vector<size_t>& columns);

    // The key of a row's or a query's values for one column set.
    static void AppendKey(std::u16string& key, const Field& value);

    // Each row's rank by a string column as ORDER BY ranks it: by the place of its string in the
    // database's string pool (the order the strings were first stored), not alphabetically; null
    // is 0 and comes first. Built on first use; null when the table cannot be ordered that way.
    const std::vector<uint32_t>* PoolOrder(Database& database, const std::string& table, size_t column);

private:
    std::map<std::vector<size_t>, std::unordered_map<std::u16string, std::vector<size_t>>> m_indexes;
    std::map<size_t, std::vector<uint32_t>> m_poolOrders;
};

// The value an equality asks for, when it matches exactly the column values equal to it: a string
// for a string column, an integer for an integer column. nullopt for empty strings and nulls (which
// libmsi matches against nulls) and kinds that differ from the column's.
std::optional<Field> IndexableValue(const Operand& operand, Field::Kind column, const Record* parameters);

// The rows of an equality select (database lock held by the caller); nullopt whenever the values
// or names are not ones whose matches are plainly equal values, so that libmsi answers as it would.
// Each row's key holds its `keys` columns (for a view that selects no key of its own).
std::optional<std::vector<std::shared_ptr<Record>>> RunEqualitySelect(Database& database,
                                                                      const JoinPlan& plan,
                                                                      const Record* parameters,
                                                                      const std::vector<std::string>& keys);

}  // namespace winplatform::msi
