// The child controls of the End page are windows; until the window manager comes there is no
// window to create, so the controls answer as CreateWindowExW does without one.
#include "config/ControlSettings.h"

HWND TextCtrlInfo::CreateControl(const RECT&, HWND, DWORD)
{
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return nullptr;
}

HWND RTFTextCtrlInfo::CreateControl(const RECT&, HWND, DWORD)
{
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return nullptr;
}
