#pragma once
// Joins in our layer. libmsi joins by nested loops (seconds for a feature tree of thousands of
// components); a plain join — a column list, tables, equalities joined by AND, IS [NOT] NULL,
// ORDER BY — runs here as hash joins over tables read once per database. Anything else stays libmsi's.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "msi/MsiRecord.h"

namespace winplatform::msi
{

class Database;

struct ColumnRef
{
    std::string table;  // empty: the one table that has the column
    std::string column;
};

struct Operand
{
    enum class Kind
    {
        Column,
        String,
        Integer,
        Parameter,
    };
    Kind kind = Kind::Column;
    ColumnRef column;
    std::u16string text;
    int integer = 0;
    int parameter = 0;  // 1-based, in the order the markers appear
};

struct Condition
{
    Operand left;
    enum class Op
    {
        Equal,
        IsNull,
        IsNotNull,
    } op = Op::Equal;
    Operand right;
};

struct JoinPlan
{
    bool star = false;
    std::vector<ColumnRef> select;
    std::vector<std::string> tables;
    std::vector<Condition> where;
    std::vector<ColumnRef> orderBy;
};

// A plan for a SELECT over two or more tables in the subset above; nullopt otherwise.
std::optional<JoinPlan> ParseJoin(std::string_view sql);

// A plan for a SELECT from one table whose conditions are all equalities of a column with `?` or a
// literal (joined by AND, no ORDER BY); nullopt otherwise. Such queries run over a table index.
std::optional<JoinPlan> ParseEqualitySelect(std::string_view sql);

// The rows of the join in Windows' order (database lock held by the caller); nullopt when a name
// does not resolve or a comparison is not one of plainly equal values, so that libmsi answers.
std::optional<std::vector<std::shared_ptr<Record>>> RunJoin(Database& database, const JoinPlan& plan,
                                                            const Record* parameters);

}  // namespace winplatform::msi
