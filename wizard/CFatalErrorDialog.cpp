/*
 * Shows an error box whose window is sized around its message. When the dialog opens, the message
 * is measured into m_textRect, CalcWindowRect turns that into a window size, and the resulting
 * WM_SIZE makes LayOut place the controls and set m_messageRect, where Paint draws the text.
 * Opening or closing the details takes the same path: the window height changes and LayOut does
 * the rest. Title, message and details can be set before the window exists.
 */
#include "wizard/CFatalErrorDialog.h"

#include <algorithm>

#include "toolbox/ResourceModule.h"
#include "wizard/WizardHost.h"
#include "wizard/WizardResources.h"

// Looks at the character before each line feed, so existing pairs stay as they are: "a\n\nb"
// becomes "a\r\n\r\nb", while "a\r\nb" is unchanged. Multi-line edit controls need the pair to
// break a line.
std::u16string WithCarriageReturns(const std::u16string& text)
{
    std::u16string out;
    out.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == u'\n' && i > 0 && text[i - 1] != u'\r')
        {
            out.push_back(u'\r');
        }
        out.push_back(text[i]);
    }
    return out;
}

CFatalErrorDialog::CFatalErrorDialog(CWnd* parent, int iconStyle)
    : CDialog(IDD_FATAL_ERROR, parent), m_iconStyle(iconStyle)
{
}

void CFatalErrorDialog::SetTitle(const std::u16string& title)
{
    m_title = title;
    if (m_hWnd != nullptr)
    {
        SetWindowText(m_title.c_str());
    }
}

// Only stores the text. Measuring happens in OnInitDialog, so the message has to be set before the
// dialog opens for the box to fit it.
void CFatalErrorDialog::SetMessage(const std::u16string& message)
{
    m_message = WithCarriageReturns(message);
}

void CFatalErrorDialog::SetDetails(const std::u16string& details)
{
    m_details = WithCarriageReturns(details);
    if (m_hWnd != nullptr)
    {
        SetDlgItemText(IDC_FATAL_DETAILS, m_details.c_str());
    }
}

// Converts 7 dialog units in each direction to pixels. The result depends on the dialog's font, so
// the window must exist.
SIZE CFatalErrorDialog::Margins() const
{
    RECT margins{0, 0, 7, 7};
    MapDialogRect(&margins);
    return SIZE{margins.right, margins.bottom};
}

// Gives the control's current outer size in pixels, or zero by zero when the control is missing.
SIZE CFatalErrorDialog::ControlSize(int id) const
{
    RECT rect{};
    if (CWnd* control = GetDlgItem(id))
    {
        control->GetWindowRect(&rect);
    }
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

BOOL CFatalErrorDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    LPCWSTR stock = nullptr;
    switch (m_iconStyle)
    {
        case MB_ICONHAND:
            stock = IDI_HAND;
            break;
        case MB_ICONQUESTION:
            stock = IDI_QUESTION;
            break;
        case MB_ICONEXCLAMATION:
            stock = IDI_EXCLAMATION;
            break;
        case MB_ICONASTERISK:
            stock = IDI_ASTERISK;
            break;
        default:
            // Zero is the value the measuring and layout code tests for "no icon", so an unknown
            // style must not survive here.
            m_iconStyle = 0;
            break;
    }
    if (CWnd* icon = GetDlgItem(IDC_FATAL_ICON))
    {
        if (stock != nullptr)
        {
            icon->SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(LoadIconW(nullptr, stock)));
        }
        else
        {
            icon->ShowWindow(SW_HIDE);
        }
    }
    if (CWnd* button = GetDlgItem(IDC_FATAL_DETAILS_BUTTON))
    {
        if (m_detailsEnabled)
        {
            CStringW caption;
            button->GetWindowText(caption);
            // The plain caption is kept so that ToggleDetails can add either arrow without piling
            // them up.
            m_detailsCaption = caption.GetString();
            button->SetWindowText((m_detailsCaption + u" >>").c_str());
        }
        else
        {
            button->SetWindowText(u"");
            button->ShowWindow(SW_HIDE);
        }
    }
    SetDlgItemText(IDC_FATAL_DETAILS, m_details.c_str());
    SetWindowText(m_title.c_str());
    HICON icon = LoadIconW(GetCurrentResourceModule(), MAKEINTRESOURCEW(IDI_SETUP));
    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));

    // CalcWindowRect reads m_textRect, so the message has to be measured before the window size is
    // worked out.
    MeasureMessage();
    RECT size{};
    CalcWindowRect(&size);
    MoveWindow(0, 0, size.right - size.left, size.bottom - size.top, FALSE);
    CenterWindow();
    return TRUE;
}

