#include "msi/JoinQuery.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>

#include "kernel/Utf.h"
#include "msi/MsiDatabase.h"

namespace winplatform::msi
{
namespace
{

struct Token
{
    enum class Kind
    {
        Name,
        Quoted,  // `name`
        String,  // 'text'
        Number,
        Symbol,
    } kind;
    std::string text;
};

std::optional<std::vector<Token>> Tokenize(std::string_view sql)
{
    std::vector<Token> tokens;
    size_t i = 0;
    while (i < sql.size())
    {
        const char c = sql[i];
        if (std::isspace(static_cast<unsigned char>(c)))
        {
            ++i;
        }
        else if (c == '`' || c == '\'')
        {
            const size_t end = sql.find(c, i + 1);
            if (end == std::string_view::npos)
            {
                return std::nullopt;
            }
            tokens.push_back({c == '`' ? Token::Kind::Quoted : Token::Kind::String,
                              std::string(sql.substr(i + 1, end - i - 1))});
            i = end + 1;
        }
        else if (std::isdigit(static_cast<unsigned char>(c)) ||
                 (c == '-' && i + 1 < sql.size() && std::isdigit(static_cast<unsigned char>(sql[i + 1]))))
        {
            size_t end = i + 1;
            while (end < sql.size() && std::isdigit(static_cast<unsigned char>(sql[end])))
            {
                ++end;
            }
            tokens.push_back({Token::Kind::Number, std::string(sql.substr(i, end - i))});
            i = end;
        }
        else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_')
        {
            size_t end = i;
            while (end < sql.size() &&
                   (std::isalnum(static_cast<unsigned char>(sql[end])) || sql[end] == '_'))
            {
                ++end;
            }
            tokens.push_back({Token::Kind::Name, std::string(sql.substr(i, end - i))});
            i = end;
        }
        else if (c == '.' || c == ',' || c == '=' || c == '?' || c == '*')
        {
            tokens.push_back({Token::Kind::Symbol, std::string(1, c)});
            ++i;
        }
        else
        {
            return std::nullopt;  // operators and brackets we leave to libmsi
        }
    }
    return tokens;
}

class Parser
{
public:
    Parser(std::vector<Token> tokens, size_t minTables) : m_tokens(std::move(tokens)), m_minTables(minTables)
    {
    }

