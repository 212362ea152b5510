// The rich edit: RTF and text streamed in and out through callbacks, formats on the selection,
// appending at the end in the current formats, read-only, the text limit, lines and links.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "richedit.h"
#include "user/Gdi.h"
#include "user/Painting.h"
#include "windows.h"

namespace
{

// Drives the control through window messages and checks what it gives back as text, formats,
// positions, notifications and painted runs. The fixture makes a parent window with one edit in
// it, and its helpers wrap streaming and format queries. ReadSource feeds a Source to the control
// a few bytes at a time, WriteSink gathers what comes out, and ParentProcedure stores link
// notifications in g_links. The format helpers move the selection, so a test that depends on the
// caret has to set it again after using them. Character positions count a paragraph's end as one,
// while the text read back has CRLF there.
struct Source
{
    std::string bytes;
    size_t offset = 0;
    size_t chunk = 7;  // small reads, so tokens and characters cross them
    // When not 0, the callback returns this error from its second call on, after one chunk has
    // been delivered.
    DWORD failWith = 0;
};

DWORD CALLBACK ReadSource(DWORD_PTR cookie, LPBYTE buffer, LONG size, LONG* read)
{
    auto* source = reinterpret_cast<Source*>(cookie);
    // The first call has to succeed, so that the error reaches the control in the middle of a
    // stream and not before it.
    if (source->failWith && source->offset > 0)
    {
        return source->failWith;
    }
    // The smallest of the control's buffer, the chunk and what is left; once nothing is left the
    // count is 0, which ends the stream.
    const size_t count =
        std::min({static_cast<size_t>(size), source->chunk, source->bytes.size() - source->offset});
    std::memcpy(buffer, source->bytes.data() + source->offset, count);
    source->offset += count;
    *read = static_cast<LONG>(count);
    return 0;
}

DWORD CALLBACK WriteSink(DWORD_PTR cookie, LPBYTE buffer, LONG size, LONG* written)
{
    // Appends each block as raw bytes; for a UTF-16 stream the caller has to reinterpret them in
    // pairs.
    reinterpret_cast<std::string*>(cookie)->append(reinterpret_cast<const char*>(buffer),
                                                   static_cast<size_t>(size));
    *written = size;
    return 0;
}

// Shared by the window procedure, which has no access to the fixture, and the tests; SetUp empties
// it so that no test sees another's links.
std::vector<ENLINK> g_links;

LRESULT CALLBACK ParentProcedure(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // ENLINK begins with an NMHDR, so the code can be checked before the pointer is taken as the
    // larger structure.
    if (message == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == EN_LINK)
    {
        // Copied, because the structure behind lParam belongs to the sender and need not outlive
        // the message.
        g_links.push_back(*reinterpret_cast<ENLINK*>(lParam));
        // A value other than 0 tells the control that the parent has dealt with the mouse message
        // itself.
        return 1;
    }
    return DefWindowProcW(hWnd, message, wParam, lParam);
}

class RichEdit : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_links.clear();
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = ParentProcedure;
        wc.lpszClassName = u"RichParent";
        // Runs again for each test under the same class name, so the result is not checked; a
        // failure that matters shows up in the assertion on the edit below.
        RegisterClassExW(&wc);
        parent = CreateWindowExW(0, u"RichParent", u"", WS_OVERLAPPEDWINDOW, 0, 0, 500, 400, nullptr, nullptr,
                                 nullptr, nullptr);
        edit = Make(u"RICHEDIT");
        ASSERT_NE(edit, nullptr);
    }
    // Destroying the parent destroys its children too, including further edits a test has created
    // with Make.
    void TearDown() override { DestroyWindow(parent); }

    // Makes a visible multiline child. The 300 by 100 box matters to the tests on wrapping and
    // paging, which need text wider and taller than it. For a child window the menu argument
    // carries the control's identifier.
    HWND Make(const char16_t* className) const
    {
        return CreateWindowExW(0, className, u"", WS_CHILD | WS_VISIBLE | ES_MULTILINE | WS_VSCROLL, 0, 0,
                               300, 100, parent, reinterpret_cast<HMENU>(1077), nullptr, nullptr);
    }
    // Streams from a Source the caller keeps, so a test can prepare a failure in it. The error is
    // read after the message returns, since the control reports it in the EDITSTREAM structure.
    static LRESULT StreamIn(HWND target, WPARAM format, Source& source, DWORD* error = nullptr)
    {
        EDITSTREAM stream{reinterpret_cast<DWORD_PTR>(&source), 0, ReadSource};
        const LRESULT read = SendMessageW(target, EM_STREAMIN, format, reinterpret_cast<LPARAM>(&stream));
        if (error)
        {
            *error = stream.dwError;
        }
        return read;
    }
    // For input that should not fail: the Source is temporary and keeps its defaults, seven bytes
    // a read and no error.
    static LRESULT StreamIn(HWND target, WPARAM format, const std::string& bytes)
    {
        Source source{bytes};
        return StreamIn(target, format, source);
    }
    static std::string StreamOut(HWND target, WPARAM format)
    {
        std::string out;
        EDITSTREAM stream{reinterpret_cast<DWORD_PTR>(&out), 0, WriteSink};
        SendMessageW(target, EM_STREAMOUT, format, reinterpret_cast<LPARAM>(&stream));
        return out;
    }
    static std::u16string Text(HWND target)
    {
        // One unit more than the length makes room for the terminating null; the resize below then
        // cuts the string to the count copied, which leaves the null out.
        std::u16string text(static_cast<size_t>(GetWindowTextLengthW(target)) + 1, u'\0');
        text.resize(static_cast<size_t>(GetWindowTextW(target, text.data(), static_cast<int>(text.size()))));
        return text;
    }
    // Selects the single character at the position and asks for the selection's format, so the
    // answer is never a mixture of two formats. The selection stays there afterwards.
    static CHARFORMAT2W CharFormatAt(HWND target, LONG at)
    {
        CHARRANGE range{at, at + 1};
        SendMessageW(target, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
        CHARFORMAT2W format{};
        // The size tells the control which version of the structure it has been given, so it must
        // be set before the message is sent.
        format.cbSize = sizeof format;
        SendMessageW(target, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
        return format;
    }
    static PARAFORMAT2 ParaFormatAt(HWND target, LONG at)
    {
        // An empty selection is enough, as paragraph messages act on the whole paragraph that
        // holds the caret.
        CHARRANGE range{at, at};
        SendMessageW(target, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
        PARAFORMAT2 format{};
        format.cbSize = sizeof format;
        SendMessageW(target, EM_GETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&format));
        return format;
    }

    HWND parent = nullptr;
    HWND edit = nullptr;
};

}  // namespace

