/*
 * Gives a static control its own font and colours, lets it blink and opens a target when it is
 * clicked. The font setters share one LOGFONTW: each edits a field and has the font rebuilt from
 * it. Font and colours reach the screen in CtlColor, which answers the colour message that the
 * parent reflects back. Blinking runs on a window timer whose ticks flip m_phase in WindowProc, so
 * it needs an existing window, as do the style setters.
 */
#include "wizard/CLabel.h"

#include <shellapi.h>

#include "wizard/WizardHost.h"

namespace
{

constexpr UINT_PTR kBlinkTimer = 1;
constexpr UINT kBlinkPeriod = 500;

}  // namespace

CLabel::CLabel()
    : m_background(CreateSolidBrush(GetSysColor(COLOR_BTNFACE))),
      m_buttonFace(CreateSolidBrush(GetSysColor(COLOR_BTNFACE)))
{
    if (const LOGFONTW* dialogFont = GetWizardHost().GetDialogLogFont())
    {
        m_logFont = *dialogFont;
        m_font = CreateFontIndirectW(&m_logFont);
    }
    if (m_font == nullptr)
    {
        // The stock font serves only as a description here; a copy is made from it so that m_font
        // is an object the label owns and may delete.
        m_font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
        ::GetObjectW(m_font, sizeof m_logFont, &m_logFont);
        m_font = CreateFontIndirectW(&m_logFont);
    }
}

CLabel::~CLabel()
{
    if (m_font != nullptr)
    {
        ::DeleteObject(m_font);
    }
    if (m_background != nullptr)
    {
        ::DeleteObject(m_background);
    }
    if (m_buttonFace != nullptr)
    {
        ::DeleteObject(m_buttonFace);
    }
}

// Before the window exists this does nothing, so colours and fonts can be set early. The check
// matters because RedrawWindow takes a null handle to mean the desktop.
void CLabel::Redraw()
{
    if (m_hWnd != nullptr)
    {
        ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    }
}

void CLabel::RemakeFont()
{
    if (m_font != nullptr)
    {
        ::DeleteObject(m_font);
    }
    m_font = CreateFontIndirectW(&m_logFont);
    Redraw();
}

void CLabel::SetLink(bool link, const WCHAR* target)
{
    // Without SS_NOTIFY a static control lets mouse clicks pass through to its parent, so
    // WM_LBUTTONDOWN would not arrive.
    ChangeStyle(SS_NOTIFY, link, false);
    if (target != nullptr)
    {
        m_target = target;
    }
    SetTextColor(RGB(0, 0, 255));
    SetFontUnderline(true);
    SetFontBold(true);
    SetLinkCursor(LoadCursorW(nullptr, IDC_HAND));
}

void CLabel::SetText(const std::u16string& text)
{
    SetWindowText(text.c_str());
}

void CLabel::SetTextColor(COLORREF colour)
{
    m_textColour = colour;
    Redraw();
}

void CLabel::SetBackgroundColor(COLORREF colour)
{
    ::DeleteObject(m_background);
    m_background = CreateSolidBrush(colour);
}

void CLabel::SetTransparentBackground()
{
    ::DeleteObject(m_background);
    // Deleting a stock object has no effect, so the next change of brush and the destructor need
    // no special case for it.
    m_background = static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
}

