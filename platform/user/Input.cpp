// The mouse: the cursor's shape and position, hit testing, the window under a point, capture, and
// DefWindowProc's WM_NCHITTEST, WM_SETCURSOR, WM_MOUSEACTIVATE and non-client clicks.
#include "user/Input.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "user/Menus.h"
#include "user/PopupMenu.h"
#include "user/RendererHooks.h"
#include "user/Window.h"

namespace winplatform
{

namespace
{

// One state for all threads, capture included. The lock is released before messages go out,
// because a window procedure may call back into these functions and std::mutex cannot be taken
// twice by one thread.
struct CursorState
{
    std::mutex lock;
    HCURSOR cursor = nullptr;
    POINT position{};
    HWND capture = nullptr;
};

// Allocated once and not deleted, so it stays usable during exit.
CursorState& Cursor()
{
    static auto* state = new CursorState;
    return *state;
}

// The right and bottom edges are outside, so rectangles that touch do not share a point: 0 to 10
// holds 0 through 9.
bool InRect(const RECT& r, POINT p)
{
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// Works in screen coordinates and from the inside out: client area, menu row, caption buttons,
// caption, then frame. The order matters, as later tests take for granted that earlier ones
// failed.
LRESULT HitTest(HWND hWnd, POINT screen)
{
    RECT window{};
    GetWindowRect(hWnd, &window);
    if (!InRect(window, screen))
    {
        return HTNOWHERE;
    }
    RECT client{};
    GetClientRect(hWnd, &client);
    // Maps the rectangle as two points, its top left and bottom right corners, from client to
    // screen.
    MapWindowPoints(hWnd, nullptr, reinterpret_cast<POINT*>(&client), 2);
    if (InRect(client, screen))
    {
        return HTCLIENT;
    }
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hWnd, GWL_STYLE));
    // The menu bar's row lies between the caption and the client area.
    const int captionBottom = client.top - (GetMenu(hWnd) ? GetSystemMetrics(SM_CYMENU) : 0);
    // With the client area starting at y 60 and a menu 20 high, captionBottom is 40 and rows 40 to
    // 59 are the menu. Without a menu the two values are equal and no row matches.
    if (screen.y >= captionBottom && screen.y < client.top && screen.x >= client.left &&
        screen.x < client.right)
    {
        return HTMENU;
    }
    // WS_CAPTION is made of two bits, one of them WS_BORDER, so the whole value is compared; a
    // plain border would pass a non-zero test.
    if ((style & WS_CAPTION) == WS_CAPTION && screen.y < captionBottom && screen.x >= client.left &&
        screen.x < client.right)
    {
        // Buttons are equal slots counted from the client's right edge: close, maximize, minimize.
        // With the edge at 400 and slots of 30, close starts at 370, maximize at 340 and minimize
        // at 310. The slot of a button the style lacks goes on to the tests below.
        const int button = GetSystemMetrics(SM_CXSIZE);
        if ((style & WS_SYSMENU) && screen.x >= client.right - button)
        {
            return HTCLOSE;
        }
        if ((style & WS_MINIMIZEBOX) && screen.x >= client.right - 3 * button &&
            screen.x < client.right - 2 * button)
        {
            return HTMINBUTTON;
        }
        if ((style & WS_MAXIMIZEBOX) && screen.x >= client.right - 2 * button &&
            screen.x < client.right - button)
        {
            return HTMAXBUTTON;
        }
        if ((style & WS_SYSMENU) && screen.x < client.left + GetSystemMetrics(SM_CXSMICON) + 2)
        {
            return HTSYSMENU;
        }
        // Rows higher than the caption itself belong to the frame and fall through to the border
        // tests.
        if (screen.y >= captionBottom - GetSystemMetrics(SM_CYCAPTION))
        {
            return HTCAPTION;
        }
    }
    // Without a sizing frame nothing outside can be dragged to resize, so all that remains is
    // plain border.
    if (!(style & WS_THICKFRAME))
    {
        return HTBORDER;
    }
    // Corners arise where a side meets the top or bottom, so top and bottom are checked first and
    // the sides alone last.
    const bool left = screen.x < client.left;
    const bool right = screen.x >= client.right;
    const bool top = screen.y < window.top + GetSystemMetrics(SM_CYFRAME);
    const bool bottom = screen.y >= client.bottom;
    if (top)
    {
        return left ? HTTOPLEFT : right ? HTTOPRIGHT : HTTOP;
    }
    if (bottom)
    {
        return left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT : HTBOTTOM;
    }
    return left ? HTLEFT : right ? HTRIGHT : HTCAPTION;
}

// Opposite edges and opposite corners share a shape; caption, buttons, menu and plain border get
// the arrow.
LPCWSTR CursorForHit(LRESULT hit)
{
    switch (hit)
    {
        case HTLEFT:
        case HTRIGHT:
            return IDC_SIZEWE;
        case HTTOP:
        case HTBOTTOM:
            return IDC_SIZENS;
        case HTTOPLEFT:
        case HTBOTTOMRIGHT:
            return IDC_SIZENWSE;
        case HTTOPRIGHT:
        case HTBOTTOMLEFT:
            return IDC_SIZENESW;
        default:
            return IDC_ARROW;
    }
}

// Goes by the style because GetParent also returns the owner of a popup, which must not be asked
// as if it were a parent.
bool IsChildWindow(HWND hWnd)
{
    return (GetWindowLongPtrW(hWnd, GWL_STYLE) & WS_CHILD) != 0;
}

// A copy of what the search needs, so that WindowLock is not held while WM_NCHITTEST is sent to a
// window.
struct Candidate
{
    HWND handle;
    RECT screen;
    bool enabled;
    bool sameThread;
};

// A null parent lists the top-level windows; an unknown one gives an empty list. The list's order
// is kept, and callers take the first match, so it decides which of two overlapping windows wins.
std::vector<Candidate> VisibleChildren(HWND parent)
{
    std::vector<Candidate> out;
    std::lock_guard guard(WindowLock());
    const std::vector<Window*>* list = &TopLevelWindows();
    POINT origin{};
    if (parent)
    {
        const Window* window = FindWindowObject(parent);
        if (!window)
        {
            return out;
        }
        list = &window->children;
        origin = ClientOrigin(*window);
    }
    for (const Window* window : *list)
    {
        if (!(window->style & WS_VISIBLE))
        {
            continue;
        }
        // A child's rectangle is relative to its parent's client area: 10,10 to 50,30 under a
        // client origin of 100,200 becomes 110,210 to 150,230. Top-level windows are offset by 0.
        RECT r = window->rect;
        OffsetRect(&r, origin.x, origin.y);
        out.push_back(
            {window->handle, r, !(window->style & WS_DISABLED), window->threadId == GetCurrentThreadId()});
    }
    return out;
}

// Goes down one level per call and returns the parent itself when no child takes the point.
HWND Deepest(HWND parent, POINT screen)
{
    for (const Candidate& child : VisibleChildren(parent))
    {
        if (!InRect(child.screen, screen))
        {
            continue;
        }
        // A disabled child gives the point to its parent; siblings beneath it are not tried.
        if (!child.enabled)
        {
            return parent;
        }
        // Only windows of the calling thread are asked, so no other thread can block the search.
        if (child.sameThread &&
            SendMessageW(child.handle, WM_NCHITTEST, 0, MAKELONG(screen.x, screen.y)) == HTTRANSPARENT)
        {
            // A transparent window steps aside for the next sibling at the same point.
            continue;
        }
        return Deepest(child.handle, screen);
    }
    return parent;
}

}  // namespace

