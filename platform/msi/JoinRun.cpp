// Running a plain join over the database's table indexes. Tables are read once per database (until a
// write) and joined by hashing, starting from the table with the fewest candidate rows. The rows
// then come in the order a caller of Windows Installer sees: ORDER BY columns first (a string column
// by its strings' places in the string pool), and otherwise as nested loops with the first table of
// FROM innermost, so the first table varies fastest.
#include <algorithm>
#include <cstdint>
#include <numeric>

#include "msi/JoinQuery.h"
#include "msi/MsiDatabase.h"
#include "msi/TableIndex.h"

namespace winplatform::msi
{
namespace
{

struct Resolved
{
    size_t table = 0;
    size_t column = 0;  // 0-based
};

// A column against a constant, compared as text: '' and a parameter bound to "" match null.
bool Matches(const Field& field, const Operand& operand, const Record* parameters)
{
    std::u16string wanted;
    switch (operand.kind)
    {
        case Operand::Kind::String:
            wanted = operand.text;
            break;
        case Operand::Kind::Integer:
        {
            const std::string digits = std::to_string(operand.integer);
            wanted.assign(digits.begin(), digits.end());
        }
        break;
        case Operand::Kind::Parameter:
            if (parameters && static_cast<UINT>(operand.parameter) <= parameters->Count())
            {
                wanted = parameters->fields[operand.parameter].Text();
            }
            break;
        case Operand::Kind::Column:
            return false;
    }
    if (wanted.empty())
    {
        return field.kind == Field::Kind::Null;
    }
    return field.kind != Field::Kind::Null && field.kind != Field::Kind::Stream && field.Text() == wanted;
}

bool Passes(const Field& field, const Condition& condition, const Record* parameters)
{
    switch (condition.op)
    {
        case Condition::Op::IsNull:
            return field.kind == Field::Kind::Null;
        case Condition::Op::IsNotNull:
            return field.kind != Field::Kind::Null;
        case Condition::Op::Equal:
            return Matches(field, condition.right, parameters);
    }
    return false;
}

using Filters = std::vector<std::pair<size_t, const Condition*>>;  // a table's column and its condition

// The rows of one table that pass the conditions on it alone, in table order.
struct Candidates
{
    bool all = true;  // no conditions: every row
    std::vector<uint32_t> rows;

    size_t Count(const TableIndex& table) const { return all ? table.rows.size() : rows.size(); }
    bool Has(uint32_t row) const { return all || std::binary_search(rows.begin(), rows.end(), row); }
};

Candidates Filter(TableIndex& table, const Filters& filters, const Record* parameters)
{
    Candidates candidates;
    if (filters.empty())
    {
        return candidates;
    }
    candidates.all = false;
    auto passes = [&](size_t row)
    {
        return std::all_of(
            filters.begin(), filters.end(),
            [&](const auto& filter)
            { return Passes(table.rows[row]->fields[filter.first + 1], *filter.second, parameters); });
    };
    // An equality with a plain value takes its rows from the table's index, so a join executed once
    // per row of another query reads only the rows it can match.
    for (const auto& [column, condition] : filters)
    {
        if (condition->op != Condition::Op::Equal)
        {
            continue;
        }
        const auto value = IndexableValue(condition->right, table.kinds[column], parameters);
        if (!value)
        {
            continue;
        }
        std::u16string key;
        TableIndex::AppendKey(key, *value);
        const auto& index = table.On({column});
        if (const auto found = index.find(key); found != index.end())
        {
            for (const size_t row : found->second)
            {
                if (passes(row))
                {
                    candidates.rows.push_back(static_cast<uint32_t>(row));
                }
            }
        }
        return candidates;
    }
    for (size_t row = 0; row < table.rows.size(); ++row)
    {
        if (passes(row))
        {
            candidates.rows.push_back(static_cast<uint32_t>(row));
        }
    }
    return candidates;
}

// A column equality between two tables, seen from the one added to the tuples later.
struct JoinEdge
{
    Resolved mine;
    Resolved other;
};

struct OrderKey
{
    Resolved by;
    const std::vector<uint32_t>* ranks = nullptr;  // a string column's pool order; null for integers
};

using Tables = std::vector<std::shared_ptr<TableIndex>>;

// Rows of the join so far: n row numbers each, one per table of FROM (0 for tables not yet added).
struct Tuples
{
    size_t n = 0;
    std::vector<uint32_t> rows;

