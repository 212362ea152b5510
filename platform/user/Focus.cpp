// Enabling, keyboard focus, activation and the foreground window. Focus and the active window
// belong to the thread, as each thread of Windows has its own input state; the foreground window
// is the machine's (user/MachineForeground.h).
#include <atomic>

#include "user/MachineForeground.h"
#include "user/RendererHooks.h"
#include "user/Window.h"

using namespace winplatform;

namespace
{

// Keeps the active and focus windows of each thread consistent while telling windows and the
// renderer of changes. SetFocus activates the target's root first, and Activate drops a focus left
// outside the new active window. State is stored before messages are sent, because their handlers
// may call back in here and change it again. This handle is the process's own note of the
// foreground window, used when the published one reads as null.
std::atomic<HWND> g_foreground{nullptr};

HWND RootOf(HWND window)
{
    return window ? GetAncestor(window, GA_ROOT) : nullptr;
}

bool OwnedByCurrentThread(HWND window)
{
    std::lock_guard guard(WindowLock());
    const Window* object = FindWindowObject(window);
    return object && object->threadId == GetCurrentThreadId();
}

}  // namespace

BOOL WINAPI EnableWindow(HWND hWnd, BOOL bEnable)
{
    bool wasDisabled = false;
    {
        std::lock_guard guard(WindowLock());
        Window* window = WindowOrError(hWnd);
        if (!window)
        {
            return FALSE;
        }
        wasDisabled = window->style & WS_DISABLED;
        // Already in the state asked for, so no WM_ENABLE is sent: enabling an enabled window
        // compares false with false and returns FALSE.
        if (wasDisabled == !bEnable)
        {
            return wasDisabled;
        }
        if (bEnable)
        {
            window->style &= ~WS_DISABLED;
        }
        else
        {
            window->style |= WS_DISABLED;
        }
    }
    NotifyRenderer(hWnd, kRendererStyle);
    if (!bEnable)
    {
        // A disabled window keeps no focus.
        const HWND focus = GetFocus();
        // Focus inside a child counts too, since its disabled parent cuts it off from input.
        if (focus && (focus == hWnd || IsChild(hWnd, focus)))
        {
            SetFocus(nullptr);
        }
    }
    SendMessageW(hWnd, WM_ENABLE, bEnable ? TRUE : FALSE, 0);
    return wasDisabled;
}

HWND WINAPI GetFocus()
{
    return CurrentThreadFocus().focus;
}

HWND WINAPI SetFocus(HWND hWnd)
{
    ThreadFocus& state = CurrentThreadFocus();
    const HWND previous = state.focus;
    if (hWnd)
    {
        if (!IsWindow(hWnd))
        {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        if (!OwnedByCurrentThread(hWnd))
        {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        if (hWnd == previous)
        {
            return previous;
        }
        const HWND root = RootOf(hWnd);
        if (state.active != root)
        {
            SetActiveWindow(root);
            // Handlers run during activation may have focused this window; going on would send it
            // WM_SETFOCUS twice.
            if (state.focus == hWnd)
            {
                return previous;  // activation already gave it the focus
            }
        }
    }
    // Read again, because activation may have cleared or moved the focus since previous was taken.
    // The messages use this value, while the caller gets the earlier one.
    const HWND old = state.focus;
    state.focus = hWnd;
    NotifyRenderer(hWnd, kRendererFocus);
    if (old && IsWindow(old))
    {
        SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hWnd), 0);
    }
    // The WM_KILLFOCUS handler may have moved the focus elsewhere, and then this window must not
    // be told that it has it.
    if (hWnd && state.focus == hWnd)
    {
        SendMessageW(hWnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    }
    return previous;
}

HWND WINAPI GetActiveWindow()
{
    return CurrentThreadFocus().active;
}

namespace
{

// Expects a root window of the calling thread, or null to leave the thread with no active window.
// The callers check this.
HWND Activate(HWND hWnd, WORD how)
{
    ThreadFocus& state = CurrentThreadFocus();
    const HWND previous = state.active;
    if (hWnd == previous)
    {
        return previous;
    }
    state.active = hWnd;
    if (previous && IsWindow(previous))
    {
        SendMessageW(previous, WM_ACTIVATE, MAKELONG(WA_INACTIVE, IsIconic(previous)),
                     reinterpret_cast<LPARAM>(hWnd));
    }
    // With a null hWnd any focus is dropped, since no root equals null.
    if (state.focus && RootOf(state.focus) != hWnd)
    {
        const HWND lost = state.focus;
        state.focus = nullptr;
        if (IsWindow(lost))
        {
            SendMessageW(lost, WM_KILLFOCUS, 0, 0);
        }
    }
    // Deactivating leaves the foreground window as it was.
    if (hWnd)
    {
        g_foreground = hWnd;
        PublishForegroundWindow(hWnd);
        NotifyRenderer(hWnd, kRendererForeground);
        SendMessageW(hWnd, WM_ACTIVATE, MAKELONG(how, IsIconic(hWnd)), reinterpret_cast<LPARAM>(previous));
    }
    return previous;
}

}  // namespace

HWND WINAPI SetActiveWindow(HWND hWnd)
{
    if (hWnd)
    {
        if (!IsWindow(hWnd))
        {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        if (!OwnedByCurrentThread(hWnd))
        {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        hWnd = RootOf(hWnd);
    }
    return Activate(hWnd, WA_ACTIVE);
}

namespace winplatform
{

// A click on a window activates it as the mouse does.
void ActivateByClick(HWND window)
{
    const HWND root = RootOf(window);
    if (root && CurrentThreadFocus().active != root && OwnedByCurrentThread(root))
    {
        Activate(root, WA_CLICKACTIVE);
    }
}

void ForgetForeground(HWND window)
{
    // Clears the note only if it still names this window. The exchange overwrites its first
    // argument on failure, hence the copy.
    HWND expected = window;
    g_foreground.compare_exchange_strong(expected, nullptr);
}

}  // namespace winplatform

BOOL WINAPI SetForegroundWindow(HWND hWnd)
{
    if (!IsWindow(hWnd))
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    const HWND root = RootOf(hWnd);
    g_foreground = root;
    PublishForegroundWindow(root);
    NotifyRenderer(root, kRendererForeground);
    // Activation changes the calling thread's state, so it is done directly only for that thread's
    // own windows.
    if (OwnedByCurrentThread(root))
    {
        SetActiveWindow(root);
    }
    else
    {
        // Another thread's window: it becomes active for its own thread when that thread next runs.
        PostMessageW(root, WM_NULL, 0, 0);
    }
    return TRUE;
}

HWND WINAPI GetForegroundWindow()
{
    // Another process may have brought its window to the front since this one did.
    HWND window = ReadForegroundWindow();
    // Nothing is published, so this process's own note is used.
    if (window == nullptr)
    {
        window = g_foreground.load();
    }
    // The window may have been destroyed since it was noted, so a stale handle becomes null.
    return IsWindow(window) ? window : nullptr;
}
