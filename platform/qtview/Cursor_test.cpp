// A program's own cursors show from their pixels with their hot spots; system cursors keep Qt's
// shapes of their kind.
#include <gtest/gtest.h>

#include <QCursor>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include "qtview/IconImage.h"
#include "qtview/QtViewTestSupport.h"

namespace
{

using namespace zt::qtview;
using namespace zt::qtview::testing;

// Evaluated before main, and a platform already chosen in the environment stays in force because
// the last argument is 0.
const bool g_offscreen = setenv("QT_QPA_PLATFORM", "offscreen", 0) == 0;

// CursorOf has to run on the renderer's thread. The result comes back through the captured local,
// which relies on the call having finished before this function returns.
QCursor Shown(HCURSOR cursor)
{
    QCursor shown;
    RunOnRendererThread([&] { shown = CursorOf(cursor); });
    return shown;
}

// A cursor from a colour bitmap (red, a clear column at the right) and its mask.
HCURSOR ColourCursor()
{
    const HDC screen = GetDC(nullptr);
    // Made compatible with the screen's context. A fresh memory context holds a monochrome bitmap,
    // and a bitmap compatible with that one would have no colours.
    const HBITMAP colour = CreateCompatibleBitmap(screen, 24, 24);
    ReleaseDC(nullptr, screen);
    const HDC memory = CreateCompatibleDC(nullptr);
    const HGDIOBJ old = SelectObject(memory, colour);
    const HBRUSH red = CreateSolidBrush(RGB(220, 0, 0));
    RECT all{0, 0, 24, 24};
    FillRect(memory, &all, red);
    DeleteObject(red);
    // The bitmap is taken out of the context before the context is deleted, and is free again for
    // CreateIconIndirect.
    SelectObject(memory, old);
    DeleteDC(memory);
    BYTE maskBits[24 * 4] = {};  // rows WORD-aligned: 24 pixels take 4 bytes with padding
    for (int y = 0; y < 24; ++y)
    {
        // Each row starts at y * 4, and its third byte holds pixels 16 to 23. The colour bitmap is
        // red there too, so only the mask makes the column clear.
        maskBits[y * 4 + 2] = 0xFF;  // pixels 16 to 23 are clear
    }
    const HBITMAP mask = CreateBitmap(24, 24, 1, 1, maskBits);
    // FALSE makes it a cursor, for which the hot spot (12, 5) counts.
    ICONINFO info{FALSE, 12, 5, mask, colour};
    const HICON cursor = CreateIconIndirect(&info);
    // CreateIconIndirect copies both bitmaps, so these remain the caller's to delete.
    DeleteObject(mask);
    DeleteObject(colour);
    return cursor;
}

// 16 x 16 from two planes: a white square of 4 x 4 at the top left, the rest clear.
HCURSOR PlaneCursor()
{
    BYTE andPlane[16 * 2];
    BYTE xorPlane[16 * 2] = {};
    std::fill(std::begin(andPlane), std::end(andPlane), BYTE{0xFF});
    for (int y = 0; y < 4; ++y)
    {
        // The highest bit is the leftmost pixel. For the first four pixels AND is 0 and XOR is 1,
        // which gives white; for the others AND is 1 and XOR is 0, which leaves the screen as it
        // is.
        andPlane[y * 2] = 0x0F;
        xorPlane[y * 2] = 0xF0;
    }
    return CreateCursor(nullptr, 7, 9, 16, 16, andPlane, xorPlane);
}

TEST(RendererCursors, AProgramsCursorShowsFromItsPixelsWithItsHotSpot)
{
    StartRenderer();
    ASSERT_TRUE(RendererRunning());
    struct Case
    {
        const char* made;
        HCURSOR cursor;
        QPoint hotSpot;
        QSize size;
        QPoint opaque;
        QColor colour;
        QPoint clear;
    };
    // Each clear point lies outside the drawn part: (10, 10) is beyond the 4 x 4 square, and (20,
    // 4) is in the masked column 16 to 23.
    const Case cases[] = {
        {"a module's cursor resource", LoadCursorW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(400)),
         QPoint(3, 4), QSize(32, 32), QPoint(2, 2), QColor(0, 0, 0), QPoint(20, 20)},
        {"CreateCursor", PlaneCursor(), QPoint(7, 9), QSize(16, 16), QPoint(1, 1), QColor(255, 255, 255),
         QPoint(10, 10)},
        {"CreateIconIndirect", ColourCursor(), QPoint(12, 5), QSize(24, 24), QPoint(4, 4), QColor(220, 0, 0),
         QPoint(20, 4)},
    };
    for (const Case& row : cases)
    {
        ASSERT_NE(row.cursor, nullptr) << row.made;
        const QCursor shown = Shown(row.cursor);
        EXPECT_EQ(shown.shape(), Qt::BitmapCursor) << row.made;
        EXPECT_EQ(shown.hotSpot(), row.hotSpot) << row.made;
        const QImage image = shown.pixmap().toImage();
        EXPECT_EQ(image.size(), row.size) << row.made;
        EXPECT_EQ(image.pixelColor(row.opaque), row.colour) << row.made;
        // Only the alpha is compared, since the colour of a fully clear pixel does not show.
        EXPECT_EQ(image.pixelColor(row.clear).alpha(), 0) << row.made;
    }
    EXPECT_EQ(Shown(LoadCursorW(nullptr, IDC_IBEAM)).shape(), Qt::IBeamCursor);
    EXPECT_EQ(Shown(nullptr).shape(), Qt::BlankCursor);
    // A width of 0 is refused with an error before there is any cursor.
    EXPECT_EQ(CreateCursor(nullptr, 0, 0, 0, 16, nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // The mask is required even when there is no colour bitmap.
    ICONINFO noMask{FALSE, 0, 0, nullptr, nullptr};
    EXPECT_EQ(CreateIconIndirect(&noMask), nullptr);

    // SetCursor shows it on the widgets.
    const HCURSOR own = cases[1].cursor;
    // The window has to belong to a running thread, because SetCursor is called on that thread
    // below.
    WindowThread thread(
        []
        {
            return CreateWindowExW(0, u"#32770", u"cursor", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 200,
                                   100, nullptr, nullptr, nullptr, nullptr);
        });
    // Settled once so that the widget exists, and again after SetCursor so that the change has
    // reached it.
    ASSERT_TRUE(SettleRenderer());
    thread.Run([own] { SetCursor(own); });
    ASSERT_TRUE(SettleRenderer());
    const QPoint hot =
        WithMirror(thread.Window(), [](QWidget* widget) { return widget->cursor().hotSpot(); });
    EXPECT_EQ(hot, QPoint(7, 9));
    // The cursors are destroyed last, after the widget showing one of them has been read.
    for (const Case& row : cases)
    {
        DestroyCursor(row.cursor);
    }
}

}  // namespace
