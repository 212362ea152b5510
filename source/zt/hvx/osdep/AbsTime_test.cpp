/*
 * Checks absolute times against hand-computed values: the layout and epochs, the arithmetic,
 * rounding to units, calendar fields, and the text made from pictures and formats. DaysFromCivil
 * and At build the input moments with their own calendar arithmetic, so the calendar and text
 * tests do not depend on the code under test for their dates. Text turns wide results into UTF-8
 * for comparison. The last test changes a time zone setting on the current machine object and sets
 * it to zero at the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "AbsTime.h"
#include "Exceptions.h"
#include "kernel/Utf.h"
#include "machine/Machine.h"

using namespace zt::hvx;
using namespace zt::hvx::osdep;

namespace
{

// 1904-01-01 in 100-nanosecond steps from 1601: 134,774 - 24,107 = 110,667 days of 864,000,000,000
// steps each.
constexpr int64_t kFileTimeOfEpoch = 95616288000000000LL;

std::string Text(const DLLWString& s)
{
    return winplatform::ToUtf8(std::u16string(s.c_str(), s.length()));
}

// Days from 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the very end.
    y -= m <= 2;
    // Rounds down for negative years too, which keeps the year within the era in 0..399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the March-based year: 1 April has month index 1, and (153 + 2) / 5 = 31, the length
    // of March.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 146,097 is the number of days in 400 years. For 1970-01-01 the sum is 4 * 146,097 + 135,080
    // = 719,468, so the result is 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// A UTC calendar moment as an absolute time (1904-01-01 is 24,107 days before 1970).
AbsTime At(int year, int month, int day, int hour, int minute, int second, double fraction = 0)
{
    const int64_t seconds =
        (DaysFromCivil(year, month, day) + 24107) * 86400 + hour * 3600 + minute * 60 + second;
    // Whole seconds are set exactly and only the fraction passes through a double, so a large date
    // costs it no precision.
    return AbsTime::FromParts(seconds, 0) + AbsTime::FromDouble(fraction);
}

TEST(HvxAbsTime, EpochsAndLayout)
{
    EXPECT_EQ(AbsTime::FromFileTime(kFileTimeOfEpoch), AbsTime());
    EXPECT_EQ(AbsTime().ToFileTime(true), kFileTimeOfEpoch);
    EXPECT_EQ(AbsTime(-1).Seconds(), -1);
    EXPECT_EQ(AbsTime(-1).Fraction(), 0u);
    // The fraction counts upward from the whole second below, so -0.5 is stored as -1 second plus
    // one half, 2^63 of 2^64 parts.
    const AbsTime half = AbsTime::FromDouble(-0.5);
    EXPECT_EQ(half.Seconds(), -1);
    EXPECT_EQ(half.Fraction(), 1ull << 63);
    // Words run from the low end: word 1 is the upper half of the fraction, word 3 the upper half
    // of the seconds.
    EXPECT_EQ(half.Word(1), 0x80000000u);
    EXPECT_EQ(half.Word(3), 0xFFFFFFFFu);
    // 24,107 days * 86,400 seconds = 2,082,844,800.
    EXPECT_EQ(AbsTime(0).ToUnixTime(false), -2082844800);
    EXPECT_EQ(AbsTime::FromFileTime(kFileTimeOfEpoch + 15000000).ToDouble(), 1.5);
    // Infinities saturate at the ends of the range instead of raising.
    EXPECT_EQ(AbsTime::FromDouble(INFINITY).Seconds(), INT64_MAX);
    EXPECT_TRUE(AbsTime::FromDouble(-INFINITY).IsMinimum());
    EXPECT_TRUE(AbsTime::Now() > AbsTime(0));
    // The double nearest 0.1 converts exactly: its 53 bits shifted onto the grid.
    EXPECT_EQ(AbsTime::FromDouble(0.1).Fraction(), 0x1999999999999A00ull);
}

TEST(HvxAbsTime, ExactArithmetic)
{
    const AbsTime a = AbsTime::FromDouble(1.5), b = AbsTime(2);
    EXPECT_EQ((a * b).ToDouble(), 3.0);
    EXPECT_EQ((-a * b).ToDouble(), -3.0);
    AbsTime rest;
    EXPECT_EQ(AbsTime::Divide(AbsTime(-7), AbsTime(2), &rest).ToDouble(), -3.5);
    EXPECT_EQ(rest, AbsTime());
    // One third in binary repeats 01, so the 64 fraction bits are all fives in hexadecimal, with
    // the rest cut off.
    EXPECT_EQ(AbsTime::Divide(AbsTime(1), AbsTime(3)).Fraction(), 0x5555555555555555ull);
    EXPECT_EQ((a - b).ToDouble(), -0.5);
    EXPECT_TRUE(AbsTime(-1) < AbsTime(0));
    EXPECT_EQ(AbsTime(1).Shift(1, false).ToDouble(), 0.5);
    EXPECT_EQ(AbsTime(1).Shift(-1, false).ToDouble(), 2.0);
    // Positive counts shift right. With the sign kept, a shift beyond the width leaves all bits
    // set, which is -1 in the last place, or -2^-64; without the sign it leaves zero.
    EXPECT_EQ(AbsTime(-1).Shift(200, true).ToDouble(), -0x1p-64);
    EXPECT_EQ(AbsTime(-1).Shift(200, false), AbsTime());
    EXPECT_DOUBLE_EQ(AbsTime::FromDouble(0.75).FractionalSecond(), 0.75);
    EXPECT_EQ(AbsTime::FromParts(0, ~0ull).FractionalSecond(), 0.0);  // rounds to 1
}

TEST(HvxAbsTime, RoundingToUnitsFollowsTheSignOfTheValue)
{
    // Mode 1 goes to the nearest count with ties to even, 2 toward zero, 3 up and 4 down. The
    // values between -1 and 0 matter because their stored seconds are already -1: -0.25 must still
    // give 0 in modes 1 to 3.
    struct Case
    {
        double seconds;
        int mode;
        int64_t count;
    } cases[] = {
        {2.5, 1, 2},    {3.5, 1, 4},    {-2.5, 1, -2},  {-3.5, 1, -4}, {-2.75, 2, -2}, {2.25, 3, 3},
        {-2.25, 3, -2}, {-2.25, 4, -3}, {2.25, 4, 2},   {-0.25, 1, 0}, {-0.25, 2, 0},  {-0.25, 3, 0},
        {-0.25, 4, -1}, {-0.5, 1, 0},   {-0.5, 2, 0},   {-0.5, 3, 0},  {-0.5, 4, -1},  {-0.75, 1, -1},
        {-0.75, 2, 0},  {-0.75, 3, 0},  {-0.75, 4, -1}, {0.25, 3, 1},  {0.0, 3, 0},    {-1.0, 4, -1},
    };
    for (const Case& c : cases)
    {
        int32_t status = 0;
        EXPECT_EQ(AbsTime::FromDouble(c.seconds).ToUnits(kUnitSecond, c.mode, status), c.count)
            << c.seconds << " mode " << c.mode;
        EXPECT_EQ(status, 0);
    }
    int32_t status = 0;
    EXPECT_EQ(AbsTime(90).ToUnits(kUnitMinute, kRoundNearest, status), 2);  // 1.5 minutes: tie to even
    EXPECT_EQ(AbsTime(1).ToUnits(kUnitMillisecond, kRoundNearest, status), 1000);
    EXPECT_EQ(AbsTime(86400 * 3).ToUnits(kUnitDay, kRoundTowardZero, status), 3);
    EXPECT_EQ(AbsTime::FromDouble(2.5).RemainderBelow(kUnitSecond, status).ToDouble(), 0.5);
    EXPECT_EQ(AbsTime(150).RemainderBelow(kUnitMinute, status).ToDouble(), 30.0);
    EXPECT_EQ(status, 0);

    // An unknown unit is reported through status and does not raise.
    AbsTime(1).ToUnits(12345, kRoundNearest, status);
    EXPECT_EQ(status, kAbsTimeBadArgument);
    status = -7;  // the first error wins
    AbsTime(1).ToUnits(12345, kRoundNearest, status);
    EXPECT_EQ(status, -7);
    status = 0;
    // Here the unit is valid and the mode is not, which gives the same status.
    AbsTime(1).ToUnits(kUnitSecond, 9, status);
    EXPECT_EQ(status, kAbsTimeBadArgument);
    status = 0;
    // About 4.6e18 seconds times 1e18 attoseconds is far beyond a 64-bit count.
    AbsTime::FromParts(INT64_MAX / 2, 0).ToUnits(kUnitAttosecond, kRoundNearest, status);
    EXPECT_EQ(status, kAbsTimeOverflow);
}

// The day of the year on 1 March shows whether February had a leap day: 31 + 28 = 59 or 31 + 29 =
// 60. 1900 is divisible by 100 but not by 400 and has none; 2000 has one.
TEST(HvxAbsTime, CalendarDaysOfTheYear)
{
    struct Case
    {
        int year;
        int yday;
    } cases[] = {{2023, 59}, {2024, 60}, {1900, 59}, {2000, 60}};
    for (const Case& c : cases)
    {
        for (const int mode : {0, 1, 2})
        {
            if (mode == 1 && c.year < 1970)
            {
                continue;
            }
            const struct tm t = At(c.year, 3, 1, 12, 0, 0).CalendarTime(mode, true);
            EXPECT_EQ(t.tm_yday, c.yday) << c.year << " mode " << mode;
            EXPECT_EQ(t.tm_mon, 2);
            EXPECT_EQ(t.tm_mday, 1);
        }
    }
    // Before 1970 the run time cannot convert: mode 1 falls back to the file-time path.
    EXPECT_EQ(At(1900, 3, 1, 12, 0, 0).CalendarTime(1, true).tm_year, 0);
    // About 634 years before 1904, and so before 1601, where file times begin.
    EXPECT_THROW(AbsTime::FromParts(-20000000000LL, 0).CalendarTime(0, true), exception::OutOfRange);
}

// Besides ordinary pictures, the table covers runs with no meaning, which vanish while the spaces
// around them stay, dropped era marks, and empty or unclosed quotes.
TEST(HvxAbsTime, PicturesInStrftimeTerms)
{
    struct Case
    {
        const char* picture;
        const char* format;
    } cases[] = {
        {"dd'.'MM'.'yyyy", "%d.%m.%Y"},
        {"h:mm:ss tt", "%#I:%M:%S %p"},
        {"M/d/yyyy", "%#m/%#d/%Y"},
        {"HH:mm", "%H:%M"},
        {"dddd, MMMM d, yyyy", "%A, %B %#d, %Y"},
        {"ddd MMM yy", "%a %b %y"},
        {"y yyy yyyyy", "%#y  "},
        {"gg yyyy", " %Y"},
        {"hhh'x", "x"},
        {"''d", "%#d"},
        {"'unclosed", "unclosed"},
    };
    for (const Case& c : cases)
    {
        EXPECT_STREQ(PictureToStrftime(c.picture).c_str(), c.format) << c.picture;
    }
}

TEST(HvxAbsTime, TextWithFractionsAndZones)
{
    const AbsTime t = At(2024, 3, 5, 7, 4, 9, 0.123);
    EXPECT_EQ(Text(AbsTimeToString(t, u"%Y-%m-%d", u"%H:%M:%S", 3, 0, false, nullptr, 1)),
              "2024-03-05 07:04:09.123");
    EXPECT_EQ(Text(AbsTimeToString(t, nullptr, nullptr, 3, 0, false, nullptr, 1)), "3/5/2024 7:04:09.123 AM");
    // With two digits .123 becomes 12. The fraction follows the seconds, not the AM mark, and the
    // suffix stays with the time although the date comes last.
    EXPECT_EQ(Text(AbsTimeToString(t, nullptr, nullptr, 2, 0, true, u"UTC", 2)),
              "7:04:09,12 AM UTC 3/5/2024");
    EXPECT_EQ(Text(AbsTimeToString(t, u"", u"%#S", 1, 0, false, nullptr, 3)), "9.1");  // the user's separator
    // With an empty time format neither the fraction nor the suffix appears, and no space is
    // added.
    EXPECT_EQ(Text(AbsTimeToString(t, u"%d.%m.", u"", 3, 0, false, u"x", 1)), "05.03.");

    // Three digits round .9996 up to a full second, so the seconds carry to 10. Without digits,
    // mode 0 cuts the fraction off and mode 1 rounds it.
    const AbsTime almost = At(2024, 3, 5, 7, 4, 9, 0.9996);
    EXPECT_EQ(Text(AbsTimeToString(almost, u"", u"%H:%M:%S", 3, 0, false, nullptr, 1)), "07:04:10.000");
    EXPECT_EQ(Text(AbsTimeToString(almost, u"", u"%H:%M:%S", 0, 0, false, nullptr, 1)), "07:04:09");
    EXPECT_EQ(Text(AbsTimeToString(almost, u"", u"%H:%M:%S", 0, 1, false, nullptr, 1)),
              "07:04:10");  // rounded

    EXPECT_EQ(Text(AbsTimeToString(AbsTime::Minimum(), nullptr, nullptr, 3, 0, false, nullptr, 1)), "");
    EXPECT_THROW(AbsTimeToString(t, nullptr, nullptr, 4, 0, false, nullptr, 1), exception::InvalidArgument);

    // Local time follows the machine's bias (UTC = local + bias).
    auto& machine = winplatform::Machine::Current();
    // The bias is in minutes, so -60 puts local time an hour ahead of UTC and 07:04 becomes 08:04.
    machine.SetSetting("System", "TimeZoneBias", "-60");
    for (const int mode : {1, 2, 5})
    {
        EXPECT_EQ(Text(AbsTimeToString(t, u"%d", u"%H:%M", 0, mode, false, nullptr, 1)), "05 08:04") << mode;
    }
    EXPECT_EQ(Text(AbsTimeToString(t, u"%d", u"%H:%M", 0, 0, false, nullptr, 1)), "05 07:04");
    // The setting belongs to the shared machine object and would otherwise shift local times in
    // later tests.
    machine.SetSetting("System", "TimeZoneBias", "0");
}

}  // namespace
