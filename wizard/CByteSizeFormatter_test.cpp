// Byte sizes with the application's units and three significant digits.
#include <gtest/gtest.h>

#include "wizard/CByteSizeFormatter.h"

// The cases reach past both ends of the unit list: 5000000000000 has exponent 12 and so unit 4,
// which has no name; it stays at GB without decimals, and 4656.6 rounds to 4657. The sign plays no
// part, as the exponent comes from the absolute value.
TEST(WizardFrameByteSizes, FormatsWithThreeSignificantDigitsAndBinaryUnits)
{
    CByteSizeFormatter formatter;
    formatter.SetUnitName(0, u"Bytes");
    formatter.SetUnitName(1, u"KB");
    formatter.SetUnitName(2, u"MB");
    formatter.SetUnitName(3, u"GB");
    formatter.SetSignificantDigits(3);
    const struct
    {
        double value;
        const char16_t* text;
    } cases[] = {
        {0, u"0.00 Bytes"},
        {1, u"1.00 Bytes"},
        {10, u"10.0 Bytes"},
        {500, u"500 Bytes"},
        {1000, u"0.98 KB"},
        {1536, u"1.50 KB"},
        {1048576, u"1.00 MB"},
        {5000000000000.0, u"4657 GB"},
        {-1536, u"-1.50 KB"},
        // Below 1 the exponent is negative: the last unit, without decimals.
        {0.05, u"0 GB"},
    };
    for (const auto& c : cases)
    {
        EXPECT_TRUE(formatter.Format(c.value) == c.text) << c.value;
    }
    EXPECT_TRUE(formatter.Format(uint64_t{1048576}) == u"1.00 MB");
    EXPECT_TRUE(formatter.Format(int32_t{-10}) == u"-10.0 Bytes");
}

// The second insert moves KB to index 1. Exponent 3 then gives unit 3 / 3 = 1 with 3 - 0 - 1 = 2
// decimals, and exponent 2 gives unit 0 with none.
TEST(WizardFrameByteSizes, SetUnitNameInsertsAtItsIndex)
{
    CByteSizeFormatter formatter;
    formatter.SetUnitName(0, u"KB");
    formatter.SetUnitName(0, u"Bytes");
    formatter.SetSignificantDigits(3);
    size_t unit = 9;
    EXPECT_TRUE(formatter.BuildFormat(3, unit) == u"%.2f KB");
    EXPECT_EQ(unit, 1u);
    EXPECT_TRUE(formatter.BuildFormat(2, unit) == u"%.0f Bytes");
}
