#pragma once
// What a person's input becomes on the thread that owns the window it was given to. Each function
// runs there (the renderer posts it as a task, so input keeps its order with everything else the
// renderer posts) and posts the window manager's messages as Windows' input would: the window
// under the point is hit-tested by the manager on its own thread, keys go to that thread's focus.
#include <windows.h>

#include <vector>

namespace zt::qtview
{

enum class MouseAction
{
    Press,
    Release,
    DoubleClick,  // the second press of a double click
    Move,
    Wheel,
};

struct MouseInput
{
    MouseAction action = MouseAction::Move;
    int button = 0;   // 0 left, 1 right, 2 middle
    POINT at{};       // in the widget: the top-level window inside its frame and caption
    WPARAM keys = 0;  // MK_*
    int wheelDelta = 0;
};

struct KeyMessage
{
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

void DeliverMouse(HWND topLevel, const MouseInput& input);
// Posts the messages to the thread's focus window (else its active window, else `topLevel`).
void DeliverKeys(HWND topLevel, const std::vector<KeyMessage>& messages);
// A caption button or the window manager of the display asked for SC_CLOSE, SC_MINIMIZE,
// SC_MAXIMIZE or SC_RESTORE: WM_SYSCOMMAND, unless the window is in that state already, cannot
// take it (Close grayed, disabled behind a modal dialog) or is gone.
void DeliverSystemCommand(HWND topLevel, UINT command);
// The display activated the window: it becomes the active and foreground window; a window disabled
// behind a modal dialog passes the activation on to the dialog.
void DeliverActivation(HWND topLevel);
// The person moved or sized the window: its client area is now at `client` on the screen.
void DeliverPlacement(HWND topLevel, RECT client);

}  // namespace zt::qtview
