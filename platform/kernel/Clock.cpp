// Clocks and FILETIME/SYSTEMTIME arithmetic. Local time is UTC minus the machine's bias; the
// host's time zone is never consulted.
#include <time.h>

#include "kernel/Clock.h"
#include "kernel/MachineFacts.h"
#include "windows.h"

namespace winplatform
{

namespace
{

constexpr int64_t kTicksPerSecond = 10'000'000;
constexpr int64_t kTicksPerDay = kTicksPerSecond * 86400;
// 1601-01-01 to 1970-01-01.
constexpr int64_t kUnixEpochTicks = 116444736000000000LL;
// Days from 0000-03-01 to 1601-01-01 in the proleptic Gregorian calendar.
constexpr int64_t kDaysTo1601 = 584694;

// Civil date from a day count since 0000-03-01 (Howard Hinnant's algorithm).
void CivilFromDays(int64_t days, int64_t& year, unsigned& month, unsigned& day)
{
    // Integer division rounds toward zero, so a negative day count is first shifted down by 146096
    // to land in the right 400-year era of 146097 days. That keeps doe within 0..146096.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(days - era * 146097);
    // The three corrections take out the leap days gathered so far, so dividing by 365 gives a
    // year within 0..399 of the era.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March (mp 0) to February (mp 11), which puts the leap day at the very end
    // of the year. For days = 584694, era is 4, doe 306, yoe 0, doy 306 and mp 10, which gives 1
    // January 1601.
    const unsigned mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    // January and February close the March-based year, so they belong to the next civil year.
    year = static_cast<int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
}

// Inverse of CivilFromDays, without any check of its own; SystemTimeToTicks validates the fields
// first. 2000-02-29 becomes year 1999, era 4, yoe 399, doy 365 and doe 146096, the last day of its
// era.
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day)
{
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(year - era * 400);
    const unsigned doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe);
}

// The century rule matters here: 1900 is not a leap year, 2000 is.
bool IsLeap(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

}  // namespace

// Reads the wall clock, which can jump when the host's time is set; intervals are measured with
// MonotonicNanoseconds instead. Nanoseconds below one tick are dropped.
int64_t NowTicks()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return kUnixEpochTicks + static_cast<int64_t>(now.tv_sec) * kTicksPerSecond + now.tv_nsec / 100;
}

// The bias is in minutes and is widened to 64 bits before it is multiplied: -120 gives
// -72,000,000,000 ticks. It is asked for anew on each call, so a changed setting counts at once.
int64_t BiasTicks()
{
    return static_cast<int64_t>(MachineTimeZoneBias()) * 60 * kTicksPerSecond;
}

int64_t TicksFromUnixSeconds(int64_t seconds)
{
    return kUnixEpochTicks + seconds * kTicksPerSecond;
}

int64_t UnixSecondsFromTicks(int64_t ticks)
{
    const int64_t delta = ticks - kUnixEpochTicks;
    // Rounds toward minus infinity, so times before 1970 fall into the second that contains them:
    // a delta of -1 tick gives -1, where plain division would give 0.
    return delta >= 0 ? delta / kTicksPerSecond : -((-delta + kTicksPerSecond - 1) / kTicksPerSecond);
}

// Splits ticks into whole days and a rest below one day. On failure `out` stays untouched.
bool TicksToSystemTime(int64_t ticks, SYSTEMTIME& out)
{
    // A FILETIME with its top bit set arrives here as a negative number and is refused.
    if (ticks < 0)
    {
        return false;
    }
    const int64_t days = ticks / kTicksPerDay;
    int64_t rest = ticks % kTicksPerDay;
    int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    CivilFromDays(days + kDaysTo1601, year, month, day);
    // This can be reached: the largest positive tick count falls in the year 30828.
    // SystemTimeToTicks has the same upper limit.
    if (year > 30827)
    {
        return false;
    }
    out.wYear = static_cast<WORD>(year);
    out.wMonth = static_cast<WORD>(month);
    out.wDay = static_cast<WORD>(day);
    out.wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
    out.wHour = static_cast<WORD>(rest / (3600 * kTicksPerSecond));
    rest %= 3600 * kTicksPerSecond;
    out.wMinute = static_cast<WORD>(rest / (60 * kTicksPerSecond));
    rest %= 60 * kTicksPerSecond;
    out.wSecond = static_cast<WORD>(rest / kTicksPerSecond);
    // Ticks below a millisecond are lost, so a trip through SYSTEMTIME and back can come out up to
    // 9999 ticks lower.
    out.wMilliseconds = static_cast<WORD>((rest % kTicksPerSecond) / 10000);
    return true;
}