// Callers pass these sizes in cbSize and the control tells the structure versions apart by them,
// so a changed field or packing would make it refuse or misread valid calls.
TEST_F(RichEdit, StructureSizesAreWindows)
{
    EXPECT_EQ(sizeof(CHARFORMATW), 92u);
    EXPECT_EQ(sizeof(CHARFORMAT2W), 116u);
    EXPECT_EQ(sizeof(PARAFORMAT), 156u);
    EXPECT_EQ(sizeof(PARAFORMAT2), 188u);
}

TEST_F(RichEdit, TheSystemsOwnWrapperReadsBackAsTextAndFormats)
{
    // The page's wrapper: prefix, a bold paragraph group, the text, "\par }" and the outer group
    // left open.
    const std::string wrapped =
        "{\\rtf1\\ansi\\ansicpg1252\\uc1 \\deff0\\deflang1033 {\\fonttbl{\\f0\\fcharset0\\fprq0 Segoe UI;}}"
        "\\pard\\plain \\b\\fs18\\sb0\\sa45\\li144\\ri144 {Caf\\'e9 \\{x\\} C:\\\\dir\\tab end\\par }";
    // The outer group is never closed, yet the text read up to the end of the stream has to be
    // kept.
    EXPECT_GT(StreamIn(edit, SF_RTF, wrapped), 0);
    // The escapes become the characters they stand for, and the space after \\tab only ends the
    // control word, so no space follows the tab.
    EXPECT_EQ(Text(edit), u"Caf\u00e9 {x} C:\\dir\tend\r\n");
    const CHARFORMAT2W chars = CharFormatAt(edit, 1);
    EXPECT_TRUE(chars.dwEffects & CFE_BOLD);
    // \\fs counts half points and yHeight twips: \\fs18 is 9 points, and 9 times 20 is 180.
    EXPECT_EQ(chars.yHeight, 180);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(chars.szFaceName)), u"Segoe UI");
    const PARAFORMAT2 para = ParaFormatAt(edit, 1);
    // \\li, \\ri and \\sa are in twips already and arrive unchanged.
    EXPECT_EQ(para.dxStartIndent, 144);
    EXPECT_EQ(para.dxRightIndent, 144);
    EXPECT_EQ(para.dySpaceAfter, 45);
}

