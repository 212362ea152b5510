#pragma once
// The progress bar of the pages, on a background colour of its own.
#include <afxcmn.h>

class CArdoProgress : public CProgressCtrl
{
public:
    void SetBackgroundColor(COLORREF colour) { m_background = colour; }
    COLORREF GetBackgroundColor() const { return m_background; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    COLORREF m_background = GetSysColor(COLOR_BTNFACE);
};
