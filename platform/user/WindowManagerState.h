#pragma once
// What the headless window manager keeps of requests that show nothing on screen, for tests.
#include "windows.h"

namespace winplatform
{

struct FlashRecord
{
    DWORD flags = 0;    // the last FLASHW_* asked
    UINT count = 0;     // its count
    UINT requests = 0;  // FlashWindowEx calls for the window so far
};
FlashRecord FlashStateOf(HWND window);

}  // namespace winplatform
