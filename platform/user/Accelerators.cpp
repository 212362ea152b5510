// TranslateAcceleratorW over the tables that LoadAcceleratorsW makes.
#include <vector>

#include "windows.h"

namespace
{

// GetKeyState sets the high bit of its SHORT for a key that is down, which makes the value
// negative. It follows the messages the thread has taken from its queue, not the keyboard at this
// instant.
bool Down(int key)
{
    return GetKeyState(key) < 0;
}

// The modifiers an entry names must be down, and the others up.
bool ModifiersMatch(BYTE flags, bool alt)
{
    return ((flags & FSHIFT) != 0) == Down(VK_SHIFT) && ((flags & FCONTROL) != 0) == Down(VK_CONTROL) &&
           ((flags & FALT) != 0) == alt;
}

}  // namespace

int WINAPI TranslateAcceleratorW(HWND hWnd, HACCEL hAccTable, LPMSG lpMsg)
{
    if (!lpMsg)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const bool keyDown = lpMsg->message == WM_KEYDOWN || lpMsg->message == WM_SYSKEYDOWN;
    const bool character = lpMsg->message == WM_CHAR || lpMsg->message == WM_SYSCHAR;
    if (!keyDown && !character)
    {
        return 0;
    }
    // With no buffer the call only counts the entries. A bad handle and an empty table both end
    // here with the same error.
    const int count = CopyAcceleratorTableW(hAccTable, nullptr, 0);
    if (count <= 0)
    {
        SetLastError(ERROR_INVALID_ACCEL_HANDLE);
        return 0;
    }
    std::vector<ACCEL> entries(static_cast<size_t>(count));
    CopyAcceleratorTableW(hAccTable, entries.data(), count);
    // Alt shows as the system-key form of the message (or a held VK_MENU).
    const bool alt = lpMsg->message == WM_SYSKEYDOWN || lpMsg->message == WM_SYSCHAR || Down(VK_MENU);
    for (const ACCEL& entry : entries)
    {
        const bool virtualKey = (entry.fVirt & FVIRTKEY) != 0;
        if (virtualKey != keyDown || entry.key != static_cast<WORD>(lpMsg->wParam))
        {
            continue;
        }
        // Character entries are tested for Alt alone, since Shift is already in the character: 'x'
        // and 'X' differ as keys.
        if (virtualKey ? !ModifiersMatch(entry.fVirt, alt) : ((entry.fVirt & FALT) != 0) != alt)
        {
            continue;
        }
        // Tested only after an entry matched, so a key that is no accelerator returns 0 without
        // this error.
        if (!IsWindow(hWnd))
        {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        // The 1 in the high word tells an accelerator's command from a menu's: command 300 arrives
        // as 65836. Sending, not posting, means the command is handled before the return.
        SendMessageW(hWnd, WM_COMMAND, MAKELONG(entry.cmd, 1), 0);
        return 1;
    }
    return 0;
}
