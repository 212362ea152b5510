/*
 * Picks the verb, the table names and the number of parameter markers out of an SQL text, without
 * checking its grammar. The text is first cut into tokens that remember whether they were quoted,
 * and one pass over them then looks for the keyword that introduces the tables for that verb. The
 * other functions judge single names and column types by spelling alone.
 */
#include "msi/SqlNames.h"

#include <algorithm>
#include <cctype>

namespace winplatform::msi
{
namespace
{

struct Token
{
    std::string text;
    bool quoted = false;  // a `name`: never a keyword
};

// Never fails: an unclosed quote runs to the end of the text. "SELECT `A` FROM `T` WHERE `B`=?"
// gives eight tokens, with A, T and B marked as quoted.
std::vector<Token> Tokenize(std::string_view sql)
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
        else if (c == '`')
        {
            const size_t end = sql.find('`', i + 1);
            const size_t stop = end == std::string_view::npos ? sql.size() : end;
            tokens.push_back({std::string(sql.substr(i + 1, stop - i - 1)), true});
            i = stop + 1;
        }
        else if (c == '\'')
        {
            const size_t end = sql.find('\'', i + 1);
            // The literal's contents are dropped and a lone quote stands in for it, so a question
            // mark or keyword inside text is not mistaken for a marker or a clause.
            tokens.push_back({"'", false});
            i = end == std::string_view::npos ? sql.size() : end + 1;
        }
        else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.')
        {
            size_t end = i;
            // Dots belong to the word, so an unquoted Table.Column stays one token.
            while (end < sql.size() &&
                   (std::isalnum(static_cast<unsigned char>(sql[end])) || sql[end] == '_' || sql[end] == '.'))
            {
                ++end;
            }
            tokens.push_back({std::string(sql.substr(i, end - i)), false});
            i = end;
        }
        else
        {
            tokens.push_back({std::string(1, c), false});
            ++i;
        }
    }
    return tokens;
}

// Only the token is upper-cased, so the keyword must be passed in capitals: "from" matches "FROM",
// while a quoted `From` does not.
bool Is(const Token& token, std::string_view keyword)
{
    if (token.quoted || token.text.size() != keyword.size())
    {
        return false;
    }
    for (size_t i = 0; i < keyword.size(); ++i)
    {
        if (std::toupper(static_cast<unsigned char>(token.text[i])) != keyword[i])
        {
            return false;
        }
    }
    return true;
}

}  // namespace

bool IsIdentifier(std::string_view name)
{
    if (name.empty() || name.size() > 64 ||
        !(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_'))
    {
        return false;
    }
    return std::all_of(name.begin(), name.end(),
                       [](char c)
                       { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; });
}

bool MayNameTable(std::string_view name)
{
    return name == "_Tables" || name == "_Columns" || name == "_Streams" || name == "_Storages" ||
           IsIdentifier(name);
}

// Only the first letter is looked at, so "v0" and "V255" both count and an empty type does not.
bool IsStreamColumnType(std::string_view type)
{
    return !type.empty() && (type[0] == 'v' || type[0] == 'V');
}

QueryShape ShapeOfQuery(std::string_view sql)
{
    QueryShape shape;
    const std::vector<Token> tokens = Tokenize(sql);
    if (tokens.empty())
    {
        return shape;
    }
    shape.markers = static_cast<size_t>(std::count_if(
        tokens.begin(), tokens.end(), [](const Token& token) { return !token.quoted && token.text == "?"; }));
    // The first token becomes the verb whatever it is; one not handled below leaves the table list
    // empty.
    for (const char c : tokens[0].text)
    {
        shape.verb += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // A statement that ends right after its keyword adds no table instead of reading past the
    // tokens.
    auto nameAfter = [&](size_t index)
    {
        if (index < tokens.size())
        {
            shape.tables.push_back(tokens[index].text);
        }
    };
    for (size_t i = 0; i < tokens.size(); ++i)
    {
        if (shape.verb == "SELECT" && Is(tokens[i], "FROM"))
        {
            // Takes each token up to WHERE, ORDER or the end, except commas: "FROM `A`, `B` WHERE"
            // yields A and B. A table quoted as `Order` doesn't end the list.
            for (size_t k = i + 1; k < tokens.size(); ++k)
            {
                if (Is(tokens[k], "WHERE") || Is(tokens[k], "ORDER"))
                {
                    break;
                }
                if (tokens[k].text != ",")
                {
                    shape.tables.push_back(tokens[k].text);
                }
            }
            break;
        }
        if ((shape.verb == "INSERT" && Is(tokens[i], "INTO")) ||
            (shape.verb == "DELETE" && Is(tokens[i], "FROM")) ||
            ((shape.verb == "ALTER" || shape.verb == "DROP") && Is(tokens[i], "TABLE")))
        {
            nameAfter(i + 1);
            break;
        }
        // UPDATE has no keyword before its table, so the name is the token right after the verb.
        if (shape.verb == "UPDATE" && i == 0)
        {
            nameAfter(1);
            break;
        }
    }
    return shape;
}

}  // namespace winplatform::msi
