/*
 * Answers the wizard's questions by passing them on to the application object and to the command
 * line, configuration, distribution and spec file reached through it. Most methods are a single
 * forwarded call, so the state lives in the application and a change there shows at the next call.
 * The exceptions are the dialog font, which is made once and kept here, and worker threads, which
 * are started in a fixed order so that the caller gets a handle of its own. Where a free function
 * shares a method's name, the call is written with :: to reach it.
 */
#include "app/AppWizardHost.h"

#include "app/ArdoWorkerThread.h"
#include "app/CArdoInstallerApp.h"
#include "app/SystemUtilities.h"
#include "engine/ReportFatalError.h"

AppWizardHost::~AppWizardHost()
{
    // Only a font made by GetDialogFont is stored in m_font; the base class's fallback never is,
    // so it is not deleted here.
    if (m_font != nullptr)
    {
        DeleteObject(m_font);
    }
}

void AppWizardHost::ReportFatalError(const std::u16string& message, const std::u16string& details,
                                     bool showDetails, bool logDetails)
{
    ::ReportFatalError(m_app, m_app.GetDistributionTitle(), message, details, showDetails, logDetails);
}

// An empty face name means the application has no dialog font yet. The fallback is returned
// without being stored, so a later call tries again and switches to the real font once there is
// one. After m_font is made it is reused, and a later change of the application's font has no
// effect on it.
HFONT AppWizardHost::GetDialogFont()
{
    // The dialog font is made once the language is known; before that the system's GUI font.
    if (m_font == nullptr && m_app.GetDialogFont().lfFaceName[0] != 0)
    {
        m_font = CreateFontIndirectW(&m_app.GetDialogFont());
    }
    return m_font != nullptr ? m_font : WizardHost::GetDialogFont();
}

// Null tells the caller that no dialog font is set yet. Otherwise the pointer refers to the
// application's own structure, so the caller must not free it.
const LOGFONTW* AppWizardHost::GetDialogLogFont()
{
    return m_app.GetDialogFont().lfFaceName[0] != 0 ? &m_app.GetDialogFont() : nullptr;
}

int AppWizardHost::GetUILevel()
{
    return m_app.GetCmdLine().m_nUILevel;
}

std::u16string AppWizardHost::GetDistributionTitle()
{
    return m_app.GetDistributionTitle();
}

bool AppWizardHost::IsWritingCacheFile()
{
    const CArdoCmdLine& cmdLine = m_app.GetCmdLine();
    // The same condition under which the application's WriteCacheFile writes, so the wizard's
    // answer and the actual write agree. Change both together.
    return cmdLine.m_bCacheSkipCustomExecutes || cmdLine.m_bCacheSkipFeatureInfo;
}

bool AppWizardHost::IsCachingFeatureInfo()
{
    // Narrower than IsWritingCacheFile: whenever this is true that one is true too, but not the
    // other way round.
    return m_app.GetCmdLine().m_bCacheSkipFeatureInfo;
}

void AppWizardHost::RemoveCacheFileElements(const WCHAR* name, const std::u16string& attribute,
                                            const std::u16string& value)
{
    m_app.RemoveCacheFileElements(name, attribute, value);
}

void AppWizardHost::AddCacheFileElement(
    const WCHAR* name, const std::vector<std::pair<std::u16string, std::u16string>>& attributes,
    const WCHAR* text)
{
    m_app.AddCacheFileElement(name, attributes, text);
}

void AppWizardHost::WriteCacheFile()
{
    m_app.WriteCacheFile();
}

CDistribution* AppWizardHost::GetDistribution()
{
    return &m_app.GetDistribution();
}

CConfigInfo* AppWizardHost::GetConfig()
{
    return &m_app.GetConfig();
}

CConfigInfo::DialogInfo* AppWizardHost::GetDialogInfo(int page)
{
    CConfigInfo::DialogInfo* info = nullptr;
    // The lookup reports success separately from the pointer it fills in; here both become one
    // result, null when the page has no information.
    return m_app.GetConfig().GetDialogInfo(page, info) ? info : nullptr;
}

