// Case mapping and character classes from the C.UTF-8 locale object, never from the process
// locale: tables are filled once so each mapping is one look-up.
#include "kernel/CaseMapping.h"

#include <clocale>
#include <cwctype>
#include <mutex>

#include "wincrt.h"
#include "windows.h"

namespace winplatform
{
namespace
{

// One entry for each UTF-16 code unit, so any char16_t is a valid index without a range check. The
// two arrays take 256 KiB, which is why the object lives on the heap.
struct CaseTables
{
    char16_t upper[0x10000];
    char16_t lower[0x10000];
    locale_t utf8 = nullptr;
};

void FillFallback(CaseTables& t);

// Never freed: threads the process does not join may still compare text while it ends.
const CaseTables& Tables()
{
    // A function-local static is initialised once even when several threads arrive together, and
    // afterwards the tables are only read.
    static const CaseTables* const tables = []
    {
        // The arrays start uninitialised; the loop below writes every entry, with the character
        // itself where no mapping is known.
        auto* t = new CaseTables;
        t->utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
        for (char32_t c = 0; c < 0x10000; ++c)
        {
            char32_t up = c;
            char32_t low = c;
            if (c >= 0xD800 && c <= 0xDFFF)
            {
                // surrogates map to themselves
            }
            else if (t->utf8)
            {
                up = static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), t->utf8));
                low = static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), t->utf8));
            }
            // A mapping that leaves the basic plane keeps the character.
            t->upper[c] = static_cast<char16_t>(up < 0x10000 ? up : c);
            t->lower[c] = static_cast<char16_t>(low < 0x10000 ? low : c);
        }
        if (!t->utf8)
        {
            // Must follow the loop, since it overwrites only the entries that differ from the
            // identity mapping.
            FillFallback(*t);
        }
        return t;
    }();
    return *tables;
}

// Used only where the C library lacks C.UTF-8: the scripts the system's languages are written in.
void FillFallback(CaseTables& t)
{
    // Records both directions; one-way mappings are written to a single table instead.
    auto pair = [&](char32_t upper, char32_t lower)
    {
        t.lower[upper] = static_cast<char16_t>(lower);
        t.upper[lower] = static_cast<char16_t>(upper);
    };
    for (char32_t c = 'A'; c <= 'Z'; ++c)
    {
        pair(c, c + 32);
    }
    for (char32_t c = 0xC0; c <= 0xDE; ++c)
    {
        // 0xD7 is the multiplication sign, and 32 above it is the division sign: neither is a
        // letter.
        if (c != 0xD7)
        {
            pair(c, c + 32);
        }
    }
    pair(0x178, 0xFF);
    for (char32_t c = 0x100; c < 0x180; ++c)
    {
        // Neighbours form pairs here, but the capital is odd in two stretches and even elsewhere:
        // 0x100 pairs with 0x101, 0x139 with 0x13A. 0x138, 0x149 and 0x178 fall in neither group.
        const bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        const bool evenUpper = (c < 0x138 && c != 0x130 && c != 0x131) || (c >= 0x14A && c < 0x178);
        if ((oddUpper && c % 2 == 1) || (evenUpper && c % 2 == 0))
        {
            pair(c, c + 1);
        }
    }
    t.lower[0x130] = u'i';
    t.upper[0x131] = u'I';
    for (char32_t c = 0x391; c <= 0x3AB; ++c)
    {
        // Unassigned, and 32 above it lies the final sigma 0x3C2, which gets its own entry below.
        if (c != 0x3A2)
        {
            pair(c, c + 32);
        }
    }
    // Both small sigmas raise to 0x3A3, but that capital still lowers to 0x3C3 as the loop set it.
    t.upper[0x3C2] = 0x3A3;
    pair(0x386, 0x3AC);
    for (char32_t c = 0x388; c <= 0x38A; ++c)
    {
        pair(c, c + 37);
    }
    pair(0x38C, 0x3CC);
    pair(0x38E, 0x3CD);
    pair(0x38F, 0x3CE);
    for (char32_t c = 0x410; c <= 0x42F; ++c)
    {
        pair(c, c + 32);
    }
    for (char32_t c = 0x400; c <= 0x40F; ++c)
    {
        pair(c, c + 80);
    }
    for (char32_t c = 0x460; c < 0x4C0; c += 2)
    {
        // Leaves out 0x482 to 0x489, a sign and combining marks without case.
        if (c < 0x482 || c >= 0x48A)
        {
            pair(c, c + 1);
        }
    }
}

locale_t Utf8Locale()
{
    // Null when C.UTF-8 is unavailable; Is depends on that.
    return Tables().utf8;
}

// The caller works out the ASCII answer beforehand; it is returned when there is no locale and for
// surrogates, which are half characters the locale cannot classify.
bool Is(char16_t c, int (*test)(wint_t, locale_t), bool ascii)
{
    const locale_t utf8 = Utf8Locale();
    if (utf8 && !(c >= 0xD800 && c <= 0xDFFF))
    {
        return test(static_cast<wint_t>(c), utf8) != 0;
    }
    return ascii;
}

}  // namespace

char16_t ToUpper(char16_t c)
{
    return Tables().upper[c];
}

char16_t ToLower(char16_t c)
{
    return Tables().lower[c];
}

}  // namespace winplatform

using winplatform::Is;

WCHAR towupper(WCHAR c)
{
    return winplatform::ToUpper(c);
}

WCHAR towlower(WCHAR c)
{
    return winplatform::ToLower(c);
}

int iswspace(WCHAR c)
{
    // The blank and 0x09 to 0x0D are tested directly, so they count as space without the locale
    // too.
    return c == u' ' || (c >= u'\t' && c <= u'\r') || Is(c, iswspace_l, false);
}

int iswdigit(WCHAR c)
{
    // ASCII digits only: an Arabic-Indic digit such as U+0661 gives 0.
    return c >= u'0' && c <= u'9';
}

int iswxdigit(WCHAR c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

int iswalpha(WCHAR c)
{
    return Is(c, iswalpha_l, (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'));
}

int iswalnum(WCHAR c)
{
    return iswalpha(c) || iswdigit(c);
}

int iswupper(WCHAR c)
{
    return Is(c, iswupper_l, c >= u'A' && c <= u'Z');
}

int iswlower(WCHAR c)
{
    return Is(c, iswlower_l, c >= u'a' && c <= u'z');
}

int iswpunct(WCHAR c)
{
    // Without the locale no character counts as punctuation, ASCII included.
    return Is(c, iswpunct_l, false);
}

int iswcntrl(WCHAR c)
{
    return c < 0x20 || c == 0x7F || Is(c, iswcntrl_l, false);
}

int iswprint(WCHAR c)
{
    // Without the locale, 0x20 to 0x7E are printable.
    return Is(c, iswprint_l, c >= 0x20 && c < 0x7F);
}

// The IsChar functions share the tests above, so both families agree on every character.
BOOL WINAPI IsCharAlphaW(WCHAR c)
{
    return iswalpha(c) ? TRUE : FALSE;
}

BOOL WINAPI IsCharAlphaNumericW(WCHAR c)
{
    return iswalnum(c) ? TRUE : FALSE;
}

BOOL WINAPI IsCharUpperW(WCHAR c)
{
    return iswupper(c) ? TRUE : FALSE;
}

BOOL WINAPI IsCharLowerW(WCHAR c)
{
    return iswlower(c) ? TRUE : FALSE;
}
