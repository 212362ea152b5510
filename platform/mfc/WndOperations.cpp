// CWnd's wrappers of the window manager, its geometry helpers, data exchange and modal loops.
#include <afxwin.h>

#include "mfc/AfxState.h"

using winplatform::mfc::CurrentThreadState;

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return ::SendMessageW(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return ::PostMessageW(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::SendDlgItemMessage(int nID, UINT message, WPARAM wParam, LPARAM lParam) const
{
    return ::SendDlgItemMessageW(m_hWnd, nID, message, wParam, lParam);
}

// Like the other lookups here that go through FromHandle, this may return a temporary wrapper. Use
// it at once and do not keep it; without such a window the result is null.
CWnd* CWnd::GetParent() const
{
    return FromHandle(::GetParent(m_hWnd));
}

CWnd* CWnd::GetOwner() const
{
    return FromHandle(::GetWindow(m_hWnd, GW_OWNER));
}

// Climbs from a child to its parent and from other windows to their owner until neither exists.
// For a button in a dialog owned by a frame the steps are button, dialog, frame, and the frame is
// returned.
CWnd* CWnd::GetTopLevelParent() const
{
    HWND top = m_hWnd;
    for (HWND up; top && (up = (GetWindowLongW(top, GWL_STYLE) & WS_CHILD) ? ::GetParent(top)
                                                                           : ::GetWindow(top, GW_OWNER));)
    {
        top = up;
    }
    return FromHandle(top);
}

CWnd* CWnd::GetDlgItem(int nID) const
{
    return FromHandle(::GetDlgItem(m_hWnd, nID));
}

int CWnd::GetDlgCtrlID() const
{
    return ::GetDlgCtrlID(m_hWnd);
}

CWnd* CWnd::GetWindow(UINT nCmd) const
{
    return FromHandle(::GetWindow(m_hWnd, nCmd));
}

BOOL CWnd::IsChild(const CWnd* pWnd) const
{
    return pWnd && ::IsChild(m_hWnd, pWnd->m_hWnd);
}

CWnd* CWnd::GetFocus()
{
    return FromHandle(::GetFocus());
}

// Returns the window that had the focus before, not this one, or null if there was none.
CWnd* CWnd::SetFocus()
{
    return FromHandle(::SetFocus(m_hWnd));
}

CWnd* CWnd::GetActiveWindow()
{
    return FromHandle(::GetActiveWindow());
}

CWnd* CWnd::SetActiveWindow()
{
    return FromHandle(::SetActiveWindow(m_hWnd));
}

CWnd* CWnd::GetForegroundWindow()
{
    return FromHandle(::GetForegroundWindow());
}

BOOL CWnd::SetForegroundWindow()
{
    return ::SetForegroundWindow(m_hWnd);
}

// Finds a window fit to own a popup: pParent, or the main window when none is given, raised to the
// first window that is not a child. With pWndTop it also disables the top-level window above the
// owner and hands it back, so the caller must enable that window again afterwards.
CWnd* CWnd::GetSafeOwner(CWnd* pParent, HWND* pWndTop)
{
    HWND hWnd = AfxSafeHwnd(pParent);
    if (!hWnd)
    {
        hWnd = AfxSafeHwnd(AfxGetMainWnd());
    }
    // A popup cannot be owned by a child window.
    while (hWnd && (GetWindowLongW(hWnd, GWL_STYLE) & WS_CHILD))
    {
        hWnd = ::GetParent(hWnd);
    }
    HWND top = hWnd;
    // For an owned popup ::GetParent gives the owner, so the climb passes through chains of owned
    // windows as well as through children.
    for (HWND up = hWnd; up; up = ::GetParent(up))
    {
        top = up;
    }
    if (pWndTop)
    {
        // The top-level window is disabled while the popup runs, when it is not the owner itself.
        if (top && top != hWnd && ::IsWindowEnabled(top))
        {
            *pWndTop = top;
            ::EnableWindow(top, FALSE);
        }
        else
        {
            *pWndTop = nullptr;
        }
    }
    return FromHandle(hWnd);
}

BOOL CWnd::ShowWindow(int nCmdShow)
{
    return ::ShowWindow(m_hWnd, nCmdShow);
}

BOOL CWnd::EnableWindow(BOOL bEnable)
{
    return ::EnableWindow(m_hWnd, bEnable);
}

BOOL CWnd::IsWindowEnabled() const
{
    return ::IsWindowEnabled(m_hWnd);
}

BOOL CWnd::IsWindowVisible() const
{
    return ::IsWindowVisible(m_hWnd);
}

BOOL CWnd::IsIconic() const
{
    return ::IsIconic(m_hWnd);
}

DWORD CWnd::GetStyle() const
{
    return static_cast<DWORD>(GetWindowLongW(m_hWnd, GWL_STYLE));
}

DWORD CWnd::GetExStyle() const
{
    return static_cast<DWORD>(GetWindowLongW(m_hWnd, GWL_EXSTYLE));
}

namespace
{

// Removes bits first and then adds, so a bit named in both masks ends up set: style 0x5 with 0x4
// removed and 0x2 added becomes 0x3. Returns FALSE, without touching the window, if nothing
// changes.
BOOL ModifyLong(HWND hWnd, int index, DWORD dwRemove, DWORD dwAdd, UINT nFlags)
{
    const auto style = static_cast<DWORD>(GetWindowLongW(hWnd, index));
    const DWORD newStyle = (style & ~dwRemove) | dwAdd;
    if (style == newStyle)
    {
        return FALSE;
    }
    SetWindowLongW(hWnd, index, static_cast<LONG>(newStyle));
    // Window frames are cached, so a style that affects the frame shows up after a SetWindowPos
    // with SWP_FRAMECHANGED. The caller asks for that through nFlags; with 0 just the stored style
    // changes.
    if (nFlags)
    {
        ::SetWindowPos(hWnd, nullptr, 0, 0, 0, 0,
                       SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | nFlags);
    }
    return TRUE;
}

}  // namespace

BOOL CWnd::ModifyStyle(HWND hWnd, DWORD dwRemove, DWORD dwAdd, UINT nFlags)
{
    return ModifyLong(hWnd, GWL_STYLE, dwRemove, dwAdd, nFlags);
}

BOOL CWnd::ModifyStyleEx(HWND hWnd, DWORD dwRemove, DWORD dwAdd, UINT nFlags)
{
    return ModifyLong(hWnd, GWL_EXSTYLE, dwRemove, dwAdd, nFlags);
}

BOOL CWnd::ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags)
{
    return ModifyStyle(m_hWnd, dwRemove, dwAdd, nFlags);
}

BOOL CWnd::ModifyStyleEx(DWORD dwRemove, DWORD dwAdd, UINT nFlags)
{
    return ModifyStyleEx(m_hWnd, dwRemove, dwAdd, nFlags);
}

void CWnd::SetWindowText(LPCWSTR lpszString)
{
    ::SetWindowTextW(m_hWnd, lpszString);
}

// nMaxCount includes the terminating null, so a buffer of 10 characters takes at most 9 of text.
int CWnd::GetWindowText(LPWSTR lpszStringBuf, int nMaxCount) const
{
    return ::GetWindowTextW(m_hWnd, lpszStringBuf, nMaxCount);
}

void CWnd::GetWindowText(CStringW& rString) const
{
    // The reported length may be larger than the text really is, so it serves just to size the
    // buffer. One more character is passed for the terminating null, and ReleaseBuffer then sets
    // the length from the null actually found.
    const int length = ::GetWindowTextLengthW(m_hWnd);
    ::GetWindowTextW(m_hWnd, rString.GetBufferSetLength(length), length + 1);
    rString.ReleaseBuffer();
}

int CWnd::GetWindowTextLength() const
{
    return ::GetWindowTextLengthW(m_hWnd);
}

void CWnd::SetDlgItemText(int nID, LPCWSTR lpszString)
{
    ::SetDlgItemTextW(m_hWnd, nID, lpszString);
}

// A missing control gives an empty string and 0, the same as an empty control, so the result
// cannot tell the two apart.
int CWnd::GetDlgItemText(int nID, CStringW& rString) const
{
    rString.Empty();
    if (const HWND item = ::GetDlgItem(m_hWnd, nID))
    {
        FromHandle(item)->GetWindowText(rString);
    }
    return rString.GetLength();
}

void CWnd::CheckDlgButton(int nIDButton, UINT nCheck)
{
    ::CheckDlgButton(m_hWnd, nIDButton, nCheck);
}

UINT CWnd::IsDlgButtonChecked(int nIDButton) const
{
    return ::IsDlgButtonChecked(m_hWnd, nIDButton);
}

void CWnd::GetWindowRect(LPRECT lpRect) const
{
    ::GetWindowRect(m_hWnd, lpRect);
}

void CWnd::GetClientRect(LPRECT lpRect) const
{
    ::GetClientRect(m_hWnd, lpRect);
}

void CWnd::ClientToScreen(LPPOINT lpPoint) const
{
    ::ClientToScreen(m_hWnd, lpPoint);
}

// The rectangle is passed as an array of two points, top-left and bottom-right, which matches the
// layout of RECT. A null target window stands for the screen.
void CWnd::ClientToScreen(LPRECT lpRect) const
{
    ::MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<LPPOINT>(lpRect), 2);
}

