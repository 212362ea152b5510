// The wide string functions of the run time over char16_t, their secure forms, and the narrow
// Microsoft extras.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "kernel/CaseMapping.h"
#include "wincrt.h"
#include "windows.h"

using winplatform::ToLower;
using winplatform::ToUpper;

size_t wcslen(const WCHAR* str)
{
    const WCHAR* p = str;
    while (*p)
    {
        ++p;
    }
    return static_cast<size_t>(p - str);
}

// The bound is tested before the character is read, so str[maxCount] is not touched. Returns
// maxCount when no terminator comes earlier.
size_t wcsnlen(const WCHAR* str, size_t maxCount)
{
    size_t n = 0;
    while (n < maxCount && str[n])
    {
        ++n;
    }
    return n;
}

// Orders by the value of the 16-bit units, not by code point or language, and gives exactly -1, 0
// or 1.
int wcscmp(const WCHAR* a, const WCHAR* b)
{
    while (*a && *a == *b)
    {
        ++a;
        ++b;
    }
    return *a < *b ? -1 : (*a > *b ? 1 : 0);
}

int wcsncmp(const WCHAR* a, const WCHAR* b, size_t count)
{
    for (; count; --count, ++a, ++b)
    {
        // Equal characters end the loop only at the terminator, so neither string is read past its
        // end even when count is larger.
        if (*a != *b || !*a)
        {
            return *a < *b ? -1 : (*a > *b ? 1 : 0);
        }
    }
    return 0;
}

// Folds both sides to lower case and returns the difference of the first unequal pair: "apple"
// against "BANANA" gives 'a' - 'b' = -1. A null argument sets errno and gives INT32_MAX, which a
// caller that skips errno will take for "greater".
int _wcsicmp(const WCHAR* a, const WCHAR* b)
{
    if (!a || !b)
    {
        errno = EINVAL;
        return INT32_MAX;
    }
    for (;; ++a, ++b)
    {
        const WCHAR x = ToLower(*a);
        const WCHAR y = ToLower(*b);
        // A shorter string shows up as a difference, since its 0 meets a character; testing x
        // alone therefore covers the end of both.
        if (x != y || !x)
        {
            return static_cast<int>(x) - static_cast<int>(y);
        }
    }
}

int _wcsnicmp(const WCHAR* a, const WCHAR* b, size_t count)
{
    if (!a || !b)
    {
        errno = EINVAL;
        return INT32_MAX;
    }
    for (; count; --count, ++a, ++b)
    {
        const WCHAR x = ToLower(*a);
        const WCHAR y = ToLower(*b);
        if (x != y || !x)
        {
            return static_cast<int>(x) - static_cast<int>(y);
        }
    }
    return 0;
}

// Collation is plain code unit order here; no locale is consulted.
int wcscoll(const WCHAR* a, const WCHAR* b)
{
    return wcscmp(a, b);
}

int _wcsicoll(const WCHAR* a, const WCHAR* b)
{
    return _wcsicmp(a, b);
}

const WCHAR* wcschr(const WCHAR* str, WCHAR c)
{
    for (;; ++str)
    {
        // The match is tested before the terminator, so searching for 0 finds the end of the
        // string. Callers that pass characters of another string must rule out 0 first, as wcsspn
        // and wcscspn do.
        if (*str == c)
        {
            return str;
        }
        if (!*str)
        {
            return nullptr;
        }
    }
}

WCHAR* wcschr(WCHAR* str, WCHAR c)
{
    // The cast to const selects the other overload; without it this function would call itself.
    return const_cast<WCHAR*>(wcschr(static_cast<const WCHAR*>(str), c));
}

const WCHAR* wcsrchr(const WCHAR* str, WCHAR c)
{
    const WCHAR* found = nullptr;
    for (;; ++str)
    {
        // Also tested before the terminator, so a search for 0 returns the end of the string.
        if (*str == c)
        {
            found = str;
        }
        if (!*str)
        {
            return found;
        }
    }
}

WCHAR* wcsrchr(WCHAR* str, WCHAR c)
{
    return const_cast<WCHAR*>(wcsrchr(static_cast<const WCHAR*>(str), c));
}

