// Popup menus shown by the renderer: a program's context menu and a menu bar's menus opened, clicked,
// walked with keys and cancelled through their widgets, ending as the headless driver's choice does.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include "qtview/QtViewTestSupport.h"
#include "user/TestDriver.h"

namespace
{

using namespace zt::qtview;
using namespace zt::qtview::testing;
namespace driver = winplatform::testdriver;

// Drives popup menus through Qt widgets on the renderer's thread and checks what the owner's
// window procedure receives. The owner lives on its own thread, where TrackPopupMenu blocks in the
// menu's loop, so the test thread posts the request, waits for a widget, sends mouse or key
// events, and waits for the loop to end. Results come back through g_log and g_returned, which
// should be read only after that wait. The platform variable is set during static initialization,
// before a QApplication can read it in main; overwrite is 0, so a value already in the environment
// stays.
const bool g_offscreen = setenv("QT_QPA_PLATFORM", "offscreen", 0) == 0;

// Only the owner's procedure handles this. The point is packed as two 16-bit halves, so
// coordinates must fit a signed short.
constexpr UINT kOpenMenu = WM_APP + 1;  // wParam: TPM_* flags; lParam: the screen point
constexpr COLORREF kOwnerDrawn = RGB(200, 0, 0);
constexpr COLORREF kOwnerDrawnHot = RGB(0, 0, 200);

MessageLog g_log;
HMENU g_menu = nullptr;
// Written on the owner's thread after TrackPopupMenu returns, read on the test's thread. It is not
// reset between menus, so it holds the last result until the next menu ends.
std::atomic<UINT> g_returned{0};

// Runs on the owner's thread. It logs before it handles, so a message is on record even while the
// menu's loop is still running inside kOpenMenu.
LRESULT CALLBACK MenuOwner(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // lParam is kept only for the two messages whose value the tests compare; for the rest it may
    // be a pointer that differs from run to run, so 0 is stored.
    g_log.Add(message, wParam, (message == WM_COMMAND || message == WM_INITMENUPOPUP) ? lParam : 0);
    switch (message)
    {
        case WM_MEASUREITEM:
        {
            auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
            measure->itemWidth = 90;
            measure->itemHeight = 24;
            return TRUE;
        }
        case WM_DRAWITEM:
        {
            const auto* draw = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            // The fill colour shows the selection state, so one pixel of the widget's picture
            // tells whether the item was drawn as selected.
            const HBRUSH brush =
                CreateSolidBrush((draw->itemState & ODS_SELECTED) ? kOwnerDrawnHot : kOwnerDrawn);
            FillRect(draw->hDC, &draw->rcItem, brush);
            DeleteObject(brush);
            return TRUE;
        }
        case kOpenMenu:
            // Blocks until the menu ends. With TPM_RETURNCMD the result is the chosen item's id,
            // or 0 on cancel; without it the choice arrives as WM_COMMAND. The casts to short keep
            // the sign of a negative coordinate, which LOWORD and HIWORD alone would lose.
            g_returned = static_cast<UINT>(
                TrackPopupMenu(g_menu, static_cast<UINT>(wParam), static_cast<short>(LOWORD(lParam)),
                               static_cast<short>(HIWORD(lParam)), 0, window, nullptr));
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

// Positions: 0 Open, 1 a separator, 2 Save (grayed), 3 Wrap (checked), 4 More (a submenu with
// Deep), 5 an owner-drawn item.
HMENU MakeContextMenu()
{
    const HMENU more = CreatePopupMenu();
    AppendMenuW(more, MF_STRING, 21, u"&Deep");
    const HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 10, u"&Open\tCtrl+O");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | MF_GRAYED, 11, u"&Save");
    AppendMenuW(menu, MF_STRING | MF_CHECKED, 12, u"&Wrap");
    // MF_POPUP hands the submenu to its parent, so destroying the parent frees both.
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(more), u"&More");
    // For an owner-drawn item the last argument is data for the owner, not text. MenuOwner does
    // not read it.
    AppendMenuW(menu, MF_OWNERDRAW, 13, reinterpret_cast<LPCWSTR>(0x77));
    return menu;
}

