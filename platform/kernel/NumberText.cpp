// Numbers to and from text in the run time's manner: 32-bit long, clamping on overflow with
// ERANGE, lower-case digits beyond 9.
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "kernel/NumberChars.h"
#include "wincrt.h"

namespace
{

using winplatform::numbers::DigitValue;
using winplatform::numbers::IsSpace;

// The number before any clamping. The sign is kept apart from the magnitude, so each caller can
// apply the limits of its own type.
struct Parsed
{
    uint64_t magnitude = 0;
    bool negative = false;
    bool overflow = false;
    size_t end = 0;  // 0 when no digits were read
};

// Reads [space][sign][0x]digits; the magnitude saturates at `limit` + 1 so the callers can clamp.
template <class C>
Parsed ParseInteger(const C* str, int base, uint64_t limit)
{
    Parsed result;
    if (!str || base < 0 || base == 1 || base > 36)
    {
        // With end still 0, the callers return 0 and set their end pointer to the start of the
        // text. errno is left alone.
        return result;
    }
    size_t i = 0;
    while (IsSpace(str[i]))
    {
        ++i;
    }
    if (str[i] == C('-') || str[i] == C('+'))
    {
        result.negative = str[i] == C('-');
        ++i;
    }
    // The prefix counts only when a hexadecimal digit follows. "0x1F" in base 0 skips two
    // characters and reads 1F, while "0xg" is read as the octal number 0 and stops at the x. Each
    // test runs only if the one before it held, so nothing past the terminator is read.
    if ((base == 0 || base == 16) && str[i] == C('0') && (str[i + 1] == C('x') || str[i + 1] == C('X')) &&
        DigitValue(str[i + 2]) < 16)
    {
        i += 2;
        base = 16;
    }
    else if (base == 0)
    {
        // The leading 0 is not skipped: it is read as a digit, so that "0" alone still counts as a
        // number.
        base = str[i] == C('0') ? 8 : 10;
    }
    const size_t first = i;
    // Any character that is no digit, the terminator included, has the value 99, which is above
    // every base and ends the loop.
    for (; DigitValue(str[i]) < base; ++i)
    {
        const uint64_t digit = static_cast<uint64_t>(DigitValue(str[i]));
        // Tests magnitude * base + digit > limit without computing the product, which could itself
        // wrap. For limit 4294967295 and "4294967296", the magnitude is 429496729 before the last
        // digit and (4294967295 - 6) / 10 is 429496728, so the number overflows.
        if (result.overflow || result.magnitude > (limit - digit) / static_cast<uint64_t>(base))
        {
            result.overflow = true;
            // The remaining digits are still consumed, so the end pointer lands after the whole
            // number.
            continue;
        }
        result.magnitude = result.magnitude * static_cast<uint64_t>(base) + digit;
    }
    // Spaces or a sign without digits give 0, which sends the end pointer back to the very start.
    result.end = i > first ? i : 0;
    return result;
}

// The limit is max + 1 because the negative side reaches one further: for 32 bits "-2147483648" is
// accepted, while "2147483648" parses but is then clamped to 2147483647. errno is set on overflow
// and not cleared on success, so a caller who tests it must clear it first.
template <class C, class T>
T ToSigned(const C* str, C** end, int base)
{
    constexpr uint64_t max = static_cast<uint64_t>(std::numeric_limits<T>::max());
    const Parsed p = ParseInteger(str, base, max + 1);
    if (end)
    {
        *end = const_cast<C*>(str + p.end);
    }
    if (p.negative)
    {
        if (p.overflow || p.magnitude > max + 1)
        {
            errno = ERANGE;
            return std::numeric_limits<T>::min();
        }
        // Negating in unsigned arithmetic also works for the smallest value, whose magnitude has
        // no positive signed form.
        return static_cast<T>(0 - p.magnitude);
    }
    if (p.overflow || p.magnitude > max)
    {
        errno = ERANGE;
        return std::numeric_limits<T>::max();
    }
    return static_cast<T>(p.magnitude);
}

template <class C, class T>
T ToUnsigned(const C* str, C** end, int base)
{
    constexpr uint64_t max = std::numeric_limits<T>::max();
    const Parsed p = ParseInteger(str, base, max);
    if (end)
    {
        *end = const_cast<C*>(str + p.end);
    }
    // Tested before the sign, so a negative number that is too large also gives the maximum.
    if (p.overflow)
    {
        errno = ERANGE;
        return std::numeric_limits<T>::max();
    }
    // A minus sign negates the value, as strtoul does.
    return p.negative ? static_cast<T>(0 - p.magnitude) : static_cast<T>(p.magnitude);
}

// Digits of `value` in `radix`, with a minus sign when asked.
template <class C>
C* IntegerText(uint64_t value, bool negative, C* buffer, int radix)
{
    if (!buffer)
    {
        return buffer;
    }
    if (radix < 2 || radix > 36)
    {
        buffer[0] = 0;
        return buffer;
    }
    // Room for the 64 digits of a 64-bit value in radix 2.
    char digits[72];
    size_t n = 0;
    // Runs at least once, so that zero gives "0". The digits come out lowest first and the loop
    // below turns them round.
    do
    {
        const int d = static_cast<int>(value % static_cast<uint64_t>(radix));
        digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
        value /= static_cast<uint64_t>(radix);
    } while (value);
    size_t i = 0;
    if (negative)
    {
        buffer[i++] = C('-');
    }
    while (n)
    {
        buffer[i++] = static_cast<C>(digits[--n]);
    }
    buffer[i] = 0;
    return buffer;
}

// Only radix 10 prints a sign; other radixes show the two's complement.
template <class C>
C* SignedText(int64_t value, uint64_t mask, C* buffer, int radix)
{
    if (radix == 10 && value < 0)
    {
        // The subtraction is unsigned because negating the smallest int64_t would overflow.
        return IntegerText(0 - static_cast<uint64_t>(value), true, buffer, radix);
    }
    // The mask cuts the sign extension back to the caller's width: -1 in radix 16 gives eight f
    // digits with the 32-bit mask and sixteen with the full one.
    return IntegerText(static_cast<uint64_t>(value) & mask, false, buffer, radix);
}

// Formats into a local array first and copies only a text that fits with its terminator, so the
// caller sees either the whole text or an empty string. The error is returned and errno is not
// touched.
template <class C>
errno_t SignedTextSecure(int64_t value, uint64_t mask, C* buffer, size_t size, int radix)
{
    if (!buffer || size == 0)
    {
        return EINVAL;
    }
    if (radix < 2 || radix > 36)
    {
        buffer[0] = 0;
        return EINVAL;
    }
    C temp[72];
    SignedText(value, mask, temp, radix);
    size_t n = 0;
    while (temp[n])
    {
        ++n;
    }
    if (n + 1 > size)
    {
        buffer[0] = 0;
        return ERANGE;
    }
    std::memcpy(buffer, temp, (n + 1) * sizeof(C));
    return 0;
}

}  // namespace