// Inverse of TicksToSystemTime. The weekday is not looked at, and `ticks` is written only on
// success.
bool SystemTimeToTicks(const SYSTEMTIME& in, int64_t& ticks)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month has to be checked before it indexes kDays below. The day gets its upper limit
    // later, when the length of the month is known.
    if (in.wYear < 1601 || in.wYear > 30827 || in.wMonth < 1 || in.wMonth > 12 || in.wDay < 1 ||
        in.wHour > 23 || in.wMinute > 59 || in.wSecond > 59 || in.wMilliseconds > 999)
    {
        return false;
    }
    const int monthDays = kDays[in.wMonth - 1] + (in.wMonth == 2 && IsLeap(in.wYear) ? 1 : 0);
    if (in.wDay > monthDays)
    {
        return false;
    }
    const int64_t days = DaysFromCivil(in.wYear, in.wMonth, in.wDay) - kDaysTo1601;
    // The seconds of the day are at most 86399 and fit an int; multiplying by the 64-bit
    // kTicksPerSecond widens them.
    ticks = days * kTicksPerDay + ((in.wHour * 60 + in.wMinute) * 60 + in.wSecond) * kTicksPerSecond +
            in.wMilliseconds * 10000LL;
    return true;
}

// The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
// Values from 2^63 up come out negative.
int64_t FromFileTime(const FILETIME& ft)
{
    return static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

FILETIME ToFileTime(int64_t ticks)
{
    const auto value = static_cast<uint64_t>(ticks);
    return {static_cast<DWORD>(value & 0xFFFFFFFFu), static_cast<DWORD>(value >> 32)};
}

}  // namespace winplatform

using namespace winplatform;

namespace
{

// Counts from an unspecified start and does not follow changes of the wall clock, so only
// differences between readings carry meaning.
uint64_t MonotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000ull + static_cast<uint64_t>(now.tv_nsec);
}

}  // namespace

// Wraps to 0 after 2^32 ms, about 49.7 days. Unsigned subtraction still gives the right interval
// across the wrap: 0x10 - 0xFFFFFFF0 is 0x20, or 32 ms.
DWORD WINAPI GetTickCount()
{
    return static_cast<DWORD>(GetTickCount64());
}

ULONGLONG WINAPI GetTickCount64()
{
    return MonotonicNanoseconds() / 1'000'000ull;
}

BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount)
{
    if (!lpPerformanceCount)
    {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    // Counts of 100 ns. The divisor and the constant in QueryPerformanceFrequency must change
    // together: 25,000 counts at 10,000,000 per second are 2.5 ms.
    lpPerformanceCount->QuadPart = static_cast<LONGLONG>(MonotonicNanoseconds() / 100);
    return TRUE;
}

BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency)
{
    if (!lpFrequency)
    {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    lpFrequency->QuadPart = 10'000'000;
    return TRUE;
}

void WINAPI GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime)
{
    *lpSystemTimeAsFileTime = ToFileTime(NowTicks());
}

void WINAPI GetSystemTime(LPSYSTEMTIME lpSystemTime)
{
    TicksToSystemTime(NowTicks(), *lpSystemTime);
}

// Local time is UTC minus the bias, so a bias of -120 minutes moves the clock two hours ahead. The
// pointer must not be null.
void WINAPI GetLocalTime(LPSYSTEMTIME lpSystemTime)
{
    TicksToSystemTime(NowTicks() - BiasTicks(), *lpSystemTime);
}

BOOL WINAPI FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime)
{
    // The pointers are tested before they are dereferenced, and the range check comes last.
    if (!lpFileTime || !lpSystemTime || !TicksToSystemTime(FromFileTime(*lpFileTime), *lpSystemTime))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime)
{
    int64_t ticks = 0;
    if (!lpSystemTime || !lpFileTime || !SystemTimeToTicks(*lpSystemTime, ticks))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *lpFileTime = ToFileTime(ticks);
    return TRUE;
}

// The result is computed in full before it is stored, so both pointers may name the same FILETIME.
BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* lpFileTime, LPFILETIME lpLocalFileTime)
{
    if (!lpFileTime || !lpLocalFileTime)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *lpLocalFileTime = ToFileTime(FromFileTime(*lpFileTime) - BiasTicks());
    return TRUE;
}

BOOL WINAPI LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, LPFILETIME lpFileTime)
{
    if (!lpFileTime || !lpLocalFileTime)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *lpFileTime = ToFileTime(FromFileTime(*lpLocalFileTime) + BiasTicks());
    return TRUE;
}

