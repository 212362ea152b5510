#pragma once
// A top-level window's styles as the Qt window flags its widget takes: the frame and the caption's
// buttons the window asks for, a dialog's frame, staying on top; a popup menu's window floats
// without a frame and never takes the keyboard.
#include <windows.h>

#include <Qt>

namespace zt::qtview
{

Qt::WindowFlags QtWindowFlags(DWORD style, DWORD exStyle, bool dialogClass, bool menuClass = false);

}  // namespace zt::qtview