int _wtoi(const WCHAR* str)
{
    return ToSigned<WCHAR, int32_t>(str, nullptr, 10);
}

LONG _wtol(const WCHAR* str)
{
    return ToSigned<WCHAR, int32_t>(str, nullptr, 10);
}

int64_t _wtoi64(const WCHAR* str)
{
    return ToSigned<WCHAR, int64_t>(str, nullptr, 10);
}

double _wtof(const WCHAR* str)
{
    return wcstod(str, nullptr);
}

LONG wcstol(const WCHAR* str, WCHAR** end, int base)
{
    return ToSigned<WCHAR, int32_t>(str, end, base);
}

ULONG wcstoul(const WCHAR* str, WCHAR** end, int base)
{
    return ToUnsigned<WCHAR, uint32_t>(str, end, base);
}

int64_t _wcstoi64(const WCHAR* str, WCHAR** end, int base)
{
    return ToSigned<WCHAR, int64_t>(str, end, base);
}

uint64_t _wcstoui64(const WCHAR* str, WCHAR** end, int base)
{
    return ToUnsigned<WCHAR, uint64_t>(str, end, base);
}

// Copies the run of ASCII characters into a narrow string and parses that. One character becomes
// one byte, so the length used there is also the distance in the wide text: "  1.5x" skips 2, uses
// 3 and ends at index 5.
double wcstod(const WCHAR* str, WCHAR** end)
{
    if (!str)
    {
        if (end)
        {
            *end = nullptr;
        }
        return 0;
    }
    size_t start = 0;
    while (IsSpace(str[start]))
    {
        ++start;
    }
    std::string text;
    for (size_t i = start; str[i] && str[i] < 0x80; ++i)
    {
        text += static_cast<char>(str[i]);
    }
    // Created once and kept for the life of the process. It holds the decimal point at '.'
    // whatever locale the program has set.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    char* stop = nullptr;
    const double value = strtod_l(text.c_str(), &stop, c);
    const size_t used = static_cast<size_t>(stop - text.c_str());
    if (end)
    {
        *end = const_cast<WCHAR*>(used ? str + start + used : str);
    }
    return value;
}

