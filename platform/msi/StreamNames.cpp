/*
 * Packs stream names into the code units the compound file stores. Letters, digits, "." and "_"
 * become 6-bit values, and two neighbours share one unit; other characters are copied as they are.
 */
#include "msi/StreamNames.h"

namespace winplatform::msi
{

std::u16string EncodeTableStreamName(std::u16string_view table)
{
    return char16_t(0x4840) + EncodeStreamName(table);
}

std::u16string EncodeStreamName(std::u16string_view name)
{
    const std::u16string_view table = name;
    auto mime = [](char16_t c) -> int
    {
        if (c >= u'0' && c <= u'9')
            return c - u'0';
        if (c >= u'A' && c <= u'Z')
            return c - u'A' + 10;
        if (c >= u'a' && c <= u'z')
            return c - u'a' + 36;
        if (c == u'.')
            return 62;
        if (c == u'_')
            return 63;
        return -1;
    };
    std::u16string out;
    for (size_t i = 0; i < table.size(); ++i)
    {
        const int first = mime(table[i]);
        if (first < 0)
        {
            out += table[i];
            continue;
        }
        const int second = i + 1 < table.size() ? mime(table[i + 1]) : -1;
        if (second >= 0)
        {
            // The first character takes the low six bits: "AB" gives 10 + (11 << 6) = 714, so
            // 0x3ACA. Pairs end at 0x47FF, just below the single characters, where a lone "A" is
            // 0x480A.
            out += static_cast<char16_t>(0x3800 + first + (second << 6));
            ++i;
        }
        else
        {
            out += static_cast<char16_t>(0x4800 + first);
        }
    }
    return out;
}

}  // namespace winplatform::msi
