/*
 * Implements fixed-point time arithmetic and its conversions to unit counts, file times, Unix
 * times and calendar fields. Operations join the four words into one 128-bit integer, work on it
 * unsigned or on its magnitude, and put the sign back at the end. Unit conversions first scale the
 * value and then round it to an integer, passing one status through both steps. File and Unix
 * times move the epoch before that conversion, and calendar fields are then taken from the
 * resulting tick or second count.
 */
#include "AbsTime.h"

#include <cmath>
#include <cstring>
#include <string>

#include "Exceptions.h"
#include "windows.h"

namespace zt::hvx::osdep
{

namespace
{

using u128 = unsigned __int128;
using i128 = __int128;

constexpr i128 kOne = static_cast<i128>(1) << 64;  // one second
constexpr u128 kFractionMask = (static_cast<u128>(1) << 64) - 1;
// 303 years with 72 leap days: 110667 days of 86400 seconds.
constexpr int64_t kFileTimeEpochSeconds = 9561628800LL;   // 1601-01-01 before 1904-01-01
// 66 years with 17 leap days: 24107 days of 86400 seconds.
constexpr int64_t kUnixEpochSeconds = 2082844800LL;       // 1970-01-01 after 1904-01-01
constexpr int64_t kFileTimeOffset = 95616288000000000LL;  // the 1601 offset in 100 ns

// A negative code already present is kept, so one status can run through several steps and still
// name the first failure. Zero and positive values are overwritten.
void SetStatus(int32_t& status, int32_t code)
{
    if (status >= 0)
    {
        status = code;
    }
}

// Negates in unsigned arithmetic because -2^127 has no positive signed counterpart; its magnitude
// 2^127 does fit here.
u128 Magnitude(i128 v)
{
    return v < 0 ? static_cast<u128>(0) - static_cast<u128>(v) : static_cast<u128>(v);
}

i128 Signed(u128 magnitude, bool negative)
{
    return negative ? static_cast<i128>(static_cast<u128>(0) - magnitude) : static_cast<i128>(magnitude);
}

// Bits 64..191 of the 256-bit product, rounded by bit 63; overflow when more is left above.
u128 FixedProduct(u128 a, u128 b, bool& overflow)
{
    // Each factor is split into 64-bit halves, giving four partial products of weight 2^0, 2^64,
    // 2^64 and 2^128. For 1.5 x 1.5 the halves are 1 and 2^63; the middle sums give r1 = 2^62 and
    // r2 = 2, which is 2.25.
    const uint64_t a0 = static_cast<uint64_t>(a), a1 = static_cast<uint64_t>(a >> 64);
    const uint64_t b0 = static_cast<uint64_t>(b), b1 = static_cast<uint64_t>(b >> 64);
    const u128 p00 = static_cast<u128>(a0) * b0, p01 = static_cast<u128>(a0) * b1;
    const u128 p10 = static_cast<u128>(a1) * b0, p11 = static_cast<u128>(a1) * b1;
    // Three terms below 2^64 cannot overflow 128 bits; what exceeds 64 bits is carried into the
    // next sum.
    u128 t = (p00 >> 64) + static_cast<uint64_t>(p01) + static_cast<uint64_t>(p10);
    const uint64_t r1 = static_cast<uint64_t>(t);
    t = (t >> 64) + (p01 >> 64) + (p10 >> 64) + static_cast<uint64_t>(p11);
    const uint64_t r2 = static_cast<uint64_t>(t);
    t = (t >> 64) + (p11 >> 64);
    u128 result = (static_cast<u128>(r2) << 64) | r1;
    overflow = t != 0;
    // The highest dropped bit is worth half a step, so a tie rounds the magnitude up, that is away
    // from zero once the sign is back.
    if (static_cast<uint64_t>(p00) & 0x8000000000000000ull)
    {
        // Adding one to all ones wraps to zero, so this has to be tested before the increment.
        overflow = overflow || result == ~static_cast<u128>(0);
        ++result;
    }
    return result;
}

struct UnitFactor
{
    uint32_t unit;
    uint64_t factor;
    bool subSecond;  // times the factor towards units; else divided
};

constexpr UnitFactor kUnits[] = {
    {kUnitAttosecond, 1000000000000000000ull, true},
    {kUnitFemtosecond, 1000000000000000ull, true},
    {kUnitPicosecond, 1000000000000ull, true},
    {kUnitNanosecond, 1000000000ull, true},
    {kUnit100Nanoseconds, 10000000ull, true},
    {kUnitMicrosecond, 1000000ull, true},
    {kUnitMillisecond, 1000ull, true},
    {kUnitSecond, 1ull, true},
    {kUnitMinute, 60ull, false},
    {kUnitHour, 3600ull, false},
    {kUnitDay, 86400ull, false},
};

// An unknown unit yields factor 1, so Convert passes the value through unchanged and the error is
// told by the status alone.
UnitFactor FactorOf(uint32_t unit, int32_t& status)
{
    for (const UnitFactor& u : kUnits)
    {
        if (u.unit == unit)
        {
            return u;
        }
    }
    SetStatus(status, kAbsTimeBadArgument);
    return {unit, 1, true};
}

// A time as a fixed-point count of units (towards) or a count of units as a time (back).
i128 Convert(i128 value, uint32_t unit, bool towardsUnits, int32_t& status)
{
    const UnitFactor u = FactorOf(unit, status);
    if (u.factor == 1)
    {
        return value;
    }
    const bool negative = value < 0;
    const u128 m = Magnitude(value);
    // Towards units, milliseconds multiply by 1000 and minutes divide by 60; on the way back the
    // two swap. The comparison covers all four cases.
    const bool multiply = u.subSecond == towardsUnits;
    if (!multiply)
    {
        // Dividing the magnitude drops bits below 2^-64 toward zero for both signs.
        return Signed(m / u.factor, negative);
    }
    u128 product = 0;
    // The product must also stay below 2^127, as the top bit is needed for the sign.
    if (__builtin_mul_overflow(m, static_cast<u128>(u.factor), &product) || (product >> 127) != 0)
    {
        SetStatus(status, kAbsTimeOverflow);
    }
    return Signed(product, negative);
}

// The integer count of a fixed-point count by the rounding mode, decided by the sign of the
// value before truncation.
int64_t RoundToInteger(i128 count, int rounding, int32_t& status)
{
    const bool negative = count < 0;
    // Rounding works on the magnitude, so adding one to whole moves away from zero. For -2.5,
    // nearest, up and toward zero give -2 and down gives -3; for 3.5, nearest gives 4.
    const u128 m = Magnitude(count);
    u128 whole = m >> 64;
    const u128 dropped = m & kFractionMask;
    const u128 half = static_cast<u128>(1) << 63;
    switch (rounding)
    {
        case kRoundNearest:
            if (dropped > half || (dropped == half && (whole & 1)))
            {
                ++whole;
            }
            break;
        case kRoundTowardZero:
            break;
        case kRoundUp:
            if (!negative && dropped != 0)
            {
                ++whole;
            }
            break;
        case kRoundDown:
            if (negative && dropped != 0)
            {
                ++whole;
            }
            break;
        default:
            SetStatus(status, kAbsTimeBadArgument);
            break;
    }
    // The negative side reaches one further, to 2^63, so that INT64_MIN itself is not an overflow.
    // Anything beyond is held at the nearest end of the range.
    const u128 limit = negative ? (static_cast<u128>(1) << 63) : (static_cast<u128>(1) << 63) - 1;
    if (whole > limit)
    {
        SetStatus(status, kAbsTimeOverflow);
        return negative ? INT64_MIN : INT64_MAX;
    }
    return static_cast<int64_t>(Signed(whole, negative));
}

}  // namespace

AbsTime::AbsTime(i128 value)
{
    const u128 v = static_cast<u128>(value);
    for (int i = 0; i < 4; ++i)
    {
        m_words[i] = static_cast<uint32_t>(v >> (32 * i));
    }
}

i128 AbsTime::Value() const
{
    u128 v = 0;
    for (int i = 3; i >= 0; --i)
    {
        v = (v << 32) | m_words[i];
    }
    return static_cast<i128>(v);
}

// The product is at most 2^95 in magnitude, so it cannot overflow.
AbsTime::AbsTime(int32_t seconds) : AbsTime(static_cast<i128>(seconds) * kOne) {}

// The fraction counts upward from the whole second for negative times too: seconds -1 with
// fraction 2^63 is -0.5 s.
AbsTime AbsTime::FromParts(int64_t seconds, uint64_t fraction)
{
    return AbsTime(static_cast<i128>(static_cast<u128>(static_cast<uint64_t>(seconds)) << 64 | fraction));
}

AbsTime AbsTime::Minimum()
{
    return FromParts(INT64_MIN, 0);
}

AbsTime AbsTime::FromDouble(double value)
{
    // Infinities and NaN have no fixed-point form. The sign bit picks the end of the range, so a
    // negative one becomes the minimum, which stands for no time.
    if (std::isinf(value) || std::isnan(value))
    {
        return std::signbit(value) ? Minimum() : FromParts(INT64_MAX, ~0ull);
    }
    if (value == 0)
    {
        return AbsTime();
    }
    int exponent = 0;
    // 1.5 splits into 0.75 and exponent 1, so bits is 0.75 x 2^53 and shift is 12; shifting gives
    // 0.75 x 2^65, which is 1.5 x 2^64.
    const double significand = std::frexp(std::fabs(value), &exponent);  // [0.5, 1)
    const uint64_t bits = static_cast<uint64_t>(std::ldexp(significand, 53));
    // |value| x 2^64 = bits x 2^(exponent - 53 + 64); bits below 2^-64 are dropped.
    const int shift = exponent + 11;
    u128 magnitude = 0;
    if (shift >= 0)
    {
        // bits has 53 significant bits, so a shift of 74 still ends below 2^127. From 75 on the
        // value is 2^63 seconds or more and is held at the largest magnitude.
        magnitude = shift >= 75 ? (static_cast<u128>(1) << 127) - 1 : static_cast<u128>(bits) << shift;
    }
    else if (shift > -64)
    {
        // Shifts of -64 and below are left at zero, since shifting a 64-bit value by its full
        // width is undefined.
        magnitude = bits >> -shift;
    }
    return AbsTime(Signed(magnitude, value < 0));
}

AbsTime::AbsTime(double seconds, double fraction)
    : AbsTime((FromDouble(seconds) + FromDouble(fraction)).Value())
{
}

AbsTime AbsTime::FromFileTime(int64_t fileTime)
{
    // Division and remainder both truncate toward zero, so the two parts share a sign: -15000000
    // ticks become -1 s and -0.5 s.
    const int64_t d = fileTime - kFileTimeOffset;
    const int64_t seconds = d / 10000000;
    const int64_t rest = d % 10000000;
    // The parts are converted apart because one double would be too coarse: near 3.8 billion
    // seconds its step is about half a microsecond, more than a tick of 100 ns.
    return AbsTime(static_cast<double>(seconds), static_cast<double>(rest) / 1e7);
}

AbsTime AbsTime::Now()
{
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    return FromFileTime(
        static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime));
}