TEST_F(RichEdit, ALicenceFileReadsBackWithoutWhatItDoesNotShow)
{
    SendMessageW(edit, EM_EXLIMITTEXT, 0, 30000000);
    const std::string licence =
        "{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\froman\\fcharset0 Times New Roman;}"
        "{\\f1\\fswiss\\fcharset204 Arial;}{\\f2\\fnil\\fcharset2 Symbol;}}\r\n"
        "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue128;}\r\n"
        "{\\*\\generator Writer 1.0;}{\\stylesheet{\\s0 Normal;}}{\\info{\\title Licence}}\r\n"
        "\\viewkind4\\uc1\\pard\\qc\\b\\fs28 LICENCE\\b0\\par\r\n"
        "\\pard\\li720\\fi-360\\cf1\\fs20 "
        "{\\pntext\\f2\\'b7\\tab}{\\*\\pn\\pnlvlblt\\pnf2\\pnindent0{\\pntxtb\\'b7}}"
        "First \\u8220?quoted\\u8221? term\\par\r\n"
        "{\\pict\\wmetafile8\\picw100\\pich100 0123456789abcdef{\\nested group}}"
        "\\pard\\plain\\f1\\cf2 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2 \\unknownword42 done\\par\r\n}";
    StreamIn(edit, SF_RTF, licence);
    EXPECT_EQ(Text(edit),
              u"LICENCE\r\nFirst \u201cquoted\u201d term\r\n\u041f\u0440\u0438\u0432\u0435\u0442 done\r\n");
    EXPECT_EQ(ParaFormatAt(edit, 0).wAlignment, PFA_CENTER);
    EXPECT_TRUE(CharFormatAt(edit, 0).dwEffects & CFE_BOLD);
    EXPECT_EQ(CharFormatAt(edit, 0).yHeight, 280);
    // The heading has 7 characters and one for its end, so the second paragraph starts at 8 and
    // position 9 lies inside it.
    const PARAFORMAT2 bullet = ParaFormatAt(edit, 9);
    EXPECT_EQ(bullet.wNumbering, PFN_BULLET);
    // RTF gives the left indent and the first line relative to it; the control gives the first
    // line and the later lines relative to that. So \\li720\\fi-360 becomes a start of 720 - 360 =
    // 360 and an offset of 360.
    EXPECT_EQ(bullet.dxStartIndent, 360);
    EXPECT_EQ(bullet.dxOffset, 360);
    const CHARFORMAT2W red = CharFormatAt(edit, 9);
    // \\b0 in the heading has ended the bold, and a colour from the table must clear the automatic
    // colour flag, or crTextColor would not count.
    EXPECT_FALSE(red.dwEffects & (CFE_BOLD | CFE_AUTOCOLOR));
    // The colour table opens with an empty entry, number 0, so \\cf1 is the first colour written
    // out.
    EXPECT_EQ(red.crTextColor, RGB(255, 0, 0));
    // The second paragraph has 19 characters from position 8 and its end at 27, so the third
    // starts at 28 and position 30 is inside its first word.
    const CHARFORMAT2W cyrillic = CharFormatAt(edit, 30);
    EXPECT_EQ(cyrillic.crTextColor, RGB(0, 0, 128));
    EXPECT_EQ(cyrillic.bCharSet, 204);
    EXPECT_EQ(ParaFormatAt(edit, 30).wNumbering, 0) << "\\pard ends the bullets";
}

