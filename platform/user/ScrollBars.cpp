// Scroll positions of a window's two bars: the range and the position, kept with the window. No
// control draws a bar yet; a control that scrolls reads its position here.
#include <algorithm>

#include "user/Window.h"

using namespace winplatform;

namespace
{

// The bar's state under the window lock, or null with the error set.
Window::ScrollBar* Bar(HWND hWnd, int nBar)
{
    Window* window = WindowOrError(hWnd);
    if (!window)
    {
        return nullptr;
    }
    if (nBar != SB_HORZ && nBar != SB_VERT)
    {
        SetLastError(nBar == SB_CTL ? ERROR_NO_SCROLLBAR : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return &window->scrollBars[nBar];
}

void Repaint(HWND hWnd, BOOL redraw)
{
    if (redraw)
    {
        InvalidateRect(hWnd, nullptr, TRUE);
    }
}

}  // namespace

int WINAPI SetScrollPos(HWND hWnd, int nBar, int nPos, BOOL bRedraw)
{
    int previous = 0;
    {
        std::lock_guard lock(WindowLock());
        Window::ScrollBar* bar = Bar(hWnd, nBar);
        if (!bar)
        {
            return 0;
        }
        previous = bar->pos;
        bar->pos = std::clamp(nPos, bar->min, std::max(bar->min, bar->max));
    }
    Repaint(hWnd, bRedraw);
    return previous;
}

int WINAPI GetScrollPos(HWND hWnd, int nBar)
{
    std::lock_guard lock(WindowLock());
    const Window::ScrollBar* bar = Bar(hWnd, nBar);
    return bar ? bar->pos : 0;
}

BOOL WINAPI SetScrollRange(HWND hWnd, int nBar, int nMinPos, int nMaxPos, BOOL bRedraw)
{
    {
        std::lock_guard lock(WindowLock());
        Window::ScrollBar* bar = Bar(hWnd, nBar);
        if (!bar)
        {
            return FALSE;
        }
        if (nMinPos > nMaxPos)
        {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        bar->min = nMinPos;
        bar->max = nMaxPos;
        bar->pos = std::clamp(bar->pos, nMinPos, nMaxPos);
    }
    Repaint(hWnd, bRedraw);
    return TRUE;
}

BOOL WINAPI GetScrollRange(HWND hWnd, int nBar, LPINT lpMinPos, LPINT lpMaxPos)
{
    if (!lpMinPos || !lpMaxPos)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard lock(WindowLock());
    const Window::ScrollBar* bar = Bar(hWnd, nBar);
    if (!bar)
    {
        return FALSE;
    }
    *lpMinPos = bar->min;
    *lpMaxPos = bar->max;
    return TRUE;
}
