#pragma once
// Character classes of the C run time's number readers (strtol, wcstoul, scanf), in the "C" locale.

namespace winplatform::numbers
{

// Space, tab, line feed, vertical tab, form feed and carriage return.
template <class C>
constexpr bool IsSpace(C c)
{
    return c == C(' ') || (c >= C('\t') && c <= C('\r'));
}

// The value of a digit in any base up to 36; 99 for a character that is no digit.
constexpr int DigitValue(char32_t c)
{
    if (c >= '0' && c <= '9')
    {
        return static_cast<int>(c - '0');
    }
    if (c >= 'a' && c <= 'z')
    {
        return static_cast<int>(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'Z')
    {
        return static_cast<int>(c - 'A' + 10);
    }
    return 99;
}

// The value of a hexadecimal digit; -1 for any other character.
constexpr int HexDigitValue(char32_t c)
{
    const int value = DigitValue(c);
    return value < 16 ? value : -1;
}

}  // namespace winplatform::numbers
