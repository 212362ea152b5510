#pragma once
// The wide C run-time subset over char16_t and the Microsoft printf/scanf dialect, for narrow and
// wide text. These are overloads in the global namespace beside the C library's wchar_t functions,
// which stay untouched.
//
// printf dialect: in wide functions %s/%c take wide text and %hs/%hc/%S/%C narrow text; in narrow
// functions the other way round; %ls/%ws are always wide. l is 32 bits, ll/I64 64 bits, I32 32 bits,
// I/z/t pointer-sized. Narrow text in a wide function is widened byte for byte (the C locale).
#include <cstdarg>
#include <cstddef>
#include <cstdlib>
#include <ctime>
#include <cwchar>
#include <string>
// The standard headers above bring the C library's functions into std:: (and <string>'s std::stoi
// takes &std::wcstol) before the char16_t overloads below exist, so code may include standard
// headers after <windows.h> without ambiguous names.

#include "minwindef.h"

typedef int errno_t;
typedef int64_t __time64_t;
#ifndef STRUNCATE
#define STRUNCATE 80
#endif
#ifndef _TRUNCATE
#define _TRUNCATE ((size_t)-1)
#endif
#ifndef _countof
#define _countof(a) (sizeof(a) / sizeof((a)[0]))
#endif

// ---- Formatted output, wide ----
int _vsnwprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args);
int _snwprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...);
int vswprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args);
int swprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...);
int _vswprintf(WCHAR* buffer, const WCHAR* format, va_list args);
int _swprintf(WCHAR* buffer, const WCHAR* format, ...);
int swprintf(WCHAR* buffer, const WCHAR* format, ...);  // the legacy form without a count
int _vscwprintf(const WCHAR* format, va_list args);
int _scwprintf(const WCHAR* format, ...);
int vswprintf_s(WCHAR* buffer, size_t sizeInWords, const WCHAR* format, va_list args);
int swprintf_s(WCHAR* buffer, size_t sizeInWords, const WCHAR* format, ...);
int _vsnwprintf_s(WCHAR* buffer, size_t sizeInWords, size_t count, const WCHAR* format, va_list args);
int _snwprintf_s(WCHAR* buffer, size_t sizeInWords, size_t count, const WCHAR* format, ...);
// User32's formatter: no floating point, at most 1024 characters.
int WINAPI wvsprintfW(LPWSTR buffer, LPCWSTR format, va_list args);
int WINAPI wsprintfW(LPWSTR buffer, LPCWSTR format, ...);

template <size_t N>
int swprintf_s(WCHAR (&buffer)[N], const WCHAR* format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = vswprintf_s(buffer, N, format, args);
    va_end(args);
    return result;
}
template <size_t N>
int _snwprintf_s(WCHAR (&buffer)[N], size_t count, const WCHAR* format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = _vsnwprintf_s(buffer, N, count, format, args);
    va_end(args);
    return result;
}

// ---- Formatted output, narrow (the Microsoft dialect, not glibc's) ----
int _vsnprintf(char* buffer, size_t count, const char* format, va_list args);
int _snprintf(char* buffer, size_t count, const char* format, ...);
int _vscprintf(const char* format, va_list args);
int _scprintf(const char* format, ...);
int vsprintf_s(char* buffer, size_t sizeInBytes, const char* format, va_list args);
int sprintf_s(char* buffer, size_t sizeInBytes, const char* format, ...);
int _vsnprintf_s(char* buffer, size_t sizeInBytes, size_t count, const char* format, va_list args);
int _snprintf_s(char* buffer, size_t sizeInBytes, size_t count, const char* format, ...);

template <size_t N>
int sprintf_s(char (&buffer)[N], const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = vsprintf_s(buffer, N, format, args);
    va_end(args);
    return result;
}
template <size_t N>
int _snprintf_s(char (&buffer)[N], size_t count, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = _vsnprintf_s(buffer, N, count, format, args);
    va_end(args);
    return result;
}

// ---- Formatted input: the number of fields stored, or -1 when the input ends before the first ----
int vswscanf(const WCHAR* input, const WCHAR* format, va_list args);
int swscanf(const WCHAR* input, const WCHAR* format, ...);
int swscanf_s(const WCHAR* input, const WCHAR* format, ...);  // %s/%c/%[ take a size after the buffer
int _vsscanf_ms(const char* input, const char* format, va_list args);
int _sscanf_ms(const char* input, const char* format, ...);

