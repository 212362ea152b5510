// Parsing the property assignments of an install's command line.
#include "msi/install/InstallCommandLine.h"

namespace winplatform::msi
{
namespace
{

bool IsBlank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

}  // namespace

// One forward pass: the index never moves back, and each read is preceded by a check against the
// view's size, since a view need not end in a null.
std::optional<std::vector<std::pair<std::u16string, std::u16string>>> ParseInstallCommandLine(
    std::u16string_view line)
{
    std::vector<std::pair<std::u16string, std::u16string>> result;
    std::size_t at = 0;
    while (true)
    {
        while (at < line.size() && IsBlank(line[at]))
            ++at;
        // The only successful exit, so an empty or all-blank line gives an empty list, not
        // nullopt.
        if (at == line.size())
            return result;
        const std::size_t nameStart = at;
        while (at < line.size() && line[at] != u'=' && !IsBlank(line[at]) && line[at] != u'"')
            ++at;
        // No blank may stand before '=': "A =1" stops at the blank and is refused.
        if (at == line.size() || line[at] != u'=' || at == nameStart)
            return std::nullopt;
        std::u16string name(line.substr(nameStart, at - nameStart));
        ++at;  // '='
        std::u16string value;
        // A value is a run of plain characters and quoted parts up to the next blank outside quotes.
        while (at < line.size() && !IsBlank(line[at]))
        {
            if (line[at] != u'"')
            {
                value.push_back(line[at++]);
                continue;
            }
            ++at;  // opening quote
            while (true)
            {
                if (at == line.size())
                    return std::nullopt;
                if (line[at] == u'"')
                {
                    // Looks one character ahead, bounds first because this quote may be the last.
                    // Outside quotes "" merely opens and closes an empty part.
                    if (at + 1 < line.size() && line[at + 1] == u'"')
                    {
                        value.push_back(u'"');
                        at += 2;
                        continue;
                    }
                    ++at;  // closing quote
                    break;
                }
                value.push_back(line[at++]);
            }
        }
        bool replaced = false;
        // Names are compared exactly, so "a" and "A" stay separate entries. Overwriting in place
        // keeps names unique and the first position.
        for (auto& [known, old] : result)
        {
            if (known == name)
            {
                old = value;
                replaced = true;
            }
        }
        if (!replaced)
            result.emplace_back(std::move(name), std::move(value));
    }
}

}  // namespace winplatform::msi