TEST_F(RichEdit, RtfOutAndInAgainKeepsTextBoldSizesColoursAndIndents)
{
    SetWindowTextW(edit, u"Heading\r\nBody text \u00e9\u4e2d\r\nLast");
    // Selects the range and changes just the fields named in the mask; the other arguments are
    // ignored, so the colour call below can pass a height of 0 without touching the size.
    auto format = [this](LONG from, LONG to, DWORD mask, DWORD effects, LONG height, COLORREF color)
    {
        CHARRANGE range{from, to};
        SendMessageW(edit, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
        CHARFORMAT2W change{};
        change.cbSize = sizeof change;
        change.dwMask = mask;
        change.dwEffects = effects;
        change.yHeight = height;
        change.crTextColor = color;
        ASSERT_TRUE(SendMessageW(edit, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&change)));
    };
    format(0, 7, CFM_BOLD | CFM_SIZE, CFE_BOLD, 320, 0);
    // With CFM_COLOR in the mask and no effects, the automatic colour is switched off and the
    // given colour takes its place.
    format(8, 12, CFM_COLOR, 0, 0, RGB(0, 128, 0));
    // Position 8 is the start of the second paragraph, after the 7 characters of the heading and
    // its end.
    CHARRANGE body{8, 8};
    SendMessageW(edit, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&body));
    PARAFORMAT indents{};
    indents.cbSize = sizeof indents;
    indents.dwMask = PFM_STARTINDENT | PFM_RIGHTINDENT | PFM_OFFSET | PFM_NUMBERING;
    // In RTF terms a start of 180 with an offset of 90 is \\li270\\fi-90, so the way out and the
    // way in must convert in opposite directions to agree.
    indents.dxStartIndent = 180;
    indents.dxRightIndent = 180;
    indents.dxOffset = 90;
    indents.wNumbering = PFN_BULLET;
    ASSERT_TRUE(SendMessageW(edit, EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&indents)));

    const std::string rtf = StreamOut(edit, SF_RTF);
    ASSERT_EQ(rtf.rfind("{\\rtf1", 0), 0u) << rtf;
    // The copy uses another class name and starts empty, so whatever it shows has come from the
    // RTF alone.
    const HWND copy = Make(u"RichEdit20W");
    StreamIn(copy, SF_RTF, rtf);
    EXPECT_EQ(Text(copy), Text(edit)) << rtf;
    // Chosen at the edges of the formats: 0 and 6 are the first and last bold characters, 8 and 11
    // the first and last coloured ones, 12 the first after them, and 20 the end of the second
    // paragraph.
    for (LONG at : {0, 6, 8, 11, 12, 20})
    {
        const CHARFORMAT2W a = CharFormatAt(edit, at);
        const CHARFORMAT2W b = CharFormatAt(copy, at);
        EXPECT_EQ(a.dwEffects & (CFE_BOLD | CFE_AUTOCOLOR), b.dwEffects & (CFE_BOLD | CFE_AUTOCOLOR)) << at;
        EXPECT_EQ(a.yHeight, b.yHeight) << at;
        EXPECT_EQ(a.crTextColor, b.crTextColor) << at;
        const PARAFORMAT2 p = ParaFormatAt(edit, at);
        const PARAFORMAT2 q = ParaFormatAt(copy, at);
        EXPECT_EQ(p.dxStartIndent, q.dxStartIndent) << at;
        EXPECT_EQ(p.dxRightIndent, q.dxRightIndent) << at;
        EXPECT_EQ(p.dxOffset, q.dxOffset) << at;
        EXPECT_EQ(p.wNumbering, q.wNumbering) << at;
    }
    // Checked against the number itself, since two controls that had both lost the indent would
    // still agree with each other.
    EXPECT_EQ(ParaFormatAt(copy, 9).dxStartIndent, 180);

    // Plain text out: paragraphs as CRLF, in UTF-16 or the ANSI code page.
    const std::string unicode = StreamOut(edit, SF_TEXT | SF_UNICODE);
    // The sink holds bytes, two to a UTF-16 unit, hence the halved length.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(unicode.data()), unicode.size() / 2),
              Text(edit));
    // Compares just the heading and its CRLF, 7 + 2 bytes, which are the same in any ANSI code
    // page; the accented and Chinese characters after it are not.
    EXPECT_EQ(StreamOut(edit, SF_TEXT).substr(0, 9), "Heading\r\n");
}

TEST_F(RichEdit, AppendingAtTheEndTakesTheCurrentFormats)
{
    SetWindowTextW(edit, u"Summary");
    // As the installation summary appends: select (-1, -1), set the format, stream in the text.
    SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(-1), -1);
    CHARFORMATW emphasis{};
    emphasis.cbSize = sizeof emphasis;
    emphasis.dwMask = CFM_BOLD | CFM_COLOR;
    emphasis.dwEffects = CFE_BOLD;
    emphasis.crTextColor = RGB(255, 0, 0);
    // With nothing selected this changes no existing character; the format is kept for the text
    // inserted next.
    ASSERT_TRUE(SendMessageW(edit, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&emphasis)));
    const std::u16string warning = u" Warning\r\n";
    std::string bytes(reinterpret_cast<const char*>(warning.data()), warning.size() * 2);
    // The ten UTF-16 units count as nine characters because CR and LF become one paragraph end.
    // Reads of seven bytes also cut units in half, which the control has to join again.
    EXPECT_EQ(StreamIn(edit, 0x8011, bytes), 9);
    // Put at the end again, so that the second stream follows the first and does not replace it.
    SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(-1), -1);
    StreamIn(edit, 0x8002, "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\pard\\li180\\i Italic}");
    EXPECT_EQ(Text(edit), u"Summary Warning\r\nItalic");
    // The first word fills 0 to 6, the warning 7 to 14 with its end at 15, and the last word
    // starts at 16. So 2, 9 and 17 each lie inside one of the three pieces.
    EXPECT_FALSE(CharFormatAt(edit, 2).dwEffects & CFE_BOLD);
    EXPECT_TRUE(CharFormatAt(edit, 9).dwEffects & CFE_BOLD);
    EXPECT_EQ(CharFormatAt(edit, 9).crTextColor, RGB(255, 0, 0));
    EXPECT_TRUE(CharFormatAt(edit, 17).dwEffects & CFE_ITALIC);
    EXPECT_EQ(ParaFormatAt(edit, 17).dxStartIndent, 180);
    // The indent of the inserted RTF must stay with its own paragraph and not reach back to the
    // first.
    EXPECT_EQ(ParaFormatAt(edit, 2).dxStartIndent, 0);
}