// Taking the upper half floors the value, so -0.5 s has -1 seconds and a fraction of 2^63.
int64_t AbsTime::Seconds() const
{
    return static_cast<int64_t>(static_cast<uint64_t>(static_cast<u128>(Value()) >> 64));
}

uint64_t AbsTime::Fraction() const
{
    return static_cast<uint64_t>(static_cast<u128>(Value()));
}

AbsTime AbsTime::operator+(const AbsTime& other) const
{
    // Added as unsigned so that an overflow wraps instead of being undefined; subtraction and
    // negation do the same.
    return AbsTime(static_cast<i128>(static_cast<u128>(Value()) + static_cast<u128>(other.Value())));
}

AbsTime AbsTime::operator-(const AbsTime& other) const
{
    return AbsTime(static_cast<i128>(static_cast<u128>(Value()) - static_cast<u128>(other.Value())));
}

AbsTime AbsTime::operator-() const
{
    return AbsTime(static_cast<i128>(static_cast<u128>(0) - static_cast<u128>(Value())));
}

AbsTime AbsTime::operator*(const AbsTime& other) const
{
    bool overflow = false;
    const i128 a = Value(), b = other.Value();
    const u128 product = FixedProduct(Magnitude(a), Magnitude(b), overflow);
    return AbsTime(Signed(product, (a < 0) != (b < 0)));
}