// Starts with the text width the template offers and widens it until one of three things holds:
// width to height is at least 3 to 4, the height reaches that of the message's own lines, or the
// width reaches the work area. A rectangle of 300 by 500 fails the first test, since 1200 is less
// than 1500; 300 by 400 passes it.
void CFatalErrorDialog::MeasureMessage()
{
    HDC dc = ::GetDC(m_hWnd);
    const HGDIOBJ previous = SelectObject(dc, GetWizardHost().GetDialogFont());
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    RECT client{};
    GetClientRect(&client);
    const SIZE margin = Margins();
    const int iconWidth = m_iconStyle != 0 ? ControlSize(IDC_FATAL_ICON).cx : 0;
    // With an icon there are three margins across: left of it, between it and the text, and right
    // of the text. Without one there are two.
    const int available = client.right - iconWidth - (m_iconStyle != 0 ? 3 : 2) * margin.cx;
    const int lines = 1 + static_cast<int>(std::count(m_message.begin(), m_message.end(), u'\n'));
    RECT workArea{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &workArea, 0);
    const int widest = std::max<LONG>(workArea.right - workArea.left, available);
    // At least one pixel, so that a very narrow client area still gives DrawTextExW a usable
    // width.
    RECT rect{0, 0, std::max(available, 1), 0};
    for (;;)
    {
        DrawTextExW(dc, m_message.data(), static_cast<int>(m_message.size()), &rect, m_format | DT_CALCRECT,
                    nullptr);
        const LONG width = rect.right - rect.left;
        const LONG height = rect.bottom - rect.top;
        // A box never grows past the work area, so a message that cannot fit still ends the walk.
        if (width * 4 >= height * 3 || height >= (metrics.tmHeight + metrics.tmExternalLeading) * lines ||
            width >= widest)
        {
            break;
        }
        // DT_CALCRECT has overwritten the rectangle, so the next try grows from the width just
        // measured, by three average characters.
        rect.bottom = 0;
        rect.right = rect.left + width + 3 * metrics.tmAveCharWidth;
    }
    SelectObject(dc, previous);
    ::ReleaseDC(m_hWnd, dc);
    m_textRect = rect;
}

// Ignores the incoming rectangle and builds the client size from the content; the base class then
// adds the frame. With a message 100 high, an icon of 32, margins of 11 and a button of 23, the
// closed height is 100 + 3 * 11 + 23 = 156. The width leaves room for two buttons even when the
// message is short.
void CFatalErrorDialog::CalcWindowRect(LPRECT clientRect, UINT adjustType)
{
    const SIZE margin = Margins();
    const SIZE icon = m_iconStyle != 0 ? ControlSize(IDC_FATAL_ICON) : SIZE{0, 0};
    const SIZE ok = ControlSize(IDOK);
    const SIZE edit = ControlSize(IDC_FATAL_DETAILS);
    const int margins = m_iconStyle != 0 ? 3 : 2;
    const LONG messageWidth = m_textRect.right - m_textRect.left;
    const LONG messageHeight = m_textRect.bottom - m_textRect.top;
    LONG height = std::max(messageHeight, icon.cy) + (m_detailsShown ? 4 : 3) * margin.cy +
                  (m_detailsShown ? edit.cy : 0) + ok.cy;
    LONG width = std::max(margins * margin.cx + 2 * ok.cx, margins * margin.cx + messageWidth + icon.cx);
    RECT workArea{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &workArea, 0);
    width = std::min(width, workArea.right - workArea.left);
    height = std::min(height, workArea.bottom - workArea.top);
    *clientRect = RECT{0, 0, width, height};
    CDialog::CalcWindowRect(clientRect, adjustType);
}

