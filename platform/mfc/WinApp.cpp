// CWinApp and the framework's main, message boxes, string formatting and the resource-module chain.
#include <afxwin.h>

#include "mfc/AfxState.h"

using winplatform::mfc::CurrentThreadObject;
using winplatform::mfc::CurrentThreadState;

namespace winplatform::mfc
{

// A static inside the function is initialized on first use, so an application object that is
// itself a global can register here whatever the order of global constructors.
CWinApp*& CurrentApp()
{
    static CWinApp* app = nullptr;
    return app;
}

}  // namespace winplatform::mfc

namespace
{

// Process-wide, not per thread. Null means that no module was chosen, and AfxGetResourceHandle
// then answers with the program.
HINSTANCE& ResourceHandle()
{
    static HINSTANCE handle = nullptr;
    return handle;
}

// Size 0 asks LoadStringW for a pointer into the resource, so the test copies nothing. An empty
// string has length 0 and counts as absent.
bool HasString(HINSTANCE module, UINT nID)
{
    const WCHAR* text = nullptr;
    return module && LoadStringW(module, nID, reinterpret_cast<LPWSTR>(&text), 0) > 0;
}

// The command line after the program's name, as WinMain receives it.
std::u16string ArgumentsOfCommandLine()
{
    const std::u16string line = GetCommandLineW();
    size_t at = 0;
    if (!line.empty() && line[0] == u'"')
    {
        const size_t close = line.find(u'"', 1);
        // Moves past the closing quote. Without one the whole line counts as the program's name
        // and no arguments remain.
        at = close == std::u16string::npos ? line.size() : close + 1;
    }
    else
    {
        while (at < line.size() && line[at] != u' ' && line[at] != u'\t')
        {
            ++at;
        }
    }
    // Skips the blanks before the first argument, so "C:\a b\x.exe" in quotes followed by two
    // spaces and /p yields /p. When nothing follows, at equals the size and substr returns an
    // empty string.
    while (at < line.size() && (line[at] == u' ' || line[at] == u'\t'))
    {
        ++at;
    }
    return line.substr(at);
}

}  // namespace

BEGIN_MESSAGE_MAP(CWinApp, CWinThread)
ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

CWinApp::CWinApp(LPCWSTR lpszAppName)
{
    // m_pszAppName points into the member copy, so the caller's string need not outlive the call.
    // Without a name the pointer is left alone for AfxWinInit to fill in.
    if (lpszAppName)
    {
        m_appName = lpszAppName;
        m_pszAppName = m_appName.c_str();
    }
    winplatform::mfc::CurrentApp() = this;
    // The constructing thread (the program's main thread) runs the application.
    CurrentThreadObject() = this;
    m_nThreadID = GetCurrentThreadId();
    // Delete() must not free this object, because an application is usually a global or a local
    // and not allocated with new.
    m_bAutoDelete = FALSE;
}

CWinApp::~CWinApp()
{
    // A later application object may have registered itself meanwhile, and its entry must stay.
    if (winplatform::mfc::CurrentApp() == this)
    {
        winplatform::mfc::CurrentApp() = nullptr;
    }
}

BOOL CWinApp::InitApplication()
{
    return TRUE;
}

BOOL CWinApp::InitInstance()
{
    // Unlike CWinThread's version this succeeds, so a plain application goes on to Run.
    return TRUE;
}

int CWinApp::ExitInstance()
{
    // When Run ends, the current message is the WM_QUIT, whose wParam is the code given to
    // PostQuitMessage.
    return static_cast<int>(AfxGetCurrentMessage()->wParam);
}

int CWinApp::Run()
{
    return CWinThread::Run();
}

void CWinApp::ParseCommandLine(CCommandLineInfo& rCmdInfo)
{
    AfxParseCommandLine(rCmdInfo);
}

// Adds an icon only when the caller chose none: exclamation for OK and OK/Cancel, question for the
// Yes/No kinds, none for other button sets. The help id is not used.
int CWinApp::DoMessageBox(LPCWSTR lpszPrompt, UINT nType, UINT)
{
    HWND top = nullptr;
    // GetSafeOwner picks the owner and reports through top the top-level window it disabled for
    // the duration of the box. That window has to be enabled again afterwards.
    const HWND owner = AfxSafeHwnd(CWnd::GetSafeOwner(nullptr, &top));
    if ((nType & MB_ICONMASK) == 0)
    {
        switch (nType & MB_TYPEMASK)
        {
            case MB_OK:
            case MB_OKCANCEL:
                nType |= MB_ICONEXCLAMATION;
                break;
            case MB_YESNO:
            case MB_YESNOCANCEL:
                nType |= MB_ICONQUESTION;
                break;
            default:
                break;
        }
    }
    const int result = ::MessageBoxW(owner, lpszPrompt, AfxGetAppName(), nType);
    if (top)
    {
        ::EnableWindow(top, TRUE);
    }
    return result;
}