// The root is taken as given: neither its style nor its WM_NCHITTEST answer is consulted, only its
// bounds.
HWND WindowFromPointIn(HWND root, POINT screen)
{
    RECT bounds{};
    if (!GetWindowRect(root, &bounds) || !InRect(bounds, screen))
    {
        return nullptr;
    }
    return Deepest(root, screen);
}

// Returns true when the message was handled, with the answer in result; on false, result is
// untouched.
bool DefaultInputMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    switch (message)
    {
        case WM_NCHITTEST:
            // The casts to short keep the sign for coordinates left of or above the origin: a low
            // word of 0xFFFB is -5, not 65531.
            result =
                HitTest(hWnd, POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
            return true;
        case WM_SETCURSOR:
        {
            // The parent chooses first; TRUE from it ends the choice.
            if (IsChildWindow(hWnd))
            {
                // A parent that leaves the message to default handling asks its own parent in
                // turn, so the outermost ancestor chooses first.
                if (const HWND parent = GetParent(hWnd);
                    parent && SendMessageW(parent, WM_SETCURSOR, wParam, lParam))
                {
                    result = TRUE;
                    return true;
                }
            }
            const auto hit = static_cast<short>(LOWORD(lParam));
            if (hit == HTERROR)
            {
                result = FALSE;
                return true;
            }
            HCURSOR cursor = nullptr;
            if (hit == HTCLIENT)
            {
                // The lock covers only the class lookup and is released before SetCursor, which
                // notifies the renderer.
                std::lock_guard guard(WindowLock());
                const Window* window = FindWindowObject(hWnd);
                cursor = window && window->windowClass ? window->windowClass->cursor : nullptr;
                // A class without a cursor leaves the current shape alone, so one the program set
                // itself stays.
                if (!cursor)
                {
                    result = FALSE;
                    return true;
                }
            }
            else
            {
                cursor = LoadCursorW(nullptr, CursorForHit(hit));
            }
            SetCursor(cursor);
            result = TRUE;
            return true;
        }
        case WM_MOUSEACTIVATE:
            if (IsChildWindow(hWnd))
            {
                if (const HWND parent = GetParent(hWnd))
                {
                    // A zero answer counts as no decision and falls back to MA_ACTIVATE; any other
                    // is passed on unchanged.
                    if (const LRESULT answer = SendMessageW(parent, WM_MOUSEACTIVATE, wParam, lParam))
                    {
                        result = answer;
                        return true;
                    }
                }
            }
            result = MA_ACTIVATE;
            return true;
        // wParam holds the hit code and lParam the screen position.
        case WM_NCLBUTTONDOWN:
            switch (wParam)
            {
                case HTCLOSE:
                    // A grayed Close in the window menu turns the close box off.
                    if (SystemCommandEnabled(hWnd, SC_CLOSE))
                    {
                        // Posted rather than sent, so the command runs after this click has been
                        // handled.
                        PostMessageW(hWnd, WM_SYSCOMMAND, SC_CLOSE, lParam);
                    }
                    break;
                case HTMINBUTTON:
                    PostMessageW(hWnd, WM_SYSCOMMAND, SC_MINIMIZE, lParam);
                    break;
                case HTMENU:
                    // Activation comes first, so the menu is tracked on a window that has already
                    // been activated.
                    ActivateByClick(hWnd);
                    TrackMenuBar(
                        hWnd, POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
                    break;
                case HTMAXBUTTON:
                    // The same box restores a window that is already maximized.
                    PostMessageW(
                        hWnd, WM_SYSCOMMAND,
                        (GetWindowLongPtrW(hWnd, GWL_STYLE) & WS_MAXIMIZE) ? SC_RESTORE : SC_MAXIMIZE,
                        lParam);
                    break;
                default:
                    ActivateByClick(hWnd);
                    break;
            }
            result = 0;
            return true;
        default:
            return false;
    }
}

}  // namespace winplatform

