#pragma once
// Single-table queries of equalities in our layer. libmsi answers `SELECT ... FROM T WHERE C = ?`
// by scanning the whole table on every execution, so a feature tree asking it once per feature
// grows with the square of its size. Here the table is read once and the rows come from a hash
// index on the compared columns, built on first use. The database drops a table's index whenever
// the table may change.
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
    // Null when the table cannot be read, or holds streams (left to libmsi, which reads them lazily).
    static std::shared_ptr<TableIndex> Load(Database& database, const std::string& table);

    std::vector<std::string> names;
    std::vector<Field::Kind> kinds;
    std::vector<std::shared_ptr<Record>> rows;

    // Row numbers by the values of `columns` (0-based), in table order; built on first use.
    const std::unordered_map<std::u16string, std::vector<size_t>>& On(const std::vector<size_t>& columns);

    // The key of a row's or a query's values for one column set.
    static void AppendKey(std::u16string& key, const Field& value);

private:
    std::map<std::vector<size_t>, std::unordered_map<std::u16string, std::vector<size_t>>> m_indexes;
};

// The rows of an equality select (database lock held by the caller); nullopt whenever the values
// or names are not ones whose matches are plainly equal values, so that libmsi answers as it would.
std::optional<std::vector<std::shared_ptr<Record>>> RunEqualitySelect(Database& database,
                                                                      const JoinPlan& plan,
                                                                      const Record* parameters);

}  // namespace winplatform::msi