TEST_F(RichEdit, AFailingCallbackOrBadInputKeepsWhatWasThere)
{
    SetWindowTextW(edit, u"kept");
    Source failing{"{\\rtf1 lost}"};
    // The first chunk of seven bytes is the header and the space after it; the error comes on the
    // next read, before any of the text.
    failing.failWith = ERROR_READ_FAULT;
    DWORD error = 0;
    EXPECT_EQ(StreamIn(edit, SF_RTF, failing, &error), 0);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_READ_FAULT));
    // The old text may go only once the whole stream has been read, so a failure halfway leaves it
    // untouched.
    EXPECT_EQ(Text(edit), u"kept");

    CHARFORMATW wrongSize{};
    // Neither 92 nor 116, the two sizes the control knows for character formats; likewise 100
    // below is neither 156 nor 188.
    wrongSize.cbSize = 60;
    EXPECT_EQ(SendMessageW(edit, EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&wrongSize)), 0);
    PARAFORMAT wrongPara{};
    wrongPara.cbSize = 100;
    EXPECT_EQ(SendMessageW(edit, EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&wrongPara)), 0);
    // A null EDITSTREAM has no callback to call; the message has to return 0 without reading
    // through the pointer.
    EXPECT_EQ(SendMessageW(edit, EM_STREAMIN, SF_RTF, 0), 0);

    // Malformed documents read as far as they make sense.
    struct Case
    {
        std::string rtf;
        std::u16string text;
    };
    const Case cases[] = {
        {"{\\rtf1 a}}}} b", u"a"},
        {"{\\rtf1 {{{{deep", u"deep"},
        {"{\\rtf1 x\\'4", u"x"},
        {"{\\rtf1 x\\", u"x"},
        {"{\\rtf1 \\u y}", u"y"},
        {"{\\rtf1 \\u-3913?z}", u"\uf0b7z"},
        {"{\\rtf1 \\bin999999 zz}", u""},
        {"{\\rtf1 {\\*\\unknown {x}y}z}", u"z"},
        {"{\\rtf1 \\fs99999999999999 big}", u"big"},
        {"no header\nat all", u"no header\r\nat all"},
        {"{\\rtf1 " + std::string(100000, '{') + "unclosed", u"unclosed"},
        {"{\\rtf1 " + std::string(50000, '{') + "inside" + std::string(50000, '}') + "}", u"inside"},
    };
    for (const Case& test : cases)
    {
        // Each document replaces the whole text of the case before it, so the cases do not depend
        // on each other.
        StreamIn(edit, SF_RTF, test.rtf);
        // The message is cut to 40 characters, or a failure of the last two cases would print up
        // to 100,000 braces.
        EXPECT_EQ(Text(edit), test.text) << test.rtf.substr(0, 40);
    }
}

