/*
 * Carries out input on the thread that owns the window, as window manager messages and calls.
 * DeliverMouse turns a widget point into a screen point, chooses the target by capture or hit
 * test, settles cursor and activation with sent messages, and posts the mouse message last.
 * DeliverKeys posts a batch to one target, and the remaining functions compare the request with
 * the window's present state before acting. Nothing is kept between calls, so each one reads
 * focus, capture and styles afresh.
 */
#include "qtview/InputDelivery.h"

#include "user/Input.h"
#include "user/Menus.h"
#include "user/Window.h"

namespace zt::qtview
{

namespace
{

// The WORD casts keep negative coordinates readable as signed 16-bit values: an x of -5 is packed
// as 0xFFFB, which a receiver reads as -5 again.
LPARAM PointParam(POINT point)
{
    return MAKELONG(static_cast<WORD>(point.x), static_cast<WORD>(point.y));
}

UINT ClassStyleOf(HWND window)
{
    // The lock is held while the object is looked up and read, and only the style's value leaves
    // it. A window without an object or class gives 0, hence no double clicks.
    std::lock_guard guard(winplatform::WindowLock());
    const winplatform::Window* object = winplatform::FindWindowObject(window);
    return object && object->windowClass ? object->windowClass->style : 0;
}

bool OwnedByThisThread(HWND window)
{
    return window && GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId();
}

UINT ClientMessage(const MouseInput& input, HWND target)
{
    static constexpr UINT kDown[] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
    static constexpr UINT kUp[] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};
    static constexpr UINT kDouble[] = {WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK, WM_MBUTTONDBLCLK};
    // A number outside 0 to 2 counts as the left button, which keeps the index inside the
    // three-entry tables.
    const int button = input.button >= 0 && input.button <= 2 ? input.button : 0;
    switch (input.action)
    {
        case MouseAction::Press:
            return kDown[button];
        case MouseAction::Release:
            return kUp[button];
        case MouseAction::DoubleClick:
            // Only classes that ask for double clicks get them; others see a second press.
            return (ClassStyleOf(target) & CS_DBLCLKS) ? kDouble[button] : kDown[button];
        default:
            return WM_MOUSEMOVE;
    }
}

// A window disabled behind a modal dialog hands what it is given to the dialog: the enabled,
// visible window it owns.
HWND EnabledPopupOf(HWND window)
{
    // The lock covers the whole walk over the top-level windows. The first match wins, and null
    // means there is no such popup.
    std::lock_guard guard(winplatform::WindowLock());
    for (const winplatform::Window* other : winplatform::TopLevelWindows())
    {
        if (other->owner == window && (other->style & WS_VISIBLE) && !(other->style & WS_DISABLED))
        {
            return other->handle;
        }
    }
    return nullptr;
}

}  // namespace

void DeliverMouse(HWND topLevel, const MouseInput& input)
{
    // This runs as a posted task, so the window may have been destroyed since the input was made.
    if (!IsWindow(topLevel))
    {
        return;
    }
    // The widget shows the window from inside its frame and caption (a menu bar's row included).
    RECT frame{};
    GetWindowRect(topLevel, &frame);
    const RECT insets =
        winplatform::NonClientInsets(static_cast<DWORD>(GetWindowLongPtrW(topLevel, GWL_STYLE)),
                                     static_cast<DWORD>(GetWindowLongPtrW(topLevel, GWL_EXSTYLE)));
    // With the frame's left edge at 100, a left inset of 4 and a widget x of 10, the screen x is
    // 114.
    POINT screen{frame.left + insets.left + input.at.x, frame.top + insets.top + input.at.y};
    // The cursor is moved before any message goes out, so a window procedure that asks for its
    // position gets this point.
    SetCursorPos(screen.x, screen.y);
    if (input.action == MouseAction::Wheel)
    {
        // The wheel turns what has the keyboard focus, as Windows sends it.
        HWND target = GetFocus();
        if (!target)
        {
            target = winplatform::WindowFromPointIn(topLevel, screen);
        }
        if (target)
        {
            // The high word carries the signed turn, so -120 is packed as 0xFF88. The point stays
            // in screen coordinates, unlike that of the client mouse messages below.
            PostMessageW(target, WM_MOUSEWHEEL,
                         MAKELONG(static_cast<WORD>(input.keys),
                                  static_cast<WORD>(static_cast<short>(input.wheelDelta))),
                         PointParam(screen));
        }
        return;
    }
    HWND capture = GetCapture();
    if (!OwnedByThisThread(capture))
    {
        capture = nullptr;
    }
    // A window of this thread that holds the capture gets the input wherever the point is. The hit
    // test is then skipped, and hit stays HTCLIENT so that the client form is posted.
    const HWND target = capture ? capture : winplatform::WindowFromPointIn(topLevel, screen);
    if (!target)
    {
        return;
    }
    const UINT message = ClientMessage(input, target);
    LRESULT hit = HTCLIENT;
    if (!capture)
    {
        // Sent rather than posted, because the answer decides which form of the message follows.
        hit = SendMessageW(target, WM_NCHITTEST, 0, PointParam(screen));
        // The window procedure may have destroyed its window while answering.
        if (!IsWindow(target))
        {
            return;
        }
        SendMessageW(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target), MAKELONG(hit, message));
    }
    if (input.action == MouseAction::Press || input.action == MouseAction::DoubleClick)
    {
        const HWND root = GetAncestor(target, GA_ROOT);
        // Only a press in a window whose root is not yet active asks for activation.
        if (root && GetActiveWindow() != root)
        {
            const LRESULT answer = SendMessageW(target, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(root),
                                                MAKELONG(hit, message));
            // Activation happens before the press is posted, so the window is already active when
            // it handles the press.
            if (answer == MA_ACTIVATE || answer == MA_ACTIVATEANDEAT)
            {
                winplatform::ActivateByClick(target);
            }
            // The two "eat" answers drop the press. MA_NOACTIVATE leaves the window inactive but
            // still lets the press through.
            if (answer == MA_ACTIVATEANDEAT || answer == MA_NOACTIVATEANDEAT || !IsWindow(target))
            {
                return;
            }
        }
    }
    if (hit == HTCLIENT)
    {
        POINT client = screen;
        ScreenToClient(target, &client);
        PostMessageW(target, message, input.keys, PointParam(client));
    }
    else
    {
        // The non-client forms keep the client forms' order: WM_NCMOUSEMOVE + the same offset.
        PostMessageW(target, message - WM_MOUSEMOVE + WM_NCMOUSEMOVE, static_cast<WPARAM>(hit),
                     PointParam(screen));
    }
}

