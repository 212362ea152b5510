// user32's drawing over GDI: DrawText's layout (read back from the recorded text runs), edges,
// icons and state images.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/TempDir.h"
#include "user/Gdi.h"
#include "user/TestIcon.h"
#include "windows.h"

namespace
{

// A 100 x 100 memory context with 8-point MS Shell Dlg: letters 6 pixels wide on average (a, b 6,
// c 5, f 3, i 2, space 3), lines 13 high.
struct TextCanvas
{
    TextCanvas()
    {
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateBitmap(100, 100, 1, 32, nullptr);
        SelectObject(dc, bitmap);
        font = CreateFontW(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"MS Shell Dlg");
        SelectObject(dc, font);
    }
    ~TextCanvas()
    {
        DeleteDC(dc);
        DeleteObject(bitmap);
        DeleteObject(font);
    }
    std::vector<winplatform::TextRun>& Runs() const { return winplatform::FindDc(dc)->target->texts; }
    HDC dc;
    HBITMAP bitmap;
    HFONT font;
};

std::string Narrow(const std::u16string& text)
{
    return std::string(text.begin(), text.end());
}

}  // namespace

TEST(DrawText, LayoutTable)
{
    struct Case
    {
        const char16_t* text;
        UINT format;
        RECT rect;
        int result;
        std::vector<std::string> lines;  // drawn runs, in order
        std::vector<int> xs;             // their left edges ({} when not checked)
        int underline;                   // of the first run
    } cases[] = {
        {u"one two three", DT_WORDBREAK, {0, 0, 50, 100}, 26, {"one two", "three"}, {0, 0}, -1},
        {u"first\r\nsecond\nthird", 0, {0, 0, 100, 100}, 39, {"first", "second", "third"}, {}, -1},
        {u"a\r\nb", DT_SINGLELINE, {0, 0, 100, 100}, 13, {"a\r\nb"}, {}, -1},
        {u"&File", 0, {0, 0, 100, 20}, 13, {"File"}, {}, 0},
        {u"Save &As", DT_HIDEPREFIX, {0, 0, 100, 20}, 13, {"Save As"}, {}, -1},
        {u"A && B", 0, {0, 0, 100, 20}, 13, {"A & B"}, {}, -1},
        {u"&File", DT_NOPREFIX, {0, 0, 100, 20}, 13, {"&File"}, {}, -1},
        {u"abcdefghij", DT_WORD_ELLIPSIS, {0, 0, 36, 20}, 13, {"abcd..."}, {}, -1},
        {u"abcdefghij", DT_END_ELLIPSIS | DT_SINGLELINE, {0, 0, 42, 20}, 13, {"abcdef..."}, {}, -1},
        {u"C:\\dir\\sub\\file.txt",
         DT_PATH_ELLIPSIS | DT_SINGLELINE,
         {0, 0, 60, 20},
         13,
         {"C:\\...\\file.txt"},
         {},
         -1},
        {u"ab", DT_CENTER, {0, 0, 60, 20}, 13, {"ab"}, {24}, -1},
        {u"ab", DT_RIGHT, {0, 0, 60, 20}, 13, {"ab"}, {48}, -1},
        {u"ab", DT_SINGLELINE | DT_VCENTER, {0, 0, 60, 33}, 23, {"ab"}, {}, -1},
        {u"ab", DT_SINGLELINE | DT_BOTTOM, {0, 0, 60, 33}, 33, {"ab"}, {}, -1},
        // An edit control breaks long words and shows no line cut at the bottom.
        {u"abcdefghijkl", DT_WORDBREAK | DT_EDITCONTROL, {0, 0, 36, 20}, 26, {"abcdef"}, {}, -1},
        {u"abcdefghijkl", DT_WORDBREAK, {0, 0, 36, 20}, 13, {"abcdefghijkl"}, {}, -1},
        // Tab stops are eight average characters apart, reached with spaces.
        {u"a\tb", DT_EXPANDTABS, {0, 0, 100, 20}, 13, {"a              b"}, {}, -1},
    };
    for (const Case& c : cases)
    {
        TextCanvas canvas;
        RECT rect = c.rect;
        EXPECT_EQ(DrawTextW(canvas.dc, c.text, -1, &rect, c.format), c.result) << Narrow(c.text);
        const auto& runs = canvas.Runs();
        std::vector<std::string> lines;
        for (const auto& run : runs)
        {
            lines.push_back(Narrow(run.text));
        }
        EXPECT_EQ(lines, c.lines) << Narrow(c.text);
        for (size_t i = 0; i < c.xs.size() && i < runs.size(); ++i)
        {
            EXPECT_EQ(runs[i].origin.x, c.xs[i]) << Narrow(c.text);
        }
        if (!runs.empty())
        {
            EXPECT_EQ(runs[0].underline, c.underline) << Narrow(c.text);
        }
    }
}

