// Text: font metrics from the layer's fixed tables, proportional measuring, TextOutW,
// DrawTextW/DrawTextExW (line breaks, word wrapping, mnemonic prefixes, ellipses, alignment) and
// DrawStateW.
#include <algorithm>
#include <climits>

#include "machine/Machine.h"
#include "user/DialogFontMetrics.h"
#include "user/Gdi.h"

namespace winplatform
{

namespace
{

// The test sees one UTF-16 unit at a time. Surrogates (0xD800 to 0xDFFF) lie outside these ranges,
// so each half of a pair is measured as a proportional character.
bool IsWide(char16_t c)
{
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6);
}

// Rounds to the nearest integer, halves upwards, without floating point; it expects a numerator of
// zero or more and a positive denominator. For 60 / 16 = 3.75 it computes (120 + 16) / 32, which
// is 4.
int Rounded(long long numerator, long long denominator)
{
    return static_cast<int>((numerator * 2 + denominator) / (denominator * 2));
}

}  // namespace

// The sign of lfHeight decides how the size is read: negative is the em height, positive the
// height of the whole cell, zero the default size. Apart from the System font, all cases are
// brought to an em in thousandths of a pixel, so that one table lookup serves them.
TextMetrics MetricsOf(const LOGFONTW& font)
{
    const std::u16string_view face(font.lfFaceName);
    const int dpi = static_cast<int>(Machine::Current().Dpi());
    TextMetrics metrics;
    // The face is compared without regard to case. On this path lfHeight, lfWidth and lfWeight
    // have no effect.
    if (_wcsicmp(font.lfFaceName, u"System") == 0)
    {
        // The raster system font: one size, 8 x 16 at 96 DPI.
        const FontMetrics system = SystemFontMetrics(dpi);
        metrics.height = system.height;
        metrics.averageWidth = system.averageWidth;
        metrics.cjkWidth = system.cjkWidth;
        // Three sixteenths of the height: a height of 16 gives a descent of 3 and, below, an
        // ascent of 13.
        metrics.descent = Rounded(system.height * 3LL, 16);
    }
    else
    {
        const FontRatios ratios = RatiosOfFont(face);
        long long em = 0;  // thousandths of a pixel
        if (font.lfHeight < 0)
        {
            em = -static_cast<long long>(font.lfHeight) * 1000;
        }
        else if (font.lfHeight > 0)
        {
            // Turns a cell height into an em. If heightPerMille were 1250, a height of 20 would
            // give 20,000,000 / 1250 = 16,000, an em of 16 pixels.
            em = static_cast<long long>(font.lfHeight) * 1000 * 1000 / ratios.heightPerMille;
        }
        else
        {
            // At 96 DPI this is 768,000 / 72 = 10,666, a little under 10.67 pixels. The
            // thousandths keep the fraction for the table lookup.
            em = 8LL * dpi * 1000 / 72;  // no height: the dialog font's 8 points
        }
        const FontMetrics table = MetricsOfEm(face, em);
        // A requested cell height is passed through as it stands, since going to an em and back
        // could change it by a pixel through rounding.
        metrics.height = font.lfHeight > 0 ? static_cast<int>(font.lfHeight) : table.height;
        metrics.averageWidth = font.lfWidth > 0 ? static_cast<int>(font.lfWidth) : table.averageWidth;
        metrics.cjkWidth = table.cjkWidth;
        // The descent is 21 percent of the em: 16,000 gives 336,000 / 100,000 = 3.36, rounded to
        // 3.
        metrics.descent = Rounded(em * 21, 100 * 1000);
        // Heavier faces are widened by one pixel per average character, also when lfWidth asked
        // for a width.
        if (font.lfWeight >= FW_SEMIBOLD)
        {
            ++metrics.averageWidth;
        }
    }
    // Derived and not looked up, so ascent and descent add up to exactly the height, whichever
    // branch set them.
    metrics.ascent = metrics.height - metrics.descent;
    // The clamp keeps the leading from going negative when a small requested height is less than
    // the CJK cell width.
    metrics.internalLeading = std::max(0, metrics.height - metrics.cjkWidth);
    metrics.maxWidth = std::max(metrics.cjkWidth, metrics.averageWidth);
    return metrics;
}

