/*
 * Exercises the drawing and text settings without a window: bitmap scoring and loading, font
 * merging, text colour and flags, and text file decoding. Bitmap and text files are written into a
 * DistributionFolder by the test that needs them, so real image loading and file reading take
 * place. The text test supplies a ConfigTestHost for the temporary copies and changes the thread's
 * locale, which it puts back.
 */
#include <gtest/gtest.h>

#include "config/ConfigTestBitmaps.h"
#include "config/ConfigTestSupport.h"
#include "config/ControlSettings.h"
#include "machine/Machine.h"

namespace
{

// A bar across the client area: with no aspect mode, both width and height count in the score.
const int TopBarModes[4] = {AnchorLeft, AnchorRight, AnchorTop, AnchorNone};

}  // namespace

TEST(ConfigPagesControls, BitmapScorePrefersSizeThenDepth)
{
    // An aspect width drops the width from the score, so in its case the heights decide: 59 is 1
    // away from 58, and 70 is 12 away.
    const int aspectWidth[4] = {AnchorLeft, AnchorAspect, AnchorTop, AnchorNone};
    struct Case
    {
        const char* name;
        std::vector<BitmapCandidate> candidates;
        int width, height;
        const int* modes;
        int screen;
        int chosen;
    } cases[] = {
        {"nearest size", {{500, 60, 24}, {750, 90, 24}}, 520, 58, TopBarModes, 32, 0},
        {"nearest size second", {{750, 90, 24}, {500, 60, 24}}, 520, 58, TopBarModes, 32, 1},
        {"tie keeps the first", {{510, 58, 24}, {530, 58, 24}}, 520, 58, TopBarModes, 32, 0},
        {"deeper than the screen loses", {{500, 60, 24}, {500, 60, 16}}, 520, 58, TopBarModes, 16, 1},
        {"screen depth wins over shallower", {{500, 60, 8}, {500, 60, 32}}, 520, 58, TopBarModes, 32, 1},
        {"width from the aspect ratio", {{900, 59, 24}, {520, 70, 24}}, 520, 58, aspectWidth, 32, 0},
        {"no candidates", {}, 520, 58, TopBarModes, 32, -1},
    };
    // The tie is 10 pixels either way, at 510 and 530. On a 16-bit screen the 24-bit candidate
    // adds 65528 and loses to the 16-bit one, which adds 0.
    for (const Case& c : cases)
    {
        EXPECT_EQ(ChooseBitmap(c.candidates, c.width, c.height, c.modes, c.screen), c.chosen) << c.name;
    }
}

