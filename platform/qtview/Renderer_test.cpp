// The renderer under Qt's offscreen platform: it loads only with a display, mirrors top-level windows
// and follows them through the window manager's hooks, and survives windows and threads that go
// while it draws.
#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>
#include <QWindow>

#include <array>
#include <cstdio>
#include <string>

#include "qtview/IconImage.h"
#include "qtview/QtViewTestSupport.h"
#include "qtview/WindowFlags.h"
#include "testsupport/TempDir.h"
#include "user/RendererHooks.h"
#include "user/TestIcon.h"

namespace
{

using namespace zt::qtview;
using namespace zt::qtview::testing;

// The renderer's tests run offscreen, also when the program is started without ctest's setting.
const bool g_offscreen = setenv("QT_QPA_PLATFORM", "offscreen", 0) == 0;

// The window belongs to the thread that calls this, and under Win32 only that thread may destroy
// it, which is why the tests call it inside a WindowThread or their own worker. `owner` goes in
// the parent argument; none of the styles used here has WS_CHILD, so it makes the new window an
// owned top-level window and not a child.
HWND MakeWindow(const char16_t* title, DWORD style, DWORD exStyle = 0, HWND owner = nullptr, int x = 100,
                int y = 80)
{
    // A function-local static registers the class once, even when several threads come here
    // together. A second registration under the same name would fail.
    static const ATOM atom = []
    {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.lpszClassName = u"MirrorTest";
        return RegisterClassExW(&windowClass);
    }();
    (void)atom;
    return CreateWindowExW(exStyle, u"MirrorTest", title, style, x, y, 300, 200, owner, nullptr, nullptr,
                           nullptr);
}

// Runs the probe program in a shell and returns what it printed. It has to be a process of its
// own, since this one uses Qt itself and could not show that nothing of Qt was loaded. If the pipe
// cannot be opened the result is empty, which matches no expected output, so the test fails.
std::string Probe(const char* environment, const char* redirect = "")
{
    const std::string command = std::string(environment) + " " PROBE_PATH " " + redirect;
    FILE* pipe = popen(command.c_str(), "r");
    std::array<char, 128> line{};
    std::string output;
    // fgets hands out at most 127 characters at a time; appending the pieces puts longer lines
    // together again.
    while (pipe && fgets(line.data(), line.size(), pipe))
    {
        output += line.data();
    }
    if (pipe)
    {
        pclose(pipe);
    }
    return output;
}

TEST(RendererLoading, AHeadlessProcessMapsNothingOfQtAndADisplayLoadsTheRenderer)
{
    EXPECT_EQ(Probe("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM"), "qt=0 renderer=0\n");
    EXPECT_EQ(Probe("env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen"), "qt=1 renderer=1\n");
}

// On an X server the renderer draws through caches whose timers run on its thread, while the
// process ends Qt's statics on the main thread: nothing of Qt's may still need stopping there.
TEST(RendererLoading, OnAnXServerTheProcessEndsWithoutQtComplaining)
{
    // XVFB_RUN is a string fixed at build time; when it is empty there is no X server to run the
    // probe under.
    if (std::string(XVFB_RUN).empty())
    {
        GTEST_SKIP() << "no xvfb-run";
    }
    // What Qt's X platform owns is left to the ending process, as the renderer means to: under
    // the leak checker the probe is asked about Qt's words alone.
    const std::string output = Probe(
        XVFB_RUN " -a env -u QT_QPA_PLATFORM ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0",
        "2>&1");
    EXPECT_NE(output.find("qt=1 renderer=1\n"), std::string::npos) << output;
    // Qt's warnings start a line; a sanitizer's stack frames may name the same classes inside one.
    for (const char* complaint :
         {"\nQObject::", "\nQXcbConnection: XCB error", "\nX Error", "another thread"})
    {
        // The added newline lets a complaint on the very first line match the patterns that begin
        // with one. "another thread" has none and is found anywhere in a line.
        EXPECT_EQ(("\n" + output).find(complaint), std::string::npos) << output;
    }
}

// The visible window has already started the renderer, so the direct start answers false, while
// StartRendererIfDisplay answers true for one that runs. The mirror is looked at last, to show
// that the refused start did not disturb it.
TEST(RendererLoading, ASecondStartIsRefusedAndTheRendererKeepsWorking)
{
    WindowThread thread([] { return MakeWindow(u"first", WS_OVERLAPPEDWINDOW | WS_VISIBLE); });
    ASSERT_TRUE(RendererRunning()) << "a top-level window started it";
    EXPECT_FALSE(StartRenderer());
    EXPECT_TRUE(winplatform::StartRendererIfDisplay());
    ASSERT_TRUE(SettleRenderer());
    EXPECT_TRUE(WithMirror(thread.Window(), [](QWidget* widget) { return widget && widget->isVisible(); }));
}

TEST(RendererMirror, StylesChooseTheWidgetsFrameAndButtons)
{
    // One case: every flag of `present` must be set and none of `absent`. `dialog` says that the
    // window's class is the dialog class, which the styles alone do not tell.
    struct Row
    {
        DWORD style;
        DWORD exStyle;
        bool dialog;
        Qt::WindowFlags present;
        Qt::WindowFlags absent;
    };
    // Two rows reach Qt::Dialog by different ways: the third by WS_EX_DLGMODALFRAME with `dialog`
    // false, the fourth by `dialog` alone. The fourth also lacks WS_SYSMENU and so must have no
    // close button.
    const Row rows[] = {
        {WS_OVERLAPPEDWINDOW, 0, false,
         Qt::Window | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint,
         Qt::WindowStaysOnTopHint},
        {WS_OVERLAPPEDWINDOW & ~WS_MAXIMIZEBOX, 0, false, Qt::WindowMinimizeButtonHint,
         Qt::WindowMaximizeButtonHint},
        {WS_POPUP | WS_CAPTION | WS_SYSMENU, WS_EX_DLGMODALFRAME, false,
         Qt::Dialog | Qt::WindowCloseButtonHint, Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint},
        {WS_POPUP | WS_CAPTION, 0, true, Qt::Dialog | Qt::WindowTitleHint, Qt::WindowCloseButtonHint},
        {WS_POPUP, WS_EX_TOPMOST, false, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint,
         Qt::WindowTitleHint},
        {WS_POPUP | WS_CAPTION | WS_SYSMENU, WS_EX_TOOLWINDOW, false, Qt::Tool, Qt::WindowMinimizeButtonHint},
    };
    for (const Row& row : rows)
    {
        const Qt::WindowFlags flags = QtWindowFlags(row.style, row.exStyle, row.dialog);
        // Compared with the whole mask, since Qt's window types share bits: Qt::Dialog is 3 and
        // Qt::Window is 1, so a plain window would pass a mere non-zero test for a dialog.
        EXPECT_EQ(flags & row.present, row.present) << std::hex << row.style << " " << row.exStyle;
        EXPECT_FALSE(flags & row.absent) << std::hex << row.style << " " << row.exStyle;
    }
}

// Each step changes the window on its own thread, lets the renderer settle, and only then reads
// the widget. Without the settling the widget could still show the state before the change.
TEST(RendererMirror, AWidgetFollowsShowingTextPlacementEnablingAndDestruction)
{
    WindowThread thread([] { return MakeWindow(u"Caption", WS_OVERLAPPEDWINDOW, WS_EX_TOPMOST); });
    const HWND window = thread.Window();
    ASSERT_TRUE(SettleRenderer());
    EXPECT_EQ(WithMirror(window, [](QWidget* widget) { return widget; }), nullptr)
        << "a window that never showed has no widget";

    thread.Run([&] { ShowWindow(window, SW_SHOW); });
    ASSERT_TRUE(SettleRenderer());
    // A client rectangle starts at 0, 0, so its right and bottom are the width and height that
    // QRect takes. The origin comes from mapping the client's 0, 0 to the screen.
    RECT client{};
    GetClientRect(window, &client);
    POINT origin{};
    ClientToScreen(window, &origin);
    WithMirror(window,
               [&](QWidget* widget)
               {
                   ASSERT_TRUE(widget);
                   EXPECT_TRUE(widget->isVisible());
                   EXPECT_EQ(widget->windowTitle(), "Caption");
                   EXPECT_TRUE(widget->windowFlags() & Qt::WindowStaysOnTopHint);
                   EXPECT_EQ(widget->geometry(), QRect(origin.x, origin.y, client.right, client.bottom))
                       << "the widget is the window's client area";
               });
    EXPECT_TRUE(WaitForPaint(window, 0, 5000)) << "the widget painted the window";

    // Three changes are made before one settling, so the widget must have caught up with all of
    // them by then.
    thread.Run(
        [&]
        {
            SetWindowTextW(window, u"Renamed");
            MoveWindow(window, 40, 50, 320, 240, TRUE);
            EnableWindow(window, FALSE);
        });
    ASSERT_TRUE(SettleRenderer());
    GetClientRect(window, &client);
    // ClientToScreen adds to the point it is given, so the old origin has to be cleared first.
    origin = POINT{};
    ClientToScreen(window, &origin);
    WithMirror(window,
               [&](QWidget* widget)
               {
                   EXPECT_EQ(widget->windowTitle(), "Renamed");
                   EXPECT_EQ(widget->geometry(), QRect(origin.x, origin.y, client.right, client.bottom));
                   EXPECT_FALSE(widget->isEnabled());
               });

    // Hiding keeps the widget, which the next check dereferences; after the destruction below the
    // callback is given null.
    thread.Run([&] { ShowWindow(window, SW_HIDE); });
    ASSERT_TRUE(SettleRenderer());
    EXPECT_FALSE(WithMirror(window, [](QWidget* widget) { return widget->isVisible(); }));

    thread.Run([&] { DestroyWindow(window); });
    ASSERT_TRUE(SettleRenderer());
    EXPECT_EQ(WithMirror(window, [](QWidget* widget) { return widget; }), nullptr);
}

TEST(RendererMirror, OwnerIconMinimisingAndZOrderReachTheWidgets)
{
    testsupport::TempDir folder("icon");
    HWND owner = nullptr;
    HWND second = nullptr;
    // The windows are made on one thread in this order, and Window() is the last of them, the one
    // returned. `owner` must exist before the owned window names it.
    WindowThread thread(
        [&]
        {
            owner = MakeWindow(u"Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
            second = MakeWindow(u"Second", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, nullptr, 150, 120);
            return MakeWindow(u"Owned", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 0, owner);
        });
    const HWND owned = thread.Window();
    const HICON icon = winplatform::testicon::LoadRedCornerIcon(folder.Path());
    ASSERT_TRUE(icon);
    thread.Run([&] { SendMessageW(owned, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon)); });
    ASSERT_TRUE(SettleRenderer());
    // Both mirrors are read in one piece of work on the renderer's thread, because widgets may be
    // touched only there. The assertions inside leave the lambda and not the test.
    RunOnRendererThread(
        [&]
        {
            QWidget* widget = MirrorOf(owned);
            ASSERT_TRUE(widget && MirrorOf(owner));
            ASSERT_TRUE(widget->windowHandle());
            EXPECT_EQ(widget->windowHandle()->transientParent(), MirrorOf(owner)->windowHandle());
            const QImage image = widget->windowIcon().pixmap(2, 2).toImage();
            ASSERT_FALSE(image.isNull());
            EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::red));
        });
    // An icon asked for at another size than its image's shows at the size asked.
    const HICON larger = winplatform::testicon::LoadRedCornerIcon(folder.Path(), 8);
    ASSERT_TRUE(larger);
    // IconImage is called directly here, without a widget. Of the 8 by 8 picture, 1, 1 lies in the
    // upper left quarter, which is red, and 6, 6 in the lower right one, which must be
    // transparent.
    const QImage stretched = zt::qtview::IconImage(larger);
    EXPECT_EQ(stretched.size(), QSize(8, 8));
    EXPECT_EQ(stretched.pixelColor(1, 1), QColor(Qt::red));
    EXPECT_EQ(stretched.pixelColor(6, 6).alpha(), 0);  // through its mask
    DestroyIcon(larger);

    // With SWP_NOMOVE and SWP_NOSIZE the zeros are ignored and only the stacking changes. The
    // owner was made first, so finding it in front shows that the widgets' order followed this
    // call.
    thread.Run([&] { SetWindowPos(owner, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); });
    ASSERT_TRUE(SettleRenderer());
    std::vector<HWND> stacking;
    RunOnRendererThread([&] { stacking = MirroredStacking(); });
    ASSERT_EQ(stacking.size(), 3u);
    EXPECT_EQ(stacking.front(), owner);

    thread.Run([&] { ShowWindow(second, SW_MINIMIZE); });
    ASSERT_TRUE(SettleRenderer());
    EXPECT_TRUE(WithMirror(second, [](QWidget* widget) { return widget->isMinimized(); }));
    thread.Run([&] { ShowWindow(second, SW_RESTORE); });
    ASSERT_TRUE(SettleRenderer());
    EXPECT_FALSE(WithMirror(second, [](QWidget* widget) { return widget->isMinimized(); }));
}

