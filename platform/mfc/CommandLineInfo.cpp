// CCommandLineInfo and the framework's argument walk, as CWinApp::ParseCommandLine does it.
#include <afxwin.h>

// Flags match whole words without regard to case, and unknown ones are ignored, never taken as a
// file name. Only the first plain argument names the file; it turns FileNew into FileOpen but
// leaves another command alone, so "/p a.txt" still prints.
void CCommandLineInfo::ParseParam(const WCHAR* pszParam, BOOL bFlag, BOOL)
{
    if (bFlag)
    {
        if (_wcsicmp(pszParam, u"p") == 0)
        {
            m_nShellCommand = FilePrint;
        }
        else if (_wcsicmp(pszParam, u"Embedding") == 0)
        {
            m_bRunEmbedded = TRUE;
            m_bShowSplash = FALSE;
        }
        else if (_wcsicmp(pszParam, u"Automation") == 0)
        {
            m_bRunAutomated = TRUE;
            m_bShowSplash = FALSE;
        }
        else if (_wcsicmp(pszParam, u"Unregister") == 0 || _wcsicmp(pszParam, u"Unregserver") == 0)
        {
            m_nShellCommand = AppUnregister;
        }
        return;
    }
    if (m_strFileName.empty())
    {
        m_strFileName = pszParam;
        if (m_nShellCommand == FileNew)
        {
            m_nShellCommand = FileOpen;
        }
    }
}

void AfxParseCommandLine(CCommandLineInfo& rCmdInfo, int argc, const WCHAR* const* argv)
{
    // Starts at 1 because argv[0] is the program itself.
    for (int i = 1; i < argc; ++i)
    {
        const WCHAR* param = argv[i];
        BOOL flag = FALSE;
        const BOOL last = i + 1 == argc;
        // Just one leading character is removed: "--p" arrives as "-p" and matches no flag.
        if (param[0] == u'-' || param[0] == u'/')
        {
            flag = TRUE;
            ++param;
        }
        rCmdInfo.ParseParam(param, flag, last);
    }
}

void AfxParseCommandLine(CCommandLineInfo& rCmdInfo)
{
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr)
    {
        return;
    }
    AfxParseCommandLine(rCmdInfo, argc, argv);
    // CommandLineToArgvW returns the array and its strings as one block, so a single LocalFree
    // releases both.
    LocalFree(argv);
}