TEST(ConfigPagesControls, BitmapLoadsTheBestFileAnchorsAndKeepsAspect)
{
    DistributionFolder folder("bitmaps");
    folder.Write("wide.bmp", BmpFileBytes(750, 90, 24));
    folder.Write("bar.bmp", BmpFileBytes(500, 60, 24));
    // Neither this file nor the unwritten missing.bmp becomes a candidate, so their places in the
    // list must not disturb the choice.
    folder.Write("bad.bmp", "not a bitmap");
    BitmapInfo info({}, nullptr,
                    {folder.Root() + u"missing.bmp", folder.Root() + u"bad.bmp", folder.Root() + u"wide.bmp",
                     folder.Root() + u"bar.bmp"},
                    BitmapLayout{{0, 0, 0, 36}, {AnchorLeft, AnchorRight, AnchorTop, AnchorNone}});
    // Size distances are 230 + 32 for wide.bmp and 20 + 2 for bar.bmp, so the bar wins although it
    // is listed last.
    ASSERT_TRUE(info.LoadBest(520, 58, 32));
    BITMAP chosen{};
    ASSERT_NE(GetObjectW(info.GetCurrent(), sizeof(chosen), &chosen), 0);
    EXPECT_EQ(chosen.bmWidth, 500);
    EXPECT_EQ(info.GetSourceRect().right, 500);
    EXPECT_EQ(info.GetSourceRect().bottom, 60);

    // A top bar of 58 pixels across a client area of 520 x 300.
    RECT target{0, 0, 0, 58};
    info.AnchorTarget(RECT{0, 0, 520, 300}, target);
    EXPECT_EQ(target.right, 520);
    EXPECT_EQ(target.bottom, 58);

    // Reloading replaces the bitmap and deletes the old one.
    const HBITMAP first = info.GetCurrent();
    // Now wide.bmp is 10 + 0 pixels off and bar.bmp 260 + 30.
    ASSERT_TRUE(info.LoadBest(760, 90, 32));
    EXPECT_EQ(info.GetSourceRect().right, 750);
    // A result of 0 from GetObjectW shows that the old handle no longer names a bitmap.
    EXPECT_EQ(GetObjectW(first, sizeof(chosen), &chosen), 0);

    const int aspect[4] = {AnchorLeft, AnchorAspect, AnchorTop, AnchorNone};
    info.SetLayout(RECT{0, 0, 0, 36}, aspect);
    RECT scaled{10, 0, 0, 45};
    // Works on the 750 x 90 bitmap from the second load; the right edge's initial 0 does not
    // affect the result.
    info.ApplyAspect(scaled);
    EXPECT_EQ(scaled.right, 10 + 375);  // 45 * 750 / 90

    BitmapInfo none({}, nullptr, {folder.Root() + u"bad.bmp"}, BitmapLayout{});
    EXPECT_FALSE(none.LoadBest(10, 10, 32));
    EXPECT_EQ(none.GetCurrent(), nullptr);
}

TEST(ConfigPagesControls, MergeFontTakesOnlyMaskedMembers)
{
    LOGFONTW page{};
    page.lfHeight = -11;
    page.lfWeight = FW_NORMAL;
    page.lfCharSet = ANSI_CHARSET;
    wcscpy_s(page.lfFaceName, LF_FACESIZE, u"Page Face");
    LOGFONTW font{};
    font.lfHeight = -16;
    font.lfWeight = 800;
    font.lfItalic = 1;
    font.lfCharSet = RUSSIAN_CHARSET;
    wcscpy_s(font.lfFaceName, LF_FACESIZE, u"Title Face");

    TextInfo text(u"t", RECT{});
    LOGFONTW merged{};
    text.MergeFont(page, merged);
    EXPECT_EQ(std::memcmp(&merged, &page, sizeof(page)), 0);  // no mask: the page font

    LOGFONTW mask{};
    // Any non-zero mask value would do. Italic, character set and face name stay unmasked here, so
    // the page's must survive although font sets all three.
    mask.lfHeight = 1;
    mask.lfWeight = 1;
    text.SetFont(mask, font);
    text.MergeFont(page, merged);
    EXPECT_EQ(merged.lfHeight, -16);
    EXPECT_EQ(merged.lfWeight, 800);
    EXPECT_EQ(merged.lfItalic, 0);
    EXPECT_EQ(merged.lfCharSet, ANSI_CHARSET);
    EXPECT_EQ(std::u16string(merged.lfFaceName), u"Page Face");

    mask.lfItalic = 1;
    mask.lfCharSet = 1;
    mask.lfFaceName[0] = 1;
    text.SetFont(mask, font);
    text.MergeFont(page, merged);
    EXPECT_EQ(merged.lfItalic, 1);
    EXPECT_EQ(merged.lfCharSet, RUSSIAN_CHARSET);
    EXPECT_EQ(std::u16string(merged.lfFaceName), u"Title Face");
}