TEST(DrawText, CalcRectMeasuresWithoutDrawing)
{
    struct Case
    {
        const char16_t* text;
        UINT format;
        RECT rect;
        RECT expected;
    } cases[] = {
        {u"Hello", DT_SINGLELINE, {10, 10, 10, 10}, {10, 10, 34, 23}},
        {u"one two three", DT_WORDBREAK, {0, 0, 50, 0}, {0, 0, 39, 26}},
        // A word wider than the rectangle widens it.
        {u"abcdefghij x", DT_WORDBREAK, {0, 0, 30, 0}, {0, 0, 49, 26}},
        {u"&&&Open", 0, {0, 0, 0, 0}, {0, 0, 33, 13}},
    };
    for (const Case& c : cases)
    {
        TextCanvas canvas;
        RECT rect = c.rect;
        DrawTextW(canvas.dc, c.text, -1, &rect, c.format | DT_CALCRECT);
        EXPECT_TRUE(EqualRect(&rect, &c.expected)) << Narrow(c.text) << ": " << rect.left << "," << rect.top
                                                   << "," << rect.right << "," << rect.bottom;
        EXPECT_TRUE(canvas.Runs().empty());
    }
}

TEST(DrawText, ExFormWithMarginsAndModifiedString)
{
    TextCanvas canvas;
    char16_t buffer[32] = u"abcdefghij";
    DRAWTEXTPARAMS params{sizeof params, 0, 5, 3, 0};
    RECT rect{0, 0, 50, 20};
    EXPECT_EQ(
        DrawTextExW(canvas.dc, buffer, -1, &rect, DT_SINGLELINE | DT_END_ELLIPSIS | DT_MODIFYSTRING, &params),
        13);
    EXPECT_EQ(std::u16string(buffer), u"abcdef...");
    EXPECT_EQ(params.uiLengthDrawn, 10u);
    ASSERT_EQ(canvas.Runs().size(), 1u);
    EXPECT_EQ(canvas.Runs()[0].origin.x, 5);
    params.cbSize = 4;
    SetLastError(0);
    EXPECT_EQ(DrawTextExW(canvas.dc, buffer, -1, &rect, 0, &params), 0);
    EXPECT_EQ(GetLastError(), 87u);
    EXPECT_EQ(DrawTextW(reinterpret_cast<HDC>(0x1234), u"x", 1, &rect, 0), 0);
}

TEST(Drawing, EdgesInTheirSystemColours)
{
    TextCanvas canvas;
    RECT rect{0, 0, 10, 10};
    ASSERT_TRUE(DrawEdge(canvas.dc, &rect, EDGE_SUNKEN, BF_RECT | BF_ADJUST | BF_MIDDLE));
    EXPECT_EQ(GetPixel(canvas.dc, 0, 0), GetSysColor(COLOR_3DSHADOW));
    EXPECT_EQ(GetPixel(canvas.dc, 9, 9), GetSysColor(COLOR_3DHIGHLIGHT));
    EXPECT_EQ(GetPixel(canvas.dc, 1, 1), GetSysColor(COLOR_3DDKSHADOW));
    EXPECT_EQ(GetPixel(canvas.dc, 8, 8), GetSysColor(COLOR_3DLIGHT));
    EXPECT_EQ(GetPixel(canvas.dc, 5, 5), GetSysColor(COLOR_3DFACE));
    const RECT inside{2, 2, 8, 8};
    EXPECT_TRUE(EqualRect(&rect, &inside));
    RECT raised{20, 0, 30, 10};
    DrawEdge(canvas.dc, &raised, EDGE_RAISED, BF_TOP);
    EXPECT_EQ(GetPixel(canvas.dc, 25, 0), GetSysColor(COLOR_3DLIGHT));
    EXPECT_EQ(GetPixel(canvas.dc, 25, 1), GetSysColor(COLOR_3DHIGHLIGHT));
    EXPECT_EQ(GetPixel(canvas.dc, 29, 5), RGB(0, 0, 0));  // no right side asked
}