// A font handle that no longer resolves falls back to the stock system font. The LOGFONTW is
// returned by value, so the caller does not depend on the font object staying alive.
LOGFONTW SelectedFont(const DcObject& dc)
{
    if (const auto font = FindGdi<FontObject>(dc.state.font))
    {
        return font->font;
    }
    return FindGdi<FontObject>(GetStockObject(SYSTEM_FONT))->font;
}

// Control characters take no room, so a tab or a line break left in a text adds nothing to its
// width. Tabs count only after ExpandTabs has turned them into spaces.
int CharWidth(const TextMetrics& metrics, char16_t c)
{
    if (c < 0x20)
    {
        return 0;
    }
    return IsWide(c) ? metrics.cjkWidth : ProportionalWidth(metrics.averageWidth, c);
}

// A plain sum without kerning. Adding a character never makes a text narrower as long as its width
// is not negative, which is what the cutting and wrapping loops below build on.
int TextWidth(const TextMetrics& metrics, std::u16string_view text)
{
    int width = 0;
    for (const char16_t c : text)
    {
        width += CharWidth(metrics, c);
    }
    return width;
}

// Adds the text to the target as a run instead of painting glyphs. Only `useAlign` callers get the
// DC's text alignment; DrawTextImpl passes false because it has already placed each line.
// `underline` is an index into `text`, or -1.
void DrawTextRun(DcObject& dc, POINT logical, std::u16string_view text, const RECT* clipLogical,
                 bool useAlign, int underline)
{
    const LOGFONTW font = SelectedFont(dc);
    const TextMetrics metrics = MetricsOf(font);
    const int width = TextWidth(metrics, text);
    const UINT align = useAlign ? dc.state.textAlign : 0;
    POINT at = (align & TA_UPDATECP) ? dc.state.position : logical;
    // With TA_UPDATECP the point passed in is ignored. The current position moves by the full
    // width here, before the check for a target, so a DC without one still advances.
    if (align & TA_UPDATECP)
    {
        dc.state.position.x += width;
    }
    // TA_CENTER contains the bit of TA_RIGHT, so the whole value must be compared and centring
    // tested first; otherwise centred text would be taken for right-aligned. TA_BASELINE and
    // TA_BOTTOM below overlap in the same way.
    if ((align & TA_CENTER) == TA_CENTER)
    {
        at.x -= width / 2;
    }
    else if (align & TA_RIGHT)
    {
        at.x -= width;
    }
    if ((align & TA_BASELINE) == TA_BASELINE)
    {
        at.y -= metrics.ascent;
    }
    else if (align & TA_BOTTOM)
    {
        at.y -= metrics.height;
    }
    if (!dc.target)
    {
        return;
    }
    const POINT origin = ToDevice(dc, at);
    // Escapement 900 runs upwards from the origin, the cell's top to the left.
    const bool upwards = font.lfEscapement == 900;
    // Width and height change places for upward text. A run 30 wide and 16 high at (100, 100)
    // covers (100, 70) to (116, 100), but (100, 100) to (130, 116) when level. Every escapement
    // other than 900 is laid out level.
    const RECT box = upwards ? RECT{origin.x, origin.y - width, origin.x + metrics.height, origin.y}
                             : RECT{origin.x, origin.y, origin.x + width, origin.y + metrics.height};
    RECT clip = dc.state.clip;
    if (clipLogical)
    {
        const POINT a = ToDevice(dc, POINT{clipLogical->left, clipLogical->top});
        const POINT b = ToDevice(dc, POINT{clipLogical->right, clipLogical->bottom});
        const RECT asked{a.x, a.y, b.x, b.y};
        // The caller's rectangle can only narrow the DC's clip. If the two do not meet, the result
        // is an empty rectangle.
        IntersectRect(&clip, &clip, &asked);
    }
    if (dc.state.bkMode == OPAQUE)
    {
        // FillDeviceRect has no clip parameter, so the narrowed clip stands in the DC's state
        // during the fill and the DC's own clip is put back right after.
        const RECT saved = dc.state.clip;
        dc.state.clip = clip;
        FillDeviceRect(dc, box, dc.state.bkColor);
        dc.state.clip = saved;
    }
    TextRun run;
    run.origin = origin;
    run.text.assign(text);
    run.font = font;
    run.color = dc.state.textColor;
    run.clip = clip;
    run.underline = underline;
    // The box holds just the visible part, while the origin above stays unclipped, so clipping
    // does not shift the text.
    IntersectRect(&run.box, &box, &clip);
    if (dc.state.bkMode == OPAQUE)
    {
        // This has to come before the push_back, or the new run would be among those it covers.
        dc.target->CoverTexts(run.box);  // an opaque run hides the runs under it
    }
    dc.target->texts.push_back(std::move(run));
}

