#pragma once
// The small parsers of configuration values and the string loader of the value readers.
#include <string>
#include <vector>

#include "toolbox/WinApi.h"

// The pieces between separators: an empty piece between two separators counts, an empty last
// piece does not, an empty text gives none.
void SplitText(const std::u16string& text, WCHAR separator, std::vector<std::u16string>& pieces);
// The text without white space at either end.
std::u16string TrimWhiteSpace(const std::u16string& text);
// Up to four decimal numbers separated by commas; entries not read keep their values. `rest`
// (when given) is the text after the numbers with leading blanks skipped.
void ParseNumberList(const WCHAR* text, int (&numbers)[4], std::u16string* rest);
// "RGB(r,g,b)"; the colour changes only when each part lies between 0 and 255.
void ParseRgb(const WCHAR* text, COLORREF* colour);
// True for a non-zero number written exactly (no leading zero or blank) followed, past blanks, by
// ";" or the end.
bool ParseResourceNumber(const WCHAR* text, int& number);
// Leading "0"s skipped, then the leading decimal number (0 when none).
unsigned ParseDecimal(const WCHAR* text);
// The leading decimal digits as a number (none: 0).
unsigned LeadingDigits(const WCHAR* text);
// The string of the module's string table; ResourceNotFound (with `debugText` when given) when
// nothing is loaded.
void LoadStringResource(HMODULE module, UINT id, std::u16string& out, const WCHAR* debugText = nullptr);
