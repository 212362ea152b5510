// The focused edit's caret as the renderer shows it: where the window manager keeps it, blinking
// without the window painting again, and answered to the input method as the cursor rectangle.
#include <gtest/gtest.h>

#include <QWidget>

#include "qtview/MirrorWidget.h"
#include "qtview/QtViewTestSupport.h"
#include "user/TestDriver.h"

namespace
{

using namespace zt::qtview;
using namespace zt::qtview::testing;
namespace driver = winplatform::testdriver;

// The initializer makes setenv run before main. The last argument, 0, keeps a QT_QPA_PLATFORM
// already set in the environment, so the tests can still be run on another platform.
const bool g_offscreen = setenv("QT_QPA_PLATFORM", "offscreen", 0) == 0;

// MakeWindowWithEdits sets both handles anew for each test's thread. They mean nothing before a
// WindowThread has been built with it.
HWND g_edit = nullptr;
HWND g_rich = nullptr;

// Runs on the WindowThread's own thread, which therefore owns the windows. The focus and the caret
// belong to that thread.
HWND MakeWindowWithEdits()
{
    const HWND top = CreateWindowExW(0, u"#32770", u"carets", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 80, 80, 320,
                                     240, nullptr, nullptr, nullptr, nullptr);
    // The line break counts as two characters in the edit's positions: "hello" is 0 to 4, the
    // break 5 and 6, and "world" starts at 7.
    g_edit = CreateWindowExW(0, u"Edit", u"hello\r\nworld", WS_CHILD | WS_VISIBLE | ES_MULTILINE, 10, 10, 200,
                             80, top, reinterpret_cast<HMENU>(1), nullptr, nullptr);
    g_rich = CreateWindowExW(0, u"RichEdit20W", u"rich text", WS_CHILD | WS_VISIBLE | ES_MULTILINE, 10, 100,
                             200, 60, top, reinterpret_cast<HMENU>(2), nullptr, nullptr);
    SetFocus(g_edit);
    return top;
}

// The caret's rectangle the widget shows and answers the input method.
QRect CaretInWidget(HWND top)
{
    // The renderer has to catch up with the window thread first, or the rectangle could be the one
    // from before the latest change.
    EXPECT_TRUE(SettleRenderer());
    return WithMirror(top,
                      [](QWidget* widget)
                      {
                          const QRect shown = static_cast<MirrorWidget*>(widget)->CaretRect();
                          // An empty rectangle stands for no caret. The input method's answer is
                          // compared only while there is one.
                          if (!shown.isEmpty())
                          {
                              EXPECT_EQ(widget->inputMethodQuery(Qt::ImCursorRectangle).toRect(), shown);
                          }
                          return shown;
                      });
}

// Where a control's client area starts in its top-level window's widget.
QPoint ClientInWidget(HWND top, HWND control)
{
    // Both corners are taken in screen coordinates, so their difference is the control's place
    // inside the widget.
    POINT origin{0, 0};
    ClientToScreen(control, &origin);
    const QPoint widgetCorner = WithMirror(top, [](QWidget* widget) { return widget->geometry().topLeft(); });
    return QPoint(origin.x, origin.y) - widgetCorner;
}

TEST(RendererCaret, TheFocusedEditsCaretShowsAtItsSelectionsEnd)
{
    WindowThread thread(MakeWindowWithEdits);
    // Declared after the thread, so it is destroyed before it.
    const WindowsGoFirst cleanup{thread};
    const HWND top = thread.Window();
    ASSERT_TRUE(SettleRenderer());
    SIZE he{};
    SIZE wo{};
    SIZE world{};
    int lineHeight = 0;
    thread.Run(
        [&]
        {
            // The expected places are measured with the edit's own font. WM_GETFONT answers null
            // for the system font, and without selecting either one the widths would be those of
            // the device context's default font.
            const HDC dc = GetDC(g_edit);
            SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(g_edit, WM_GETFONT, 0, 0))
                                 ? reinterpret_cast<HGDIOBJ>(SendMessageW(g_edit, WM_GETFONT, 0, 0))
                                 : GetStockObject(SYSTEM_FONT));
            GetTextExtentPoint32W(dc, u"he", 2, &he);
            GetTextExtentPoint32W(dc, u"wo", 2, &wo);
            GetTextExtentPoint32W(dc, u"world", 5, &world);
            lineHeight = he.cy;
            ReleaseDC(g_edit, dc);
        });
    struct Case
    {
        int selectFrom;
        int selectTo;
        QPoint at;  // in the edit's client area
    };
    // Position 9 is two characters past the 7 where "world" starts, so it lies after "wo".
    // Position 12 is 7 + 5, the end of the text.
    const Case cases[] = {
        {0, 0, QPoint(0, 0)},
        {2, 2, QPoint(he.cx, 0)},
        {0, 2, QPoint(he.cx, 0)},               // a selection's end
        {9, 9, QPoint(wo.cx, lineHeight)},      // after "wo" of the second line
        {12, 12, QPoint(world.cx, lineHeight)}  // the end of the text
    };
    const QPoint edit = ClientInWidget(top, g_edit);
    for (const Case& row : cases)
    {
        // SendMessageW returns only after the window's thread has handled the message, so the
        // caret read next already follows this selection.
        SendMessageW(g_edit, EM_SETSEL, static_cast<WPARAM>(row.selectFrom), row.selectTo);
        POINT kept{};
        // A caret belongs to its thread's input state, so GetCaretPos has to be asked on the
        // window's thread.
        thread.Run([&] { GetCaretPos(&kept); });
        const QRect shown = CaretInWidget(top);
        EXPECT_EQ(QPoint(kept.x, kept.y), row.at) << row.selectFrom;
        EXPECT_EQ(shown, QRect(edit + row.at, QSize(1, lineHeight))) << row.selectFrom;
    }

    // The rich edit takes it along with the focus; a window without the focus shows none.
    thread.Run([] { SetFocus(g_rich); });
    // Position 4 is after "rich", so the caret's x must be greater than 0.
    SendMessageW(g_rich, EM_SETSEL, 4, 4);
    POINT richCaret{};
    thread.Run([&] { GetCaretPos(&richCaret); });
    EXPECT_GT(richCaret.x, 0);
    EXPECT_EQ(CaretInWidget(top).topLeft(), ClientInWidget(top, g_rich) + QPoint(richCaret.x, richCaret.y));
    // With the focus on the top-level window itself, neither edit has a caret to show.
    thread.Run([top] { SetFocus(top); });
    EXPECT_TRUE(CaretInWidget(top).isEmpty());
    thread.Run([] { SetFocus(g_edit); });
    // Hides are counted, so the one ShowCaret below balances this one HideCaret. Both run on the
    // thread that owns the edit.
    thread.Run([] { HideCaret(g_edit); });
    EXPECT_TRUE(CaretInWidget(top).isEmpty()) << "a hidden caret";
    thread.Run([] { ShowCaret(g_edit); });
    EXPECT_FALSE(CaretInWidget(top).isEmpty());
}

