// Formatted input in the Microsoft dialect: l is 32 bits, I64/ll 64 bits; in wide functions %s is
// wide text and %hs/%S narrow. The result counts stored fields; -1 when the input ends before the
// first conversion.
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <string>

#include "kernel/FormatEngine.h"
#include "kernel/NumberChars.h"
#include "wincrt.h"

namespace
{

using winplatform::format::ReadSizePrefix;
using winplatform::format::Size;
using winplatform::numbers::DigitValue;
using winplatform::numbers::IsSpace;

// Matches one format string against one NUL-terminated input, storing results through the argument
// list. Run walks the format and picks a Scan method per conversion; those share m_pos, the index
// of the next unread input character, and draw their targets from m_args in format order. Both are
// used up as it goes, so an object serves a single Run.
template <class C>
class Scanner
{
public:
    Scanner(const C* input, const C* format, va_list args, bool secure)
        : m_in(input), m_format(format), m_secure(secure)
    {
        // Works on its own copy, so the caller's list is not advanced and the caller still ends
        // it; the destructor ends this one.
        va_copy(m_args, args);
    }
    ~Scanner() { va_end(m_args); }

    int Run()
    {
        // Checked before anything is read: a null input or format gives -1 with errno set to
        // EINVAL.
        if (!m_in || !m_format)
        {
            errno = EINVAL;
            return -1;
        }
        int stored = 0;
        bool converted = false;  // whether any conversion ran, for the -1 rule
        for (const C* f = m_format; *f; ++f)
        {
            // Whitespace in the format matches any run of input whitespace, including none, so it
            // cannot fail.
            if (IsSpace(*f))
            {
                SkipSpace();
                continue;
            }
            // Ordinary characters, and %% standing for a literal percent sign, must equal the next
            // input character. For %% the pointer first moves to the second sign, and input
            // whitespace before it is skipped.
            if (*f != C('%') || f[1] == C('%'))
            {
                if (*f == C('%'))
                {
                    ++f;
                    SkipSpace();
                }
                if (m_in[m_pos] == *f)
                {
                    ++m_pos;
                    continue;
                }
                // A literal that meets the end of input gives -1 only if no conversion ran: ""
                // against "a" is -1, while "1" against "%u.%u" stops at the dot and returns 1.
                return !converted && m_in[m_pos] == 0 ? -1 : stored;
            }
            ++f;
            const bool suppress = *f == C('*');
            if (suppress)
            {
                ++f;
            }
            // Zero stands for no width given; the Scan methods turn it into their own default.
            size_t width = 0;
            while (*f >= C('0') && *f <= C('9'))
            {
                width = width * 10 + static_cast<size_t>(*f - C('0'));
                ++f;
            }
            bool longDouble = false;
            Size size = ReadSizePrefix(f, longDouble);
            if (longDouble)
            {
                size = Size::Default;  // L sizes floating conversions only; integers stay 32-bit
            }
            const C type = *f;
            // The format ended inside a conversion. Returning here also keeps the loop's ++f from
            // stepping past the terminator.
            if (type == 0)
            {
                return stored;
            }
            // %n reads no input and adds nothing to the result. It comes before the end-of-input
            // test so that it still reports the position when everything has been consumed.
            if (type == C('n'))
            {
                if (!suppress)
                {
                    *va_arg(m_args, int*) = static_cast<int>(m_pos);
                }
                continue;
            }
            // For %c and %[ whitespace is data to be matched, so it has to stay in the input.
            if (type != C('c') && type != C('['))
            {
                SkipSpace();
            }
            // Tested after the skip, so an input of blanks alone counts as ended: "   " against
            // "%u" gives -1, not 0.
            if (m_in[m_pos] == 0)
            {
                return converted ? stored : -1;
            }
            // Set before matching and for suppressed fields too. "5" against "%*d %d" therefore
            // returns 0 when the input runs out, although nothing was stored.
            converted = true;
            bool ok = false;
            switch (type)
            {
                case C('d'):
                case C('u'):
                    ok = ScanInteger(10, size, suppress, width);
                    break;
                case C('i'):
                    // Base 0 lets the digits decide: 0x1A is hexadecimal, 017 octal, 17 decimal.
                    ok = ScanInteger(0, size, suppress, width);
                    break;
                case C('x'):
                case C('X'):
                case C('p'):
                    ok = ScanInteger(16, type == C('p') ? Size::Ptr : size, suppress, width);
                    break;
                case C('o'):
                    ok = ScanInteger(8, size, suppress, width);
                    break;
                case C('e'):
                case C('E'):
                case C('f'):
                case C('F'):
                case C('g'):
                case C('G'):
                case C('a'):
                case C('A'):
                    ok = ScanFloat(size, longDouble, suppress, width);
                    break;
                case C('s'):
                case C('S'):
                case C('c'):
                case C('C'):
                case C('['):
                    ok = ScanText(f, size, suppress, width);
                    break;
                default:
                    return stored;
            }
            // The first mismatch ends the scan; fields stored by earlier conversions keep their
            // values and stay counted.
            if (!ok)
            {
                return stored;
            }
            if (!suppress)
            {
                ++stored;
            }
        }
        return stored;
    }

private:
    void SkipSpace()
    {
        while (IsSpace(m_in[m_pos]))
        {
            ++m_pos;
        }
    }

