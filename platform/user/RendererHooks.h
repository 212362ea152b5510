#pragma once
// What the window manager tells a renderer that shows its windows on a display (platform/qtview,
// loaded only when there is one). A call names the window that changed and what changed; the
// renderer reads the rest from the window table on its own thread. Calls come on any thread, some
// under the window lock, so a renderer only records them: it never blocks there or calls back.
#include "windows.h"

namespace winplatform
{

enum RendererChange : unsigned
{
    kRendererCreated = 1u << 0,
    kRendererDestroyed = 1u << 1,   // also each window of a thread that ended
    kRendererPlacement = 1u << 2,   // shown, hidden, moved, sized, minimised, restored, restacked
    kRendererStyle = 1u << 3,       // styles, enabling, the owner
    kRendererText = 1u << 4,        // WM_SETTEXT kept a new text
    kRendererIcon = 1u << 5,        // WM_SETICON
    kRendererPainted = 1u << 6,     // invalidated, or drawn into (a window's context let go)
    kRendererFocus = 1u << 7,       // the keyboard focus moved to the window
    kRendererForeground = 1u << 8,  // the window became the foreground window
    kRendererFlash = 1u << 9,       // FlashWindowEx (FlashStateOf says how)
    kRendererCursor = 1u << 10,     // SetCursor (no window)
    kRendererCaret = 1u << 11,      // the caret of a window inside this top-level window changed
};

class RendererHooks
{
public:
    virtual void WindowChanged(HWND window, unsigned changes) noexcept = 0;

protected:
    ~RendererHooks() = default;
};

// The running renderer's hooks (it lives as long as the process), or null to stop telling it.
void SetRendererHooks(RendererHooks* hooks);
void NotifyRenderer(HWND window, unsigned changes);

// Loads the renderer (libplatform_qtview.so, beside this library or in the build tree's qtview
// folder) and starts it when the process has a display: DISPLAY or WAYLAND_DISPLAY set, or
// QT_QPA_PLATFORM naming a platform (offscreen included). Without one nothing of Qt is loaded and
// the next top-level window asks again; a library that cannot be loaded is not tried twice. True
// while a renderer runs.
bool StartRendererIfDisplay();
// The running renderer's library (for its exported functions), or null.
void* RunningRendererLibrary();

}  // namespace winplatform
