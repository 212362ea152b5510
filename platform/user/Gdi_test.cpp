// GDI: memory contexts and their bitmaps, blits between colour and monochrome, raster operations,
// pens, brushes, shapes, fonts and text measuring, object lifetimes.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "windows.h"

namespace
{

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kMagenta = RGB(255, 0, 255);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

// A memory context holding a new bitmap of the depth, freed with the object.
struct Canvas
{
    // Creates the context first, then swaps the new bitmap in and keeps the one it replaced. The
    // pixels are not set here, so a test that needs a known background fills it.
    Canvas(int width, int height, UINT bits = 32)
    {
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateBitmap(width, height, 1, bits, nullptr);
        old = SelectObject(dc, bitmap);
    }
    ~Canvas()
    {
        // The old bitmap goes back first, because DeleteObject refuses a bitmap that is still
        // selected.
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    // Reads `count` pixels from the left edge of line y through GetPixel, so the result is in
    // logical coordinates and depends on the origins set on the context.
    std::vector<COLORREF> Row(int y, int count) const
    {
        std::vector<COLORREF> row;
        for (int x = 0; x < count; ++x)
        {
            row.push_back(GetPixel(dc, x, y));
        }
        return row;
    }
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
};

// A font of the face, selected into `dc` until the object goes.
struct SelectedFont
{
    // A negative height asks for a character height, a positive one for a cell height, and width 0
    // leaves the width to the font. The face is copied without its terminator; the zeroed LOGFONTW
    // supplies it, so the name must be shorter than LF_FACESIZE.
    SelectedFont(HDC dc, LONG height, LONG width, LONG weight, const char16_t* face) : dc(dc)
    {
        LOGFONTW font{};
        font.lfHeight = height;
        font.lfWidth = width;
        font.lfWeight = weight;
        std::char_traits<char16_t>::copy(font.lfFaceName, face, std::char_traits<char16_t>::length(face));
        handle = CreateFontIndirectW(&font);
        old = SelectObject(dc, handle);
    }
    ~SelectedFont()
    {
        // The context must still exist here, so the canvas has to be declared before this object.
        SelectObject(dc, old);
        DeleteObject(handle);
    }
    // Borrowed from the caller and not deleted here; only the font is owned.
    HDC dc;
    HFONT handle = nullptr;
    HGDIOBJ old = nullptr;
};

// Paints the rectangle without its right and bottom edges. The brush is handed to FillRect and
// never selected, so it can be deleted straight away.
void Fill(HDC dc, RECT rect, COLORREF color)
{
    const HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

}  // namespace

TEST(Gdi, FreshMemoryContextMakesMonochromeBitmaps)
{
    const HDC screen = GetDC(nullptr);
    // A new memory context starts with a one-pixel monochrome bitmap, and CreateCompatibleBitmap
    // copies the depth of what is selected, not that of the screen the context was made from.
    const HDC memory = CreateCompatibleDC(screen);
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(GetObjectType(memory), static_cast<DWORD>(OBJ_MEMDC));
    EXPECT_EQ(GetObjectType(screen), static_cast<DWORD>(OBJ_DC));

    struct Case
    {
        HDC dc;
        int width;
        WORD bits;
    } cases[] = {{memory, 10, 1}, {screen, 10, 32}, {memory, 0, 1}};
    for (const Case& c : cases)
    {
        const HBITMAP bitmap = CreateCompatibleBitmap(c.dc, c.width, 4);
        BITMAP info{};
        ASSERT_EQ(GetObjectW(bitmap, sizeof info, &info), static_cast<int>(sizeof info));
        EXPECT_EQ(info.bmBitsPixel, c.bits) << c.width;
        // A width of 0 still gives a bitmap, one pixel wide.
        EXPECT_EQ(info.bmWidth, c.width ? c.width : 1);
        // Rows are padded to 16 bits: 10 monochrome pixels need 10 bits and take 2 bytes.
        EXPECT_EQ(info.bmWidthBytes % 2, 0);
        DeleteObject(bitmap);
    }
    // Once a colour bitmap is selected, compatible bitmaps take its depth.
    const HBITMAP colour = CreateCompatibleBitmap(screen, 2, 2);
    const HGDIOBJ previous = SelectObject(memory, colour);
    EXPECT_EQ(GetObjectType(previous), static_cast<DWORD>(OBJ_BITMAP));
    const HBITMAP second = CreateCompatibleBitmap(memory, 2, 2);
    BITMAP info{};
    GetObjectW(second, sizeof info, &info);
    EXPECT_EQ(info.bmBitsPixel, 32);
    // A bitmap lives in one context at a time, and is not deleted while selected.
    const HDC other = CreateCompatibleDC(nullptr);
    EXPECT_EQ(SelectObject(other, colour), nullptr);
    EXPECT_FALSE(DeleteObject(colour));
    // Selecting the default bitmap again releases `colour`, so the same DeleteObject that just
    // failed now succeeds.
    SelectObject(memory, previous);
    EXPECT_TRUE(DeleteObject(colour));
    EXPECT_EQ(GetObjectType(colour), 0u);
    DeleteObject(second);
    // A bitmap larger than memory allows fails with 8 instead of ending the process.
    SetLastError(0);
    // At 32 bits a pixel this would be 32768 * 32768 * 4 bytes, which is 4 GiB.
    EXPECT_EQ(CreateCompatibleBitmap(screen, 32768, 32768), nullptr);
    EXPECT_EQ(GetLastError(), 8u);
    DeleteDC(other);
    DeleteDC(memory);
    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
    EXPECT_EQ(GetObjectType(memory), 0u);
}

TEST(Gdi, TransparentBitmapThroughMonoMask)
{
    // The image: red, the transparent colour, blue, the transparent colour.
    Canvas image(4, 1);
    const COLORREF pixels[] = {kRed, kMagenta, kBlue, kMagenta};
    for (int x = 0; x < 4; ++x)
    {
        SetPixel(image.dc, x, 0, pixels[x]);
    }
    // The mask: pixels of the source's background colour turn white, the rest black.
    Canvas mask(4, 1, 1);
    // The background colour that counts is the source's: in a blit from colour to monochrome,
    // pixels equal to it become white.
    SetBkColor(image.dc, kMagenta);
    ASSERT_TRUE(BitBlt(mask.dc, 0, 0, 4, 1, image.dc, 0, 0, SRCCOPY));
    EXPECT_EQ(mask.Row(0, 4), (std::vector<COLORREF>{kBlack, kWhite, kBlack, kWhite}));
    // The screen: green.
    Canvas screen(4, 1);
    Fill(screen.dc, RECT{0, 0, 4, 1}, kGreen);
    // XOR, AND, XOR. Over a red pixel the mask is black: green ^ red is cleared to 0, and 0 ^ red
    // leaves red. Over a magenta pixel the mask is white: green ^ magenta survives the AND, and
    // the second XOR with magenta gives green back. The AND step relies on the default black text
    // and white background of the destination to turn mask bits into those colours.
    ASSERT_TRUE(BitBlt(screen.dc, 0, 0, 4, 1, image.dc, 0, 0, SRCINVERT));
    ASSERT_TRUE(BitBlt(screen.dc, 0, 0, 4, 1, mask.dc, 0, 0, SRCAND));
    ASSERT_TRUE(BitBlt(screen.dc, 0, 0, 4, 1, image.dc, 0, 0, SRCINVERT));
    EXPECT_EQ(screen.Row(0, 4), (std::vector<COLORREF>{kRed, kGreen, kBlue, kGreen}));
}

TEST(Gdi, RasterOperationsAndMonochromeToColour)
{
    // The bits of the three colours overlap only in part, so the operations give different
    // results. For red, 0xF0 and 0x3C give 0x30 with AND, 0xFC with OR and 0xCC with XOR.
    const COLORREF source = RGB(0xF0, 0x0F, 0x33);
    const COLORREF destination = RGB(0x3C, 0x3C, 0x0F);
    const COLORREF pattern = RGB(0x12, 0x34, 0x56);
    struct Case
    {
        // The complements in the table are cut to 24 bits because GetPixel returns a COLORREF
        // whose top byte is 0.
        DWORD rop;
        COLORREF expected;
    } cases[] = {
        {SRCCOPY, source},
        {SRCAND, source & destination},
        {SRCPAINT, source | destination},
        {SRCINVERT, source ^ destination},
        {NOTSRCCOPY, ~source & 0xFFFFFF},
        {DSTINVERT, ~destination & 0xFFFFFF},
        {BLACKNESS, kBlack},
        {WHITENESS, kWhite},
        {PATCOPY, pattern},
        {PATINVERT, pattern ^ destination},
        {MERGECOPY, pattern & source},
    };
    Canvas from(1, 1);
    SetPixel(from.dc, 0, 0, source);
    Canvas to(1, 1);
    const HBRUSH brush = CreateSolidBrush(pattern);
    // The brush selected into the destination is the pattern for PATCOPY, PATINVERT and MERGECOPY.
    SelectObject(to.dc, brush);
    for (const Case& c : cases)
    {
        // Each operation overwrites the pixel, so the destination is set again before the next.
        SetPixel(to.dc, 0, 0, destination);
        ASSERT_TRUE(BitBlt(to.dc, 0, 0, 1, 1, from.dc, 0, 0, c.rop)) << std::hex << c.rop;
        EXPECT_EQ(GetPixel(to.dc, 0, 0), c.expected) << std::hex << c.rop;
    }
    // Selecting a stock brush takes the pattern brush out of the context before it is deleted.
    SelectObject(to.dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(brush);

    // Black bits take the destination's text colour, white ones its background colour.
    Canvas mono(2, 1, 1);
    // Sets just the second pixel; the expected red below counts on the first bit of a new bitmap
    // being black.
    SetPixel(mono.dc, 1, 0, kWhite);
    Canvas colour(2, 1);
    SetTextColor(colour.dc, kRed);
    SetBkColor(colour.dc, kBlue);
    BitBlt(colour.dc, 0, 0, 2, 1, mono.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(colour.Row(0, 2), (std::vector<COLORREF>{kRed, kBlue}));
    // A monochrome surface keeps the nearer of black and white.
    EXPECT_EQ(SetPixel(mono.dc, 0, 0, RGB(200, 200, 200)), kWhite);
    EXPECT_EQ(SetPixel(mono.dc, 0, 0, RGB(90, 90, 90)), kBlack);
}

TEST(Gdi, StretchBltScalesAndMirrors)
{
    Canvas from(2, 1);
    SetPixel(from.dc, 0, 0, kRed);
    SetPixel(from.dc, 1, 0, kBlue);
    Canvas to(4, 1);
    // Twice the width: each source pixel fills two destination pixels.
    ASSERT_TRUE(StretchBlt(to.dc, 0, 0, 4, 1, from.dc, 0, 0, 2, 1, SRCCOPY));
    EXPECT_EQ(to.Row(0, 4), (std::vector<COLORREF>{kRed, kRed, kBlue, kBlue}));
    // A negative width runs left from x = 3 over 3, 2, 1 and 0. The red source pixel lands on 3
    // and 2, the blue one on 1 and 0.
    ASSERT_TRUE(StretchBlt(to.dc, 3, 0, -4, 1, from.dc, 0, 0, 2, 1, SRCCOPY));
    EXPECT_EQ(to.Row(0, 4), (std::vector<COLORREF>{kBlue, kBlue, kRed, kRed}));
    // SRCCOPY needs a source and fails without one, while BLACKNESS reads none and works through
    // PatBlt.
    EXPECT_FALSE(BitBlt(to.dc, 0, 0, 1, 1, nullptr, 0, 0, SRCCOPY));
    EXPECT_TRUE(PatBlt(to.dc, 0, 0, 1, 1, BLACKNESS));
}

TEST(Gdi, PensBrushesAndShapes)
{
    Canvas canvas(6, 6);
    Fill(canvas.dc, RECT{0, 0, 6, 6}, kWhite);
    // System colour indexes + 1 stand for brushes.
    RECT corner{0, 0, 1, 1};
    // The added 1 keeps colour index 0 from looking like a null brush handle.
    FillRect(canvas.dc, &corner, reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_HIGHLIGHT + 1)));
    EXPECT_EQ(GetPixel(canvas.dc, 0, 0), GetSysColor(COLOR_HIGHLIGHT));

    // A line leaves its last point out.
    const HPEN red = CreatePen(PS_SOLID, 1, kRed);
    const HGDIOBJ oldPen = SelectObject(canvas.dc, red);
    MoveToEx(canvas.dc, 0, 5, nullptr);
    LineTo(canvas.dc, 3, 5);
    EXPECT_EQ(canvas.Row(5, 4), (std::vector<COLORREF>{kRed, kRed, kRed, kWhite}));
    POINT at{};
    // The current position moves to the end point although that pixel is not drawn, so a following
    // LineTo starts there and leaves no gap.
    GetCurrentPositionEx(canvas.dc, &at);
    EXPECT_EQ(at.x, 3);

    // A rectangle with the null brush draws its border only.
    SelectObject(canvas.dc, GetStockObject(NULL_BRUSH));
    Fill(canvas.dc, RECT{1, 1, 5, 5}, kGreen);
    // The right and bottom edges are left out, so 1 to 5 covers pixels 1 to 4. Row 1 is then white
    // at x = 0 and red for the next four, and the green at (2, 2) shows that the inside was left
    // alone.
    Rectangle(canvas.dc, 1, 1, 5, 5);
    EXPECT_EQ(canvas.Row(1, 5), (std::vector<COLORREF>{kWhite, kRed, kRed, kRed, kRed}));
    EXPECT_EQ(GetPixel(canvas.dc, 2, 2), kGreen);
    SelectObject(canvas.dc, GetStockObject(DC_BRUSH));
    // The colour is set after DC_BRUSH is selected and still applies, since that brush takes its
    // colour from the context when drawing. The red pen is still selected for the border.
    SetDCBrushColor(canvas.dc, kBlue);
    Rectangle(canvas.dc, 1, 1, 5, 5);
    EXPECT_EQ(GetPixel(canvas.dc, 2, 2), kBlue);

    // A selected pen is not deleted; a stock object never is.
    EXPECT_FALSE(DeleteObject(red));
    SelectObject(canvas.dc, oldPen);
    EXPECT_TRUE(DeleteObject(red));
    // Deleting a stock object reports success but has no effect: the next line still finds the
    // pen.
    EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_PEN)));
    EXPECT_EQ(GetObjectType(GetStockObject(BLACK_PEN)), static_cast<DWORD>(OBJ_PEN));

    LOGPEN pen{};
    const HPEN wide = CreatePen(PS_DASH, 3, kBlue);
    ASSERT_EQ(GetObjectW(wide, sizeof pen, &pen), static_cast<int>(sizeof pen));
    EXPECT_EQ(pen.lopnStyle, static_cast<UINT>(PS_DASH));
    // A pen's width is held in the x of a POINT.
    EXPECT_EQ(pen.lopnWidth.x, 3);
    EXPECT_EQ(pen.lopnColor, kBlue);
    DeleteObject(wide);
    LOGBRUSH brush{};
    ASSERT_EQ(GetObjectW(GetStockObject(NULL_BRUSH), sizeof brush, &brush), static_cast<int>(sizeof brush));
    EXPECT_EQ(brush.lbStyle, static_cast<UINT>(BS_NULL));
    // A value that is not a live handle gives 0, not a crash.
    EXPECT_EQ(GetObjectW(reinterpret_cast<HGDIOBJ>(0x4444), sizeof brush, &brush), 0);
}

