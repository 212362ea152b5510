#pragma once
// A window's client area: the pixels and text runs its own painting left on its surface, with what
// the headless surface cannot hold drawn from the control's state (a group box's etched frame, the
// default button's frame, a list view header's items, an edit's selection).
#include <QPainter>

#include "qtview/paint/WindowSnapshot.h"

namespace zt::qtview
{

void DrawClientArea(QPainter& painter, const WindowSnapshot& window);

}  // namespace zt::qtview
