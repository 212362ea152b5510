/*
 * Turns text into RTF: bracketed references are replaced by escaped values, and a finished text is
 * put behind a head that names the font, code page and language. The wrapper inserts its text as
 * it stands, so escaping has to be done before it. Two small calculations give a font's point size
 * and a pixel height that grows with the resolution. Nothing here keeps state between calls.
 */
#include "featureui/ExtraFeatureText.h"

#include <algorithm>
#include <cstdio>

namespace
{

std::u16string EscapeForRtf(const std::u16string& text)
{
    std::u16string escaped;
    escaped.reserve(text.size() + text.size() / 8);
    for (const char16_t c : text)
    {
        switch (c)
        {
            case u'\\':
                escaped += u"\\\\";
                break;
            case u'{':
                escaped += u"\\{";
                break;
            case u'}':
                escaped += u"\\}";
                break;
            case u'\t':
                escaped += u"\\tab ";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

// Copies unit by unit without decoding, which suits ASCII such as the formatted RTF heads.
std::u16string Widen(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

}  // namespace

std::u16string ExpandRtfPropertyReferences(const std::u16string& text,
                                           const std::function<std::u16string(const std::u16string&)>& format)
{
    std::u16string result = text;
    size_t position = 0;
    while (true)
    {
        const size_t open = result.find(u'[', position);
        if (open == std::u16string::npos)
        {
            break;
        }
        int depth = 1;
        size_t close = open + 1;
        for (; close < result.size(); ++close)
        {
            // The scan starts one past the opening bracket, so there is a character before to look
            // at. In [A\]B] the bracket after the backslash is passed over and the last one
            // closes.
            const bool escaped = result[close - 1] == u'\\';
            if (result[close] == u'[' && !escaped)
            {
                ++depth;
            }
            else if (result[close] == u']' && !escaped && --depth == 0)
            {
                break;
            }
        }
        if (close >= result.size())
        {
            break;
        }
        const std::u16string expanded = EscapeForRtf(format(result.substr(open, close - open + 1)));
        result.replace(open, close - open + 1, expanded);
        // Searching on behind the inserted value keeps brackets inside it from being expanded
        // again.
        position = open + expanded.size();
    }
    return result;
}

int RtfPointSize(const LOGFONTW& font, int pixelsPerInchY)
{
    if (font.lfHeight > 0)
    {
        return font.lfHeight;
    }
    if (font.lfHeight < 0 && pixelsPerInchY > 0)
    {
        // MulDiv rounds to the nearest whole number: -11 pixels at 96 per inch give -8.25, hence 8
        // points.
        return -MulDiv(font.lfHeight, 72, pixelsPerInchY);
    }
    return 11;
}

std::u16string WrapRtfDocument(const std::u16string& text, const LOGFONTW& font, int pointSize, UINT codePage,
                               LANGID language, bool bold)
{
    char head[128];
    std::snprintf(head, sizeof head,
                  "{\\rtf1\\ansi\\ansicpg%u\\uc1 \\deff0\\deflang%u {\\fonttbl{\\f0\\fcharset%u\\fprq0 ",
                  codePage, static_cast<unsigned>(language), static_cast<unsigned>(font.lfCharSet));
    std::u16string document = Widen(head);
    document += font.lfFaceName;
    document += u";}}";
    char paragraph[96];
    if (bold)
    {
        // RTF counts \fs in half points and \sa in twentieths of a point, so 8 points give \fs16
        // and \sa40, a gap of 2 points.
        std::snprintf(paragraph, sizeof paragraph, "\\pard\\plain \\b\\fs%d\\sb0\\sa%d\\li144\\ri144 {",
                      2 * pointSize, 5 * pointSize);
    }
    else
    {
        std::snprintf(paragraph, sizeof paragraph, "\\pard\\plain \\fs%d\\sb0\\sa0\\li144\\ri144 {",
                      2 * pointSize);
    }
    document += Widen(paragraph);
    document += text;
    document += u"\\par }";
    return document;
}

int NotificationAreaHeight(int dpi)
{
    // The cast below drops the fraction before the clamp: 120 gives 181.4 and so 181.
    const double height = (dpi - 96) * 1.1 + 155;
    return std::clamp(static_cast<int>(height), 155, 240);
}