TEST(Gdi, OriginsMapLogicalPoints)
{
    Canvas canvas(10, 10);
    SetViewportOrgEx(canvas.dc, 5, 5, nullptr);
    SetWindowOrgEx(canvas.dc, 2, 1, nullptr);
    POINT points[] = {{0, 0}, {3, 4}};
    // Device = logical - window origin + viewport origin. For (0, 0) that is 0 - 2 + 5 = 3 and 0 -
    // 1 + 5 = 4; for (3, 4) it is 6 and 8.
    ASSERT_TRUE(LPtoDP(canvas.dc, points, 2));
    EXPECT_EQ(points[0].x, 3);
    EXPECT_EQ(points[0].y, 4);
    EXPECT_EQ(points[1].x, 6);
    EXPECT_EQ(points[1].y, 8);
    // Logical (2, 1) is the window origin, so it lands on the viewport origin (5, 5). Both origins
    // are reset before reading, otherwise GetPixel would map (5, 5) as well.
    SetPixel(canvas.dc, 2, 1, kRed);
    SetViewportOrgEx(canvas.dc, 0, 0, nullptr);
    SetWindowOrgEx(canvas.dc, 0, 0, nullptr);
    EXPECT_EQ(GetPixel(canvas.dc, 5, 5), kRed);

    EXPECT_EQ(GetDeviceCaps(canvas.dc, LOGPIXELSY), 96);
    EXPECT_EQ(GetDeviceCaps(canvas.dc, BITSPIXEL), 32);
    const HDC display = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(GetDeviceCaps(display, HORZRES), 1920);
    EXPECT_TRUE(DeleteDC(display));
    EXPECT_EQ(CreateDCW(u"WINSPOOL", nullptr, nullptr, nullptr), nullptr);
    // Palettes change nothing on a true-colour screen.
    LOGPALETTE palette{0x300, 1, {{1, 2, 3, 0}}};
    const HPALETTE hpal = CreatePalette(&palette);
    // SelectPalette returns the palette it replaced, so null would mean failure. RealizePalette
    // returns how many entries changed, here none.
    EXPECT_NE(SelectPalette(canvas.dc, hpal, FALSE), nullptr);
    EXPECT_EQ(RealizePalette(canvas.dc), 0u);
    // The default palette goes back in before the created one is deleted.
    SelectPalette(canvas.dc, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), FALSE);
    EXPECT_TRUE(DeleteObject(hpal));
}

