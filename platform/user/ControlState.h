#pragma once
// Per-window state of the system controls, kept behind the first pointer of the window's extra
// bytes: made at WM_NCCREATE, freed at WM_NCDESTROY.
#include "windows.h"

namespace winplatform
{

template <class State>
State* ControlState(HWND window)
{
    return reinterpret_cast<State*>(GetWindowLongPtrW(window, 0));
}

template <class State>
void AttachControlState(HWND window)
{
    SetWindowLongPtrW(window, 0, reinterpret_cast<LONG_PTR>(new State));
}

template <class State>
void DetachControlState(HWND window)
{
    delete ControlState<State>(window);
    SetWindowLongPtrW(window, 0, 0);
}

// A control's window procedure around its state: the state is made at WM_NCCREATE, before
// `handle` sees that message, and freed at WM_NCDESTROY; without a state, messages get the default.
template <class State>
LRESULT RunWithControlState(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                            LRESULT (*handle)(HWND, UINT, WPARAM, LPARAM, State&))
{
    if (message == WM_NCCREATE)
    {
        AttachControlState<State>(window);
    }
    State* state = ControlState<State>(window);
    if (!state)
    {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    if (message == WM_NCDESTROY)
    {
        DetachControlState<State>(window);
        return 0;
    }
    return handle(window, message, wParam, lParam, *state);
}

// Lines (or rows) a WM_MOUSEWHEEL moves, up positive: three a notch, as Windows scrolls by
// default; a finer wheel's turn still moves one.
inline int WheelLines(WPARAM wParam)
{
    const int delta = static_cast<short>(HIWORD(wParam));
    const int lines = delta * 3 / WHEEL_DELTA;
    return lines != 0 || delta == 0 ? lines : (delta > 0 ? 1 : -1);
}

// WM_COMMAND to the parent with the control's id and a notification code.
inline void NotifyParent(HWND control, WORD code)
{
    const HWND parent = GetParent(control);
    if (parent)
    {
        SendMessageW(parent, WM_COMMAND, MAKELONG(GetDlgCtrlID(control), code),
                     reinterpret_cast<LPARAM>(control));
    }
}

}  // namespace winplatform