using namespace winplatform;

// Returns the previous shape. The renderer is told after the lock is released, and only on a
// change, so setting the same cursor on each mouse move costs no notice.
HCURSOR WINAPI SetCursor(HCURSOR hCursor)
{
    HCURSOR previous = nullptr;
    {
        std::lock_guard guard(Cursor().lock);
        previous = std::exchange(Cursor().cursor, hCursor);
    }
    if (previous != hCursor)
    {
        NotifyRenderer(nullptr, kRendererCursor);
    }
    return previous;
}

HCURSOR WINAPI GetCursor()
{
    std::lock_guard guard(Cursor().lock);
    return Cursor().cursor;
}

BOOL WINAPI GetCursorPos(LPPOINT lpPoint)
{
    if (!lpPoint)
    {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    std::lock_guard guard(Cursor().lock);
    *lpPoint = Cursor().position;
    return TRUE;
}

BOOL WINAPI SetCursorPos(int X, int Y)
{
    // The cursor stays on the screen.
    const int width = GetSystemMetrics(SM_CXSCREEN);
    // Both sizes are read before the lock is taken. They must be at least 1, as std::clamp needs
    // its lower bound not above its upper. On a screen 1920 wide, X 5000 becomes 1919 and -3
    // becomes 0.
    const int height = GetSystemMetrics(SM_CYSCREEN);
    std::lock_guard guard(Cursor().lock);
    Cursor().position = POINT{std::clamp(X, 0, width - 1), std::clamp(Y, 0, height - 1)};
    return TRUE;
}

// Picks the first top-level window that takes the point, then searches its children. Unlike in
// Deepest, a disabled window is still accepted at this level.
HWND WINAPI WindowFromPoint(POINT Point)
{
    for (const Candidate& top : VisibleChildren(nullptr))
    {
        if (!InRect(top.screen, Point))
        {
            continue;
        }
        if (top.sameThread &&
            SendMessageW(top.handle, WM_NCHITTEST, 0, MAKELONG(Point.x, Point.y)) == HTTRANSPARENT)
        {
            continue;
        }
        return Deepest(top.handle, Point);
    }
    return nullptr;
}

// Looks at direct children only, hidden and disabled ones included. A point in the client area but
// on no child gives the parent; one outside gives null.
HWND WINAPI ChildWindowFromPoint(HWND hWndParent, POINT Point)
{
    RECT client{};
    if (!GetClientRect(hWndParent, &client))
    {
        return nullptr;
    }
    if (!InRect(client, Point))
    {
        return nullptr;
    }
    POINT screen = Point;
    ClientToScreen(hWndParent, &screen);
    std::lock_guard guard(WindowLock());
    const Window* parent = FindWindowObject(hWndParent);
    for (const Window* child : parent->children)
    {
        // No mapping is needed: child rectangles and Point are both in the parent's client
        // coordinates.
        if (InRect(child->rect, Point))
        {
            return child->handle;
        }
    }
    return hWndParent;
}

HWND WINAPI SetCapture(HWND hWnd)
{
    HWND previous = nullptr;
    {
        std::lock_guard guard(Cursor().lock);
        previous = std::exchange(Cursor().capture, hWnd);
    }
    // The window losing the capture learns who takes it from lParam. Capturing again for the same
    // window sends nothing.
    if (previous && previous != hWnd)
    {
        SendMessageW(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hWnd));
    }
    return previous;
}

HWND WINAPI GetCapture()
{
    std::lock_guard guard(Cursor().lock);
    // A captured window that has since been destroyed reads as no capture, though the stored
    // handle stays.
    return Cursor().capture && IsWindow(Cursor().capture) ? Cursor().capture : nullptr;
}

BOOL WINAPI ReleaseCapture()
{
    HWND previous = nullptr;
    {
        std::lock_guard guard(Cursor().lock);
        // Cleared before the message goes out, so a handler that calls GetCapture sees null and
        // one that calls ReleaseCapture again does not cause a second message.
        previous = std::exchange(Cursor().capture, nullptr);
    }
    if (previous && IsWindow(previous))
    {
        SendMessageW(previous, WM_CAPTURECHANGED, 0, 0);
    }
    return TRUE;
}