// The test never destroys the window itself: ending the thread has to be enough for the widget to
// go. The handle is kept as a plain value, since the WindowThread is gone when it is looked up
// again.
TEST(RendererMirror, AThreadThatEndsTakesItsWidgetsAlong)
{
    auto thread = std::make_unique<WindowThread>(
        [] { return MakeWindow(u"Short-lived", WS_OVERLAPPEDWINDOW | WS_VISIBLE); });
    const HWND window = thread->Window();
    ASSERT_TRUE(SettleRenderer());
    ASSERT_TRUE(WithMirror(window, [](QWidget* widget) { return widget != nullptr; }));
    thread.reset();
    ASSERT_TRUE(SettleRenderer());
    EXPECT_EQ(WithMirror(window, [](QWidget* widget) { return widget; }), nullptr);
}

// A worker makes 150 windows while this thread has the renderer repaint whatever widgets exist.
// The 75 with an odd index are destroyed at once, the other 75 when the worker ends, so both ways
// of going meet a paint in progress.
TEST(RendererMirror, WindowsDestroyedWhileTheirWidgetsPaintLeaveNothingBehind)
{
    std::atomic<bool> done{false};
    std::thread churn(
        [&]
        {
            for (int i = 0; i < 150; ++i)
            {
                const HWND window = MakeWindow(u"churn", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
                InvalidateRect(window, nullptr, TRUE);
                if (i % 2)
                {
                    DestroyWindow(window);  // the other half go with the thread
                }
            }
            done = true;
        });
    // Each pass waits for the renderer to finish a round before asking for the next. repaint()
    // paints at once where update() would only queue a paint, which keeps drawing and destruction
    // overlapping.
    while (!done)
    {
        RunOnRendererThread(
            []
            {
                for (QWidget* widget : QApplication::topLevelWidgets())
                {
                    widget->repaint();
                }
            });
    }
    // `done` is set while the even windows still exist; they go as the thread ends, so the join
    // must come before the settling and the count.
    churn.join();
    ASSERT_TRUE(SettleRenderer());
    int left = 0;
    RunOnRendererThread(
        [&]
        {
            for (QWidget* widget : QApplication::topLevelWidgets())
            {
                // Adds 1 for each widget still showing a churned window, told by its title. A
                // hidden one is not counted.
                left += widget->windowTitle() == "churn" && widget->isVisible();
            }
        });
    EXPECT_EQ(left, 0);
}

}  // namespace
