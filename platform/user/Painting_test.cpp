// Painting: update areas, WM_PAINT's place in the queue, erasing, RedrawWindow's flags; the mouse:
// hit tests, WM_SETCURSOR, the window under a point; system parameters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "windows.h"

namespace
{

// Drives real windows through the public API and checks which messages arrive, in what order, and
// which pixels result. PaintProcedure writes the messages of interest to a shared log and keeps
// its last PAINTSTRUCT, while Pump dispatches whatever is waiting for the calling thread.
// MakeWindow returns a window that has been painted once, with the log emptied. The log and flags
// are shared by the tests, so a test clears the log before the step it wants to check. The later
// tests cover hit testing, cursors and system parameters by direct calls.
std::vector<std::string> g_log;
// Kept after EndPaint so tests can check rcPaint and fErase; its hdc is no longer usable by then.
PAINTSTRUCT g_lastPaint{};
bool g_paintOutside = false;  // the paint handler also draws outside the paint rectangle

// An empty name marks a message that PaintProcedure leaves out of the log.
std::string Name(UINT message)
{
    switch (message)
    {
        case WM_PAINT:
            return "PAINT";
        case WM_ERASEBKGND:
            return "ERASE";
        case WM_ICONERASEBKGND:
            return "ICONERASE";
        case WM_TIMER:
            return "TIMER";
        case WM_USER:
            return "USER";
        case WM_SETCURSOR:
            return "SETCURSOR";
        case WM_CTLCOLORDLG:
            return "CTLCOLORDLG";
        default:
            return "";
    }
}

// Logs before handling, so the PAINT entry precedes the ERASE that BeginPaint sends from inside
// it. The red pixel marks the top left corner of the paint rectangle.
LRESULT CALLBACK PaintProcedure(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!Name(message).empty())
    {
        g_log.push_back(Name(message));
    }
    if (message == WM_PAINT)
    {
        const HDC hdc = BeginPaint(hWnd, &g_lastPaint);
        SetPixel(hdc, g_lastPaint.rcPaint.left, g_lastPaint.rcPaint.top, RGB(255, 0, 0));
        if (g_paintOutside)
        {
            SetPixel(hdc, 1, 1, RGB(0, 0, 255));
        }
        EndPaint(hWnd, &g_lastPaint);
        return 0;
    }
    return DefWindowProcW(hWnd, message, wParam, lParam);
}

// Runs its body once, as registering the same class name again would fail.
void RegisterPaintClass()
{
    static bool done = false;
    if (done)
    {
        return;
    }
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = PaintProcedure;
    wc.lpszClassName = u"PaintTest";
    // A system colour index plus one stands in for a brush handle here, by the window class
    // convention.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    wc.hCursor = LoadCursorW(nullptr, IDC_HAND);
    ASSERT_NE(RegisterClassExW(&wc), 0);
    // The second class differs in its icon, which is what makes a minimised window erase with
    // WM_ICONERASEBKGND.
    wc.lpszClassName = u"PaintTestIcon";
    wc.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    ASSERT_NE(RegisterClassExW(&wc), 0);
    done = true;
}

// Dispatches everything waiting, WM_PAINT included, and logs what came.
void Pump()
{
    MSG msg;
    // WM_PAINT is offered again until the window is validated, so the loop ends only if every
    // window procedure calls BeginPaint or passes the message on.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
    {
        DispatchMessageW(&msg);
    }
}

HWND MakeWindow(DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE, const char16_t* cls = u"PaintTest")
{
    RegisterPaintClass();
    const HWND window =
        CreateWindowExW(0, cls, u"paint", style, 100, 100, 200, 150, nullptr, nullptr, nullptr, nullptr);
    // Uses up the messages and first paint of creation, so the test starts with nothing invalid.
    Pump();
    g_log.clear();
    return window;
}

// Reads through a fresh context, so it sees what painting left in the window, not the state of a
// paint context.
COLORREF ClientPixel(HWND window, int x, int y)
{
    const HDC hdc = GetDC(window);
    const COLORREF color = GetPixel(hdc, x, y);
    ReleaseDC(window, hdc);
    return color;
}

}  // namespace

TEST(Painting, PaintComesAfterPostedMessagesAndBeforeTimers)
{
    const HWND window = MakeWindow();
    SetTimer(window, 1, 10, nullptr);
    // The sleep outlasts the 10 ms timer, so all three messages are available when the loop
    // starts. The window is invalidated before the post, yet USER must come first.
    Sleep(30);
    InvalidateRect(window, nullptr, FALSE);
    PostMessageW(window, WM_USER, 0, 0);
    std::vector<std::string> order;
    MSG msg;
    // Stops at three messages because the timer keeps firing.
    while (order.size() < 3 && GetMessageW(&msg, nullptr, 0, 0))
    {
        order.push_back(Name(msg.message));
        DispatchMessageW(&msg);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"USER", "PAINT", "TIMER"}));
    KillTimer(window, 1);
    // Painted once, the window has nothing more to paint.
    EXPECT_FALSE(PeekMessageW(&msg, window, WM_PAINT, WM_PAINT, PM_NOREMOVE));
    DestroyWindow(window);
}

