// CDialog: modal and modeless dialogs from templates, their keyboard and their default buttons.
#include <afxwin.h>

#include "mfc/AfxState.h"

namespace
{

// Locates a template by name or id and also hands back the module it came from, so that the dialog
// can be created with the same instance. Returns null if the resource is not found or cannot be
// loaded. The locked memory belongs to the module, and callers do not free it.
LPCDLGTEMPLATEW LoadTemplate(LPCWSTR name, HINSTANCE& module)
{
    module = AfxFindResourceHandle(name, MAKEINTRESOURCEW(5));
    const HRSRC resource = FindResourceW(module, name, MAKEINTRESOURCEW(5));
    const HGLOBAL data = resource ? LoadResource(module, resource) : nullptr;
    return data ? static_cast<LPCDLGTEMPLATEW>(LockResource(data)) : nullptr;
}

}  // namespace

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, &CDialog::OnOK)
ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog() = default;

// The template id doubles as the help id. An id of 0 makes a null template name, and DoModal then
// uses the template set by InitModalIndirect.
CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_lpszTemplateName(MAKEINTRESOURCEW(nIDTemplate)), m_nIDHelp(nIDTemplate), m_pParentWnd(pParentWnd)
{
}

CDialog::CDialog(LPCWSTR lpszTemplateName, CWnd* pParentWnd)
    : m_lpszTemplateName(lpszTemplateName), m_pParentWnd(pParentWnd)
{
}

// Destroys the window only while the handle map still ties it to this object. By now the derived
// parts are gone, so overrides in derived classes no longer run during this destruction.
CDialog::~CDialog()
{
    if (m_hWnd && FromHandlePermanent(m_hWnd) == this)
    {
        DestroyWindow();
    }
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd)
{
    return Create(MAKEINTRESOURCEW(nIDTemplate), pParentWnd);
}

BOOL CDialog::Create(LPCWSTR lpszTemplateName, CWnd* pParentWnd)
{
    m_lpszTemplateName = lpszTemplateName;
    // A numeric template supplies the help id unless the constructor already set one. A string
    // name leaves it at 0.
    if (IS_INTRESOURCE(lpszTemplateName) && m_nIDHelp == 0)
    {
        m_nIDHelp = LOWORD(reinterpret_cast<ULONG_PTR>(lpszTemplateName));
    }
    HINSTANCE module = nullptr;
    const LPCDLGTEMPLATEW dialogTemplate = LoadTemplate(lpszTemplateName, module);
    if (!dialogTemplate)
    {
        // No window exists, so no WM_NCDESTROY will lead here later. The call is made directly for
        // classes that clean up in PostNcDestroy. An override may delete the object, so no member
        // may be touched after it.
        PostNcDestroy();
        return FALSE;
    }
    if (!pParentWnd)
    {
        pParentWnd = AfxGetMainWnd();
    }
    return CreateDlgIndirect(dialogTemplate, pParentWnd, module);
}

BOOL CDialog::CreateIndirect(LPCDLGTEMPLATEW lpDialogTemplate, CWnd* pParentWnd, void* lpDialogInit)
{
    // A modeless dialog without a parent belongs to the application's main window.
    if (!pParentWnd)
    {
        pParentWnd = AfxGetMainWnd();
    }
    // Stored before creation because CreateDlgIndirect does not take it as an argument, and code
    // running during creation can reach it only through the member.
    m_lpDialogInit = lpDialogInit;
    return CreateDlgIndirect(lpDialogTemplate, pParentWnd, nullptr);
}

// Only records the arguments; DoModal creates the window. The template pointer is kept as it is,
// so its memory must stay valid until DoModal has run.
BOOL CDialog::InitModalIndirect(LPCDLGTEMPLATEW lpDialogTemplate, CWnd* pParentWnd, void* lpDialogInit)
{
    m_lpDialogTemplate = lpDialogTemplate;
    m_pParentWnd = pParentWnd;
    m_lpDialogInit = lpDialogInit;
    return lpDialogTemplate != nullptr;
}

