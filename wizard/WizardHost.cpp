/*
 * Supplies the behaviour the wizard falls back on where the application's host overrides nothing,
 * and the access point to the current host. GetWizardHost returns the installed host, or a static
 * default built on first use. The defaults rely on plain Windows calls for the error box, worker
 * threads, restart and window moves. The saved frame rectangle and its flag are the state that the
 * move and the restore share.
 */
#include "wizard/WizardHost.h"

#include "afxwin.h"

#include "msi/InstallerError.h"
#include "toolbox/ResourceModule.h"
#include "toolbox/ValidateFolderPath.h"
#include "wizard/PageRegistry.h"

namespace
{

WizardHost& DefaultHost()
{
    static WizardHost host;
    return host;
}

WizardHost* g_host = nullptr;

struct ThreadStart
{
    UINT (*body)(LPVOID);
    LPVOID context;
};

DWORD WINAPI RunThreadStart(LPVOID start)
{
    // The block is copied and freed before the body runs, so it is released even if the body ends
    // the thread itself.
    const ThreadStart copy = *static_cast<ThreadStart*>(start);
    delete static_cast<ThreadStart*>(start);
    return copy.body(copy.context);
}

}  // namespace

void WizardHost::ReportFatalError(const std::u16string& message, const std::u16string& details,
                                  bool /*showDetails*/, bool /*logDetails*/)
{
    const std::u16string text = details.empty() ? message : message + u"\r\n\r\n" + details;
    MessageBoxW(nullptr, text.c_str(), u"setup.exe", MB_SETFOREGROUND | MB_ICONEXCLAMATION);
}

HANDLE WizardHost::StartWorkerThread(UINT (*body)(LPVOID), LPVOID context)
{
    auto* start = new ThreadStart{body, context};
    const HANDLE thread = CreateThread(nullptr, 0, &RunThreadStart, start, 0, nullptr);
    // On success the new thread owns the block and frees it; without a thread it has to be freed
    // here.
    if (thread == nullptr)
    {
        delete start;
    }
    return thread;
}

HFONT WizardHost::GetDialogFont()
{
    return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

void WizardHost::RebootSystem(int mode)
{
    // The request needs the shutdown privilege enabled in the process's token.
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
    {
        TOKEN_PRIVILEGES privileges{};
        privileges.PrivilegeCount = 1;
        privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        if (LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid))
        {
            AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
        }
        CloseHandle(token);
    }
    // Any mode other than 2 shuts the system down.
    ExitWindowsEx(mode == 2 ? EWX_REBOOT : EWX_SHUTDOWN, 0);
}

bool WizardHost::ValidateTargetPath(const WCHAR* path)
{
    if (path == nullptr || *path == 0)
    {
        return false;
    }
    std::u16string message;
    const DWORD code = TavoToolbox::ValidateFolderPath(path, message);
    if (code != ERROR_SUCCESS)
    {
        throw WindowsError(code, message.c_str());
    }
    return true;
}

bool WizardHost::IsDialogEnabled(int page)
{
    return IsPageUsedInMode(page, GetUILevel());
}

void WizardHost::MoveFrameWindow(HWND frame, const RECT& rect)
{
    // After moves from A to B to C the restore still goes back to A. The flag is not cleared by
    // the restore, so later moves keep A as well.
    if (!m_frameSaved)
    {
        ::GetWindowRect(frame, &m_savedFrame);
        m_frameSaved = true;
    }
    ::MoveWindow(frame, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
}

void WizardHost::RestoreFrameWindow(HWND frame)
{
    if (m_frameSaved)
    {
        ::MoveWindow(frame, m_savedFrame.left, m_savedFrame.top, m_savedFrame.right - m_savedFrame.left,
                     m_savedFrame.bottom - m_savedFrame.top, TRUE);
    }
}

WizardHost& GetWizardHost()
{
    return g_host != nullptr ? *g_host : DefaultHost();
}

void SetWizardHost(WizardHost* host)
{
    // The pointer is kept without ownership, so the host must outlive its use or be replaced, for
    // example with null, before it is destroyed.
    g_host = host;
}

std::u16string LoadWizardString(UINT id)
{
    // A buffer size of 0 makes LoadStringW store a pointer to the resource text itself. That text
    // need not end in a null, so the returned length bounds the copy.
    const WCHAR* text = nullptr;
    const int length = LoadStringW(GetCurrentResourceModule(), id, reinterpret_cast<LPWSTR>(&text), 0);
    return length > 0 && text != nullptr ? std::u16string(text, static_cast<size_t>(length))
                                         : std::u16string();
}