void CWnd::ScreenToClient(LPPOINT lpPoint) const
{
    ::ScreenToClient(m_hWnd, lpPoint);
}

void CWnd::ScreenToClient(LPRECT lpRect) const
{
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<LPPOINT>(lpRect), 2);
}

void CWnd::MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint)
{
    ::MoveWindow(m_hWnd, x, y, nWidth, nHeight, bRepaint);
}

// The rectangle is given by its edges and converted to position and size. For a child window it is
// in the parent's client coordinates, for others in screen coordinates.
void CWnd::MoveWindow(LPCRECT lpRect, BOOL bRepaint)
{
    MoveWindow(lpRect->left, lpRect->top, lpRect->right - lpRect->left, lpRect->bottom - lpRect->top,
               bRepaint);
}

// A null pWndInsertAfter equals HWND_TOP, so without SWP_NOZORDER the window is raised to the top
// of the Z order.
BOOL CWnd::SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags)
{
    return ::SetWindowPos(m_hWnd, AfxSafeHwnd(pWndInsertAfter), x, y, cx, cy, nFlags);
}

// Centres the window on the given window, or else on its parent or owner, and then pushes it back
// into the permitted area. A child is placed in its parent's client coordinates, other windows in
// screen coordinates, which is what SetWindowPos expects in each case.
void CWnd::CenterWindow(CWnd* pAlternateOwner)
{
    const DWORD style = GetStyle();
    HWND center = AfxSafeHwnd(pAlternateOwner);
    if (!pAlternateOwner)
    {
        center = (style & WS_CHILD) ? ::GetParent(m_hWnd) : ::GetWindow(m_hWnd, GW_OWNER);
        if (center)
        {
            // The owner may name another window to centre on.
            if (const auto alternate =
                    reinterpret_cast<HWND>(::SendMessageW(center, WM_QUERYCENTERWND, 0, 0)))
            {
                center = alternate;
            }
        }
    }
    CRect dialog;
    GetWindowRect(&dialog);
    CRect area;
    CRect centre;
    if (!(style & WS_CHILD))
    {
        // Never centred on a hidden or minimised owner; the screen then.
        if (center)
        {
            const auto centerStyle = static_cast<DWORD>(GetWindowLongW(center, GWL_STYLE));
            if (!(centerStyle & WS_VISIBLE) || (centerStyle & WS_MINIMIZE))
            {
                center = nullptr;
            }
        }
        // The dialog must fit into the primary screen, while the owner's window rectangle, if one
        // is usable, gives the centre.
        area = CRect(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
        if (center)
        {
            ::GetWindowRect(center, &centre);
        }
        else
        {
            centre = area;
        }
    }
    else
    {
        // Client rectangles start at 0,0 in their own window. The centre's rectangle is therefore
        // mapped into the parent's coordinates, where the child's position is measured; if both
        // are the same window, nothing moves.
        const HWND parent = ::GetParent(m_hWnd);
        ::GetClientRect(parent, &area);
        ::GetClientRect(center, &centre);
        ::MapWindowPoints(center, parent, reinterpret_cast<LPPOINT>(&centre), 2);
    }
    // An owner from 100 to 500 and a dialog 200 wide give (100 + 500) / 2 - 100 = 200, so the
    // dialog spans 200 to 400.
    int left = (centre.left + centre.right) / 2 - dialog.Width() / 2;
    int top = (centre.top + centre.bottom) / 2 - dialog.Height() / 2;
    // Inside the area, the top-left corner winning.
    if (left + dialog.Width() > area.right)
    {
        left = area.right - dialog.Width();
    }
    // Checked after the right edge on purpose of the result: a dialog 1200 wide in an area of 1000
    // is first moved to -200 and then to 0, so its caption's left end stays reachable.
    if (left < area.left)
    {
        left = area.left;
    }
    if (top + dialog.Height() > area.bottom)
    {
        top = area.bottom - dialog.Height();
    }
    if (top < area.top)
    {
        top = area.top;
    }
    // The size of -1 and the null window are ignored because of SWP_NOSIZE and SWP_NOZORDER.
    SetWindowPos(nullptr, left, top, -1, -1, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Grows a client rectangle in place to the window rectangle that this window's styles need. No
// menu bar is counted, and with adjustBorder the sunken client edge is left out.
void CWnd::CalcWindowRect(LPRECT lpClientRect, UINT nAdjustType)
{
    DWORD exStyle = GetExStyle();
    if (nAdjustType == adjustBorder)
    {
        exStyle &= ~WS_EX_CLIENTEDGE;
    }
    ::AdjustWindowRectEx(lpClientRect, GetStyle(), FALSE, exStyle);
}

UINT_PTR CWnd::SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC lpfnTimer)
{
    return ::SetTimer(m_hWnd, nIDEvent, nElapse, lpfnTimer);
}

BOOL CWnd::KillTimer(UINT_PTR nIDEvent)
{
    return ::KillTimer(m_hWnd, nIDEvent);
}

BOOL CWnd::FlashWindowEx(DWORD dwFlags, UINT uCount, DWORD dwTimeout)
{
    FLASHWINFO info{sizeof(FLASHWINFO), m_hWnd, dwFlags, uCount, dwTimeout};
    return ::FlashWindowEx(&info);
}

// Without a caption the application's name is shown; the system by itself would title the box as
// an error.
int CWnd::MessageBox(LPCWSTR lpszText, LPCWSTR lpszCaption, UINT nType)
{
    return ::MessageBoxW(m_hWnd, lpszText, lpszCaption ? lpszCaption : AfxGetAppName(), nType);
}

// ---- Modal loops ----

namespace
{

// Messages after which the loop may be idle again (not the timer of a blinking caret).
bool IsIdleMessage(const MSG& message)
{
    // Were painting counted, idle work that repaints something would itself start the next idle
    // period, and the loop would not come to rest.
    return message.message != 0x0118 /* WM_SYSTIMER */ && message.message != WM_PAINT;
}

}  // namespace

// Alternates between two phases: idle work while the queue is empty, then pumping until it is
// empty again. It ends when EndModalLoop clears WF_CONTINUEMODAL, when the window is gone or when
// the program quits, and returns m_nModalResult or the quit code.
int CWnd::RunModalLoop(DWORD dwFlags)
{
    bool idle = true;
    LONG idleCount = 0;
    bool showOnIdle = (dwFlags & MLF_SHOWONIDLE) && !(GetStyle() & WS_VISIBLE);
    const HWND parent = ::GetParent(m_hWnd);
    m_nFlags |= WF_MODALLOOP | WF_CONTINUEMODAL;
    // This is the thread's current message, which the loop reads again after AfxPumpMessage to get
    // the quit code and to judge whether idle work may restart.
    MSG* message = AfxGetCurrentMessage();
    // A copy is needed because OnNcDestroy sets m_hWnd to null, and the loop still has to ask
    // whether its window exists.
    const HWND self = m_hWnd;
    for (;;)
    {
        // Peeks without removing, so the message found here is left for the pump. Once idle is
        // false the loop goes on to AfxPumpMessage, which waits for the next message.
        while (idle && !::PeekMessageW(message, nullptr, 0, 0, PM_NOREMOVE))
        {
            if (showOnIdle)
            {
                ShowWindow(SW_SHOWNORMAL);
                showOnIdle = false;
            }
            // The zero count limits WM_ENTERIDLE to the first pass of an idle period, however
            // often WM_KICKIDLE follows.
            if (!(dwFlags & MLF_NOIDLEMSG) && parent && idleCount == 0)
            {
                ::SendMessageW(parent, WM_ENTERIDLE, MSGF_DIALOGBOX, reinterpret_cast<LPARAM>(self));
            }
            // The handler gets the pass number 0, 1, 2 and so on in lParam and asks for another
            // pass with a nonzero answer. With MLF_NOKICKIDLE nothing is sent and the idle period
            // ends after one pass.
            if ((dwFlags & MLF_NOKICKIDLE) || !::SendMessageW(self, WM_KICKIDLE, MSGF_DIALOGBOX, idleCount++))
            {
                idle = false;
            }
        }
        do
        {
            if (!AfxPumpMessage())
            {
                // The program quits: the loop ends with the quit's code, and the quit goes back
                // to the queue so the loops outside end too.
                const int code = static_cast<int>(message->wParam);
                ::PostQuitMessage(code);
                m_nFlags &= ~(WF_MODALLOOP | WF_CONTINUEMODAL);
                m_nModalResult = code;
                return code;
            }
            if (showOnIdle && message->message == WM_SYSKEYDOWN)
            {
                ShowWindow(SW_SHOWNORMAL);
                showOnIdle = false;
            }
            // Checked after each pumped message, since its handler may have ended the loop or
            // destroyed the window. The second test covers a window destroyed without a call to
            // EndModalLoop.
            if (!ContinueModal() || !::IsWindow(self))
            {
                m_nFlags &= ~(WF_MODALLOOP | WF_CONTINUEMODAL);
                return m_nModalResult;
            }
            if (IsIdleMessage(*message))
            {
                idle = true;
                idleCount = 0;
            }
        } while (::PeekMessageW(message, nullptr, 0, 0, PM_NOREMOVE));
    }
}

BOOL CWnd::ContinueModal()
{
    return (m_nFlags & WF_CONTINUEMODAL) != 0;
}

// Stores the result before clearing the flag that ends the loop. The posted WM_NULL does nothing
// by itself but wakes a pump waiting on an empty queue, so that the flag is looked at. A second
// call still replaces the result but posts nothing.
void CWnd::EndModalLoop(int nResult)
{
    m_nModalResult = nResult;
    if (m_nFlags & WF_CONTINUEMODAL)
    {
        m_nFlags &= ~WF_CONTINUEMODAL;
        PostMessage(WM_NULL);
    }
}

// ---- Dialog data exchange ----

BOOL CWnd::UpdateData(BOOL bSaveAndValidate)
{
    CDataExchange exchange(this, bSaveAndValidate);
    // Control notifications that the exchange itself causes are not dispatched.
    HWND& lockout = CurrentThreadState().hLockoutNotifyWindow;
    // Saved and put back, so an exchange started within another one leaves the outer window's
    // lockout in force when it ends.
    const HWND previous = lockout;
    // OnCommand and OnNotify compare their window with this handle and swallow what the controls
    // send while DoDataExchange fills them.
    lockout = m_hWnd;
    BOOL ok = FALSE;
    try
    {
        DoDataExchange(&exchange);
        ok = TRUE;
    }
    catch (const CException&)
    {
        // A failed validation (or a control the exchange names that the dialog lacks).
    }
    // Reached after a failed exchange too, because the exception is caught above. A lockout left
    // behind would silence the dialog's controls from then on.
    lockout = previous;
    return ok;
}

CDataExchange::CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate)
    : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd)
{
}