// The quotient keeps its fraction: 7 s by 2 s gives 3.5 and remainder 0, not 3 and 1. The
// remainder is what the truncated quotient leaves after multiplying back.
AbsTime AbsTime::Divide(const AbsTime& dividend, const AbsTime& divisor, AbsTime* remainder)
{
    const i128 a = dividend.Value(), b = divisor.Value();
    const u128 n = Magnitude(a), d = Magnitude(b);
    // Long division of n x 2^64 (192 bits) by d, one quotient bit per step.
    u128 quotient = 0, rest = 0;
    for (int bit = 191; bit >= 0; --bit)
    {
        // The bit shifted out of rest counts as a 129th bit. When it is set, rest is larger than
        // any divisor, and the wrapped subtraction below still gives the right value.
        const bool carry = (rest >> 127) != 0;
        const u128 next = bit >= 64 ? (n >> (bit - 64)) & 1 : 0;
        rest = (rest << 1) | next;
        quotient <<= 1;
        if (carry || rest >= d)
        {
            rest -= d;
            quotient |= 1;
        }
    }
    const AbsTime q(Signed(quotient, (a < 0) != (b < 0)));
    if (remainder)
    {
        *remainder = dividend - q * divisor;
    }
    return q;
}

AbsTime AbsTime::Shift(int bits, bool signFill) const
{
    const i128 v = Value();
    const bool fill = signFill && v < 0;
    // Shifting by the full width or more is undefined in C++, so the outcome is spelled out: all
    // ones for a sign-filled right shift of a negative value, zero otherwise.
    if (bits >= 128 || bits <= -128)
    {
        return AbsTime(bits > 0 && fill ? static_cast<i128>(-1) : 0);
    }
    if (bits < 0)
    {
        return AbsTime(static_cast<i128>(static_cast<u128>(v) << -bits));
    }
    if (fill)
    {
        return AbsTime(v >> bits);
    }
    // Without sign fill, zeros enter at the top, so shifting a negative value right by at least
    // one bit makes it positive.
    return AbsTime(static_cast<i128>(static_cast<u128>(v) >> bits));
}

