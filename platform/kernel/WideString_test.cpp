/*
 * Checks the wide and narrow string functions of the run time against fixed expected results: case
 * mapping, bounded copies, searching and tokenising, and conversion between numbers and text.
 * Tables of rows drive the case and parsing tests, with the input printed in ASCII when a row
 * fails. The other checks run in sequence on shared buffers, so a step may rely on the contents
 * left by the one before it.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "wincrt.h"
#include "windows.h"

namespace
{

std::string Ascii(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text)
    {
        // Other characters become '#', which keeps failure messages printable on any console.
        out += c < 0x80 ? static_cast<char>(c) : '#';
    }
    return out;
}

TEST(KernelWideString, CaseMappingIsUnicodeAware)
{
    const struct
    {
        std::u16string lower;
        std::u16string upper;
    } rows[] = {
        {u"abc xyz", u"ABC XYZ"},
        {u"\u00E9\u00FC\u00E5", u"\u00C9\u00DC\u00C5"},  // Latin-1
        {u"\u0142\u017C\u0151", u"\u0141\u017B\u0150"},  // Latin Extended-A
        {u"\u03B1\u03B2\u03C9", u"\u0391\u0392\u03A9"},  // Greek
        {u"\u0436\u044F\u0451", u"\u0416\u042F\u0401"},  // Cyrillic
        {u"123-_.\u4E2D", u"123-_.\u4E2D"},              // no case
    };
    for (const auto& row : rows)
    {
        std::u16string up = row.lower;
        std::u16string down = row.upper;
        // Both functions work in place on the string's own storage, which is why each row is
        // copied first.
        _wcsupr(up.data());
        _wcslwr(down.data());
        EXPECT_EQ(up, row.upper) << Ascii(row.lower);
        EXPECT_EQ(down, row.lower) << Ascii(row.lower);
        EXPECT_EQ(_wcsicmp(row.lower.c_str(), row.upper.c_str()), 0) << Ascii(row.lower);
    }
    EXPECT_EQ(towupper(u'\u00DF'), u'\u00DF');  // sharp s has no one-character upper case
    EXPECT_LT(_wcsicmp(u"apple", u"BANANA"), 0);
    // The count of 9 ends the comparison before the "-x" that only the second string has.
    EXPECT_EQ(_wcsnicmp(u"SETUP.exe", u"setup.EXE-x", 9), 0);
    char16_t one = u'\u0436';
    // A value below 0x10000 is passed as a character in place of a pointer, and the answer comes
    // back in the same form.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(CharUpperW(reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(one)))),
              0x416u);
    EXPECT_TRUE(iswalpha(u'\u0436'));
    EXPECT_TRUE(iswspace(u'\t'));
    EXPECT_FALSE(iswdigit(u'x'));
}

TEST(KernelWideString, SecureCopies)
{
    // Six places hold five characters and the terminator, so "hello" just fits and "toolong" does
    // not.
    char16_t buffer[6];
    EXPECT_EQ(wcscpy_s(buffer, u"hello"), 0);
    EXPECT_EQ(std::u16string(buffer), u"hello");
    EXPECT_EQ(wcscpy_s(buffer, u"toolong"), ERANGE);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(wcscpy_s(buffer, u"ab"), 0);
    // "ab" and "cde" fill the buffer exactly, which is why one more character fails next.
    EXPECT_EQ(wcscat_s(buffer, u"cde"), 0);
    EXPECT_EQ(std::u16string(buffer), u"abcde");
    EXPECT_EQ(wcscat_s(buffer, u"f"), ERANGE);
    EXPECT_EQ(wcsncpy_s(buffer, u"abcdefgh", 3), 0);
    EXPECT_EQ(std::u16string(buffer), u"abc");
    // Only _TRUNCATE turns text that is too long into a cut copy; the count of 3 above succeeds
    // because three characters fit.
    EXPECT_EQ(wcsncpy_s(buffer, u"abcdefgh", _TRUNCATE), STRUNCATE);
    EXPECT_EQ(std::u16string(buffer), u"abcde");
    EXPECT_EQ(wcsncpy_s(buffer, 6, nullptr, 2), EINVAL);
    EXPECT_EQ(wcscpy_s(nullptr, 6, u"x"), EINVAL);
    char narrow[4];
    EXPECT_EQ(strcpy_s(narrow, "abc"), 0);
    EXPECT_EQ(strcat_s(narrow, "d"), ERANGE);
    // _TRUNCATE reports 0, not STRUNCATE, when nothing had to be cut.
    EXPECT_EQ(strncpy_s(narrow, "xyz", _TRUNCATE), 0);
    EXPECT_EQ(_stricmp("Setup", "SETUP"), 0);

    char16_t lstr[4];
    EXPECT_EQ(std::u16string(lstrcpynW(lstr, u"abcdef", 4)), u"abc");
    EXPECT_EQ(lstrlenW(nullptr), 0);
}

TEST(KernelWideString, SearchAndTokens)
{
    const char16_t* text = u"C:\\dir\\file.ext";
    EXPECT_EQ(wcsrchr(text, u'\\') - text, 6);
    EXPECT_EQ(wcschr(text, u'.') - text, 11);
    // Fifteen characters stand before the terminator, so its index is 15.
    EXPECT_EQ(wcschr(text, u'\0') - text, 15);  // the terminator is part of the string
    EXPECT_EQ(wcsstr(text, u"file") - text, 7);
    EXPECT_EQ(wcsstr(text, u"nope"), nullptr);
    EXPECT_EQ(wcspbrk(text, u".\\") - text, 2);
    EXPECT_EQ(wcsspn(u"  x", u" "), 2u);
    EXPECT_EQ(wcscspn(u"ab;c", u";"), 2u);

    std::u16string list = u";a;;b c;";
    // Carries the position between calls; only the first call passes the list itself.
    char16_t* context = nullptr;
    std::u16string tokens;
    for (char16_t* t = wcstok_s(list.data(), u"; ", &context); t; t = wcstok_s(nullptr, u"; ", &context))
    {
        tokens += std::u16string(t) + u"|";
    }
    // The leading, doubled and trailing delimiters produce no empty tokens.
    EXPECT_EQ(tokens, u"a|b|c|");
    char16_t* copy = _wcsdup(u"dup");
    EXPECT_EQ(std::u16string(copy), u"dup");
    std::free(copy);
}

TEST(KernelWideString, NumbersFromText)
{
    const struct
    {
        const char16_t* text;
        int64_t wtoi;
        int64_t wtoi64;
    } rows[] = {
        {u"42", 42, 42},
        {u"  -17xyz", -17, -17},
        {u"+8", 8, 8},
        {u"abc", 0, 0},
        {u"99999999999", INT_MAX, 99999999999LL},  // clamps instead of wrapping
        {u"-99999999999", INT_MIN, -99999999999LL},
        {u"99999999999999999999", INT_MAX, INT64_MAX},
    };
    for (const auto& row : rows)
    {
        EXPECT_EQ(_wtoi(row.text), row.wtoi) << Ascii(row.text);
        EXPECT_EQ(_wtoi64(row.text), row.wtoi64) << Ascii(row.text);
    }
    // Receives the place where parsing stopped, which shows how much of the text was used.
    WCHAR* end = nullptr;
    EXPECT_EQ(wcstol(u"0x1Fz", &end, 16), 31);
    EXPECT_EQ(*end, u'z');
    // Base 0 takes the base from the prefix; a leading 0 means octal, so 017 is 8 + 7 = 15.
    EXPECT_EQ(wcstol(u"017", nullptr, 0), 15);
    // Cleared first so that the ERANGE seen below can only come from this conversion.
    errno = 0;
    EXPECT_EQ(wcstol(u"3000000000", nullptr, 10), INT32_MAX);  // long is 32 bits
    EXPECT_EQ(errno, ERANGE);
    EXPECT_EQ(wcstoul(u"4294967295", nullptr, 10), 4294967295u);
    // A minus sign is accepted and the value wraps to 32 bits, whereas 4294967296 on the next line
    // is too large and clamps to the same maximum.
    EXPECT_EQ(wcstoul(u"-1", nullptr, 10), 4294967295u);
    EXPECT_EQ(wcstoul(u"4294967296", nullptr, 10), 4294967295u);
    EXPECT_EQ(_wcstoui64(u"18446744073709551615", nullptr, 10), UINT64_MAX);
    const char16_t* text = u"nothing";
    EXPECT_EQ(wcstol(text, &end, 10), 0);
    // With no digits at all, end points back to the start of the text, which tells "no number"
    // from a real 0.
    EXPECT_EQ(end, text);
    EXPECT_DOUBLE_EQ(wcstod(u" 2.5e2x", &end), 250.0);
    EXPECT_EQ(*end, u'x');
}

TEST(KernelWideString, NumbersToText)
{
    // Large enough for 64 binary digits, a sign and the terminator.
    char16_t buffer[72];
    EXPECT_EQ(std::u16string(_itow(-42, buffer, 10)), u"-42");
    EXPECT_EQ(std::u16string(_itow(-1, buffer, 16)), u"ffffffff");  // only base 10 has a sign
    EXPECT_EQ(std::u16string(_ultow(255, buffer, 2)), u"11111111");
    EXPECT_EQ(std::u16string(_i64tow(-9000000000LL, buffer, 10)), u"-9000000000");
    EXPECT_EQ(std::u16string(_ui64tow(UINT64_MAX, buffer, 36)), u"3w5e11264sgsf");
    char16_t small[3];
    // "123" needs four places with its terminator; the failure leaves an empty string.
    EXPECT_EQ(_itow_s(123, small, 3, 10), ERANGE);
    EXPECT_EQ(small[0], 0);
    char narrow[24];
    EXPECT_EQ(std::string(_itoa(12, narrow, 10)), "12");
    // The smallest 64-bit value has no positive counterpart, so this catches a conversion that
    // simply negates it.
    EXPECT_EQ(std::string(_i64toa(INT64_MIN, narrow, 10)), "-9223372036854775808");
}

}  // namespace