    std::optional<JoinPlan> Parse()
    {
        JoinPlan plan;
        if (!Keyword("SELECT"))
        {
            return std::nullopt;
        }
        if (Symbol("*"))
        {
            plan.star = true;
        }
        else
        {
            do
            {
                auto column = Column();
                if (!column)
                {
                    return std::nullopt;
                }
                plan.select.push_back(*column);
            } while (Symbol(","));
        }
        if (!Keyword("FROM"))
        {
            return std::nullopt;
        }
        do
        {
            auto table = Identifier();
            if (!table)
            {
                return std::nullopt;
            }
            plan.tables.push_back(*table);
        } while (Symbol(","));
        if (plan.tables.size() < m_minTables)
        {
            return std::nullopt;
        }
        if (Keyword("WHERE"))
        {
            do
            {
                auto condition = ParseCondition();
                if (!condition)
                {
                    return std::nullopt;
                }
                plan.where.push_back(*condition);
            } while (Keyword("AND"));
        }
        if (Keyword("ORDER"))
        {
            if (!Keyword("BY"))
            {
                return std::nullopt;
            }
            do
            {
                auto column = Column();
                if (!column)
                {
                    return std::nullopt;
                }
                plan.orderBy.push_back(*column);
            } while (Symbol(","));
        }
        if (m_pos != m_tokens.size())
        {
            return std::nullopt;
        }
        return plan;
    }

private:
    bool Keyword(std::string_view word)
    {
        if (m_pos < m_tokens.size() && m_tokens[m_pos].kind == Token::Kind::Name &&
            m_tokens[m_pos].text.size() == word.size() &&
            std::equal(word.begin(), word.end(), m_tokens[m_pos].text.begin(),
                       [](char a, char b) { return a == std::toupper(static_cast<unsigned char>(b)); }))
        {
            ++m_pos;
            return true;
        }
        return false;
    }
    bool Symbol(std::string_view symbol)
    {
        if (m_pos < m_tokens.size() && m_tokens[m_pos].kind == Token::Kind::Symbol &&
            m_tokens[m_pos].text == symbol)
        {
            ++m_pos;
            return true;
        }
        return false;
    }
    bool IsReserved(const std::string& word) const
    {
        static const char* const kWords[] = {"SELECT", "FROM", "WHERE", "AND",  "OR",      "ORDER",
                                             "BY",     "IS",   "NOT",   "NULL", "DISTINCT"};
        std::string upper;
        for (const char c : word)
        {
            upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        return std::any_of(std::begin(kWords), std::end(kWords), [&](const char* w) { return upper == w; });
    }
    std::optional<std::string> Identifier()
    {
        if (m_pos < m_tokens.size() &&
            (m_tokens[m_pos].kind == Token::Kind::Quoted ||
             (m_tokens[m_pos].kind == Token::Kind::Name && !IsReserved(m_tokens[m_pos].text))))
        {
            return m_tokens[m_pos++].text;
        }
        return std::nullopt;
    }
    std::optional<ColumnRef> Column()
    {
        auto first = Identifier();
        if (!first)
        {
            return std::nullopt;
        }
        if (Symbol("."))
        {
            auto second = Identifier();
            if (!second)
            {
                return std::nullopt;
            }
            return ColumnRef{*first, *second};
        }
        return ColumnRef{{}, *first};
    }
    std::optional<Operand> ParseOperand()
    {
        if (m_pos >= m_tokens.size())
        {
            return std::nullopt;
        }
        const Token& token = m_tokens[m_pos];
        Operand operand;
        if (token.kind == Token::Kind::String)
        {
            operand.kind = Operand::Kind::String;
            operand.text = FromUtf8(token.text);
            ++m_pos;
            return operand;
        }
        if (token.kind == Token::Kind::Number)
        {
            operand.kind = Operand::Kind::Integer;
            operand.integer = std::atoi(token.text.c_str());
            ++m_pos;
            return operand;
        }
        if (Symbol("?"))
        {
            operand.kind = Operand::Kind::Parameter;
            operand.parameter = ++m_parameters;
            return operand;
        }
        auto column = Column();
        if (!column)
        {
            return std::nullopt;
        }
        operand.column = *column;
        return operand;
    }
    std::optional<Condition> ParseCondition()
    {
        auto left = ParseOperand();
        if (!left || left->kind != Operand::Kind::Column)
        {
            return std::nullopt;
        }
        Condition condition;
        condition.left = *left;
        if (Keyword("IS"))
        {
            condition.op = Keyword("NOT") ? Condition::Op::IsNotNull : Condition::Op::IsNull;
            return Keyword("NULL") ? std::optional(condition) : std::nullopt;
        }
        if (!Symbol("="))
        {
            return std::nullopt;
        }
        auto right = ParseOperand();
        if (!right)
        {
            return std::nullopt;
        }
        condition.right = *right;
        return condition;
    }

    std::vector<Token> m_tokens;
    size_t m_minTables;
    size_t m_pos = 0;
    int m_parameters = 0;
};

struct LoadedTable
{
    std::vector<std::string> names;
    std::vector<std::shared_ptr<Record>> rows;
};

std::optional<LoadedTable> Load(Database& database, const std::string& table)
{
    GErrorHolder error;
    const std::string sql = "SELECT * FROM `" + table + "`";
    GObjectPtr<LibmsiQuery> query(libmsi_query_new(database.Get(), sql.c_str(), error.out()));
    if (!query)
    {
        return std::nullopt;
    }
    LoadedTable loaded;
    std::vector<std::string> types;
    if (!ColumnsOf(query.get(), loaded.names, types) ||
        !libmsi_query_execute(query.get(), nullptr, error.out()))
    {
        return std::nullopt;
    }
    std::vector<Field::Kind> kinds;
    for (const std::string& type : types)
    {
        kinds.push_back(KindOfColumnType(type));
    }
    while (GObjectPtr<LibmsiRecord> row{libmsi_query_fetch(query.get(), error.out())})
    {
        loaded.rows.push_back(FromLibmsiRecord(row.get(), kinds));
    }
    libmsi_query_close(query.get(), nullptr);
    return loaded;
}

struct Resolved
{
    size_t table = 0;
    size_t column = 0;  // 0-based
};

// A value as a hashable text: kind tag and content; null has none.
std::optional<std::u16string> KeyOf(const Field& field)
{
    switch (field.kind)
    {
        case Field::Kind::Null:
        case Field::Kind::Stream:
            return std::nullopt;
        default:
            return field.Text();
    }
}

// A column against a constant: '' and a parameter bound to "" match null.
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
    const auto key = KeyOf(field);
    return key && *key == wanted;
}

}  // namespace

std::optional<JoinPlan> ParseJoin(std::string_view sql)
{
    auto tokens = Tokenize(sql);
    if (!tokens)
    {
        return std::nullopt;
    }
    return Parser(std::move(*tokens), 2).Parse();
}

std::optional<JoinPlan> ParseEqualitySelect(std::string_view sql)
{
    auto tokens = Tokenize(sql);
    if (!tokens)
    {
        return std::nullopt;
    }
    auto plan = Parser(std::move(*tokens), 1).Parse();
    if (!plan || plan->tables.size() != 1 || plan->where.empty() || !plan->orderBy.empty())
    {
        return std::nullopt;
    }
    for (const Condition& condition : plan->where)
    {
        if (condition.op != Condition::Op::Equal || condition.right.kind == Operand::Kind::Column)
        {
            return std::nullopt;
        }
    }
    return plan;
}

std::optional<std::vector<std::shared_ptr<Record>>> RunJoin(Database& database, const JoinPlan& plan,
                                                            const Record* parameters)
{
    std::vector<LoadedTable> tables;
    for (const std::string& name : plan.tables)
    {
        auto loaded = Load(database, name);
        if (!loaded)
        {
            return std::nullopt;
        }
        tables.push_back(std::move(*loaded));
    }
    auto resolve = [&](const ColumnRef& ref) -> std::optional<Resolved>
    {
        std::optional<Resolved> found;
        for (size_t t = 0; t < tables.size(); ++t)
        {
            if (!ref.table.empty() && ref.table != plan.tables[t])
            {
                continue;
            }
            const auto& names = tables[t].names;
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

    // Conditions on one table filter its rows first; column equalities join.
    struct Join
    {
        Resolved a;
        Resolved b;
    };
    std::vector<Join> joins;
    std::vector<std::vector<std::shared_ptr<Record>>> candidates(tables.size());
    std::vector<std::vector<std::pair<Resolved, const Condition*>>> filters(tables.size());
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
            if (!right)
            {
                return std::nullopt;
            }
            if (right->table == left->table)
            {
                return std::nullopt;  // a comparison within one row: libmsi's business
            }
            joins.push_back({*left, *right});
            continue;
        }
        filters[left->table].push_back({*left, &condition});
    }
    for (size_t t = 0; t < tables.size(); ++t)
    {
        for (const auto& row : tables[t].rows)
        {
            bool keep = true;
            for (const auto& [where, condition] : filters[t])
            {
                const Field& field = row->fields[where.column + 1];
                switch (condition->op)
                {
                    case Condition::Op::IsNull:
                        keep = field.kind == Field::Kind::Null;
                        break;
                    case Condition::Op::IsNotNull:
                        keep = field.kind != Field::Kind::Null;
                        break;
                    case Condition::Op::Equal:
                        keep = Matches(field, condition->right, parameters);
                        break;
                }
                if (!keep)
                {
                    break;
                }
            }
            if (keep)
            {
                candidates[t].push_back(row);
            }
        }
    }

    // Tuples grow one table at a time, in FROM order, so rows come as nested loops would give them.
    using Tuple = std::vector<const Record*>;
    std::vector<Tuple> tuples;
    for (const auto& row : candidates[0])
    {
        tuples.push_back({row.get()});
    }
    for (size_t t = 1; t < tables.size(); ++t)
    {
        std::vector<Join> here;
        for (const Join& join : joins)
        {
            const bool aNew = join.a.table == t && join.b.table < t;
            const bool bNew = join.b.table == t && join.a.table < t;
            if (aNew)
            {
                here.push_back({join.a, join.b});
            }
            else if (bNew)
            {
                here.push_back({join.b, join.a});
            }
        }
        std::vector<Tuple> grown;
        if (here.empty())
        {
            for (const Tuple& tuple : tuples)
            {
                for (const auto& row : candidates[t])
                {
                    Tuple next = tuple;
                    next.push_back(row.get());
                    grown.push_back(std::move(next));
                }
            }
        }
        else
        {
            // Index the new table on the first join column (rows in table order); check the others per match.
            std::unordered_map<std::u16string, std::vector<const Record*>> index;
            for (const auto& row : candidates[t])
            {
                if (const auto key = KeyOf(row->fields[here[0].a.column + 1]))
                {
                    index[*key].push_back(row.get());
                }
            }
            for (const Tuple& tuple : tuples)
            {
                const auto key = KeyOf(tuple[here[0].b.table]->fields[here[0].b.column + 1]);
                const auto found = key ? index.find(*key) : index.end();
                if (found == index.end())
                {
                    continue;
                }
                const std::vector<const Record*>& matches = found->second;
                for (const Record* match : matches)
                {
                    bool keep = true;
                    for (size_t j = 1; j < here.size() && keep; ++j)
                    {
                        const auto mine = KeyOf(match->fields[here[j].a.column + 1]);
                        const auto theirs = KeyOf(tuple[here[j].b.table]->fields[here[j].b.column + 1]);
                        keep = mine && theirs && *mine == *theirs;
                    }
                    if (keep)
                    {
                        Tuple next = tuple;
                        next.push_back(match);
                        grown.push_back(std::move(next));
                    }
                }
            }
        }
        tuples = std::move(grown);
    }

    std::vector<Resolved> columns;
    if (plan.star)
    {
        for (size_t t = 0; t < tables.size(); ++t)
        {
            for (size_t c = 0; c < tables[t].names.size(); ++c)
            {
                columns.push_back({t, c});
            }
        }
    }
    else
    {
        for (const ColumnRef& ref : plan.select)
        {
            const auto resolved = resolve(ref);
            if (!resolved)
            {
                return std::nullopt;
            }
            columns.push_back(*resolved);
        }
    }
    std::vector<Resolved> order;
    for (const ColumnRef& ref : plan.orderBy)
    {
        const auto resolved = resolve(ref);
        if (!resolved)
        {
            return std::nullopt;
        }
        order.push_back(*resolved);
    }
    if (!order.empty())
    {
        std::stable_sort(tuples.begin(), tuples.end(),
                         [&](const Tuple& x, const Tuple& y)
                         {
                             for (const Resolved& by : order)
                             {
                                 const Field& a = x[by.table]->fields[by.column + 1];
                                 const Field& b = y[by.table]->fields[by.column + 1];
                                 if (a.kind != b.kind)
                                 {
                                     return a.kind < b.kind;  // nulls first
                                 }
                                 if (a.kind == Field::Kind::Integer && a.integer != b.integer)
                                 {
                                     return a.integer < b.integer;
                                 }
                                 if (a.kind == Field::Kind::String && a.text != b.text)
                                 {
                                     return a.text < b.text;
                                 }
                             }
                             return false;
                         });
    }
    std::vector<std::shared_ptr<Record>> rows;
    rows.reserve(tuples.size());
    for (const Tuple& tuple : tuples)
    {
        auto record = std::make_shared<Record>(static_cast<UINT>(columns.size()));
        for (size_t i = 0; i < columns.size(); ++i)
        {
            record->fields[i + 1] = tuple[columns[i].table]->fields[columns[i].column + 1];
            record->fields[i + 1].streamPosition = 0;
        }
        rows.push_back(std::move(record));
    }
    return rows;
}

}  // namespace winplatform::msi
