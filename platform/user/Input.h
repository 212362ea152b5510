#pragma once
// The mouse inside the window manager: what DefWindowProc does with hit tests, cursors, mouse
// activation and non-client clicks.
#include "windows.h"

namespace winplatform
{

bool DefaultInputMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

}  // namespace winplatform
