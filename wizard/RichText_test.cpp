// Formatted text in a rich edit: each modifier's effect read back through the control, their
// order, the ends of paragraphs, long texts and RTF documents.
#include <gtest/gtest.h>

#include <string>

#include "wizard/RichText.h"

namespace
{

// Each test gets a rich edit of its own: SetUp makes it, TearDown destroys it, and a failed
// creation ends the test before its body runs. The helpers read the control back by window
// messages, so the tests judge what the control holds and not what the format classes claim.
class WizardChoiceRichText : public ::testing::Test
{
protected:
    void SetUp() override
    {
        edit = CreateWindowExW(0, RICHEDIT_CLASSW, u"", WS_VISIBLE | ES_MULTILINE | ES_READONLY, 0, 0, 400,
                               300, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(edit, nullptr);
        // A rich edit takes only about 32K characters by default; the long-text test needs room
        // for more than 70000.
        SendMessageW(edit, EM_EXLIMITTEXT, 0, 1000000);
    }
    void TearDown() override { DestroyWindow(edit); }

    std::u16string Text() const
    {
        // WM_GETTEXTLENGTH leaves out the terminating null but WM_GETTEXT writes it, so the buffer
        // is one character longer and is cut back afterwards.
        const auto length = static_cast<int>(SendMessageW(edit, WM_GETTEXTLENGTH, 0, 0));
        std::u16string text(static_cast<size_t>(length) + 1, u'\0');
        SendMessageW(edit, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
        text.resize(static_cast<size_t>(length));
        return text;
    }
    // The formats of the character at `at` and of its paragraph.
    void FormatAt(LONG at, PARAFORMAT2& paragraph, CHARFORMAT2W& character) const
    {
        // Selecting a single character keeps the answer exact, since a wider selection could mix
        // formats. The selection stays there when the method returns.
        CHARRANGE range{at, at + 1};
        SendMessageW(edit, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
        paragraph = PARAFORMAT2{};
        // cbSize has to be set before the message is sent: it tells the control which version of
        // the structure it may fill.
        paragraph.cbSize = sizeof paragraph;
        SendMessageW(edit, EM_GETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&paragraph));
        character = CHARFORMAT2W{};
        character.cbSize = sizeof character;
        // SCF_SELECTION asks for the selected character's format; without it the control reports
        // its default format.
        SendMessageW(edit, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&character));
    }

    HWND edit = nullptr;
};

}  // namespace

TEST_F(WizardChoiceRichText, EachModifierChangesItsOneMemberAndTheLaterOfTwoWins)
{
    // Indents are in twips and the size in points. The flag on the indent modifiers chooses
    // between adding to the value so far (true) and replacing it (false).
    const FontEffectModifier<CFE_BOLD> bold(true);
    const FontEffectModifier<CFE_BOLD> notBold(false);
    const FontEffectModifier<CFE_UNDERLINE> underline(true);
    const FontSizeModifier size(14);
    const FontColorModifier blue(RGB(0, 0, 255));
    const ParaBulletModifier bullet(true);
    const ParaLeftIndentModifier left(360, true);
    const ParaLeftIndentModifier leftAbsolute(100, false);
    const ParaRightIndentModifier right(360, true);
    const ParaFirstIndentModifier firstAbsolute(200, false);
    const ParaFirstIndentModifier firstRelative(200, true);
    // Only the first two margin modifiers, closed by a null; they give the 180 on both sides that
    // every row starts from.
    const IFormatModifier* const margins[] = {MarginsModifiers()[0], MarginsModifiers()[1], nullptr};

    // Expected values per row. A relative left of 360 gives 180 + 360 = 540, and twice gives 900;
    // an absolute 100 after it discards the 540. A first-line indent of 200 moves the start to 380
    // with an offset of -200, so later lines stay at 380 - 200 = 180. Size 14 is 14 * 20 = 280
    // twips.
    struct Case
    {
        const char* name;
        std::vector<const IFormatModifier*> added;
        LONG start, rightIndent, offset;
        WORD numbering;
        DWORD effects;
        LONG height;
        COLORREF colour;
    };
    // Rows that leave size and colour alone expect the program's own defaults, so a changed
    // default doesn't break them.
    const LONG h = RichTextFormat::DefaultCharacter().yHeight;
    const COLORREF text = RichTextFormat::DefaultCharacter().crTextColor;
    const Case cases[] = {
        {"margins only", {}, 180, 180, 0, 0, 0, h, text},
        {"bold", {&bold}, 180, 180, 0, 0, CFE_BOLD, h, text},
        {"bold then not bold", {&bold, &notBold}, 180, 180, 0, 0, 0, h, text},
        {"underline and size", {&underline, &size}, 180, 180, 0, 0, CFE_UNDERLINE, 280, text},
        {"colour", {&blue}, 180, 180, 0, 0, 0, h, RGB(0, 0, 255)},
        {"bullet and relative left", {&bullet, &left}, 540, 180, 0, PFN_BULLET, 0, h, text},
        {"relative left twice", {&left, &left}, 900, 180, 0, 0, 0, h, text},
        {"absolute left after relative", {&left, &leftAbsolute}, 100, 180, 0, 0, 0, h, text},
        {"relative right", {&right}, 180, 540, 0, 0, 0, h, text},
        {"first line, absolute", {&firstAbsolute}, 380, 180, -200, 0, 0, h, text},
        {"first line, relative", {&firstRelative}, 380, 180, -200, 0, 0, h, text},
    };
    for (const Case& c : cases)
    {
        // Emptied for each row, so that position 1 below is always inside this row's own "line".
        SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u""));
        RichTextFormat format(margins);
        for (const IFormatModifier* modifier : c.added)
        {
            format.AddModifier(modifier);
        }
        AppendRichEditText(edit, u"line\r\n", format, false);
        PARAFORMAT2 paragraph;
        CHARFORMAT2W character;
        FormatAt(1, paragraph, character);
        EXPECT_EQ(paragraph.dxStartIndent, c.start) << c.name;
        EXPECT_EQ(paragraph.dxRightIndent, c.rightIndent) << c.name;
        EXPECT_EQ(paragraph.dxOffset, c.offset) << c.name;
        EXPECT_EQ(paragraph.wNumbering, c.numbering) << c.name;
        // Masked, because dwEffects also carries bits these rows don't set, such as the automatic
        // colour.
        EXPECT_EQ(character.dwEffects & (CFE_BOLD | CFE_UNDERLINE), c.effects) << c.name;
        EXPECT_EQ(character.yHeight, c.height) << c.name;
        EXPECT_EQ(character.crTextColor, c.colour) << c.name;
    }
}

