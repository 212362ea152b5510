#pragma once
// The Microsoft printf dialect, shared by the CRT formatters, wsprintf and FormatMessage's !fmt!
// inserts. Decimal integers are laid out two digits at a time, other bases with std::to_chars; floating-point
// numbers go through snprintf one conversion at a time; everything else (argument sizes, wide/narrow text,
// padding) is ours. A conversion allocates nothing unless a number's text exceeds 128 characters.
#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace winplatform::format
{

// Writes what fits into a fixed buffer and counts everything.
template <class C>
struct BufferSink
{
    C* buffer;
    size_t capacity;
    size_t length = 0;

    void Put(C c)
    {
        if (length < capacity)
        {
            buffer[length] = c;
        }
        ++length;
    }
    void PutRun(const C* text, size_t count)
    {
        if (length < capacity)
        {
            const size_t fits = capacity - length < count ? capacity - length : count;
            std::memcpy(buffer + length, text, fits * sizeof(C));
        }
        length += count;
    }
    // Copies `text` up to its terminator or `stop`, counting what does not fit; returns how many
    // characters that was. One pass: the run is copied as it is measured.
    size_t PutUntil(const C* text, C stop)
    {
        size_t n = 0;
        if (length < capacity)
        {
            C* const to = buffer + length;
            const size_t room = capacity - length;
            while (n < room && text[n] != 0 && text[n] != stop)
            {
                to[n] = text[n];
                ++n;
            }
        }
        while (text[n] != 0 && text[n] != stop)
        {
            ++n;
        }
        length += n;
        return n;
    }
    // Where `count` characters can be written in place, or null when they do not all fit; Advance
    // then counts what was written there.
    C* Room(size_t count)
    {
        return capacity - length >= count && length <= capacity ? buffer + length : nullptr;
    }
    void Advance(size_t count) { length += count; }
};

template <class C>
struct StringSink
{
    std::basic_string<C>& text;
    void Put(C c) { text.push_back(c); }
    void PutRun(const C* run, size_t count) { text.append(run, count); }
    size_t PutUntil(const C* run, C stop)
    {
        size_t n = 0;
        while (run[n] != 0 && run[n] != stop)
        {
            ++n;
        }
        text.append(run, n);
        return n;
    }
};

// Arguments from a C variable argument list.
struct VaArgs
{
    va_list ap;
    explicit VaArgs(va_list source) { va_copy(ap, source); }
    ~VaArgs() { va_end(ap); }
    VaArgs(const VaArgs&) = delete;
    VaArgs& operator=(const VaArgs&) = delete;

    int32_t Int32() { return va_arg(ap, int); }
    int64_t Int64() { return va_arg(ap, long long); }
    double Double() { return va_arg(ap, double); }
    long double LongDouble() { return va_arg(ap, long double); }
    const void* Pointer() { return va_arg(ap, const void*); }
    bool FloatsAllowed() const { return true; }
};

enum class Size
{
    Default,
    Char,   // hh
    Short,  // h
    Long,   // l: 32 bits for integers, wide for text
    Int64,  // ll, I64, L, j
    Ptr,    // I, z, t
    Wide,   // w
};

// The size prefix of a conversion, shared by printf and scanf: hh, h, l, ll, L, w, j, z, t, I, I32,
// I64. `p` moves past it; `longDouble` tells an L (a long double for floating conversions) apart
// from ll.
template <class C>
Size ReadSizePrefix(const C*& p, bool& longDouble)
{
    switch (*p)
    {
        case C('h'):
            if (p[1] == C('h'))
            {
                p += 2;
                return Size::Char;
            }
            ++p;
            return Size::Short;
        case C('l'):
            if (p[1] == C('l'))
            {
                p += 2;
                return Size::Int64;
            }
            ++p;
            return Size::Long;
        case C('L'):
            longDouble = true;
            ++p;
            return Size::Int64;
        case C('w'):
            ++p;
            return Size::Wide;
        case C('j'):
            ++p;
            return Size::Int64;
        case C('z'):
        case C('t'):
            ++p;
            return Size::Ptr;
        case C('I'):
            if ((p[1] == C('6') && p[2] == C('4')) || (p[1] == C('3') && p[2] == C('2')))
            {
                const Size size = p[1] == C('6') ? Size::Int64 : Size::Long;
                p += 3;
                return size;
            }
            ++p;
            return Size::Ptr;
        default:
            return Size::Default;
    }
}

template <class C, class Sink>
void PutAscii(Sink& out, const char* text, size_t length)
{
    if constexpr (sizeof(C) == 1)
    {
        out.PutRun(reinterpret_cast<const C*>(text), length);
    }
    else
    {
        // Widened a piece at a time, so that the sink copies runs instead of single characters.
        C wide[64];
        while (length > 0)
        {
            const size_t piece =
                length < sizeof wide / sizeof wide[0] ? length : sizeof wide / sizeof wide[0];
            for (size_t i = 0; i < piece; ++i)
            {
                wide[i] = static_cast<C>(static_cast<unsigned char>(text[i]));
            }
            out.PutRun(wide, piece);
            text += piece;
            length -= piece;
        }
    }
}

// How many decimal digits `value` has.
inline size_t DecimalLength(unsigned long long value)
{
    size_t length = 1;
    for (;;)
    {
        if (value < 10)
        {
            return length;
        }
        if (value < 100)
        {
            return length + 1;
        }
        if (value < 1000)
        {
            return length + 2;
        }
        if (value < 10000)
        {
            return length + 3;
        }
        value /= 10000;
        length += 4;
    }
}

// The digits of `value`, two at a time from a table, written backwards from `end`.
template <class C>
inline C* PutPairsBefore(C* end, auto value)
{
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    while (value >= 100)
    {
        const unsigned pair = static_cast<unsigned>(value % 100) * 2;
        value /= 100;
        *--end = static_cast<C>(kPairs[pair + 1]);
        *--end = static_cast<C>(kPairs[pair]);
    }
    if (value >= 10)
    {
        const unsigned pair = static_cast<unsigned>(value) * 2;
        *--end = static_cast<C>(kPairs[pair + 1]);
        *--end = static_cast<C>(kPairs[pair]);
    }
    else
    {
        *--end = static_cast<C>('0' + value);
    }
    return end;
}

// The decimal digits of `value`, written backwards from `end`; returns where they start. Two digits
// at a time, in 32-bit arithmetic once the rest fits, as most numbers of a log are small.
template <class C>
inline C* DecimalDigitsBefore(C* end, unsigned long long value)
{
    if (value > UINT32_MAX)
    {
        // The low nine digits of a large number, then what is left (at most eleven digits).
        const auto low = static_cast<uint32_t>(value % 1000000000);
        C* const lowStart = end - 9;
        C* const written = PutPairsBefore(end, low);
        std::fill(lowStart, written, C('0'));
        return PutPairsBefore(lowStart, value / 1000000000);
    }
    return PutPairsBefore(end, static_cast<uint32_t>(value));
}

template <class C, class Sink>
void Pad(Sink& out, long count, C fill)
{
    for (long i = 0; i < count; ++i)
    {
        out.Put(fill);
    }
}

template <class C, class Sink>
void PutSnprintf(Sink& out, const char* spec, auto... values)
{
    char small[128];
    const int needed = std::snprintf(small, sizeof small, spec, values...);
    if (needed < 0)
    {
        return;
    }
    if (static_cast<size_t>(needed) < sizeof small)
    {
        PutAscii<C>(out, small, static_cast<size_t>(needed));
        return;
    }
    std::string big(static_cast<size_t>(needed) + 1, '\0');
    std::snprintf(big.data(), big.size(), spec, values...);
    PutAscii<C>(out, big.data(), static_cast<size_t>(needed));
}

// A conversion's flags, width and precision as C wrote them, rebuilt as a narrow conversion
// ("%-08.3f") for snprintf without allocating.
struct Spec
{
    char text[64] = {'%'};
    size_t length = 1;

    void Add(char c)
    {
        if (length + 1 < sizeof text)
        {
            text[length++] = c;
            text[length] = 0;
        }
    }
    void AddNumber(long value)
    {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        for (const char* d = digits; d != end; ++d)
        {
            Add(*d);
        }
    }
};

// An integer conversion (d i u o x X) of a magnitude and sign, as printf lays it out: sign or
// space, the "#" prefix, the precision's leading zeros, and the width's padding.
// The flags of one conversion.
struct Flags
{
    bool left = false;       // -
    bool zero = false;       // 0
    bool plus = false;       // +
    bool space = false;      // ' '
    bool alternate = false;  // #
};

// A decimal number of `length` characters (its sign included) at `target`.
template <class C>
void PutDecimal(C* target, size_t length, unsigned long long magnitude, bool negative)
{
    DecimalDigitsBefore(target + length, magnitude);
    if (negative)
    {
        target[0] = C('-');
    }
}

// A decimal number with its sign and nothing else, laid out in the sink's own buffer when it fits
// there, so that nothing is copied again.
template <class C, class Sink>
void PutPlainDecimal(Sink& out, unsigned long long magnitude, bool negative)
{
    const size_t length = DecimalLength(magnitude) + (negative ? 1 : 0);
    if constexpr (requires { out.Room(length); })
    {
        if (C* const room = out.Room(length))
        {
            PutDecimal(room, length, magnitude, negative);
            out.Advance(length);
            return;
        }
    }
    C text[24];
    PutDecimal(text, length, magnitude, negative);
    out.PutRun(text, length);
}

template <class C, class Sink>
void PutInteger(Sink& out, unsigned long long magnitude, bool negative, char type, const Flags& flags,
                long width, long precision)
{
    const bool left = flags.left;
    const bool alternate = flags.alternate;
    const bool isSigned = type == 'd' || type == 'i';
    const int base = type == 'o' ? 8 : (type == 'x' || type == 'X') ? 16 : 10;
    // The plain decimal conversion (no width, precision or sign flags) is most of what logs print.
    if (base == 10 && width < 0 && precision < 0 && !flags.plus && !flags.space)
    {
        PutPlainDecimal<C>(out, magnitude, isSigned && negative);
        return;
    }
    char digits[32];
    char* end = digits;
    // A zero with precision 0 has no digits at all.
    if (!(magnitude == 0 && precision == 0))
    {
        if (base == 10)
        {
            end = digits + sizeof digits;
            const char* first = DecimalDigitsBefore(end, magnitude);
            end = std::copy(first, static_cast<const char*>(digits + sizeof digits), digits);
        }
        else
        {
            end = std::to_chars(digits, digits + sizeof digits, magnitude, base).ptr;
        }
    }
    const size_t count = static_cast<size_t>(end - digits);
    if (type == 'X')
    {
        for (char* d = digits; d != end; ++d)
        {
            if (*d >= 'a' && *d <= 'f')
            {
                *d = static_cast<char>(*d - 'a' + 'A');
            }
        }
    }
    char prefix[3] = {};
    size_t prefixLength = 0;
    if (isSigned && negative)
    {
        prefix[prefixLength++] = '-';
    }
    else if (isSigned && flags.plus)
    {
        prefix[prefixLength++] = '+';
    }
    else if (isSigned && flags.space)
    {
        prefix[prefixLength++] = ' ';
    }
    else if (alternate && base == 16 && magnitude != 0)
    {
        prefix[prefixLength++] = '0';
        prefix[prefixLength++] = type;
    }
    size_t zeros =
        precision > 0 && static_cast<size_t>(precision) > count ? static_cast<size_t>(precision) - count : 0;
    if (alternate && base == 8 && zeros == 0 && (count == 0 || digits[0] != '0'))
    {
        zeros = 1;
    }
    const size_t body = prefixLength + zeros + count;
    long padding = width > static_cast<long>(body) ? width - static_cast<long>(body) : 0;
    // The zero flag pads with zeros after the sign, unless a precision or "-" is given.
    if (flags.zero && !left && precision < 0)
    {
        zeros += static_cast<size_t>(padding);
        padding = 0;
    }
    if (!left)
    {
        Pad<C>(out, padding, C(' '));
    }
    PutAscii<C>(out, prefix, prefixLength);
    Pad<C>(out, static_cast<long>(zeros), C('0'));
    PutAscii<C>(out, digits, count);
    if (left)
    {
        Pad<C>(out, padding, C(' '));
    }
}

// Text conversion between the two kinds, as the C locale does it: bytes widen one to one;
// characters beyond one byte narrow to '?'.
template <class To, class From>
To ConvertChar(From c)
{
    if constexpr (sizeof(To) == 1 && sizeof(From) == 2)
    {
        return static_cast<To>(c < 0x100 ? static_cast<unsigned char>(c) : '?');
    }
    else if constexpr (sizeof(To) == 2 && sizeof(From) == 1)
    {
        return static_cast<To>(static_cast<unsigned char>(c));
    }
    else
    {
        return static_cast<To>(c);
    }
}

template <class C, class Sink, class T>
void PutText(Sink& out, const T* text, long precision, long width, bool left, bool zero)
{
    static constexpr char kNull[] = "(null)";
    size_t length = 0;
    if (!text)
    {
        length = sizeof kNull - 1;
    }
    else
    {
        while ((precision < 0 || length < static_cast<size_t>(precision)) && text[length])
        {
            ++length;
        }
    }
    if (!text && precision >= 0 && static_cast<size_t>(precision) < length)
    {
        length = static_cast<size_t>(precision);
    }
    const long padding = width > static_cast<long>(length) ? width - static_cast<long>(length) : 0;
    if (!left)
    {
        Pad<C>(out, padding, zero ? C('0') : C(' '));
    }
    if constexpr (sizeof(T) == sizeof(C))
    {
        if (text)
        {
            out.PutRun(reinterpret_cast<const C*>(text), length);
        }
    }
    for (size_t i = 0; i < length && !(sizeof(T) == sizeof(C) && text); ++i)
    {
        out.Put(text ? ConvertChar<C>(text[i]) : static_cast<C>(kNull[i]));
    }
    if (left)
    {
        Pad<C>(out, padding, C(' '));
    }
}

// Formats `format` into `out`; false when the format is invalid (unknown conversion, %n) or an
// argument source refuses a conversion.
template <class C, class Sink, class Args>
bool FormatInto(Sink& out, const C* format, Args& args)
{
    constexpr bool kWide = sizeof(C) == 2;
    for (const C* p = format; *p; ++p)
    {
        if (*p != C('%'))
        {
            // A literal run (at least this character), up to the next conversion or the end.
            p += out.PutUntil(p, C('%')) - 1;
            continue;
        }
        ++p;
        // The bare conversions most formats use, without the parsing of flags, width and size.
        if (*p == C('d') || *p == C('i'))
        {
            const int32_t value = args.Int32();
            const unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                                           : static_cast<unsigned long long>(value);
            PutPlainDecimal<C>(out, magnitude, value < 0);
            continue;
        }
        if (*p == C('s'))
        {
            const C* const text = static_cast<const C*>(args.Pointer());
            if (text != nullptr)
            {
                out.PutUntil(text, C(0));
            }
            else
            {
                PutText<C>(out, text, -1, -1, false, false);
            }
            continue;
        }
        char flags[8];
        size_t flagCount = 0;
        Flags parsed;
        bool left = false;
        bool zero = false;
        for (;; ++p)
        {
            if (*p == C('-'))
            {
                left = true;
            }
            else if (*p == C('0'))
            {
                zero = true;
            }
            else if (!(*p == C('+') || *p == C(' ') || *p == C('#')))
            {
                break;
            }
            if (flagCount + 1 < sizeof flags)
            {
                flags[flagCount++] = static_cast<char>(*p);
            }
            parsed.plus = parsed.plus || *p == C('+');
            parsed.space = parsed.space || *p == C(' ');
            parsed.alternate = parsed.alternate || *p == C('#');
        }
        long width = -1;
        if (*p == C('*'))
        {
            width = args.Int32();
            if (width < 0)
            {
                left = true;
                if (flagCount + 1 < sizeof flags)
                {
                    flags[flagCount++] = '-';
                }
                width = -width;
            }
            ++p;
        }
        else
        {
            while (*p >= C('0') && *p <= C('9'))
            {
                width = (width < 0 ? 0 : width) * 10 + (*p - C('0'));
                if (width > 1000000)
                {
                    return false;
                }
                ++p;
            }
        }
        long precision = -1;
        if (*p == C('.'))
        {
            ++p;
            precision = 0;
            if (*p == C('*'))
            {
                precision = args.Int32();
                if (precision < 0)
                {
                    precision = -1;
                }
                ++p;
            }
            else
            {
                while (*p >= C('0') && *p <= C('9'))
                {
                    precision = precision * 10 + (*p - C('0'));
                    if (precision > 1000000)
                    {
                        return false;
                    }
                    ++p;
                }
            }
        }
        bool longDouble = false;
        const Size size = ReadSizePrefix(p, longDouble);

        const C type = *p;
        switch (type)
        {
            case C('d'):
            case C('i'):
            {
                long long value;
                switch (size)
                {
                    case Size::Char:
                        value = static_cast<signed char>(args.Int32());
                        break;
                    case Size::Short:
                        value = static_cast<short>(args.Int32());
                        break;
                    case Size::Int64:
                    case Size::Ptr:
                        value = args.Int64();
                        break;
                    default:
                        value = args.Int32();
                        break;
                }
                const unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                                               : static_cast<unsigned long long>(value);
                parsed.left = left;
                parsed.zero = zero;
                PutInteger<C>(out, magnitude, value < 0, 'd', parsed, width, precision);
                break;
            }
            case C('u'):
            case C('o'):
            case C('x'):
            case C('X'):
            {
                unsigned long long value;
                switch (size)
                {
                    case Size::Char:
                        value = static_cast<unsigned char>(args.Int32());
                        break;
                    case Size::Short:
                        value = static_cast<unsigned short>(args.Int32());
                        break;
                    case Size::Int64:
                    case Size::Ptr:
                        value = static_cast<unsigned long long>(args.Int64());
                        break;
                    default:
                        value = static_cast<uint32_t>(args.Int32());
                        break;
                }
                parsed.left = left;
                parsed.zero = zero;
                PutInteger<C>(out, value, false, static_cast<char>(type), parsed, width, precision);
                break;
            }
            case C('e'):
            case C('E'):
            case C('f'):
            case C('F'):
            case C('g'):
            case C('G'):
            case C('a'):
            case C('A'):
            {
                if (!args.FloatsAllowed())
                {
                    return false;
                }
                Spec spec;
                for (size_t f = 0; f < flagCount; ++f)
                {
                    spec.Add(flags[f]);
                }
                if (width >= 0)
                {
                    spec.AddNumber(width);
                }
                if (precision >= 0)
                {
                    spec.Add('.');
                    spec.AddNumber(precision);
                }
                if (longDouble)
                {
                    spec.Add('L');
                    spec.Add(static_cast<char>(type));
                    PutSnprintf<C>(out, spec.text, args.LongDouble());
                }
                else
                {
                    spec.Add(static_cast<char>(type));
                    PutSnprintf<C>(out, spec.text, args.Double());
                }
                break;
            }
            case C('p'):
            {
                // Upper-case hex, zero-padded to the pointer's width, no prefix.
                const auto value = reinterpret_cast<uintptr_t>(args.Pointer());
                char digits[32];
                const int n =
                    std::snprintf(digits, sizeof digits, "%0*llX", static_cast<int>(sizeof(void*) * 2),
                                  static_cast<unsigned long long>(value));
                digits[n] = 0;
                PutText<C>(out, digits, -1, width, left, false);
                break;
            }
            case C('c'):
            case C('C'):
            {
                bool wideArg = kWide;
                if (size == Size::Short)
                {
                    wideArg = false;
                }
                else if (size == Size::Long || size == Size::Wide)
                {
                    wideArg = true;
                }
                else if (type == C('C'))
                {
                    wideArg = !kWide;
                }
                const int32_t value = args.Int32();
                C one[2] = {wideArg ? ConvertChar<C>(static_cast<char16_t>(value))
                                    : ConvertChar<C>(static_cast<char>(value)),
                            0};
                if (one[0] == 0)
                {
                    // A nul character is still one character of output.
                    if (!left)
                    {
                        Pad<C>(out, width - 1, zero ? C('0') : C(' '));
                    }
                    out.Put(C(0));
                    if (left)
                    {
                        Pad<C>(out, width - 1, C(' '));
                    }
                }
                else
                {
                    PutText<C>(out, one, -1, width, left, zero);
                }
                break;
            }
            case C('s'):
            case C('S'):
            {
                bool wideArg = kWide;
                if (size == Size::Short)
                {
                    wideArg = false;
                }
                else if (size == Size::Long || size == Size::Wide)
                {
                    wideArg = true;
                }
                else if (type == C('S'))
                {
                    wideArg = !kWide;
                }
                const void* text = args.Pointer();
                if (wideArg)
                {
                    PutText<C>(out, static_cast<const char16_t*>(text), precision, width, left, zero);
                }
                else
                {
                    PutText<C>(out, static_cast<const char*>(text), precision, width, left, zero);
                }
                break;
            }
            case C('%'):
                out.Put(C('%'));
                break;
            default:
                // %n is refused as the Microsoft run time does by default; anything else is not a
                // conversion at all.
                return false;
        }
    }
    return true;
}

}  // namespace winplatform::format
