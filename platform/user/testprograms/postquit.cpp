// postquit: runs a message loop on its main thread; WM_USER+16 ends it with wParam as exit code,
// WM_QUIT with 1000 + its code.
#include "windows.h"

int main()
{
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // makes the queue
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
    {
        if (message.message == WM_USER + 16)
        {
            return winplatform::ExitFromMain(static_cast<UINT>(message.wParam));
        }
    }
    return winplatform::ExitFromMain(1000 + static_cast<UINT>(message.wParam));
}