TEST(Painting, BeginPaintErasesValidatesAndClips)
{
    const HWND window = MakeWindow();
    // The class brush erased the client area when the window was shown.
    EXPECT_EQ(ClientPixel(window, 50, 50), GetSysColor(COLOR_WINDOW));
    // The two areas merge into one bounding rectangle: left is min(10,30) = 10, top min(10,5) = 5,
    // right max(20,40) = 40 and bottom max(20,15) = 20.
    RECT a{10, 10, 20, 20};
    RECT b{30, 5, 40, 15};
    InvalidateRect(window, &a, TRUE);
    // Asking for no erase here does not cancel the erase requested for `a`, so ERASE is still
    // expected below.
    InvalidateRect(window, &b, FALSE);
    RECT update{};
    EXPECT_TRUE(GetUpdateRect(window, &update, FALSE));
    const RECT bounds{10, 5, 40, 20};
    EXPECT_TRUE(EqualRect(&update, &bounds));
    g_paintOutside = true;
    Pump();
    g_paintOutside = false;
    EXPECT_EQ(g_log, (std::vector<std::string>{"PAINT", "ERASE"}));
    EXPECT_TRUE(EqualRect(&g_lastPaint.rcPaint, &bounds));
    EXPECT_FALSE(g_lastPaint.fErase);  // the class brush erased it
    // The point (10,5) lies in neither `a` nor `b`, only in their bounding rectangle.
    EXPECT_EQ(ClientPixel(window, 10, 5), RGB(255, 0, 0));
    EXPECT_EQ(ClientPixel(window, 1, 1), GetSysColor(COLOR_WINDOW));  // outside the paint: clipped
    EXPECT_FALSE(GetUpdateRect(window, &update, FALSE));

    // UpdateWindow paints at once, and only when something is invalid.
    g_log.clear();
    UpdateWindow(window);
    EXPECT_TRUE(g_log.empty());
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
    EXPECT_EQ(g_log, (std::vector<std::string>{"PAINT"}));
    // The client width is the 200 of the window less a sizing frame on both sides.
    EXPECT_EQ(g_lastPaint.rcPaint.right, 200 - 2 * GetSystemMetrics(SM_CXFRAME));
    DestroyWindow(window);
    SetLastError(0);
    // The handle is dead after DestroyWindow, so the call fails with the invalid window handle
    // error.
    EXPECT_FALSE(InvalidateRect(window, nullptr, TRUE));
    EXPECT_EQ(GetLastError(), 1400u);
}

TEST(Painting, RedrawWindowFlagsAndChildren)
{
    // With WS_CLIPCHILDREN the child is invalidated along with its parent only when
    // RDW_ALLCHILDREN is given, which the first two cases compare.
    const HWND parent = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN);
    const HWND child = CreateWindowExW(0, u"PaintTest", u"", WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, parent,
                                       nullptr, nullptr, nullptr);
    Pump();
    // The third case ends with both windows valid because RDW_UPDATENOW paints them before the
    // call returns. In the last one an internal paint is pending, but it adds no update area for
    // GetUpdateRect to report.
    struct Case
    {
        UINT flags;
        bool parentInvalid;
        bool childInvalid;
    } cases[] = {
        {RDW_INVALIDATE, true, false},
        {RDW_INVALIDATE | RDW_ALLCHILDREN, true, true},
        {RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW, false, false},
        {RDW_INTERNALPAINT, false, false},
    };
    for (const Case& c : cases)
    {
        RedrawWindow(parent, nullptr, nullptr, c.flags);
        EXPECT_EQ(GetUpdateRect(parent, nullptr, FALSE) != FALSE, c.parentInvalid) << std::hex << c.flags;
        EXPECT_EQ(GetUpdateRect(child, nullptr, FALSE) != FALSE, c.childInvalid) << std::hex << c.flags;
        // Makes the cases independent. RDW_NOINTERNALPAINT is needed because validating does not
        // drop a pending internal paint.
        RedrawWindow(parent, nullptr, nullptr, RDW_VALIDATE | RDW_ALLCHILDREN | RDW_NOINTERNALPAINT);
    }
    // An internal paint brings WM_PAINT with nothing to paint, once.
    RedrawWindow(parent, nullptr, nullptr, RDW_INTERNALPAINT);
    g_log.clear();
    Pump();
    // One entry also shows that the child was left out, as its parent clips children.
    EXPECT_EQ(g_log, (std::vector<std::string>{"PAINT"}));
    EXPECT_TRUE(IsRectEmpty(&g_lastPaint.rcPaint));
    // Erasing now leaves the painting for later.
    g_log.clear();
    RedrawWindow(child, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ERASENOW);
    EXPECT_EQ(g_log, (std::vector<std::string>{"ERASE"}));
    // The erase is done, but the area stays invalid until the child is painted.
    EXPECT_TRUE(GetUpdateRect(child, nullptr, FALSE));
    Pump();
    // A hidden window is not painted.
    ShowWindow(parent, SW_HIDE);
    // The area is recorded even for a hidden window; it is the search for WM_PAINT that passes the
    // window over.
    InvalidateRect(parent, nullptr, TRUE);
    g_log.clear();
    Pump();
    EXPECT_TRUE(g_log.empty());
    DestroyWindow(parent);
}