void CFatalErrorDialog::LayOut(int clientWidth, int clientHeight)
{
    CWnd* ok = GetDlgItem(IDOK);
    CWnd* details = GetDlgItem(IDC_FATAL_DETAILS_BUTTON);
    CWnd* icon = GetDlgItem(IDC_FATAL_ICON);
    CWnd* edit = GetDlgItem(IDC_FATAL_DETAILS);
    // Nothing is placed until all four controls exist.
    if (ok == nullptr || details == nullptr || icon == nullptr || edit == nullptr)
    {
        return;
    }
    const SIZE margin = Margins();
    const SIZE button = ControlSize(IDOK);
    const SIZE editSize = ControlSize(IDC_FATAL_DETAILS);
    RECT iconRect{};
    icon->GetWindowRect(&iconRect);
    ScreenToClient(&iconRect);

    // Worked out from the bottom edge upwards. With a client height of 200, margins of 10, a
    // button of 20 and a details box of 60, the buttons start at 170 when closed and at 100 when
    // open.
    const int buttonTop = m_detailsShown ? clientHeight - margin.cy - editSize.cy - margin.cy - button.cy
                                         : clientHeight - margin.cy - button.cy;
    m_messageRect.left = m_iconStyle != 0 ? iconRect.right + margin.cx : margin.cx;
    // The icon's left offset already stands for one margin: with a width of 400 and both offset
    // and margin 10, the text ends at 390.
    m_messageRect.right =
        m_iconStyle != 0 ? clientWidth + iconRect.left - 2 * margin.cx : clientWidth - margin.cx;
    m_messageRect.top = margin.cy;
    m_messageRect.bottom = buttonTop - margin.cy;

    // The single moves do not redraw; the whole client area is invalidated once at the end.
    const UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW;
    if (m_detailsEnabled)
    {
        // Centres the pair of buttons and the margin between them: a width of 300 with buttons of
        // 75 and a margin of 10 puts them at 70 and 155.
        const int left = (clientWidth - 2 * button.cx - margin.cx) / 2;
        ok->SetWindowPos(nullptr, left, buttonTop, button.cx, button.cy, flags);
        details->SetWindowPos(nullptr, left + button.cx + margin.cx, buttonTop, button.cx, button.cy, flags);
    }
    else
    {
        ok->SetWindowPos(nullptr, (clientWidth - button.cx) / 2, buttonTop, button.cx, button.cy, flags);
    }
    const int editWidth = clientWidth - 2 * margin.cx;
    if (m_detailsShown)
    {
        const int top = buttonTop + button.cy + margin.cy;
        edit->SetWindowPos(nullptr, margin.cx, top, editWidth, clientHeight - margin.cy - top, flags);
    }
    else
    {
        // Closed details sit just below the visible area and keep their height, because
        // ToggleDetails reads that height to know how far to grow the window.
        edit->SetWindowPos(nullptr, margin.cx, clientHeight, editWidth, editSize.cy, flags);
    }
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

// The growth is measured before the window changes, and the flag is flipped before MoveWindow,
// because LayOut reads it while handling the resulting WM_SIZE.
void CFatalErrorDialog::ToggleDetails()
{
    const SIZE margin = Margins();
    const LONG grow = ControlSize(IDC_FATAL_DETAILS).cy + margin.cy;
    m_detailsShown = !m_detailsShown;
    if (CWnd* button = GetDlgItem(IDC_FATAL_DETAILS_BUTTON))
    {
        button->SetWindowText((m_detailsCaption + (m_detailsShown ? u" <<" : u" >>")).c_str());
    }
    RECT window{};
    GetWindowRect(&window);
    const LONG height = window.bottom - window.top + (m_detailsShown ? grow : -grow);
    if (CWnd* parent = GetParent(); parent != nullptr && (GetStyle() & WS_CHILD) != 0)
    {
        // MoveWindow expects parent coordinates for a child window, but GetWindowRect gave screen
        // coordinates.
        parent->ScreenToClient(&window);
    }
    MoveWindow(window.left, window.top, window.right - window.left, height, TRUE);
}

BOOL CFatalErrorDialog::PreTranslateMessage(MSG* pMsg)
{
    // Caught before the normal dialog handling, so it works whichever control has the focus. The
    // high bit of GetKeyState means the key is down.
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == 'D' && (GetKeyState(VK_CONTROL) & 0x8000) != 0 &&
        (GetKeyState(VK_SHIFT) & 0x8000) != 0)
    {
        ToggleDetails();
        return TRUE;
    }
    return CDialog::PreTranslateMessage(pMsg);
}

BOOL CFatalErrorDialog::OnCommand(WPARAM wParam, LPARAM lParam)
{
    if (LOWORD(wParam) == IDC_FATAL_DETAILS_BUTTON)
    {
        ToggleDetails();
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

// Uses the same font and format flags as MeasureMessage, so that lines wrap as they were measured.
// BeginPaint and EndPaint validate the window, so WM_PAINT is not passed on to the base class.
void CFatalErrorDialog::Paint()
{
    PAINTSTRUCT paint{};
    HDC dc = ::BeginPaint(m_hWnd, &paint);
    const HGDIOBJ previous = SelectObject(dc, GetWizardHost().GetDialogFont());
    SetBkMode(dc, TRANSPARENT);
    RECT rect = m_messageRect;
    DrawTextExW(dc, m_message.data(), static_cast<int>(m_message.size()), &rect, m_format, nullptr);
    SelectObject(dc, previous);
    ::EndPaint(m_hWnd, &paint);
}

LRESULT CFatalErrorDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_SIZE)
    {
        const LRESULT result = CDialog::WindowProc(message, wParam, lParam);
        // Other size changes, such as minimising, which reports an empty client area, must not
        // move the controls.
        if (wParam == SIZE_RESTORED)
        {
            LayOut(LOWORD(lParam), HIWORD(lParam));
        }
        return result;
    }
    if (message == WM_PAINT)
    {
        Paint();
        return 0;
    }
    return CDialog::WindowProc(message, wParam, lParam);
}
