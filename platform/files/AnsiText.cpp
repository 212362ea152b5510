/*
 * Converts between code page bytes and UTF-16 by running iconv in a loop over a fixed buffer. Each
 * pass appends what was converted; a full buffer just means another pass, while any other error
 * has one character replaced by hand, the state reset and the loop resumed after it. Bad input
 * therefore never fails the call. If iconv does not know the code page, both directions fall back
 * to treating it as Latin-1.
 */
#include "files/AnsiText.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace winplatform
{

namespace
{

// Pages without a case of their own get the CP form, so 1252 becomes "CP1252".
std::string IconvName(UINT codePage)
{
    switch (codePage)
    {
        case 65001:
            return "UTF-8";
        case 20127:
            return "ASCII";
        case 28591:
            return "ISO-8859-1";
        default:
            return "CP" + std::to_string(codePage);
    }
}

class Converter
{
public:
    Converter(const std::string& to, const std::string& from) : m_cd(::iconv_open(to.c_str(), from.c_str()))
    {
    }
    ~Converter()
    {
        if (ok())
        {
            ::iconv_close(m_cd);
        }
    }
    // A copy would close the same descriptor twice.
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return m_cd; }

private:
    iconv_t m_cd;
};

}  // namespace

std::u16string DecodeAnsi(std::string_view bytes, UINT codePage)
{
    std::u16string out;
    out.reserve(bytes.size());
    // Naming the byte order keeps iconv from writing a byte order mark. The units are then read
    // directly as char16_t, which needs a little-endian host.
    Converter cd("UTF-16LE", IconvName(codePage));
    if (!cd.ok())
    {
        for (unsigned char b : bytes)
        {
            out += static_cast<char16_t>(b);  // Latin-1 when the code page is unknown to the host
        }
        return out;
    }
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char16_t buffer[1024];
    while (inLeft > 0)
    {
        char* outPtr = reinterpret_cast<char*>(buffer);
        size_t outLeft = sizeof buffer;
        const size_t rc = ::iconv(cd.get(), &in, &inLeft, &outPtr, &outLeft);
        // Appended before the error check, since iconv may have converted characters ahead of the
        // one it stopped at.
        out.append(buffer, (sizeof buffer - outLeft) / sizeof(char16_t));
        // This also takes in a multibyte character cut off at the end of the input. Moving on by
        // one byte each time guarantees that the loop ends.
        if (rc == static_cast<size_t>(-1) && errno != E2BIG)
        {
            // A byte the code page leaves undefined keeps its value, as Windows maps it.
            out += static_cast<char16_t>(static_cast<unsigned char>(*in));
            ++in;
            --inLeft;
            ::iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
        }
    }
    return out;
}

std::string EncodeAnsi(std::u16string_view text, UINT codePage)
{
    std::string out;
    out.reserve(text.size());
    Converter cd(IconvName(codePage), "UTF-16LE");
    if (!cd.ok())
    {
        for (char16_t c : text)
        {
            // Only units below 0x100 exist in Latin-1. A surrogate pair becomes two question marks
            // here, unlike in the iconv path.
            out += c < 0x100 ? static_cast<char>(c) : '?';
        }
        return out;
    }
    char* in = reinterpret_cast<char*>(const_cast<char16_t*>(text.data()));
    size_t inLeft = text.size() * sizeof(char16_t);
    char buffer[2048];
    while (inLeft > 0)
    {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t rc = ::iconv(cd.get(), &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, sizeof buffer - outLeft);
        if (rc == static_cast<size_t>(-1) && errno != E2BIG)
        {
            // The unit iconv stopped at. For page 1252, DecodeAnsi turns the undefined byte 0x81
            // into U+0081, and the range test below turns that back into 0x81.
            char16_t c;
            std::memcpy(&c, in, sizeof c);
            size_t skip = sizeof(char16_t);
            // A surrogate pair is skipped whole, so U+1F600 gives one question mark, not two.
            if (c >= 0xD800 && c <= 0xDBFF && inLeft >= 4)
            {
                skip = 4;
            }
            // The undefined bytes of a single-byte page come back as themselves.
            out +=
                (c >= 0x80 && c < 0x100 && codePage >= 1250 && codePage <= 1258) ? static_cast<char>(c) : '?';
            in += skip;
            inLeft -= std::min(inLeft, skip);
            ::iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
        }
    }
    return out;
}

}  // namespace winplatform
