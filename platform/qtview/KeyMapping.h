#pragma once
// Qt's keys as Windows' virtual keys (a US layout, as the window manager's TranslateMessage has).
#include <windows.h>

namespace zt::qtview
{

// The virtual key of a Qt key (Qt::Key), the keypad's own keys when `keypad`; 0 for none.
UINT VirtualKeyOf(int qtKey, bool keypad);

}  // namespace zt::qtview
