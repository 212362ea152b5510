/*
 * Answers equality selects from a copy of the table held in memory. TableIndex::Load reads the
 * rows through libmsi, On groups their numbers by the values of chosen columns, and
 * RunEqualitySelect turns a plan into one such lookup and copies out the selected fields.
 * AppendKey builds the keys on both sides, so a stored row and a query's values meet only when
 * kind, length and text agree. Column numbers are 0-based everywhere here while record fields
 * start at 1, hence the "+ 1" at each access.
 */
#include "msi/TableIndex.h"

#include <algorithm>

#include "kernel/Utf.h"
#include "msi/MsiDatabase.h"
#include "msi/Tables.h"

namespace winplatform::msi
{

std::shared_ptr<TableIndex> TableIndex::Load(Database& database, const std::string& table, bool withStreams)
{
    GErrorHolder error;
    const std::string sql = "SELECT * FROM `" + table + "`";
    GObjectPtr<LibmsiQuery> query(libmsi_query_new(database.Get(), sql.c_str(), error.out()));
    if (!query)
    {
        return nullptr;
    }
    auto index = std::make_shared<TableIndex>();
    std::vector<std::string> types;
    if (!ColumnsOf(query.get(), index->names, types))
    {
        return nullptr;
    }
    for (const std::string& type : types)
    {
        index->kinds.push_back(KindOfColumnType(type));
    }
    index->hasStreams =
        std::find(index->kinds.begin(), index->kinds.end(), Field::Kind::Stream) != index->kinds.end();
    // The column types alone reveal streams, so an unwanted stream table is turned away before the
    // query runs and before a row is fetched.
    if ((index->hasStreams && !withStreams) || !libmsi_query_execute(query.get(), nullptr, error.out()))
    {
        return nullptr;
    }
    while (GObjectPtr<LibmsiRecord> row{libmsi_query_fetch(query.get(), error.out())})
    {
        index->rows.push_back(FromLibmsiRecord(row.get(), index->kinds));
    }
    libmsi_query_close(query.get(), nullptr);
    // A fetch gives null both at the end of the rows and on failure; only the error tells them
    // apart. After a failure the rows read so far are dropped, because a partial table would give
    // wrong answers.
    return error.get() ? nullptr : index;
}

void TableIndex::AppendKey(std::u16string& key, const Field& value)
{
    // Each value is preceded by its kind and length, so no two different value lists share a key.
    const std::u16string text = value.Text();
    key += static_cast<char16_t>(u'0' + static_cast<int>(value.kind));
    // The length takes two units, low half first: a text of 3 characters gives 3, 0 and one of
    // 65,537 gives 1, 1.
    key += static_cast<char16_t>(text.size() & 0xFFFF);
    key += static_cast<char16_t>(text.size() >> 16);
    key += text;
}

// The returned reference stays good while this object lives, because adding another column set to
// a std::map moves no existing entry. The rows must not change once an index is built, since
// nothing here updates it.
const std::unordered_map<std::u16string, std::vector<size_t>>& TableIndex::On(
    const std::vector<size_t>& columns)
{
    const auto found = m_indexes.find(columns);
    if (found != m_indexes.end())
    {
        return found->second;
    }
    std::unordered_map<std::u16string, std::vector<size_t>> index;
    index.reserve(rows.size());
    std::u16string key;
    for (size_t r = 0; r < rows.size(); ++r)
    {
        key.clear();
        for (const size_t column : columns)
        {
            AppendKey(key, rows[r]->fields[column + 1]);
        }
        // Rows are visited in ascending order, so each list of row numbers keeps the table's order
        // without sorting.
        index[key].push_back(r);
    }
    return m_indexes.emplace(columns, std::move(index)).first->second;
}

// `column` must be a valid position in `names`; it is not checked. A failure is not remembered, so
// the next call tries again.
const std::vector<uint32_t>* TableIndex::PoolOrder(Database& database, const std::string& table,
                                                   size_t column)
{
    if (const auto found = m_poolOrders.find(column); found != m_poolOrders.end())
    {
        return &found->second;
    }
    // libmsi keeps the pool and orders by it, so its ORDER BY of the column gives the strings' order.
    GErrorHolder error;
    const std::string sql =
        "SELECT " + Quoted(names[column]) + " FROM " + Quoted(table) + " ORDER BY " + Quoted(names[column]);
    GObjectPtr<LibmsiQuery> query(libmsi_query_new(database.Get(), sql.c_str(), error.out()));
    if (!query || !libmsi_query_execute(query.get(), nullptr, error.out()))
    {
        return nullptr;
    }
    std::unordered_map<std::u16string, uint32_t> ranks;
    while (GObjectPtr<LibmsiRecord> row{libmsi_query_fetch(query.get(), error.out())})
    {
        if (libmsi_record_is_null(row.get(), 1))
        {
            continue;
        }
        gchar* text = libmsi_record_get_string(row.get(), 1);
        if (text)
        {
            // Only the first sight of a string gives it a rank, as emplace ignores repeats. Sorted
            // rows "x", "x", "b" give "x" rank 1 and "b" rank 2.
            ranks.emplace(FromUtf8(text), static_cast<uint32_t>(ranks.size() + 1));
            g_free(text);
        }
    }
    libmsi_query_close(query.get(), nullptr);
    if (error.get())
    {
        return nullptr;
    }
    std::vector<uint32_t> order(rows.size(), 0);
    for (size_t r = 0; r < rows.size(); ++r)
    {
        const Field& value = rows[r]->fields[column + 1];
        if (value.kind == Field::Kind::Null)
        {
            continue;
        }
        const auto rank = ranks.find(value.text);
        if (value.kind != Field::Kind::String || rank == ranks.end())
        {
            // A value without a rank, or one that is not a string, makes the whole order unusable;
            // a guessed rank would misplace its row.
            return nullptr;
        }
        order[r] = rank->second;
    }
    return &m_poolOrders.emplace(column, std::move(order)).first->second;
}

std::optional<Field> IndexableValue(const Operand& operand, Field::Kind column, const Record* parameters)
{
    Field wanted;
    switch (operand.kind)
    {
        case Operand::Kind::String:
            wanted.kind = Field::Kind::String;
            wanted.text = operand.text;
            break;
        case Operand::Kind::Integer:
            wanted.kind = Field::Kind::Integer;
            wanted.integer = operand.integer;
            break;
        case Operand::Kind::Parameter:
            // Parameters count from 1 and the last one is allowed: with a one-field record,
            // parameter 1 is read and parameter 2 gives nullopt.
            if (!parameters || static_cast<UINT>(operand.parameter) > parameters->Count())
            {
                return std::nullopt;
            }
            wanted = parameters->fields[operand.parameter];
            break;
        case Operand::Kind::Column:
            return std::nullopt;
    }
    // Kinds are not converted: the text "1" asked of an integer column is refused here, not turned
    // into 1. A null parameter fails the same test, being neither a string nor an integer.
    if (wanted.kind != column ||
        (wanted.kind != Field::Kind::String && wanted.kind != Field::Kind::Integer) ||
        (wanted.kind == Field::Kind::String && wanted.text.empty()))
    {
        return std::nullopt;
    }
    return wanted;
}

namespace
{

// A reference without a table name belongs to the one table at hand. Both names are compared
// exactly, including case.
std::optional<size_t> ColumnOf(const TableIndex& table, const std::string& tableName, const ColumnRef& ref)
{
    if (!ref.table.empty() && ref.table != tableName)
    {
        return std::nullopt;
    }
    const auto it = std::find(table.names.begin(), table.names.end(), ref.column);
    if (it == table.names.end())
    {
        return std::nullopt;
    }
    return static_cast<size_t>(it - table.names.begin());
}

}  // namespace

// The plan must name at least one table, and every condition is taken as column equals value.
// nullopt means the select was not answered here; an empty list is a real answer with no rows.
std::optional<std::vector<std::shared_ptr<Record>>> RunEqualitySelect(Database& database,
                                                                      const JoinPlan& plan,
                                                                      const Record* parameters,
                                                                      const std::vector<std::string>& keys)
{
    const std::string& tableName = plan.tables.front();
    const std::shared_ptr<TableIndex> table = database.IndexedTable(tableName, false);
    if (!table)
    {
        return std::nullopt;
    }
    // The conditions in column order, so one index serves every order they are written in.
    std::vector<std::pair<size_t, Field>> wanted;
    for (const Condition& condition : plan.where)
    {
        const auto column = ColumnOf(*table, tableName, condition.left.column);
        if (!column)
        {
            return std::nullopt;
        }
        auto value = IndexableValue(condition.right, table->kinds[*column], parameters);
        if (!value)
        {
            return std::nullopt;
        }
        wanted.emplace_back(*column, std::move(*value));
    }
    // `Num` = 1 AND `Grp` = 'a' thus uses the same columns and key as the reverse order. A column
    // named twice stays twice: `Grp` = 'a' AND `Grp` = 'b' builds a key no row can have, since a
    // row repeats its own single value.
    std::stable_sort(wanted.begin(), wanted.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<size_t> columns;
    std::u16string key;
    for (const auto& [column, value] : wanted)
    {
        columns.push_back(column);
        TableIndex::AppendKey(key, value);
    }
    std::vector<size_t> selected;
    if (plan.star)
    {
        for (size_t c = 0; c < table->names.size(); ++c)
        {
            selected.push_back(c);
        }
    }
    for (const ColumnRef& ref : plan.select)
    {
        const auto column = ColumnOf(*table, tableName, ref);
        if (!column)
        {
            return std::nullopt;
        }
        selected.push_back(*column);
    }
    std::vector<size_t> keyColumns;
    for (const std::string& name : keys)
    {
        const auto column = ColumnOf(*table, tableName, ColumnRef{{}, name});
        if (!column)
        {
            return std::nullopt;
        }
        keyColumns.push_back(*column);
    }

    std::vector<std::shared_ptr<Record>> rows;
    // Without conditions both the column list and the key are empty, so all rows fall under one
    // key and come back.
    const auto& index = table->On(columns);
    const auto found = index.find(key);
    if (found == index.end())
    {
        return rows;
    }
    rows.reserve(found->second.size());
    for (const size_t r : found->second)
    {
        const Record& source = *table->rows[r];
        // Each result is a new record rather than the cached one, with the fields in the order
        // selected: for `Note`, `Part`, field 1 holds the note.
        auto record = std::make_shared<Record>(static_cast<UINT>(selected.size()));
        for (size_t i = 0; i < selected.size(); ++i)
        {
            record->fields[i + 1] = source.fields[selected[i] + 1];
        }
        for (const size_t column : keyColumns)
        {
            record->rowKey.push_back(source.fields[column + 1]);
        }
        rows.push_back(std::move(record));
    }
    return rows;
}

}  // namespace winplatform::msi
