#pragma once
// Painting inside the window manager: what the pump, window positions and the default procedure
// ask of the update areas.
#include <memory>

#include "windows.h"

namespace winplatform
{

struct Surface;

// WM_PAINT for a visible window of the calling thread that needs painting and passes the filter;
// the message stays until the window is validated (an internal paint goes when taken).
bool TakePaint(MSG& message, HWND filter, UINT first, UINT last, bool remove);
// A window that is shown or resized gets painted whole, its children too.
void InvalidateShownWindow(HWND window);
// A destroyed window's update area and pixels go.
void ForgetWindowPaint(HWND window);
// The client-area pixels of a window that has drawn, or null.
std::shared_ptr<const Surface> WindowSurfaceIfAny(HWND window);
// DefWindowProc's part: WM_PAINT, WM_ERASEBKGND, WM_ICONERASEBKGND, WM_CTLCOLOR*.
bool DefaultPaintMessage(HWND window, UINT message, WPARAM wParam, LRESULT& result);
// A control's colours: WM_CTLCOLOR* to its parent, Windows' defaults when the parent leaves it.
HBRUSH ControlColor(HWND control, HDC hdc, UINT message);

}  // namespace winplatform
