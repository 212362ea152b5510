#include "qtview/WindowPainter.h"

namespace zt::qtview
{

void PaintWindow(QPainter& painter, HWND window)
{
    RECT rect{};
    if (!GetWindowRect(window, &rect))
        return;
    COLORREF face = GetSysColor(COLOR_BTNFACE);
    painter.fillRect(0, 0, rect.right - rect.left, rect.bottom - rect.top,
                     QColor(GetRValue(face), GetGValue(face), GetBValue(face)));
}

}  // namespace zt::qtview