TEST(Drawing, IconsThroughTheirMaskAndState)
{
    // A 2 x 2 icon: red at the top left, the rest transparent.
    testsupport::TempDir dir("icons");
    const HICON icon = winplatform::testicon::LoadRedCornerIcon(dir.Path());
    ASSERT_NE(icon, nullptr);

    TextCanvas canvas;
    RECT all{0, 0, 100, 100};
    FillRect(canvas.dc, &all, reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1)));
    ASSERT_TRUE(DrawIconEx(canvas.dc, 10, 10, icon, 0, 0, 0, nullptr, DI_NORMAL));
    EXPECT_EQ(GetPixel(canvas.dc, 10, 10), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(canvas.dc, 11, 10), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(canvas.dc, 10, 11), RGB(255, 255, 255));
    // Stretched to 4 x 4, the red pixel covers the top-left quarter.
    ASSERT_TRUE(DrawIconEx(canvas.dc, 20, 20, icon, 4, 4, 0, nullptr, DI_NORMAL));
    EXPECT_EQ(GetPixel(canvas.dc, 21, 21), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(canvas.dc, 22, 21), RGB(255, 255, 255));
    ASSERT_TRUE(DrawStateW(canvas.dc, nullptr, nullptr, reinterpret_cast<LPARAM>(icon), 0, 30, 30, 0, 0,
                           DST_ICON | DSS_NORMAL));
    EXPECT_EQ(GetPixel(canvas.dc, 30, 30), RGB(255, 0, 0));
    // Disabled, the icon's ink is embossed: highlight one pixel down and right, shadow over it; the
    // transparent rest leaves the background alone.
    ASSERT_TRUE(DrawStateW(canvas.dc, nullptr, nullptr, reinterpret_cast<LPARAM>(icon), 0, 60, 60, 0, 0,
                           DST_ICON | DSS_DISABLED));
    EXPECT_EQ(GetPixel(canvas.dc, 60, 60), GetSysColor(COLOR_3DSHADOW));
    EXPECT_EQ(GetPixel(canvas.dc, 61, 61), GetSysColor(COLOR_3DHIGHLIGHT));
    EXPECT_EQ(GetPixel(canvas.dc, 61, 60), RGB(255, 255, 255));
    // A stock icon carries no pixels: nothing drawn, no failure.
    EXPECT_TRUE(
        DrawIconEx(canvas.dc, 50, 50, LoadIconW(nullptr, IDI_APPLICATION), 0, 0, 0, nullptr, DI_NORMAL));
    EXPECT_FALSE(DrawIconEx(canvas.dc, 0, 0, reinterpret_cast<HICON>(0x99), 0, 0, 0, nullptr, DI_NORMAL));
    DestroyIcon(icon);
    // Loaded at 4 x 4, the icon is that size: drawn at its own size, its image is stretched.
    const HICON larger = winplatform::testicon::LoadRedCornerIcon(dir.Path(), 4);
    ASSERT_NE(larger, nullptr);
    ASSERT_TRUE(DrawIconEx(canvas.dc, 80, 80, larger, 0, 0, 0, nullptr, DI_NORMAL));
    EXPECT_EQ(GetPixel(canvas.dc, 81, 81), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(canvas.dc, 82, 81), RGB(255, 255, 255));
    DestroyIcon(larger);

    // Disabled text is embossed: highlight one pixel down and right, then shadow.
    canvas.Runs().clear();
    ASSERT_TRUE(DrawStateW(canvas.dc, nullptr, nullptr, reinterpret_cast<LPARAM>(u"&Go"), 0, 5, 5, 0, 0,
                           DST_PREFIXTEXT | DSS_DISABLED));
    ASSERT_EQ(canvas.Runs().size(), 2u);
    EXPECT_EQ(canvas.Runs()[0].color, GetSysColor(COLOR_3DHIGHLIGHT));
    EXPECT_EQ(canvas.Runs()[0].origin.x, 6);
    EXPECT_EQ(canvas.Runs()[1].color, GetSysColor(COLOR_3DSHADOW));
    EXPECT_EQ(Narrow(canvas.Runs()[1].text), "Go");
    EXPECT_EQ(canvas.Runs()[1].underline, 0);
    // A complex image draws through the callback at the image's place.
    auto callback = [](HDC hdc, LPARAM, WPARAM, int, int) -> BOOL
    { return SetPixel(hdc, 0, 0, RGB(0, 0, 255)) != CLR_INVALID; };
    ASSERT_TRUE(DrawStateW(canvas.dc, nullptr, callback, 0, 0, 40, 41, 3, 3, DST_COMPLEX));
    EXPECT_EQ(GetPixel(canvas.dc, 40, 41), RGB(0, 0, 255));
}

TEST(DrawText, SurfacesKeepWhatShowsNotTheirHistory)
{
    TextCanvas canvas;
    RECT all{0, 0, 100, 100};
    for (int i = 0; i < 3; ++i)
    {
        FillRect(canvas.dc, &all, reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1)));
        RECT rect = all;
        DrawTextW(canvas.dc, u"again", -1, &rect, 0);
    }
    EXPECT_EQ(canvas.Runs().size(), 1u);
    // An opaque run hides the one beneath it; a transparent one does not.
    TextOutW(canvas.dc, 0, 0, u"cover", 5);
    EXPECT_EQ(canvas.Runs().size(), 1u);
    SetBkMode(canvas.dc, TRANSPARENT);
    TextOutW(canvas.dc, 0, 0, u"over", 4);
    EXPECT_EQ(canvas.Runs().size(), 2u);
    // A copy over the area replaces them; an inverting blit leaves them.
    PatBlt(canvas.dc, 0, 0, 100, 100, DSTINVERT);
    EXPECT_EQ(canvas.Runs().size(), 2u);
    PatBlt(canvas.dc, 0, 0, 100, 100, WHITENESS);
    EXPECT_TRUE(canvas.Runs().empty());
}