const WCHAR* wcsstr(const WCHAR* str, const WCHAR* sub)
{
    // An empty sub matches at the start, even when str is empty too.
    if (!*sub)
    {
        return str;
    }
    const size_t n = wcslen(sub);
    for (; *str; ++str)
    {
        // The first-character test saves a call at most positions. wcsncmp stops at the end of
        // str, so a sub longer than what remains is simply a mismatch.
        if (*str == *sub && wcsncmp(str, sub, n) == 0)
        {
            return str;
        }
    }
    return nullptr;
}

WCHAR* wcsstr(WCHAR* str, const WCHAR* sub)
{
    return const_cast<WCHAR*>(wcsstr(static_cast<const WCHAR*>(str), sub));
}

const WCHAR* wcspbrk(const WCHAR* str, const WCHAR* set)
{
    for (; *str; ++str)
    {
        if (wcschr(set, *str))
        {
            return str;
        }
    }
    return nullptr;
}

WCHAR* wcspbrk(WCHAR* str, const WCHAR* set)
{
    return const_cast<WCHAR*>(wcspbrk(static_cast<const WCHAR*>(str), set));
}

size_t wcsspn(const WCHAR* str, const WCHAR* set)
{
    size_t n = 0;
    // Without the str[n] test the terminator would count as a member of the set, because wcschr
    // finds 0, and the scan would run on past the end.
    while (str[n] && wcschr(set, str[n]))
    {
        ++n;
    }
    return n;
}

size_t wcscspn(const WCHAR* str, const WCHAR* set)
{
    size_t n = 0;
    while (str[n] && !wcschr(set, str[n]))
    {
        ++n;
    }
    return n;
}

// Copies up to and including the terminator. The caller guarantees the room, and the two strings
// must not overlap.
WCHAR* wcscpy(WCHAR* dest, const WCHAR* src)
{
    WCHAR* d = dest;
    while ((*d++ = *src++))
    {
    }
    return dest;
}

WCHAR* wcsncpy(WCHAR* dest, const WCHAR* src, size_t count)
{
    size_t i = 0;
    for (; i < count && src[i]; ++i)
    {
        dest[i] = src[i];
    }
    // Pads the rest with zeros: "abc" with count 5 writes two of them. With count 3 nothing is
    // left to pad and dest gets no terminator.
    for (; i < count; ++i)
    {
        dest[i] = 0;
    }
    return dest;
}

WCHAR* wcscat(WCHAR* dest, const WCHAR* src)
{
    wcscpy(dest + wcslen(dest), src);
    return dest;
}

WCHAR* wcsncat(WCHAR* dest, const WCHAR* src, size_t count)
{
    WCHAR* d = dest + wcslen(dest);
    size_t i = 0;
    for (; i < count && src[i]; ++i)
    {
        d[i] = src[i];
    }
    // Unlike wcsncpy this terminates in every case, so dest needs room for its own text, up to
    // count more characters and one terminator.
    d[i] = 0;
    return dest;
}

namespace
{

// The secure copies: EINVAL for missing pointers, ERANGE (and an empty destination) when the text
// does not fit, STRUNCATE when _TRUNCATE allowed cutting it.
template <class C>
errno_t CopySecure(C* dest, size_t destSize, const C* src, size_t count, size_t offset)
{
    // With no destination there is nothing to empty, so only the code is returned. The later
    // failures also set dest[0] to 0.
    if (!dest || destSize == 0)
    {
        return EINVAL;
    }
    if (!src)
    {
        dest[0] = 0;
        return EINVAL;
    }
    // The appending callers pass the length of the text already in dest. An offset equal to
    // destSize means that no terminator was found within the buffer.
    if (offset >= destSize)
    {
        dest[0] = 0;
        return EINVAL;
    }
    size_t length = 0;
    // Counting stops at count before src is read, so a source cut by count needs no terminator.
    while (length < count && src[length])
    {
        ++length;
    }
    // One place is kept for the terminator. With destSize 6 and "ab" already there, room is 3:
    // "cde" fits and "cdef" does not.
    const size_t room = destSize - offset - 1;
    errno_t result = 0;
    if (length > room)
    {
        if (count != _TRUNCATE)
        {
            // This empties the whole destination, so a failed append loses the text that was there
            // before.
            dest[0] = 0;
            return ERANGE;
        }
        // _TRUNCATE keeps what fits: "abcdefgh" into 6 places leaves "abcde" and returns
        // STRUNCATE.
        length = room;
        result = STRUNCATE;
    }
    for (size_t i = 0; i < length; ++i)
    {
        dest[offset + i] = src[i];
    }
    dest[offset + length] = 0;
    return result;
}

template <class C>
size_t TerminatedLength(const C* str, size_t size)
{
    // A result equal to size means that no terminator lies within the buffer; callers use that as
    // their error sign.
    size_t n = 0;
    while (n < size && str[n])
    {
        ++n;
    }
    return n;
}

}  // namespace