    // Reads an optional sign, an optional 0x and digits, then stores in the width that the size
    // prefix names. m_pos moves only once a number has been found, so a mismatch leaves the input
    // where it was.
    bool ScanInteger(int base, Size size, bool suppress, size_t width)
    {
        size_t limit = width ? width : static_cast<size_t>(-1);
        size_t i = m_pos;
        bool negative = false;
        // The sign uses up one character of the width: "%3d" on "-1234" reads -12.
        if (limit && (m_in[i] == C('-') || m_in[i] == C('+')))
        {
            negative = m_in[i] == C('-');
            ++i;
            --limit;
        }
        // The prefix is taken only when a hex digit follows, so "0xg" under %x reads 0 and leaves
        // "xg". The tests run left to right and stop at the first failure, which keeps the
        // look-ahead from passing the terminator.
        if (limit >= 2 && m_in[i] == C('0') && (m_in[i + 1] == C('x') || m_in[i + 1] == C('X')) &&
            (base == 16 || base == 0) && DigitValue(m_in[i + 2]) < 16)
        {
            i += 2;
            limit -= 2;
            base = 16;
        }
        else if (base == 0)
        {
            // The leading 0 is not skipped but read as an octal digit, so a lone "0" still has a
            // digit and converts.
            base = m_in[i] == C('0') ? 8 : 10;
        }
        uint64_t value = 0;
        size_t digits = 0;
        while (limit && DigitValue(m_in[i]) < base)
        {
            value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(DigitValue(m_in[i]));
            ++i;
            --limit;
            ++digits;
        }
        if (digits == 0 && !(base == 8 && i > m_pos && m_in[i - 1] == C('0')))
        {
            return false;
        }
        m_pos = i;
        if (negative)
        {
            // Two's complement negation in unsigned arithmetic; the same 64-bit pattern then
            // serves signed and unsigned targets, and narrower ones take its low bits.
            value = ~value + 1;
        }
        if (suppress)
        {
            return true;
        }
        // The pointer type must match the caller's variable, as it decides how many bytes are
        // written. The l prefix lands in the default case and writes 32 bits.
        switch (size)
        {
            case Size::Char:
                *va_arg(m_args, char*) = static_cast<char>(value);
                break;
            case Size::Short:
                *va_arg(m_args, short*) = static_cast<short>(value);
                break;
            case Size::Int64:
            case Size::Ptr:
                *va_arg(m_args, uint64_t*) = value;
                break;
            default:
                *va_arg(m_args, uint32_t*) = static_cast<uint32_t>(value);
                break;
        }
        return true;
    }

    // Copies the candidate characters to a narrow string and lets strtold_l find where the number
    // ends. One input character becomes one byte, so the count it used can be added to m_pos
    // directly.
    bool ScanFloat(Size size, bool longDouble, bool suppress, size_t width)
    {
        std::string text;
        const size_t limit = width ? width : static_cast<size_t>(-1);
        // The cast to char32_t turns negative char values into large ones, so non-ASCII input
        // stops the copy in both the narrow and the wide scanner.
        for (size_t i = m_pos;
             m_in[i] && text.size() < limit && static_cast<char32_t>(m_in[i]) < 0x80 && !IsSpace(m_in[i]);
             ++i)
        {
            text += static_cast<char>(m_in[i]);
        }
        // A fixed "C" locale keeps the decimal separator a dot whatever locale the process has
        // set. It is created on first use and kept for later calls.
        static const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
        char* end = nullptr;
        const long double value = strtold_l(text.c_str(), &end, c);
        const size_t used = static_cast<size_t>(end - text.c_str());
        if (used == 0)
        {
            return false;
        }
        m_pos += used;
        if (suppress)
        {
            return true;
        }
        if (longDouble)
        {
            *va_arg(m_args, long double*) = value;
        }
        else if (size == Size::Long)
        {
            *va_arg(m_args, double*) = static_cast<double>(value);
        }
        else
        {
            *va_arg(m_args, float*) = static_cast<float>(value);
        }
        return true;
    }