// Every exchange routine here goes through this to find its control. It also records the control
// for Fail and DDV_MaxChars, so a validation must directly follow the exchange of the field it
// checks. A missing control ends the whole exchange with an exception.
HWND CDataExchange::PrepareCtrl(int nIDC)
{
    const HWND control = ::GetDlgItem(m_pDlgWnd->m_hWnd, nIDC);
    if (!control)
    {
        AfxThrowNotSupportedException();
    }
    m_idLastControl = nIDC;
    m_bEditLastControl = FALSE;
    return control;
}

HWND CDataExchange::PrepareEditCtrl(int nIDC)
{
    const HWND control = PrepareCtrl(nIDC);
    // Set after PrepareCtrl, which clears the flag. Fail uses it to decide whether there is text
    // to select.
    m_bEditLastControl = TRUE;
    return control;
}

// Does not return: it throws, which abandons the rest of DoDataExchange and makes UpdateData
// answer FALSE. When saving, it first takes the user back to the field at fault. Fields exchanged
// before it keep their new values.
void CDataExchange::Fail()
{
    if (!m_bSaveAndValidate)
    {
        AfxThrowUserException();
    }
    if (const HWND control = ::GetDlgItem(m_pDlgWnd->m_hWnd, m_idLastControl))
    {
        ::SetFocus(control);
        if (m_bEditLastControl)
        {
            ::SendMessageW(control, EM_SETSEL, 0, -1);
        }
    }
    AfxThrowUserException();
}