errno_t wcscpy_s(WCHAR* dest, size_t destSize, const WCHAR* src)
{
    // _TRUNCATE is the largest size_t and this count is one less. It is practically unlimited, yet
    // text that is too long gives ERANGE and is not cut.
    const errno_t result = CopySecure(dest, destSize, src, static_cast<size_t>(-2), 0);
    return result == STRUNCATE ? ERANGE : result;
}

errno_t wcsncpy_s(WCHAR* dest, size_t destSize, const WCHAR* src, size_t count)
{
    // A null destination with both sizes 0 is accepted as a request to do nothing; any other null
    // destination is EINVAL.
    if (!dest && destSize == 0 && count == 0)
    {
        return 0;
    }
    return CopySecure(dest, destSize, src, count, 0);
}

errno_t wcscat_s(WCHAR* dest, size_t destSize, const WCHAR* src)
{
    // Checked here as well as in CopySecure because TerminatedLength reads dest first.
    if (!dest || destSize == 0)
    {
        return EINVAL;
    }
    const size_t offset = TerminatedLength(dest, destSize);
    const errno_t result = CopySecure(dest, destSize, src, static_cast<size_t>(-2), offset);
    return result == STRUNCATE ? ERANGE : result;
}

errno_t wcsncat_s(WCHAR* dest, size_t destSize, const WCHAR* src, size_t count)
{
    if (!dest || destSize == 0)
    {
        return EINVAL;
    }
    return CopySecure(dest, destSize, src, count, TerminatedLength(dest, destSize));
}

// Cuts str in place and keeps its position in *context, so the text must be writable and later
// calls pass null for str. For ";a;;b c;" with "; " the calls give a, b, c and then null; runs of
// delimiters yield no empty tokens.
WCHAR* wcstok_s(WCHAR* str, const WCHAR* delimiters, WCHAR** context)
{
    if (!delimiters || !context || (!str && !*context))
    {
        errno = EINVAL;
        return nullptr;
    }
    WCHAR* p = str ? str : *context;
    p += wcsspn(p, delimiters);
    // Only delimiters were left. The context stays on the terminator, so further calls return null
    // again.
    if (!*p)
    {
        *context = p;
        return nullptr;
    }
    WCHAR* token = p;
    p += wcscspn(p, delimiters);
    // The delimiter after the token is overwritten and stepped over. At the end of the text p
    // stays put, or the next call would start past the terminator.
    if (*p)
    {
        *p++ = 0;
    }
    *context = p;
    return token;
}

WCHAR* _wcsupr(WCHAR* str)
{
    for (WCHAR* p = str; *p; ++p)
    {
        *p = ToUpper(*p);
    }
    return str;
}

WCHAR* _wcslwr(WCHAR* str)
{
    for (WCHAR* p = str; *p; ++p)
    {
        *p = ToLower(*p);
    }
    return str;
}

errno_t _wcsupr_s(WCHAR* str, size_t size)
{
    if (!str || size == 0)
    {
        return EINVAL;
    }
    // _wcsupr runs until it meets a terminator, so one must be known to lie within size before it
    // is called.
    if (TerminatedLength(str, size) == size)
    {
        str[0] = 0;
        return EINVAL;
    }
    _wcsupr(str);
    return 0;
}

errno_t _wcslwr_s(WCHAR* str, size_t size)
{
    if (!str || size == 0)
    {
        return EINVAL;
    }
    if (TerminatedLength(str, size) == size)
    {
        str[0] = 0;
        return EINVAL;
    }
    _wcslwr(str);
    return 0;
}

// The copy comes from malloc and belongs to the caller, who releases it with free. Null comes back
// for a null str and when memory runs out.
WCHAR* _wcsdup(const WCHAR* str)
{
    if (!str)
    {
        return nullptr;
    }
    const size_t bytes = (wcslen(str) + 1) * sizeof(WCHAR);
    auto* copy = static_cast<WCHAR*>(std::malloc(bytes));
    if (copy)
    {
        std::memcpy(copy, str, bytes);
    }
    return copy;
}