// Runs the dialog as a modeless window with its own message loop while the parent is disabled.
// Returns -1 if there is no template, otherwise m_nModalResult, which EndDialog sets through
// EndModalLoop.
INT_PTR CDialog::DoModal()
{
    LPCDLGTEMPLATEW dialogTemplate = m_lpDialogTemplate;
    HINSTANCE module = AfxGetResourceHandle();
    // A template name takes precedence over a template in memory, and LoadTemplate then replaces
    // the default module with the one that holds the resource.
    if (m_lpszTemplateName)
    {
        dialogTemplate = LoadTemplate(m_lpszTemplateName, module);
    }
    if (!dialogTemplate)
    {
        return -1;
    }
    HWND top = nullptr;
    const HWND parent = AfxSafeHwnd(GetSafeOwner(m_pParentWnd, &top));
    // Remembers whether this call did the disabling. A parent that was already disabled, for
    // example by an outer modal dialog, must stay disabled afterwards.
    bool enableParent = false;
    if (parent && ::IsWindowEnabled(parent))
    {
        ::EnableWindow(parent, FALSE);
        enableParent = true;
    }
    if (CreateDlgIndirect(dialogTemplate, CWnd::FromHandle(parent), module))
    {
        // EndDialog may already have run during creation, as when OnInitDialog fails to load the
        // data. The flag is then cleared and the loop must not start.
        if (m_nFlags & WF_CONTINUEMODAL)
        {
            RunModalLoop(MLF_SHOWONIDLE | ((GetStyle() & DS_NOIDLEMSG) ? MLF_NOIDLEMSG : 0));
        }
        // A handler may have destroyed the window inside the loop, so the handle is checked again
        // before hiding it.
        if (m_hWnd)
        {
            SetWindowPos(nullptr, 0, 0, 0, 0,
                         SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
        }
    }
    // The parent is enabled before the dialog is destroyed. In the other order Windows would find
    // it disabled and could activate another application's window.
    if (enableParent)
    {
        ::EnableWindow(parent, TRUE);
    }
    // Activation is handed back only if the dialog still has it, so a window the user has switched
    // to keeps it.
    if (parent && ::GetActiveWindow() == m_hWnd)
    {
        ::SetActiveWindow(parent);
    }
    DestroyWindow();
    if (top)
    {
        ::EnableWindow(top, TRUE);
    }
    return m_nModalResult;
}

// Ends the modal loop if one is running or about to run, then calls the Windows function. For a
// modeless dialog only the second step applies, which hides the window without destroying it.
void CDialog::EndDialog(int nResult)
{
    if (m_nFlags & (WF_MODALLOOP | WF_CONTINUEMODAL))
    {
        EndModalLoop(nResult);
    }
    ::EndDialog(m_hWnd, nResult);
}

// Moves the members into the controls. If that fails the dialog closes with -1. TRUE lets Windows
// give the focus to the first suitable control.
BOOL CDialog::OnInitDialog()
{
    if (!UpdateData(FALSE))
    {
        EndDialog(-1);
        return FALSE;
    }
    return TRUE;
}

void CDialog::OnOK()
{
    if (!UpdateData(TRUE))
    {
        return;  // the exchange failed and gave the control in question the focus
    }
    EndDialog(IDOK);
}

// Closes without UpdateData, so the members keep the values they had before the user's edits.
void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

// Offers keyboard and mouse input to IsDialogMessageW, which handles Tab, Enter, Escape and the
// like. TRUE means the message has been processed and must not be dispatched again.
BOOL CDialog::PreTranslateMessage(MSG* pMsg)
{
    const bool key = pMsg->message >= WM_KEYDOWN && pMsg->message <= 0x0109 /* WM_KEYLAST */;
    const bool mouse = pMsg->message >= 0x0200 && pMsg->message <= 0x020E /* WM_MOUSELAST */;
    return (key || mouse) && ::IsDialogMessageW(m_hWnd, pMsg);
}

BOOL CDialog::CheckAutoCenter()
{
    // Windows places dialogs that ask for it (or for absolute coordinates) itself.
    return (GetStyle() & (DS_CENTER | DS_CENTERMOUSE | DS_ABSALIGN)) == 0;
}

// With lParam 0, wParam is a direction: 0 moves the focus forward and 1, used by PrevDlgCtrl,
// moves it back.
void CDialog::NextDlgCtrl() const
{
    ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, 0, 0);
}

void CDialog::PrevDlgCtrl() const
{
    ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, 1, 0);
}