// ---- Numbers ----
int _wtoi(const WCHAR* str);
LONG _wtol(const WCHAR* str);
int64_t _wtoi64(const WCHAR* str);
double _wtof(const WCHAR* str);
LONG wcstol(const WCHAR* str, WCHAR** end, int base);
ULONG wcstoul(const WCHAR* str, WCHAR** end, int base);
int64_t _wcstoi64(const WCHAR* str, WCHAR** end, int base);
uint64_t _wcstoui64(const WCHAR* str, WCHAR** end, int base);
double wcstod(const WCHAR* str, WCHAR** end);
WCHAR* _itow(int value, WCHAR* buffer, int radix);
WCHAR* _ltow(LONG value, WCHAR* buffer, int radix);
WCHAR* _ultow(ULONG value, WCHAR* buffer, int radix);
WCHAR* _i64tow(int64_t value, WCHAR* buffer, int radix);
WCHAR* _ui64tow(uint64_t value, WCHAR* buffer, int radix);
errno_t _itow_s(int value, WCHAR* buffer, size_t sizeInCharacters, int radix);
errno_t _ultow_s(ULONG value, WCHAR* buffer, size_t sizeInCharacters, int radix);
errno_t _i64tow_s(int64_t value, WCHAR* buffer, size_t sizeInCharacters, int radix);
errno_t _ui64tow_s(uint64_t value, WCHAR* buffer, size_t sizeInCharacters, int radix);
char* _itoa(int value, char* buffer, int radix);
char* _ltoa(LONG value, char* buffer, int radix);
char* _ultoa(ULONG value, char* buffer, int radix);
char* _i64toa(int64_t value, char* buffer, int radix);
char* _ui64toa(uint64_t value, char* buffer, int radix);
errno_t _itoa_s(int value, char* buffer, size_t sizeInCharacters, int radix);

// ---- Wide strings ----
size_t wcslen(const WCHAR* str);
size_t wcsnlen(const WCHAR* str, size_t maxCount);
int wcscmp(const WCHAR* a, const WCHAR* b);
int wcsncmp(const WCHAR* a, const WCHAR* b, size_t count);
int _wcsicmp(const WCHAR* a, const WCHAR* b);
int _wcsnicmp(const WCHAR* a, const WCHAR* b, size_t count);
int wcscoll(const WCHAR* a, const WCHAR* b);
int _wcsicoll(const WCHAR* a, const WCHAR* b);
const WCHAR* wcschr(const WCHAR* str, WCHAR c);
WCHAR* wcschr(WCHAR* str, WCHAR c);
const WCHAR* wcsrchr(const WCHAR* str, WCHAR c);
WCHAR* wcsrchr(WCHAR* str, WCHAR c);
const WCHAR* wcsstr(const WCHAR* str, const WCHAR* sub);
WCHAR* wcsstr(WCHAR* str, const WCHAR* sub);
const WCHAR* wcspbrk(const WCHAR* str, const WCHAR* set);
WCHAR* wcspbrk(WCHAR* str, const WCHAR* set);
size_t wcsspn(const WCHAR* str, const WCHAR* set);
size_t wcscspn(const WCHAR* str, const WCHAR* set);
WCHAR* wcscpy(WCHAR* dest, const WCHAR* src);
WCHAR* wcsncpy(WCHAR* dest, const WCHAR* src, size_t count);
WCHAR* wcscat(WCHAR* dest, const WCHAR* src);
WCHAR* wcsncat(WCHAR* dest, const WCHAR* src, size_t count);
errno_t wcscpy_s(WCHAR* dest, size_t destSize, const WCHAR* src);
errno_t wcsncpy_s(WCHAR* dest, size_t destSize, const WCHAR* src, size_t count);
errno_t wcscat_s(WCHAR* dest, size_t destSize, const WCHAR* src);
errno_t wcsncat_s(WCHAR* dest, size_t destSize, const WCHAR* src, size_t count);
WCHAR* wcstok_s(WCHAR* str, const WCHAR* delimiters, WCHAR** context);
WCHAR* _wcsupr(WCHAR* str);
WCHAR* _wcslwr(WCHAR* str);
errno_t _wcsupr_s(WCHAR* str, size_t size);
errno_t _wcslwr_s(WCHAR* str, size_t size);
WCHAR* _wcsdup(const WCHAR* str);  // release with free()
WCHAR* _wcsrev(WCHAR* str);
WCHAR* _wcsset(WCHAR* str, WCHAR c);
WCHAR* wmemcpy(WCHAR* dest, const WCHAR* src, size_t count);
WCHAR* wmemmove(WCHAR* dest, const WCHAR* src, size_t count);
WCHAR* wmemset(WCHAR* dest, WCHAR c, size_t count);
int wmemcmp(const WCHAR* a, const WCHAR* b, size_t count);

