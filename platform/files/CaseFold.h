#pragma once
// Case-insensitive comparison of UTF-16 names as the file system and the profile functions do it:
// upper-case mapping of the Latin, Greek and Cyrillic letters, independent of the host's locale.
#include <string>
#include <string_view>

namespace winplatform
{

// UpperChar beyond ASCII.
inline char16_t UpperCharBeyondAscii(char16_t c)
{
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7))
    {
        return static_cast<char16_t>(c - 32);
    }
    if (c == 0xFF)
    {
        return 0x178;
    }
    if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F)
    {
        // Latin Extended-A pairs: even upper, odd lower, except two runs shifted by one.
        const bool shifted = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (shifted ? (c % 2 == 0) : (c % 2 == 1))
        {
            return static_cast<char16_t>(c - 1);
        }
        return c;
    }
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2)
    {
        return static_cast<char16_t>(c - 32);
    }
    if (c >= 0x430 && c <= 0x44F)
    {
        return static_cast<char16_t>(c - 32);
    }
    if (c >= 0x450 && c <= 0x45F)
    {
        return static_cast<char16_t>(c - 80);
    }
    if (c >= 0xFF41 && c <= 0xFF5A)
    {
        return static_cast<char16_t>(c - 32);
    }
    return c;
}

// The ASCII case, most names' every character, is small enough to be inlined wherever names are
// compared.
inline char16_t UpperChar(char16_t c)
{
    if (c < 0x80)
    {
        return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
    }
    return UpperCharBeyondAscii(c);
}

inline std::u16string UpperCase(std::u16string_view text)
{
    std::u16string out(text);
    for (auto& c : out)
    {
        c = UpperChar(c);
    }
    return out;
}

inline bool EqualNoCase(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
    {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i)
    {
        if (a[i] != b[i] && UpperChar(a[i]) != UpperChar(b[i]))
        {
            return false;
        }
    }
    return true;
}

// <0, 0, >0 as the upper-cased texts order.
inline int CompareNoCase(std::u16string_view a, std::u16string_view b)
{
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i)
    {
        const char16_t x = UpperChar(a[i]);
        const char16_t y = UpperChar(b[i]);
        if (x != y)
        {
            return x < y ? -1 : 1;
        }
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace winplatform