bool AbsTime::operator<(const AbsTime& other) const
{
    return Value() < other.Value();
}

bool AbsTime::operator==(const AbsTime& other) const
{
    // Each value has exactly one word pattern, so comparing bytes is enough.
    return std::memcmp(m_words, other.m_words, sizeof m_words) == 0;
}

double AbsTime::ToDouble() const
{
    const i128 v = Value();
    const u128 m = Magnitude(v);
    // Each 32-bit word fits a double exactly; rounding can come in only when they are added,
    // smallest first.
    const double words[4] = {static_cast<double>(static_cast<uint32_t>(m)),
                             static_cast<double>(static_cast<uint32_t>(m >> 32)),
                             static_cast<double>(static_cast<uint32_t>(m >> 64)),
                             static_cast<double>(static_cast<uint32_t>(m >> 96))};
    const double value = words[0] * 0x1p-64 + words[1] * 0x1p-32 + words[2] + words[3] * 0x1p32;
    return v < 0 ? -value : value;
}

double AbsTime::FractionalSecond() const
{
    const double x = static_cast<double>(Fraction()) * 0x1p-64;
    // A fraction just below one can round to 1.0 as a double, as 2^64 - 1 does. Such values give 0
    // to stay inside the half-open range; the whole second is not carried.
    if (x >= 1.0 || std::fabs(x - 1.0) <= 0x1p-52 * std::max(std::fabs(x), 1.0))
    {
        return 0.0;
    }
    return x;
}

int64_t AbsTime::ToUnits(uint32_t unit, int rounding, int32_t& status) const
{
    return RoundToInteger(Convert(Value(), unit, true, status), rounding, status);
}