TEST(Gdi, FontsFromLogicalFontsUseTheFixedMetrics)
{
    struct Case
    {
        // Heights of -11 and 13 reach the same font from two sides: 11 pixels of character height
        // or 13 of cell height both give height 13, ascent 11 and average 6.
        LONG height;
        LONG weight;
        const char16_t* face;
        LONG tmHeight;
        LONG tmAscent;
        LONG average;
        const char16_t* text;
        // Width of the whole text in pixels. Bold widens "abc" from 17 to 20, and the two Hangul
        // syllables at -12 take 12 each, 24 in all.
        LONG extent;
    } cases[] = {
        {-11, FW_NORMAL, u"MS Shell Dlg", 13, 11, 6, u"abc", 17},
        {-11, FW_BOLD, u"Tahoma", 13, 11, 7, u"abc", 20},
        {-12, FW_NORMAL, u"Tahoma", 14, 11, 7, u"\uD55C\uAE00", 24},
        {13, FW_NORMAL, u"MS Shell Dlg", 13, 11, 6, u"ab", 12},
        {-16, FW_NORMAL, u"Arial", 18, 15, 8, u"a b", 20},
        {16, FW_BOLD, u"System", 16, 13, 8, u"ab", 16},
    };
    Canvas canvas(1, 1);
    for (const Case& c : cases)
    {
        // Lives for one round, so the context has its former font back before the next case
        // selects its own.
        const SelectedFont font(canvas.dc, c.height, 0, c.weight, c.face);
        TEXTMETRICW metrics{};
        ASSERT_TRUE(GetTextMetricsW(canvas.dc, &metrics));
        EXPECT_EQ(metrics.tmHeight, c.tmHeight) << c.height;
        EXPECT_EQ(metrics.tmAscent, c.tmAscent) << c.height;
        EXPECT_EQ(metrics.tmAveCharWidth, c.average) << c.height;
        SIZE size{};
        ASSERT_TRUE(GetTextExtentPoint32W(
            canvas.dc, c.text, static_cast<int>(std::char_traits<char16_t>::length(c.text)), &size));
        EXPECT_EQ(size.cx, c.extent) << c.height;
        // The height of a text is the line height of the font, whichever letters it holds.
        EXPECT_EQ(size.cy, c.tmHeight);
    }
}