TEST_F(RichEdit, LimitReadOnlySelectAllAndClear)
{
    const std::string big(40000, 'x');
    StreamIn(edit, SF_TEXT, big);
    EXPECT_EQ(GetWindowTextLengthW(edit), 32767) << "the default limit";
    SendMessageW(edit, EM_EXLIMITTEXT, 0, 30000000);
    EXPECT_EQ(SendMessageW(edit, EM_GETLIMITTEXT, 0, 0), 30000000);
    // The same input again, now kept whole, which shows that the earlier cut came from the limit.
    StreamIn(edit, SF_TEXT, big);
    EXPECT_EQ(GetWindowTextLengthW(edit), 40000);

    SetWindowTextW(edit, u"abc");
    SendMessageW(edit, EM_SETREADONLY, TRUE, 0);
    EXPECT_TRUE(GetWindowLongPtrW(edit, GWL_STYLE) & ES_READONLY);
    // Typing and clearing stand for the user's changes: a character at the end, then a delete with
    // everything selected.
    SendMessageW(edit, EM_SETSEL, 3, 3);
    SendMessageW(edit, WM_CHAR, u'd', 0);
    SendMessageW(edit, EM_SETSEL, 0, -1);
    SendMessageW(edit, WM_CLEAR, 0, 0);
    EXPECT_EQ(Text(edit), u"abc") << "the user cannot change a read-only text";
    // The refused clear has left the whole text selected, so the program's replacement takes the
    // place of all of it, read-only or not.
    SendMessageW(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(u"program"));
    EXPECT_EQ(Text(edit), u"program");
    // The same selection and clear as before now empties the text, so it was the read-only state
    // that had stopped them.
    SendMessageW(edit, EM_SETREADONLY, FALSE, 0);
    SendMessageW(edit, EM_SETSEL, 0, -1);
    SendMessageW(edit, WM_CLEAR, 0, 0);
    EXPECT_EQ(Text(edit), u"");

    // The message returns the colour that was set before. A wParam of 0 sets the colour in lParam,
    // and any other value goes back to the system's window colour, so the second call returns the
    // first one's colour.
    EXPECT_EQ(SendMessageW(edit, EM_SETBKGNDCOLOR, 0, RGB(1, 2, 3)), GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(SendMessageW(edit, EM_SETBKGNDCOLOR, 1, 0), RGB(1, 2, 3));
}

TEST_F(RichEdit, LinesScrollAndLinksNotifyTheParent)
{
    std::u16string text;
    for (int line = 0; line < 20; ++line)
    {
        text += u"line " + std::u16string(1, static_cast<char16_t>(u'a' + line)) + u"\r\n";
    }
    text += u"see https://example.com/licence. now";
    SetWindowTextW(edit, text.c_str());
    // Twenty lines that end in a paragraph break and the last one without.
    EXPECT_EQ(SendMessageW(edit, EM_GETLINECOUNT, 0, 0), 21);
    // The first line has six characters and one for its end, so the second starts at 7.
    EXPECT_EQ(SendMessageW(edit, EM_LINEINDEX, 1, 0), 7);
    EXPECT_EQ(SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
    SendMessageW(edit, EM_LINESCROLL, 0, 18);
    EXPECT_EQ(SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 18);
    // Scrolling further up than the text goes has to stop at the first line and not give a
    // negative one.
    SendMessageW(edit, EM_LINESCROLL, 0, -100);
    EXPECT_EQ(SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
    // The wheel turns three lines a notch; Page Down and Page Up a screenful.
    SendMessageW(edit, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), 0);
    EXPECT_EQ(SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 3);
    SendMessageW(edit, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0);
    EXPECT_EQ(SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
    SendMessageW(edit, WM_KEYDOWN, VK_NEXT, 0);
    // How many lines make a page depends on the font's height, so it is measured here and the next
    // steps are checked against it.
    const LRESULT page = SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0);
    EXPECT_GT(page, 1);
    SendMessageW(edit, WM_KEYDOWN, VK_NEXT, 0);
    EXPECT_EQ(SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 2 * page);
    SendMessageW(edit, WM_KEYDOWN, VK_PRIOR, 0);
    EXPECT_EQ(SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0), page);
    SendMessageW(edit, EM_LINESCROLL, 0, -100);

    SendMessageW(edit, EM_AUTOURLDETECT, TRUE, 0);
    // Links are reported to the parent only when the event mask asks for them; the present mask is
    // read first so that its other bits survive.
    SendMessageW(edit, EM_SETEVENTMASK, 0, SendMessageW(edit, EM_GETEVENTMASK, 0, 0) | ENM_LINK);
    // Brings the last line, number 20, to the top of the box, so the link is in view when its
    // position is asked for.
    SendMessageW(edit, EM_LINESCROLL, 0, 20);
    // The control ends a paragraph with one character where the text above has two.
    const LONG start = static_cast<LONG>(text.find(u"https")) - 20;
    // The link's start is 20 lines of 7 characters and the 4 before it, 144; in the string it is
    // at 164, as each of the 20 line ends is one longer there.
    POINTL at{};
    SendMessageW(edit, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&at), start + 3);
    // One pixel in from the character's corner, so the click falls inside the character and not on
    // its edge.
    SendMessageW(edit, WM_LBUTTONUP, 0, MAKELPARAM(at.x + 1, at.y + 1));
    ASSERT_EQ(g_links.size(), 1u);
    EXPECT_EQ(g_links[0].msg, static_cast<UINT>(WM_LBUTTONUP));
    EXPECT_EQ(g_links[0].chrg.cpMin, start);
    char16_t url[64] = {};
    TEXTRANGEW range{g_links[0].chrg, url};
    // The count returned leaves out the terminating null, for which the buffer of 64 has ample
    // room.
    EXPECT_EQ(SendMessageW(edit, EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&range)), 27);
    EXPECT_EQ(std::u16string(url), u"https://example.com/licence") << "the full stop is not part of it";
    // Over plain text nothing is said.
    SendMessageW(edit, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&at), start - 3);
    SendMessageW(edit, WM_LBUTTONUP, 0, MAKELPARAM(at.x + 1, at.y + 1));
    EXPECT_EQ(g_links.size(), 1u);
}

