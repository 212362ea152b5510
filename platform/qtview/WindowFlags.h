#pragma once
// A top-level window's styles as the Qt window flags its widget takes: the frame and the caption's
// buttons the window asks for, a dialog's frame, staying on top.
#include <windows.h>

#include <Qt>

namespace zt::qtview
{

Qt::WindowFlags QtWindowFlags(DWORD style, DWORD exStyle, bool dialogClass);

}  // namespace zt::qtview