AbsTime AbsTime::RemainderBelow(uint32_t unit, int32_t& status) const
{
    // Seconds use the stored fraction, which is not negative: -1.5 s leaves 0.5 s. Larger and
    // smaller units truncate toward zero and leave a remainder with the time's sign: -90 s by
    // minutes leaves -30 s.
    if (unit == kUnitSecond)
    {
        return FromParts(0, Fraction());
    }
    const int64_t count = ToUnits(unit, kRoundTowardZero, status);
    return *this - AbsTime(Convert(static_cast<i128>(count) * kOne, unit, false, status));
}

int64_t AbsTime::ToFileTime(bool roundNearest) const
{
    int32_t ignored = 0;
    // Times before 1601 stay negative after the shift, and the calendar functions below reject
    // negative ticks.
    const AbsTime shifted = *this + FromParts(kFileTimeEpochSeconds, 0);
    return shifted.ToUnits(kUnit100Nanoseconds, roundNearest ? kRoundNearest : kRoundTowardZero, ignored);
}

int64_t AbsTime::ToUnixTime(bool roundNearest) const
{
    int32_t ignored = 0;
    const AbsTime shifted = *this - FromParts(kUnixEpochSeconds, 0);
    // Toward zero means that half a second before 1970 gives 0, not -1.
    return shifted.ToUnits(kUnitSecond, roundNearest ? kRoundNearest : kRoundTowardZero, ignored);
}

namespace
{

struct tm FromFileTimeTicks(int64_t ticks)
{
    FILETIME ft{static_cast<DWORD>(static_cast<uint64_t>(ticks)),
                static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32)};
    SYSTEMTIME st;
    // The checks run left to right, so st is read only after a successful conversion. Years from
    // 10000 on are refused to keep four digits.
    if (ticks < 0 || !FileTimeToSystemTime(&ft, &st) || st.wYear >= 10000)
    {
        ZT_HVX_THROW(exception::OutOfRange());
    }
    static constexpr int kDaysBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const int year = st.wYear;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    struct tm t = {};
    t.tm_sec = st.wSecond;
    t.tm_min = st.wMinute;
    t.tm_hour = st.wHour;
    t.tm_mday = st.wDay;
    t.tm_mon = st.wMonth - 1;
    t.tm_year = year - 1900;
    t.tm_wday = st.wDayOfWeek;
    // Zero-based day of the year. For 1 March of a leap year: 59 + 1 - 1 + 1 = 60, after 31 days
    // of January and 29 of February.
    t.tm_yday = kDaysBefore[st.wMonth - 1] + st.wDay - 1 + (leap && st.wMonth > 2 ? 1 : 0);
    // Negative means that it is unknown whether daylight saving applies.
    t.tm_isdst = -1;
    return t;
}

// Windows applies the current offset from UTC here, not the one in force on the given date, so a
// summer date shown in winter can differ by an hour from the run-time path.
struct tm LocalThroughFileTime(int64_t ticks)
{
    FILETIME utc{static_cast<DWORD>(static_cast<uint64_t>(ticks)),
                 static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32)};
    FILETIME local;
    if (ticks < 0 || !FileTimeToLocalFileTime(&utc, &local))
    {
        ZT_HVX_THROW(exception::OutOfRange());
    }
    return FromFileTimeTicks(
        static_cast<int64_t>((static_cast<uint64_t>(local.dwHighDateTime) << 32) | local.dwLowDateTime));
}

}  // namespace

// roundNearest matters only on the run-time path, where it picks the whole second. The file-time
// paths round to the nearest 100 ns tick, and the system call then splits off the seconds.
struct tm AbsTime::CalendarTime(int zoneMode, bool roundNearest) const
{
    if (zoneMode == 0)
    {
        return FromFileTimeTicks(ToFileTime(true));
    }
    if (zoneMode == 2)
    {
        return LocalThroughFileTime(ToFileTime(true));
    }
    const __time64_t unix = ToUnixTime(roundNearest);
    struct tm t = {};
    // The run time refuses some times, such as those before 1970 in the Microsoft library; these
    // are shown through the file time instead.
    if (_localtime64_s(&t, &unix) != 0)
    {
        return LocalThroughFileTime(ToFileTime(true));
    }
    return t;
}

}  // namespace zt::hvx::osdep