namespace
{

struct Line
{
    std::u16string text;
    // Index into `text` of the character to underline; -1 for none.
    int underline = -1;
};

// Takes the mnemonic prefixes out: "&&" is one "&", "&x" underlines x.
std::u16string StripPrefixes(std::u16string_view text, int& underline)
{
    std::u16string out;
    underline = -1;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == u'&')
        {
            if (i + 1 < text.size() && text[i + 1] == u'&')
            {
                out += u'&';
                ++i;
            }
            else if (i + 1 < text.size())
            {
                // The index refers to the output, not the source: "R&&D &x" becomes "R&D x" with
                // underline 4. With several prefixes the last one wins. A single "&" at the very
                // end is dropped and underlines nothing.
                underline = static_cast<int>(out.size());
            }
            continue;
        }
        out += text[i];
    }
    return out;
}

std::u16string ExpandTabs(std::u16string_view text, const TextMetrics& metrics, int tabChars)
{
    std::u16string out;
    int width = 0;
    // With an average width of 6 and 8 characters per tab, stops are 48 pixels apart. A tab at 50
    // aims for (50 / 48 + 1) * 48 = 96, and a tab exactly on a stop goes on to the next one.
    const int stop = std::max(1, tabChars) * metrics.averageWidth;
    // At least one pixel, because a zero-width space would keep the filling loop from ever
    // reaching the stop.
    const int space = std::max(1, CharWidth(metrics, u' '));
    for (const char16_t c : text)
    {
        if (c == u'\t')
        {
            // Stops are average characters apart; spaces reach the next as near as they can.
            const int next = (width / stop + 1) * stop;
            while (width < next)
            {
                out += u' ';
                width += space;
            }
            continue;
        }
        out += c;
        width += CharWidth(metrics, c);
    }
    return out;
}

// The longest start of `text` that fits with "..." after it.
std::u16string Ellipsised(std::u16string_view text, const TextMetrics& metrics, int limit)
{
    std::u16string cut(text);
    // Drops one character at a time until the rest fits with the dots. If even "..." is too wide,
    // the loop ends on an empty string and the dots are returned all the same, so the result can
    // exceed `limit`.
    while (!cut.empty() && TextWidth(metrics, cut + u"...") > limit)
    {
        cut.pop_back();
    }
    return cut + u"...";
}

// "C:\folder\...\file": the path's start is cut before its last component.
std::u16string PathEllipsised(std::u16string_view text, const TextMetrics& metrics, int limit)
{
    const size_t slash = text.find_last_of(u"\\/");
    // Without a separator, or with its only one at the start, there is no head to shorten, so the
    // end is cut instead.
    if (slash == std::u16string_view::npos || slash == 0)
    {
        return Ellipsised(text, metrics, limit);
    }
    std::u16string head(text.substr(0, slash));
    const std::u16string tail(text.substr(slash));
    // The tail keeps its separator and is never cut: "C:\folder\a.txt" may become
    // "C:\fol...\a.txt". Once the head is used up, "...\a.txt" is returned even if it is still too
    // wide.
    while (!head.empty() && TextWidth(metrics, head + u"..." + tail) > limit)
    {
        head.pop_back();
    }
    return head + u"..." + tail;
}

