// String comparison. Linguistic comparison is approximated: letters compare without regard to case
// first, and only texts equal that way are ordered by case, lower case first, as Windows' word sort
// does for the scripts the system uses.
#include "kernel/CaseMapping.h"
#include "windows.h"

using winplatform::ToLower;
using winplatform::ToUpper;

namespace
{

// Zero is the callers' failure result, so equality has to be CSTR_EQUAL and not 0.
int Sign(int value)
{
    return value < 0 ? CSTR_LESS_THAN : (value > 0 ? CSTR_GREATER_THAN : CSTR_EQUAL);
}

bool IsSymbol(char16_t c)
{
    return iswpunct(c) || iswspace(c);
}

// Case is only a tie-break: for "Ab" and "ac" the first pair records a case difference, but b
// before c decides and the result is less. Both lengths must already be resolved, as -1 is not
// understood here.
int Linguistic(const char16_t* a, size_t aLength, const char16_t* b, size_t bLength, DWORD flags)
{
    const bool ignoreCase = flags & (NORM_IGNORECASE | LINGUISTIC_IGNORECASE);
    const bool ignoreSymbols = flags & NORM_IGNORESYMBOLS;
    size_t i = 0;
    size_t j = 0;
    int caseOrder = 0;
    for (;;)
    {
        // Skipping comes before the end test so that trailing symbols leave no remainder: "ab!"
        // equals "ab". It can advance one side alone, hence two indexes.
        if (ignoreSymbols)
        {
            while (i < aLength && IsSymbol(a[i]))
            {
                ++i;
            }
            while (j < bLength && IsSymbol(b[j]))
            {
                ++j;
            }
        }
        if (i == aLength || j == bLength)
        {
            break;
        }
        const char16_t x = ToLower(a[i]);
        const char16_t y = ToLower(b[j]);
        if (x != y)
        {
            return Sign(static_cast<int>(x) - static_cast<int>(y));
        }
        // Only the first case difference counts; later ones cannot overturn it.
        if (!caseOrder && a[i] != b[j])
        {
            // Lower case sorts before upper case.
            caseOrder = a[i] == x ? -1 : 1;
        }
        ++i;
        ++j;
    }
    // A text that is the start of the other sorts first, whatever the case: "AB" is less than
    // "abc".
    if (i != aLength || j != bLength)
    {
        return i == aLength ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
    }
    return ignoreCase ? CSTR_EQUAL : Sign(caseOrder);
}

// Replaces a count of -1 with the length up to the terminator, in place. Zero is a valid count,
// but a null pointer is refused even then.
bool Lengths(LPCWSTR a, int& aCount, LPCWSTR b, int& bCount)
{
    if (!a || !b || aCount < -1 || bCount < -1)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (aCount == -1)
    {
        aCount = static_cast<int>(wcslen(a));
    }
    if (bCount == -1)
    {
        bCount = static_cast<int>(wcslen(b));
    }
    return true;
}

// Linguistic acts on the two ignore-case flags and NORM_IGNORESYMBOLS; the others are accepted
// without changing the result.
constexpr DWORD kKnownFlags = NORM_IGNORECASE | NORM_IGNORENONSPACE | NORM_IGNORESYMBOLS |
                              LINGUISTIC_IGNORECASE | LINGUISTIC_IGNOREDIACRITIC | NORM_IGNOREKANATYPE |
                              NORM_IGNOREWIDTH | NORM_LINGUISTIC_CASING | SORT_STRINGSORT |
                              SORT_DIGITSASNUMBERS;

}  // namespace

int WINAPI CompareStringW(LCID Locale, DWORD dwCmpFlags, LPCWSTR lpString1, int cchCount1, LPCWSTR lpString2,
                          int cchCount2)
{
    if (dwCmpFlags & ~kKnownFlags)
    {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    if (!Lengths(lpString1, cchCount1, lpString2, cchCount2))
    {
        return 0;
    }
    // An identifier with no sublanguage, such as 0x0009, passes too. The locale is only validated
    // and does not affect the order.
    if (!IsValidLocale(Locale, LCID_SUPPORTED) && Locale != LOCALE_USER_DEFAULT &&
        Locale != LOCALE_SYSTEM_DEFAULT && Locale != LOCALE_NEUTRAL && Locale != LOCALE_INVARIANT &&
        SUBLANGID(LANGIDFROMLCID(Locale)) != 0)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return Linguistic(lpString1, static_cast<size_t>(cchCount1), lpString2, static_cast<size_t>(cchCount2),
                      dwCmpFlags);
}

int WINAPI CompareStringEx(LPCWSTR, DWORD dwCmpFlags, LPCWCH lpString1, int cchCount1, LPCWCH lpString2,
                           int cchCount2, void*, void*, LPARAM)
{
    return CompareStringW(LOCALE_USER_DEFAULT, dwCmpFlags, lpString1, cchCount1, lpString2, cchCount2);
}

// Compares code units, folding to upper case where Linguistic folds to lower. That matters for
// characters between the two alphabets: ignoring case, "_" (5F) sorts after "a" (as 41) here, but
// before it (61) there.
int WINAPI CompareStringOrdinal(LPCWCH lpString1, int cchCount1, LPCWCH lpString2, int cchCount2,
                                BOOL bIgnoreCase)
{
    if (!Lengths(lpString1, cchCount1, lpString2, cchCount2))
    {
        return 0;
    }
    const int n = cchCount1 < cchCount2 ? cchCount1 : cchCount2;
    for (int i = 0; i < n; ++i)
    {
        const char16_t x = bIgnoreCase ? ToUpper(lpString1[i]) : lpString1[i];
        const char16_t y = bIgnoreCase ? ToUpper(lpString2[i]) : lpString2[i];
        if (x != y)
        {
            return Sign(static_cast<int>(x) - static_cast<int>(y));
        }
    }
    // Neither count is negative by now, so the subtraction cannot overflow.
    return Sign(cchCount1 - cchCount2);
}