TEST(RendererCaret, BlinkingNeverMakesTheWindowPaint)
{
    WindowThread thread(MakeWindowWithEdits);
    const WindowsGoFirst cleanup{thread};
    const HWND top = thread.Window();
    ASSERT_FALSE(CaretInWidget(top).isEmpty());
    ASSERT_TRUE(WaitForPaint(top, 0, driver::kDefaultWait));
    // The first pictures are taken.
    unsigned painted = PaintCount(top);
    // Waits until the paint count stays the same for 100 ms, for at most 100 rounds or about 10
    // seconds. That count is the baseline for the blinking below, and a late first paint would
    // otherwise be taken for one caused by the caret.
    for (int quiet = 0; quiet < 100; ++quiet)
    {
        Sleep(100);
        if (PaintCount(top) == painted)
        {
            break;
        }
        painted = PaintCount(top);
    }
    bool shown = false;
    bool hidden = false;
    for (int sample = 0; sample < 30 && !(shown && hidden); ++sample)
    {
        // Five samples fall into each blink time, so the 30 samples span about six of them. With a
        // blink time of 500 ms, that is a sample every 100 ms for up to 3 seconds, ending early
        // once both phases were seen.
        Sleep(GetCaretBlinkTime() / 5);
        const bool on =
            WithMirror(top, [](QWidget* widget) { return static_cast<MirrorWidget*>(widget)->CaretShown(); });
        shown = shown || on;
        hidden = hidden || !on;
    }
    EXPECT_TRUE(shown && hidden) << "the caret blinks";
    // The count is still the baseline, although the caret was seen both on and off since then.
    EXPECT_EQ(PaintCount(top), painted) << "drawn over the last picture";
    // Typing moves it; the window paints for the new text, once.
    driver::Type(g_edit, u"x");
    // The typed character has to be handled before the caret is read, or both sides of the
    // comparison could be from before it.
    driver::Settle(top);
    POINT kept{};
    thread.Run([&] { GetCaretPos(&kept); });
    EXPECT_EQ(CaretInWidget(top).topLeft(), ClientInWidget(top, g_edit) + QPoint(kept.x, kept.y));
}

}  // namespace