void CWinApp::WinHelp(DWORD_PTR, UINT) {}

void CWinApp::OnHelp()
{
    WinHelp(0, HELP_CONTEXT);
}

// Works without an application object too, in which case only the resource module is set. It
// always returns TRUE.
BOOL AfxWinInit(HINSTANCE hInstance, HINSTANCE, LPWSTR lpCmdLine, int nCmdShow)
{
    CWinApp* app = AfxGetApp();
    if (!hInstance)
    {
        hInstance = GetModuleHandleW(nullptr);
    }
    // A module chosen earlier through AfxSetResourceHandle is kept.
    if (!ResourceHandle())
    {
        ResourceHandle() = hInstance;
    }
    if (app)
    {
        app->m_hInstance = hInstance;
        app->m_nCmdShow = nCmdShow;
        app->m_nThreadID = GetCurrentThreadId();
        CurrentThreadObject() = app;
        // Static because the application stores only a pointer to this text, which has to stay
        // valid after the function returns.
        static std::u16string commandLine;
        commandLine = lpCmdLine ? std::u16string(lpCmdLine) : ArgumentsOfCommandLine();
        app->m_lpCmdLine = commandLine.data();
        // The executable's name without folder and extension; the title string or it names the
        // application.
        static std::u16string exeName;
        static std::u16string appName;
        WCHAR path[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, path, MAX_PATH);
        exeName = path;
        exeName = exeName.substr(
            exeName.find_last_of(u"\\/") == std::u16string::npos ? 0 : exeName.find_last_of(u"\\/") + 1);
        // Only the last extension goes: "Tool.v2.exe" becomes "Tool.v2". The pointer to exeName is
        // taken after this, once the text is final.
        if (const size_t dot = exeName.rfind(u'.'); dot != std::u16string::npos)
        {
            exeName.resize(dot);
        }
        app->m_pszExeName = exeName.c_str();
        // A name given to the constructor wins, then the title string, then the executable's name.
        if (!app->m_pszAppName)
        {
            CStringW title;
            appName = title.LoadString(AFX_IDS_APP_TITLE) ? title.Text() : exeName;
            app->m_pszAppName = appName.c_str();
        }
    }
    return TRUE;
}

int AfxWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow)
{
    // Read before AfxWinInit runs, so the calling thread must already have its thread object.
    // CWinApp's constructor provides that when it runs on the same thread; otherwise the result is
    // -1.
    CWinThread* thread = AfxGetThread();
    CWinApp* app = AfxGetApp();
    int result = -1;
    if (!AfxWinInit(hInstance, hPrevInstance, lpCmdLine, nCmdShow) || !thread)
    {
        return result;
    }
    if (app && !app->InitApplication())
    {
        return result;
    }
    // A refused start never enters the loop: a main window that was already created is destroyed,
    // and ExitInstance supplies the code.
    if (!thread->InitInstance())
    {
        if (thread->m_pMainWnd)
        {
            thread->m_pMainWnd->DestroyWindow();
        }
        return thread->ExitInstance();
    }
    return thread->Run();
}

CWinApp* AfxGetApp()
{
    return winplatform::mfc::CurrentApp();
}

CWnd* AfxGetMainWnd()
{
    // The thread's own answer comes first; the application's window is used directly only on
    // threads without a thread object.
    if (CWinThread* thread = AfxGetThread())
    {
        return thread->GetMainWnd();
    }
    CWinApp* app = AfxGetApp();
    return app ? app->m_pMainWnd : nullptr;
}

HINSTANCE AfxGetInstanceHandle()
{
    CWinApp* app = AfxGetApp();
    return app && app->m_hInstance ? app->m_hInstance : GetModuleHandleW(nullptr);
}

LPCWSTR AfxGetAppName()
{
    CWinApp* app = AfxGetApp();
    // Never null, so callers can pass the result straight on as a caption.
    return app && app->m_pszAppName ? app->m_pszAppName : u"";
}

// ---- Message boxes and strings ----

