#pragma once
// The window manager calls the thread's WH_CBT hooks through this.
#include "windows.h"

namespace winplatform
{

// Calls the calling thread's CBT hooks; true when one refuses (a non-zero answer).
bool CbtHookRefuses(int code, HWND window, LPARAM lParam);

}  // namespace winplatform
