#pragma once
// UTF-16 <-> UTF-8 for the layer's own boundaries (host file names, SQLite, libmsi, libcurl).
// Header-only so that every facility, the machine included, can use it without a link dependency.
// Unpaired surrogates become U+FFFD; invalid UTF-8 bytes become U+FFFD.
#include <string>
#include <string_view>

namespace winplatform
{

// One code point (at most U+10FFFF, no surrogates) as UTF-8.
inline void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80)
    {
        out += static_cast<char>(c);
    }
    else if (c < 0x800)
    {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else if (c < 0x10000)
    {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// UTF-16 text as UTF-8, added to what `out` holds.
inline void AppendUtf8(std::string& out, std::u16string_view text)
{
    size_t i = 0;
    while (i < text.size())
    {
        // A run of ASCII, most names whole, goes in at once.
        size_t end = i;
        while (end < text.size() && text[end] < 0x80)
        {
            ++end;
        }
        if (end > i)
        {
            const size_t at = out.size();
            out.resize(at + (end - i));
            char* to = out.data() + at;
            for (; i < end; ++i)
            {
                *to++ = static_cast<char>(text[i]);
            }
            continue;
        }
        char32_t c = text[i++];
        if (c >= 0xD800 && c <= 0xDBFF && i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF)
        {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i] - 0xDC00);
            ++i;
        }
        else if (c >= 0xD800 && c <= 0xDFFF)
        {
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
}

inline std::string ToUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    AppendUtf8(out, text);
    return out;
}

inline std::u16string FromUtf8(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size())
    {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        char32_t c = 0xFFFD;
        size_t len = 1;
        if (b < 0x80)
        {
            c = b;
        }
        else if ((b & 0xE0) == 0xC0)
        {
            len = 2;
        }
        else if ((b & 0xF0) == 0xE0)
        {
            len = 3;
        }
        else if ((b & 0xF8) == 0xF0)
        {
            len = 4;
        }
        if (len > 1)
        {
            bool valid = i + len <= text.size();
            char32_t v = b & (0x3F >> (len - 1));
            for (size_t k = 1; valid && k < len; ++k)
            {
                const unsigned char cont = static_cast<unsigned char>(text[i + k]);
                valid = (cont & 0xC0) == 0x80;
                v = (v << 6) | (cont & 0x3F);
            }
            static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
            if (valid && v >= kMin[len] && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF))
            {
                c = v;
            }
            else
            {
                len = 1;
            }
        }
        if (c >= 0x10000)
        {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        }
        else
        {
            out += static_cast<char16_t>(c);
        }
        i += len;
    }
    return out;
}

}  // namespace winplatform
