#include "qtview/WindowFlags.h"

namespace zt::qtview
{

Qt::WindowFlags QtWindowFlags(DWORD style, DWORD exStyle, bool dialogClass, bool menuClass)
{
    if (menuClass)
    {
        // As a display's own menus: above everything, no frame, the owner keeps the keyboard.
        return Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
               Qt::WindowDoesNotAcceptFocus;
    }
    Qt::WindowFlags flags = Qt::Window;
    if (exStyle & WS_EX_TOOLWINDOW)
    {
        flags = Qt::Tool;
    }
    else if (dialogClass || (exStyle & WS_EX_DLGMODALFRAME))
    {
        flags = Qt::Dialog;
    }
    // Only the buttons the styles name: a window without WS_MAXIMIZEBOX has no maximise button.
    flags |= Qt::CustomizeWindowHint;
    if ((style & WS_CAPTION) == WS_CAPTION)
    {
        flags |= Qt::WindowTitleHint;
        if (style & WS_SYSMENU)
        {
            flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
            if (style & WS_MINIMIZEBOX)
            {
                flags |= Qt::WindowMinimizeButtonHint;
            }
            if (style & WS_MAXIMIZEBOX)
            {
                flags |= Qt::WindowMaximizeButtonHint;
            }
        }
    }
    else
    {
        flags |= Qt::FramelessWindowHint;
    }
    if (exStyle & WS_EX_TOPMOST)
    {
        flags |= Qt::WindowStaysOnTopHint;
    }
    return flags;
}

}  // namespace zt::qtview