TEST_F(RichEdit, PiecesPaintWithTheirOwnLookAndKeepTheLaidOutWidths)
{
    // Set before the text arrives, so that the address in it, which the RTF does not mark, is
    // found as it is read.
    SendMessageW(edit, EM_AUTOURLDETECT, TRUE, 0);
    StreamIn(edit, SF_RTF,
             R"({\rtf1{\colortbl;\red200\green0\blue0;}a {\b bold} {\i slant} {\cf1 red} www.example.com})");
    // The edit paints only while its parent is shown, and UpdateWindow makes it paint now, so the
    // surface holds the runs when it is read below.
    ShowWindow(parent, SW_SHOW);
    UpdateWindow(edit);
    const auto surface = winplatform::WindowSurfaceIfAny(edit);
    ASSERT_TRUE(surface);
    struct Expected
    {
        std::u16string text;
        LONG weight;
        BYTE italic;
        BYTE underline;
        COLORREF color;
    };
    const COLORREF text = GetSysColor(COLOR_WINDOWTEXT);
    // A new run starts wherever the look changes, so the plain spaces between the formatted words
    // are runs of their own. The address is underlined and in the link colour though its RTF says
    // neither.
    const Expected rows[] = {
        {u"a ", FW_NORMAL, 0, 0, text}, {u"bold", FW_BOLD, 0, 0, text},
        {u" ", FW_NORMAL, 0, 0, text},  {u"slant", FW_NORMAL, 1, 0, text},
        {u" ", FW_NORMAL, 0, 0, text},  {u"red", FW_NORMAL, 0, 0, RGB(200, 0, 0)},
        {u" ", FW_NORMAL, 0, 0, text},  {u"www.example.com", FW_NORMAL, 0, 1, GetSysColor(COLOR_HOTLIGHT)},
    };
    // The number must match exactly: a missing run would mean two looks painted as one, and the
    // loop below indexes by it.
    ASSERT_EQ(surface->texts.size(), std::size(rows));
    LONG x = 0;
    for (size_t index = 0; index < std::size(rows); ++index)
    {
        const winplatform::TextRun& run = surface->texts[index];
        const Expected& row = rows[index];
        EXPECT_EQ(run.text, row.text) << index;
        // A weight of 0 in a LOGFONT leaves the choice to the system, so it is raised to FW_NORMAL
        // and counts as regular.
        EXPECT_EQ(std::max<LONG>(run.font.lfWeight, FW_NORMAL), row.weight) << index;
        EXPECT_EQ(run.font.lfItalic, row.italic) << index;
        EXPECT_EQ(run.font.lfUnderline, row.underline) << index;
        EXPECT_EQ(run.color, row.color) << index;
        // Each piece starts where the regular advance of those before it ends.
        EXPECT_EQ(run.origin.x, x) << index;
        x += winplatform::TextWidth(winplatform::MetricsOf(run.font), run.text);
    }
}

TEST_F(RichEdit, PiecesTakeTheirOwnFaceAndSizeOnTheTallestPiecesBaseline)
{
    StreamIn(
        edit, SF_RTF,
        R"({\rtf1{\fonttbl{\f0 Tahoma;}{\f1 Courier New;}}\f0\fs16 small \f1\fs40 BIG\par\f0\fs16 next})");
    ShowWindow(parent, SW_SHOW);
    UpdateWindow(edit);
    const auto surface = winplatform::WindowSurfaceIfAny(edit);
    ASSERT_TRUE(surface);
    // The two pieces of the first line and the line after it; checked first because the runs are
    // then taken by index.
    ASSERT_GE(surface->texts.size(), 3u);
    const winplatform::TextRun& small = surface->texts[0];
    const winplatform::TextRun& big = surface->texts[1];
    EXPECT_EQ(small.text, u"small ");
    EXPECT_EQ(std::u16string(small.font.lfFaceName), u"Tahoma");
    // \\fs16 is 8 points or 160 twips, and 160 * 96 / 1440 is 10.67, which MulDiv rounds to 11.
    // The sign is negative because lfHeight then means the character height without the internal
    // leading.
    EXPECT_EQ(small.font.lfHeight, -MulDiv(160, 96, 1440));
    EXPECT_EQ(big.text, u"BIG");
    EXPECT_EQ(std::u16string(big.font.lfFaceName), u"Courier New");
    // 20 points are 400 twips, 26.67 pixels at 96 dpi, rounded to 27.
    EXPECT_EQ(big.font.lfHeight, -MulDiv(400, 96, 1440));
    const auto smallMetrics = winplatform::MetricsOf(small.font);
    const auto bigMetrics = winplatform::MetricsOf(big.font);
    // One baseline: the smaller piece sits lower by the difference of the ascents.
    EXPECT_EQ(big.origin.y, 0);
    EXPECT_EQ(small.origin.y, bigMetrics.ascent - smallMetrics.ascent);
    EXPECT_EQ(big.origin.x, winplatform::TextWidth(smallMetrics, u"small "));
    // Positions and hit tests follow the pieces' own widths and the line's height.
    POINTL at{};
    // The small piece fills 0 to 5 and the tall one 6 to 8, so 7 is its second letter, one
    // letter's width past its origin.
    SendMessageW(edit, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&at), 7);
    EXPECT_EQ(at.x, big.origin.x + winplatform::CharWidth(bigMetrics, u'B'));
    // The tall piece's paragraph ends at 9, so 10 is the first character of the next line.
    SendMessageW(edit, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&at), 10);
    EXPECT_EQ(at.y, bigMetrics.height) << "the next line starts under the tall one";
    // One pixel below the tall line; a hit test that used the smaller font's height for the line
    // would land further down.
    POINTL point{1, bigMetrics.height + 1};
    EXPECT_EQ(SendMessageW(edit, EM_CHARFROMPOS, 0, reinterpret_cast<LPARAM>(&point)), 10);
}

