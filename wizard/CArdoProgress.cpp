/*
 * Gives a progress bar a background in its own colour by answering WM_ERASEBKGND itself, and
 * leaves other messages to CProgressCtrl.
 */
#include "wizard/CArdoProgress.h"

LRESULT CArdoProgress::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_ERASEBKGND)
    {
        RECT client{};
        GetClientRect(&client);
        const HBRUSH brush = CreateSolidBrush(m_background);
        FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
        DeleteObject(brush);
        return TRUE;
    }
    return CProgressCtrl::WindowProc(message, wParam, lParam);
}