// Sets or clears the given bits and keeps the others. Windows caches frame data, so SetWindowPos
// with SWP_FRAMECHANGED has to follow before a changed border or edge appears.
void CLabel::ChangeStyle(DWORD style, bool on, bool extended)
{
    if (m_hWnd == nullptr)
    {
        return;
    }
    const int index = extended ? GWL_EXSTYLE : GWL_STYLE;
    const LONG current = ::GetWindowLongW(m_hWnd, index);
    ::SetWindowLongW(m_hWnd, index,
                     on ? (current | static_cast<LONG>(style)) : (current & ~static_cast<LONG>(style)));
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

void CLabel::SetSunkenEdge(bool on)
{
    ChangeStyle(WS_EX_STATICEDGE, on, true);
}

void CLabel::SetBorder(bool on)
{
    ChangeStyle(WS_BORDER, on, false);
}

void CLabel::SetFontBold(bool on)
{
    m_logFont.lfWeight = on ? FW_BOLD : FW_NORMAL;
    RemakeFont();
}

void CLabel::SetFontExtraBold(bool on)
{
    m_logFont.lfWeight = on ? 800 : FW_NORMAL;
    RemakeFont();
}

void CLabel::SetFontUnderline(bool on)
{
    m_logFont.lfUnderline = on ? 1 : 0;
    RemakeFont();
}

void CLabel::SetFontItalic(bool on)
{
    m_logFont.lfItalic = on ? 1 : 0;
    RemakeFont();
}

void CLabel::SetFontSize(int points)
{
    const HDC screen = ::GetDC(nullptr);
    // 10 points at 96 dots per inch give 10 * 96 / 72, rounded to 13 and stored as -13; the minus
    // sign asks for the character height without internal leading.
    m_logFont.lfHeight = -MulDiv(points, GetDeviceCaps(screen, LOGPIXELSY), 72);
    ::ReleaseDC(nullptr, screen);
    RemakeFont();
}

void CLabel::SetFontFace(const WCHAR* face)
{
    wcsncpy_s(m_logFont.lfFaceName, LF_FACESIZE, face != nullptr ? face : u"", _TRUNCATE);
    RemakeFont();
}

void CLabel::StopBlinking()
{
    if (!m_blinking)
    {
        return;
    }
    if (m_hWnd != nullptr)
    {
        KillTimer(kBlinkTimer);
    }
    m_blinking = false;
}

void CLabel::FlashText(bool on)
{
    // The saved text goes back first: in the blank half of a cycle the window text is empty, and
    // that would be saved below as the label's text.
    if (m_blinking)
    {
        StopBlinking();
        SetWindowText(m_savedText.c_str());
    }
    if (on)
    {
        CString text;
        GetWindowText(text);
        m_savedText = text.GetString();
        m_phase = 0;
        m_blinking = true;
        SetTimer(kBlinkTimer, kBlinkPeriod, nullptr);
        m_blinkKind = kBlinkText;
    }
}

void CLabel::FlashBackground(bool on)
{
    StopBlinking();
    if (on)
    {
        m_phase = 0;
        m_blinking = true;
        SetTimer(kBlinkTimer, kBlinkPeriod, nullptr);
        m_blinkKind = kBlinkBackground;
    }
}

BEGIN_MESSAGE_MAP(CLabel, CStatic)
ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

HBRUSH CLabel::CtlColor(CDC* pDC, UINT nCtlColor)
{
    if (nCtlColor != CTLCOLOR_STATIC)
    {
        return nullptr;
    }
    const HDC dc = pDC->GetSafeHdc();
    ::SelectObject(dc, m_font);
    ::SetTextColor(dc, m_textColour);
    ::SetBkMode(dc, TRANSPARENT);
    // m_phase is also 0 in a label that has not blinked yet, so the kind has to be checked as
    // well.
    const bool dark = m_blinkKind == kBlinkBackground && m_phase == 0;
    return dark ? m_buttonFace : m_background;
}

LRESULT CLabel::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
        case WM_TIMER:
            if (wParam == kBlinkTimer && m_blinking)
            {
                // Text starts visible in phase 0; the first tick, after 500 ms, blanks it and the
                // second restores it, so a full cycle takes one second.
                m_phase ^= 1;
                if (m_blinkKind == kBlinkText)
                {
                    SetWindowText(m_phase == 1 ? u"" : m_savedText.c_str());
                }
                else if (m_blinkKind == kBlinkBackground)
                {
                    ::InvalidateRect(m_hWnd, nullptr, FALSE);
                    ::UpdateWindow(m_hWnd);
                }
            }
            break;
        case WM_LBUTTONDOWN:
        {
            CString text;
            GetWindowText(text);
            const std::u16string target = !m_target.empty() ? m_target : std::u16string(text.GetString());
            ShellExecuteW(nullptr, u"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
            break;
        }
        case WM_SETCURSOR:
            if (m_cursor != nullptr)
            {
                ::SetCursor(m_cursor);
                return TRUE;
            }
            break;
        default:
            break;
    }
    return CStatic::WindowProc(message, wParam, lParam);
}