    // %s, %c and %[...]: `f` points at the conversion and moves past a scan set.
    bool ScanText(const C*& f, Size size, bool suppress, size_t width)
    {
        constexpr bool kWide = sizeof(C) == 2;
        const C type = *f;
        bool wide = kWide;
        // A size prefix outranks the letter's case: %hs is narrow and %ls wide in either scanner,
        // while a bare %S or %C means the opposite of the scanner's own width.
        if (size == Size::Short)
        {
            wide = false;
        }
        else if (size == Size::Long || size == Size::Wide)
        {
            wide = true;
        }
        else if (type == C('S') || type == C('C'))
        {
            wide = !kWide;
        }

        std::u16string set;
        bool negate = false;
        if (type == C('['))
        {
            ++f;
            if (*f == C('^'))
            {
                negate = true;
                ++f;
            }
            // A ] right after [ or [^ is a member of the set, not its end.
            if (*f == C(']'))
            {
                set += u']';
                ++f;
            }
            while (*f && *f != C(']'))
            {
                // A range such as a-z is expanded into its members; a - just before the closing ]
                // is an ordinary member. The counter is wider than char16_t so that a range ending
                // at 0xFFFF finishes instead of wrapping.
                if (f[1] == C('-') && f[2] && f[2] != C(']'))
                {
                    for (char32_t c = static_cast<char16_t>(f[0]); c <= static_cast<char16_t>(f[2]); ++c)
                    {
                        set += static_cast<char16_t>(c);
                    }
                    f += 3;
                }
                else
                {
                    set += static_cast<char16_t>(*f);
                    ++f;
                }
            }
            if (!*f)
            {
                --f;  // unterminated set: the loop ends on the terminator
                return false;
            }
        }

        const bool isChar = type == C('c') || type == C('C');
        const size_t limit = width ? width : (isChar ? 1 : static_cast<size_t>(-1));
        size_t length = 0;
        while (length < limit && m_in[m_pos + length])
        {
            const C c = m_in[m_pos + length];
            if (type == C('['))
            {
                // The cast matches the one used to build the set, so narrow characters with the
                // high bit set compare equal on both sides.
                const bool inSet = set.find(static_cast<char16_t>(c)) != std::u16string::npos;
                if (inSet == negate)
                {
                    break;
                }
            }
            else if (!isChar && IsSpace(c))
            {
                break;
            }
            ++length;
        }
        // %c needs its full width, so "%2c" on "a" fails; the other text conversions accept any
        // length but zero.
        if (length == 0 || (isChar && length < limit))
        {
            return false;
        }
        const C* source = m_in + m_pos;
        m_pos += length;
        if (suppress)
        {
            return true;
        }
        void* target = va_arg(m_args, void*);
        // %c stores bare characters, so its target gets no terminator.
        const size_t terminator = isChar ? 0 : 1;
        if (m_secure)
        {
            // The secure variants take an unsigned count after each text pointer, in elements and
            // not bytes. "toolong" needs 7 + 1 = 8, so a count of 4 leaves an empty string and
            // fails the conversion.
            const size_t room = va_arg(m_args, unsigned);
            if (length + terminator > room)
            {
                if (room > 0)
                {
                    wide ? (void)(static_cast<char16_t*>(target)[0] = 0)
                         : (void)(static_cast<char*>(target)[0] = 0);
                }
                return false;
            }
        }
        for (size_t i = 0; i < length; ++i)
        {
            if (wide)
            {
                // Going through unsigned char widens a byte such as 0xE9 to 0x00E9 rather than
                // sign-extending it.
                static_cast<char16_t*>(target)[i] =
                    kWide ? static_cast<char16_t>(source[i])
                          : static_cast<char16_t>(static_cast<unsigned char>(source[i]));
            }
            else
            {
                const char16_t c = static_cast<char16_t>(source[i]);
                // Units above 0xFF have no single-byte form here and become a question mark.
                static_cast<char*>(target)[i] =
                    kWide ? static_cast<char>(c < 0x100 ? c : u'?') : static_cast<char>(source[i]);
            }
        }
        if (terminator)
        {
            wide ? (void)(static_cast<char16_t*>(target)[length] = 0)
                 : (void)(static_cast<char*>(target)[length] = 0);
        }
        return true;
    }

    const C* m_in;
    const C* m_format;
    bool m_secure;
    size_t m_pos = 0;
    va_list m_args;
};

}  // namespace

int vswscanf(const WCHAR* input, const WCHAR* format, va_list args)
{
    return Scanner<WCHAR>(input, format, args, false).Run();
}

int swscanf(const WCHAR* input, const WCHAR* format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = Scanner<WCHAR>(input, format, args, false).Run();
    va_end(args);
    return result;
}

int swscanf_s(const WCHAR* input, const WCHAR* format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = Scanner<WCHAR>(input, format, args, true).Run();
    va_end(args);
    return result;
}

int _vsscanf_ms(const char* input, const char* format, va_list args)
{
    return Scanner<char>(input, format, args, false).Run();
}

int _sscanf_ms(const char* input, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = Scanner<char>(input, format, args, false).Run();
    va_end(args);
    return result;
}
