// The rich edit control: formatted text (user/RichText.h) with a selection, streamed in and out as
// text or RTF through the caller's callback, character and paragraph formats on the selection,
// read-only, a text limit, lines laid out at the control's width, and links found in the text
// reported to the parent with EN_LINK.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "machine/Machine.h"
#include "richedit.h"
#include "user/CommonControls.h"
#include "user/ControlState.h"
#include "user/RichText.h"

namespace winplatform
{

namespace
{

constexpr LONG kDefaultLimit = 32767;
constexpr LONG kZeroLimit = 65536;  // what a limit of 0 stands for
// The most bytes a stream callback is asked for, or offered, in one call.
constexpr size_t kStreamChunk = 4096;

// One laid-out row of the text. Start and length index the document's text, where a break takes
// one character: '\r' ends a paragraph and '\v' ends only the line. On a wrapped line, start +
// length is also the start of the next line. Tops count from the start of the document, so a
// reader subtracts ScrollTop to get client coordinates.
struct Line
{
    size_t start = 0;
    size_t length = 0;  // without its break
    int top = 0;        // from the first line's top
    int height = 0;     // its tallest piece's
    int ascent = 0;     // its pieces' common baseline
    int indent = 0;     // pixels from the left edge to its first character
    int bulletAt = -1;  // where its paragraph's bullet goes, on a bullet paragraph's first line
};

// What the control keeps between messages. Anchor and caret are indices into the document's text,
// from 0 to its size inclusive, and Select keeps them there. The lines and run metrics are a cache
// that holds good only while linesValid is set; code that changes the text, its fonts or the width
// clears that flag, and Lines rebuilds both together.
struct RichEditState
{
    RichText doc;
    size_t anchor = 0;
    size_t caret = 0;
    std::optional<CharFormat> insertion;  // set on an empty selection, for what is typed next
    CharFormat defaults;
    LONG limit = kDefaultLimit;
    COLORREF background = 0;
    bool systemBackground = true;
    DWORD eventMask = 0;
    bool detectLinks = false;
    // Detected addresses only, in ascending order, each from cpMin up to but not including cpMax.
    // Characters that carry the link effect are found through their format instead.
    std::vector<CHARRANGE> links;
    int firstLine = 0;
    HFONT font = nullptr;
    bool modified = false;
    std::vector<Line> lines;
    // Matched to the document's runs by index, so it must be rebuilt whenever the runs change.
    std::vector<TextMetrics> runMetrics;  // of each run of the document, as the lines were laid out
    bool linesValid = false;
    // The height the system caret was made with; 0 makes the next check create it anew.
    int caretHeight = 0;

