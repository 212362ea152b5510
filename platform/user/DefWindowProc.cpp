// What a window does with a message its procedure leaves to the system.
#include <algorithm>

#include "user/Input.h"
#include "user/Menus.h"
#include "user/Painting.h"
#include "user/RendererHooks.h"
#include "user/Window.h"

using namespace winplatform;

namespace
{

// Serves both WM_NCCREATE and WM_SETTEXT. A null text counts as an empty one, and FALSE means only
// that the window was not found. The renderer is told while the lock is still held.
LRESULT SetText(HWND hWnd, const char16_t* text)
{
    std::lock_guard guard(WindowLock());
    Window* window = FindWindowObject(hWnd);
    if (!window)
    {
        return FALSE;
    }
    window->text = text ? text : u"";
    NotifyRenderer(hWnd, kRendererText);
    return TRUE;
}

// capacity counts the terminator: with room for 4, "peer" is cut to "pee" and the answer is 3. The
// result is always terminated when anything is written.
LRESULT GetText(HWND hWnd, WPARAM capacity, char16_t* buffer)
{
    std::lock_guard guard(WindowLock());
    const Window* window = FindWindowObject(hWnd);
    // A capacity of 0 has to leave here, because capacity - 1 is unsigned and would wrap round to
    // a huge count.
    if (!window || !buffer || capacity == 0)
    {
        return 0;
    }
    const size_t count = std::min<size_t>(window->text.size(), capacity - 1);
    std::copy_n(window->text.data(), count, buffer);
    buffer[count] = 0;
    return static_cast<LRESULT>(count);
}

}  // namespace

LRESULT WINAPI DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    switch (Msg)
    {
        case WM_NCCREATE:
        {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            // A name may be a resource number instead of a pointer, and reading that as text would
            // fault.
            if (create && create->lpszName && !IS_INTRESOURCE(create->lpszName))
            {
                SetText(hWnd, create->lpszName);
            }
            // FALSE would make the creation of the window fail.
            return TRUE;
        }
        case WM_SETTEXT:
            return SetText(hWnd, reinterpret_cast<const char16_t*>(lParam));
        case WM_GETTEXT:
            return GetText(hWnd, wParam, reinterpret_cast<char16_t*>(lParam));
        case WM_GETTEXTLENGTH:
        {
            std::lock_guard guard(WindowLock());
            const Window* window = FindWindowObject(hWnd);
            return window ? static_cast<LRESULT>(window->text.size()) : 0;
        }
        case WM_CLOSE:
            DestroyWindow(hWnd);
            return 0;
        // WM_MOVE and WM_SIZE are sent from here, so a procedure that keeps this message to itself
        // gets neither by this path.
        case WM_WINDOWPOSCHANGED:
        {
            const auto* position = reinterpret_cast<const WINDOWPOS*>(lParam);
            if (!(position->flags & SWP_NOMOVE))
            {
                POINT origin{};
                // Only a child is placed relative to its parent. For an owned popup GetParent
                // returns the owner, so without the style check its position would be measured
                // from there and not from the screen.
                const HWND parent =
                    (GetWindowLongPtrW(hWnd, GWL_STYLE) & WS_CHILD) ? GetParent(hWnd) : nullptr;
                MapWindowPoints(hWnd, parent, &origin, 1);
                // Each coordinate is cut to 16 bits: an x of -5 travels as 0xFFFB, and the
                // receiver must read it as signed.
                SendMessageW(hWnd, WM_MOVE, 0, MAKELONG(origin.x, origin.y));
            }
            if (!(position->flags & SWP_NOSIZE))
            {
                RECT client{};
                GetClientRect(hWnd, &client);
                // Minimized is asked first, because a window minimized from the maximized state
                // can still carry WS_MAXIMIZE.
                const WPARAM kind = IsIconic(hWnd)                                       ? SIZE_MINIMIZED
                                    : (GetWindowLongPtrW(hWnd, GWL_STYLE) & WS_MAXIMIZE) ? SIZE_MAXIMIZED
                                                                                         : SIZE_RESTORED;
                SendMessageW(hWnd, WM_SIZE, kind, MAKELONG(client.right, client.bottom));
            }
            return 0;
        }
        case WM_ACTIVATE:
            // A nonzero high word means the window is minimized, and then it takes no focus.
            if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam))
            {
                SetFocus(hWnd);
            }
            return 0;
        case WM_SETICON:
        {
            std::lock_guard guard(WindowLock());
            Window* window = FindWindowObject(hWnd);
            if (!window)
            {
                return 0;
            }
            // Any kind other than ICON_BIG uses the small slot. The reference points into the
            // window object, so it is used only under the lock. The previous icon is handed back,
            // not destroyed.
            HICON& slot = wParam == ICON_BIG ? window->bigIcon : window->smallIcon;
            const HICON previous = slot;
            slot = reinterpret_cast<HICON>(lParam);
            NotifyRenderer(hWnd, kRendererIcon);
            return reinterpret_cast<LRESULT>(previous);
        }
        case WM_GETICON:
        {
            std::lock_guard guard(WindowLock());
            const Window* window = FindWindowObject(hWnd);
            return window
                       ? reinterpret_cast<LRESULT>(wParam == ICON_BIG ? window->bigIcon : window->smallIcon)
                       : 0;
        }
        case WM_SYSCOMMAND:
            // The system uses the low four bits for itself, so they are masked off: 0xF063 still
            // counts as SC_CLOSE, 0xF060.
            switch (wParam & 0xFFF0)
            {
                case SC_CLOSE:
                    // Sent as a message, not destroyed directly, so that the window's own
                    // procedure can refuse to close.
                    SendMessageW(hWnd, WM_CLOSE, 0, 0);
                    return 0;
                case SC_MINIMIZE:
                    ShowWindow(hWnd, SW_MINIMIZE);
                    return 0;
                case SC_MAXIMIZE:
                    ShowWindow(hWnd, SW_MAXIMIZE);
                    return 0;
                case SC_RESTORE:
                    ShowWindow(hWnd, SW_RESTORE);
                    return 0;
                default:
                    return 0;
            }
        case WM_LBUTTONDOWN:
            ActivateByClick(hWnd);
            return 0;
        default:
        {
            LRESULT result = 0;
            // The first of the three that takes the message ends the chain, so painting goes
            // before input and input before menus.
            const bool handled = DefaultPaintMessage(hWnd, Msg, wParam, result) ||
                                 DefaultInputMessage(hWnd, Msg, wParam, lParam, result) ||
                                 DefaultMenuMessage(hWnd, Msg, wParam, lParam, result);
            return handled ? result : 0;
        }
    }
}

LRESULT WINAPI CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    return lpPrevWndFunc ? lpPrevWndFunc(hWnd, Msg, wParam, lParam) : 0;
}