WCHAR* _wcsrev(WCHAR* str)
{
    size_t n = wcslen(str);
    // Swaps from both ends towards the middle; with 5 characters, 2 swaps are made and the third
    // stays.
    for (size_t i = 0; i < n / 2; ++i)
    {
        const WCHAR t = str[i];
        str[i] = str[n - 1 - i];
        str[n - 1 - i] = t;
    }
    return str;
}

WCHAR* _wcsset(WCHAR* str, WCHAR c)
{
    for (WCHAR* p = str; *p; ++p)
    {
        *p = c;
    }
    return str;
}

// count is in characters, not bytes. The ranges must not overlap; wmemmove is the one that allows
// it.
WCHAR* wmemcpy(WCHAR* dest, const WCHAR* src, size_t count)
{
    std::memcpy(dest, src, count * sizeof(WCHAR));
    return dest;
}

WCHAR* wmemmove(WCHAR* dest, const WCHAR* src, size_t count)
{
    std::memmove(dest, src, count * sizeof(WCHAR));
    return dest;
}

WCHAR* wmemset(WCHAR* dest, WCHAR c, size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        dest[i] = c;
    }
    return dest;
}

int wmemcmp(const WCHAR* a, const WCHAR* b, size_t count)
{
    // Zeros are compared like any other value; the scan does not stop at a terminator.
    for (size_t i = 0; i < count; ++i)
    {
        if (a[i] != b[i])
        {
            return a[i] < b[i] ? -1 : 1;
        }
    }
    return 0;
}

// ---- narrow ----

namespace
{
// Folds A to Z only, whatever the locale; bytes from 0x80 up pass through unchanged.
int LowerAscii(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? c + 32 : c;
}
}  // namespace

int _stricmp(const char* a, const char* b)
{
    for (;; ++a, ++b)
    {
        // The cast to unsigned char makes bytes from 0x80 up sort after ASCII even where char is
        // signed.
        const int x = LowerAscii(static_cast<unsigned char>(*a));
        const int y = LowerAscii(static_cast<unsigned char>(*b));
        if (x != y || !x)
        {
            return x - y;
        }
    }
}

int _strnicmp(const char* a, const char* b, size_t count)
{
    for (; count; --count, ++a, ++b)
    {
        const int x = LowerAscii(static_cast<unsigned char>(*a));
        const int y = LowerAscii(static_cast<unsigned char>(*b));
        if (x != y || !x)
        {
            return x - y;
        }
    }
    return 0;
}

errno_t strcpy_s(char* dest, size_t destSize, const char* src)
{
    const errno_t result = CopySecure(dest, destSize, src, static_cast<size_t>(-2), 0);
    return result == STRUNCATE ? ERANGE : result;
}

errno_t strcat_s(char* dest, size_t destSize, const char* src)
{
    if (!dest || destSize == 0)
    {
        return EINVAL;
    }
    const errno_t result =
        CopySecure(dest, destSize, src, static_cast<size_t>(-2), TerminatedLength(dest, destSize));
    return result == STRUNCATE ? ERANGE : result;
}

errno_t strncpy_s(char* dest, size_t destSize, const char* src, size_t count)
{
    if (!dest && destSize == 0 && count == 0)
    {
        return 0;
    }
    return CopySecure(dest, destSize, src, count, 0);
}

char* _strupr(char* str)
{
    for (char* p = str; *p; ++p)
    {
        if (*p >= 'a' && *p <= 'z')
        {
            *p = static_cast<char>(*p - 32);
        }
    }
    return str;
}

char* _strlwr(char* str)
{
    for (char* p = str; *p; ++p)
    {
        *p = static_cast<char>(LowerAscii(static_cast<unsigned char>(*p)));
    }
    return str;
}

char* _strdup(const char* str)
{
    return str ? strdup(str) : nullptr;
}

// ---- kernel32 / user32 ----

int WINAPI lstrlenW(LPCWSTR str)
{
    return str ? static_cast<int>(wcslen(str)) : 0;
}

int WINAPI lstrlenA(LPCSTR str)
{
    return str ? static_cast<int>(std::strlen(str)) : 0;
}

