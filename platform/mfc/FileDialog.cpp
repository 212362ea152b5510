// CFileDialog: the class library's open and save dialogs over GetOpenFileNameW and
// GetSaveFileNameW, with its own hook turning the dialog's notifications into virtual calls.
#include "afxdlgs.h"

// Template id 0 means no template name: the window comes from the system's dialog functions, not
// from a resource of the program.
CCommonDialog::CCommonDialog(CWnd* pParentWnd) : CDialog(0u, pParentWnd) {}

// Prepares the structure both Windows functions work on. Its pointers lead into this object's own
// buffers and strings, so the object must stay where it is while they are in use. The last two
// parameters are ignored.
CFileDialog::CFileDialog(BOOL bOpenFileDialog, LPCWSTR lpszDefExt, LPCWSTR lpszFileName, DWORD dwFlags,
                         LPCWSTR lpszFilter, CWnd* pParentWnd, DWORD, BOOL)
    : CCommonDialog(pParentWnd), m_ofn{}, m_bOpenFileDialog(bOpenFileDialog)
{
    m_ofn.lStructSize = sizeof m_ofn;
    m_ofn.lpstrFile = m_szFileName;
    m_ofn.nMaxFile = MAX_PATH;
    m_ofn.lpstrFileTitle = m_szFileTitle;
    m_ofn.nMaxFileTitle = static_cast<DWORD>(std::size(m_szFileTitle));
    // The hook and the Explorer style are added to the caller's flags, because the notifications
    // HookProcedure handles depend on both.
    m_ofn.Flags = dwFlags | OFN_ENABLEHOOK | OFN_EXPLORER;
    m_ofn.lpfnHook = HookProcedure;
    // Carries the object to the static hook procedure, which has no other way to find it.
    m_ofn.lCustData = reinterpret_cast<LPARAM>(this);
    if (lpszDefExt)
    {
        m_strDefExt = lpszDefExt;
        m_ofn.lpstrDefExt = m_strDefExt.c_str();
    }
    if (lpszFileName)
    {
        // Copies at most MAX_PATH - 1 characters and a terminator, cutting a longer name.
        lstrcpynW(m_szFileName, lpszFileName, MAX_PATH);
    }
    if (lpszFilter)
    {
        // "A|*.a|B|*.b||": every '|' ends a text; the doubled one at the end closes the list.
        m_strFilter = lpszFilter;
        for (char16_t& c : m_strFilter)
        {
            c = c == u'|' ? u'\0' : c;
        }
        // Adds a terminator so that a filter ending in a single bar also closes: A|*.a| becomes
        // two texts followed by an empty one.
        m_strFilter.push_back(u'\0');
        m_ofn.lpstrFilter = m_strFilter.c_str();
    }
}

INT_PTR CFileDialog::DoModal()
{
    CWnd* parent = m_pParentWnd ? m_pParentWnd : AfxGetMainWnd();
    HWND owner = parent ? parent->GetSafeHwnd() : nullptr;
    // The owner must be a top-level window, so a child window is replaced by its root.
    m_ofn.hwndOwner = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
    const BOOL chosen = m_bOpenFileDialog ? GetOpenFileNameW(&m_ofn) : GetSaveFileNameW(&m_ofn);
    // The dialog is gone, so GetFolderPath must not send to it any more and returns an empty
    // string from here on.
    m_hDialog = nullptr;
    // IDCANCEL also covers a failure of the dialog function, not just the user's cancel.
    return chosen ? IDOK : IDCANCEL;
}

CStringW CFileDialog::GetPathName() const
{
    return CStringW(m_ofn.lpstrFile);
}

CStringW CFileDialog::GetFileName() const
{
    // The offset is where the name starts in the full path: 5 for C:\a\b.txt, which gives b.txt.
    return CStringW(m_ofn.lpstrFile + m_ofn.nFileOffset);
}

CStringW CFileDialog::GetFileExt() const
{
    const size_t length = wcslen(m_ofn.lpstrFile);
    // An offset of 0 means no extension, and one at or past the end means that nothing follows the
    // dot. For C:\a\b.txt it is 7, giving txt without the dot.
    if (m_ofn.nFileExtension == 0 || m_ofn.nFileExtension >= length)
    {
        return CStringW();
    }
    return CStringW(m_ofn.lpstrFile + m_ofn.nFileExtension);
}

CStringW CFileDialog::GetFileTitle() const
{
    const std::u16string name = m_ofn.lpstrFile + m_ofn.nFileOffset;
    // Only the last dot counts: a.tar.gz becomes a.tar. Without a dot the search returns npos and
    // substr keeps the whole name.
    const size_t dot = name.find_last_of(u'.');
    return CStringW(name.substr(0, dot).c_str());
}

CStringW CFileDialog::GetFolderPath() const
{
    char16_t folder[MAX_PATH] = {};
    // The dialog can be asked only while it is open, that is from the virtual handlers called
    // during DoModal.
    if (m_hDialog)
    {
        SendMessageW(m_hDialog, CDM_GETFOLDERPATH, MAX_PATH, reinterpret_cast<LPARAM>(folder));
    }
    return CStringW(folder);
}

// FALSE accepts the chosen name. An override returns nonzero to keep the dialog open.
BOOL CFileDialog::OnFileNameOK()
{
    return FALSE;
}

void CFileDialog::OnInitDone() {}

void CFileDialog::OnFolderChange() {}

void CFileDialog::OnFileNameChange() {}

void CFileDialog::OnTypeChange() {}

// Receives messages for a child window that the dialog creates for the hook, and turns its
// notifications into calls on the object.
UINT_PTR CALLBACK CFileDialog::HookProcedure(HWND hook, UINT message, WPARAM, LPARAM lParam)
{
    if (message == WM_INITDIALOG)
    {
        auto* self =
            reinterpret_cast<CFileDialog*>(reinterpret_cast<const OPENFILENAMEW*>(lParam)->lCustData);
        // Only WM_INITDIALOG brings the structure in lParam, so the object is kept with the window
        // for later messages. The real dialog is the parent of the hook's window.
        SetWindowLongPtrW(hook, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
        self->m_hDialog = ::GetParent(hook);
        return TRUE;
    }
    auto* self = reinterpret_cast<CFileDialog*>(GetWindowLongPtrW(hook, DWLP_USER));
    // Messages sent before WM_INITDIALOG find no object yet and are left to the default handling.
    if (message != WM_NOTIFY || !self)
    {
        return FALSE;
    }
    switch (reinterpret_cast<const OFNOTIFYW*>(lParam)->hdr.code)
    {
        case CDN_INITDONE:
            self->OnInitDone();
            return TRUE;
        case CDN_FOLDERCHANGE:
            self->OnFolderChange();
            return TRUE;
        case CDN_SELCHANGE:
            self->OnFileNameChange();
            return TRUE;
        case CDN_TYPECHANGE:
            self->OnTypeChange();
            return TRUE;
        case CDN_FILEOK:
            // In a dialog procedure the return value only says that the message was handled. The
            // answer itself goes through DWLP_MSGRESULT, where nonzero keeps the dialog open.
            SetWindowLongPtrW(hook, DWLP_MSGRESULT, self->OnFileNameOK() ? 1 : 0);
            return TRUE;
        default:
            return FALSE;
    }
}