// Latin text is proportional, yet the 52 letters still average tmAveCharWidth the way Windows and
// programs derive dialog base units from them, at every size, weight and forced width; a string
// measures as the sum of its parts, which is what the renderer places glyphs by.
TEST(Gdi, LatinTextIsProportionalAndItsLettersAverageTheAverageWidth)
{
    struct Case
    {
        LONG height;
        // 0 takes the font's natural width; the case with 9 forces an average width, and the same
        // rules must hold there.
        LONG width;
        LONG weight;
        const char16_t* face;
    } cases[] = {
        {-11, 0, FW_NORMAL, u"MS Shell Dlg"}, {-13, 0, FW_BOLD, u"Tahoma"},   {-16, 0, FW_NORMAL, u"Arial"},
        {-20, 0, FW_NORMAL, u"Segoe UI"},     {-12, 0, FW_NORMAL, u"Gulim"},  {16, 0, FW_NORMAL, u"System"},
        {-11, 9, FW_NORMAL, u"MS Shell Dlg"}, {-40, 0, FW_NORMAL, u"Tahoma"},
    };
    Canvas canvas(1, 1);
    // Measures with whatever font the context holds at the call, so the same lambda serves each
    // case.
    auto width = [&canvas](std::u16string_view text)
    {
        SIZE size{};
        EXPECT_TRUE(GetTextExtentPoint32W(canvas.dc, text.data(), static_cast<int>(text.size()), &size));
        return static_cast<int>(size.cx);
    };
    for (const Case& c : cases)
    {
        const SelectedFont font(canvas.dc, c.height, c.width, c.weight, c.face);
        TEXTMETRICW metrics{};
        ASSERT_TRUE(GetTextMetricsW(canvas.dc, &metrics));
        SCOPED_TRACE(testing::Message() << c.height << " " << c.width);
        const int letters = width(u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
        // Rounds the mean of the 52 letters to the nearest pixel: dividing by 26 gives twice the
        // mean, and (n + 1) / 2 halves it rounding up. A total of 338 gives 13, then 14 / 2 = 7
        // for a mean of 6.5.
        EXPECT_EQ((letters / 26 + 1) / 2, metrics.tmAveCharWidth);
        EXPECT_LT(width(u"iii"), 3 * metrics.tmAveCharWidth);
        EXPECT_GT(width(u"WWW"), 3 * metrics.tmAveCharWidth);
        EXPECT_LT(width(u"l"), width(u"n"));
        EXPECT_LT(width(u"n"), width(u"m"));
        // Holds only if widths are whole pixels for each character with no kerning between
        // neighbours; otherwise text placed in pieces would drift from its measured width.
        EXPECT_EQ(width(u"Space Remaining"), width(u"Space") + width(u" ") + width(u"Remaining"));
        // Accented letters measure as their own letters, figures alike for columns.
        EXPECT_EQ(width(u"\u00E9\u00C5"), width(u"eA"));
        EXPECT_EQ(width(u"0123456789"), 10 * width(u"0"));
    }
    // Dialog base units do not come from the measure.
    EXPECT_EQ(GetDialogBaseUnits(), MAKELONG(8, 16));
}

TEST(Gdi, LogicalFontsReadBackWithTheirAttributes)
{
    const HFONT font =
        CreateFontW(-11, 0, 900, 900, FW_BOLD, TRUE, TRUE, FALSE, HANGUL_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, u"Gulim");
    LOGFONTW back{};
    ASSERT_EQ(GetObjectW(font, sizeof back, &back), static_cast<int>(sizeof back));
    EXPECT_EQ(back.lfEscapement, 900);
    EXPECT_EQ(back.lfWeight, FW_BOLD);
    // The logical font gives the flags back as 1, while the text metrics further down report the
    // same attributes as 0xFF.
    EXPECT_EQ(back.lfItalic, 1);
    EXPECT_EQ(back.lfUnderline, 1);
    EXPECT_EQ(back.lfCharSet, HANGUL_CHARSET);
    EXPECT_EQ(std::u16string(back.lfFaceName), u"Gulim");
    EXPECT_EQ(GetObjectW(font, 0, nullptr), static_cast<int>(sizeof(LOGFONTW)));

    Canvas canvas(40, 40);
    SelectObject(canvas.dc, font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(canvas.dc, &metrics);
    EXPECT_EQ(metrics.tmItalic, 0xFF);
    EXPECT_EQ(metrics.tmUnderlined, 0xFF);
    EXPECT_EQ(metrics.tmCharSet, HANGUL_CHARSET);
    // Escapement 900 runs upwards: the opaque background stands above the origin.
    Fill(canvas.dc, RECT{0, 0, 40, 40}, kWhite);
    SetBkColor(canvas.dc, kBlue);
    // The text starts at (10, 30) and runs up, with the line height extending to the right. So
    // (11, 29) is inside the background, (11, 30) is just below its start, and (30, 29) lies 20
    // pixels across, past the line height.
    ASSERT_TRUE(TextOutW(canvas.dc, 10, 30, u"ab", 2));
    EXPECT_EQ(GetPixel(canvas.dc, 11, 29), kBlue);
    EXPECT_EQ(GetPixel(canvas.dc, 11, 30), kWhite);
    EXPECT_EQ(GetPixel(canvas.dc, 30, 29), kWhite);
    char16_t face[LF_FACESIZE] = {};
    // The count is the five letters of "Gulim", without the terminator.
    EXPECT_EQ(GetTextFaceW(canvas.dc, LF_FACESIZE, face), 5);
    // The font has to leave the context before it can be deleted.
    SelectObject(canvas.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
}

TEST(Gdi, SystemCheckBoxBitmap)
{
    const HBITMAP boxes = LoadBitmapW(nullptr, MAKEINTRESOURCEW(OBM_CHECKBOXES));
    ASSERT_NE(boxes, nullptr);
    BITMAP info{};
    ASSERT_TRUE(GetObjectW(boxes, sizeof info, &info));
    // The bitmap is a grid of boxes 13 pixels square, four across and three down: 4 * 13 = 52 and
    // 3 * 13 = 39.
    EXPECT_EQ(info.bmWidth, 52);
    EXPECT_EQ(info.bmHeight, 39);
    // Unchecked and checked boxes differ where the mark is; both have a frame.
    const HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, boxes);
    // The second box starts at x = 13, so these are the same corner of two neighbouring boxes.
    EXPECT_EQ(GetPixel(dc, 0, 0), GetPixel(dc, 13, 0));
    EXPECT_EQ(GetPixel(dc, 6, 6), kWhite);
    EXPECT_EQ(GetPixel(dc, 13 + 4, 6), kBlack);
    // Deleting the context releases the bitmap, which is why it can be deleted next without
    // selecting another one first.
    DeleteDC(dc);
    EXPECT_TRUE(DeleteObject(boxes));
    // Clears the error so that the code read below comes from this failed load.
    SetLastError(0);
    EXPECT_EQ(LoadBitmapW(nullptr, MAKEINTRESOURCEW(1)), nullptr);
    EXPECT_EQ(GetLastError(), 1814u);
}

TEST(Gdi, HugeExtentsDrawOnlyTheVisiblePart)
{
    // Drawing walks only what lands on the surface, so these finish at once.
    Canvas canvas(4, 4);
    // The width is 4000000000, more than a 32-bit int holds, so right - left must not be computed
    // in 32 bits before clipping.
    const RECT huge{-2000000000, -2000000000, 2000000000, 2000000000};
    EXPECT_EQ(FillRect(canvas.dc, &huge, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH))), 1);
    EXPECT_EQ(GetPixel(canvas.dc, 3, 3), kWhite);
    // A negative height runs upwards from y = 2: row 2 is painted from x = 2 on, and row 3 stays
    // white.
    EXPECT_TRUE(PatBlt(canvas.dc, 2, 2, 2000000000, -2000000000, BLACKNESS));
    EXPECT_EQ(GetPixel(canvas.dc, 2, 2), kBlack);
    EXPECT_EQ(GetPixel(canvas.dc, 3, 3), kWhite);
    EXPECT_TRUE(Rectangle(canvas.dc, huge.left, huge.top, huge.right, huge.bottom));
    MoveToEx(canvas.dc, -2000000000, 100, nullptr);
    // A line entirely off the surface is still a success; y = 100 is far below the four rows.
    EXPECT_TRUE(LineTo(canvas.dc, 2000000000, 100));  // misses the surface
    // INT_MIN has no positive counterpart in an int, so this width cannot be mirrored by negating
    // it, and the call fails.
    EXPECT_FALSE(PatBlt(canvas.dc, 0, 0, INT_MIN, 1, BLACKNESS));
}