bool AppWizardHost::IsDialogEnabled(int page)
{
    return m_app.IsDialogEnabled(page, false, false);
}

bool AppWizardHost::IsDialogHidden(int page)
{
    const std::u16string condition = m_app.GetDistribution().GetHideDialogCondition(page);
    // A page without a condition is shown. Only a condition that evaluates to true hides it; one
    // that is false, or that cannot be evaluated, leaves the page visible.
    return !condition.empty() &&
           m_app.GetDistribution().EvaluateCondition(condition.c_str()) == MSICONDITION_TRUE;
}

bool AppWizardHost::IsSpecFileGenerationMode()
{
    return m_app.GetDistribution().IsSpecFileGenerationMode();
}

bool AppWizardHost::IsRunningInSuite()
{
    return m_app.GetDistribution().IsRunningInTavoSuite();
}

void AppWizardHost::FinishSpecFileGeneration()
{
    m_app.GetDistribution().FinishSpecFileGeneration();
}

bool AppWizardHost::ShouldReboot()
{
    return m_app.ShouldReboot(false, false);
}

void AppWizardHost::RebootSystem(int mode)
{
    // Mode 2 restarts the machine and every other value shuts it down. The result of the attempt
    // is not passed to the wizard.
    m_app.RebootSystem(mode == 2 ? EWX_REBOOT : EWX_SHUTDOWN);
}

HWND AppWizardHost::GetMasterWindow()
{
    return m_app.GetCmdLine().m_hMasterWnd;
}

void AppWizardHost::CancelLoad()
{
    m_app.CancelLoad();
}

bool AppWizardHost::IsGraphicsDebugging()
{
    return m_app.GetCmdLine().m_bDebugLayout;
}

bool AppWizardHost::ValidateTargetPath(const WCHAR* path)
{
    return ::ValidateTargetPath(path);
}

HANDLE AppWizardHost::StartWorkerThread(UINT (*body)(LPVOID), LPVOID context)
{
    // Created suspended so that the body cannot finish before the handle below has been copied.
    CArdoWorkerThread* thread =
        CreateWorkerThread(body, context, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    if (thread == nullptr)
    {
        return nullptr;
    }
    // The object deletes itself when the thread ends; the caller keeps a handle of its own.
    HANDLE handle = nullptr;
    // Must come before ResumeThread: a short body could end at once, and the thread object and its
    // m_hThread would be gone with it. The copy has the same access rights and stays valid after
    // the thread ends, so the caller can wait on it and must close it.
    if (!DuplicateHandle(GetCurrentProcess(), thread->m_hThread, GetCurrentProcess(), &handle, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
    {
        // Left suspended: a thread nobody can wait for must not run the install.
        return nullptr;
    }
    // From here on the thread object may vanish at any moment, so it is not touched again.
    thread->ResumeThread();
    return handle;
}

bool AppWizardHost::IsFatalExtraInfo()
{
    return m_app.IsFatalExtraInfo();
}

void AppWizardHost::SetFatalExtraInfo()
{
    m_app.SetFatalExtraInfo();
}

bool AppWizardHost::ValidateDirectoryRestrictions(const WCHAR* property, const WCHAR* folder,
                                                  std::u16string& error, bool apply)
{
    return m_app.GetDistribution().ValidateDirectoryRestrictions(property, folder, error, apply);
}

CSpecFileProcessor* AppWizardHost::GetSpecFileProcessor()
{
    return &m_app.GetSpecFile();
}

int AppWizardHost::GetInstallLevel()
{
    return m_app.GetInstallLevel();
}

void AppWizardHost::Log(int level, const std::u16string& text)
{
    // The flush ends the statement, so each call hands over one complete piece of text.
    m_app.Log(level, 0) << text << ArdoLogOStream::flush;
}

void AppWizardHost::SetDetailedLogDirectoryDirItem(const WCHAR* property, const WCHAR* path)
{
    m_app.SetDetailedLogDirectoryDirItem(property, path);
}