    // The caret may stand before the anchor, so code that needs an ordered range goes through
    // these two.
    size_t SelStart() const { return std::min(anchor, caret); }
    size_t SelEnd() const { return std::max(anchor, caret); }
};

DWORD StyleOf(HWND edit)
{
    return static_cast<DWORD>(GetWindowLongPtrW(edit, GWL_STYLE));
}

bool ReadOnly(HWND edit)
{
    return StyleOf(edit) & ES_READONLY;
}

// ASCII only. Any other letter counts as a boundary, so an address may begin directly after one.
bool IsAlphaNumeric(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// The space and everything below it end an address, as do quotes and angle brackets. Other
// punctuation passes here, because it may stand inside an address; FindLinks trims it from the
// end.
bool IsUrlChar(char16_t c)
{
    return c > u' ' && c != u'<' && c != u'>' && c != u'"' && c != u'\r' && c != u'\v';
}

void FindLinks(RichEditState& state)
{
    state.links.clear();
    if (!state.detectLinks)
    {
        return;
    }
    static const std::u16string_view kPrefixes[] = {u"http://", u"https://", u"ftp://",
                                                    u"mailto:", u"file:",    u"www."};
    const std::u16string& text = state.doc.text;
    for (size_t at = 0; at < text.size(); ++at)
    {
        // An address must not begin in the middle of a word or of another address: "xwww.a" gives
        // no link.
        if (at > 0 && (IsAlphaNumeric(text[at - 1]) || text[at - 1] == u'.' || text[at - 1] == u'/'))
        {
            continue;
        }
        for (std::u16string_view prefix : kPrefixes)
        {
            if (text.size() - at > prefix.size() &&
                CompareStringOrdinal(text.c_str() + at, static_cast<int>(prefix.size()), prefix.data(),
                                     static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL)
            {
                size_t end = at + prefix.size();
                while (end < text.size() && IsUrlChar(text[end]))
                {
                    ++end;
                }
                // Punctuation that closes a sentence is not part of the address. The trim stops at
                // the prefix, whose own last character may be a colon or a full stop.
                while (end > at + prefix.size() &&
                       std::u16string_view(u".,;:!?)'").find(text[end - 1]) != std::u16string_view::npos)
                {
                    --end;
                }
                // A prefix with nothing left after it is no link.
                if (end > at + prefix.size())
                {
                    state.links.push_back(CHARRANGE{static_cast<LONG>(at), static_cast<LONG>(end)});
                    // The loop's own step then passes the character at `end`. Nothing is lost, as
                    // that character either ended the address or was trimmed punctuation, and no
                    // prefix begins with one of those.
                    at = end;
                }
                break;
            }
        }
    }
}

// The common end of every text edit. The parent is told last, when text, selection and links
// already agree, so a handler that reads the control sees the new state. Callers that load whole
// contents clear the modified flag afterwards.
void Changed(HWND edit, RichEditState& state, bool notify)
{
    state.linesValid = false;
    state.modified = true;
    FindLinks(state);
    InvalidateRect(edit, nullptr, TRUE);
    if (notify && (state.eventMask & ENM_CHANGE))
    {
        NotifyParent(edit, EN_CHANGE);
    }
}

// A piece's font: its own face, size, weight, slant, underline (links too) and strike-out.
LOGFONTW PieceFont(const CharFormat& format, bool link)
{
    LOGFONTW font{};
    const int dpi = static_cast<int>(Machine::Current().Dpi());
    // Sizes are kept in twips, 1440 to the inch: 240 twips at 96 dpi are 16 pixels. The minus sign
    // asks for that em height instead of a cell height, and the minimum of 1 avoids 0, which would
    // mean a default size.
    font.lfHeight = -std::max(1, MulDiv(format.height, dpi, 1440));
    font.lfWeight = format.bold ? FW_BOLD : FW_NORMAL;
    font.lfItalic = format.italic ? TRUE : FALSE;
    font.lfUnderline = format.underline || link ? TRUE : FALSE;
    font.lfStrikeOut = format.strike ? TRUE : FALSE;
    font.lfCharSet = format.charset;
    // At most 31 characters are copied, so the last element of the zeroed array stays as the
    // terminator.
    std::copy_n(format.face.begin(), std::min<size_t>(format.face.size(), LF_FACESIZE - 1), font.lfFaceName);
    return font;
}

TextMetrics PieceMetrics(const CharFormat& format)
{
    return MetricsOf(PieceFont(format, false));
}

CharFormat InsertionFormat(const RichEditState& state);

// The metrics of the character at `at` (of the insertion format in an empty document).
const TextMetrics& MetricsAt(const RichEditState& state, size_t at)
{
    // The function returns a reference, so the metrics made for an empty document need storage
    // that outlives the call. The next such call on the same thread overwrites them.
    static thread_local TextMetrics empty;
    const auto& runs = state.doc.runs;
    if (runs.empty())
    {
        empty = PieceMetrics(InsertionFormat(state));
        return empty;
    }
    // Finds the first run that starts after `at`; the run before it holds the character. With runs
    // starting at 0, 5 and 9, position 7 finds the third run and so gives index 1.
    const auto found = std::upper_bound(runs.begin(), runs.end(), at,
                                        [](size_t value, const FormatRun& run) { return value < run.start; });
    const size_t index = found == runs.begin() ? 0 : static_cast<size_t>(found - runs.begin()) - 1;
    // Relies on Lines having filled runMetrics for the current runs, so a caller outside the
    // layout must have called Lines first.
    return state.runMetrics[std::min(index, state.runMetrics.size() - 1)];
}

// The sum of the characters' widths from `from` up to but not including `to`, each in its own
// run's metrics, so the range may cross formats.
int WidthOf(const RichEditState& state, size_t from, size_t to)
{
    int width = 0;
    for (size_t at = from; at < to; ++at)
    {
        width += CharWidth(MetricsAt(state, at), state.doc.text[at]);
    }
    return width;
}

// Each line is as high as its tallest piece, its pieces on one baseline.
void MeasureLines(RichEditState& state)
{
    int top = 0;
    for (Line& line : state.lines)
    {
        line.height = 0;
        line.ascent = 0;
        // An empty line still looks at one character, its own break, and so gets a height.
        const size_t end = std::max(line.start + line.length, line.start + 1);
        for (size_t at = line.start; at < end; ++at)
        {
            // The empty line after a final break starts past the last character. For "ab\r" the
            // second line starts at 3 and is measured by the '\r' at 2.
            const TextMetrics& metrics =
                MetricsAt(state, std::min(at, state.doc.text.empty() ? 0 : state.doc.text.size() - 1));
            line.height = std::max(line.height, metrics.height);
            line.ascent = std::max(line.ascent, metrics.ascent);
        }
        line.top = top;
        // Every line takes at least one pixel, so no two lines share a top.
        top += std::max(line.height, 1);
    }
}

// The one way to the laid-out lines: it lays them out again only when something cleared
// linesValid. The result holds at least one line, even for empty text, so callers may index the
// last one. The reference shows stale lines once the flag is cleared, until the next call.
const std::vector<Line>& Lines(HWND edit, RichEditState& state)
{
    if (state.linesValid)
    {
        return state.lines;
    }
    state.lines.clear();
    state.runMetrics.clear();
    // The run metrics come before the layout, since both `begin` and the loop below measure
    // characters through MetricsAt.
    for (const FormatRun& run : state.doc.runs)
    {
        state.runMetrics.push_back(PieceMetrics(run.format));
    }
    RECT client{};
    GetClientRect(edit, &client);
    // With a horizontal scrolling style a line runs on to its break. A control without a width yet
    // does not wrap either, or each character would get a line of its own.
    const bool wrap = !(StyleOf(edit) & (ES_AUTOHSCROLL | WS_HSCROLL)) && client.right > 0;
    const std::u16string& text = state.doc.text;
    const int dpi = static_cast<int>(Machine::Current().Dpi());
    const auto pixels = [dpi](LONG twips) { return MulDiv(twips, dpi, 1440); };
    size_t paragraph = 0;
    bool firstOfParagraph = true;
    // The pixels the current line may fill; `begin` sets it for each line, because indents differ
    // between paragraphs and between a first line and the rest.
    int limit = client.right;
    // A line starts at its paragraph's indent: the first line at the start indent (a bullet there,
    // its text past the offset), the lines after it past the offset.
    const auto begin = [&](size_t start)
    {
        const ParaFormat& format = state.doc.paragraphs[std::min(paragraph, state.doc.paragraphs.size() - 1)];
        Line line{start, 0};
        const int first = pixels(format.startIndent);
        int offset = pixels(format.offset);
        if (format.bullet)
        {
            // The text never starts under the bullet: at least a bullet and a blank past it.
            const TextMetrics& metrics =
                MetricsAt(state, std::min(start, text.empty() ? 0 : text.size() - 1));
            offset = std::max(offset, CharWidth(metrics, u'\u2022') + CharWidth(metrics, u' '));
        }
        // At 96 dpi a start indent of 360 twips and an offset of 180 are 24 and 12 pixels: the
        // first line starts at 24 and the following ones at 36. With a bullet the bullet stands at
        // 24 and even the first line's text starts at 36, or further if the bullet and blank need
        // more. A negative sum stops at the left edge.
        line.indent = std::max(0, firstOfParagraph && !format.bullet ? first : first + offset);
        if (firstOfParagraph && format.bullet)
        {
            line.bulletAt = std::max(0, first);
        }
        // Never below 1, even when the indents take up the whole width.
        limit = std::max(1, client.right - line.indent - pixels(format.rightIndent));
        return line;
    };
    Line line = begin(0);
    int width = 0;
    size_t lastSpace = std::u16string::npos;
    for (size_t at = 0; at < text.size(); ++at)
    {
        const char16_t c = text[at];
        // Both characters end the line, and neither counts in its length. Only '\r' moves on to
        // the next paragraph's format.
        if (c == u'\r' || c == u'\v')
        {
            line.length = at - line.start;
            state.lines.push_back(line);
            if (c == u'\r')
            {
                ++paragraph;
            }
            // Set before `begin`, which reads it. The line after a '\v' belongs to the same
            // paragraph, so it gets the indent of a continuation line and no bullet.
            firstOfParagraph = c == u'\r';
            line = begin(at + 1);
            width = 0;
            lastSpace = std::u16string::npos;
            continue;
        }
        width += CharWidth(MetricsAt(state, at), c);
        // A space never causes a wrap itself: spaces at the end of a full line hang past the edge
        // and stay on that line.
        if (c == u' ')
        {
            lastSpace = at;
        }
        else if (wrap && width > limit && at > line.start)
        {
            // Breaks after the last space, or before the character that does not fit when the line
            // has none. With a limit of 50 and characters 10 wide, "abc defg" overflows at the
            // 'e'; the first line keeps the four characters "abc " and the next starts at the 'd'.
            // As `at` is past the line's start here, each line takes at least one character.
            const size_t breakAt = lastSpace != std::u16string::npos ? lastSpace + 1 : at;
            line.length = breakAt - line.start;
            state.lines.push_back(line);
            firstOfParagraph = false;
            line = begin(breakAt);
            // The characters after the break have moved to the new line, so its width starts with
            // them: 20 for the "de" of that example.
            width = WidthOf(state, line.start, at + 1);
            lastSpace = std::u16string::npos;
        }
    }
    // The last line has no break to close it. It is added even when empty, which gives an empty
    // document its one line and shows the empty line after a final '\r'.
    line.length = text.size() - line.start;
    state.lines.push_back(line);
    MeasureLines(state);
    state.linesValid = true;
    return state.lines;
}

// An index where a line wraps belongs to the later line: with lines starting at 0, 4 and 9, index
// 4 is on the second. An index past the text gives the last line.
size_t LineOf(HWND edit, RichEditState& state, size_t index)
{
    const std::vector<Line>& lines = Lines(edit, state);
    const auto found = std::upper_bound(lines.begin(), lines.end(), index,
                                        [](size_t value, const Line& line) { return value < line.start; });
    return found == lines.begin() ? 0 : static_cast<size_t>(found - lines.begin()) - 1;
}

// The top of the first line shown.
int ScrollTop(HWND edit, RichEditState& state)
{
    // A first line beyond the last one, as may happen after text was removed, counts as the last
    // line.
    const std::vector<Line>& lines = Lines(edit, state);
    return lines[std::min(static_cast<size_t>(std::max(state.firstLine, 0)), lines.size() - 1)].top;
}

// Counts the lines that fit whole, so one cut off at the bottom is left out. At least 1 is
// returned, so paging still moves when even one line is taller than the control.
int RowsShown(HWND edit, RichEditState& state)
{
    RECT client{};
    GetClientRect(edit, &client);
    const std::vector<Line>& lines = Lines(edit, state);
    const int top = ScrollTop(edit, state);
    int rows = 0;
    for (size_t index = static_cast<size_t>(std::max(state.firstLine, 0)); index < lines.size(); ++index)
    {
        if (lines[index].top + lines[index].height - top > client.bottom)
        {
            break;
        }
        ++rows;
    }
    return std::max(1, rows);
}

// Client coordinates of a character's top left corner. The y is negative for a line above the
// first one shown, and the index just past the text gives the place after its last character.
POINT PositionOf(HWND edit, RichEditState& state, size_t index)
{
    index = std::min(index, state.doc.text.size());
    const size_t line = LineOf(edit, state, index);
    const Line& info = Lines(edit, state)[line];
    return POINT{info.indent + WidthOf(state, info.start, index), info.top - ScrollTop(edit, state)};
}

size_t CharAt(HWND edit, RichEditState& state, POINT pt)
{
    const std::vector<Line>& lines = Lines(edit, state);
    const int y = pt.y + ScrollTop(edit, state);
    size_t row = static_cast<size_t>(std::max(state.firstLine, 0));
    // The search begins at the first line shown and walks up or down, so a point above or below
    // the control also finds its line. It stops at the first and the last line.
    while (row > 0 && y < lines[row].top)
    {
        --row;
    }
    while (row + 1 < lines.size() && y >= lines[row + 1].top)
    {
        ++row;
    }
    const Line& line = lines[row];
    int x = line.indent;
    for (size_t at = line.start; at < line.start + line.length; ++at)
    {
        const int w = CharWidth(MetricsAt(state, at), state.doc.text[at]);
        // The left half of a character gives its own index and the right half the next one, so a
        // click lands at the nearer edge. For a character 10 wide at x = 20, 24 gives the
        // character and 25 the one after it.
        if (pt.x < x + w / 2)
        {
            return at;
        }
        x += w;
    }
    // Right of the last character the result is the index of the line's break, or on a wrapped
    // line the index where the next line starts.
    return line.start + line.length;
}

// The format that text put in at the selection takes. A format set for an empty selection wins,
// then the defaults in an empty document, then the character before the selection, so that typing
// continues its look. At the very start the first character serves.
CharFormat InsertionFormat(const RichEditState& state)
{
    if (state.insertion)
    {
        return *state.insertion;
    }
    if (state.doc.text.empty())
    {
        return state.defaults;
    }
    const size_t at = state.SelStart();
    return state.doc.FormatAt(at > 0 ? at - 1 : 0);
}

// All changes of the selection come through here. Positions past the text are cut to its end, so
// callers may pass caret + 1 or a raw message value. A format waiting for the next typed text is
// dropped, since it belonged to the old place.
void Select(HWND edit, RichEditState& state, size_t anchor, size_t caret)
{
    const size_t size = state.doc.text.size();
    state.anchor = std::min(anchor, size);
    state.caret = std::min(caret, size);
    state.insertion.reset();
    InvalidateRect(edit, nullptr, FALSE);
}

// Puts formatted text in place of the selection, cut to the text limit; the caret follows it.
size_t ReplaceSelection(HWND edit, RichEditState& state, RichText inserted, bool notify)
{
    const size_t from = state.SelStart();
    const size_t to = state.SelEnd();
    // The selected text makes room for the new. With a limit of 10, a text of 9 and 3 selected, 6
    // stay and 4 may come in. Where what stays already fills the limit, the selection is removed
    // and nothing takes its place.
    const size_t kept = state.doc.text.size() - (to - from);
    const size_t room = static_cast<size_t>(std::max<LONG>(state.limit, 0)) > kept
                            ? static_cast<size_t>(state.limit) - kept
                            : 0;
    if (inserted.text.size() > room)
    {
        inserted = inserted.Slice(0, room);
    }
    state.doc.Replace(from, to, inserted);
    // The selection must fit the new text before Changed tells the parent. This also uses up a
    // format set for the next typed text, which the caller has already read into `inserted`.
    Select(edit, state, from + inserted.text.size(), from + inserted.text.size());
    Changed(edit, state, notify);
    return inserted.text.size();
}

RichText PlainText(const RichEditState& state, std::u16string_view text)
{
    RichText plain;
    // Read from the paragraph at the start of the selection, so it must run before that selection
    // is replaced.
    plain.paragraphs.front() = state.doc.paragraphs[state.doc.ParagraphOf(state.SelStart())];
    std::u16string paragraphs;
    paragraphs.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        // The document keeps one '\r' for each paragraph end. The '\r' of a pair is skipped and
        // its '\n' then becomes the '\r': "a\r\nb\nc" turns into "a\rb\rc". A lone '\r' stays as
        // it is.
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
        {
            continue;
        }
        paragraphs += text[i] == u'\n' ? u'\r' : text[i];
    }
    plain.Append(paragraphs, InsertionFormat(state));
    return plain;
}

// Turns the text into what callers read, with two characters for each paragraph end: "a\rb" has 3
// characters here and 4 outside. Lengths from this form therefore do not match selection indices.
// A '\v' goes out unchanged.
std::u16string WithLineBreaks(std::u16string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text)
    {
        if (c == u'\r')
        {
            out += u"\r\n";
        }
        else
        {
            out += c;
        }
    }
    return out;
}

// Collects everything the callback gives, parses it, and only then touches the document. Returns
// the number of characters put in, after the cut to the text limit.
LRESULT StreamIn(HWND edit, RichEditState& state, UINT format, EDITSTREAM* stream)
{
    if (!stream || !stream->pfnCallback)
    {
        return 0;
    }
    std::string bytes;
    std::vector<BYTE> chunk(kStreamChunk);
    stream->dwError = 0;
    for (;;)
    {
        LONG read = 0;
        const DWORD error =
            stream->pfnCallback(stream->dwCookie, chunk.data(), static_cast<LONG>(chunk.size()), &read);
        if (error)
        {
            // The control keeps what it had: nothing half read goes in.
            stream->dwError = error;
            return 0;
        }
        // A callback ends the stream by giving no bytes and no error.
        if (read <= 0)
        {
            break;
        }
        // A count larger than the buffer is cut to the buffer's size, so nothing behind the chunk
        // is read.
        bytes.append(reinterpret_cast<const char*>(chunk.data()),
                     static_cast<size_t>(std::min<LONG>(read, static_cast<LONG>(chunk.size()))));
    }
    RichText inserted;
    // A copy, as the document it comes from may be replaced below before the text goes in.
    const ParaFormat para = state.doc.paragraphs[state.doc.ParagraphOf(state.SelStart())];
    // The low two bits tell RTF from plain text; SF_UNICODE and SFF_SELECTION are separate flags
    // above them.
    if ((format & 0x3) == SF_RTF || (format & 0x3) == SF_RTFNOOBJS)
    {
        inserted = ReadRtf(bytes, (format & SFF_SELECTION) ? InsertionFormat(state) : state.defaults, para);
    }
    else if (format & SF_UNICODE)
    {
        // An odd byte at the end is left out: 5 bytes give 2 characters. The bytes are copied
        // because their buffer need not be aligned for 16-bit units.
        std::u16string text(bytes.size() / 2, u'\0');
        std::memcpy(text.data(), bytes.data(), text.size() * 2);
        inserted = PlainText(state, text);
    }
    else
    {
        // The first call only measures, and the second fills a string of just that size.
        const int size =
            MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
        std::u16string text(static_cast<size_t>(std::max(size, 0)), u'\0');
        MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), size);
        inserted = PlainText(state, text);
    }
    if (!(format & SFF_SELECTION))
    {
        // The whole content goes; its formats begin from the defaults.
        state.doc = RichText{};
        // The old anchor and caret may lie past the now empty text. Left there, the size
        // ReplaceSelection works out for the kept text would wrap below zero.
        Select(edit, state, 0, 0);
        if ((format & 0x3) != SF_RTF)
        {
            for (FormatRun& run : inserted.runs)
            {
                run.format = state.defaults;
            }
        }
    }
    // Streamed text sends no EN_CHANGE.
    const size_t count = ReplaceSelection(edit, state, std::move(inserted), false);
    if (!(format & SFF_SELECTION))
    {
        // Newly loaded content starts at its top with nothing selected and counts as unmodified.
        // This has to follow ReplaceSelection, which moves the caret to the end and sets the
        // modified flag.
        Select(edit, state, 0, 0);
        state.firstLine = 0;
        state.modified = false;
    }
    return static_cast<LRESULT>(count);
}

