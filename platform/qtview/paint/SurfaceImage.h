#pragma once
// The window manager's pixels (0x00BBGGRR colours) as Qt's.
#include <QColor>
#include <QImage>

#include "user/Gdi.h"
#include "windows.h"

namespace zt::qtview
{

inline QColor ToQColor(COLORREF color)
{
    return QColor(GetRValue(color), GetGValue(color), GetBValue(color));
}

inline QColor SysColor(int index)
{
    return ToQColor(GetSysColor(index));
}

QImage ImageOfSurface(const winplatform::Surface& surface);

}  // namespace zt::qtview
