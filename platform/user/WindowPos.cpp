// Positions, sizes, z-order and showing, with WM_WINDOWPOSCHANGING/CHANGED, WM_SHOWWINDOW and the
// rectangles and coordinate mapping that follow from them.
#include <algorithm>

#include "user/Painting.h"
#include "user/RemotePost.h"
#include "user/RendererHooks.h"
#include "user/Window.h"

using namespace winplatform;

namespace
{

// Windows parks minimised top-level windows here.
constexpr int kIconicX = -32000;
// Minimised windows of both kinds take this size, so a top-level one spans -32000 to -31840 across
// and -32000 to -31972 down.
constexpr int kIconicWidth = 160;
constexpr int kIconicHeight = 28;

// Moves the window within its sibling list, where the front is the top of the z-order.
// SetWindowPos calls it with WindowLock held, and the list must not be touched without it.
void Restack(Window& window, HWND after)
{
    auto& siblings = SiblingsOf(window);
    // The window comes out before a place is looked up: erasing later would invalidate the
    // iterator, and skipping it would list the window twice.
    siblings.erase(std::remove(siblings.begin(), siblings.end(), &window), siblings.end());
    auto at = siblings.begin();
    if (after == HWND_BOTTOM)
    {
        at = siblings.end();
    }
    else if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST)
    {
        // The topmost bit follows only HWND_TOPMOST and HWND_NOTOPMOST; plain HWND_TOP leaves it
        // as it was.
        if (after == HWND_TOPMOST)
        {
            window.exStyle |= WS_EX_TOPMOST;
        }
        else if (after == HWND_NOTOPMOST)
        {
            window.exStyle &= ~WS_EX_TOPMOST;
        }
        if (!(window.exStyle & WS_EX_TOPMOST) && !window.parent)
        {
            // A top-level window without the bit goes below the topmost group. With siblings T1,
            // T2, N it lands at index 2, just above N. Children skip this and go to the very
            // front.
            while (at != siblings.end() && ((*at)->exStyle & WS_EX_TOPMOST))
            {
                ++at;
            }
        }
    }
    else
    {
        at = std::find_if(siblings.begin(), siblings.end(),
                          [&](const Window* w) { return w->handle == after; });
        // Inserting at the next position puts the window directly below `after`. A handle that is
        // not among the siblings puts it in front.
        at = at == siblings.end() ? siblings.begin() : at + 1;
    }
    siblings.insert(at, &window);
}

}  // namespace

// Works in two locked phases with WM_WINDOWPOSCHANGING between them, sent unlocked because a
// window procedure may call back into these functions. The first phase fills in the proposal, the
// second applies whatever the handler left in it. MoveWindow, ShowWindow and SetWindowPlacement
// all change rectangles through here.
BOOL WINAPI SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags)
{
    WINDOWPOS position{hWnd, hWndInsertAfter, X, Y, cx, cy, uFlags};
    {
        std::lock_guard guard(WindowLock());
        const Window* window = WindowOrError(hWnd);
        if (!window)
        {
            return FALSE;
        }
        // The ignored arguments are replaced by the current values, so the handler sees the real
        // position and the assignment below leaves it in place.
        if (uFlags & SWP_NOMOVE)
        {
            position.x = window->rect.left;
            position.y = window->rect.top;
        }
        if (uFlags & SWP_NOSIZE)
        {
            position.cx = window->rect.right - window->rect.left;
            position.cy = window->rect.bottom - window->rect.top;
        }
    }
    if (!(uFlags & SWP_NOSENDCHANGING))
    {
        // The handler gets the structure itself and may change it. From here on `position` counts,
        // not the arguments.
        SendMessageW(hWnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&position));
    }
    bool activate = false;
    bool repaint = false;
    {
        std::lock_guard guard(WindowLock());
        // Looked up again because the handler may have destroyed the window, and a pointer from
        // before the unlock could dangle.
        Window* window = WindowOrError(hWnd);
        if (!window)
        {
            return FALSE;
        }
        const RECT old = window->rect;
        const bool wasVisible = window->style & WS_VISIBLE;
        // Negative sizes become 0, so right is never left of left: a cx of -5 gives right equal to
        // left.
        window->rect = RECT{position.x, position.y, position.x + std::max(position.cx, 0),
                            position.y + std::max(position.cy, 0)};
        // Unchanged parts count as not moved or sized, so WM_MOVE and WM_SIZE follow real changes.
        if (old.left == window->rect.left && old.top == window->rect.top)
        {
            position.flags |= SWP_NOMOVE;
        }
        if (old.right - old.left == window->rect.right - window->rect.left &&
            old.bottom - old.top == window->rect.bottom - window->rect.top)
        {
            // Moving 10,20 200x100 to 30,40 200x100 adds SWP_NOSIZE alone, even though the caller
            // asked for both.
            position.flags |= SWP_NOSIZE;
        }
        if (!(position.flags & SWP_NOZORDER))
        {
            Restack(*window, position.hwndInsertAfter);
        }
        if (position.flags & SWP_SHOWWINDOW)
        {
            window->style |= WS_VISIBLE;
        }
        // Tested after SWP_SHOWWINDOW, so hiding wins when both flags are set.
        if (position.flags & SWP_HIDEWINDOW)
        {
            window->style &= ~WS_VISIBLE;
        }
        // Uses the style as just updated: a window hidden by this call, or still hidden, is not
        // activated, and neither is a child.
        activate =
            !(position.flags & SWP_NOACTIVATE) && !(window->style & WS_CHILD) && (window->style & WS_VISIBLE);
        // Shown, or resized while shown: the window is painted again.
        repaint = !(position.flags & SWP_NOREDRAW) && (window->style & WS_VISIBLE) &&
                  (!wasVisible || !(position.flags & SWP_NOSIZE));
    }
    // From here the lock is released, since the calls below may run window procedures. They need
    // only the handle and the two decisions taken above.
    NotifyRenderer(hWnd, kRendererPlacement);
    if (repaint)
    {
        InvalidateShownWindow(hWnd);
    }
    // Carries the final rectangle and the flags as corrected above, so the receiver can tell a
    // real move from a repeated one.
    SendMessageW(hWnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&position));
    // Activation comes last, after the window has heard of its new place, and is skipped when the
    // window is already active.
    if (activate && GetActiveWindow() != hWnd)
    {
        SetActiveWindow(hWnd);
    }
    return TRUE;
}