// The 1 in lParam makes Windows read wParam as a window handle instead of a direction.
void CDialog::GotoDlgCtrl(CWnd* pWndCtrl)
{
    ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(AfxSafeHwnd(pWndCtrl)), 1);
}

void CDialog::SetDefID(UINT nID)
{
    ::SendMessageW(m_hWnd, DM_SETDEFID, nID, 0);
}

// The low word is the id and the high word is DC_HASDEFID. The result is 0 if there is no default
// button.
DWORD CDialog::GetDefID() const
{
    return static_cast<DWORD>(::SendMessageW(m_hWnd, DM_GETDEFID, 0, 0));
}

// Converts dialog units to pixels in place, using the dialog's font.
void CDialog::MapDialogRect(LPRECT lpRect) const
{
    ::MapDialogRect(m_hWnd, lpRect);
}

// ---- The basic controls ----

BOOL CStatic::Create(LPCWSTR lpszText, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    return CWnd::Create(u"Static", lpszText, dwStyle, rect, pParentWnd, nID);
}

// Returns the icon shown before, or null if there was none.
HICON CStatic::SetIcon(HICON hIcon)
{
    return reinterpret_cast<HICON>(SendMessage(0x0170 /* STM_SETICON */, reinterpret_cast<WPARAM>(hIcon), 0));
}

HICON CStatic::GetIcon() const
{
    return reinterpret_cast<HICON>(SendMessage(0x0171 /* STM_GETICON */, 0, 0));
}

BOOL CButton::Create(LPCWSTR lpszCaption, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    return CWnd::Create(u"Button", lpszCaption, dwStyle, rect, pParentWnd, nID);
}

int CButton::GetCheck() const
{
    return static_cast<int>(SendMessage(BM_GETCHECK));
}

void CButton::SetCheck(int nCheck)
{
    SendMessage(BM_SETCHECK, static_cast<WPARAM>(nCheck));
}

UINT CButton::GetState() const
{
    return static_cast<UINT>(SendMessage(BM_GETSTATE));
}

void CButton::SetState(BOOL bHighlight)
{
    SendMessage(BM_SETSTATE, static_cast<WPARAM>(bHighlight));
}

// The button's own style bits lie in the low word; the high word holds the general window styles.
UINT CButton::GetButtonStyle() const
{
    return GetStyle() & 0xFFFF;
}

void CButton::SetButtonStyle(UINT nStyle, BOOL bRedraw)
{
    SendMessage(BM_SETSTYLE, nStyle, bRedraw);
}

BOOL CEdit::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    return CWnd::Create(u"Edit", nullptr, dwStyle, rect, pParentWnd, nID);
}

// 0 and -1 select the whole text, and a start of -1 removes the selection. Setting it does not
// scroll by itself, hence the second message.
void CEdit::SetSel(int nStartChar, int nEndChar, BOOL bNoScroll)
{
    SendMessage(EM_SETSEL, static_cast<WPARAM>(nStartChar), nEndChar);
    if (!bNoScroll)
    {
        SendMessage(EM_SCROLLCARET);
    }
}

void CEdit::GetSel(int& nStartChar, int& nEndChar) const
{
    // The positions are fetched through pointers because the message's return value has only 16
    // bits for each and cannot express positions above 65535.
    DWORD start = 0;
    DWORD end = 0;
    SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    nStartChar = static_cast<int>(start);
    nEndChar = static_cast<int>(end);
}

void CEdit::ReplaceSel(LPCWSTR lpszNewText, BOOL bCanUndo)
{
    SendMessage(EM_REPLACESEL, static_cast<WPARAM>(bCanUndo), reinterpret_cast<LPARAM>(lpszNewText));
}

// Limits what the user can enter. Text already present or set by the program is not cut.
void CEdit::SetLimitText(UINT nMax)
{
    SendMessage(EM_LIMITTEXT, nMax);
}

void CEdit::LimitText(int nChars)
{
    SendMessage(EM_LIMITTEXT, static_cast<WPARAM>(nChars));
}

UINT CEdit::GetLimitText() const
{
    return static_cast<UINT>(SendMessage(EM_GETLIMITTEXT));
}

BOOL CEdit::SetReadOnly(BOOL bReadOnly)
{
    return static_cast<BOOL>(SendMessage(EM_SETREADONLY, static_cast<WPARAM>(bReadOnly)));
}
