/*
 * Upper-cases UTF-16 text one unit at a time, so the result has as many units as the input and two
 * folded names can be compared unit by unit. UpcaseName copies the name and runs UpcaseUnit over
 * the copy. UpcaseUnit tests one range after another and leaves a unit that no rule covers
 * unchanged.
 */
#include "registry/NameFold.h"

namespace winplatform
{

namespace
{

// In ranges where capital and small letters alternate, the capital is on even (or odd) units.
char16_t AlternatingPair(char16_t c, bool capitalIsEven)
{
    // A small letter sits one unit above its capital in either layout, so both cases subtract 1:
    // 0x101 gives 0x100 with even capitals, 0x13A gives 0x139 with odd ones.
    const bool isEven = (c & 1) == 0;
    return isEven == capitalIsEven ? c : static_cast<char16_t>(capitalIsEven ? c - 1 : c - 1);
}

}  // namespace

char16_t UpcaseUnit(char16_t c)
{
    if (c < 0x80)
    {
        return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 0x20) : c;
    }
    if (c < 0x100)
    {
        if ((c >= 0xE0 && c <= 0xFE && c != 0xF7))
        {
            return static_cast<char16_t>(c - 0x20);
        }
        return c == 0xFF ? char16_t(0x178) : c;
    }
    // The first test relies on the returns above for its lower bound of 0x100. 0x138 lies between
    // the ranges and stays as it is.
    if (c <= 0x137 || (c >= 0x14A && c <= 0x177))
    {
        return AlternatingPair(c, true);
    }
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
    {
        return AlternatingPair(c, false);
    }
    // 0x3C2 is kept out because subtracting 0x20 would give 0x3A2, which is no letter; the switch
    // handles it.
    if (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2)
    {
        return static_cast<char16_t>(c - 0x20);
    }
    switch (c)
    {
        case 0x3C2:
            return 0x3A3;  // final sigma
        case 0x3AC:
            return 0x386;
        case 0x3AD:
            return 0x388;
        case 0x3AE:
            return 0x389;
        case 0x3AF:
            return 0x38A;
        case 0x3CC:
            return 0x38C;
        case 0x3CD:
            return 0x38E;
        case 0x3CE:
            return 0x38F;
        case 0x4CF:
            return 0x4C0;
        default:
            break;
    }
    if (c >= 0x430 && c <= 0x44F)
    {
        return static_cast<char16_t>(c - 0x20);
    }
    if (c >= 0x450 && c <= 0x45F)
    {
        return static_cast<char16_t>(c - 0x50);
    }
    if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x52F) ||
        (c >= 0x1E00 && c <= 0x1E95) || (c >= 0x1EA0 && c <= 0x1EFF))
    {
        return AlternatingPair(c, true);
    }
    if (c >= 0x4C1 && c <= 0x4CE)
    {
        return AlternatingPair(c, false);
    }
    if (c >= 0x561 && c <= 0x586)
    {
        return static_cast<char16_t>(c - 0x30);
    }
    if (c >= 0xFF41 && c <= 0xFF5A)
    {
        return static_cast<char16_t>(c - 0x20);
    }
    return c;
}

std::u16string UpcaseName(std::u16string_view name)
{
    std::u16string out(name);
    for (char16_t& c : out)
    {
        c = UpcaseUnit(c);
    }
    return out;
}

}  // namespace winplatform
