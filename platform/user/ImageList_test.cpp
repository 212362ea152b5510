// Image lists: images cut from strips, masks from a mask bitmap, a colour or an icon, and drawing
// through the mask in each style.
#include <gtest/gtest.h>

#include "commctrl.h"
#include "testsupport/TempDir.h"
#include "user/TestIcon.h"
#include "windows.h"

namespace
{

// A memory context over a 32-bit bitmap, filled with one colour.
struct Canvas
{
    Canvas(int cx, int cy, COLORREF fill)
    {
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateBitmap(cx, cy, 1, 32, nullptr);
        SelectObject(dc, bitmap);
        Fill(RECT{0, 0, cx, cy}, fill);
    }
    ~Canvas()
    {
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    void Fill(RECT rect, COLORREF color) const
    {
        const HBRUSH brush = CreateSolidBrush(color);
        FillRect(dc, &rect, brush);
        DeleteObject(brush);
    }
    HDC dc;
    HBITMAP bitmap;
};

constexpr COLORREF kMaskColour = RGB(1, 1, 1);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kGreen = RGB(0, 255, 0);

}  // namespace

TEST(ImageList, AddMaskedCutsTheStripAndDrawsThroughTheMask)
{
    const HIMAGELIST list = ImageList_Create(4, 4, ILC_COLOR32 | ILC_MASK, 2, 1);
    ASSERT_NE(list, nullptr);
    // Two 4 x 4 images in the mask colour, each with a 2 x 2 square in the middle: red, then blue.
    Canvas canvasStrip(8, 4, kMaskColour);
    canvasStrip.Fill(RECT{1, 1, 3, 3}, kRed);
    canvasStrip.Fill(RECT{5, 1, 7, 3}, kBlue);
    const HBITMAP strip = canvasStrip.bitmap;
    EXPECT_EQ(ImageList_AddMasked(list, strip, kMaskColour), 0);
    EXPECT_EQ(ImageList_AddMasked(list, strip, kMaskColour), 2);
    EXPECT_EQ(ImageList_GetImageCount(list), 4);
    int cx = 0;
    int cy = 0;
    ASSERT_TRUE(ImageList_GetIconSize(list, &cx, &cy));
    EXPECT_EQ(cx, 4);
    EXPECT_EQ(cy, 4);

    Canvas canvas(20, 10, kGreen);
    // Transparent: the mask colour never shows, the squares do.
    ASSERT_TRUE(ImageList_Draw(list, 1, canvas.dc, 0, 0, ILD_TRANSPARENT));
    EXPECT_EQ(GetPixel(canvas.dc, 0, 0), kGreen);
    EXPECT_EQ(GetPixel(canvas.dc, 1, 1), kBlue);
    // Normal with a background colour: the masked pixels take it.
    EXPECT_EQ(ImageList_SetBkColor(list, RGB(9, 9, 9)), CLR_NONE);
    ASSERT_TRUE(ImageList_Draw(list, 0, canvas.dc, 5, 0, ILD_NORMAL));
    EXPECT_EQ(GetPixel(canvas.dc, 5, 0), RGB(9, 9, 9));
    EXPECT_EQ(GetPixel(canvas.dc, 6, 1), kRed);
    // The mask itself: black where the image shows.
    ASSERT_TRUE(ImageList_Draw(list, 0, canvas.dc, 10, 0, ILD_MASK));
    EXPECT_EQ(GetPixel(canvas.dc, 10, 0), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(canvas.dc, 11, 1), RGB(0, 0, 0));

    // A list without masks draws its images whole.
    const HIMAGELIST opaque = ImageList_Create(4, 4, ILC_COLOR24, 0, 1);
    EXPECT_EQ(ImageList_AddMasked(opaque, strip, kMaskColour), 0);
    ASSERT_TRUE(ImageList_Draw(opaque, 0, canvas.dc, 15, 0, ILD_TRANSPARENT));
    EXPECT_EQ(GetPixel(canvas.dc, 15, 0), kMaskColour);

    EXPECT_TRUE(ImageList_Remove(list, 0));
    EXPECT_EQ(ImageList_GetImageCount(list), 3);
    EXPECT_TRUE(ImageList_RemoveAll(list));
    EXPECT_EQ(ImageList_GetImageCount(list), 0);
    EXPECT_TRUE(ImageList_Destroy(list));
    EXPECT_TRUE(ImageList_Destroy(opaque));
}

TEST(ImageList, AddTakesAMaskBitmapAndAddIconTheIconsMask)
{
    const HIMAGELIST list = ImageList_Create(2, 2, ILC_COLOR32 | ILC_MASK, 1, 1);
    Canvas image(2, 2, kRed);
    Canvas mask(2, 2, RGB(0, 0, 0));
    mask.Fill(RECT{1, 0, 2, 2}, RGB(255, 255, 255));  // the right column lets the background through
    EXPECT_EQ(ImageList_Add(list, image.bitmap, mask.bitmap), 0);

    // A 2 x 2 icon: red at the top left, the rest transparent.
    testsupport::TempDir dir("imagelist");
    const HICON icon = winplatform::testicon::LoadRedCornerIcon(dir.Path());
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(ImageList_AddIcon(list, icon), 1);

    Canvas canvas(10, 10, kGreen);
    ASSERT_TRUE(ImageList_Draw(list, 0, canvas.dc, 0, 0, ILD_TRANSPARENT));
    EXPECT_EQ(GetPixel(canvas.dc, 0, 0), kRed);
    EXPECT_EQ(GetPixel(canvas.dc, 1, 0), kGreen);
    ASSERT_TRUE(ImageList_Draw(list, 1, canvas.dc, 4, 4, ILD_TRANSPARENT));
    EXPECT_EQ(GetPixel(canvas.dc, 4, 4), kRed);
    EXPECT_EQ(GetPixel(canvas.dc, 5, 4), kGreen);
    EXPECT_EQ(GetPixel(canvas.dc, 4, 5), kGreen);

    // Bad handles and indexes fail as Windows answers them.
    const auto bogus = reinterpret_cast<HIMAGELIST>(0x1234);
    EXPECT_EQ(ImageList_GetImageCount(bogus), 0);
    EXPECT_EQ(ImageList_AddMasked(bogus, nullptr, 0), -1);
    EXPECT_EQ(ImageList_AddIcon(list, reinterpret_cast<HICON>(0x99)), -1);
    EXPECT_FALSE(ImageList_Draw(list, 2, canvas.dc, 0, 0, ILD_NORMAL));
    EXPECT_FALSE(ImageList_Destroy(bogus));
    DestroyIcon(icon);
    ImageList_Destroy(list);
}
