// The progress bar: range, position, step and colours, painted as a filled part in the bar colour
// (the highlight colour by default) over the background (the face colour by default).
#include <algorithm>
#include <utility>

#include "commctrl.h"
#include "user/ControlState.h"
#include "user/Window.h"

namespace winplatform
{

namespace
{

// What one progress bar remembers between messages. Colours left at CLR_DEFAULT are looked up at
// each paint, so they follow the system colours. MoveTo keeps the position within the range.
struct ProgressState
{
    int low = 0;
    int high = 100;
    int position = 0;
    int step = 10;
    COLORREF bar = CLR_DEFAULT;
    COLORREF background = CLR_DEFAULT;
    int state = PBST_NORMAL;
};

// Sets the position inside the range and answers the previous one.
LRESULT MoveTo(HWND hWnd, ProgressState& state, long long position)
{
    const int previous = state.position;
    // A clamp needs its upper bound not to be below its lower one. For a range of 50 to 10 both
    // bounds become 50, and the position settles there.
    state.position =
        static_cast<int>(std::clamp<long long>(position, state.low, std::max(state.low, state.high)));
    if (state.position != previous)
    {
        InvalidateRect(hWnd, nullptr, FALSE);
    }
    return previous;
}

// Changes the range and pulls the position into it. The answer packs the old limits into 16 bits
// each, so an old high of 100000 comes back as 34464.
LRESULT SetRange(HWND hWnd, ProgressState& state, int low, int high)
{
    const LRESULT previous = MAKELONG(static_cast<WORD>(state.low), static_cast<WORD>(state.high));
    state.low = low;
    state.high = high;
    MoveTo(hWnd, state, state.position);
    // The filled part depends on the range as well, so the bar is repainted even when the position
    // stayed the same.
    InvalidateRect(hWnd, nullptr, TRUE);
    return previous;
}

COLORREF Resolved(COLORREF color, int fallback)
{
    return color == CLR_DEFAULT ? GetSysColor(fallback) : color;
}

void FillWith(HDC hdc, const RECT& rect, COLORREF color)
{
    const HBRUSH brush = CreateSolidBrush(color);
    FillRect(hdc, &rect, brush);
    DeleteObject(brush);
}

void Paint(HWND hWnd, const ProgressState& state)
{
    PAINTSTRUCT paint{};
    const HDC hdc = BeginPaint(hWnd, &paint);
    RECT client{};
    GetClientRect(hWnd, &client);
    FillWith(hdc, client, Resolved(state.background, COLOR_3DFACE));
    // Computed in 64 bits, since the difference of two int limits can exceed an int.
    const long long span = static_cast<long long>(state.high) - state.low;
    // An empty or reversed range shows the background alone, which also avoids a division by zero.
    if (span > 0)
    {
        const bool vertical = GetWindowLongPtrW(hWnd, GWL_STYLE) & PBS_VERTICAL;
        const long long done = static_cast<long long>(state.position) - state.low;
        RECT filled = client;
        if (vertical)
        {
            // A vertical bar fills from the bottom: 200 high and a quarter done, its filled part
            // starts at 150.
            filled.top = client.bottom - static_cast<LONG>(done * client.bottom / span);
        }
        else
        {
            // Multiplied before dividing, so the fraction is not lost: position 75 in a range of
            // 50 to 150 is 25 of 100, which fills 75 pixels of a bar 300 wide.
            filled.right = static_cast<LONG>(done * client.right / span);
        }
        // The error and paused states override the bar colour that was set, which shows again once
        // the state is normal.
        const COLORREF bar = state.state == PBST_ERROR    ? RGB(218, 38, 38)
                             : state.state == PBST_PAUSED ? RGB(218, 203, 38)
                                                          : Resolved(state.bar, COLOR_HIGHLIGHT);
        FillWith(hdc, filled, bar);
    }
    EndPaint(hWnd, &paint);
}

LRESULT ProgressMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, ProgressState& state)
{
    switch (Msg)
    {
        case PBM_SETRANGE:
            // Both limits are unsigned 16-bit words here, so negative or larger limits need
            // PBM_SETRANGE32.
            return SetRange(hWnd, state, LOWORD(lParam), HIWORD(lParam));
        case PBM_SETRANGE32:
            return SetRange(hWnd, state, static_cast<int>(wParam), static_cast<int>(lParam));
        case PBM_GETRANGE:
            // The structure is optional; the return value gives one limit either way.
            if (auto* range = reinterpret_cast<PBRANGE*>(lParam))
            {
                *range = PBRANGE{state.low, state.high};
            }
            return wParam ? state.low : state.high;
        case PBM_SETPOS:
            return MoveTo(hWnd, state, static_cast<int>(wParam));
        case PBM_DELTAPOS:
            // Added in 64 bits, so a large step is clamped to the range and does not overflow.
            return MoveTo(hWnd, state, static_cast<long long>(state.position) + static_cast<int>(wParam));
        case PBM_GETPOS:
            return state.position;
        case PBM_SETSTEP:
            return std::exchange(state.step, static_cast<int>(wParam));
        case PBM_GETSTEP:
            return state.step;
        case PBM_STEPIT:
        {
            // Past the end the bar starts over from the beginning.
            long long next = static_cast<long long>(state.position) + state.step;
            const long long span = static_cast<long long>(state.high) - state.low;
            // The end itself is still shown, as only going past it wraps. In a range of 0 to 100 a
            // step of 10 from 95 gives 105 and so 5, while 90 goes to 100.
            if (span > 0 && next > state.high)
            {
                next = (next - state.low) % span + state.low;
            }
            else if (span > 0 && next < state.low)
            {
                // A negative step wraps the other way: from 5, a step of -10 gives -5 and so 95.
                next = state.high - (state.low - next) % span;
            }
            return MoveTo(hWnd, state, next);
        }
        case PBM_SETBARCOLOR:
            InvalidateRect(hWnd, nullptr, FALSE);
            return static_cast<LRESULT>(std::exchange(state.bar, static_cast<COLORREF>(lParam)));
        case PBM_GETBARCOLOR:
            return static_cast<LRESULT>(state.bar);
        case PBM_SETBKCOLOR:
            InvalidateRect(hWnd, nullptr, TRUE);
            return static_cast<LRESULT>(std::exchange(state.background, static_cast<COLORREF>(lParam)));
        case PBM_GETBKCOLOR:
            return static_cast<LRESULT>(state.background);
        case PBM_SETSTATE:
            InvalidateRect(hWnd, nullptr, FALSE);
            return std::exchange(state.state, static_cast<int>(wParam));
        case PBM_GETSTATE:
            return state.state;
        case PBM_SETMARQUEE:
            return TRUE;
        case WM_ERASEBKGND:
        {
            RECT client{};
            GetClientRect(hWnd, &client);
            // Erases with the same colour that Paint uses, so the background does not flicker
            // between two colours.
            FillWith(reinterpret_cast<HDC>(wParam), client, Resolved(state.background, COLOR_3DFACE));
            return 1;
        }
        case WM_PAINT:
            Paint(hWnd, state);
            return 0;
        default:
            return DefWindowProcW(hWnd, Msg, wParam, lParam);
    }
}

}  // namespace

LRESULT CALLBACK ProgressProcedure(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    return RunWithControlState<ProgressState>(hWnd, Msg, wParam, lParam, ProgressMessage);
}

}  // namespace winplatform

void WINAPI InitCommonControls() {}

BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce)
{
    // Only the structure's presence and size decide the answer; the classes it asks for are not
    // looked at.
    return picce && picce->dwSize == sizeof(INITCOMMONCONTROLSEX);
}
