/*
 * Turns the text of a SELECT into a join plan, or gives nullopt when the text falls outside a
 * small grammar. The text is first cut into tokens, and a recursive-descent parser then consumes
 * them from left to right through one shared position. The first piece that does not fit ends the
 * parse, so a partly filled plan never gets out. The two entry points share all of this and differ
 * in the number of tables they ask for and in the checks made on the finished plan.
 */
#include "msi/JoinQuery.h"

#include <algorithm>
#include <cctype>

#include "kernel/Utf.h"

namespace winplatform::msi
{
namespace
{

struct Token
{
    // Quoted and bare names stay apart because only a bare name can be a keyword: `Order` in
    // backquotes is an identifier, while a bare Order is not.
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

// Empty text gives an empty list, not nullopt; the parser then refuses it for want of SELECT.
std::optional<std::vector<Token>> Tokenize(std::string_view sql)
{
    std::vector<Token> tokens;
    size_t i = 0;
    while (i < sql.size())
    {
        const char c = sql[i];
        // The cast matters where char is signed: a UTF-8 byte above 127 would be negative, which
        // the ctype functions do not accept.
        if (std::isspace(static_cast<unsigned char>(c)))
        {
            ++i;
        }
        else if (c == '`' || c == '\'')
        {
            // There is no escape for a quote mark. 'a''b' becomes two String tokens, a and b, and
            // the parser refuses the second as left over.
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
            // The first character is a digit or a minus sign already known to precede a digit, so
            // -5 is one token.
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

// Each parser object serves one Parse call, since the position and the parameter count are not
// reset.
class Parser
{
public:
    Parser(std::vector<Token> tokens, size_t minTables) : m_tokens(std::move(tokens)), m_minTables(minTables)
    {
    }

    // Clauses are tried in a fixed order: the select list, FROM, then optional WHERE and ORDER BY.
    // In each list the separator is consumed before the loop repeats, so a trailing comma or AND
    // demands one more item and fails without it.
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
        // Left-over tokens must refuse the query. Without this check, "WHERE a = 1 OR b = 2" would
        // be planned as a = 1 alone and give too few rows.
        if (m_pos != m_tokens.size())
        {
            return std::nullopt;
        }
        return plan;
    }

private:
    // Takes the token only on a match, so a failed try leaves the position for the next
    // alternative. The word must be passed in upper case, as only the token's letters are raised.
    // Comparing sizes first keeps std::equal within the token's text.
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
    // A bare reserved word is no name here, so a clause keyword cannot be swallowed as a column or
    // table.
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
        // Once the dot is consumed a second name must follow; there is no step back to the
        // unqualified form.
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
        // The reference stays valid while the position moves, because the token list is not
        // changed during parsing.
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
            // Counting before use makes the first marker 1, so "a = ? AND b = ?" yields parameters
            // 1 and 2.
            operand.parameter = ++m_parameters;
            return operand;
        }
        auto column = Column();
        if (!column)
        {
            return std::nullopt;
        }
        // The kind is already Column by default.
        operand.column = *column;
        return operand;
    }
    std::optional<Condition> ParseCondition()
    {
        auto left = ParseOperand();
        // The column must stand on the left: "a = 1" is planned, "1 = a" is refused.
        if (!left || left->kind != Operand::Kind::Column)
        {
            return std::nullopt;
        }
        Condition condition;
        condition.left = *left;
        if (Keyword("IS"))
        {
            // NOT is consumed here if present, and NULL must follow in either case.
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
    // Index of the next unread token; it only grows, and equals the token count when all are read.
    size_t m_pos = 0;
    int m_parameters = 0;
};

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
    // A minimum of 1 lets a join through the parser too, so the check below must insist on exactly
    // one table.
    auto plan = Parser(std::move(*tokens), 1).Parse();
    if (!plan || plan->tables.size() != 1 || plan->where.empty() || !plan->orderBy.empty())
    {
        return std::nullopt;
    }
    for (const Condition& condition : plan->where)
    {
        // After this loop every condition pairs a column with a literal or a marker, so "a = ? AND
        // b = 'x'" passes, while "a IS NULL" or "a = b" refuses the whole query.
        if (condition.op != Condition::Op::Equal || condition.right.kind == Operand::Kind::Column)
        {
            return std::nullopt;
        }
    }
    return plan;
}

}  // namespace winplatform::msi
