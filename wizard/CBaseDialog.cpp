#include "wizard/CBaseDialog.h"

#include "app/DialogFont.h"
#include "config/PageDialogUnits.h"

namespace
{

// The font the program's own template 233 names ("MS Sans Serif" 8 without one), at the screen's
// resolution and normal weight, in the ANSI character set: the resource module's language plays no
// part.
LOGFONTW ReferenceFont()
{
    return BuildDialogFont(GetModuleHandleW(nullptr), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
}

// Page configurations lay their rectangles out as the dialog that shows them does.
BOOL MapPageRect(HWND window, RECT& rect)
{
    if (const auto* dialog = dynamic_cast<const CBaseDialog*>(CWnd::FromHandlePermanent(window)))
    {
        dialog->MapDialogRectScaled(&rect);
        return TRUE;
    }
    return MapDialogRect(window, &rect);
}

}  // namespace

CBaseDialog::CBaseDialog(UINT templateId, CWnd* parent) : CDialog(templateId, parent)
{
    SetDialogRectMapper(&MapPageRect);
}

void CBaseDialog::MapDialogRectScaled(LPRECT rect) const
{
    MapDialogRect(rect);
    rect->left = MulDiv(rect->left, m_referenceWidth, m_actualWidth);
    rect->right = MulDiv(rect->right, m_referenceWidth, m_actualWidth);
    rect->top = MulDiv(rect->top, m_referenceHeight, m_actualHeight);
    rect->bottom = MulDiv(rect->bottom, m_referenceHeight, m_actualHeight);
}

LRESULT CBaseDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG)
    {
        MeasureBaseUnits();
    }
    return CDialog::WindowProc(message, wParam, lParam);
}

void CBaseDialog::MeasureBaseUnits()
{
    RECT units{0, 0, 4, 8};
    ::MapDialogRect(m_hWnd, &units);
    const LOGFONTW description = ReferenceFont();
    HFONT font = CreateFontIndirectW(&description);
    HDC dc = ::GetDC(m_hWnd);
    const HGDIOBJ previous = SelectObject(dc, font);
    static const WCHAR letters[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    SIZE extent{};
    const BOOL measured = GetTextExtentPoint32W(dc, letters, 52, &extent);
    SelectObject(dc, previous);
    ::ReleaseDC(m_hWnd, dc);
    DeleteObject(font);
    // A measure that failed keeps the ratio at 1 rather than dividing by nothing.
    if (!measured || units.right <= 0 || units.bottom <= 0 || extent.cx <= 0 || extent.cy <= 0)
    {
        return;
    }
    m_actualWidth = units.right;
    m_actualHeight = units.bottom;
    m_referenceWidth = (extent.cx / 26 + 1) / 2;
    m_referenceHeight = extent.cy;
}
