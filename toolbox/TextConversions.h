#pragma once
// Text helpers shared by the installer: code-page conversions into strings, FormatMessageW formats
// into a string of any length, trimming and cutting texts, reading one line of a text file and
// recognising a GUID.
#include <cstdarg>
#include <cstdio>
#include <string>
#include <string_view>

#include "toolbox/WinApi.h"

namespace TavoToolbox
{

// Null in, empty out; a failing conversion empties `out` and raises the Windows error (-12).
void WideToNarrow(const WCHAR* text, std::string& out, UINT codePage);
void NarrowToWide(const char* text, std::u16string& out, UINT codePage);

// UTF-8 to and from UTF-16 through the code-page functions (CP_UTF8). They never raise, since
// error reports use them: bytes that are not UTF-8 become U+FFFD, as Windows converts them.
std::u16string Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::u16string_view text);

// FormatMessageW(FORMAT_MESSAGE_FROM_STRING) into `out`, growing the room by 128 characters while
// the system answers that the text does not fit. The result is the text's length, or the negated
// Windows error (then `out` is empty).
int FormatMessageString(std::u16string& out, const WCHAR* format, ...);
int FormatMessageStringV(std::u16string& out, const WCHAR* format, va_list* args);

// Removes the trailing characters of `chars` (null: space, tab, CR, LF); a text made only of them
// stays as it is.
std::u16string& TrimRight(std::u16string& text, const WCHAR* chars = nullptr);
// In place: the text after the last backslash (else after the last colon).
void StripToFileName(WCHAR* text);
// In place: the text after the last dot; empty without a dot.
void StripToFileExtension(WCHAR* text);
// A non-empty text that does not end with a backslash gets one.
void AppendLastSlash(std::u16string& text);

// One line of an ANSI text stream without its line break (CR LF or LF); raises "fgets" (-12) when
// the stream reports an error.
void ReadTextLine(FILE* stream, std::u16string& out);

// An upper-case braced GUID of 38 characters: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
bool IsValidGuid(const WCHAR* text);

}  // namespace TavoToolbox
