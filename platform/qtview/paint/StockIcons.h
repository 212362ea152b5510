#pragma once
// The system's icons (IDI_*), which carry no pixels in the window manager: drawn here in the shapes
// and colours of Windows 10's, so message boxes and windows with a stock icon show one.
#include <QPainter>
#include <QRect>

#include "windows.h"

namespace zt::qtview
{

// The stock icon's id behind a handle; 0 for any other icon.
WORD StockIconId(HICON icon);
// Draws the stock icon `id` filling `box`; false for an id it does not know.
bool DrawStockIcon(QPainter& painter, WORD id, QRect box);

}  // namespace zt::qtview