// Fills lines greedily, one word and the spaces after it per step. An empty text still gives one
// empty line, which is how a blank paragraph keeps its height. Without `breakWords` a word wider
// than `limit` stays whole on its line.
std::vector<Line> WrapParagraph(const std::u16string& text, const TextMetrics& metrics, int limit,
                                bool breakWords)
{
    std::vector<Line> lines;
    std::u16string current;
    size_t i = 0;
    while (i < text.size())
    {
        size_t end = i;
        while (end < text.size() && text[end] != u' ')
        {
            ++end;
        }
        std::u16string word = text.substr(i, end - i);
        size_t spaces = end;
        while (spaces < text.size() && text[spaces] == u' ')
        {
            ++spaces;
        }
        const std::u16string trailing = text.substr(end, spaces - end);
        // The spaces after a word are left out of its own test and count only once another word
        // follows. At 6 pixels a character and a limit of 50, "one two " takes 48; "three" would
        // make it 78, so "one two" is closed without its trailing space.
        if (!current.empty() && TextWidth(metrics, current + word) > limit)
        {
            while (!current.empty() && current.back() == u' ')
            {
                current.pop_back();
            }
            lines.push_back({current});
            current.clear();
        }
        if (breakWords)
        {
            // An edit control breaks a word that is wider than a line.
            while (current.empty() && TextWidth(metrics, word) > limit && word.size() > 1)
            {
                // Starting at one makes every piece take at least one character, so the loop ends
                // even if `limit` is narrower than that. At 6 pixels a character and a limit of
                // 20, "abcdefgh" gives lines "abc" and "def", and "gh" remains to be joined by the
                // next word.
                size_t fit = 1;
                while (fit < word.size() && TextWidth(metrics, word.substr(0, fit + 1)) <= limit)
                {
                    ++fit;
                }
                lines.push_back({word.substr(0, fit)});
                word.erase(0, fit);
            }
        }
        current += word + trailing;
        i = spaces;
    }
    while (!current.empty() && current.back() == u' ')
    {
        current.pop_back();
    }
    lines.push_back({current});
    return lines;
}

