// The run time's time functions, in the machine's zone rather than the host's: glibc's UTC-only
// conversions (gmtime_r, timegm) do the calendar work, the machine's bias does the zone.
#include <cerrno>
#include <clocale>
#include <cstring>
#include <ctime>
#include <string>

#include "kernel/Clock.h"
#include "kernel/MachineFacts.h"
#include "kernel/Utf.h"
#include "wincrt.h"
#include "windows.h"

namespace
{

// The Microsoft run time may convert times up to 3000-12-31 23:59:59 UTC and none before 1970.
constexpr __time64_t kMaxTime = 32535215999LL;

// The bias follows the Windows rule UTC = local + bias, in minutes. A zone one hour ahead of UTC
// has bias -60, which gives -3600 here.
int64_t BiasSeconds()
{
    return static_cast<int64_t>(winplatform::MachineTimeZoneBias()) * 60;
}

// The C-locale pictures of the Microsoft run time, and its '#' flag, in strftime's terms.
std::string TranslateFormat(const std::string& format)
{
    std::string out;
    for (size_t i = 0; i < format.size(); ++i)
    {
        // Ordinary characters, and a '%' that ends the format, are copied as they stand.
        if (format[i] != '%' || i + 1 >= format.size())
        {
            out += format[i];
            continue;
        }
        bool alternate = false;
        char c = format[++i];
        if (c == '#' && i + 1 < format.size())
        {
            alternate = true;
            c = format[++i];
        }
        switch (c)
        {
            case 'c':
                out += alternate ? "%A, %B %-d, %Y %H:%M:%S" : "%m/%d/%y %H:%M:%S";
                break;
            case 'x':
                out += alternate ? "%A, %B %-d, %Y" : "%m/%d/%y";
                break;
            case 'X':
                out += "%H:%M:%S";
                break;
            case 'z':
            case 'Z':
                // Nothing is written for the zone, so a format of just "%Z" becomes empty;
                // wcsftime has to tell that from a failure.
                break;  // the machine has no zone name
            default:
                // The '-' flag is a glibc extension that drops padding: "%#d" becomes "%-d" and
                // prints 5 instead of 05. For letters outside the list the '#' is dropped.
                out += alternate && std::strchr("dHIjmMSUWy", c) ? "%-" : "%";
                out += c;
                break;
        }
    }
    return out;
}

}  // namespace

size_t wcsftime(WCHAR* buffer, size_t maxSize, const WCHAR* format, const struct tm* time)
{
    if (!buffer || maxSize == 0 || !format || !time)
    {
        errno = EINVAL;
        return 0;
    }
    // Created once, on the first call, and kept for the life of the process. It keeps day and
    // month names in English whatever locale the host has set.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    const std::string narrowFormat = TranslateFormat(winplatform::ToUtf8(format));
    // The room is generous so that the real limit is checked below in UTF-16 units, not here in
    // UTF-8 bytes.
    std::string result(maxSize * 4 + 64, '\0');
    size_t length = strftime_l(result.data(), result.size(), narrowFormat.c_str(), time, c);
    // strftime_l returns 0 both for a result that does not fit and for an empty one, so an empty
    // format is let through as a valid empty text.
    if (length == 0 && !narrowFormat.empty())
    {
        buffer[0] = 0;
        errno = ERANGE;
        return 0;
    }
    result.resize(length);
    const std::u16string wide = winplatform::FromUtf8(result);
    // maxSize counts the terminator: a text of 8 characters needs a maxSize of 9 or more.
    if (wide.size() + 1 > maxSize)
    {
        buffer[0] = 0;
        errno = ERANGE;
        return 0;
    }
    std::memcpy(buffer, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
    return wide.size();
}

errno_t _wstrdate_s(WCHAR* buffer, size_t sizeInWords)
{
    if (!buffer || sizeInWords == 0)
    {
        return EINVAL;
    }
    // "12/31/99" is 8 characters and the terminator makes 9. Too small a buffer is left as an
    // empty string.
    if (sizeInWords < 9)
    {
        buffer[0] = 0;
        return ERANGE;
    }
    SYSTEMTIME now;
    GetLocalTime(&now);
    swprintf(buffer, sizeInWords, u"%02u/%02u/%02u", now.wMonth, now.wDay, now.wYear % 100);
    return 0;
}

errno_t _wstrtime_s(WCHAR* buffer, size_t sizeInWords)
{
    if (!buffer || sizeInWords == 0)
    {
        return EINVAL;
    }
    if (sizeInWords < 9)
    {
        buffer[0] = 0;
        return ERANGE;
    }
    SYSTEMTIME now;
    GetLocalTime(&now);
    swprintf(buffer, sizeInWords, u"%02u:%02u:%02u", now.wHour, now.wMinute, now.wSecond);
    return 0;
}

// No size is passed here, so the caller must supply room for at least 9 characters.
WCHAR* _wstrdate(WCHAR* buffer)
{
    _wstrdate_s(buffer, 9);
    return buffer;
}

WCHAR* _wstrtime(WCHAR* buffer)
{
    _wstrtime_s(buffer, 9);
    return buffer;
}

__time64_t _time64(__time64_t* destTime)
{
    const __time64_t now = winplatform::UnixSecondsFromTicks(winplatform::NowTicks());
    if (destTime)
    {
        *destTime = now;
    }
    return now;
}

errno_t _gmtime64_s(struct tm* result, const __time64_t* time)
{
    if (!result)
    {
        return EINVAL;
    }
    // Filling with 0xFF sets each int field to -1, which is what the caller finds if the time is
    // refused below.
    std::memset(result, 0xFF, sizeof *result);
    if (!time || *time < 0 || *time > kMaxTime)
    {
        return EINVAL;
    }
    const time_t t = static_cast<time_t>(*time);
    gmtime_r(&t, result);
    result->tm_isdst = 0;
    return 0;
}

errno_t _localtime64_s(struct tm* result, const __time64_t* time)
{
    if (!result)
    {
        return EINVAL;
    }
    if (!time || *time < 0 || *time > kMaxTime)
    {
        std::memset(result, 0xFF, sizeof *result);
        return EINVAL;
    }
    // Shifts the time first, then lets the UTC conversion split it into fields. With a bias of
    // -60, time 0 becomes 3600 and reads as 01:00.
    const __time64_t local = *time - BiasSeconds();
    return _gmtime64_s(result, &local);
}

__time64_t _mkgmtime64(struct tm* time)
{
    if (!time)
    {
        errno = EINVAL;
        return -1;
    }
    // timegm also normalises the caller's fields in place: month 12 becomes January of the next
    // year. That happens even when the result is out of range and -1 is returned.
    const time_t t = timegm(time);
    time->tm_isdst = 0;
    return t < 0 || t > kMaxTime ? -1 : static_cast<__time64_t>(t);
}

__time64_t _mktime64(struct tm* time)
{
    if (!time)
    {
        errno = EINVAL;
        return -1;
    }
    const time_t local = timegm(time);  // normalises the fields
    time->tm_isdst = 0;
    // The reverse of _localtime64_s. The range is checked on the UTC value, so with a bias of 300
    // a local time of 1969-12-31 19:00 (-18000) gives a valid 0.
    const __time64_t utc = static_cast<__time64_t>(local) + BiasSeconds();
    return utc < 0 || utc > kMaxTime ? -1 : utc;
}
