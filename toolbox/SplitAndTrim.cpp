/*
 * Cuts a list text at a separator and strips white space from the pieces, which are appended
 * behind whatever the vector already holds.
 */
#include "toolbox/SplitAndTrim.h"

#include <algorithm>

namespace TavoToolbox
{

namespace
{

constexpr std::u16string_view kWhiteSpace = u" \t\r\n";

std::u16string_view Trim(std::u16string_view text)
{
    const size_t first = text.find_first_not_of(kWhiteSpace);
    // A text of nothing but white space has no first character to keep.
    if (first == std::u16string_view::npos)
    {
        return {};
    }
    return text.substr(first, text.find_last_not_of(kWhiteSpace) - first + 1);
}

}  // namespace

void TrimLeft(std::u16string& text, const WCHAR* characters)
{
    const std::u16string_view set = characters != nullptr ? std::u16string_view(characters) : kWhiteSpace;
    // If all characters belong to the set, the search gives npos; the minimum turns that into the
    // length and the whole text goes.
    text.erase(0, std::min(text.find_first_not_of(set), text.size()));
}

size_t SplitAndTrim(std::u16string_view text, WCHAR separator, std::vector<std::u16string>& pieces)
{
    size_t count = 0;
    size_t start = 0;
    for (size_t end = text.find(separator); end != std::u16string_view::npos;
         end = text.find(separator, start))
    {
        pieces.emplace_back(Trim(text.substr(start, end - start)));
        ++count;
        start = end + 1;
    }
    // Tested before trimming: "a;b;" gives two pieces, but "a;b; " gives a third, empty one.
    if (start < text.size())
    {
        pieces.emplace_back(Trim(text.substr(start)));
        ++count;
    }
    return count;
}

}  // namespace TavoToolbox