TEST(Painting, MinimisedWindowWithClassIconErasesAsIcon)
{
    const HWND window = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, u"PaintTestIcon");
    ShowWindow(window, SW_MINIMIZE);
    Pump();
    g_log.clear();
    // The minimised window has no client area, so invalidating it sets the internal-paint and
    // erase flags rather than a rectangle.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_INTERNALPAINT);
    PAINTSTRUCT paint{};
    // Called directly, not through WM_PAINT, so the log holds the erase message alone.
    BeginPaint(window, &paint);
    EndPaint(window, &paint);
    EXPECT_EQ(g_log, (std::vector<std::string>{"ICONERASE"}));
    EXPECT_TRUE(paint.fErase == FALSE);  // DefWindowProc filled it
    // Restoring gives the window its client area back, and it is then painted and erased in the
    // ordinary way.
    ShowWindow(window, SW_RESTORE);
    g_log.clear();
    Pump();
    EXPECT_EQ(g_log, (std::vector<std::string>{"PAINT", "ERASE"}));
    DestroyWindow(window);
}

TEST(Painting, DialogErasesWithItsControlColour)
{
    // Static, so the lambda below can use it without a capture and still convert to a plain dialog
    // procedure pointer.
    static HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    // The three zero words after the header mean no menu, the default dialog class and an empty
    // title; the item count in the header is 0 as well.
    struct Template
    {
        DLGTEMPLATE head;
        WORD menu, cls, title;
    } dialog{{WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 100, 50}, 0, 0, 0};
    auto procedure = [](HWND, UINT message, WPARAM, LPARAM) -> INT_PTR
    {
        // For this message the dialog procedure returns the brush itself as the reply, not a
        // handled flag.
        if (message == WM_CTLCOLORDLG)
        {
            g_log.push_back("CTLCOLORDLG");
            return reinterpret_cast<INT_PTR>(brush);
        }
        return FALSE;
    };
    g_log.clear();
    const HWND window = CreateDialogIndirectParamW(nullptr, &dialog.head, nullptr, procedure, 0);
    ASSERT_NE(window, nullptr);
    Pump();
    // The single entry shows that the dialog was asked for its colour once, for one erase.
    EXPECT_EQ(g_log, (std::vector<std::string>{"CTLCOLORDLG"}));
    EXPECT_EQ(ClientPixel(window, 5, 5), RGB(1, 2, 3));
    DestroyWindow(window);
}