WCHAR* _itow(int value, WCHAR* buffer, int radix)
{
    return SignedText<WCHAR>(value, 0xFFFFFFFFu, buffer, radix);
}

WCHAR* _ltow(LONG value, WCHAR* buffer, int radix)
{
    return SignedText<WCHAR>(value, 0xFFFFFFFFu, buffer, radix);
}

WCHAR* _ultow(ULONG value, WCHAR* buffer, int radix)
{
    return IntegerText<WCHAR>(value, false, buffer, radix);
}

WCHAR* _i64tow(int64_t value, WCHAR* buffer, int radix)
{
    return SignedText<WCHAR>(value, ~0ull, buffer, radix);
}

WCHAR* _ui64tow(uint64_t value, WCHAR* buffer, int radix)
{
    return IntegerText<WCHAR>(value, false, buffer, radix);
}

errno_t _itow_s(int value, WCHAR* buffer, size_t sizeInCharacters, int radix)
{
    return SignedTextSecure<WCHAR>(value, 0xFFFFFFFFu, buffer, sizeInCharacters, radix);
}

// Widening to int64_t keeps every ULONG positive, so radix 10 prints no minus sign even for
// 4294967295.
errno_t _ultow_s(ULONG value, WCHAR* buffer, size_t sizeInCharacters, int radix)
{
    return SignedTextSecure<WCHAR>(static_cast<int64_t>(value), ~0ull, buffer, sizeInCharacters,
                                   radix == 10 ? 10 : radix);
}

errno_t _i64tow_s(int64_t value, WCHAR* buffer, size_t sizeInCharacters, int radix)
{
    return SignedTextSecure<WCHAR>(value, ~0ull, buffer, sizeInCharacters, radix);
}

// Has its own path because a value above the int64_t maximum would look negative to
// SignedTextSecure in radix 10.
errno_t _ui64tow_s(uint64_t value, WCHAR* buffer, size_t sizeInCharacters, int radix)
{
    if (!buffer || sizeInCharacters == 0)
    {
        return EINVAL;
    }
    WCHAR temp[72];
    // A bad radix leaves temp empty, so measuring it before the radix is checked is well defined.
    IntegerText<WCHAR>(value, false, temp, radix);
    const size_t n = wcslen(temp);
    if (n + 1 > sizeInCharacters || radix < 2 || radix > 36)
    {
        buffer[0] = 0;
        return radix < 2 || radix > 36 ? EINVAL : ERANGE;
    }
    std::memcpy(buffer, temp, (n + 1) * sizeof(WCHAR));
    return 0;
}

// The narrow functions from here on use the same templates, so signs, masks and radix limits match
// the wide ones.
char* _itoa(int value, char* buffer, int radix)
{
    return SignedText<char>(value, 0xFFFFFFFFu, buffer, radix);
}

char* _ltoa(LONG value, char* buffer, int radix)
{
    return SignedText<char>(value, 0xFFFFFFFFu, buffer, radix);
}

char* _ultoa(ULONG value, char* buffer, int radix)
{
    return IntegerText<char>(value, false, buffer, radix);
}

char* _i64toa(int64_t value, char* buffer, int radix)
{
    return SignedText<char>(value, ~0ull, buffer, radix);
}

char* _ui64toa(uint64_t value, char* buffer, int radix)
{
    return IntegerText<char>(value, false, buffer, radix);
}

errno_t _itoa_s(int value, char* buffer, size_t sizeInCharacters, int radix)
{
    return SignedTextSecure<char>(value, 0xFFFFFFFFu, buffer, sizeInCharacters, radix);
}
