/*
 * Matches one configuration line from left to right, with a cursor that the small helpers advance
 * past blanks, words and colons. Parsing stops at the first part that does not match, and fields
 * tells the caller how far it got; what was read before that point is kept.
 */
#include "TraceConfiguration.h"

namespace zt::traceengine
{

namespace
{

constexpr size_t kFieldLimit = 127;

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

void SkipSpace(std::string_view text, size_t& at)
{
    while (at < text.size() && IsSpace(text[at]))
    {
        ++at;
    }
}

// Ends only at white space, so a colon that touches the name becomes part of it: "Manager:1:yes"
// is a single word.
std::string_view Word(std::string_view text, size_t& at)
{
    const size_t begin = at;
    while (at < text.size() && !IsSpace(text[at]))
    {
        ++at;
    }
    return text.substr(begin, at - begin);
}

bool Colon(std::string_view text, size_t& at)
{
    SkipSpace(text, at);
    if (at < text.size() && text[at] == ':')
    {
        ++at;
        return true;
    }
    return false;
}

}  // namespace

TraceConfigLine ParseTraceConfigLine(std::string_view line)
{
    TraceConfigLine parsed;
    size_t at = 0;
    SkipSpace(line, at);
    const std::string_view name = Word(line, at);
    if (name.empty())
    {
        return parsed;
    }
    parsed.fields = 1;
    parsed.name = name.size() <= kFieldLimit ? std::string(name) : std::string();
    if (!Colon(line, at))
    {
        return parsed;
    }
    SkipSpace(line, at);
    bool negative = false;
    if (at < line.size() && (line[at] == '-' || line[at] == '+'))
    {
        negative = line[at] == '-';
        ++at;
    }
    const size_t digitsBegin = at;
    int64_t number = 0;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9')
    {
        // Capping at every digit keeps the next multiplication far within 64 bits, however long
        // the number is.
        number = std::min<int64_t>(number * 10 + (line[at] - '0'), 1'000'000'000);  // beyond any tag
        ++at;
    }
    // No digits, or a sign alone, leaves the line with just its name.
    if (at == digitsBegin)
    {
        return parsed;
    }
    parsed.number = negative ? -number : number;
    parsed.fields = 2;
    if (!Colon(line, at))
    {
        return parsed;
    }
    SkipSpace(line, at);
    const std::string_view word = Word(line, at);
    if (word.empty())
    {
        return parsed;
    }
    parsed.fields = 3;
    parsed.yes = word.size() <= kFieldLimit && word == "yes";
    return parsed;
}

}  // namespace zt::traceengine
