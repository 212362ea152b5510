#pragma once
// The lines of an edit control: hard breaks at "\r\n", and in a multi-line edit without
// ES_AUTOHSCROLL soft breaks where the text reaches the control's width (after the spaces that
// end a word; a word wider than the control is broken between characters).
#include <string_view>
#include <vector>

#include "user/Gdi.h"

namespace winplatform
{

struct EditLine
{
    DWORD start = 0;
    DWORD length = 0;  // without the line break
};

std::vector<EditLine> LayoutEditLines(std::u16string_view text, bool wrap, int width,
                                      const TextMetrics& metrics);
// The line that holds a character index (the last line for an index past the end).
size_t LineOfChar(const std::vector<EditLine>& lines, DWORD index);

}  // namespace winplatform
