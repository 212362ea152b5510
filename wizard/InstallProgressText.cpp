/*
 * Turns Windows Installer message texts into numbers and descriptions, and gives the share of a
 * progress bar that belongs to each install phase. Both text readers walk an index forward through
 * a string view, checking it against the length before each character is read. The functions keep
 * no state between calls, so they can be used in any order.
 */
#include "wizard/InstallProgressText.h"

namespace
{

bool IsDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

bool IsBlank(char16_t c)
{
    return c == u' ' || c == u'\t';
}

// A decimal number as the C library reads it: blanks, a sign, digits; 0 without digits.
int ReadNumber(std::u16string_view text)
{
    size_t at = 0;
    while (at < text.size() && IsBlank(text[at]))
    {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text[at] == u'-' || text[at] == u'+'))
    {
        negative = text[at] == u'-';
        ++at;
    }
    long long value = 0;
    for (; at < text.size() && IsDigit(text[at]); ++at)
    {
        value = value * 10 + (text[at] - u'0');
        // Capped after each digit, so a long run of digits cannot overflow: 99999999999 gives
        // 2147483647, and with a minus sign -2147483647.
        if (value > 0x7FFFFFFF)
        {
            value = 0x7FFFFFFF;
        }
    }
    return static_cast<int>(negative ? -value : value);
}

constexpr char16_t kIdeographicFullStop = 0x3002;

}  // namespace

bool ParseProgressRecord(std::u16string_view text, std::array<int, 4>& fields)
{
    fields = {0, 0, 0, 0};
    if (text.empty())
    {
        return false;
    }
    size_t at = 0;
    // Four fields are expected until field 1 has been read and says how many matter.
    int last = 4;
    while (at < text.size())
    {
        const int field = text[at] - u'0';
        if (field < 1 || field > 4)
        {
            return false;
        }
        // Skips the field's digit, the colon and the blank. In "1: 0 2: 1234" the index goes from
        // 0 to 3, the value "0" ends at 4, and the next field starts at 5.
        at += 3;
        if (at > text.size())
        {
            at = text.size();
        }
        // The last value may have no blank after it; find then returns npos and the end of the
        // text is used.
        const size_t end = std::min(text.find(u' ', at), text.size());
        const std::u16string_view value = text.substr(at, end - at);
        if (field == 1 && (value.empty() || !IsDigit(value[0])))
        {
            return false;
        }
        fields[field - 1] = ReadNumber(value);
        if (field == 1)
        {
            // Field 1 decides where reading stops: 2 or 3 ends after field 2, 1 after field 3,
            // other values after field 4. So "1: 2 2: 500 3: 7" leaves field 3 at 0.
            last = fields[0] == 2 || fields[0] == 3 ? 2 : fields[0] == 1 ? 3 : 4;
        }
        if (field >= last)
        {
            break;
        }
        at = end + 1;
    }
    return true;
}

std::u16string ExtractActionDescription(std::u16string_view text, LANGID language)
{
    size_t at = 0;
    while (at < text.size() && !IsDigit(text[at]))
    {
        ++at;
    }
    // The time: three numbers joined by what lies between them.
    for (int number = 0; number < 3; ++number)
    {
        if (at >= text.size() || !IsDigit(text[at]))
        {
            return std::u16string(text);
        }
        while (at < text.size() && IsDigit(text[at]))
        {
            ++at;
        }
        // Nothing is skipped after the third number, as the colon and the description follow it.
        if (number < 2)
        {
            while (at < text.size() && !IsDigit(text[at]))
            {
                ++at;
            }
        }
    }
    while (at < text.size() && IsBlank(text[at]))
    {
        ++at;
    }
    if (at >= text.size())
    {
        return std::u16string(text);
    }
    ++at;  // the colon after the time
    if (language == 2052)
    {
        const size_t mark = text.find(kIdeographicFullStop, at);
        if (mark == std::u16string_view::npos)
        {
            return std::u16string(text);
        }
        return std::u16string(text.substr(mark + 1));
    }
    while (at < text.size() && IsBlank(text[at]))
    {
        ++at;
    }
    if (at >= text.size())
    {
        return std::u16string(text);
    }
    // Steps over the action's name up to the next blank. "Action 12:00:01: InstallFiles. Copying
    // new files" leaves "Copying new files"; with nothing after the name the result is empty.
    while (at < text.size() && !IsBlank(text[at]))
    {
        ++at;
    }
    while (at < text.size() && IsBlank(text[at]))
    {
        ++at;
    }
    return std::u16string(text.substr(at));
}

double PhaseWeight(int phase)
{
    switch (phase)
    {
        case 1:
            return 0.3;
        case 2:
            return 0.6;
        case 3:
            return 0.1;
        default:
            return 0.0;
    }
}

double CumulativePhaseWeight(int phases)
{
    if (phases <= 0)
    {
        return 0.0;
    }
    // The sums are written out because adding 0.3, 0.6 and 0.1 as doubles does not give exactly 1.
    // They have to be changed together with PhaseWeight.
    if (phases == 1)
    {
        return 0.3;
    }
    if (phases == 2)
    {
        return 0.9;
    }
    return 1.0;
}