// Paragraph indents show where the text is drawn and measured: the first line at the start
// indent, the lines it wraps onto past the offset, a bullet at the start indent with its text
// past it.
TEST_F(RichEdit, ParagraphsDrawAtTheirIndentsAndBulletsBeforeTheirText)
{
    StreamIn(
        edit, SF_RTF,
        R"({\rtf1{\fonttbl{\f0 Tahoma;}}\f0\fs16 plain\par indented words that go on long enough to wrap )"
        R"(onto a second line of the box\par listed})");
    // Character positions count a paragraph's end as one character.
    const std::u16string middle =
        u"indented words that go on long enough to wrap onto a second line of the box";
    // The first paragraph has five characters and one for its end.
    const LONG indented = 6;
    // 6 and the 75 characters of the middle paragraph and one for its end make 82.
    const auto listed = static_cast<LONG>(indented + middle.size() + 1);
    // Puts the caret in the paragraph at the position and changes what the mask names; for the
    // bullet the offset is not in the mask, so its 0 is not applied.
    const auto setParagraph = [&](LONG at, DWORD mask, LONG start, LONG offset, WORD numbering)
    {
        CHARRANGE range{at, at};
        SendMessageW(edit, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
        PARAFORMAT2 format{};
        format.cbSize = sizeof format;
        format.dwMask = mask;
        format.dxStartIndent = start;
        format.dxOffset = offset;
        format.wNumbering = numbering;
        ASSERT_TRUE(SendMessageW(edit, EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&format)));
    };
    setParagraph(indented, PFM_STARTINDENT | PFM_OFFSET, 720, 360, 0);
    setParagraph(listed, PFM_STARTINDENT | PFM_NUMBERING, 360, 0, PFN_BULLET);
    const auto position = [&](LONG at)
    {
        POINTL point{};
        SendMessageW(edit, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&point), at);
        return point;
    };
    EXPECT_EQ(position(0).x, 0);
    const POINTL first = position(indented);
    // 720 twips are half an inch, 48 pixels at 96 dpi.
    EXPECT_EQ(first.x, MulDiv(720, 96, 1440));
    // Walks along the paragraph until the vertical position changes, which finds the first
    // character of the second line without knowing where the font makes it wrap.
    LONG wrapped = indented;
    while (wrapped < listed && position(wrapped).y == first.y)
    {
        ++wrapped;
    }
    ASSERT_LT(wrapped, listed) << "the paragraph wraps";
    // The offset counts from the start indent: 720 + 360 is 1080 twips, or 72 pixels.
    EXPECT_EQ(position(wrapped).x, MulDiv(1080, 96, 1440));
    // The room the bullet takes is not fixed here, so the text need only start to the right of the
    // bullet's 24 pixels.
    EXPECT_GT(position(listed).x, MulDiv(360, 96, 1440));

    ShowWindow(parent, SW_SHOW);
    UpdateWindow(edit);
    const auto surface = winplatform::WindowSurfaceIfAny(edit);
    ASSERT_TRUE(surface);
    // The bullet is painted as a run of its own although it is no character of the text, so it is
    // looked for by its character.
    const auto bullet = std::find_if(surface->texts.begin(), surface->texts.end(),
                                     [](const winplatform::TextRun& run) { return run.text == u"\u2022"; });
    ASSERT_NE(bullet, surface->texts.end());
    EXPECT_EQ(bullet->origin.x, MulDiv(360, 96, 1440));
    const auto item = std::find_if(surface->texts.begin(), surface->texts.end(),
                                   [](const winplatform::TextRun& run) { return run.text == u"listed"; });
    ASSERT_NE(item, surface->texts.end());
    // The position the control reports and the place it paints at must be the same, or clicks
    // would miss the text.
    EXPECT_EQ(item->origin.x, position(listed).x);
    EXPECT_EQ(item->origin.y, bullet->origin.y);
}