// Must run on the thread that will pump the window's messages, since a window belongs to its
// creating thread and SetFocus works only there. The window covers (60, 60) to (380, 300) on the
// screen, which the tests' click points rely on.
HWND MakeOwner(bool menuBar)
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = MenuOwner;
    windowClass.lpszClassName = u"MenuOwner";
    // The result is not read: when a later test registers the same name again, the existing class
    // serves.
    RegisterClassExW(&windowClass);
    HMENU bar = nullptr;
    if (menuBar)
    {
        bar = CreateMenu();
        const HMENU file = CreatePopupMenu();
        AppendMenuW(file, MF_STRING, 30, u"E&xit");
        AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), u"&File");
        AppendMenuW(bar, MF_STRING, 31, u"&Help");
    }
    const HWND window = CreateWindowExW(0, u"MenuOwner", u"menus", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 60, 60,
                                        320, 240, nullptr, bar, nullptr, nullptr);
    SetFocus(window);
    return window;
}

// The shown menu's level windows, the first level first (each level opens above the last).
std::vector<HWND> MenuWindows()
{
    std::vector<HWND> windows;
    EnumWindows(
        [](HWND window, LPARAM found) -> BOOL
        {
            char16_t name[16] = {};
            GetClassNameW(window, name, 16);
            if (std::u16string_view(name) == u"#32768" && IsWindowVisible(window))
            {
                auto* list = reinterpret_cast<std::vector<HWND>*>(found);
                // EnumWindows goes from the top of the stacking order down, so a submenu is met
                // before its parent. Inserting at the front turns {submenu, menu} into {menu,
                // submenu}.
                list->insert(list->begin(), window);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    return windows;
}

// Waits until a menu window shows and its widget too; the first level, or null.
HWND WaitForMenuWidget()
{
    const DWORD start = GetTickCount();
    // The unsigned difference stays right even when the tick count wraps past zero.
    while (GetTickCount() - start < driver::kDefaultWait)
    {
        const auto windows = MenuWindows();
        // The deepest level is tested because it opens last. SettleRenderer comes first so that
        // the widget lookup sees the changes already reported for that window.
        if (!windows.empty() && SettleRenderer() &&
            WithMirror(windows.back(), [](QWidget* widget) { return widget && widget->isVisible(); }))
        {
            return windows.front();
        }
        Sleep(2);
    }
    return nullptr;
}

// Opens the context menu on the owner's thread and waits until its widget shows.
HWND OpenMenu(HWND owner, UINT flags, POINT at)
{
    // Posted, not sent: a sent message would hold the test's thread until the menu ended, and
    // nobody would be left to click.
    PostMessageW(owner, kOpenMenu, flags, MAKELPARAM(at.x, at.y));
    return WaitForMenuWidget();
}

// The owner has run the renderer's tasks and then what they posted.
void SettleOwner(HWND owner)
{
    for (int pass = 0; pass < 3; ++pass)
    {
        driver::Settle(owner);
    }
}

// True once no menu is tracked and no menu window is visible. Both are checked again after
// settling, so a time-out gives false.
bool WaitForMenuToEnd(HWND owner)
{
    const DWORD start = GetTickCount();
    while ((driver::WaitForPopupMenu(0) || !MenuWindows().empty()) &&
           GetTickCount() - start < driver::kDefaultWait)
    {
        Sleep(2);
    }
    SettleOwner(owner);  // the choice is posted as the menu's loop ends
    return !driver::WaitForPopupMenu(0) && MenuWindows().empty();
}

// The item's rectangle in screen coordinates, or zeros if the call fails. It is asked on the
// owner's thread, which still serves such calls inside the menu's loop; the call waits, so filling
// a local by reference is sound.
RECT ItemRect(HWND owner, HMENU menu, UINT position)
{
    RECT rect{};
    winplatform::RunOnWindowThread(owner, [&] { GetMenuItemRect(owner, menu, position, &rect); });
    return rect;
}

// Right and bottom are exclusive, yet the midpoint of a non-empty rectangle lies inside it: 120 to
// 144 gives 132.
POINT Centre(const RECT& rect)
{
    return POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

// A person's click at a point of the screen: on the menu widget there, else the window widget there.
void ClickOnScreen(POINT screen)
{
    RunOnRendererThread(
        [screen]
        {
            const QPoint global(screen.x, screen.y);
            QWidget* target = nullptr;
            for (QWidget* widget : QApplication::topLevelWidgets())
            {
                // A menu lies over its owner, so both widgets may contain the point. The first
                // match is taken, but a ToolTip window, the type menus are shown with, replaces it
                // whatever the order of the list.
                if (widget->isVisible() && widget->geometry().contains(global) &&
                    (!target || (widget->windowFlags() & Qt::WindowType_Mask) == Qt::ToolTip))
                {
                    target = widget;
                }
            }
            // Leaves only this lambda: the failure is recorded and no event is sent, but the
            // calling test goes on.
            ASSERT_NE(target, nullptr) << screen.x << "," << screen.y;
            const QPoint local = global - target->geometry().topLeft();
            QMouseEvent move(QEvent::MouseMove, local, global, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                              Qt::NoModifier);
            // Qt's second button argument is the state after the event, so the released button is
            // no longer in it, while the press does include it.
            QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                                Qt::NoModifier);
            QApplication::sendEvent(target, &move);
            QApplication::sendEvent(target, &press);
            QApplication::sendEvent(target, &release);
        });
}

// Keys go to the owner's widget, not the menu's, because the owner keeps the focus while a menu is
// tracked. The lambda's copy of the list still refers to the caller's array, which stays alive
// because WithMirror waits.
void PressKeys(HWND owner, std::initializer_list<int> keys)
{
    WithMirror(owner,
               [keys](QWidget* widget)
               {
                   for (const int key : keys)
                   {
                       QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
                       QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
                       QApplication::sendEvent(widget, &down);
                       QApplication::sendEvent(widget, &up);
                   }
               });
}

std::vector<Seen> Commands()
{
    return g_log.Of({WM_COMMAND});
}

class RendererMenus : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_menu = MakeContextMenu();
        g_log.Clear();
    }
    // The test's WindowThread is a local of the test body, so its thread has ended before the menu
    // is destroyed here.
    void TearDown() override { DestroyMenu(g_menu); }
};

TEST_F(RendererMenus, AClickOnAnItemGivesTheDriversCommandAndAClickOutsideCancels)
{
    WindowThread thread([] { return MakeOwner(false); });
    const HWND owner = thread.Window();
    // False when no renderer runs, which stops the test before it waits for widgets that cannot
    // come.
    ASSERT_TRUE(SettleRenderer());

    const HWND menu = OpenMenu(owner, 0, POINT{100, 120});
    ASSERT_NE(menu, nullptr);
    RECT frame{};
    GetWindowRect(menu, &frame);
    EXPECT_EQ(frame.left, 100);
    EXPECT_EQ(frame.top, 120);
    const bool shown = WithMirror(menu,
                                  [&](QWidget* widget)
                                  {
                                      return widget && widget->isVisible() &&
                                             (widget->windowFlags() & Qt::WindowType_Mask) == Qt::ToolTip &&
                                             widget->geometry().topLeft() == QPoint(frame.left, frame.top);
                                  });
    EXPECT_TRUE(shown) << "the menu shows as a frameless popup widget at the asked point";
    // A grayed item takes no click; Open does.
    ClickOnScreen(Centre(ItemRect(owner, g_menu, 2)));
    SettleOwner(owner);
    // The menu must still be tracked after the grayed item was clicked; otherwise the next click
    // would have nothing to choose from.
    EXPECT_TRUE(driver::WaitForPopupMenu(0));
    ClickOnScreen(Centre(ItemRect(owner, g_menu, 0)));
    ASSERT_TRUE(WaitForMenuToEnd(owner));
    const std::vector<Seen> clicked = Commands();
    EXPECT_EQ(clicked, (std::vector<Seen>{{WM_COMMAND, 10, 0}}));

    // The headless driver's choice of the same item.
    g_log.Clear();
    ASSERT_NE(OpenMenu(owner, 0, POINT{100, 120}), nullptr);
    ASSERT_TRUE(driver::ChooseMenuItem(owner, 10));
    ASSERT_TRUE(WaitForMenuToEnd(owner));
    EXPECT_EQ(Commands(), clicked);

    // A click on the owner's widget, outside the menu, ends it without a command.
    g_log.Clear();
    ASSERT_NE(OpenMenu(owner, TPM_RETURNCMD, POINT{100, 120}), nullptr);
    // Inside the owner's rectangle, which ends at (380, 300), but beside the menu, so
    // ClickOnScreen picks the owner's widget.
    ClickOnScreen(POINT{300, 260});
    ASSERT_TRUE(WaitForMenuToEnd(owner));
    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(g_returned, 0u);
    EXPECT_TRUE(g_log.Of({WM_LBUTTONDOWN}).empty()) << "the click that cancels goes to the menu";
}

TEST_F(RendererMenus, KeysWalkTheItemsAndOpenTheSubmenu)
{
    WindowThread thread([] { return MakeOwner(false); });
    const HWND owner = thread.Window();
    ASSERT_TRUE(SettleRenderer());

    // Down passes the separator but stops on the grayed item, as Windows does; Right opens More.
    ASSERT_NE(OpenMenu(owner, TPM_RETURNCMD, POINT{80, 90}), nullptr);
    // The four Downs select positions 0, 2, 3 and 4: Open, Save, Wrap, More. Right then opens More
    // with Deep selected, so Return below gives 21.
    PressKeys(owner, {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Right});
    SettleOwner(owner);
    EXPECT_EQ(MenuWindows().size(), 2u) << "the submenu shows beside its item";
    PressKeys(owner, {Qt::Key_Return});
    ASSERT_TRUE(WaitForMenuToEnd(owner));
    EXPECT_EQ(g_returned, 21u);
    const auto popups = g_log.Of({WM_INITMENUPOPUP});
    ASSERT_EQ(popups.size(), 2u);
    EXPECT_EQ(popups[1].wParam, reinterpret_cast<WPARAM>(GetSubMenu(g_menu, 4)));
    // Only the low word is the item's position in the parent menu; the high word is a separate
    // flag.
    EXPECT_EQ(LOWORD(popups[1].lParam), 4);

    // Escape closes the submenu, then the menu.
    g_log.Clear();
    ASSERT_NE(OpenMenu(owner, TPM_RETURNCMD, POINT{80, 90}), nullptr);
    // M is the mnemonic of More and opens its submenu, so the one Escape here takes away only that
    // level.
    PressKeys(owner, {Qt::Key_M, Qt::Key_Escape});
    SettleOwner(owner);
    EXPECT_TRUE(driver::WaitForPopupMenu(0));
    EXPECT_EQ(MenuWindows().size(), 1u);
    PressKeys(owner, {Qt::Key_Escape});
    ASSERT_TRUE(WaitForMenuToEnd(owner));
    // The menu before this one left 21, so 0 shows that the cancelled call has returned and stored
    // its own result.
    EXPECT_EQ(g_returned, 0u);
    EXPECT_TRUE(g_log.Of({WM_KEYDOWN, WM_CHAR}).empty()) << "a tracked menu takes the keyboard";

    // A mnemonic chooses at once.
    ASSERT_NE(OpenMenu(owner, TPM_RETURNCMD, POINT{80, 90}), nullptr);
    PressKeys(owner, {Qt::Key_W});
    ASSERT_TRUE(WaitForMenuToEnd(owner));
    EXPECT_EQ(g_returned, 12u);
}

TEST_F(RendererMenus, AlignmentKeepsTheMenuOnTheScreenAndOwnerDrawnItemsShow)
{
    WindowThread thread([] { return MakeOwner(false); });
    const HWND owner = thread.Window();
    ASSERT_TRUE(SettleRenderer());

    // With these flags the point is the menu's lower right corner instead of its upper left.
    const HWND menu = OpenMenu(owner, TPM_RIGHTALIGN | TPM_BOTTOMALIGN | TPM_RETURNCMD, POINT{400, 300});
    ASSERT_NE(menu, nullptr);
    RECT frame{};
    GetWindowRect(menu, &frame);
    EXPECT_EQ(frame.right, 400);
    EXPECT_EQ(frame.bottom, 300);
    const RECT drawn = ItemRect(owner, g_menu, 5);
    EXPECT_EQ(drawn.bottom - drawn.top, 24) << "the owner's measure";
    ASSERT_TRUE(SettleRenderer());
    const QImage picture = WithMirror(menu, [](QWidget* widget) { return widget->grab().toImage(); });
    // Item rectangles are in screen coordinates while the grabbed picture starts at the widget's
    // corner, so the frame's origin is subtracted.
    const POINT inside{Centre(drawn).x - frame.left, Centre(drawn).y - frame.top};
    EXPECT_EQ(picture.pixelColor(inside.x, inside.y), QColor(200, 0, 0)) << "drawn by the owner";
    // Hovering makes it the selected item, drawn again by the owner.
    RunOnRendererThread(
        [&]
        {
            QWidget* widget = MirrorOf(menu);
            QMouseEvent move(QEvent::MouseMove, QPoint(inside.x, inside.y),
                             widget->mapToGlobal(QPoint(inside.x, inside.y)), Qt::NoButton, Qt::NoButton,
                             Qt::NoModifier);
            QApplication::sendEvent(widget, &move);
        });
    // The order matters: the owner first handles the hover and redraws the item, then the renderer
    // takes the new picture. Settled the other way round, the grab could still show the old
    // colour.
    SettleOwner(owner);
    ASSERT_TRUE(SettleRenderer());
    const QImage hot = WithMirror(menu, [](QWidget* widget) { return widget->grab().toImage(); });
    EXPECT_EQ(hot.pixelColor(inside.x, inside.y), QColor(0, 0, 200));
    PressKeys(owner, {Qt::Key_Escape});
    ASSERT_TRUE(WaitForMenuToEnd(owner));

    // Near the screen's corner the menu opens to the other side of the point.
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    // No alignment flags here, so the menu would normally run right and down from the point, where
    // only 5 pixels are left. On a 1920 by 1080 screen its right and bottom edges are expected at
    // 1915 and 1075.
    const HWND cornered = OpenMenu(owner, TPM_RETURNCMD, POINT{width - 5, height - 5});
    ASSERT_NE(cornered, nullptr);
    GetWindowRect(cornered, &frame);
    EXPECT_EQ(frame.right, width - 5);
    EXPECT_EQ(frame.bottom, height - 5);
    PressKeys(owner, {Qt::Key_Escape});
    ASSERT_TRUE(WaitForMenuToEnd(owner));
}

TEST_F(RendererMenus, AMenuBarsMenuOpensOnAClick)
{
    WindowThread thread([] { return MakeOwner(true); });
    const HWND owner = thread.Window();
    ASSERT_TRUE(SettleRenderer());
    const HMENU bar = GetMenu(owner);

    const RECT file = ItemRect(owner, bar, 0);
    // No kOpenMenu is posted in this test: the click on the bar's widget alone has to start the
    // tracking.
    ClickOnScreen(Centre(file));
    ASSERT_NE(WaitForMenuWidget(), nullptr);
    ASSERT_EQ(MenuWindows().size(), 1u);
    RECT frame{};
    GetWindowRect(MenuWindows().front(), &frame);
    EXPECT_EQ(frame.left, file.left);
    EXPECT_EQ(frame.top, file.bottom) << "under its item";
    ASSERT_TRUE(SettleRenderer());
    ClickOnScreen(Centre(ItemRect(owner, GetSubMenu(bar, 0), 0)));
    ASSERT_TRUE(WaitForMenuToEnd(owner));
    EXPECT_EQ(Commands(), (std::vector<Seen>{{WM_COMMAND, 30, 0}}));
    EXPECT_EQ(g_log.Of({WM_INITMENU}).size(), 1u);

    // An item without a menu is chosen at once.
    g_log.Clear();
    ClickOnScreen(Centre(ItemRect(owner, bar, 1)));
    // Help opens no menu whose end could be awaited, so settling the owner is enough for its
    // command to arrive.
    SettleOwner(owner);
    EXPECT_EQ(Commands(), (std::vector<Seen>{{WM_COMMAND, 31, 0}}));
}

}  // namespace
