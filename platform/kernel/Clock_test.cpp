/*
 * Checks the time functions through their Windows and C run-time entry points, mostly with fixed
 * tick values whose dates are known. Conversions are run in both directions, so a mistake in one
 * is not hidden by the same mistake in the other. The tests that read running clocks compare
 * readings with each other or look at the shape of the text, since the values themselves change.
 * One test changes the time zone setting of the current machine and sets it to zero again at its
 * end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "machine/Machine.h"
#include "wincrt.h"
#include "windows.h"

namespace
{

// Splits and joins FILETIMEs without the library's own helpers, so the expected values do not
// depend on the code being tested.
FILETIME Ticks(uint64_t value)
{
    return {static_cast<DWORD>(value & 0xFFFFFFFFu), static_cast<DWORD>(value >> 32)};
}

uint64_t Ticks(const FILETIME& ft)
{
    return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

TEST(KernelTime, FileTimeAndSystemTimeOfKnownDates)
{
    // Row four, traced: 126000000000000000 ticks are 145833 days and 288,000,000,000 ticks. The
    // rest is 28800 seconds, or 08:00, and (145833 + 1) % 7 is 3, a Wednesday.
    const struct
    {
        uint64_t ticks;
        SYSTEMTIME time;  // year, month, weekday, day, hour, minute, second, ms
    } rows[] = {
        {0, {1601, 1, 1, 1, 0, 0, 0, 0}},
        {116444736000000000ULL, {1970, 1, 4, 1, 0, 0, 0, 0}},
        {125911584000000000ULL, {2000, 1, 6, 1, 0, 0, 0, 0}},
        {126000000000000000ULL, {2000, 4, 3, 12, 8, 0, 0, 0}},
        {131921640001230000ULL, {2019, 1, 4, 17, 2, 0, 0, 123}},
        {125962560000000000ULL, {2000, 2, 2, 29, 0, 0, 0, 0}},  // a leap day
    };
    for (const auto& row : rows)
    {
        const FILETIME ft = Ticks(row.ticks);
        SYSTEMTIME st{};
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &st)) << row.ticks;
        // SYSTEMTIME is eight WORDs without padding, so memcmp compares all the fields, the
        // weekday included.
        EXPECT_EQ(std::memcmp(&st, &row.time, sizeof st), 0)
            << row.ticks << ": " << st.wYear << "-" << st.wMonth << "-" << st.wDay << " " << st.wHour << ":"
            << st.wMinute << ":" << st.wSecond << "." << st.wMilliseconds << " dow " << st.wDayOfWeek;
        FILETIME back{};
        ASSERT_TRUE(SystemTimeToFileTime(&row.time, &back)) << row.ticks;
        EXPECT_EQ(Ticks(back), row.ticks);
    }
}

TEST(KernelTime, InvalidInputFailsWith87)
{
    // Each row breaks one rule: leap day, month, day, hour, first year or milliseconds. The
    // weekday of 0 plays no part, as the conversion ignores it.
    const SYSTEMTIME bad[] = {
        {2001, 2, 0, 29, 0, 0, 0, 0},  // not a leap year
        {2000, 13, 0, 1, 0, 0, 0, 0},  {2000, 1, 0, 0, 0, 0, 0, 0},    {2000, 1, 0, 1, 24, 0, 0, 0},
        {1600, 12, 0, 31, 0, 0, 0, 0}, {2000, 1, 0, 1, 0, 0, 0, 1000},
    };
    for (const SYSTEMTIME& st : bad)
    {
        FILETIME ft{};
        // Cleared for each row, so that an error code left by the row before cannot satisfy the
        // check.
        SetLastError(0);
        EXPECT_FALSE(SystemTimeToFileTime(&st, &ft)) << st.wYear << "-" << st.wMonth << "-" << st.wDay;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    const FILETIME negative = Ticks(0x8000000000000000ULL);
    SYSTEMTIME st{};
    EXPECT_FALSE(FileTimeToSystemTime(&negative, &st));
}

TEST(KernelTime, CompareFileTime)
{
    const FILETIME a = Ticks(100);
    // The low part of b is 0 and that of a is 100, so a comparison that started with the low parts
    // would give the opposite order.
    const FILETIME b = Ticks(0x100000000ULL);  // only the high part differs
    EXPECT_EQ(CompareFileTime(&a, &b), -1);
    EXPECT_EQ(CompareFileTime(&b, &a), 1);
    EXPECT_EQ(CompareFileTime(&a, &a), 0);
}

TEST(KernelTime, LocalTimeUsesTheMachineBias)
{
    auto& machine = winplatform::Machine::Current();
    const FILETIME utc = Ticks(126000000000000000ULL);  // 2000-04-12 08:00 UTC
    FILETIME local{};
    ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
    EXPECT_EQ(Ticks(local), Ticks(utc));  // a fresh machine is on UTC

    // The bias is what is added to local time to get UTC, so zones east of it are negative: 08:00
    // UTC becomes 10:00.
    machine.SetSetting("System", "TimeZoneBias", "-120");  // two hours east of UTC
    ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
    SYSTEMTIME st{};
    ASSERT_TRUE(FileTimeToSystemTime(&local, &st));
    EXPECT_EQ(st.wHour, 10);
    FILETIME back{};
    ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
    EXPECT_EQ(Ticks(back), Ticks(utc));
    TIME_ZONE_INFORMATION zone{};
    EXPECT_EQ(GetTimeZoneInformation(&zone), static_cast<DWORD>(TIME_ZONE_ID_UNKNOWN));
    EXPECT_EQ(zone.Bias, -120);

    SYSTEMTIME systemNow{}, localNow{};
    GetSystemTime(&systemNow);
    GetLocalTime(&localNow);
    FILETIME a{}, b{};
    SystemTimeToFileTime(&systemNow, &a);
    SystemTimeToFileTime(&localNow, &b);
    // 600,000,000 ticks are one minute. The two clocks are read one after the other, so the
    // difference is 120 minutes plus that gap, which the tolerance absorbs.
    const int64_t minutes = (static_cast<int64_t>(Ticks(b)) - static_cast<int64_t>(Ticks(a))) / 600000000;
    EXPECT_NEAR(static_cast<double>(minutes), 120.0, 1.0);

    struct tm parts
    {
    };
    // 1970-01-02 00:00 UTC, which the bias turns into 02:00 on the same day.
    const __time64_t epochPlusDay = 86400;
    ASSERT_EQ(_localtime64_s(&parts, &epochPlusDay), 0);
    EXPECT_EQ(parts.tm_hour, 2);
    EXPECT_EQ(parts.tm_mday, 2);
    // _mktime64 takes a pointer it may write through, so it gets a copy.
    struct tm copy = parts;
    EXPECT_EQ(_mktime64(&copy), epochPlusDay);
    EXPECT_NE(_localtime64_s(&parts, nullptr), 0);

    machine.SetSetting("System", "TimeZoneBias", "0");
}

TEST(KernelTime, DosDateAndTime)
{
    // The year is stored as 39 (1980 + 39) and the seconds as 3 (3 * 2 = 6). An even second
    // survives the way back exactly.
    FILETIME ft{};
    // 2019-01-17 02:00:06
    ASSERT_TRUE(DosDateTimeToFileTime(static_cast<WORD>((39 << 9) | (1 << 5) | 17),
                                      static_cast<WORD>((2 << 11) | (0 << 5) | 3), &ft));
    SYSTEMTIME st{};
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
    EXPECT_EQ(st.wYear, 2019);
    EXPECT_EQ(st.wDay, 17);
    EXPECT_EQ(st.wSecond, 6);
    WORD date = 0, time = 0;
    ASSERT_TRUE(FileTimeToDosDateTime(&ft, &date, &time));
    EXPECT_EQ(date, (39 << 9) | (1 << 5) | 17);
    EXPECT_EQ(time, (2 << 11) | 3);
    EXPECT_FALSE(DosDateTimeToFileTime(0, 0, &ft));  // month 0 is not a date
    const FILETIME early = Ticks(0);
    EXPECT_FALSE(FileTimeToDosDateTime(&early, &date, &time));  // before 1980
}

TEST(KernelTime, CountersAndTimeTexts)
{
    LARGE_INTEGER frequency{}, first{}, second{};
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    EXPECT_EQ(frequency.QuadPart, 10000000);
    ASSERT_TRUE(QueryPerformanceCounter(&first));
    ASSERT_TRUE(QueryPerformanceCounter(&second));
    // Equality is allowed, because both readings may fall within the same 100 ns.
    EXPECT_GE(second.QuadPart, first.QuadPart);
    const ULONGLONG wide = GetTickCount64();
    const DWORD narrow = GetTickCount();
    // The wide count is read first, so the narrow one is equal or slightly later. Unsigned
    // subtraction keeps the difference small even if the low 32 bits wrap in between.
    EXPECT_LT(static_cast<DWORD>(narrow - static_cast<DWORD>(wide)),
              1000u);  // the low 32 bits of the same clock

    struct tm parts
    {
    };
    // Years count from 1900 and months from 0, so this is December 2026; weekday 5 is Friday.
    parts.tm_year = 126;
    parts.tm_mon = 11;
    parts.tm_mday = 4;
    parts.tm_hour = 9;
    parts.tm_min = 5;
    parts.tm_sec = 7;
    parts.tm_wday = 5;
    const struct
    {
        const char16_t* format;
        std::u16string expected;
    } rows[] = {
        {u"%Y-%m-%d %H:%M:%S", u"2026-12-04 09:05:07"},
        {u"%x", u"12/04/26"},
        {u"%X", u"09:05:07"},
        {u"%c", u"12/04/26 09:05:07"},
        {u"%#d.%#m.", u"4.12."},
        {u"%A %B", u"Friday December"},
    };
    for (const auto& row : rows)
    {
        char16_t buffer[64];
        const size_t n = wcsftime(buffer, 64, row.format, &parts);
        // The string is built from the returned length, so a wrong count fails as well as wrong
        // text.
        EXPECT_EQ(std::u16string(buffer, n), row.expected);
    }
    char16_t small[4];
    // The text needs seven characters and a terminator; one that does not fit returns 0.
    EXPECT_EQ(wcsftime(small, 4, u"%Y-%m", &parts), 0u);

    char16_t date[9], time[9];
    _wstrdate(date);
    _wstrtime(time);
    EXPECT_EQ(wcslen(date), 8u);
    EXPECT_EQ(date[2], u'/');
    EXPECT_EQ(time[5], u':');
}

}  // namespace
