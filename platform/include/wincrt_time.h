#pragma once
// The Microsoft run time's narrow strftime: its '#' flag ("%#d" is the day without a leading zero),
// its C-locale pictures of %c, %x and %X, text in the machine's ANSI code page. The C library's
// strftime has the same signature, so this header, included after the standard headers, routes
// the name strftime here; std::strftime stays the C library's.
#include <cstddef>
#include <ctime>

size_t winplatform_strftime(char* buffer, size_t maxSize, const char* format, const struct tm* time);
#define strftime winplatform_strftime
