#pragma once
// Narrow and wide text through Windows code pages, named as the callers name them: "" is the
// machine's ANSI code page, "US-ASCII" 20127, "cp932" 932; any other name raises InvalidLocale.
#include <cstddef>
#include <cstdint>

#include "DLLString.h"

namespace zt::hvx
{

uint32_t CodePageFromName(const char* name);

// Measuring gives the converted length (0 for an empty range, without asking the system);
// converting writes at most outLimit - out units and advances out. A failed system conversion
// raises WinError with the last error. Flags 0: bad input becomes the default characters.
size_t MeasureNarrowToWide(const char* first, const char* last, const char* codePage);
size_t ConvertNarrowToWide(const char* first, const char* last, char16_t*& out, char16_t* outLimit,
                           const char* codePage);
size_t MeasureWideToNarrow(const char16_t* first, const char16_t* last, const char* codePage);
size_t ConvertWideToNarrow(const char16_t* first, const char16_t* last, char*& out, char* outLimit,
                           const char* codePage);

// Digits of value in base 2..36, upper case; another base raises UnableToConvert.
DLLWString IntegerToString(uint32_t value, uint32_t base);

// Letters by the layer's character classes (never the host locale), for drive letters. Narrow
// characters are read in the ANSI code page.
bool IsLetter(char16_t c);
bool IsLetter(char c);

}  // namespace zt::hvx