void DeliverKeys(HWND topLevel, const std::vector<KeyMessage>& messages)
{
    // The target is chosen once, so all messages of a batch go to the same window even if the
    // focus changes while they are handled.
    HWND target = GetFocus();
    if (!target)
    {
        target = GetActiveWindow();
    }
    if (!target)
    {
        target = topLevel;
    }
    for (const KeyMessage& message : messages)
    {
        PostMessageW(target, message.message, message.wParam, message.lParam);
    }
}

void DeliverSystemCommand(HWND topLevel, UINT command)
{
    if (!IsWindow(topLevel))
    {
        return;
    }
    if (!IsWindowEnabled(topLevel))
    {
        // The command itself is dropped for a disabled window; its popup only comes to the front.
        if (const HWND popup = EnabledPopupOf(topLevel))
        {
            SetActiveWindow(popup);
        }
        return;
    }
    const LONG_PTR style = GetWindowLongPtrW(topLevel, GWL_STYLE);
    const bool iconic = style & WS_MINIMIZE;
    const bool maximized = style & WS_MAXIMIZE;
    // Restore needs a minimized or maximized window, while Minimize and Maximize are dropped when
    // already in effect.
    if ((command == SC_CLOSE && !winplatform::SystemCommandEnabled(topLevel, SC_CLOSE)) ||
        (command == SC_MINIMIZE && iconic) || (command == SC_MAXIMIZE && maximized) ||
        (command == SC_RESTORE && !iconic && !maximized))
    {
        return;
    }
    PostMessageW(topLevel, WM_SYSCOMMAND, command, 0);
}

void DeliverActivation(HWND topLevel)
{
    if (!IsWindow(topLevel) || !IsWindowVisible(topLevel))
    {
        return;
    }
    HWND target = topLevel;
    if (!IsWindowEnabled(topLevel))
    {
        target = EnabledPopupOf(topLevel);
    }
    // The target is null when a disabled window has no enabled popup. A window that is already
    // active is left alone, so it gets no second round of activation messages.
    if (target && GetActiveWindow() != target)
    {
        SetActiveWindow(target);
    }
}

void DeliverPlacement(HWND topLevel, RECT client)
{
    // The rectangle of a minimized or maximized window is not replaced by one from the display.
    if (!IsWindow(topLevel) || IsIconic(topLevel) || (GetWindowLongPtrW(topLevel, GWL_STYLE) & WS_MAXIMIZE))
    {
        return;
    }
    // Grows the client area to the outer frame. FALSE leaves out a menu bar's row.
    RECT frame = client;
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(topLevel, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrW(topLevel, GWL_EXSTYLE)));
    RECT now{};
    GetWindowRect(topLevel, &now);
    // A placement the window already has ends here and causes no further position messages.
    if (EqualRect(&now, &frame))
    {
        return;
    }
    // Neither the stacking order nor the activation changes; activation comes separately through
    // DeliverActivation.
    SetWindowPos(topLevel, nullptr, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace zt::qtview
