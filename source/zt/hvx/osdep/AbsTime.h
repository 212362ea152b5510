#pragma once
// Absolute time: a signed 128-bit fixed-point count of seconds since 1904-01-01 00:00:00 UTC,
// kept as four 32-bit words from least to most significant (words 0-1 the fraction in units of
// 2^-64 s, words 2-3 the whole seconds, floored for negative times).
#include <cstdint>
#include <ctime>

#include "DLLString.h"

namespace zt::hvx::osdep
{

// Status codes of the conversions; the caller's status keeps the first negative code.
constexpr int32_t kAbsTimeBadArgument = -50003;
constexpr int32_t kAbsTimeOverflow = -50175;

// Unit identifiers.
enum AbsTimeUnit : uint32_t
{
    kUnitAttosecond = 919263159,
    kUnitFemtosecond = 919263162,
    kUnitPicosecond = 919263165,
    kUnitNanosecond = 919263168,
    kUnit100Nanoseconds = 919263170,
    kUnitMicrosecond = 919263171,
    kUnitMillisecond = 919263174,
    kUnitSecond = 919263177,
    kUnitMinute = 919263179,
    kUnitHour = 919263181,
    kUnitDay = 919263183,
};

// Rounding modes.
enum AbsTimeRounding : int
{
    kRoundNearest = 1,  // a tie to the even count
    kRoundTowardZero = 2,
    kRoundUp = 3,
    kRoundDown = 4,
};

class AbsTime
{
public:
    AbsTime() = default;
    explicit AbsTime(int32_t seconds);
    AbsTime(double seconds, double fraction);  // the exact sum of the two conversions
    static AbsTime FromFileTime(int64_t fileTime);
    static AbsTime Now();
    static AbsTime Minimum();  // the absence of a time
    static AbsTime FromParts(int64_t seconds, uint64_t fraction);
    static AbsTime FromDouble(double value);

    int64_t Seconds() const;
    uint64_t Fraction() const;
    uint32_t Word(int index) const { return m_words[index]; }
    bool IsMinimum() const { return *this == Minimum(); }

    AbsTime operator+(const AbsTime& other) const;
    AbsTime operator-(const AbsTime& other) const;
    AbsTime operator-() const;
    AbsTime operator*(const AbsTime& other) const;  // fixed-point, rounded to the grid
    // Truncated toward zero; the remainder takes the dividend's sign. The divisor is not zero.
    static AbsTime Divide(const AbsTime& dividend, const AbsTime& divisor, AbsTime* remainder = nullptr);
    // Negative bits shift left; shifting right fills with the sign when asked.
    AbsTime Shift(int bits, bool signFill) const;
    bool operator<(const AbsTime& other) const;
    bool operator>(const AbsTime& other) const { return other < *this; }
    bool operator==(const AbsTime& other) const;

    double ToDouble() const;
    double FractionalSecond() const;  // [0, 1)
    int64_t ToUnits(uint32_t unit, int rounding, int32_t& status) const;
    AbsTime RemainderBelow(uint32_t unit, int32_t& status) const;
    int64_t ToFileTime(bool roundNearest) const;
    int64_t ToUnixTime(bool roundNearest) const;
    // zoneMode 0 UTC, 2 local through the file time, anything else local through the run time
    // (falling back to 2). Raises OutOfRange for times the system cannot show.
    struct tm CalendarTime(int zoneMode, bool roundNearest) const;

private:
    explicit AbsTime(__int128 value);
    __int128 Value() const;

    uint32_t m_words[4] = {0, 0, 0, 0};
};

// A Windows date or time picture ("dd'.'MM'.'yyyy") in strftime's terms ("%d.%m.%Y").
DLLString PictureToStrftime(const char* picture);

// The user's short date and time pictures in strftime's terms and decimal separator (WinError
// when they cannot be read).
DLLString UserDateFormat();
DLLString UserTimeFormat();
DLLString UserDecimalSeparator();

// Formats with strftime formats and a separator already chosen (a suffix already in timeFormat);
// narrow text of the ANSI code page, "" for the minimum time or a text over 511 characters.
DLLString FormatAbsTime(const AbsTime& time, const DLLString& dateFormat, const DLLString& timeFormat,
                        uint32_t fractionDigits, int zoneMode, bool timeFirst, const DLLString& separator);

// dateFormat/timeFormat null: the user's pictures; fractionDigits 0..3 (InvalidArgument above);
// separatorMode 1 ".", 2 ",", else the user's decimal separator. The minimum time gives "".
DLLWString AbsTimeToString(const AbsTime& time, const char16_t* dateFormat, const char16_t* timeFormat,
                           uint32_t fractionDigits, int zoneMode, bool timeFirst, const char16_t* suffix,
                           int separatorMode);

}  // namespace zt::hvx::osdep