int AfxMessageBox(LPCWSTR lpszText, UINT nType, UINT nIDHelp)
{
    if (CWinApp* app = AfxGetApp())
    {
        return app->DoMessageBox(lpszText, nType, nIDHelp);
    }
    // Without an application the type is passed on unchanged, so no default icon is added.
    return ::MessageBoxW(AfxSafeHwnd(AfxGetMainWnd()), lpszText, AfxGetAppName(), nType);
}

int AfxMessageBox(UINT nIDPrompt, UINT nType, UINT nIDHelp)
{
    CStringW text;
    text.LoadString(nIDPrompt);
    // A help id of -1 means that the prompt's own id doubles as the help id.
    return AfxMessageBox(text, nType, nIDHelp == static_cast<UINT>(-1) ? nIDPrompt : nIDHelp);
}

// Builds the result separately and assigns it last, so lpszFormat may point into rString. A null
// argument inserts nothing, and a % without a digit or capital letter after it is copied as it is.
void AfxFormatStrings(CStringW& rString, LPCWSTR lpszFormat, LPCWSTR const* rglpsz, int nString)
{
    CStringW result;
    for (const WCHAR* at = lpszFormat ? lpszFormat : u""; *at;)
    {
        // Reading one unit ahead stays inside the text, because the loop stops at the terminator
        // and at[0] is not it.
        const WCHAR next = at[1];
        if (at[0] == u'%' && ((next >= u'0' && next <= u'9') || (next >= u'A' && next <= u'Z')))
        {
            // %1 to %9, then %A on; one that names no argument (and %0) becomes '?'.
            const int index = next > u'9' ? 9 + (next - u'A') : next - u'1';
            // %1 gives index 0, %9 gives 8 and %A gives 9, while %0 gives -1. With two arguments,
            // %3 has index 2 and becomes '?'.
            if (index < 0 || index >= nString)
            {
                result += u'?';
            }
            else if (rglpsz[index])
            {
                result += rglpsz[index];
            }
            at += 2;
        }
        else
        {
            result += *at++;
        }
    }
    rString = result;
}

void AfxFormatString1(CStringW& rString, UINT nIDS, LPCWSTR lpsz1)
{
    CStringW format;
    // If the string cannot be found, format stays empty and rString ends up empty.
    format.LoadString(nIDS);
    AfxFormatStrings(rString, format, &lpsz1, 1);
}

void AfxFormatString2(CStringW& rString, UINT nIDS, LPCWSTR lpsz1, LPCWSTR lpsz2)
{
    CStringW format;
    format.LoadString(nIDS);
    const LPCWSTR arguments[2] = {lpsz1, lpsz2};
    AfxFormatStrings(rString, format, arguments, 2);
}

// ---- The resource-module chain ----

HINSTANCE AfxGetResourceHandle()
{
    return ResourceHandle() ? ResourceHandle() : AfxGetInstanceHandle();
}

void AfxSetResourceHandle(HINSTANCE hInstResource)
{
    // Passing null clears the choice, and lookups return to the program's module.
    ResourceHandle() = hInstResource;
}

HINSTANCE AfxFindResourceHandle(LPCWSTR lpszName, LPCWSTR lpszType)
{
    const HINSTANCE current = AfxGetResourceHandle();
    if (FindResourceW(current, lpszName, lpszType))
    {
        return current;
    }
    const HINSTANCE program = AfxGetInstanceHandle();
    if (program != current && FindResourceW(program, lpszName, lpszType))
    {
        return program;
    }
    // Found in neither module. The current one is returned rather than null, so the caller's own
    // lookup is what fails; the string version below returns null instead.
    return current;
}

HINSTANCE AfxFindStringResourceHandle(UINT nID)
{
    const HINSTANCE current = AfxGetResourceHandle();
    if (HasString(current, nID))
    {
        return current;
    }
    const HINSTANCE program = AfxGetInstanceHandle();
    // The comparison avoids searching the same module twice when the current module is the
    // program.
    return program != current && HasString(program, nID) ? program : nullptr;
}

int AfxLoadString(UINT nIDS, LPWSTR lpszBuf, UINT nMaxBuf)
{
    const HINSTANCE module = AfxFindStringResourceHandle(nIDS);
    if (!module)
    {
        // A missing string leaves an empty, terminated buffer, provided there is room for even one
        // unit.
        if (lpszBuf && nMaxBuf)
        {
            lpszBuf[0] = 0;
        }
        return 0;
    }
    return LoadStringW(module, nIDS, lpszBuf, static_cast<int>(nMaxBuf));
}
