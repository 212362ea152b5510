#pragma once
// The foreground window is the machine's, as on Windows: one window in front whatever process
// owns it. The last process that brought a window to the front records its handle in the
// machine's proc/foreground; every process reads it there.
#include "windows.h"

namespace winplatform
{

void PublishForegroundWindow(HWND window);
// The recorded window, or null when none was recorded.
HWND ReadForegroundWindow();

}  // namespace winplatform