// Works in stages: split into paragraphs, remove prefixes, expand tabs, wrap, shorten, then either
// measure or draw. Each stage measures what the one before it left. Returns the height used, or 0
// without a DC or rectangle.
int DrawTextImpl(HDC hdc, std::u16string_view source, LPRECT rect, UINT format, LPDRAWTEXTPARAMS params,
                 std::u16string* modified)
{
    const auto dc = FindDc(hdc);
    if (!dc || !rect)
    {
        return 0;
    }
    const TextMetrics metrics = MetricsOf(SelectedFont(*dc));
    RECT box = *rect;
    if (params)
    {
        // The margins narrow only the local box. `*rect` stays untouched until DT_CALCRECT writes
        // to it.
        box.left += params->iLeftMargin;
        box.right -= params->iRightMargin;
    }
    const int limit = box.right - box.left;
    const bool single = format & DT_SINGLELINE;
    const bool prefixes = !(format & DT_NOPREFIX);
    const int tabChars = params && params->iTabLength > 0 ? params->iTabLength : 8;

    // Paragraphs, then lines.
    std::vector<Line> lines;
    std::vector<std::u16string> paragraphs;
    if (single)
    {
        // Line breaks in a single-line text are not split on; they stay in the line, where
        // CharWidth gives them no width.
        paragraphs.emplace_back(source);
    }
    else
    {
        std::u16string current;
        for (size_t i = 0; i < source.size(); ++i)
        {
            // CR, LF and the pair CR LF each end one paragraph. A text that ends in a break gets
            // an empty last paragraph, so "a\r\n" counts as two lines.
            if (source[i] == u'\r' || source[i] == u'\n')
            {
                paragraphs.push_back(current);
                current.clear();
                if (source[i] == u'\r' && i + 1 < source.size() && source[i + 1] == u'\n')
                {
                    ++i;
                }
                continue;
            }
            current += source[i];
        }
        paragraphs.push_back(current);
    }
    for (const std::u16string& paragraph : paragraphs)
    {
        int underline = -1;
        // The prefixes go first, so that a "&" that is not shown adds nothing to tab positions,
        // wrapping or widths.
        std::u16string text = prefixes ? StripPrefixes(paragraph, underline) : paragraph;
        if (format & DT_EXPANDTABS)
        {
            text = ExpandTabs(text, metrics, tabChars);
        }
        if ((format & DT_WORDBREAK) && !single)
        {
            std::vector<Line> wrapped = WrapParagraph(text, metrics, limit, format & DT_EDITCONTROL);
            // The mnemonic goes to the line that holds it.
            int offset = 0;
            for (Line& line : wrapped)
            {
                const int length = static_cast<int>(line.text.size());
                // Wrapping dropped spaces at the breaks, so adding up line lengths would drift;
                // each line is searched for from the end of the previous one. "Save &file" split
                // after "Save" has underline 5; "file" is found at 5, so its own underline is 0.
                const int at = static_cast<int>(text.find(line.text, static_cast<size_t>(offset)));
                if (underline >= at && underline < at + length)
                {
                    line.underline = underline - at;
                }
                offset = at + length;
                lines.push_back(std::move(line));
            }
        }
        else
        {
            lines.push_back({text, underline});
        }
    }
    // Only the underlines go. The "&" characters were already taken out above, so the text and its
    // width are the same with or without this flag.
    if (format & DT_HIDEPREFIX)
    {
        for (Line& line : lines)
        {
            line.underline = -1;
        }
    }

    // Ellipses: every line for words, the last one for the end, paths in single lines.
    for (size_t i = 0; i < lines.size(); ++i)
    {
        Line& line = lines[i];
        if (TextWidth(metrics, line.text) <= limit)
        {
            continue;
        }
        const bool last = i + 1 == lines.size();
        std::u16string shortened;
        // The path form takes precedence when several ellipsis flags are set. With none of them a
        // line that is too wide stays whole and is left to the clipping.
        if (format & DT_PATH_ELLIPSIS)
        {
            shortened = PathEllipsised(line.text, metrics, limit);
        }
        else if ((format & DT_WORD_ELLIPSIS) || ((format & DT_END_ELLIPSIS) && last))
        {
            shortened = Ellipsised(line.text, metrics, limit);
        }
        else
        {
            continue;
        }
        // When the end was cut, the last three characters are the dots, and a mnemonic there or
        // beyond has lost its letter. In "Save..." the indexes 0 to 3 keep their underline; 4 and
        // above lose it.
        if (line.underline >= static_cast<int>(shortened.size()) - 3)
        {
            line.underline = -1;
        }
        line.text = shortened;
        if (modified && (format & DT_MODIFYSTRING))
        {
            *modified = shortened;
        }
    }

    const int lineHeight = metrics.height;
    const int total = lineHeight * static_cast<int>(lines.size());
    // Measured after the ellipses were applied, so DT_CALCRECT reports the width of the shortened
    // text.
    int widest = 0;
    for (const Line& line : lines)
    {
        widest = std::max(widest, TextWidth(metrics, line.text));
    }
    int top = box.top;
    if (single && (format & DT_VCENTER))
    {
        // A box 30 high with a line of 16 starts the text 7 below the top. For a box lower than
        // the line the offset is negative, and the text overhangs at both ends.
        top = box.top + (box.bottom - box.top - lineHeight) / 2;
    }
    else if (single && (format & DT_BOTTOM))
    {
        top = box.bottom - lineHeight;
    }
    if (params)
    {
        params->uiLengthDrawn = static_cast<UINT>(source.size());
    }
    // Only the right and bottom edges are written and nothing is drawn. `box.left` already
    // includes the left margin, so the new width covers the text and both margins.
    if (format & DT_CALCRECT)
    {
        rect->right = box.left + widest + (params ? params->iRightMargin : 0);
        rect->bottom = box.top + total;
        return total;
    }
    // The clip is the box inside the margins, not the caller's full rectangle.
    const RECT* clip = (format & DT_NOCLIP) ? nullptr : &box;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        const int y = top + lineHeight * static_cast<int>(i);
        // An edit control shows no line that is cut at the bottom.
        if ((format & DT_EDITCONTROL) && y + lineHeight > box.bottom && i > 0)
        {
            // The test for `i > 0` lets the first line through even when the box is too low for
            // it, so a small box does not come out empty.
            break;
        }
        const int width = TextWidth(metrics, lines[i].text);
        int x = box.left;
        if (format & DT_CENTER)
        {
            x = box.left + (limit - width) / 2;
        }
        else if (format & DT_RIGHT)
        {
            x = box.right - width;
        }
        DrawTextRun(*dc, POINT{x, y}, lines[i].text, clip, false, lines[i].underline);
    }
    // For centred or bottom-aligned single lines the result runs from the box's top to the text's
    // bottom: with a box of 30 and a line of 16, that is 23 centred and 30 at the bottom.
    return (single && (format & (DT_VCENTER | DT_BOTTOM))) ? top - box.top + lineHeight : total;
}

