#pragma once
// The mouse inside the window manager: what DefWindowProc does with hit tests, cursors, mouse
// activation and non-client clicks.
#include "windows.h"

namespace winplatform
{

bool DefaultInputMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
// The deepest window under a screen point inside one top-level window, hit-tested as
// WindowFromPoint does (null outside it): input that a renderer shows in that window's place.
HWND WindowFromPointIn(HWND root, POINT screen);

}  // namespace winplatform
