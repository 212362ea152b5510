// A rich edit as the renderer shows it: each piece in its own face and size, and a click on a link
// piece through the widget tells the parent EN_LINK as the same click of the test driver does.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>

#include <algorithm>

#include "qtview/QtViewTestSupport.h"
#include "richedit.h"
#include "user/TestDriver.h"

namespace
{

using namespace zt::qtview;
using namespace zt::qtview::testing;
namespace driver = winplatform::testdriver;

const bool g_offscreen = setenv("QT_QPA_PLATFORM", "offscreen", 0) == 0;

MessageLog g_links;  // EN_LINK: the mouse message, and the link's range as MAKELONG(min, max)
HWND g_rich = nullptr;

LRESULT CALLBACK LinkParent(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lParam)->code == EN_LINK)
    {
        const auto* link = reinterpret_cast<const ENLINK*>(lParam);
        g_links.Add(WM_NOTIFY, link->msg, MAKELONG(link->chrg.cpMin, link->chrg.cpMax));
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// "Ab " small in Tahoma, "AB" large in Courier New, then " here" small where "here" (6 to 10) is a
// link.
HWND MakeWindowWithRichEdit()
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = LinkParent;
    windowClass.lpszClassName = u"LinkParent";
    RegisterClassExW(&windowClass);
    const HWND top = CreateWindowExW(0, u"LinkParent", u"rich", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 70, 70, 320,
                                     200, nullptr, nullptr, nullptr, nullptr);
    g_rich = CreateWindowExW(0, u"RichEdit20W", u"", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY, 10,
                             10, 280, 100, top, reinterpret_cast<HMENU>(1), nullptr, nullptr);
    SetWindowTextW(
        g_rich, uR"({\rtf1{\fonttbl{\f0 Tahoma;}{\f1 Courier New;}}\f0\fs16 Ab \f1\fs40 AB\f0\fs16  here})");
    SendMessageW(g_rich, EM_SETSEL, 6, 10);
    CHARFORMAT2W link{};
    link.cbSize = sizeof link;
    link.dwMask = CFM_LINK;
    link.dwEffects = CFE_LINK;
    SendMessageW(g_rich, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&link));
    SendMessageW(g_rich, EM_SETSEL, 0, 0);
    SendMessageW(g_rich, EM_SETEVENTMASK, 0, ENM_LINK);
    return top;
}

// A character's place on the screen (the middle of its cell's upper part).
POINT ScreenPointOf(LONG index)
{
    POINTL at{};
    SendMessageW(g_rich, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&at), index);
    POINT point{at.x + 2, at.y + 4};
    ClientToScreen(g_rich, &point);
    return point;
}

// The tallest run of dark pixels' rows between two columns of the picture.
int InkHeight(const QImage& image, int left, int right)
{
    int top = image.height();
    int bottom = -1;
    for (int y = 0; y < image.height(); ++y)
    {
        for (int x = left; x < right; ++x)
        {
            if (qGray(image.pixel(x, y)) < 100)
            {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    return bottom < top ? 0 : bottom - top + 1;
}

TEST(RendererRichEdit, PiecesShowInTheirOwnFaceAndSize)
{
    WindowThread thread(MakeWindowWithRichEdit);
    const WindowsGoFirst cleanup{thread};
    const HWND top = thread.Window();
    ASSERT_TRUE(SettleRenderer());
    const QImage picture = WithMirror(top, [](QWidget* widget) { return widget->grab().toImage(); });
    const QPoint corner = WithMirror(top, [](QWidget* widget) { return widget->geometry().topLeft(); });
    auto column = [&](LONG index) { return ScreenPointOf(index).x - 2 - corner.x(); };
    const int small = InkHeight(picture, column(0), column(2));
    const int large = InkHeight(picture, column(3), column(5));
    EXPECT_GT(small, 4);
    EXPECT_GT(large, 2 * small) << "20 points against 8";
}

TEST(RendererRichEdit, AClickOnALinkPieceTellsTheParentAsTheDriversClickDoes)
{
    WindowThread thread(MakeWindowWithRichEdit);
    const WindowsGoFirst cleanup{thread};
    const HWND top = thread.Window();
    ASSERT_TRUE(SettleRenderer());
    const POINT link = ScreenPointOf(8);
    RunOnRendererThread(
        [top, link]
        {
            QWidget* widget = MirrorOf(top);
            const QPoint global(link.x, link.y);
            const QPoint local = global - widget->geometry().topLeft();
            QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                              Qt::NoModifier);
            QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                                Qt::NoModifier);
            QApplication::sendEvent(widget, &press);
            QApplication::sendEvent(widget, &release);
        });
    for (int pass = 0; pass < 3; ++pass)
    {
        driver::Settle(top);
    }
    // The buttons' notices (the cursor's and the moves' come as the pointer goes).
    auto buttons = []
    {
        std::vector<Seen> seen = g_links.Of({WM_NOTIFY});
        seen.erase(std::remove_if(seen.begin(), seen.end(),
                                  [](const Seen& notice) {
                                      return notice.wParam != WM_LBUTTONDOWN && notice.wParam != WM_LBUTTONUP;
                                  }),
                   seen.end());
        return seen;
    };
    const LPARAM range = MAKELONG(6, 10);
    const std::vector<Seen> clicked = buttons();
    EXPECT_EQ(clicked,
              (std::vector<Seen>{{WM_NOTIFY, WM_LBUTTONDOWN, range}, {WM_NOTIFY, WM_LBUTTONUP, range}}));
    EXPECT_FALSE(g_links.Of({WM_NOTIFY}).empty());

    g_links.Clear();
    ASSERT_TRUE(driver::ClickAt(link));
    driver::Settle(top);
    EXPECT_EQ(buttons(), clicked);

    // Beside the link nothing is said.
    g_links.Clear();
    ASSERT_TRUE(driver::ClickAt(ScreenPointOf(1)));
    driver::Settle(top);
    EXPECT_TRUE(g_links.Of({WM_NOTIFY}).empty());
}

}  // namespace