int WINAPI lstrcmpW(LPCWSTR a, LPCWSTR b)
{
    // CompareStringW answers 1, 2 or 3 for less, equal and greater, so taking 2 away gives -1, 0
    // or 1. A null string is compared as an empty one.
    return CompareStringW(LOCALE_USER_DEFAULT, 0, a ? a : u"", -1, b ? b : u"", -1) - 2;
}

int WINAPI lstrcmpiW(LPCWSTR a, LPCWSTR b)
{
    return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a ? a : u"", -1, b ? b : u"", -1) - 2;
}

int WINAPI lstrcmpA(LPCSTR a, LPCSTR b)
{
    const int r = std::strcmp(a ? a : "", b ? b : "");
    // strcmp promises only a sign, so the result is brought down to -1, 0 or 1.
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int WINAPI lstrcmpiA(LPCSTR a, LPCSTR b)
{
    const int r = _stricmp(a ? a : "", b ? b : "");
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

LPWSTR WINAPI lstrcpyW(LPWSTR dest, LPCWSTR src)
{
    if (!dest || !src)
    {
        return nullptr;
    }
    return wcscpy(dest, src);
}

LPWSTR WINAPI lstrcpynW(LPWSTR dest, LPCWSTR src, int maxLength)
{
    // Copies at most maxLength - 1 characters and always terminates.
    if (!dest || !src || maxLength <= 0)
    {
        // A maxLength of 0 returns dest with nothing written; a null pointer with any other
        // length, or a negative length, returns null.
        return maxLength == 0 ? dest : nullptr;
    }
    int i = 0;
    for (; i < maxLength - 1 && src[i]; ++i)
    {
        dest[i] = src[i];
    }
    dest[i] = 0;
    return dest;
}

LPWSTR WINAPI lstrcatW(LPWSTR dest, LPCWSTR src)
{
    if (!dest || !src)
    {
        return nullptr;
    }
    return wcscat(dest, src);
}

LPSTR WINAPI lstrcpyA(LPSTR dest, LPCSTR src)
{
    if (!dest || !src)
    {
        return nullptr;
    }
    return std::strcpy(dest, src);
}

LPSTR WINAPI lstrcpynA(LPSTR dest, LPCSTR src, int maxLength)
{
    if (!dest || !src || maxLength <= 0)
    {
        return maxLength == 0 ? dest : nullptr;
    }
    int i = 0;
    for (; i < maxLength - 1 && src[i]; ++i)
    {
        dest[i] = src[i];
    }
    dest[i] = 0;
    return dest;
}

// The argument is either a string to change in place or, when its value is below 0x10000, a single
// character. A character is returned converted in the same pointer-sized form: 0x436 gives 0x416.
LPWSTR WINAPI CharUpperW(LPWSTR str)
{
    const auto value = reinterpret_cast<uintptr_t>(str);
    if (value < 0x10000)
    {
        return reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(ToUpper(static_cast<char16_t>(value))));
    }
    return _wcsupr(str);
}

LPWSTR WINAPI CharLowerW(LPWSTR str)
{
    const auto value = reinterpret_cast<uintptr_t>(str);
    if (value < 0x10000)
    {
        return reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(ToLower(static_cast<char16_t>(value))));
    }
    return _wcslwr(str);
}

DWORD WINAPI CharUpperBuffW(LPWSTR str, DWORD length)
{
    if (!str)
    {
        return 0;
    }
    // Converts exactly length characters; a zero among them does not end the work.
    for (DWORD i = 0; i < length; ++i)
    {
        str[i] = ToUpper(str[i]);
    }
    return length;
}

DWORD WINAPI CharLowerBuffW(LPWSTR str, DWORD length)
{
    if (!str)
    {
        return 0;
    }
    for (DWORD i = 0; i < length; ++i)
    {
        str[i] = ToLower(str[i]);
    }
    return length;
}

LPWSTR WINAPI CharNextW(LPCWSTR str)
{
    // Stays on the terminator, so a loop that steps with this function cannot walk past the end.
    return const_cast<LPWSTR>(*str ? str + 1 : str);
}

LPWSTR WINAPI CharPrevW(LPCWSTR start, LPCWSTR current)
{
    // Does not go back beyond start, even when current is already there.
    return const_cast<LPWSTR>(current > start ? current - 1 : start);
}