// Attaches the member object to the dialog's control on the first exchange, in whichever direction
// that runs. On later exchanges the object already has its window and nothing happens.
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl)
{
    if (!rControl.m_hWnd)
    {
        const HWND control = pDX->PrepareCtrl(nIDC);
        if (!rControl.SubclassWindow(control))
        {
            AfxThrowNotSupportedException();
        }
    }
}

void DDX_Text(CDataExchange* pDX, int nIDC, CStringW& value)
{
    const HWND control = pDX->PrepareEditCtrl(nIDC);
    if (pDX->m_bSaveAndValidate)
    {
        CWnd::FromHandle(control)->GetWindowText(value);
    }
    else
    {
        ::SetWindowTextW(control, value);
    }
}

namespace
{

// The framework's integer field: blanks around an optional sign and digits.
bool ParseInt(const CStringW& text, long long& value)
{
    CStringW trimmed = text;
    trimmed.Trim();
    if (trimmed.IsEmpty())
    {
        return false;
    }
    int at = 0;
    bool negative = false;
    if (trimmed[0] == u'-' || trimmed[0] == u'+')
    {
        negative = trimmed[0] == u'-';
        at = 1;
    }
    if (at >= trimmed.GetLength())
    {
        return false;
    }
    // The test before the multiplication stops long inputs early. The largest value that can pass
    // is 4294967295 * 10 + 9, far below the limit of long long, so no overflow occurs; the exact
    // range is checked by the caller.
    long long result = 0;
    for (; at < trimmed.GetLength(); ++at)
    {
        const WCHAR c = trimmed[at];
        if (c < u'0' || c > u'9' || result > 0xFFFFFFFFLL)
        {
            return false;
        }
        result = result * 10 + (c - u'0');
    }
    // For "-12" the sign is noted, the digits give 12 and the value is -12. On failure value is
    // left untouched.
    value = negative ? -result : result;
    return true;
}

// Common part of the int and UINT exchanges. It works in 64 bits, so the limits of both types fit
// and an input outside them is still recognised as such. The bounds are inclusive.
void ExchangeNumber(CDataExchange* pDX, int nIDC, long long& value, long long low, long long high)
{
    const HWND control = pDX->PrepareEditCtrl(nIDC);
    if (pDX->m_bSaveAndValidate)
    {
        CStringW text;
        CWnd::FromHandle(control)->GetWindowText(text);
        long long parsed = 0;
        if (!ParseInt(text, parsed) || parsed < low || parsed > high)
        {
            AfxMessageBox(low < 0 ? u"Please enter an integer." : u"Please enter a positive integer.",
                          MB_ICONEXCLAMATION);
            // Throws, so the assignment below is skipped and the caller's variable keeps its old
            // value.
            pDX->Fail();
        }
        value = parsed;
    }
    else
    {
        CStringW text;
        text.Format(u"%I64d", value);
        ::SetWindowTextW(control, text);
    }
}

}  // namespace

