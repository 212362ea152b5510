/*
 * Holds the printf family to the Microsoft dialect and to each function's rule for a short buffer.
 * The dialect tables run through the helpers W and A, which format with swprintf_s and sprintf_s
 * and turn a failure into a visible text. Integer layouts are compared with the host's
 * std::snprintf instead of written-out results. The remaining tests cover rejected conversions,
 * buffers of four characters, the 1024 limit of wsprintfW and the swprintf without a count.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "wincrt.h"
#include "windows.h"

namespace
{

// Makes wide text printable in a failure message; a '#' stands for each character outside ASCII.
std::string Narrow(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text)
    {
        out += c < 0x80 ? static_cast<char>(c) : '#';
    }
    return out;
}

template <class... Args>
std::u16string W(const char16_t* format, Args... args)
{
    char16_t buffer[256];
    const int n = swprintf_s(buffer, format, args...);
    // Checked before the cast, since -1 as a size_t would ask for an enormous string. A failed
    // call then shows up as a mismatch in its row.
    return n < 0 ? u"<error>" : std::u16string(buffer, static_cast<size_t>(n));
}

template <class... Args>
std::string A(const char* format, Args... args)
{
    char buffer[256];
    const int n = sprintf_s(buffer, format, args...);
    return n < 0 ? "<error>" : std::string(buffer, static_cast<size_t>(n));
}

TEST(KernelPrintf, WideDialect)
{
    // Needs 33 bits, so a conversion that reads just 32 of them would print a different number.
    const int64_t big = 0x123456789LL;
    // In the wide functions %s takes wide text and %S narrow text. The h sizes wrap: 70000 - 65536
    // gives 4464 for %hd, and 257 - 256 gives 1 for %hhu. 2.25 lies exactly between two results
    // for %.1f and goes to the even digit, 2.2.
    const struct
    {
        std::u16string actual;
        std::u16string expected;
    } rows[] = {
        {W(u"%s|%ls|%ws", u"wide", u"wide", u"wide"), u"wide|wide|wide"},
        {W(u"%hs|%S", "narrow", "narrow"), u"narrow|narrow"},
        {W(u"%c%hc%C%wc", u'\u00E9', 'x', 'y', u'z'), u"\u00E9xyz"},
        {W(u"%-5s|%5s|%.2s|%05s", u"ab", u"ab", u"abc", u"ab"), u"ab   |   ab|ab|000ab"},
        {W(u"%*d|%-*d|%.*s", 4, 7, 3, 7, 1, u"xyz"), u"   7|7  |x"},
        {W(u"%d %i %u", -5, 42, 4294967295u), u"-5 42 4294967295"},
        {W(u"%ld %lu %lx", -1, 0xFFFFFFFFu, 255), u"-1 4294967295 ff"},  // l is 32 bits
        {W(u"%I64d %I64u %lld %llX", -big, big, big, big), u"-4886718345 4886718345 4886718345 123456789"},
        {W(u"%I32d %hd %hhu", -3, 70000, 257), u"-3 4464 1"},
        {W(u"%+d % d %#x %#o %08.3f", 5, 5, 255, 8, 3.14159), u"+5  5 0xff 010 0003.142"},
        {W(u"%e %g %.1f %G", 12345.678, 0.0001, 2.25, 1e20), u"1.234568e+04 0.0001 2.2 1E+20"},
        {W(u"%s %hs", static_cast<const char16_t*>(nullptr), static_cast<const char*>(nullptr)),
         u"(null) (null)"},
        {W(u"100%% %d%%", 5), u"100% 5%"},
        {W(u"%hs", "caf\xE9"), u"caf\u00E9"},  // narrow text widens byte for byte
        {W(u"%s", u"\u0416\u4E2D"), u"\u0416\u4E2D"},
    };
    for (const auto& row : rows)
    {
        EXPECT_EQ(row.actual, row.expected) << Narrow(row.expected);
    }
}

TEST(KernelPrintf, NarrowDialect)
{
    // Here %s is narrow and %S is wide, the reverse of the table above. %p prints upper-case
    // digits padded to the full pointer width, so with 8-byte pointers 0xABC comes out as 13 zeros
    // and ABC.
    const struct
    {
        std::string actual;
        std::string expected;
    } rows[] = {
        {A("%s|%hs|%ls|%S", "a", "b", u"c", u"d"), "a|b|c|d"},
        {A("%ls", u"\u0416x"), "?x"},  // wide text narrows to '?' where a byte cannot hold it
        {A("%c%C%lc", 'a', u'b', u'c'), "abc"},
        {A("%ld %I64d %llu", -7, -8LL, 9ULL), "-7 -8 9"},
        {A("%p", reinterpret_cast<void*>(0xABC)), std::string(sizeof(void*) * 2 - 3, '0') + "ABC"},
        {A("%5.1f|%-6x|", 1.25, 0xAB), "  1.2|ab    |"},
    };
    for (const auto& row : rows)
    {
        EXPECT_EQ(row.actual, row.expected) << row.expected;
    }
}

// Integers are laid out by the engine itself: every combination of flags, width and precision
// gives what C's printf gives for the same 64-bit value.
TEST(KernelPrintf, IntegerLayoutsMatchC)
{
    // Some sets hold flags that compete: a minus cancels the zero flag and a plus wins over a
    // space. A precision also switches off zero padding, which the nested loops reach by combining
    // everything.
    const char* const flagSets[] = {"", "-", "0", "+", " ", "#", "-#", "0#", "+0", "- ", "-0+"};
    // -1 leaves the field out of the format. 22 here and 21 below exceed the 20 digits of the
    // longest unsigned 64-bit decimal, so padding is exercised even for the largest values.
    const int widths[] = {-1, 0, 1, 5, 22};
    const int precisions[] = {-1, 0, 1, 3, 21};
    // Digit counts at the edges of the decimal layout's steps (two digits at a time, 32-bit arithmetic
    // below 2^32, nine low digits apart above it).
    const long long values[] = {0,          1,          -1,          42,          -42,
                                255,        99,         100,         999999999,   1000000000,
                                4294967295, 4294967296, -4294967296, 10000000001, 1000000000000000000,
                                LLONG_MIN,  LLONG_MAX};
    const char types[] = {'d', 'i', 'u', 'o', 'x', 'X'};
    for (const char* flags : flagSets)
    {
        for (const int width : widths)
        {
            for (const int precision : precisions)
            {
                std::string spec = std::string("%") + flags;
                if (width >= 0)
                {
                    spec += std::to_string(width);
                }
                if (precision >= 0)
                {
                    spec += "." + std::to_string(precision);
                }
                for (const char type : types)
                {
                    for (const long long value : values)
                    {
                        char expected[128];
                        // The host's printf is the reference. It spells the 64-bit size "ll" where
                        // the function under test gets "I64"; the rest of the format is the same.
                        std::snprintf(expected, sizeof expected, (spec + "ll" + type).c_str(), value);
                        char actual[128];
                        const int n = _snprintf(actual, sizeof actual, (spec + "I64" + type).c_str(), value);
                        // An assertion that stops the test, because a negative n would become a
                        // huge length in the next line.
                        ASSERT_GE(n, 0);
                        EXPECT_EQ(std::string(actual, static_cast<size_t>(n)), expected)
                            << spec << type << " " << value;
                    }
                }
            }
        }
    }
    // Bare 32-bit conversions, which take a shorter path.
    for (const int value : {0, 7, -7, 10, 99, -100, 123456789, INT_MIN, INT_MAX})
    {
        char expected[64];
        std::snprintf(expected, sizeof expected, "%d|%i|%u|%s", value, value, static_cast<unsigned>(value),
                      "t");
        char actual[64];
        // Passes the signed value to %u as it is, while the reference casts it; both must read the
        // same 32 bits, so -7 prints as 4294967289.
        const int n = _snprintf(actual, sizeof actual, "%d|%i|%u|%s", value, value, value, "t");
        ASSERT_GE(n, 0);
        EXPECT_EQ(std::string(actual, static_cast<size_t>(n)), expected);
    }
    // Narrow sizes wrap as their types do.
    EXPECT_EQ(W(u"%hd %hhu %lx %*d|%-*d|", 70000, 300, 0xFFFFFFFFu, -4, 7, 3, 8),
              u"4464 44 ffffffff 7   |8  |");
}

TEST(KernelPrintf, InvalidConversionsFail)
{
    // Starts with text, so that the zero found in the first element must come from the failing
    // call.
    char16_t buffer[32] = u"keep";
    int count = 0;
    // %n is refused like an unknown letter.
    EXPECT_EQ(swprintf_s(buffer, u"%n", &count), -1);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(_snwprintf(buffer, 32, u"%k"), -1);
    EXPECT_EQ(_scwprintf(u"%y"), -1);
    char narrow[8];
    EXPECT_EQ(_snprintf(narrow, sizeof narrow, "%q"), -1);
}

// What each counted form does with a buffer of 4 for texts of 3, 4 and 5 characters.
TEST(KernelPrintf, BufferRulesOfEachForm)
{
    struct Row
    {
        const char* name;
        const char16_t* text;
        int result;
        std::u16string buffer;  // up to the first terminator, or all 4 when unterminated
    };
    // Stops after four elements, so an unterminated result can be read without running past the
    // range under test.
    auto read = [](const char16_t* b)
    {
        size_t n = 0;
        while (n < 4 && b[n])
        {
            ++n;
        }
        return std::u16string(b, n);
    };
    const Row legacy[] = {
        {"fits", u"abc", 3, u"abc"},
        {"exact", u"abcd", 4, u"abcd"},  // no room for the terminator, still the length
        {"over", u"abcde", -1, u"abcd"},
    };
    for (const Row& row : legacy)
    {
        // The x fill exposes a missing terminator: read would then return characters behind the
        // text. The fifth element lies outside the count of 4 given to the call.
        char16_t buffer[5] = {u'x', u'x', u'x', u'x', 0};
        EXPECT_EQ(_snwprintf(buffer, 4, u"%s", row.text), row.result) << row.name;
        EXPECT_EQ(read(buffer), row.buffer) << row.name;
    }
    // Four characters need five elements with the terminator, so "exact" already fails here, and
    // the last of the four elements is given up to end the text.
    const Row iso[] = {
        {"fits", u"abc", 3, u"abc"},
        {"exact", u"abcd", -1, u"abc"},
        {"over", u"abcde", -1, u"abc"},
    };
    for (const Row& row : iso)
    {
        char16_t buffer[5] = {u'x', u'x', u'x', u'x', 0};
        EXPECT_EQ(swprintf(buffer, 4, u"%s", row.text), row.result) << row.name;
        EXPECT_EQ(read(buffer), row.buffer) << row.name;
    }
    // The same lengths fail as in the ISO form, but nothing of the text is kept.
    const Row secure[] = {
        {"fits", u"abc", 3, u"abc"},
        {"exact", u"abcd", -1, u""},
        {"over", u"abcde", -1, u""},
    };
    for (const Row& row : secure)
    {
        char16_t buffer[5] = {u'x', u'x', u'x', u'x', 0};
        EXPECT_EQ(swprintf_s(buffer, 4, u"%s", row.text), row.result) << row.name;
        EXPECT_EQ(read(buffer), row.buffer) << row.name;
    }
    // The buffers match the ISO rows. With _TRUNCATE the limit is 4 - 1 = 3 characters.
    const Row truncate[] = {
        {"fits", u"abc", 3, u"abc"},
        {"exact", u"abcd", -1, u"abc"},
        {"over", u"abcde", -1, u"abc"},
    };
    for (const Row& row : truncate)
    {
        char16_t buffer[5] = {u'x', u'x', u'x', u'x', 0};
        EXPECT_EQ(_snwprintf_s(buffer, 4, _TRUNCATE, u"%s", row.text), row.result) << row.name;
        EXPECT_EQ(read(buffer), row.buffer) << row.name;
    }
    char16_t buffer[8];
    EXPECT_EQ(_snwprintf_s(buffer, 8, 2, u"%s", u"abcdef"), -1);  // count below the size cuts and ends
    EXPECT_EQ(std::u16string(buffer), u"ab");
    EXPECT_EQ(_scwprintf(u"%s-%d", u"abc", 1234), 8);
    EXPECT_EQ(_snwprintf(nullptr, 0, u"%d", 12345), 5);  // a null buffer with no room asks for the length
    // With a nonzero count a null buffer is an error rather than a question about the length.
    EXPECT_EQ(_snwprintf(nullptr, 4, u"%d", 1), -1);
    EXPECT_EQ(swprintf(nullptr, 4, u"%d", 1), -1);
    char narrow[4];
    EXPECT_EQ(_snprintf(narrow, 4, "%d", 12345), -1);
    EXPECT_EQ(sprintf_s(narrow, "%d", 12345), -1);
    // sprintf_s emptied the buffer that the _snprintf call before it had filled with digits.
    EXPECT_EQ(narrow[0], 0);
}

TEST(KernelPrintf, WsprintfStopsAt1024Characters)
{
    std::u16string longText(2000, u'a');
    // Longer than the limit and filled with z, so the zero at index 1023 can only be the
    // terminator written by the call.
    std::u16string buffer(1100, u'z');
    EXPECT_EQ(wsprintfW(buffer.data(), u"%s", longText.c_str()), 1023);
    EXPECT_EQ(buffer[1023], 0);
    // A short text after the long one shows that the result is the written length and not the
    // limit; %lu reads a 32-bit value.
    EXPECT_EQ(wsprintfW(buffer.data(), u"%lu-%s", 7u, u"x"), 3);
}

TEST(KernelPrintf, LegacySwprintfWithoutCount)
{
    char16_t buffer[32];
    // The format sits where the other overload takes a count. The result 3 leaves out the
    // terminator.
    EXPECT_EQ(swprintf(buffer, u"%d.%d", 1, 2), 3);
    EXPECT_EQ(std::u16string(buffer), u"1.2");
    EXPECT_EQ(_swprintf(buffer, u"%s", u"ok"), 2);
}

}  // namespace