// The output is converted as a whole before the first callback, so a callback that changes the
// control does not alter what it is still being given.
LRESULT StreamOut(HWND edit, RichEditState& state, UINT format, EDITSTREAM* stream)
{
    if (!stream || !stream->pfnCallback)
    {
        return 0;
    }
    (void)edit;
    const bool selection = format & SFF_SELECTION;
    const RichText part = selection ? state.doc.Slice(state.SelStart(), state.SelEnd())
                                    : state.doc.Slice(0, state.doc.text.size());
    std::string bytes;
    if ((format & 0x3) == SF_RTF || (format & 0x3) == SF_RTFNOOBJS)
    {
        bytes = WriteRtf(part);
    }
    else
    {
        // Plain text goes out with "\r\n" at each paragraph end, the reverse of what PlainText
        // does on the way in.
        const std::u16string text = WithLineBreaks(part.text);
        if (format & SF_UNICODE)
        {
            bytes.assign(reinterpret_cast<const char*>(text.data()), text.size() * 2);
        }
        else
        {
            const int size = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                                 nullptr, 0, nullptr, nullptr);
            bytes.assign(static_cast<size_t>(std::max(size, 0)), '\0');
            WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                                nullptr, nullptr);
        }
    }
    stream->dwError = 0;
    size_t written = 0;
    while (written < bytes.size())
    {
        const LONG size = static_cast<LONG>(std::min(kStreamChunk, bytes.size() - written));
        LONG taken = 0;
        const DWORD error = stream->pfnCallback(
            stream->dwCookie, reinterpret_cast<LPBYTE>(bytes.data() + written), size, &taken);
        // The error goes back in the caller's structure, and the return value still counts what
        // was taken before it.
        if (error)
        {
            stream->dwError = error;
            break;
        }
        // A callback that takes nothing ends the output without an error; otherwise the same bytes
        // would be offered for ever.
        if (taken <= 0)
        {
            break;
        }
        // What the callback left is offered again at the start of the next chunk. When it takes
        // all it gets, 10000 bytes go out as 4096, 4096 and 1808. A count above the chunk offered
        // is cut to it.
        written += static_cast<size_t>(std::min(taken, size));
    }
    return static_cast<LRESULT>((format & SF_UNICODE) ? written / 2 : written);
}

