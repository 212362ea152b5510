/*
 * Converts text between narrow and wide through the Windows conversion calls, which first measure
 * and then fill a buffer of that size. NarrowFromWide and WideFromNarrow run both steps and are
 * what the string class uses for its converting constructors. Page names are resolved on each
 * call, and failures of the system calls are raised as exceptions. Integer digits and letter tests
 * are small helpers beside this.
 */
#include "CodePages.h"

#include <cstring>

#include "DLLAlloc.h"
#include "Exceptions.h"
#include "windows.h"

namespace zt::hvx
{

// Names are compared exactly, including case, so "CP932" raises. Null counts like an empty name.
uint32_t CodePageFromName(const char* name)
{
    if (!name || !*name)
    {
        return CP_ACP;
    }
    if (std::strcmp(name, "US-ASCII") == 0)
    {
        return 20127;
    }
    if (std::strcmp(name, "cp932") == 0)
    {
        return 932;
    }
    ZT_HVX_THROW(exception::InvalidLocale());
}

namespace
{

// The system calls take int lengths. A plain cast of 0xFFFFFFFF would give -1, which they read as
// "up to the terminator", so large counts are capped instead.
int Count(size_t n)
{
    return n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(n);
}

}  // namespace

size_t MeasureNarrowToWide(const char* first, const char* last, const char* codePage)
{
    const uint32_t page = CodePageFromName(codePage);
    // The system call fails on a zero length, so an empty range must return before it. The page
    // name is resolved earlier, so a bad name raises even for empty text.
    if (first == last)
    {
        return 0;
    }
    const int length = MultiByteToWideChar(page, 0, first, Count(last - first), nullptr, 0);
    if (length == 0)
    {
        ZT_HVX_THROW(osdep::WinError());
    }
    return static_cast<size_t>(length);
}

size_t ConvertNarrowToWide(const char* first, const char* last, char16_t*& out, char16_t* outLimit,
                           const char* codePage)
{
    const uint32_t page = CodePageFromName(codePage);
    if (first == last)
    {
        return 0;
    }
    const int length = MultiByteToWideChar(page, 0, first, Count(last - first), out, Count(outLimit - out));
    if (length == 0)
    {
        ZT_HVX_THROW(osdep::WinError());
    }
    // Advanced only after success; a raised error leaves out where it was.
    out += length;
    return static_cast<size_t>(length);
}

size_t MeasureWideToNarrow(const char16_t* first, const char16_t* last, const char* codePage)
{
    const uint32_t page = CodePageFromName(codePage);
    if (first == last)
    {
        return 0;
    }
    // The two last nulls select the system's default character and ask for no report of whether it
    // was used.
    const int length = WideCharToMultiByte(page, 0, first, Count(last - first), nullptr, 0, nullptr, nullptr);
    if (length == 0)
    {
        ZT_HVX_THROW(osdep::WinError());
    }
    return static_cast<size_t>(length);
}

size_t ConvertWideToNarrow(const char16_t* first, const char16_t* last, char*& out, char* outLimit,
                           const char* codePage)
{
    const uint32_t page = CodePageFromName(codePage);
    if (first == last)
    {
        return 0;
    }
    const int length = WideCharToMultiByte(page, 0, first, Count(last - first), out, Count(outLimit - out),
                                           nullptr, nullptr);
    if (length == 0)
    {
        ZT_HVX_THROW(osdep::WinError());
    }
    out += length;
    return static_cast<size_t>(length);
}

DLLString NarrowFromWide(const DLLWString& wide)
{
    if (wide.empty())
    {
        return DLLString();
    }
    const size_t length = MeasureWideToNarrow(wide.begin(), wide.end(), "");
    DLLString result(length, '\0');  // one exact allocation, freed if the conversion raises
    // A separate pointer, because the conversion advances the one it is given. The length covers
    // no terminator; the string's constructor has already stored one.
    char* out = &result[0];
    ConvertWideToNarrow(wide.begin(), wide.end(), out, &result[0] + length, "");
    return result;
}

DLLWString WideFromNarrow(const char* narrow)
{
    const size_t count = narrow ? std::strlen(narrow) : 0;
    if (count == 0)
    {
        return DLLWString();
    }
    const size_t length = MeasureNarrowToWide(narrow, narrow + count, "");
    DLLWString result(length, u'\0');
    char16_t* out = &result[0];
    ConvertNarrowToWide(narrow, narrow + count, out, &result[0] + length, "");
    return result;
}

DLLWString IntegerToString(uint32_t value, uint32_t base)
{
    static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    if (base < 2 || base > 36)
    {
        ZT_HVX_THROW(exception::UnableToConvert());
    }
    // The longest result is 32 digits, in base 2, plus the terminator.
    char16_t buffer[33];
    char16_t* p = buffer + 32;
    *p = 0;
    // Digits come out lowest first, so they are written backward from the end: 255 in base 16
    // gives F, then F. Testing after the step makes 0 come out as "0".
    do
    {
        *--p = static_cast<char16_t>(kDigits[value % base]);
        value /= base;
    } while (value != 0);
    return DLLWString(p, buffer + 32);
}

bool IsLetter(char16_t c)
{
    return IsCharAlphaW(c) != FALSE;
}

bool IsLetter(char c)
{
    char16_t wide = 0;
    // A byte that does not convert to exactly one wide character is not a letter.
    if (MultiByteToWideChar(CP_ACP, 0, &c, 1, &wide, 1) != 1)
    {
        return false;
    }
    return IsLetter(wide);
}

}  // namespace zt::hvx
