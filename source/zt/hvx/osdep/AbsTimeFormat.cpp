// Absolute times as text: the user's date and time pictures in strftime's terms, fractional
// seconds, and the Microsoft run time's strftime.
#include <cstdio>
#include <string>

#include "AbsTime.h"
#include "Exceptions.h"
#include "wincrt_time.h"
#include "windows.h"

namespace zt::hvx::osdep
{

namespace
{

// The strftime form of a run of one picture letter; empty for runs Windows does not define.
const char* RunFormat(char letter, size_t run)
{
    // Null and the empty string mean different things to PictureToStrftime: null says the letter
    // is no picture letter, so its run is copied as text, while the empty string drops the run.
    // The '#' flag of the Microsoft strftime removes the leading zero, so "h" shows 7 where "hh"
    // shows 07.
    switch (letter)
    {
        case 'H':
            return run == 1 ? "%#H" : run == 2 ? "%H" : "";
        case 'h':
            return run == 1 ? "%#I" : run == 2 ? "%I" : "";
        case 'm':
            return run == 1 ? "%#M" : run == 2 ? "%M" : "";
        case 's':
            return run == 1 ? "%#S" : run == 2 ? "%S" : "";
        case 't':
            return run <= 2 ? "%p" : "";
        case 'M':
            return run == 1 ? "%#m" : run == 2 ? "%m" : run == 3 ? "%b" : run == 4 ? "%B" : "";
        case 'd':
            return run == 1 ? "%#d" : run == 2 ? "%d" : run == 3 ? "%a" : run == 4 ? "%A" : "";
        case 'y':
            return run == 1 ? "%#y" : run == 2 ? "%y" : run == 4 ? "%Y" : "";
        default:
            return nullptr;
    }
}

// Reads one of the user's locale pictures and translates it at once. GetLocaleInfoA returns 0 on
// failure, which includes a picture too long for the buffer, and that raises WinError.
DLLString UserPicture(LCTYPE type)
{
    char picture[512];
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, type, picture, 512) == 0)
    {
        ZT_HVX_THROW(WinError());
    }
    return PictureToStrftime(picture);
}

// Mode 1 is a point and mode 2 a comma, both without asking the system; every other mode reads the
// user's decimal separator.
DLLString Separator(int mode)
{
    if (mode == 1)
    {
        return DLLString(".");
    }
    if (mode == 2)
    {
        return DLLString(",");
    }
    char separator[5];
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator, 5) == 0)
    {
        ZT_HVX_THROW(WinError());
    }
    return DLLString(separator);
}

// Inserts the fraction text after every "%S" and "%#S".
std::string WithFraction(const std::string& format, const std::string& fraction)
{
    // Reads conversions as pairs, so an escaped percent cannot be mistaken for the start of one:
    // in "%%S" the two percent signs are copied together and the S stays plain text without a
    // fraction.
    std::string out;
    for (size_t i = 0; i < format.size(); ++i)
    {
        out += format[i];
        if (format[i] != '%' || i + 1 >= format.size())
        {
            continue;
        }
        if (format[i + 1] == 'S')
        {
            out += 'S';
            out += fraction;
            ++i;
        }
        else if (format[i + 1] == '#' && i + 2 < format.size() && format[i + 2] == 'S')
        {
            out += "#S";
            out += fraction;
            i += 2;
        }
        else
        {
            out += format[++i];  // "%%" and the like stay whole
        }
    }
    return out;
}

}  // namespace

// Walks the picture by quoted sections and by runs of one repeated character. "h:mm tt" splits
// into h, :, mm, a space and tt, and becomes "%#I:%M %p". A null picture counts as empty.
DLLString PictureToStrftime(const char* picture)
{
    std::string out;
    const std::string text = picture ? picture : "";
    for (size_t i = 0; i < text.size();)
    {
        const char c = text[i];
        if (c == '\'')
        {
            const size_t close = text.find('\'', i + 1);
            // An unclosed quote makes the rest of the picture literal. The quotes themselves are
            // not copied, so an empty pair adds nothing.
            const size_t end = close == std::string::npos ? text.size() : close;
            out.append(text, i + 1, end - i - 1);
            i = close == std::string::npos ? text.size() : close + 1;
            continue;
        }
        // Era marks have no counterpart here and are dropped one by one, whatever the length of
        // their run.
        if (c == 'g')
        {
            ++i;
            continue;
        }
        size_t run = 1;
        while (i + run < text.size() && text[i + run] == c)
        {
            ++run;
        }
        if (const char* format = RunFormat(c, run))
        {
            out += format;
        }
        else
        {
            out.append(text, i, run);
        }
        i += run;
    }
    return DLLString(out.c_str(), out.size());
}

