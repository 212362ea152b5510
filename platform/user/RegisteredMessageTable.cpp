/*
 * Reads and writes the text form of the message table and picks the number for a new name. Parsing
 * splits the text into lines, checks the number in front of the tab and undoes the escapes in the
 * name, while writing a line applies the same escapes in reverse. Nothing here touches a file or
 * keeps state, so a caller that shares the table between processes must do its own locking around
 * reading, choosing and appending.
 */
#include "user/RegisteredMessageTable.h"

#include <algorithm>
#include <set>

#include "kernel/Utf.h"

namespace winplatform
{

namespace
{

// Without this a tab or line feed inside a name would be read back as a separator; the backslash
// is doubled so that Unescaped can tell a real one from an escape.
std::string Escaped(std::string_view text)
{
    std::string result;
    for (const char c : text)
    {
        result += c == '\t' ? "\\t" : c == '\n' ? "\\n" : c == '\\' ? "\\\\" : std::string(1, c);
    }
    return result;
}

std::string Unescaped(std::string_view text)
{
    std::string result;
    for (size_t i = 0; i < text.size(); ++i)
    {
        // A backslash at the very end has nothing to escape and is kept as it is. Before a
        // character other than t or n the backslash is dropped, which also turns a doubled one
        // into one.
        if (text[i] == '\\' && i + 1 < text.size())
        {
            ++i;
            result += text[i] == 't' ? '\t' : text[i] == 'n' ? '\n' : text[i];
        }
        else
        {
            result += text[i];
        }
    }
    return result;
}

// Four hexadecimal digits, nothing else.
bool ParseNumber(std::string_view digits, UINT& number)
{
    if (digits.size() != 4)
    {
        return false;
    }
    number = 0;
    for (const char c : digits)
    {
        // Lower-case digits are refused, matching the %04X that writes them. "C001" builds up as
        // 12, 192, 3072, 49153.
        const int value = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (value < 0)
        {
            return false;
        }
        number = number * 16 + static_cast<UINT>(value);
    }
    // The output may already hold a value when this fails, so only the return value tells whether
    // to use it.
    return number >= kFirstRegistered && number <= kLastRegistered;
}

}  // namespace

std::map<std::u16string, UINT> ParseRegisteredMessages(std::string_view text)
{
    std::map<std::u16string, UINT> table;
    while (!text.empty())
    {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // A last line without a line feed is still parsed, after which the empty view ends the
        // loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const size_t tab = line.find('\t');
        UINT number = 0;
        if (tab == std::string_view::npos || !ParseNumber(line.substr(0, tab), number) ||
            tab + 1 == line.size())
        {
            continue;
        }
        // The first line of a name wins, as the process that wrote it first handed that number out.
        table.emplace(FromUtf8(Unescaped(line.substr(tab + 1))), number);
    }
    return table;
}

std::string RegisteredMessageLine(UINT number, std::u16string_view foldedName)
{
    char head[16];
    std::snprintf(head, sizeof head, "%04X\t", number);
    return head + Escaped(ToUtf8(foldedName)) + "\n";
}

UINT NextRegisteredMessage(const std::map<std::u16string, UINT>& table)
{
    // Several names in a file may carry the same number; the set merges them and keeps the highest
    // at its end.
    std::set<UINT> taken;
    for (const auto& [name, number] : table)
    {
        taken.insert(number);
    }
    if (taken.empty())
    {
        return kFirstRegistered;
    }
    if (*taken.rbegin() < kLastRegistered)
    {
        return *taken.rbegin() + 1;
    }
    // A damaged table can leave gaps below; a number never answers two names.
    for (UINT number = kFirstRegistered; number <= kLastRegistered; ++number)
    {
        if (!taken.count(number))
        {
            return number;
        }
    }
    return 0;
}

}  // namespace winplatform
