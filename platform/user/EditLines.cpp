/*
 * Splits an edit control's text into lines of start and length, and finds the line of a character
 * index. The layout walks from one hard break to the next and cuts the text between them into
 * pieces that fit the width. Starts ascend, and the lookup relies on that order.
 */
#include "user/EditLines.h"

namespace winplatform
{

std::vector<EditLine> LayoutEditLines(std::u16string_view text, bool wrap, int width,
                                      const TextMetrics& metrics)
{
    std::vector<EditLine> lines;
    size_t begin = 0;
    for (;;)
    {
        const size_t br = text.find(u"\r\n", begin);
        const size_t end = br == std::u16string_view::npos ? text.size() : br;
        size_t at = begin;
        // The body runs once even for an empty stretch, so empty text gives one line of length 0
        // and "a\r\n" gives two lines, {0,1} and {3,0}.
        do
        {
            size_t stop = end;
            if (wrap && width > 0)
            {
                int used = 0;
                size_t fit = at;
                while (fit < end && used + CharWidth(metrics, text[fit]) <= width)
                {
                    used += CharWidth(metrics, text[fit]);
                    ++fit;
                }
                if (fit < end)
                {
                    // Break after the last space that fits, else between characters.
                    size_t space = fit;
                    while (space > at && text[space] != u' ')
                    {
                        --space;
                    }
                    if (text[space] == u' ')
                    {
                        // Spaces past the width stay on this line: "ab cd" at four equal
                        // characters gives {0,3} and {3,2}.
                        while (space < end && text[space] == u' ')
                        {
                            ++space;
                        }
                        stop = space;
                    }
                    else
                    {
                        // At least one character is taken, or a too narrow width would loop
                        // forever.
                        stop = fit > at ? fit : at + 1;
                    }
                }
            }
            lines.push_back({static_cast<DWORD>(at), static_cast<DWORD>(stop - at)});
            at = stop;
        } while (at < end);
        if (br == std::u16string_view::npos)
        {
            break;
        }
        begin = br + 2;
    }
    return lines;
}

size_t LineOfChar(const std::vector<EditLine>& lines, DWORD index)
{
    size_t line = 0;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        if (lines[i].start <= index)
        {
            line = i;
        }
    }
    return line;
}

}  // namespace winplatform
