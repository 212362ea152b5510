#pragma once
// The non-client parts of a window as its styles make them: frames, edges and the caption with its
// icon, title and boxes, in the window manager's non-client sizes.
#include <QPainter>

#include "qtview/paint/WindowSnapshot.h"

namespace zt::qtview
{

void DrawNonClient(QPainter& painter, const WindowSnapshot& window);

// Windows' 3-D edges: the outer ring's top-left and bottom-right colours, then the inner ring's.
void DrawEdgeRings(QPainter& painter, QRect rect, int outerTopLeft, int outerBottomRight, int innerTopLeft,
                   int innerBottomRight);
void DrawRaisedEdge(QPainter& painter, QRect rect);
void DrawSunkenEdge(QPainter& painter, QRect rect);

QRect ToQRect(const RECT& rect);

}  // namespace zt::qtview