TEST(ConfigPagesControls, TextColourAndFlags)
{
    TextInfo text(u"t", RECT{});
    EXPECT_EQ(text.GetTextColour(), GetSysColor(COLOR_WINDOWTEXT));
    EXPECT_EQ(text.GetTextColour(), RGB(0, 0, 0));
    text.SetColour(RGB(0, 0, 128));
    // COLORREF keeps blue in the third byte: 128 * 65536 = 8388608.
    EXPECT_EQ(text.GetTextColour(), 8388608u);

    EXPECT_EQ(text.GetFlags(),
              static_cast<UINT>(DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX | DT_WORD_ELLIPSIS));
    text.SetAlignment(2);
    EXPECT_EQ(text.GetFlags(), TextInfo::DefaultFlags | DT_RIGHT);
    // Follows alignment 2, so it also shows that the old bits are cleared: 1 | 2 would give 3.
    text.SetAlignment(1);
    EXPECT_EQ(text.GetFlags(), TextInfo::DefaultFlags | DT_CENTER);
    text.AddFlags(DT_SINGLELINE);
    text.RemoveFlags(DT_WORDBREAK | DT_CENTER);
    EXPECT_EQ(text.GetFlags(), (TextInfo::DefaultFlags | DT_SINGLELINE) & ~static_cast<UINT>(DT_WORDBREAK));
}

// One text saved four ways reads back the same; the file name has characters no ANSI code page of
// the language holds, so it opens only by its wide path.
TEST(ConfigPagesControls, LoadTextFromFileDecodesByMarkOrCodePage)
{
    const std::u16string expected = u"Gr\u00FC\u00DFe \u20AC 1";
    DistributionFolder folder("texts");
    // The literal is split because a hex escape takes in every hex digit that follows, here the e
    // after \x9F.
    folder.Write("utf8.txt",
                 "\xEF\xBB\xBFGr\xC3\xBC\xC3\x9F"
                 "e \xE2\x82\xAC 1");
    // The length is explicit because the text holds zero bytes: a 2-byte mark and 9 characters of
    // 2 bytes make 20.
    folder.Write("utf16le.txt", std::string("\xFF\xFEG\0r\0\xFC\0\xDF\0e\0 \0\xAC\x20 \0"
                                            "1\0",
                                            20));
    folder.Write("utf16be.txt", std::string("\xFE\xFF\0G\0r\0\xFC\0\xDF\0e\0 \x20\xAC\0 \0"
                                            "1",
                                            20));
    folder.Write("ansi.txt",
                 "Gr\xFC\xDF"
                 "e \x80 1");
    // The 14 bytes are 9 of text, a zero and 4 of tail; decoding must stop at the zero to match
    // expected.
    folder.Write("\xE2\x98\x83 \xD0\xB6.txt", std::string("Gr\xFC\xDF"
                                                          "e \x80 1\0tail",
                                                          14));

    ConfigTestHost host;
    const LCID saved = GetThreadLocale();
    // US English gives code page 1252, where 0xFC, 0xDF and 0x80 are the two German letters and
    // the euro sign.
    SetThreadLocale(1033);
    const std::u16string names[] = {u"utf8.txt", u"utf16le.txt", u"utf16be.txt", u"ansi.txt",
                                    u"\u2603 \u0436.txt"};
    for (size_t i = 0; i < std::size(names); ++i)
    {
        const std::u16string& name = names[i];
        TextCtrlInfo control;
        control.LoadTextFromFile(host, folder.Root() + name);
        EXPECT_EQ(control.GetText(), expected) << "file " << i;
        EXPECT_FALSE(control.GetFile().empty());
        EXPECT_NE(control.GetFile(), folder.Root() + name);
    }

    // Russian's code page: the same bytes read as Cyrillic.
    SetThreadLocale(1049);
    TextCtrlInfo russian;
    folder.Write("cp1251.txt", "\xCF\xF0\xE8");
    russian.LoadTextFromFile(host, folder.Root() + u"cp1251.txt");
    EXPECT_EQ(russian.GetText(), u"\u041F\u0440\u0438");
    SetThreadLocale(saved);

    // No copy can be made of a file that does not exist, so loading clears the path and returns
    // before the text is touched.
    TextCtrlInfo missing;
    missing.SetText(u"kept");
    missing.LoadTextFromFile(host, folder.Root() + u"none.txt");
    EXPECT_EQ(missing.GetText(), u"kept");
    EXPECT_TRUE(missing.GetFile().empty());
}