// The range passed on is exactly that of the type, so the cast back loses nothing. The UINT
// version does the same with 0 to 4294967295 and so rejects a negative number.
void DDX_Text(CDataExchange* pDX, int nIDC, int& value)
{
    long long wide = value;
    ExchangeNumber(pDX, nIDC, wide, INT32_MIN, INT32_MAX);
    value = static_cast<int>(wide);
}

void DDX_Text(CDataExchange* pDX, int nIDC, UINT& value)
{
    long long wide = value;
    ExchangeNumber(pDX, nIDC, wide, 0, UINT32_MAX);
    value = static_cast<UINT>(wide);
}

// The value is the button's check state as the control reports it: 0 unchecked, 1 checked and 2
// for the undetermined state of a three-state button.
void DDX_Check(CDataExchange* pDX, int nIDC, int& value)
{
    const HWND control = pDX->PrepareCtrl(nIDC);
    if (pDX->m_bSaveAndValidate)
    {
        value = static_cast<int>(::SendMessageW(control, BM_GETCHECK, 0, 0));
    }
    else
    {
        ::SendMessageW(control, BM_SETCHECK, static_cast<WPARAM>(value), 0);
    }
}

// Maps a group of radio buttons to the zero-based index of the checked one: with the second of
// three checked, value is 1. nIDC must name the first button of the group. With none checked the
// saved value is -1, and loading -1 clears the buttons.
void DDX_Radio(CDataExchange* pDX, int nIDC, int& value)
{
    HWND control = pDX->PrepareCtrl(nIDC);
    if (pDX->m_bSaveAndValidate)
    {
        value = -1;
    }
    // The group runs from nIDC to the next WS_GROUP; only radio buttons count.
    int index = 0;
    do
    {
        // A label or other control between the buttons is passed over without using up an index.
        if (::SendMessageW(control, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON)
        {
            if (pDX->m_bSaveAndValidate)
            {
                if (::SendMessageW(control, BM_GETCHECK, 0, 0))
                {
                    value = index;
                }
            }
            else
            {
                ::SendMessageW(control, BM_SETCHECK, index == value, 0);
            }
            ++index;
        }
        // The step comes before the WS_GROUP test, so the style on the first button does not end
        // the walk at once. The order followed is the Z order, which in a dialog is the order of
        // the template.
        control = ::GetWindow(control, GW_HWNDNEXT);
    } while (control && !(GetWindowLongW(control, GWL_STYLE) & WS_GROUP));
}

// Does two jobs: when saving it rejects a text that is too long, and when loading it limits what
// can be typed into the edit control. The second acts on the last control prepared, so the call
// must come right after the DDX_Text of its field.
void DDV_MaxChars(CDataExchange* pDX, const CStringW& value, int nChars)
{
    if (pDX->m_bSaveAndValidate && value.GetLength() > nChars)
    {
        CStringW prompt;
        prompt.Format(u"Please enter no more than %d characters.", nChars);
        AfxMessageBox(prompt, MB_ICONEXCLAMATION);
        pDX->Fail();
    }
    else if (!pDX->m_bSaveAndValidate && pDX->m_idLastControl && pDX->m_bEditLastControl)
    {
        ::SendDlgItemMessageW(pDX->m_pDlgWnd->m_hWnd, pDX->m_idLastControl, EM_LIMITTEXT,
                              static_cast<WPARAM>(nChars), 0);
    }
}

// Checks when saving and does nothing when loading, so an initial value outside the range is shown
// as it is. Both limits are allowed: with 1 and 10, 10 passes and 11 fails.
void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal)
{
    if (pDX->m_bSaveAndValidate && (value < minVal || value > maxVal))
    {
        CStringW prompt;
        prompt.Format(u"Please enter an integer between %d and %d.", minVal, maxVal);
        AfxMessageBox(prompt, MB_ICONEXCLAMATION);
        pDX->Fail();
    }
}