template <size_t N>
errno_t wcscpy_s(WCHAR (&dest)[N], const WCHAR* src)
{
    return wcscpy_s(dest, N, src);
}
template <size_t N>
errno_t wcscat_s(WCHAR (&dest)[N], const WCHAR* src)
{
    return wcscat_s(dest, N, src);
}
template <size_t N>
errno_t wcsncpy_s(WCHAR (&dest)[N], const WCHAR* src, size_t count)
{
    return wcsncpy_s(dest, N, src, count);
}

// ---- Wide characters: Unicode-aware case mapping and classes ----
WCHAR towupper(WCHAR c);
WCHAR towlower(WCHAR c);
int iswspace(WCHAR c);
int iswdigit(WCHAR c);
int iswxdigit(WCHAR c);
int iswalpha(WCHAR c);
int iswalnum(WCHAR c);
int iswupper(WCHAR c);
int iswlower(WCHAR c);
int iswpunct(WCHAR c);
int iswcntrl(WCHAR c);
int iswprint(WCHAR c);

// ---- Narrow strings in the Microsoft style ----
int _stricmp(const char* a, const char* b);
int _strnicmp(const char* a, const char* b, size_t count);
errno_t strcpy_s(char* dest, size_t destSize, const char* src);
errno_t strcat_s(char* dest, size_t destSize, const char* src);
errno_t strncpy_s(char* dest, size_t destSize, const char* src, size_t count);
char* _strupr(char* str);
char* _strlwr(char* str);
char* _strdup(const char* str);

template <size_t N>
errno_t strcpy_s(char (&dest)[N], const char* src)
{
    return strcpy_s(dest, N, src);
}
template <size_t N>
errno_t strcat_s(char (&dest)[N], const char* src)
{
    return strcat_s(dest, N, src);
}
template <size_t N>
errno_t strncpy_s(char (&dest)[N], const char* src, size_t count)
{
    return strncpy_s(dest, N, src, count);
}

// ---- Kernel32/User32 string helpers ----
int WINAPI lstrlenW(LPCWSTR str);
int WINAPI lstrlenA(LPCSTR str);
int WINAPI lstrcmpW(LPCWSTR a, LPCWSTR b);  // linguistic, as CompareStringW with the user's locale
int WINAPI lstrcmpiW(LPCWSTR a, LPCWSTR b);
int WINAPI lstrcmpA(LPCSTR a, LPCSTR b);
int WINAPI lstrcmpiA(LPCSTR a, LPCSTR b);
LPWSTR WINAPI lstrcpyW(LPWSTR dest, LPCWSTR src);
LPWSTR WINAPI lstrcpynW(LPWSTR dest, LPCWSTR src, int maxLength);
LPWSTR WINAPI lstrcatW(LPWSTR dest, LPCWSTR src);
LPSTR WINAPI lstrcpyA(LPSTR dest, LPCSTR src);
LPSTR WINAPI lstrcpynA(LPSTR dest, LPCSTR src, int maxLength);
// A pointer below 0x10000 is one character in its low word, converted and returned the same way.
LPWSTR WINAPI CharUpperW(LPWSTR str);
LPWSTR WINAPI CharLowerW(LPWSTR str);
DWORD WINAPI CharUpperBuffW(LPWSTR str, DWORD length);
DWORD WINAPI CharLowerBuffW(LPWSTR str, DWORD length);
LPWSTR WINAPI CharNextW(LPCWSTR str);
LPWSTR WINAPI CharPrevW(LPCWSTR start, LPCWSTR current);
BOOL WINAPI IsCharAlphaW(WCHAR c);
BOOL WINAPI IsCharAlphaNumericW(WCHAR c);
BOOL WINAPI IsCharUpperW(WCHAR c);
BOOL WINAPI IsCharLowerW(WCHAR c);

// ---- Time texts (local time of the machine's zone) ----
size_t wcsftime(WCHAR* buffer, size_t maxSize, const WCHAR* format, const struct tm* time);
WCHAR* _wstrdate(WCHAR* buffer);  // "MM/DD/YY", 9 characters with the terminator
WCHAR* _wstrtime(WCHAR* buffer);  // "HH:MM:SS"
errno_t _wstrdate_s(WCHAR* buffer, size_t sizeInWords);
errno_t _wstrtime_s(WCHAR* buffer, size_t sizeInWords);
__time64_t _time64(__time64_t* destTime);
errno_t _localtime64_s(struct tm* result, const __time64_t* time);
errno_t _gmtime64_s(struct tm* result, const __time64_t* time);
__time64_t _mktime64(struct tm* time);
__time64_t _mkgmtime64(struct tm* time);