// A negative count means the text ends at its null character. `text` must not be null then, so
// callers check it beforehand.
std::u16string_view CountedText(LPCWSTR text, int count)
{
    return count < 0 ? std::u16string_view(text) : std::u16string_view(text, static_cast<size_t>(count));
}

}  // namespace

}  // namespace winplatform

using namespace winplatform;

BOOL WINAPI GetTextMetricsW(HDC hdc, LPTEXTMETRICW lptm)
{
    const auto dc = FindDc(hdc);
    if (!dc || !lptm)
    {
        return FALSE;
    }
    const LOGFONTW font = SelectedFont(*dc);
    const TextMetrics metrics = MetricsOf(font);
    *lptm = TEXTMETRICW{};
    lptm->tmHeight = metrics.height;
    lptm->tmAscent = metrics.ascent;
    lptm->tmDescent = metrics.descent;
    lptm->tmInternalLeading = metrics.internalLeading;
    lptm->tmAveCharWidth = metrics.averageWidth;
    lptm->tmMaxCharWidth = metrics.maxWidth;
    // A weight of 0 means "don't care" in a LOGFONTW; the metrics report it as normal weight.
    lptm->tmWeight = font.lfWeight ? font.lfWeight : FW_NORMAL;
    lptm->tmDigitizedAspectX = lptm->tmDigitizedAspectY = static_cast<LONG>(Machine::Current().Dpi());
    lptm->tmFirstChar = 0x20;
    lptm->tmLastChar = 0xFFFC;
    lptm->tmDefaultChar = 0x1F;
    lptm->tmBreakChar = 0x20;
    lptm->tmItalic = font.lfItalic ? 0xFF : 0;
    lptm->tmUnderlined = font.lfUnderline ? 0xFF : 0;
    lptm->tmStruckOut = font.lfStrikeOut ? 0xFF : 0;
    // Low bit set means variable pitch, as Windows names it backwards.
    lptm->tmPitchAndFamily =
        static_cast<BYTE>(TMPF_FIXED_PITCH | TMPF_VECTOR | TMPF_TRUETYPE | (font.lfPitchAndFamily & 0xF0));
    // DEFAULT_CHARSET is a request and not a real character set, so a concrete one is reported in
    // its place.
    lptm->tmCharSet = font.lfCharSet == DEFAULT_CHARSET ? ANSI_CHARSET : font.lfCharSet;
    return TRUE;
}

// A null string is accepted with a count of 0. The width is then 0, but the height is still that
// of the font.
BOOL WINAPI GetTextExtentPoint32W(HDC hdc, LPCWSTR lpString, int c, LPSIZE psizl)
{
    const auto dc = FindDc(hdc);
    if (!dc || !psizl || c < 0 || (c > 0 && !lpString))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const TextMetrics metrics = MetricsOf(SelectedFont(*dc));
    psizl->cx = c ? TextWidth(metrics, std::u16string_view(lpString, static_cast<size_t>(c))) : 0;
    psizl->cy = metrics.height;
    return TRUE;
}