// The caller's size field tells which of the two structures it passed. Both begin with the same
// fields, and the code here uses only those.
bool ValidCharFormat(const void* format)
{
    const auto* header = static_cast<const CHARFORMATW*>(format);
    return header && (header->cbSize == sizeof(CHARFORMATW) || header->cbSize == sizeof(CHARFORMAT2W));
}

// Changes only what the mask names, so a mixed selection keeps its other differences. A mask of
// bold and italic with only the bold effect sets bold, clears italic and leaves the underline
// alone.
void ApplyCharFormat(CharFormat& target, const CHARFORMATW& change)
{
    const DWORD mask = change.dwMask;
    // For these attributes the mask bit and the effect bit have the same value, so one constant
    // serves for both tests.
    auto effect = [&](DWORD bit, bool& value)
    {
        if (mask & bit)
        {
            value = (change.dwEffects & bit) != 0;
        }
    };
    effect(CFM_BOLD, target.bold);
    effect(CFM_ITALIC, target.italic);
    effect(CFM_UNDERLINE, target.underline);
    effect(CFM_STRIKEOUT, target.strike);
    effect(CFM_LINK, target.link);
    if (mask & CFM_SIZE)
    {
        target.height = std::max<LONG>(change.yHeight, 1);
    }
    if (mask & CFM_COLOR)
    {
        // The automatic colour is looked up when painting; the stored colour goes to 0 so that no
        // earlier one stays behind.
        target.autoColor = (change.dwEffects & CFE_AUTOCOLOR) != 0;
        target.color = target.autoColor ? 0 : change.crTextColor;
    }
    if (mask & CFM_FACE)
    {
        const auto* face = reinterpret_cast<const char16_t*>(change.szFaceName);
        // The name ends at its zero or, without one, at the end of the array.
        target.face.assign(face, std::find(face, face + LF_FACESIZE, u'\0'));
    }
    if (mask & CFM_CHARSET)
    {
        target.charset = change.bCharSet;
    }
}

// The mask is overwritten to name what was filled in. The size field stays, and so do the fields
// that only the longer structure has.
void FillCharFormat(const CharFormat& source, CHARFORMATW& out)
{
    out.dwMask = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT | CFM_LINK | CFM_SIZE | CFM_COLOR |
                 CFM_FACE | CFM_CHARSET | CFM_OFFSET;
    out.dwEffects = (source.bold ? CFE_BOLD : 0) | (source.italic ? CFE_ITALIC : 0) |
                    (source.underline ? CFE_UNDERLINE : 0) | (source.strike ? CFE_STRIKEOUT : 0) |
                    (source.link ? CFE_LINK : 0) | (source.autoColor ? CFE_AUTOCOLOR : 0);
    out.yHeight = source.height;
    out.yOffset = 0;
    out.crTextColor = source.color;
    out.bCharSet = source.charset;
    std::memset(out.szFaceName, 0, sizeof out.szFaceName);
    // The array was zeroed just before and at most 31 characters go in, so the name is always
    // terminated.
    std::copy_n(source.face.begin(), std::min<size_t>(source.face.size(), LF_FACESIZE - 1),
                reinterpret_cast<char16_t*>(out.szFaceName));
}

// The scope picks the target: the whole text along with the defaults, the selection, or the
// defaults alone when neither bit is set. A structure of an unknown size changes nothing and
// returns 0.
LRESULT SetCharFormat(HWND edit, RichEditState& state, WPARAM scope, const CHARFORMATW* change)
{
    if (!ValidCharFormat(change))
    {
        return 0;
    }
    if (scope & SCF_ALL)
    {
        state.doc.ChangeFormats(0, state.doc.text.size(),
                                [&](CharFormat& format) { ApplyCharFormat(format, *change); });
        ApplyCharFormat(state.defaults, *change);
    }
    else if (scope & SCF_SELECTION)
    {
        if (state.SelStart() == state.SelEnd())
        {
            // With nothing selected no text changes. The new format waits for the next typed text,
            // starting from the one that text would have had, so several calls in a row add up.
            CharFormat next = InsertionFormat(state);
            ApplyCharFormat(next, *change);
            state.insertion = next;
            return 1;
        }
        state.doc.ChangeFormats(state.SelStart(), state.SelEnd(),
                                [&](CharFormat& format) { ApplyCharFormat(format, *change); });
    }
    else
    {
        // Text already in the control keeps its formats. In an empty document a waiting format is
        // dropped, as it would hide the new defaults from InsertionFormat.
        ApplyCharFormat(state.defaults, *change);
        if (state.doc.text.empty())
        {
            state.insertion.reset();
        }
    }
    // A new face or size changes widths and heights, so the lines must be laid out again.
    state.linesValid = false;
    InvalidateRect(edit, nullptr, TRUE);
    return 1;
}

