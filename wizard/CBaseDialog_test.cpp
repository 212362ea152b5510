// The dialog base's layout scale on the window manager, and the page bitmaps laid out through it.
#include <gtest/gtest.h>

#include "config/ConfigTestBitmaps.h"
#include "config/ConfigTestSupport.h"
#include "machine/Machine.h"
#include "wizard/CBaseDialog.h"

namespace
{

std::string Rect(const RECT& rect)
{
    return std::to_string(rect.left) + "," + std::to_string(rect.top) + "," + std::to_string(rect.right) +
           "," + std::to_string(rect.bottom);
}

constexpr UINT SystemFontPage = 100;
constexpr UINT ReferenceFontPage = 101;

}  // namespace

TEST(WizardBaseDialog, MapsDialogUnitsThroughTheReferenceFontsBaseUnits)
{
    CWinApp app(u"BaseDialog");
    struct Case
    {
        UINT page;
        RECT units;
        const char* pixels;
    } cases[] = {
        // The system font's 8 x 16 against the reference's 6 x 13.
        {SystemFontPage, {0, 0, 4, 8}, "0,0,6,13"},
        {SystemFontPage, {10, 20, 260, 36}, "15,33,390,59"},
        // A template in the reference font keeps its own conversion.
        {ReferenceFontPage, {10, 20, 260, 36}, "15,33,390,59"},
        {ReferenceFontPage, {0, 0, 4, 8}, "0,0,6,13"},
    };
    for (const Case& c : cases)
    {
        CBaseDialog dialog(c.page);
        ASSERT_TRUE(dialog.Create(c.page));
        RECT rect = c.units;
        dialog.MapDialogRectScaled(&rect);
        EXPECT_EQ(Rect(rect), c.pixels) << "page " << c.page << " " << Rect(c.units);
        dialog.DestroyWindow();
    }
}

// A top bar of 36 dialog units across a page whose template has no font: 59 pixels high (72 in the
// page's own units, scaled to the reference font) across the client area, itself laid out in the
// reference font's units (520 x 300 in the system font's), filled by the candidate nearest that
// size at the screen's depth.
TEST(ConfigPagesWindows, GetBitmapSizesAndAnchorsATopBarOnAScaledDialog)
{
    CWinApp app(u"BaseDialog");
    DistributionFolder folder("bars");
    folder.Write("wide.bmp", BmpFileBytes(750, 90, 24));
    folder.Write("bar.bmp", BmpFileBytes(500, 60, 24));
    folder.Write("bar16.bmp", BmpFileBytes(500, 60, 16));
    const BitmapLayout topBar{{0, 0, 0, 36}, {AnchorLeft, AnchorRight, AnchorTop, AnchorNone}};
    const BitmapLayout fullScreen{{0, 0, 0, 0}, {AnchorLeft, AnchorRight, AnchorTop, AnchorBottom}};
    const BitmapLayout aspectRight{{0, 0, 0, 36}, {AnchorLeft, AnchorAspect, AnchorTop, AnchorNone}};

    CConfigInfo::DialogInfo info(nullptr, u"ConfirmStart");
    info.AddBitmap({}, nullptr, {folder.Root() + u"wide.bmp", folder.Root() + u"bar.bmp"}, topBar);
    info.AddBitmap({}, nullptr, {folder.Root() + u"wide.bmp"}, fullScreen);
    info.AddBitmap({}, nullptr, {folder.Root() + u"wide.bmp"}, aspectRight);
    info.AddBitmap({}, nullptr, {folder.Root() + u"bar.bmp", folder.Root() + u"bar16.bmp"}, topBar);

    CBaseDialog page(SystemFontPage);
    ASSERT_TRUE(page.Create(SystemFontPage));
    RECT client{};
    ::GetClientRect(page.m_hWnd, &client);
    ASSERT_EQ(Rect(client), "0,0,390,244");

    HBITMAP bitmap = nullptr;
    RECT target{};
    RECT source{};
    ASSERT_TRUE(info.GetBitmap(0, page.m_hWnd, &bitmap, &target, &source));
    EXPECT_EQ(Rect(target), "0,0,390,59");
    EXPECT_EQ(Rect(source), "0,0,500,60");
    BITMAP chosen{};
    ASSERT_NE(GetObjectW(bitmap, sizeof(chosen), &chosen), 0);
    EXPECT_EQ(chosen.bmWidth, 500);
    // The choice is made once; later calls hand out the same bitmap.
    HBITMAP again = nullptr;
    ASSERT_TRUE(info.GetBitmap(0, page.m_hWnd, &again, nullptr, nullptr));
    EXPECT_EQ(again, bitmap);

    ASSERT_TRUE(info.GetBitmap(1, page.m_hWnd, nullptr, &target, nullptr));
    EXPECT_EQ(Rect(target), "0,0,390,244") << "the whole client area";
    ASSERT_TRUE(info.GetBitmap(2, page.m_hWnd, nullptr, &target, nullptr));
    EXPECT_EQ(Rect(target), "0,0,492,59") << "the width from the height and 750 x 90";

    // On a 16-bit screen the 16-bit bitmap of the same size wins.
    winplatform::Machine::Current().SetSetting("System", "ColorDepth", "16");
    ASSERT_TRUE(info.GetBitmap(3, page.m_hWnd, &bitmap, &target, nullptr));
    winplatform::Machine::Current().SetSetting("System", "ColorDepth", "32");
    ASSERT_NE(GetObjectW(bitmap, sizeof(chosen), &chosen), 0);
    EXPECT_EQ(chosen.bmBitsPixel, 16);

    // No target asked for and nothing loaded yet: nothing is chosen.
    info.AddBitmap({}, nullptr, {folder.Root() + u"bar.bmp"}, topBar);
    EXPECT_FALSE(info.GetBitmap(4, page.m_hWnd, &bitmap, nullptr, &source));
    EXPECT_EQ(bitmap, nullptr);
    EXPECT_FALSE(info.GetBitmap(5, page.m_hWnd, &bitmap, &target, &source)) << "out of range";
    page.DestroyWindow();
}

// A window that is no dialog of the base keeps the window's own conversion.
TEST(ConfigPagesWindows, GetBitmapOnAPlainDialogUsesItsOwnDialogUnits)
{
    CWinApp app(u"BaseDialog");
    CBaseDialog registersTheScale(SystemFontPage);
    DistributionFolder folder("plain");
    folder.Write("bar.bmp", BmpFileBytes(500, 60, 24));
    BitmapInfo bar({}, nullptr, {folder.Root() + u"bar.bmp"},
                   BitmapLayout{{0, 0, 0, 36}, {AnchorLeft, AnchorRight, AnchorTop, AnchorNone}});
    CDialog plain(SystemFontPage);
    ASSERT_TRUE(plain.Create(SystemFontPage));
    RECT target{};
    ASSERT_TRUE(bar.GetBitmap(plain.m_hWnd, nullptr, &target, nullptr));
    EXPECT_EQ(Rect(target), "0,0,520,72");
    plain.DestroyWindow();
}