// Compares as unsigned, so a value with the top bit set sorts after the others rather than before
// them as a negative number.
LONG WINAPI CompareFileTime(const FILETIME* lpFileTime1, const FILETIME* lpFileTime2)
{
    const auto a = static_cast<uint64_t>(FromFileTime(*lpFileTime1));
    const auto b = static_cast<uint64_t>(FromFileTime(*lpFileTime2));
    return a < b ? -1 : (a > b ? 1 : 0);
}

DWORD WINAPI GetTimeZoneInformation(LPTIME_ZONE_INFORMATION lpTimeZoneInformation)
{
    if (!lpTimeZoneInformation)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return TIME_ZONE_ID_INVALID;
    }
    *lpTimeZoneInformation = {};
    // With the rest zeroed there are no daylight dates or extra biases, which agrees with the
    // TIME_ZONE_ID_UNKNOWN returned below.
    lpTimeZoneInformation->Bias = MachineTimeZoneBias();
    static constexpr char16_t kName[] = u"Machine Standard Time";
    // The count includes the terminator: 22 units, which fit the 32 of each name field.
    for (size_t i = 0; i < sizeof kName / sizeof kName[0]; ++i)
    {
        lpTimeZoneInformation->StandardName[i] = kName[i];
        lpTimeZoneInformation->DaylightName[i] = kName[i];
    }
    return TIME_ZONE_ID_UNKNOWN;
}

BOOL WINAPI SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* lpTimeZoneInformation,
                                            const SYSTEMTIME* lpUniversalTime, LPSYSTEMTIME lpLocalTime)
{
    int64_t ticks = 0;
    if (!lpUniversalTime || !lpLocalTime || !SystemTimeToTicks(*lpUniversalTime, ticks))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Without a zone the machine's bias applies. Of a given zone only Bias is read, in minutes,
    // and 60LL makes the product 64 bits wide.
    const int64_t bias =
        lpTimeZoneInformation ? lpTimeZoneInformation->Bias * 60LL * 10'000'000 : BiasTicks();
    // The shift can leave the valid range: 1601-01-01 00:00 with a bias of 60 gives negative ticks
    // and fails.
    if (!TicksToSystemTime(ticks - bias, *lpLocalTime))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI TzSpecificLocalTimeToSystemTime(const TIME_ZONE_INFORMATION* lpTimeZoneInformation,
                                            const SYSTEMTIME* lpLocalTime, LPSYSTEMTIME lpUniversalTime)
{
    int64_t ticks = 0;
    if (!lpLocalTime || !lpUniversalTime || !SystemTimeToTicks(*lpLocalTime, ticks))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const int64_t bias =
        lpTimeZoneInformation ? lpTimeZoneInformation->Bias * 60LL * 10'000'000 : BiasTicks();
    if (!TicksToSystemTime(ticks + bias, *lpUniversalTime))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

// The year has seven bits, hence 1980..2107. Seconds are stored halved in five bits, so an odd
// second is lost: 7 is stored as 3 and reads back as 6.
BOOL WINAPI FileTimeToDosDateTime(const FILETIME* lpFileTime, LPWORD lpFatDate, LPWORD lpFatTime)
{
    SYSTEMTIME st{};
    if (!lpFileTime || !lpFatDate || !lpFatTime || !TicksToSystemTime(FromFileTime(*lpFileTime), st) ||
        st.wYear < 1980 || st.wYear > 2107)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *lpFatDate = static_cast<WORD>(((st.wYear - 1980) << 9) | (st.wMonth << 5) | st.wDay);
    *lpFatTime = static_cast<WORD>((st.wHour << 11) | (st.wMinute << 5) | (st.wSecond / 2));
    return TRUE;
}

// The bit fields can hold values that are no date or time, such as month 0 or 15, or 31 * 2 = 62
// seconds. SystemTimeToTicks refuses those.
BOOL WINAPI DosDateTimeToFileTime(WORD wFatDate, WORD wFatTime, LPFILETIME lpFileTime)
{
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(1980 + (wFatDate >> 9));
    st.wMonth = static_cast<WORD>((wFatDate >> 5) & 0xF);
    st.wDay = static_cast<WORD>(wFatDate & 0x1F);
    st.wHour = static_cast<WORD>(wFatTime >> 11);
    st.wMinute = static_cast<WORD>((wFatTime >> 5) & 0x3F);
    st.wSecond = static_cast<WORD>((wFatTime & 0x1F) * 2);
    int64_t ticks = 0;
    if (!lpFileTime || !SystemTimeToTicks(st, ticks))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *lpFileTime = ToFileTime(ticks);
    return TRUE;
}
