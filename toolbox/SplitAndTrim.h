#pragma once
// Trimming and splitting of list texts.
#include <string>
#include <vector>

#include "toolbox/WinApi.h"

namespace TavoToolbox
{

// Removes the leading characters of the set (null: space, tab, carriage return, line feed).
void TrimLeft(std::u16string& text, const WCHAR* characters = nullptr);
// Appends each piece between separators, trimmed of white space at both ends, to `pieces`; the
// text after the last separator counts only when it is not empty. Returns the number appended.
size_t SplitAndTrim(std::u16string_view text, WCHAR separator, std::vector<std::u16string>& pieces);

}  // namespace TavoToolbox
