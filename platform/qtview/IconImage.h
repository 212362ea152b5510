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
// The cursor a window manager cursor stands for: the system cursors as Qt's shapes of their kind, a
// program's own (from a resource, CreateCursor or CreateIconIndirect) from its pixels with its hot
// spot, a null one as no cursor, anything else as the arrow. On the renderer's thread.
QCursor CursorOf(HCURSOR cursor);

}  // namespace zt::qtview