TEST(Mouse, HitTestsCursorsAndTheWindowUnderAPoint)
{
    const HWND window = MakeWindow();
    const HWND child = CreateWindowExW(0, u"Static", u"", WS_CHILD | WS_VISIBLE | SS_NOTIFY, 10, 10, 50, 50,
                                       window, nullptr, nullptr, nullptr);
    // Disabled, so WindowFromPoint must pass over it while ChildWindowFromPoint still finds it.
    const HWND disabled = CreateWindowExW(0, u"Button", u"", WS_CHILD | WS_VISIBLE | WS_DISABLED, 80, 10, 50,
                                          50, window, nullptr, nullptr, nullptr);
    RECT frame{};
    GetWindowRect(window, &frame);
    POINT client{0, 0};
    ClientToScreen(window, &client);
    const int frameWidth = GetSystemMetrics(SM_CXFRAME);
    // The points are measured from the real frame, so they hold for any frame width. A point at
    // frameWidth + 2 is just past the sizing border, and right - 1 is the last column inside, as a
    // rectangle's right and bottom edges are exclusive.
    struct Case
    {
        POINT screen;
        LRESULT hit;
    } cases[] = {
        {{client.x + 5, client.y + 5}, HTCLIENT},
        {{frame.left + 60, frame.top + frameWidth + 2}, HTCAPTION},
        {{frame.right - frameWidth - 2, frame.top + frameWidth + 2}, HTCLOSE},
        {{frame.left + 1, frame.top + 60}, HTLEFT},
        {{frame.right - 1, frame.bottom - 1}, HTBOTTOMRIGHT},
        {{frame.left - 5, frame.top}, HTNOWHERE},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(SendMessageW(window, WM_NCHITTEST, 0, MAKELONG(c.screen.x, c.screen.y)), c.hit)
            << c.screen.x << "," << c.screen.y;
    }
    EXPECT_EQ(WindowFromPoint(POINT{client.x + 5, client.y + 5}), window);
    // The child covers client positions 10 to 59, so 15 is inside it; the disabled button starts
    // at 80, so 85 is inside that one.
    EXPECT_EQ(WindowFromPoint(POINT{client.x + 15, client.y + 15}), child);
    EXPECT_EQ(WindowFromPoint(POINT{client.x + 85, client.y + 15}), window);  // disabled: its parent
    // A static without SS_NOTIFY is transparent to the mouse.
    SetWindowLongPtrW(child, GWL_STYLE, WS_CHILD | WS_VISIBLE);
    EXPECT_EQ(WindowFromPoint(POINT{client.x + 15, client.y + 15}), window);
    // Takes client coordinates, unlike WindowFromPoint, which takes screen coordinates.
    EXPECT_EQ(ChildWindowFromPoint(window, POINT{85, 15}), disabled);

    // WM_SETCURSOR: the class cursor in the client area, a sizing cursor on the frame.
    SetCursor(nullptr);
    // The low word of the last argument is the hit-test code and the high word the mouse message
    // that caused it.
    EXPECT_TRUE(SendMessageW(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window),
                             MAKELONG(HTCLIENT, WM_MOUSEMOVE)));
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_HAND));
    SendMessageW(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window), MAKELONG(HTLEFT, WM_MOUSEMOVE));
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_SIZEWE));
    // SetCursor returns the previous cursor, which must be the sizing one set just before.
    EXPECT_EQ(SetCursor(LoadCursorW(nullptr, IDC_WAIT)), LoadCursorW(nullptr, IDC_SIZEWE));
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_WAIT));
    // Both coordinates are off the screen and must be clamped: -5 to 0 and 20000 to the last row.
    SetCursorPos(-5, 20000);
    POINT at{};
    ASSERT_TRUE(GetCursorPos(&at));
    EXPECT_EQ(at.x, 0);
    EXPECT_EQ(at.y, GetSystemMetrics(SM_CYSCREEN) - 1);

    // The close box closes.
    const RECT& f = frame;
    SendMessageW(window, WM_NCLBUTTONDOWN, HTCLOSE,
                 MAKELONG(f.right - frameWidth - 2, f.top + frameWidth + 2));
    Pump();
    EXPECT_FALSE(IsWindow(window));
}

TEST(SystemParameters, WorkAreaLockTimeOutAndNonClientMetrics)
{
    RECT work{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_EQ(work.right, 1920);
    EXPECT_EQ(work.bottom, 1040);
    DWORD timeout = 0;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &timeout, 0));
    EXPECT_EQ(timeout, 200000u);
    // The new timeout travels in the pointer argument itself; it is not the address of a value.
    ASSERT_TRUE(SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, reinterpret_cast<PVOID>(UINT_PTR{0}),
                                      SPIF_SENDCHANGE));
    SystemParametersInfoW(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &timeout, 0);
    EXPECT_EQ(timeout, 0u);
    // Puts back the value read at the start, so later tests find it unchanged.
    SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, reinterpret_cast<PVOID>(UINT_PTR{200000}), 0);

    // The smaller size leaves out the trailing iPaddedBorderWidth, as callers using the older
    // structure layout do. That field must then stay 0 instead of becoming 4, as nothing may be
    // written past the size given.
    for (const UINT size :
         {static_cast<UINT>(sizeof(NONCLIENTMETRICSW)), static_cast<UINT>(sizeof(NONCLIENTMETRICSW) - 4)})
    {
        NONCLIENTMETRICSW metrics{};
        metrics.cbSize = size;
        ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, size, &metrics, 0)) << size;
        EXPECT_EQ(std::u16string(metrics.lfMessageFont.lfFaceName), u"Segoe UI");
        EXPECT_EQ(metrics.lfMessageFont.lfHeight, -12);
        EXPECT_EQ(metrics.iPaddedBorderWidth, size == sizeof(NONCLIENTMETRICSW) ? 4 : 0);
    }
    NONCLIENTMETRICSW wrong{};
    // A size of 12 matches neither layout, so the call must fail with the invalid parameter error,
    // 87.
    wrong.cbSize = 12;
    SetLastError(0);
    EXPECT_FALSE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, 12, &wrong, 0));
    EXPECT_EQ(GetLastError(), 87u);
}