bool ValidParaFormat(const PARAFORMAT* format)
{
    return format && (format->cbSize == sizeof(PARAFORMAT) || format->cbSize == sizeof(PARAFORMAT2));
}

void ApplyParaFormat(ParaFormat& target, const PARAFORMAT& change)
{
    const DWORD mask = change.dwMask;
    // One flag sets the start indent and the other adds to it; when both are given the absolute
    // value wins. From 720, a change of 360 gives 360 in the first case and 1080 in the second.
    if (mask & PFM_STARTINDENT)
    {
        target.startIndent = change.dxStartIndent;
    }
    else if (mask & PFM_OFFSETINDENT)
    {
        target.startIndent += change.dxStartIndent;
    }
    if (mask & PFM_RIGHTINDENT)
    {
        target.rightIndent = change.dxRightIndent;
    }
    if (mask & PFM_OFFSET)
    {
        target.offset = change.dxOffset;
    }
    if (mask & PFM_ALIGNMENT)
    {
        target.alignment = change.wAlignment;
    }
    if (mask & PFM_NUMBERING)
    {
        // Any numbering other than a bullet counts as none.
        target.bullet = change.wNumbering == PFN_BULLET;
    }
    // The spacing fields exist only in the longer structure. Reading them from the shorter one
    // would run past the caller's memory, whatever the mask says.
    if (change.cbSize == sizeof(PARAFORMAT2))
    {
        const auto& two = reinterpret_cast<const PARAFORMAT2&>(change);
        if (mask & PFM_SPACEBEFORE)
        {
            target.spaceBefore = two.dySpaceBefore;
        }
        if (mask & PFM_SPACEAFTER)
        {
            target.spaceAfter = two.dySpaceAfter;
        }
    }
}

void FillParaFormat(const ParaFormat& source, PARAFORMAT& out)
{
    out.dwMask = PFM_STARTINDENT | PFM_RIGHTINDENT | PFM_OFFSET | PFM_ALIGNMENT | PFM_NUMBERING;
    out.dxStartIndent = source.startIndent;
    out.dxRightIndent = source.rightIndent;
    out.dxOffset = source.offset;
    out.wAlignment = source.alignment;
    out.wNumbering = source.bullet ? PFN_BULLET : 0;
    // The size the caller filled in decides whether the spacing fields may be written, and only
    // then does the mask name them.
    if (out.cbSize == sizeof(PARAFORMAT2))
    {
        auto& two = reinterpret_cast<PARAFORMAT2&>(out);
        two.dwMask |= PFM_SPACEBEFORE | PFM_SPACEAFTER;
        two.dySpaceBefore = source.spaceBefore;
        two.dySpaceAfter = source.spaceAfter;
    }
}

// Makes a line the first one shown. The last line may go to the top but no further, and a call
// that changes nothing causes no repaint.
void Scroll(HWND edit, RichEditState& state, int first)
{
    const int count = static_cast<int>(Lines(edit, state).size());
    const int clamped = std::clamp(first, 0, std::max(0, count - 1));
    if (clamped != state.firstLine)
    {
        state.firstLine = clamped;
        InvalidateRect(edit, nullptr, TRUE);
    }
}

bool InDetectedLink(const RichEditState& state, size_t at)
{
    return std::any_of(state.links.begin(), state.links.end(),
                       [at](const CHARRANGE& link)
                       { return static_cast<LONG>(at) >= link.cpMin && static_cast<LONG>(at) < link.cpMax; });
}

// The link that holds a character: a detected address, or the piece of linked characters
// (CFE_LINK) around it.
std::optional<CHARRANGE> LinkAt(const RichEditState& state, size_t at)
{
    for (const CHARRANGE& link : state.links)
    {
        if (static_cast<LONG>(at) >= link.cpMin && static_cast<LONG>(at) < link.cpMax)
        {
            return link;
        }
    }
    // The position just past the text holds no character whose format could be asked for.
    if (at >= state.doc.text.size() || !state.doc.FormatAt(at).link)
    {
        return std::nullopt;
    }
    // Only the link effect is compared, so a link whose characters differ in other ways, such as
    // one bold word, is still reported as one range.
    size_t from = at;
    size_t to = at + 1;
    while (from > 0 && state.doc.FormatAt(from - 1).link)
    {
        --from;
    }
    while (to < state.doc.text.size() && state.doc.FormatAt(to).link)
    {
        ++to;
    }
    return CHARRANGE{static_cast<LONG>(from), static_cast<LONG>(to)};
}

// EN_LINK for a mouse message over a link; the parent's non-zero answer takes the message.
bool OfferToLink(HWND edit, RichEditState& state, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!(state.eventMask & ENM_LINK))
    {
        return false;
    }
    // The casts through short keep negative coordinates, which arrive when the mouse is captured
    // and outside the control.
    POINT pt{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    // This message carries a hit test code and a mouse message in lParam instead of a position, so
    // the position is asked for.
    if (message == WM_SETCURSOR)
    {
        GetCursorPos(&pt);
        ScreenToClient(edit, &pt);
    }
    const size_t at = CharAt(edit, state, pt);
    // A point past the end of its line is on no character.
    const POINT back = PositionOf(edit, state, at);
    if (pt.x > back.x + MetricsAt(state, at).maxWidth && at > 0)
    {
        return false;
    }
    const auto link = LinkAt(state, at);
    if (!link)
    {
        return false;
    }
    ENLINK info{};
    info.msg = message;
    info.wParam = wParam;
    info.lParam = lParam;
    info.chrg = *link;
    return NotifyParent(edit, EN_LINK, info.nmhdr) != 0;
}