TEST_F(WizardChoiceRichText, RemovingTheBulletAndAppendingNothingKeepsItOffTheNextParagraph)
{
    const ParaBulletModifier bullet(true);
    RichTextFormat format(MarginsModifiers());
    const int position = format.AddModifier(&bullet);
    // Positions count from 1: the two margins come first, so the bullet is third.
    EXPECT_EQ(position, 3);
    AppendRichEditText(edit, u"first\r\n", format, false);
    format.RemoveModifier(position);
    // Appending nothing still gives the empty last paragraph the new format. It would otherwise
    // carry on the bullet of the paragraph before it.
    AppendRichEditText(edit, u"", format, false);
    EXPECT_EQ(Text(), u"first\r\n");
    AppendRichEditText(edit, u"second\r\n", format, false);
    EXPECT_EQ(Text(), u"first\r\nsecond\r\n");

    PARAFORMAT2 paragraph;
    CHARFORMAT2W character;
    FormatAt(1, paragraph, character);
    EXPECT_EQ(paragraph.wNumbering, PFN_BULLET);
    // Position 8 is inside "second" whether the control counts a paragraph end as one character or
    // two.
    FormatAt(8, paragraph, character);
    EXPECT_EQ(paragraph.wNumbering, 0);
    EXPECT_EQ(paragraph.dxStartIndent, 180);
}

TEST_F(WizardChoiceRichText, TheProgramsEmphasisIsBoldRedOverTheDefaultFace)
{
    const RichTextFormat plain;
    const RichTextFormat emphasis(EmphasisModifiers());
    AppendRichEditText(edit, u"WARNING:", emphasis, false);
    AppendRichEditText(edit, u" text", plain, false);
    PARAFORMAT2 paragraph;
    CHARFORMAT2W character;
    FormatAt(0, paragraph, character);
    EXPECT_EQ(character.dwEffects & CFE_BOLD, static_cast<DWORD>(CFE_BOLD));
    EXPECT_EQ(character.crTextColor, RGB(255, 0, 0));
    EXPECT_EQ(std::u16string(character.szFaceName),
              std::u16string(RichTextFormat::DefaultCharacter().szFaceName));
    // "WARNING:" fills positions 0 to 7, so 10 is within "text" in the same paragraph.
    FormatAt(10, paragraph, character);
    EXPECT_EQ(character.dwEffects & CFE_BOLD, 0u);
    EXPECT_EQ(paragraph.dxStartIndent, 0);
}

TEST_F(WizardChoiceRichText, ALongTextArrivesWholeAndInOrder)
{
    std::u16string text;
    // Each line has 11 characters, so the loop ends after 6364 lines with 70004. The changing
    // letter reveals a lost or swapped block, and the two non-ASCII characters a narrowing
    // conversion.
    for (int i = 0; text.size() < 70000; ++i)
    {
        text += u"line " + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) + u" \u00e9\u4e2d\r\n";
    }
    AppendRichEditText(edit, text, RichTextFormat(), false);
    EXPECT_EQ(Text(), text);
}

TEST_F(WizardChoiceRichText, AnRtfDocumentBringsItsOwnFormats)
{
    AppendRichEditText(edit, u"before ", RichTextFormat(), false);
    AppendRichEditText(edit,
                       u"{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 caf\\'e9 {\\b bold} \\u8364?uro\\par}",
                       RichTextFormat(), true);
    EXPECT_EQ(Text(), u"before caf\u00e9 bold \u20acuro\r\n");
    PARAFORMAT2 paragraph;
    CHARFORMAT2W character;
    // "before " takes positions 0 to 6, "café" 7 to 10 and "bold" 12 to 15, so 13 must be bold and
    // 8 must not.
    FormatAt(13, paragraph, character);
    EXPECT_EQ(character.dwEffects & CFE_BOLD, static_cast<DWORD>(CFE_BOLD));
    FormatAt(8, paragraph, character);
    EXPECT_EQ(character.dwEffects & CFE_BOLD, 0u);
}
