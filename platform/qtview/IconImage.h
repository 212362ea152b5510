#pragma once
// Icons and cursors of the window manager as Qt shows them.
#include <windows.h>

#include <QCursor>
#include <QImage>

namespace zt::qtview
{

// The icon's image; a null image for a system icon (it carries no pixels) or a handle that is no
// icon.
QImage IconImage(HICON icon);
// The cursor a window manager cursor stands for: the system cursors by their kind, a null one as
// no cursor, others as the arrow.
Qt::CursorShape CursorShapeOf(HCURSOR cursor);

}  // namespace zt::qtview