int WINAPI GetTextFaceW(HDC hdc, int c, LPWSTR lpName)
{
    const auto dc = FindDc(hdc);
    if (!dc)
    {
        return 0;
    }
    const LOGFONTW font = SelectedFont(*dc);
    const int length = static_cast<int>(std::char_traits<char16_t>::length(font.lfFaceName));
    if (!lpName)
    {
        // The size needed includes the terminator, whereas the count returned after copying leaves
        // it out.
        return length + 1;
    }
    if (c <= 0)
    {
        return 0;
    }
    // One place is kept for the terminator: "Arial" in a buffer of 4 becomes "Ari", and 3 is
    // returned.
    const int count = std::min(length, c - 1);
    std::char_traits<char16_t>::copy(lpName, font.lfFaceName, static_cast<size_t>(count));
    lpName[count] = 0;
    return count;
}

BOOL WINAPI TextOutW(HDC hdc, int x, int y, LPCWSTR lpString, int c)
{
    const auto dc = FindDc(hdc);
    if (!dc || c < 0 || (c > 0 && !lpString))
    {
        return FALSE;
    }
    DrawTextRun(*dc, POINT{x, y}, std::u16string_view(lpString, static_cast<size_t>(c)), nullptr, true);
    return TRUE;
}

BOOL WINAPI ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* lprect, LPCWSTR lpString, UINT c,
                        const INT*)
{
    const auto dc = FindDc(hdc);
    if (!dc || (c > 0 && !lpString))
    {
        return FALSE;
    }
    if ((options & ETO_OPAQUE) && lprect && dc->target)
    {
        // The rectangle is taken in either order of its corners.
        const POINT a = ToDevice(*dc, POINT{lprect->left, lprect->top});
        const POINT b = ToDevice(*dc, POINT{lprect->right, lprect->bottom});
        FillDeviceRect(*dc,
                       RECT{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)},
                       dc->state.bkColor);
    }
    // An empty text is valid after the fill above: ETO_OPAQUE with a count of 0 is a common way to
    // paint a plain rectangle.
    if (c > 0)
    {
        DrawTextRun(*dc, POINT{x, y}, std::u16string_view(lpString, c),
                    (options & ETO_CLIPPED) ? lprect : nullptr, true);
    }
    return TRUE;
}

int WINAPI DrawTextW(HDC hdc, LPCWSTR lpchText, int cchText, LPRECT lprc, UINT format)
{
    if (!lpchText)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // DT_MODIFYSTRING is masked out because the text is constant here and there is no buffer to
    // write a shortened form to.
    return DrawTextImpl(hdc, CountedText(lpchText, cchText), lprc, format & ~DT_MODIFYSTRING, nullptr,
                        nullptr);
}

int WINAPI DrawTextExW(HDC hdc, LPWSTR lpchText, int cchText, LPRECT lprc, UINT format,
                       LPDRAWTEXTPARAMS lpdtp)
{
    if (!lpchText || (lpdtp && lpdtp->cbSize != sizeof(DRAWTEXTPARAMS)))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::u16string_view text = CountedText(lpchText, cchText);
    std::u16string modified;
    const int result = DrawTextImpl(hdc, text, lprc, format, lpdtp, &modified);
    if (result && !modified.empty() && (format & DT_MODIFYSTRING))
    {
        // The caller's buffer holds the text and four more characters, as Windows requires.
        const size_t count = std::min(modified.size(), text.size() + 4);
        std::char_traits<char16_t>::copy(lpchText, modified.data(), count);
        // The terminator is written only if it fits in the same room. For a text of ten characters
        // the room is 14, so a shortened "Docu..." takes 7 places and the null goes to index 7.
        if (count < text.size() + 4)
        {
            lpchText[count] = 0;
        }
    }
    return result;
}

