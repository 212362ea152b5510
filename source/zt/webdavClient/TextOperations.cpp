#include "TextOperations.h"

#include <cctype>

namespace zt::webdav
{

bool BeginsWith(std::string_view text, char c)
{
    return !text.empty() && text.front() == c;
}

bool BeginsWith(std::string_view text, std::string_view start)
{
    return text.substr(0, start.size()) == start;
}

bool EndsWith(std::string_view text, char c)
{
    return !text.empty() && text.back() == c;
}

bool EndsWith(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
    {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i)
    {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (x != y && std::tolower(x) != std::tolower(y))
        {
            return false;
        }
    }
    return true;
}

std::string Trim(std::string_view text, TrimEnds ends)
{
    constexpr std::string_view kBlanks = " \t\r\n";
    if (ends & kTrimLeft)
    {
        const size_t first = text.find_first_not_of(kBlanks);
        text.remove_prefix(first == std::string_view::npos ? text.size() : first);
    }
    if (ends & kTrimRight)
    {
        const size_t last = text.find_last_not_of(kBlanks);
        text = last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
    }
    return std::string(text);
}

void Split(std::string_view text, std::string_view separators, std::vector<std::string>* pieces)
{
    pieces->clear();
    size_t begin = 0;
    while (begin <= text.size())
    {
        size_t end = text.find_first_of(separators, begin);
        end = end == std::string_view::npos ? text.size() : end;
        if (end > begin)
        {
            pieces->emplace_back(text.substr(begin, end - begin));
        }
        begin = end + 1;
    }
}

std::string_view LocalName(std::string_view name)
{
    const size_t bar = name.find('|');
    return bar == std::string_view::npos ? name : name.substr(bar + 1);
}

}  // namespace zt::webdav
