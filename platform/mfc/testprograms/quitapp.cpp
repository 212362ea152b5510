// quitapp: a dialog program of the class library with its application object global, as programs
// have it. Its main window is the modeless form dialog run by RunModalLoop from InitInstance; a
// timer posts a quit with the code given on the command line, which becomes the exit code.
#include <afxwin.h>

class CQuitDialog : public CDialog
{
public:
    CQuitDialog() : CDialog(100) {}
    int m_code = 0;

protected:
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        SetTimer(1, 10);
        return TRUE;
    }
    afx_msg void OnTimer(UINT_PTR)
    {
        KillTimer(1);
        PostQuitMessage(m_code);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CQuitDialog, CDialog)
ON_WM_TIMER()
END_MESSAGE_MAP()

class CQuitApp : public CWinApp
{
public:
    BOOL InitInstance() override
    {
        m_dialog.m_code = _wtoi(m_lpCmdLine);
        m_pMainWnd = &m_dialog;
        if (!m_dialog.Create(100))
        {
            return FALSE;
        }
        m_exitCode = m_dialog.RunModalLoop(MLF_SHOWONIDLE);
        return FALSE;
    }
    int ExitInstance() override { return m_exitCode; }

private:
    CQuitDialog m_dialog;
    int m_exitCode = -1;
};

CQuitApp theApp;

int main()
{
    return winplatform::ExitFromMain(static_cast<UINT>(AfxWinMain(nullptr, nullptr, nullptr, SW_SHOWNORMAL)));
}
