/*
 * Checks the scanf family through its public functions, mostly the wide ones, with literal inputs
 * and exact expected results. The cases cover the returned count, the number of bytes each size
 * prefix stores, the text conversions with their bounded variant, and the narrow entry point. Each
 * test owns its variables, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "wincrt.h"

namespace
{

TEST(KernelScanf, ConversionCounts)
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    const struct
    {
        const char16_t* input;
        int expected;
    } rows[] = {
        {u"1.2.3.4", 4}, {u"1.2", 2}, {u"1.x", 1},  // a matching failure keeps what was read
        {u"x", 0},       {u"", -1},                 // input ended before the first conversion
        {u"   ", -1},
    };
    for (const auto& row : rows)
    {
        // The streamed text narrows the input character by character, so a failing row can be told
        // apart in the output.
        EXPECT_EQ(swscanf(row.input, u"%u.%u.%u.%u", &a, &b, &c, &d), row.expected)
            << std::string(row.input, row.input + std::char_traits<char16_t>::length(row.input));
    }
    ASSERT_EQ(swscanf(u"10.20.30.40", u"%u.%u.%u.%u", &a, &b, &c, &d), 4);
    EXPECT_EQ(a + b + c + d, 100u);
}

TEST(KernelScanf, SizesFollowTheDialect)
{
    DWORD dw = 0;
    int64_t big = 0;
    uint64_t ubig = 0;
    short s = 0;
    EXPECT_EQ(swscanf(u"4294967295 -9000000000 18446744073709551615 70000", u"%lu %I64d %I64u %hd", &dw, &big,
                      &ubig, &s),
              4);
    EXPECT_EQ(dw, 4294967295u);
    EXPECT_EQ(big, -9000000000LL);
    EXPECT_EQ(ubig, 18446744073709551615ULL);
    // 70000 does not fit in 16 bits; the low half, 70000 - 65536 = 4464, is what remains.
    EXPECT_EQ(s, static_cast<short>(70000));

    int hex = 0, oct = 0, any = 0;
    EXPECT_EQ(swscanf(u"ff 017 0x1A", u"%x %o %i", &hex, &oct, &any), 3);
    EXPECT_EQ(hex, 255);
    EXPECT_EQ(oct, 15);
    EXPECT_EQ(any, 26);

    double value = 0;
    float single = 0;
    EXPECT_EQ(swscanf(u"2.5e3 0.5", u"%lf %f", &value, &single), 2);
    EXPECT_DOUBLE_EQ(value, 2500.0);
    EXPECT_FLOAT_EQ(single, 0.5f);

    long double extended = 0;
    unsigned char byte = 0;
    EXPECT_EQ(swscanf(u"0.25 258", u"%Lf %hhu", &extended, &byte), 2);
    EXPECT_EQ(extended, 0.25L);
    EXPECT_EQ(byte, 2);  // 258 stored in one byte
}

TEST(KernelScanf, TextConversions)
{
    char16_t word[16] = {};
    char narrow[16] = {};
    char16_t set[16] = {};
    int used = 0;
    EXPECT_EQ(swscanf(u"  hello world=value", u"%s %hs%n", word, narrow, &used), 2);
    EXPECT_EQ(std::u16string(word), u"hello");
    EXPECT_EQ(std::string(narrow), "world=value");
    // Two blanks, five letters, one blank and eleven characters make 19: %n counts skipped
    // whitespace too.
    EXPECT_EQ(used, 19);
    EXPECT_EQ(swscanf(u"key=value", u"%[^=]=%*s", set), 1);  // suppressed fields do not count
    EXPECT_EQ(std::u16string(set), u"key");
    char16_t pair[3] = {};
    EXPECT_EQ(swscanf(u"ab", u"%2c", pair), 1);
    // The length is given explicitly because %2c writes no terminator.
    EXPECT_EQ(std::u16string(pair, 2), u"ab");

    char16_t small[4];
    EXPECT_EQ(swscanf_s(u"toolong", u"%s", small, 4u), 0);  // does not fit: no store, no overflow
    EXPECT_EQ(small[0], 0);
    EXPECT_EQ(swscanf_s(u"ok", u"%s", small, 4u), 1);
    EXPECT_EQ(std::u16string(small), u"ok");
}

TEST(KernelScanf, NarrowDialect)
{
    long value = 0;
    int n = 0;
    EXPECT_EQ(_sscanf_ms("42 7", "%ld %d", &value, &n), 2);
    // Only 32 bits are written even where long has 64, so the comparison is limited to that part.
    EXPECT_EQ(static_cast<int32_t>(value), 42);
    EXPECT_EQ(n, 7);
}

}  // namespace
