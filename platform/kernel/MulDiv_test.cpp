#include <gtest/gtest.h>

#include <windows.h>

TEST(KernelMulDiv, RoundsHalfAwayFromZeroAndFailsWithMinusOne)
{
    struct Case
    {
        int number, numerator, denominator, expected;
    } cases[] = {
        {8, 96, 72, 11},   // 10.67 rounds up
        {8, 120, 72, 13},  // 13.33 rounds down
        {1, 1, 2, 1},      // half goes away from zero
        {-1, 1, 2, -1},         {1, -1, 2, -1},
        {-1, -1, -2, -1},       {3, 1, -2, -2},
        {5, 1, 4, 1},           {0x7FFFFFFF, 2, 2, 0x7FFFFFFF},  // the product may pass 32 bits
        {0x7FFFFFFF, 2, 1, -1},                                  // the result may not
        {5, 5, 0, -1},          {0, 7, 3, 0},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.expected)
            << c.number << " * " << c.numerator << " / " << c.denominator;
    }
}
