#pragma once
// The class library's application helpers (platform/mfc). Today: the command-line information and
// the framework's walk over the program's arguments; the window classes come with the window
// manager.
#include <string>

#include "windows.h"

class CCommandLineInfo
{
public:
    enum
    {
        FileNew,
        FileOpen,
        FilePrint,
        FilePrintTo,
        FileDDE,
        AppRegister,
        AppUnregister,
        FileNothing = -1
    };

    CCommandLineInfo() = default;
    virtual ~CCommandLineInfo() = default;

    // Called once per argument, in order. `pszParam` has lost its one leading "/" or "-" when
    // bFlag is set; bLast is set on the last argument only. The framework's own handling: the first
    // plain argument is the file to open; /p prints it, /Embedding and /Automation ask for an
    // embedded or automated run, /Unregister and /Unregserver unregister the program.
    virtual void ParseParam(const WCHAR* pszParam, BOOL bFlag, BOOL bLast);

    BOOL m_bShowSplash = TRUE;
    BOOL m_bRunEmbedded = FALSE;
    BOOL m_bRunAutomated = FALSE;
    int m_nShellCommand = FileNew;
    std::u16string m_strFileName;
};

// The framework's walk: every argument after the program's name, in order, through ParseParam.
void AfxParseCommandLine(CCommandLineInfo& rCmdInfo, int argc, const WCHAR* const* argv);
// The same over the process's command line (GetCommandLineW split by CommandLineToArgvW).
void AfxParseCommandLine(CCommandLineInfo& rCmdInfo);

// Device contexts, GDI objects and menus.
#include "afxgdi.h"
