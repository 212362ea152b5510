// The static control: text (and, once drawing comes, icons and bitmaps); SS_NOTIFY reports clicks.
#include "user/ControlState.h"
#include "user/Window.h"

namespace winplatform
{

namespace
{

struct StaticState
{
    HFONT font = nullptr;
};

}  // namespace

LRESULT CALLBACK StaticProcedure(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    switch (Msg)
    {
        case WM_NCCREATE:
            AttachControlState<StaticState>(hWnd);
            return DefWindowProcW(hWnd, Msg, wParam, lParam);
        case WM_NCDESTROY:
            DetachControlState<StaticState>(hWnd);
            return 0;
        case WM_GETDLGCODE:
            return DLGC_STATIC;
        case WM_LBUTTONUP:
            if (GetWindowLongPtrW(hWnd, GWL_STYLE) & SS_NOTIFY)
            {
                NotifyParent(hWnd, STN_CLICKED);
            }
            return 0;
        case WM_SETFONT:
            if (auto* state = ControlState<StaticState>(hWnd))
            {
                state->font = reinterpret_cast<HFONT>(wParam);
            }
            return 0;
        case WM_GETFONT:
        {
            const auto* state = ControlState<StaticState>(hWnd);
            return state ? reinterpret_cast<LRESULT>(state->font) : 0;
        }
        default:
            return DefWindowProcW(hWnd, Msg, wParam, lParam);
    }
}

}  // namespace winplatform