// The low four bits of the flags choose what is drawn, and the meaning of `lData` and `wData`
// depends on that choice.
BOOL WINAPI DrawStateW(HDC hdc, HBRUSH hbrFore, DRAWSTATEPROC qfnCallBack, LPARAM lData, WPARAM wData, int x,
                       int y, int cx, int cy, UINT uFlags)
{
    const auto dc = FindDc(hdc);
    if (!dc)
    {
        return FALSE;
    }
    const UINT type = uFlags & 0x000F;
    switch (type)
    {
        case DST_TEXT:
        case DST_PREFIXTEXT:
        {
            const auto* text = reinterpret_cast<LPCWSTR>(lData);
            if (!text)
            {
                return FALSE;
            }
            // For text `wData` is the length, and 0 stands for a null-terminated string.
            const std::u16string_view view = CountedText(text, wData ? static_cast<int>(wData) : -1);
            UINT format = DT_LEFT | DT_TOP | DT_NOCLIP | DT_SINGLELINE;
            format |= type == DST_TEXT ? DT_NOPREFIX : 0;
            format |= (uFlags & DSS_HIDEPREFIX) ? DT_HIDEPREFIX : 0;
            // A missing size becomes a very large one. A quarter of INT_MAX leaves room for
            // ordinary coordinates and the one-pixel offset without overflow.
            RECT rect{x, y, x + (cx ? cx : INT_MAX / 4), y + (cy ? cy : INT_MAX / 4)};
            // State images are drawn through a mask: the background stays.
            const int mode = dc->state.bkMode;
            const COLORREF color = dc->state.textColor;
            dc->state.bkMode = TRANSPARENT;
            auto draw = [&](int dx, COLORREF c)
            {
                dc->state.textColor = c;
                RECT at = rect;
                OffsetRect(&at, dx, dx);
                DrawTextImpl(hdc, view, &at, format, nullptr, nullptr);
            };
            if (uFlags & DSS_DISABLED)
            {
                // The highlight goes one pixel right and down and must be drawn first; the shadow
                // text then lies over it, which gives the engraved look.
                draw(1, GetSysColor(COLOR_3DHIGHLIGHT));
                draw(0, GetSysColor(COLOR_3DSHADOW));
            }
            else if (uFlags & DSS_MONO)
            {
                const auto brush = ResolveBrush(hbrFore);
                // If the brush does not resolve, the DC's own text colour is used.
                draw(0, brush ? brush->brush.lbColor : color);
            }
            else
            {
                draw(0, color);
            }
            // `draw` changes the DC's text colour on each call, so colour and background mode are
            // both put back before returning.
            dc->state.textColor = color;
            dc->state.bkMode = mode;
            return TRUE;
        }
        case DST_ICON:
            if (uFlags & DSS_DISABLED)
            {
                return DrawIconDisabled(hdc, x, y, reinterpret_cast<HICON>(lData), cx, cy);
            }
            return DrawIconEx(hdc, x, y, reinterpret_cast<HICON>(lData), cx, cy, 0, nullptr, DI_NORMAL);
        case DST_BITMAP:
        {
            BITMAP info{};
            if (!GetObjectW(reinterpret_cast<HGDIOBJ>(lData), sizeof info, &info))
            {
                return FALSE;
            }
            const HDC memory = CreateCompatibleDC(hdc);
            // The bitmap's previous occupant is kept so that it can be selected again before the
            // memory DC is deleted, leaving the caller's bitmap free for use elsewhere.
            const HGDIOBJ old = SelectObject(memory, reinterpret_cast<HGDIOBJ>(lData));
            const BOOL ok =
                BitBlt(hdc, x, y, cx ? cx : info.bmWidth, cy ? cy : info.bmHeight, memory, 0, 0, SRCCOPY);
            SelectObject(memory, old);
            DeleteDC(memory);
            return ok;
        }
        case DST_COMPLEX:
        {
            if (!qfnCallBack)
            {
                return FALSE;
            }
            // The callback draws at (0, 0) of the image's place.
            POINT origin{};
            GetViewportOrgEx(hdc, &origin);
            // The shift is added to the existing origin: (10, 20) with x = 5 and y = 5 becomes
            // (15, 25). The saved origin is restored after the callback returns.
            SetViewportOrgEx(hdc, origin.x + x, origin.y + y, nullptr);
            const BOOL result = qfnCallBack(hdc, lData, wData, cx, cy);
            SetViewportOrgEx(hdc, origin.x, origin.y, nullptr);
            return result;
        }
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
    }
}
