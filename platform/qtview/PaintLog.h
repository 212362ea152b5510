#pragma once
// How often each window's widget was painted, for the tests and benchmarks that wait for a frame.
#include <windows.h>

namespace zt::qtview
{

void CountPaint(HWND window);
unsigned PaintCount(HWND window);
// Waits until the window's widget has been painted more than `count` times; false on time-out.
bool WaitForPaint(HWND window, unsigned count, DWORD timeoutMs);

}  // namespace zt::qtview
