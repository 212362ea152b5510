#pragma once
// Drawing a window manager's window, and its visible children, with a QPainter: what the renderer's
// widgets show and what screenshots hold.
#include <windows.h>
#include <QPainter>

namespace zt::qtview
{

// Paints `window` as a person sees it, its window rectangle's top-left corner at the painter's
// origin (frame and caption included for a top-level window).
void PaintWindow(QPainter& painter, HWND window);

}  // namespace zt::qtview
