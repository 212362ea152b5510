/*
 * Turns the text of configuration values into pieces, numbers, colours and resource ids, and
 * fetches strings from a module's string table. The decimal readers built on IsDigit take ASCII
 * digits alone and clamp a value that is too large, while the colour and resource-number readers
 * lean on the C library's conversions. An unusable value shows as 0, false or an old value kept,
 * whereas a failed string load throws ResourceNotFound.
 */
#include "config/ConfigParsers.h"

#include "toolbox/ResourceNotFound.h"

namespace
{

bool IsDigit(WCHAR c)
{
    return c >= u'0' && c <= u'9';
}

}  // namespace

// Pieces are appended, so what the caller's vector already holds stays. With "C,,D," the last
// start equals the size and the loop ends, giving "C", "" and "D".
void SplitText(const std::u16string& text, WCHAR separator, std::vector<std::u16string>& pieces)
{
    size_t start = 0;
    while (start < text.size())
    {
        const size_t end = text.find(separator, start);
        if (end == std::u16string::npos)
        {
            pieces.push_back(text.substr(start));
            return;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

std::u16string TrimWhiteSpace(const std::u16string& text)
{
    size_t start = 0;
    size_t end = text.size();
    while (start < end && iswspace(text[start]))
    {
        ++start;
    }
    while (end > start && iswspace(text[end - 1]))
    {
        --end;
    }
    return text.substr(start, end - start);
}

void ParseNumberList(const WCHAR* text, int (&numbers)[4], std::u16string* rest)
{
    const WCHAR* at = text != nullptr ? text : u"";
    // An entry must open with a digit: "4,90,0" fills three entries and leaves the fourth, and
    // "1,,2" stops at the second comma with ",2" as the rest.
    for (int i = 0; i < 4 && IsDigit(*at); ++i)
    {
        long long value = 0;
        for (; IsDigit(*at); ++at)
        {
            value = value * 10 + (*at - u'0');
            // Clamping after each digit keeps the next multiplication far inside long long,
            // however many digits follow.
            if (value > 0x7FFFFFFF)
            {
                value = 0x7FFFFFFF;
            }
        }
        numbers[i] = static_cast<int>(value);
        if (*at == u',')
        {
            ++at;
        }
    }
    if (rest != nullptr)
    {
        while (iswspace(*at))
        {
            ++at;
        }
        *rest = at;
    }
}

void ParseRgb(const WCHAR* text, COLORREF* colour)
{
    if (text == nullptr || colour == nullptr)
    {
        return;
    }
    int red = 0;
    int green = 0;
    int blue = 0;
    swscanf(text, u"RGB(%d,%d,%d)", &red, &green, &blue);
    // Red takes the low byte: RGB(1,2,3) gives 1 + 512 + 196608 = 197121, which is 0x030201.
    if (red >= 0 && red <= 255 && green >= 0 && green <= 255 && blue >= 0 && blue <= 255)
    {
        *colour = static_cast<COLORREF>(red + green * 256 + blue * 65536);
    }
}

bool ParseResourceNumber(const WCHAR* text, int& number)
{
    number = 0;
    if (text == nullptr)
    {
        return false;
    }
    number = _wtoi(text);
    if (number == 0)
    {
        return false;
    }
    // The number is written back and compared, since _wtoi also accepts leading blanks and zeros:
    // "007" gives 7, and "7" does not match "0". `number` keeps the 7 although the answer is
    // false.
    WCHAR written[16] = {};
    swprintf_s(written, 16, u"%d", number);
    const size_t length = wcslen(written);
    if (wcsncmp(text, written, length) != 0)
    {
        return false;
    }
    const WCHAR* after = text + length;
    while (iswspace(*after))
    {
        ++after;
    }
    return *after == u';' || *after == u'\0';
}

unsigned ParseDecimal(const WCHAR* text)
{
    if (text == nullptr)
    {
        return 0;
    }
    while (*text == u'0')
    {
        ++text;
    }
    return LeadingDigits(text);
}

unsigned LeadingDigits(const WCHAR* text)
{
    unsigned long long value = 0;
    for (; text != nullptr && IsDigit(*text); ++text)
    {
        value = value * 10 + (*text - u'0');
        if (value > 0xFFFFFFFFull)
        {
            value = 0xFFFFFFFFull;
        }
    }
    return static_cast<unsigned>(value);
}

void LoadStringResource(HMODULE module, UINT id, std::u16string& out, const WCHAR* debugText)
{
    const WCHAR* detail =
        debugText != nullptr ? debugText : u"Failed load %2 resource %3 from module %1.\r\nWindowsError %4";
    if (id > 0xFFFF)
    {
        // String ids are 16 bits; a larger number from a configuration names no string (and must not
        // be taken for a name's address).
        const std::string digits = std::to_string(id);
        const std::u16string name(digits.begin(), digits.end());
        throw ResourceNotFound("ConfigInfo", 0, module, u"RT_STRING", StringOrId(name.c_str()),
                               ERROR_RESOURCE_NAME_NOT_FOUND, detail);
    }
    int size = 64;
    for (;;)
    {
        std::u16string buffer(static_cast<size_t>(size), u'\0');
        const int loaded = LoadStringW(module, id, buffer.data(), size);
        if (loaded <= 0)
        {
            const DWORD error = GetLastError();
            throw ResourceNotFound("ConfigInfo", 0, module, u"RT_STRING",
                                   reinterpret_cast<const WCHAR*>(static_cast<ULONG_PTR>(id)), error, detail);
        }
        // LoadStringW cuts a long string to size - 1 characters without an error, so a full buffer
        // may hold a cut string. 63 characters in a buffer of 64 are therefore read again with
        // 128.
        if (loaded < size - 1)
        {
            buffer.resize(static_cast<size_t>(loaded));
            out = std::move(buffer);
            return;
        }
        size += 64;
    }
}