BOOL WINAPI MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL)
{
    // With SWP_NOZORDER the null insert-after handle is ignored; without it, null would mean
    // HWND_TOP and raise the window.
    return SetWindowPos(hWnd, nullptr, X, Y, nWidth, nHeight, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL WINAPI BringWindowToTop(HWND hWnd)
{
    // SWP_NOACTIVATE is left out, so raising a visible top-level window also activates it.
    return SetWindowPos(hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

// Returns whether the window was visible before, not whether the call worked. The command is
// turned into flags and a target rectangle, the minimise and maximise bits are updated directly,
// and SetWindowPos does the rest.
BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow)
{
    bool wasVisible = false;
    bool isChild = false;
    bool iconic = false;
    bool maximized = false;
    RECT target{};
    {
        std::lock_guard guard(WindowLock());
        Window* window = WindowOrError(hWnd);
        if (!window)
        {
            return FALSE;
        }
        wasVisible = window->style & WS_VISIBLE;
        isChild = window->style & WS_CHILD;
        iconic = window->style & WS_MINIMIZE;
        maximized = window->style & WS_MAXIMIZE;
        target = window->rect;
    }
    UINT flags = SWP_NOZORDER;
    bool show = true;
    bool activate = !isChild;
    switch (nCmdShow)
    {
        case SW_HIDE:
            show = false;
            activate = false;
            flags |= SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
            break;
        case SW_SHOWNA:
        case SW_SHOWNOACTIVATE:
        case SW_SHOW:
            activate = activate && nCmdShow == SW_SHOW;
            // SW_SHOW and SW_SHOWNA leave a minimised window minimised. SW_SHOWNOACTIVATE on one
            // falls through and restores it.
            if (nCmdShow != SW_SHOWNOACTIVATE || !iconic)
            {
                flags |= SWP_NOMOVE | SWP_NOSIZE;
                break;
            }
            [[fallthrough]];
        case SW_SHOWNORMAL:
        case SW_RESTORE:
        case SW_SHOWDEFAULT:
            activate = activate && nCmdShow != SW_SHOWNOACTIVATE;
            if (iconic || maximized)
            {
                std::lock_guard guard(WindowLock());
                Window* window = FindWindowObject(hWnd);
                // The bits go before SetWindowPos sends its messages, so a handler asking for the
                // client area gets the restored size and not the empty one of a minimised window.
                window->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
                target = window->restored;
            }
            else
            {
                flags |= SWP_NOMOVE | SWP_NOSIZE;
            }
            break;
        case SW_MINIMIZE:
        case SW_SHOWMINIMIZED:
        case SW_SHOWMINNOACTIVE:
        case SW_FORCEMINIMIZE:
            activate = activate && nCmdShow == SW_SHOWMINIMIZED;
            if (!iconic)
            {
                std::lock_guard guard(WindowLock());
                Window* window = FindWindowObject(hWnd);
                // For a maximised window `restored` already holds the normal rectangle; copying
                // `rect` over it would lose that to the full-screen one.
                if (!maximized)
                {
                    window->restored = window->rect;
                }
                window->style = (window->style & ~WS_MAXIMIZE) | WS_MINIMIZE;
                target = isChild
                             ? RECT{0, 0, kIconicWidth, kIconicHeight}
                             : RECT{kIconicX, kIconicX, kIconicX + kIconicWidth, kIconicX + kIconicHeight};
            }
            if (nCmdShow == SW_MINIMIZE && GetActiveWindow() == hWnd)
            {
                // Activation passes to the owner, or to no window when there is none.
                SetActiveWindow(GetWindow(hWnd, GW_OWNER));
            }
            break;
        case SW_SHOWMAXIMIZED:
        {
            std::lock_guard guard(WindowLock());
            Window* window = FindWindowObject(hWnd);
            if (!iconic && !maximized)
            {
                window->restored = window->rect;
            }
            window->style = (window->style & ~WS_MINIMIZE) | WS_MAXIMIZE;
            target = isChild ? RECT{0, 0, 0, 0}
                             : RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
            if (isChild && window->parent)
            {
                // Child rectangles are relative to the parent's client area, so its client
                // rectangle serves directly as the target. GetClientRect takes WindowLock again on
                // this thread, so the lock has to allow re-entry.
                GetClientRect(window->parent->handle, &target);
            }
            break;
        }
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
    }
    // Sent only when visibility changes, and before the style does: minimising a visible window
    // sends no WM_SHOWWINDOW.
    if (show != wasVisible)
    {
        SendMessageW(hWnd, WM_SHOWWINDOW, show, 0);
        // The handler may have destroyed the window, which leaves nothing to position.
        if (!IsWindow(hWnd))
        {
            return wasVisible;
        }
    }
    flags |= show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW;
    if (!activate)
    {
        flags |= SWP_NOACTIVATE;
    }
    // Only hiding an already hidden window skips the call.
    if (show || wasVisible || !(flags & SWP_NOMOVE))
    {
        SetWindowPos(hWnd, nullptr, target.left, target.top, target.right - target.left,
                     target.bottom - target.top, flags);
    }
    if (!show && wasVisible && GetActiveWindow() == hWnd)
    {
        SetActiveWindow(GetWindow(hWnd, GW_OWNER));
    }
    return wasVisible;
}

BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect)
{
    // An answer from ForeignWindowFacts is used without looking in the local table. A null
    // rectangle skips the query and fails below.
    if (const auto facts = lpRect ? ForeignWindowFacts(hWnd) : std::nullopt)
    {
        *lpRect = facts->windowRect;
        return TRUE;
    }
    std::lock_guard guard(WindowLock());
    const Window* window = WindowOrError(hWnd);
    if (!window || !lpRect)
    {
        return FALSE;
    }
    *lpRect = window->rect;
    // A child's stored rectangle is relative to its parent's client origin. A child at 10,20 in a
    // parent whose client area starts at 13,46 is reported at 23,66.
    if (window->parent)
    {
        const POINT origin = ClientOrigin(*window->parent);
        OffsetRect(lpRect, origin.x, origin.y);
    }
    return TRUE;
}

BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect)
{
    std::lock_guard guard(WindowLock());
    const Window* window = WindowOrError(hWnd);
    if (!window || !lpRect)
    {
        return FALSE;
    }
    // The client area is the window less its frame, starting at 0,0 and never negative: 200x100
    // with insets 3, 26, 3, 3 gives 194x71.
    const RECT insets = NonClientInsets(*window);
    *lpRect =
        RECT{0, 0, std::max<LONG>(0, window->rect.right - window->rect.left - insets.left - insets.right),
             std::max<LONG>(0, window->rect.bottom - window->rect.top - insets.top - insets.bottom)};
    if (window->style & WS_MINIMIZE)
    {
        *lpRect = RECT{};
    }
    return TRUE;
}

// Shifts points from one client area to another. A null or desktop handle stands for the screen,
// whose origin stays 0,0.
int WINAPI MapWindowPoints(HWND hWndFrom, HWND hWndTo, LPPOINT lpPoints, UINT cPoints)
{
    std::lock_guard guard(WindowLock());
    POINT from{};
    POINT to{};
    if (hWndFrom && hWndFrom != GetDesktopWindow())
    {
        const Window* window = WindowOrError(hWndFrom);
        if (!window)
        {
            return 0;
        }
        from = ClientOrigin(*window);
    }
    if (hWndTo && hWndTo != GetDesktopWindow())
    {
        const Window* window = WindowOrError(hWndTo);
        if (!window)
        {
            return 0;
        }
        to = ClientOrigin(*window);
    }
    // From a client origin of 24,67 to one of 13,46 each point moves by 11,21.
    const LONG dx = from.x - to.x;
    const LONG dy = from.y - to.y;
    for (UINT i = 0; lpPoints && i < cPoints; ++i)
    {
        lpPoints[i].x += dx;
        lpPoints[i].y += dy;
    }
    // A return of 0 can also mean no shift, so the last error is cleared to let callers tell
    // success from failure.
    SetLastError(ERROR_SUCCESS);
    return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

BOOL WINAPI ClientToScreen(HWND hWnd, LPPOINT lpPoint)
{
    // Checked here because the 0 that MapWindowPoints returns on failure is also a valid shift.
    if (!lpPoint || !IsWindow(hWnd))
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    MapWindowPoints(hWnd, nullptr, lpPoint, 1);
    return TRUE;
}

BOOL WINAPI ScreenToClient(HWND hWnd, LPPOINT lpPoint)
{
    if (!lpPoint || !IsWindow(hWnd))
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    MapWindowPoints(nullptr, hWnd, lpPoint, 1);
    return TRUE;
}

BOOL WINAPI AdjustWindowRectEx(LPRECT lpRect, DWORD dwStyle, BOOL bMenu, DWORD dwExStyle)
{
    if (!lpRect)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The reverse of GetClientRect: the wanted client rectangle grows by the frame. With insets 3,
    // 26, 3, 3, the rectangle 0,0,100,50 becomes -3,-26,103,53.
    const RECT insets = NonClientInsets(dwStyle, dwExStyle, bMenu);
    lpRect->left -= insets.left;
    lpRect->top -= insets.top;
    lpRect->right += insets.right;
    lpRect->bottom += insets.bottom;
    return TRUE;
}

BOOL WINAPI GetWindowPlacement(HWND hWnd, WINDOWPLACEMENT* lpwndpl)
{
    if (const auto facts = lpwndpl ? ForeignWindowFacts(hWnd) : std::nullopt)
    {
        *lpwndpl = facts->placement;
        return TRUE;
    }
    std::lock_guard guard(WindowLock());
    const Window* window = WindowOrError(hWnd);
    if (!window || !lpwndpl)
    {
        return FALSE;
    }
    const bool iconic = window->style & WS_MINIMIZE;
    const bool maximized = window->style & WS_MAXIMIZE;
    lpwndpl->length = sizeof(WINDOWPLACEMENT);
    lpwndpl->flags = 0;
    lpwndpl->showCmd = iconic ? SW_SHOWMINIMIZED : maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
    lpwndpl->ptMinPosition = POINT{-1, -1};
    lpwndpl->ptMaxPosition = POINT{-1, -1};
    // While minimised or maximised, `rect` holds the parked or enlarged rectangle, so the normal
    // one comes from `restored`.
    lpwndpl->rcNormalPosition = (iconic || maximized) ? window->restored : window->rect;
    return TRUE;
}

BOOL WINAPI SetWindowPlacement(HWND hWnd, const WINDOWPLACEMENT* lpwndpl)
{
    if (!lpwndpl || lpwndpl->length != sizeof(WINDOWPLACEMENT))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    bool restoredNow = false;
    {
        std::lock_guard guard(WindowLock());
        Window* window = WindowOrError(hWnd);
        if (!window)
        {
            return FALSE;
        }
        // Stored in every state; a minimised or maximised window picks it up when ShowWindow
        // restores it.
        window->restored = lpwndpl->rcNormalPosition;
        restoredNow = !(window->style & (WS_MINIMIZE | WS_MAXIMIZE));
    }
    // A normal window is moved before ShowWindow runs, because minimising or maximising there
    // copies the current rectangle into `restored`.
    if (restoredNow)
    {
        const RECT& rect = lpwndpl->rcNormalPosition;
        SetWindowPos(hWnd, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    ShowWindow(hWnd, static_cast<int>(lpwndpl->showCmd));
    return TRUE;
}