DLLString UserDateFormat()
{
    return UserPicture(LOCALE_SSHORTDATE);
}

DLLString UserTimeFormat()
{
    return UserPicture(LOCALE_STIMEFORMAT);
}

DLLString UserDecimalSeparator()
{
    return Separator(0);
}

// Puts the fraction into the time format as literal text, joins the two formats in the wanted
// order and lets strftime fill in the result. The minimum time gives empty text, but too many
// digits raise even then because they are checked first.
DLLString FormatAbsTime(const AbsTime& time, const DLLString& dateFormat, const DLLString& timeFormat,
                        uint32_t fractionDigits, int zoneMode, bool timeFirst, const DLLString& separator)
{
    if (fractionDigits > 3)
    {
        ZT_HVX_THROW(exception::InvalidArgument());
    }
    if (time.IsMinimum())
    {
        return DLLString();
    }
    const std::string date(dateFormat.c_str(), dateFormat.length());
    std::string clock(timeFormat.c_str(), timeFormat.length());
    AbsTime shown = time;
    if (fractionDigits > 0 && !clock.empty())
    {
        static constexpr uint32_t kPowers[] = {1, 10, 100, 1000};
        // Adding 0.5 before the cast rounds to the nearest step: 0.123 with two digits gives 12.3
        // + 0.5 = 12.8, so 12.
        const double x = time.FractionalSecond() * kPowers[fractionDigits] + 0.5;
        uint32_t number = static_cast<uint32_t>(x);
        // A fraction that rounds up to a whole second must carry, or it would need an extra digit:
        // 0.9996 with three digits gives 1000.1, so the time moves on a second and shows 000.
        if (x >= kPowers[fractionDigits])
        {
            shown = time + AbsTime(1);
            number = 0;
        }
        // The separator, then the number with leading zeros to the digit count.
        std::string fraction(separator.c_str(), separator.length());
        // Starts at the highest digit so that leading zeros are kept: 7 with three digits is
        // divided by 100, 10 and 1 and gives 007.
        for (uint32_t power = kPowers[fractionDigits] / 10; power > 0; power /= 10)
        {
            fraction += static_cast<char>('0' + number / power % 10);
        }
        clock = WithFraction(clock, fraction);
    }
    const std::string& first = timeFirst ? clock : date;
    const std::string& second = timeFirst ? date : clock;
    const std::string format = first + (!first.empty() && !second.empty() ? " " : "") + second;
    // Taken from the carried time, so a carry also reaches the minutes, hours and date. Rounding
    // is requested only when no fraction is shown; otherwise the seconds could be rounded a second
    // time.
    const struct tm calendar = shown.CalendarTime(zoneMode, fractionDigits == 0);
    char text[512];
    // strftime returns 0 when the text does not fit, and the result is then empty.
    const size_t length = strftime(text, sizeof text, format.c_str(), &calendar);
    return DLLString(text, length);
}

DLLWString AbsTimeToString(const AbsTime& time, const char16_t* dateFormat, const char16_t* timeFormat,
                           uint32_t fractionDigits, int zoneMode, bool timeFirst, const char16_t* suffix,
                           int separatorMode)
{
    if (fractionDigits > 3)
    {
        ZT_HVX_THROW(exception::InvalidArgument());
    }
    if (time.IsMinimum())
    {
        return DLLWString();
    }
    // Null asks for the user's own format, while an empty string leaves that part out.
    const DLLString date = dateFormat ? DLLString(DLLWString(dateFormat)) : UserDateFormat();
    DLLString clock = timeFormat ? DLLString(DLLWString(timeFormat)) : UserTimeFormat();
    // The suffix joins the time format, so it stays beside the time in either order and disappears
    // when no time is shown.
    if (suffix && *suffix && !clock.empty())
    {
        clock.Append(" ");
        clock += DLLString(DLLWString(suffix));
    }
    // The locale is not queried when there is no fraction to separate.
    const DLLString separator = fractionDigits > 0 ? Separator(separatorMode) : DLLString();
    const DLLString text = FormatAbsTime(time, date, clock, fractionDigits, zoneMode, timeFirst, separator);
    return text.empty() ? DLLWString() : DLLWString(text.c_str());
}

}  // namespace zt::hvx::osdep
