#pragma once
// printf-style formatting into a wide string, growing the string until the text fits.
#include <cstdarg>
#include <string>

#include "toolbox/WinApi.h"

// Formats into `out` and returns the text's length; a negative result leaves `out` empty.
int FormatWString(std::u16string& out, const WCHAR* format, ...);
int FormatWStringV(std::u16string& out, const WCHAR* format, va_list args);
