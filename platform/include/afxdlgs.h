#pragma once
// The class library's common dialogs (platform/mfc): CFileDialog over the open and save dialogs.
#include <string>

#include "afxwin.h"
#include "commdlg.h"

class CCommonDialog : public CDialog
{
public:
    explicit CCommonDialog(CWnd* pParentWnd);
};

// The filter is given as the class library writes it, "Text (*.txt)|*.txt|All|*.*||", and handed
// to the dialog in the double-NUL form. m_ofn may be changed before DoModal; its hook is the
// class's own, which calls the virtual notifications below.
class CFileDialog : public CCommonDialog
{
public:
    explicit CFileDialog(BOOL bOpenFileDialog, LPCWSTR lpszDefExt = nullptr, LPCWSTR lpszFileName = nullptr,
                         DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCWSTR lpszFilter = nullptr,
                         CWnd* pParentWnd = nullptr, DWORD dwSize = 0, BOOL bVistaStyle = TRUE);
    CFileDialog(const CFileDialog&) = delete;
    CFileDialog& operator=(const CFileDialog&) = delete;

    // IDOK with a file chosen, IDCANCEL otherwise (CommDlgExtendedError tells a failure).
    INT_PTR DoModal() override;

    CStringW GetPathName() const;   // the whole path
    CStringW GetFileName() const;   // the name with its extension
    CStringW GetFileExt() const;    // the extension without its dot
    CStringW GetFileTitle() const;  // the name without its extension
    // While the dialog runs: its current folder.
    CStringW GetFolderPath() const;

    OPENFILENAMEW m_ofn;

protected:
    // TRUE keeps the dialog open (the chosen name is refused).
    virtual BOOL OnFileNameOK();
    virtual void OnInitDone();
    virtual void OnFolderChange();
    virtual void OnFileNameChange();
    virtual void OnTypeChange();

    BOOL m_bOpenFileDialog;
    std::u16string m_strFilter;
    std::u16string m_strDefExt;
    char16_t m_szFileName[MAX_PATH] = {};
    char16_t m_szFileTitle[64] = {};

private:
    static UINT_PTR CALLBACK HookProcedure(HWND hook, UINT message, WPARAM wParam, LPARAM lParam);
    HWND m_hDialog = nullptr;  // the explorer dialog while it runs
};