void Paint(HWND edit, RichEditState& state)
{
    PAINTSTRUCT paint{};
    const HDC hdc = BeginPaint(edit, &paint);
    RECT client{};
    GetClientRect(edit, &client);
    const HBRUSH brush =
        CreateSolidBrush(state.systemBackground ? GetSysColor(COLOR_WINDOW) : state.background);
    // The whole client area is filled on each paint, so the text below needs no earlier erase.
    FillRect(hdc, &client, brush);
    DeleteObject(brush);
    const HGDIOBJ oldFont = SelectObject(hdc, state.font ? state.font : GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(hdc, TRANSPARENT);
    const std::vector<Line>& lines = Lines(edit, state);
    const int scrolled = ScrollTop(edit, state);
    for (size_t index = static_cast<size_t>(state.firstLine); index < lines.size(); ++index)
    {
        const int top = lines[index].top - scrolled;
        // Tops only grow from line to line, so the first line below the control ends the work.
        if (top >= client.bottom)
        {
            break;
        }
        const Line& line = lines[index];
        int x = line.indent;
        if (line.bulletAt >= 0)
        {
            // The bullet in the paragraph's first character's face, size and colour.
            const CharFormat format = state.doc.FormatAt(line.start);
            SetTextColor(hdc, format.autoColor ? GetSysColor(COLOR_WINDOWTEXT) : format.color);
            const LOGFONTW font = PieceFont(format, false);
            const TextMetrics metrics = MetricsOf(font);
            const HFONT look = CreateFontIndirectW(&font);
            const HGDIOBJ previous = SelectObject(hdc, look);
            static const WCHAR bullet[] = u"\u2022";
            TextOutW(hdc, line.bulletAt, top + line.ascent - metrics.ascent, bullet, 1);
            // The font leaves the device context before it is deleted, since GDI does not delete a
            // selected object properly. The pieces below keep the same order.
            SelectObject(hdc, previous);
            DeleteObject(look);
        }
        size_t at = line.start;
        while (at < line.start + line.length)
        {
            const CharFormat format = state.doc.FormatAt(at);
            const bool link = format.link || InDetectedLink(state, at);
            size_t end = at + 1;
            // A piece is the longest stretch with one format and one link state. A detected
            // address inside a run therefore becomes a piece of its own and can be drawn as a
            // link.
            while (end < line.start + line.length && state.doc.FormatAt(end) == format &&
                   (format.link || InDetectedLink(state, end)) == link)
            {
                ++end;
            }
            const std::u16string_view piece = std::u16string_view(state.doc.text).substr(at, end - at);
            // The link colour stands in only for the automatic one; a colour set on the text
            // stays, even in a link.
            const COLORREF automatic = GetSysColor(link ? COLOR_HOTLIGHT : COLOR_WINDOWTEXT);
            SetTextColor(hdc, format.autoColor ? automatic : format.color);
            // Each piece in its own face and size, on the line's baseline.
            const LOGFONTW font = PieceFont(format, link);
            const TextMetrics metrics = MetricsOf(font);
            const HFONT look = CreateFontIndirectW(&font);
            const HGDIOBJ previous = SelectObject(hdc, look);
            // TextOutW takes the top of the piece, so a smaller piece starts lower: with a line
            // ascent of 20 and a piece ascent of 12 it is drawn 8 pixels below the line's top.
            TextOutW(hdc, x, top + line.ascent - metrics.ascent, piece.data(),
                     static_cast<int>(piece.size()));
            SelectObject(hdc, previous);
            DeleteObject(look);
            x += TextWidth(metrics, piece);
            at = end;
        }
    }
    SelectObject(hdc, oldFont);
    EndPaint(edit, &paint);
}

// The character format that matches a font. Without a font, or when the handle gives no
// description, it is a CharFormat as constructed.
CharFormat FormatOfFont(HFONT font)
{
    CharFormat format;
    LOGFONTW logical{};
    if (font && GetObjectW(font, sizeof logical, &logical))
    {
        format.face = reinterpret_cast<const char16_t*>(logical.lfFaceName);
        // The font's em in twips at the machine's resolution, as a piece's size is kept.
        const LONG em = logical.lfHeight < 0 ? -logical.lfHeight : MetricsOf(logical).cjkWidth;
        // The reverse of PieceFont: a height of -16 at 96 dpi becomes 240 twips, which turns back
        // into 16 pixels.
        format.height = std::max<LONG>(1, MulDiv(em, 1440, static_cast<int>(Machine::Current().Dpi())));
        // A format knows only bold or not, so weights below 700, semibold among them, become
        // normal.
        format.bold = logical.lfWeight >= FW_BOLD;
        format.italic = logical.lfItalic != 0;
        format.underline = logical.lfUnderline != 0;
        format.strike = logical.lfStrikeOut != 0;
        format.charset = logical.lfCharSet;
    }
    return format;
}

// Replaces everything by selecting it first, so the text limit and the change notification work as
// for any other edit. A null pointer empties the control.
LRESULT SetText(HWND edit, RichEditState& state, LPCWSTR text)
{
    const std::u16string_view value = text ? std::u16string_view(text) : std::u16string_view();
    Select(edit, state, 0, state.doc.text.size());
    if (value.substr(0, 5) == u"{\\rtf")
    {
        // Each UTF-16 unit becomes one byte, which suits RTF because it is written in ASCII with
        // other characters escaped.
        std::string bytes(value.begin(), value.end());
        ReplaceSelection(edit, state, ReadRtf(bytes, state.defaults, ParaFormat{}), true);
    }
    else
    {
        // Without this the new text would take the format of the old first character. It must
        // follow Select, which clears the waiting format, and come before PlainText, which reads
        // it.
        state.insertion = state.defaults;
        ReplaceSelection(edit, state, PlainText(state, value), true);
    }
    Select(edit, state, 0, 0);
    // The replacement marked the control as modified, but text set by the program does not count
    // as an edit by the user.
    state.modified = false;
    return TRUE;
}

// Handles each message against the control's state. It always runs inside RichEditWithCaret, so no
// case has to place the caret itself.
LRESULT RichEditMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, RichEditState& state)
{
    switch (Msg)
    {
        case WM_NCCREATE:
        {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            // The name may be a resource ordinal instead of a pointer, and must not be read as
            // text then.
            if (create && create->lpszName && !IS_INTRESOURCE(create->lpszName) && *create->lpszName)
            {
                SetText(hWnd, state, create->lpszName);
            }
            return TRUE;
        }
        case WM_SETTEXT:
            return SetText(hWnd, state, reinterpret_cast<LPCWSTR>(lParam));
        // Counts two characters for each paragraph end, as WM_GETTEXT copies them, so a buffer of
        // this length plus one holds the whole text.
        case WM_GETTEXTLENGTH:
            return static_cast<LRESULT>(WithLineBreaks(state.doc.text).size());
        case WM_GETTEXT:
        {
            const std::u16string text = WithLineBreaks(state.doc.text);
            auto* buffer = reinterpret_cast<LPWSTR>(lParam);
            CopyText(text, buffer, static_cast<int>(wParam));
            // The characters that fit, without the terminator: a text of 10 and a buffer of 5 give
            // 4.
            return buffer && wParam > 0
                       ? static_cast<LRESULT>(std::min(text.size(), static_cast<size_t>(wParam) - 1))
                       : 0;
        }
        case EM_GETSEL:
        {
            if (auto* start = reinterpret_cast<DWORD*>(wParam))
            {
                *start = static_cast<DWORD>(state.SelStart());
            }
            if (auto* end = reinterpret_cast<DWORD*>(lParam))
            {
                *end = static_cast<DWORD>(state.SelEnd());
            }
            // The packed answer has 16 bits for each end, so larger positions show as 0xFFFF; the
            // exact ones go through the two optional pointers.
            return MAKELONG(std::min<size_t>(state.SelStart(), 0xFFFF),
                            std::min<size_t>(state.SelEnd(), 0xFFFF));
        }
        case EM_SETSEL:
        case EM_EXSETSEL:
        {
            LONG start = static_cast<LONG>(wParam);
            LONG end = static_cast<LONG>(lParam);
            // The two messages differ only in where the range comes from: two parameters, or a
            // structure behind lParam.
            if (Msg == EM_EXSETSEL)
            {
                const auto* range = reinterpret_cast<const CHARRANGE*>(lParam);
                if (!range)
                {
                    return 0;
                }
                start = range->cpMin;
                end = range->cpMax;
            }
            const size_t size = state.doc.text.size();
            if (start == 0 && end == -1)
            {
                Select(hWnd, state, 0, size);
            }
            else if (start < 0 && end < 0)
            {
                // (-1, -1): the caret goes to the end, where appended text lands.
                Select(hWnd, state, size, size);
            }
            else if (start < 0)
            {
                // A negative start alone removes the selection and leaves the caret at its end.
                Select(hWnd, state, state.SelEnd(), state.SelEnd());
            }
            else
            {
                const size_t from = static_cast<size_t>(start);
                const size_t to = end < 0 ? size : static_cast<size_t>(end);
                // The start may be larger than the end. It then becomes an anchor behind the
                // caret, and SelStart and SelEnd still give the range in order.
                Select(hWnd, state, from, to);
            }
            return static_cast<LRESULT>(state.SelEnd());
        }
        case EM_EXGETSEL:
            if (auto* range = reinterpret_cast<CHARRANGE*>(lParam))
            {
                range->cpMin = static_cast<LONG>(state.SelStart());
                range->cpMax = static_cast<LONG>(state.SelEnd());
            }
            return 0;
        // Read-only stops the user, not the program, so the style is not checked here. A null text
        // removes the selection.
        case EM_REPLACESEL:
        {
            const auto* text = reinterpret_cast<LPCWSTR>(lParam);
            ReplaceSelection(hWnd, state, PlainText(state, text ? text : u""), true);
            return 0;
        }
        case WM_CLEAR:
            if (!ReadOnly(hWnd) && state.SelStart() != state.SelEnd())
            {
                ReplaceSelection(hWnd, state, RichText{}, true);
            }
            return 0;
        case WM_CHAR:
            if (ReadOnly(hWnd))
            {
                return 0;
            }
            // Backspace. With nothing selected, the character before the caret is selected first,
            // so both cases delete in the same way.
            if (wParam == 8)
            {
                if (state.SelStart() == state.SelEnd() && state.SelStart() > 0)
                {
                    Select(hWnd, state, state.SelStart() - 1, state.SelStart());
                }
                ReplaceSelection(hWnd, state, RichText{}, true);
            }
            else if (wParam == u'\r' || wParam >= 0x20)
            {
                const char16_t c = static_cast<char16_t>(wParam);
                ReplaceSelection(hWnd, state, PlainText(state, std::u16string_view(&c, 1)), true);
            }
            return 0;
        case EM_STREAMIN:
            return StreamIn(hWnd, state, static_cast<UINT>(wParam), reinterpret_cast<EDITSTREAM*>(lParam));
        case EM_STREAMOUT:
            return StreamOut(hWnd, state, static_cast<UINT>(wParam), reinterpret_cast<EDITSTREAM*>(lParam));
        case EM_SETCHARFORMAT:
            return SetCharFormat(hWnd, state, wParam, reinterpret_cast<const CHARFORMATW*>(lParam));
        case EM_GETCHARFORMAT:
        {
            auto* format = reinterpret_cast<CHARFORMATW*>(lParam);
            if (!ValidCharFormat(format))
            {
                return 0;
            }
            // With an empty selection the answer is the format the next typed text would get,
            // including one set but not used yet.
            const CharFormat source = wParam == SCF_DEFAULT ? state.defaults
                                      : state.SelStart() == state.SelEnd()
                                          ? InsertionFormat(state)
                                          : state.doc.FormatAt(state.SelStart());
            FillCharFormat(source, *format);
            return format->dwMask;
        }
        case EM_SETPARAFORMAT:
        {
            const auto* change = reinterpret_cast<const PARAFORMAT*>(lParam);
            if (!ValidParaFormat(change))
            {
                return 0;
            }
            const size_t first = state.doc.ParagraphOf(state.SelStart());
            const size_t last =
                first + state.doc.ParagraphOf(state.SelEnd()) - state.doc.ParagraphOf(state.SelStart());
            for (size_t index = first; index <= last && index < state.doc.paragraphs.size(); ++index)
            {
                ApplyParaFormat(state.doc.paragraphs[index], *change);
            }
            InvalidateRect(hWnd, nullptr, TRUE);
            return 1;
        }
        case EM_GETPARAFORMAT:
        {
            auto* format = reinterpret_cast<PARAFORMAT*>(lParam);
            if (!ValidParaFormat(format))
            {
                return 0;
            }
            FillParaFormat(state.doc.paragraphs[state.doc.ParagraphOf(state.SelStart())], *format);
            return format->dwMask;
        }
        case EM_SETREADONLY:
            // The window style is the only record of the read-only state, so a program that reads
            // the style sees the same answer as ReadOnly.
            SetWindowLongPtrW(
                hWnd, GWL_STYLE,
                wParam ? (StyleOf(hWnd) | ES_READONLY) : (StyleOf(hWnd) & ~static_cast<DWORD>(ES_READONLY)));
            return TRUE;
        case EM_SETOPTIONS:
        {
            const bool readOnly = ReadOnly(hWnd);
            const bool wanted = lParam & ECO_READONLY;
            // Combines the present state with the wanted one. On a read-only control, an exclusive
            // or with ECO_READONLY gives true != true, so it becomes writable.
            const bool next = wParam == ECOOP_SET   ? wanted
                              : wParam == ECOOP_OR  ? readOnly || wanted
                              : wParam == ECOOP_AND ? readOnly && wanted
                                                    : readOnly != wanted;
            SendMessageW(hWnd, EM_SETREADONLY, next, 0);
            return next ? ECO_READONLY : 0;
        }
        case EM_GETOPTIONS:
            return ReadOnly(hWnd) ? ECO_READONLY : 0;
        case EM_LIMITTEXT:
        case EM_EXLIMITTEXT:
        {
            const auto limit = static_cast<LONG>(Msg == EM_LIMITTEXT ? wParam : static_cast<WPARAM>(lParam));
            // Text already in the control is not cut; the limit counts when ReplaceSelection next
            // puts something in.
            state.limit = limit <= 0 ? kZeroLimit : limit;
            return 0;
        }
        case EM_GETLIMITTEXT:
            return state.limit;
        case EM_GETTEXTRANGE:
        {
            auto* range = reinterpret_cast<TEXTRANGEW*>(lParam);
            if (!range || !range->lpstrText)
            {
                return 0;
            }
            const size_t size = state.doc.text.size();
            const size_t from = std::min(static_cast<size_t>(std::max<LONG>(range->chrg.cpMin, 0)), size);
            // A negative end means the end of the text, and an end before the start gives an empty
            // range.
            const size_t to =
                range->chrg.cpMax < 0 ? size : std::clamp(static_cast<size_t>(range->chrg.cpMax), from, size);
            const std::u16string_view piece = std::u16string_view(state.doc.text).substr(from, to - from);
            // The message carries no buffer size, so the caller must provide room for the range
            // and a terminator. Paragraph ends stay single '\r' characters, which keeps the copied
            // text in step with the indices asked for.
            std::copy(piece.begin(), piece.end(), reinterpret_cast<char16_t*>(range->lpstrText));
            range->lpstrText[piece.size()] = 0;
            return static_cast<LRESULT>(piece.size());
        }
        case EM_SETBKGNDCOLOR:
        {
            const COLORREF previous = state.systemBackground ? GetSysColor(COLOR_WINDOW) : state.background;
            // With a non-zero wParam the window colour is looked up at each paint and the colour
            // in lParam is not used.
            state.systemBackground = wParam != 0;
            state.background = static_cast<COLORREF>(lParam);
            InvalidateRect(hWnd, nullptr, TRUE);
            return previous;
        }
        case EM_SETEVENTMASK:
            return std::exchange(state.eventMask, static_cast<DWORD>(lParam));
        case EM_GETEVENTMASK:
            return state.eventMask;
        case EM_AUTOURLDETECT:
            state.detectLinks = wParam != 0;
            // The text has not changed, so the links are found here at once; switching detection
            // off empties the list.
            FindLinks(state);
            InvalidateRect(hWnd, nullptr, TRUE);
            return 0;
        case EM_GETAUTOURLDETECT:
            return state.detectLinks;
        case EM_GETLINECOUNT:
            return static_cast<LRESULT>(Lines(hWnd, state).size());
        case EM_LINEINDEX:
        {
            const std::vector<Line>& lines = Lines(hWnd, state);
            // A value of -1 asks for the caret's line. The cast to int recognises it whether or
            // not it fills all 64 bits. A line past the last gives -1.
            const size_t line = static_cast<int>(wParam) < 0 ? LineOf(hWnd, state, state.caret) : wParam;
            return line < lines.size() ? static_cast<LRESULT>(lines[line].start) : -1;
        }
        case EM_LINELENGTH:
        {
            // The parameter is a character index, not a line number; -1 means the caret's line.
            // The length leaves out the break.
            const size_t index = static_cast<int>(wParam) < 0 ? state.caret : static_cast<size_t>(wParam);
            return static_cast<LRESULT>(Lines(hWnd, state)[LineOf(hWnd, state, index)].length);
        }
        case EM_LINEFROMCHAR:
        case EM_EXLINEFROMCHAR:
        {
            const LONG index =
                static_cast<LONG>(Msg == EM_LINEFROMCHAR ? wParam : static_cast<WPARAM>(lParam));
            return static_cast<LRESULT>(
                LineOf(hWnd, state, index < 0 ? state.caret : static_cast<size_t>(index)));
        }
        case EM_GETFIRSTVISIBLELINE:
            return state.firstLine;
        case EM_LINESCROLL:
            Scroll(hWnd, state, state.firstLine + static_cast<int>(lParam));
            return TRUE;
        case EM_SCROLLCARET:
        {
            const int line = static_cast<int>(LineOf(hWnd, state, state.caret));
            if (line < state.firstLine)
            {
                Scroll(hWnd, state, line);
            }
            else if (line >= state.firstLine + RowsShown(hWnd, state))
            {
                Scroll(hWnd, state, line - RowsShown(hWnd, state) + 1);
            }
            return 0;
        }
        case EM_POSFROMCHAR:
            if (auto* point = reinterpret_cast<POINTL*>(wParam))
            {
                const POINT at = PositionOf(hWnd, state, static_cast<size_t>(std::max<LPARAM>(lParam, 0)));
                *point = POINTL{at.x, at.y};
            }
            return 0;
        case EM_CHARFROMPOS:
        {
            const auto* point = reinterpret_cast<const POINTL*>(lParam);
            return point ? static_cast<LRESULT>(CharAt(hWnd, state, POINT{point->x, point->y})) : 0;
        }
        case EM_GETMODIFY:
            return state.modified;
        case EM_SETMODIFY:
            state.modified = wParam != 0;
            return 0;
        case EM_HIDESELECTION:
            return 0;
        case WM_SETFONT:
            state.font = reinterpret_cast<HFONT>(wParam);
            // Only the defaults take the new font; existing text keeps its formats. The control
            // stores the handle but does not delete it, so the font stays the caller's.
            state.defaults = FormatOfFont(state.font);
            if (state.doc.text.empty())
            {
                state.insertion.reset();
            }
            state.linesValid = false;
            if (LOWORD(lParam))
            {
                InvalidateRect(hWnd, nullptr, TRUE);
            }
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(state.font);
        case WM_SIZE:
            // Lines wrap at the control's width, so they are laid out again the next time
            // something asks for them.
            state.linesValid = false;
            return DefWindowProcW(hWnd, Msg, wParam, lParam);
        case WM_GETDLGCODE:
            // A multiline control also claims Enter; otherwise a dialog takes it for its default
            // button.
            return DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_HASSETSEL |
                   ((StyleOf(hWnd) & ES_MULTILINE) ? DLGC_WANTALLKEYS : 0);
        case WM_KEYDOWN:
            switch (wParam)
            {
                case VK_LEFT:
                    Select(hWnd, state, state.caret > 0 ? state.caret - 1 : 0,
                           state.caret > 0 ? state.caret - 1 : 0);
                    return 0;
                case VK_RIGHT:
                    // At the end of the text Select cuts this back, so the caret stays where it
                    // is.
                    Select(hWnd, state, state.caret + 1, state.caret + 1);
                    return 0;
                case VK_HOME:
                    Select(hWnd, state, 0, 0);
                    return 0;
                case VK_END:
                    Select(hWnd, state, state.doc.text.size(), state.doc.text.size());
                    return 0;
                case VK_DOWN:
                case VK_UP:
                    // The up and down keys move the view by a line and leave the caret at its
                    // character.
                    Scroll(hWnd, state, state.firstLine + (wParam == VK_DOWN ? 1 : -1));
                    return 0;
                case VK_NEXT:
                case VK_PRIOR:
                {
                    const int page = std::max(1, RowsShown(hWnd, state));
                    Scroll(hWnd, state, state.firstLine + (wParam == VK_NEXT ? page : -page));
                    return 0;
                }
                default:
                    return 0;
            }
        case WM_MOUSEWHEEL:
            Scroll(hWnd, state, state.firstLine - WheelLines(wParam));
            return 0;
        case WM_SETCURSOR:
            // Offered only over the client area, so borders keep their own cursors. TRUE leaves
            // the cursor as the parent set it in its answer.
            if (LOWORD(lParam) == HTCLIENT && OfferToLink(hWnd, state, Msg, wParam, lParam))
            {
                return TRUE;
            }
            return DefWindowProcW(hWnd, Msg, wParam, lParam);
        case WM_MOUSEMOVE:
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
            // The parent hears of the message first and may take it; default handling follows only
            // when it declines or no link is there.
            if (OfferToLink(hWnd, state, Msg, wParam, lParam))
            {
                return 0;
            }
            return DefWindowProcW(hWnd, Msg, wParam, lParam);
        case WM_LBUTTONDOWN:
        {
            if (OfferToLink(hWnd, state, Msg, wParam, lParam))
            {
                return 0;
            }
            // Taking the focus runs WM_SETFOCUS inside this call and creates the caret at its old
            // place; it moves to the clicked character once this message is done.
            SetFocus(hWnd);
            const size_t at = CharAt(
                hWnd, state, POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
            Select(hWnd, state, at, at);
            return 0;
        }
        case WM_PAINT:
            Paint(hWnd, state);
            return 0;
        case WM_SETFOCUS:
            state.caretHeight = 0;  // made as high as its line below
            return DefWindowProcW(hWnd, Msg, wParam, lParam);
        case WM_KILLFOCUS:
            state.caretHeight = 0;
            DestroyCaret();
            return DefWindowProcW(hWnd, Msg, wParam, lParam);
        default:
            return DefWindowProcW(hWnd, Msg, wParam, lParam);
    }
}

// The caret stands at the caret's character while the control has the focus.
LRESULT RichEditWithCaret(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, RichEditState& state)
{
    const LRESULT result = RichEditMessage(hWnd, Msg, wParam, lParam, state);
    // Almost any message may move the caret's character, by an edit, a scroll or a new layout, so
    // its place is checked after each of them except a paint.
    if (Msg != WM_PAINT && GetFocus() == hWnd)
    {
        const int height = Lines(hWnd, state)[LineOf(hWnd, state, state.caret)].height;
        if (height != state.caretHeight)
        {
            // A caret cannot change its height, so a new one replaces it. It starts hidden and has
            // to be shown.
            CreateCaret(hWnd, nullptr, 1, height);
            ShowCaret(hWnd);
            state.caretHeight = height;
        }
        const POINT at = PositionOf(hWnd, state, state.caret);
        SetCaretPos(at.x, at.y);
    }
    return result;
}

}  // namespace

LRESULT CALLBACK RichEditProcedure(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    return RunWithControlState<RichEditState>(hWnd, Msg, wParam, lParam, RichEditWithCaret);
}

}  // namespace winplatform
