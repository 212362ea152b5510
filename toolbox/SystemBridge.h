#pragma once
// The few system services the toolbox floor needs in a form more convenient than the Windows call:
// formatting into a string of any length, console output, clocks, the error box and the raw bytes
// of a string block. Each is one small function over the layer's Windows functions.
#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

#include "toolbox/WinApi.h"

namespace TavoToolbox::Bridge
{

// ---- Text formatting (the C run time's wide printf dialect and FormatMessageW from a string) ----

// _vsnwprintf: at most `count` characters; the result is the number written, or -1 when the text
// did not fit (the buffer then holds `count` characters and no terminator) or cannot be formatted.
int VsnPrintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args);
// _vscwprintf: the length the formatted text needs, or a negative number for a malformed format.
int CountPrintf(const WCHAR* format, va_list args);
// Formats into a string of any length; false for a malformed format (the string is then empty).
bool PrintfToString(std::u16string& out, const WCHAR* format, va_list args);
// FormatMessageW(FORMAT_MESSAGE_FROM_STRING) with an argument list: %1..%99, %n!fmt!, %0, %%, %n,
// %r, %t, "% ", "%." and "%!". False when an insert cannot be formatted.
bool FormatMessageFromString(std::u16string& out, const WCHAR* source, va_list* args);
// The system's text for a Windows error code in a language; empty when the system has none.
std::u16string SystemErrorText(DWORD code, LANGID language);

// ---- Console, time ----

void ConsoleWrite(const std::u16string& text);
void ConsoleFlush();
bool QueryCounter(int64_t& value);
bool QueryCounterFrequency(int64_t& frequency);
DWORD TickCount();
// ctime of the current local time, with its trailing line feed.
std::u16string LocalTimeCText();

// ---- Message boxes ----

void ShowErrorBox(const std::u16string& text, const std::u16string& caption);

// ---- String-table resources ----

// The raw bytes of a string block (resource type 6) named `blockName` in exactly `language`;
// null with the last error set when the module has none.
const void* FindStringBlockResource(HMODULE module, WORD blockName, LANGID language, DWORD* size);
// BeginUpdateResourceW / UpdateResourceW / EndUpdateResourceW of one string block in a module file.
BOOL UpdateStringBlockResource(const WCHAR* moduleFile, WORD blockName, LANGID language, const void* data,
                               DWORD size);

}  // namespace TavoToolbox::Bridge