    size_t Count() const { return rows.size() / n; }
    uint32_t Row(size_t tuple, size_t table) const { return rows[tuple * n + table]; }
};

// The filtered table with the fewest candidates; without filters the last table, whose tuples
// then grow in Windows' order and need no sorting.
size_t StartTable(const Tables& tables, const std::vector<Candidates>& candidates)
{
    size_t start = tables.size() - 1;
    for (size_t t = tables.size(); t-- > 0;)
    {
        if (!candidates[t].all && (candidates[start].all ||
                                   candidates[t].Count(*tables[t]) < candidates[start].Count(*tables[start])))
        {
            start = t;
        }
    }
    return start;
}

// The next table to add: one joined to those added, the last of FROM first, as that keeps the
// tuples in Windows' order when the joins allow it; else the last not added.
size_t NextTable(const std::vector<JoinEdge>& joins, const std::vector<bool>& added)
{
    for (size_t t = added.size(); t-- > 0;)
    {
        if (!added[t] && std::any_of(joins.begin(), joins.end(),
                                     [&](const JoinEdge& join)
                                     {
                                         return (join.mine.table == t && added[join.other.table]) ||
                                                (join.other.table == t && added[join.mine.table]);
                                     }))
        {
            return t;
        }
    }
    size_t t = added.size();
    while (added[--t])
    {
    }
    return t;
}

// The tuples with table t added: each tuple followed by the candidates of t that its joins match
// (all of them when t joins none of the tables added), in t's row order.
Tuples Grow(const Tuples& tuples, size_t t, const Tables& tables, const Candidates& candidates,
            const std::vector<JoinEdge>& joins, const std::vector<bool>& added)
{
    std::vector<JoinEdge> here;
    for (const JoinEdge& join : joins)
    {
        if (join.mine.table == t && added[join.other.table])
        {
            here.push_back(join);
        }
        else if (join.other.table == t && added[join.mine.table])
        {
            here.push_back({join.other, join.mine});
        }
    }
    const size_t n = tuples.n;
    Tuples grown{n, {}};
    auto append = [&](size_t tuple, uint32_t row)
    {
        grown.rows.insert(grown.rows.end(), tuples.rows.begin() + static_cast<ptrdiff_t>(tuple * n),
                          tuples.rows.begin() + static_cast<ptrdiff_t>((tuple + 1) * n));
        grown.rows[grown.rows.size() - n + t] = row;
    };
    if (here.empty())
    {
        for (size_t tuple = 0; tuple < tuples.Count(); ++tuple)
        {
            if (candidates.all)
            {
                for (size_t row = 0; row < tables[t]->rows.size(); ++row)
                {
                    append(tuple, static_cast<uint32_t>(row));
                }
            }
            for (const uint32_t row : candidates.rows)
            {
                append(tuple, row);
            }
        }
        return grown;
    }
    std::vector<size_t> joined;
    for (const JoinEdge& join : here)
    {
        joined.push_back(join.mine.column);
    }
    const auto& index = tables[t]->On(joined);
    std::u16string key;
    for (size_t tuple = 0; tuple < tuples.Count(); ++tuple)
    {
        key.clear();
        bool comparable = true;
        for (const JoinEdge& join : here)
        {
            const Field& value = tables[join.other.table]
                                     ->rows[tuples.Row(tuple, join.other.table)]
                                     ->fields[join.other.column + 1];
            if (value.kind == Field::Kind::Null)
            {
                comparable = false;  // null equals nothing, not even null
                break;
            }
            TableIndex::AppendKey(key, value);
        }
        const auto found = comparable ? index.find(key) : index.end();
        if (found == index.end())
        {
            continue;
        }
        for (const size_t row : found->second)
        {
            if (candidates.Has(static_cast<uint32_t>(row)))
            {
                append(tuple, static_cast<uint32_t>(row));
            }
        }
    }
    return grown;
}

// The tuples' numbers in Windows' order: by the ORDER BY columns, then as nested loops with the
// first table of FROM innermost. Tuples grown from the last table to the first are in that order.
std::vector<uint32_t> WindowsOrder(const Tuples& tuples, const Tables& tables,
                                   const std::vector<OrderKey>& order, const std::vector<size_t>& growth)
{
    const size_t n = tuples.n;
    std::vector<uint32_t> sequence(tuples.Count());
    std::iota(sequence.begin(), sequence.end(), 0u);
    std::vector<size_t> nested(n);
    std::iota(nested.rbegin(), nested.rend(), size_t{0});
    if (order.empty() && growth == nested)
    {
        return sequence;
    }
    std::sort(sequence.begin(), sequence.end(),
              [&](uint32_t x, uint32_t y)
              {
                  for (const OrderKey& key : order)
                  {
                      const uint32_t rx = tuples.Row(x, key.by.table);
                      const uint32_t ry = tuples.Row(y, key.by.table);
                      if (key.ranks)
                      {
                          if ((*key.ranks)[rx] != (*key.ranks)[ry])
                          {
                              return (*key.ranks)[rx] < (*key.ranks)[ry];
                          }
                          continue;
                      }
                      const Field& a = tables[key.by.table]->rows[rx]->fields[key.by.column + 1];
                      const Field& b = tables[key.by.table]->rows[ry]->fields[key.by.column + 1];
                      if (a.kind != b.kind)
                      {
                          return a.kind == Field::Kind::Null;  // nulls first
                      }
                      if (a.kind == Field::Kind::Integer && a.integer != b.integer)
                      {
                          return a.integer < b.integer;
                      }
                  }
                  for (size_t t = n; t-- > 0;)
                  {
                      if (tuples.Row(x, t) != tuples.Row(y, t))
                      {
                          return tuples.Row(x, t) < tuples.Row(y, t);
                      }
                  }
                  return false;
              });
    return sequence;
}

}  // namespace

std::optional<std::vector<std::shared_ptr<Record>>> RunJoin(Database& database, const JoinPlan& plan,
                                                            const Record* parameters)
{
    const size_t n = plan.tables.size();
    Tables tables;
    tables.reserve(n);
    for (const std::string& name : plan.tables)
    {
        auto table = database.IndexedTable(name, true);
        if (!table)
        {
            return std::nullopt;
        }
        tables.push_back(std::move(table));
    }
    auto resolve = [&](const ColumnRef& ref) -> std::optional<Resolved>
    {
        std::optional<Resolved> found;
        for (size_t t = 0; t < n; ++t)
        {
            if (!ref.table.empty() && ref.table != plan.tables[t])
            {
                continue;
            }
            const auto& names = tables[t]->names;
            const auto it = std::find(names.begin(), names.end(), ref.column);
            if (it != names.end())
            {
                if (found)
                {
                    return std::nullopt;  // ambiguous
                }
                found = Resolved{t, static_cast<size_t>(it - names.begin())};
            }
        }
        return found;
    };
    auto kindOf = [&](const Resolved& column) { return tables[column.table]->kinds[column.column]; };

    std::vector<Resolved> columns;
    if (plan.star)
    {
        for (size_t t = 0; t < n; ++t)
        {
            for (size_t c = 0; c < tables[t]->names.size(); ++c)
            {
                columns.push_back({t, c});
            }
        }
    }
    for (const ColumnRef& ref : plan.select)
    {
        const auto resolved = resolve(ref);
        if (!resolved)
        {
            return std::nullopt;
        }
        columns.push_back(*resolved);
    }
    std::vector<OrderKey> order;
    for (const ColumnRef& ref : plan.orderBy)
    {
        const auto resolved = resolve(ref);
        if (!resolved || kindOf(*resolved) == Field::Kind::Stream)
        {
            return std::nullopt;
        }
        OrderKey key{*resolved};
        if (kindOf(*resolved) == Field::Kind::String)
        {
            key.ranks =
                tables[resolved->table]->PoolOrder(database, plan.tables[resolved->table], resolved->column);
            if (!key.ranks)
            {
                return std::nullopt;
            }
        }
        order.push_back(key);
    }

    // Conditions on one table filter its rows; column equalities join.
    std::vector<JoinEdge> joins;
    std::vector<Filters> filters(n);
    for (const Condition& condition : plan.where)
    {
        const auto left = resolve(condition.left.column);
        if (!left)
        {
            return std::nullopt;
        }
        if (condition.op == Condition::Op::Equal && condition.right.kind == Operand::Kind::Column)
        {
            const auto right = resolve(condition.right.column);
            // A comparison within one row, or of values of different kinds, is libmsi's business.
            if (!right || right->table == left->table || kindOf(*left) != kindOf(*right) ||
                kindOf(*left) == Field::Kind::Stream)
            {
                return std::nullopt;
            }
            joins.push_back({*left, *right});
            continue;
        }
        filters[left->table].push_back({left->column, &condition});
    }
    std::vector<Candidates> candidates;
    candidates.reserve(n);
    for (size_t t = 0; t < n; ++t)
    {
        candidates.push_back(Filter(*tables[t], filters[t], parameters));
    }

    // The tuples start from one table and grow along the joins.
    const size_t start = StartTable(tables, candidates);
    Tuples tuples{n, {}};
    auto startWith = [&](uint32_t row)
    {
        tuples.rows.resize(tuples.rows.size() + n, 0);
        tuples.rows[tuples.rows.size() - n + start] = row;
    };
    if (candidates[start].all)
    {
        for (size_t row = 0; row < tables[start]->rows.size(); ++row)
        {
            startWith(static_cast<uint32_t>(row));
        }
    }
    for (const uint32_t row : candidates[start].rows)
    {
        startWith(row);
    }
    std::vector<bool> added(n, false);
    added[start] = true;
    std::vector<size_t> growth{start};
    while (growth.size() < n)
    {
        const size_t t = NextTable(joins, added);
        tuples = Grow(tuples, t, tables, candidates[t], joins, added);
        added[t] = true;
        growth.push_back(t);
    }

    const std::vector<uint32_t> sequence = WindowsOrder(tuples, tables, order, growth);
    std::vector<std::shared_ptr<Record>> rows;
    rows.reserve(sequence.size());
    for (const uint32_t tuple : sequence)
    {
        auto record = std::make_shared<Record>(static_cast<UINT>(columns.size()));
        for (size_t i = 0; i < columns.size(); ++i)
        {
            const Resolved& column = columns[i];
            record->fields[i + 1] =
                tables[column.table]->rows[tuples.Row(tuple, column.table)]->fields[column.column + 1];
            record->fields[i + 1].streamPosition = 0;
        }
        rows.push_back(std::move(record));
    }
    return rows;
}

}  // namespace winplatform::msi
