// The start-up of a run, in its fixed order, and the run without a user interface.
#include <afxcmn.h>
#include <combaseapi.h>
#include <commctrl.h>
#include <shellapi.h>

#include "app/ApplicationErrors.h"
#include "app/CArdoInstallerApp.h"
#include "app/CmdLineError.h"
#include "app/CrashReporter.h"
#include "app/StartupChecks.h"
#include "app/SystemServices.h"
#include "app/SystemUtilities.h"
#include "config/DistributionInfo.h"
#include "config/PartInfo.h"
#include "toolbox/ModuleVersion.h"
#include "toolbox/NoAdminPriv.h"
#include "toolbox/OperationAborted.h"
#include "toolbox/ResourceModule.h"
#include "toolbox/TavoOutput.h"
#include "toolbox/Utilities.h"
#include "wizard/CByteSizeFormatter.h"

namespace
{

constexpr const char* SourceFile = "ArdoInstaller";

// Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole text is kept;
// "C:\Sample\setup.exe" gives "setup.exe".
std::u16string ProgramName()
{
    WCHAR path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::u16string text(path);
    return text.substr(text.find_last_of(u"\\/") + 1);
}

// A file the user named by a relative path, made full as seen from the folder the run started in
// (the start-up makes the distribution's folder current). A path that does not fit the
// 260-character buffer stays as given: it is never cut to one that might name another file.
void MakeFullFromStartFolder(std::u16string& path)
{
    if (path.empty() || path.size() >= MAX_PATH)
    {
        return;
    }
    WCHAR full[MAX_PATH] = {};
    // GetFullPathNameW returns 0 on failure and, when the buffer is too small, the size it would
    // need, which is 260 or more here; in both cases the path stays as it was.
    const DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
    if (length != 0 && length < MAX_PATH)
    {
        path = full;
    }
}

// Hands each argument to the command line and records it as the log shows it: as given, but the
// values of the "prop" list hidden, as the install log's property line hides them.
class LoggedCommandLine : public CCommandLineInfo
{
public:
    explicit LoggedCommandLine(CArdoCmdLine& target) : m_target(target) {}

    void ParseParam(const WCHAR* param, BOOL flag, BOOL last) override
    {
        const std::u16string text = param != nullptr ? param : u"";
        if (flag)
        {
            m_text += u"/" + text;
        }
        else
        {
            // The expectation is read before the argument is passed on below, while it still
            // describes this argument; afterwards the target may already expect something else.
            m_text += m_target.m_nExpect == CArdoCmdLine::ExpectProperties ? MaskValues(text) : text;
        }
        m_text += u" ";
        m_target.ParseParam(param, flag, last);
    }

    const std::u16string& Text() const { return m_text; }

private:
    // "A=1,B=x\,y" becomes "A=*****,B=*****"; an item without a name is hidden whole.
    static std::u16string MaskValues(const std::u16string& list)
    {
        std::u16string out;
        size_t start = 0;
        // The bound includes the end of the list, so an empty list gives one "*****" and a
        // trailing comma gives one more hidden item.
        while (start <= list.size())
        {
            // In "A=1,B=x\,y" the comma at 3 ends the first item; the one at 8 follows a backslash
            // and is stepped over, so the second item runs to the end.
            size_t comma = start;
            while ((comma = list.find(u',', comma)) != std::u16string::npos && comma > 0 &&
                   list[comma - 1] == u'\\')
            {
                ++comma;
            }
            const std::u16string item =
                list.substr(start, comma == std::u16string::npos ? comma : comma - start);
            const size_t equals = item.find(u'=');
            out += equals == std::u16string::npos || equals == 0 ? u"*****"
                                                                 : item.substr(0, equals + 1) + u"*****";
            if (comma == std::u16string::npos)
            {
                break;
            }
            out += u",";
            start = comma + 1;
        }
        return out;
    }

    CArdoCmdLine& m_target;
    std::u16string m_text;
};

}  // namespace

BOOL CArdoInstallerApp::DoInitInstance()
{
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr)
    {
        return RunStartup(0, nullptr);
    }
    // Frees the argument array however the function is left, also when RunStartup passes an
    // exception on. The strings lie in the same block as the array, so one LocalFree is enough.
    struct Free
    {
        LPWSTR* argv;
        ~Free() { LocalFree(argv); }
    } free{argv};
    return RunStartup(argc, argv);
}

// A non-zero error code from the thread guard replaces whatever result the run had set; with zero,
// the result RunStartup left stands.
int CArdoInstallerApp::RunGuardedStartup(int argc, const WCHAR* const* argv)
{
    const ThreadGuardOutcome outcome = RunUnderThreadGuard([&] { return RunStartup(argc, argv); });
    if (outcome.errorCode != 0)
    {
        SetResult(outcome.errorCode);
    }
    return GetResult();
}

// Returns FALSE on every path, because the whole run takes place in here; the outcome is in
// GetResult, not in the return value. Exceptions are passed on after the clean-up.
BOOL CArdoInstallerApp::RunStartup(int argc, const WCHAR* const* argv)
{
    try
    {
        if (StartUp(argc, argv))
        {
            if (m_cmdLine.m_nUILevel != 0)
            {
                SetResult(RunWithUserInterface());
            }
            else
            {
                RunWithoutUserInterface();
            }
            RunTail();
            DestroyFrame();
        }
        else if (GetResult() != 1639)
        {
            return FALSE;
        }
        // A null file name turns Windows Installer logging off. A start-up that ended with 1639,
        // the code for an invalid command line, comes here too; any other failed start-up has
        // already returned.
        MsiEnableLogW(0, nullptr, 0);
    }
    catch (...)
    {
        // The frame goes first, while COM is still up. Clearing the flag below keeps a second
        // CoUninitialize from being paired with the same InitializeCom.
        DestroyFrame();
        if (m_comInitialized)
        {
            CoUninitialize();
            m_comInitialized = false;
        }
        throw;
    }
    return FALSE;
}

// False means that the run ends without an installation; the system checks leave by exception
// instead. The order matters: the arguments say which configuration to load, and the system checks
// read their limits from that configuration.
bool CArdoInstallerApp::StartUp(int argc, const WCHAR* const* argv)
{
    m_mainThread = std::this_thread::get_id();
    InstallStructuredExceptionTranslator();
    CrashReporter::Install(nullptr);
    TavoToolbox::SetCompatibilityAssistantMark(0);
    const HRESULT com = InitializeCom(nullptr, COINIT_APARTMENTTHREADED);
    if (com != S_OK)
    {
        // S_FALSE means that COM was already initialised on this thread. It still counts as a
        // successful call and needs its own CoUninitialize, though the run stops all the same.
        if (SUCCEEDED(com))
        {
            CoUninitialize();
        }
        return false;
    }
    m_comInitialized = true;
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    AfxInitRichEdit();
    AfxInitRichEdit2();

    LoggedCommandLine logged(m_cmdLine);
    AfxParseCommandLine(logged, argc, argv);
    m_loggedCommandLine = logged.Text();
    for (std::u16string* path : {&m_cmdLine.m_strSpecFile, &m_cmdLine.m_strGeneratedSpecFile,
                                 &m_cmdLine.m_strLogFile, &m_cmdLine.m_strCacheFile})
    {
        MakeFullFromStartFolder(*path);
    }
    // Without licences accepted on the command line a quiet run ends here with 1602, the Windows
    // Installer code for a cancelled installation, before any configuration is read.
    if (m_cmdLine.IsQuietMode() && m_cmdLine.m_nAcceptLicenses == 0)
    {
        SetResult(1602);
        return false;
    }
    try
    {
        // Help and faulty arguments share one way out: the error is thrown and caught on the spot,
        // and what ShowCmdLineError returns becomes the result of the run.
        if (m_cmdLine.m_bShowHelp || m_cmdLine.m_bError)
        {
            throw CmdLineError(SourceFile, 257, m_cmdLine.m_bShowHelp);
        }
    }
    catch (const CmdLineError& error)
    {
        SetResult(ShowCmdLineError(error, ProgramName().c_str()));
        return false;
    }

    {
        std::u16string message;
        const LONG deleted = DeleteResumeAfterRebootValue(message);
        if (!message.empty())
        {
            Log(deleted != 0 ? 2 : 16, 0) << message << ArdoLogOStream::flush;
        }
    }
    m_config->SetIniFile(m_cmdLine.m_strRootDir.empty() ? nullptr : m_cmdLine.m_strRootDir.c_str(),
                         m_cmdLine.m_strIniFile.empty() ? nullptr : m_cmdLine.m_strIniFile.c_str());
    m_config->PrePopulateInfo();
    m_config->LoadLanguageResource();
    TavoToolbox::SetOutputLanguage(m_config->GetDistributionInfo()->GetSelectedLanguage());
    // A run that was given a master window does not take the mutex. Otherwise a second session
    // throws here, before it opens a log file.
    if (m_cmdLine.m_hMasterWnd == nullptr)
    {
        GrabSingleInstanceMutex();
    }
    OpenLogFile();
    Log(16, 0) << u"Started TavoInstaller version " << TavoToolbox::GetModuleVersion(nullptr) << u": "
               << TavoToolbox::GetTimeString() << ArdoLogOStream::flush;
    Log(16, 0) << u"Called with command-line: " << m_loggedCommandLine << ArdoLogOStream::flush;
    InitializeSystemWideLogging();
    CheckOSRequirement();
    // Comes before the engine check, which may have to register msi.dll and does so only for an
    // administrator.
    if (!::IsUserAdministrator())
    {
        throw NoAdminPriv(SourceFile, 299);
    }
    CheckWindowsInstallerEngine();
    m_config->PopulateDotNetInfo();
    m_config->PopulateDialogInfo();
    if (!LoadSpecFile())
    {
        return false;
    }
    CByteSizeFormatter& sizes = GetByteSizeFormatter();
    for (UINT unit = 0; unit < 4; ++unit)
    {
        sizes.SetUnitName(unit, LoadSetupString(142 + unit));  // Bytes, KB, MB, GB
    }
    sizes.SetSignificantDigits(3);
    return true;
}

// Loads on the calling thread, checks dependencies and notifications, then installs. A result of
// -1 means that no step has decided the outcome yet, so any other value after loading ends the run
// early.
void CArdoInstallerApp::RunWithoutUserInterface()
{
    m_loadInThread = false;
    const UINT loaded = LoadThread(this);
    // A cancelled step already set 1602; any other failed load is a failed run.
    if (GetResult() != -1)
    {
        return;
    }
    if (loaded != 0)
    {
        SetResult(1603);
        return;
    }
    if (m_distribution->CollectExtraFeatureInfo(0, nullptr) > 0)
    {
        // Set before the throw, because the handler in RunStartup only cleans up and passes the
        // exception on. Without a merged part there is no session to close.
        SetResult(1603);
        if (CConfigInfo::PartInfo* merged = m_config->GetMergedPart())
        {
            merged->CloseSession();
        }
        throw OperationAborted(
            SourceFile, 465, u"Installation",
            u"Installation failed due to fatal errors or unsatisfied 3rd Party Dependencies");
    }
    if (!CheckNotifications())
    {
        // The result is -1 and nothing is installed. RunTail still runs afterwards and does not
        // count -1 as a success.
        SetResult(-1);
        if (CConfigInfo::PartInfo* merged = m_config->GetMergedPart())
        {
            merged->CloseSession();
        }
        return;
    }
    m_distribution->CheckForNewerVersions();
    m_distribution->CheckRequiredPatches();
    SetResult(m_distribution->InstallSilent());
}

bool CArdoInstallerApp::CheckNotifications()
{
    return m_distribution->RunNotificationGate();
}

void CArdoInstallerApp::RunTail()
{
    const int code = GetResult();
    // Windows Installer reports success in three ways: 0, 3010 when a reboot is still needed, and
    // 1641 when one has been started.
    const bool success = code == 0 || code == 3010 || code == 1641;
    const int level = m_cmdLine.m_nUILevel;
    // With dialogs, the closing steps are left out when dialog 18 is enabled; the linked levels
    // leave them out in every case.
    const bool runs = (m_cmdLine.IsQuietMode() || !IsDialogEnabled(18, false, false)) &&
                      level != eUILevelLinked && level != eUILevelLinkedCustom;
    if (!runs)
    {
        return;
    }
    if (success)
    {
        if (level != eUILevelBasic && level != eUILevelBasicThenFull)
        {
            m_distribution->CustomExecute(1, nullptr);
        }
        m_distribution->CustomExecute(2, nullptr);
    }
    // Asked after a failed run as well. Then the code is kept, so 1603 stays 1603 while the reboot
    // is requested; after a success 0 or 3010 becomes 1641, set before the request.
    if (ShouldReboot(true, false))
    {
        if (success)
        {
            SetResult(1641);
        }
        ::RebootSystem(EWX_REBOOT);
    }
}

bool CArdoInstallerApp::LoadSpecFile()
{
    if (m_cmdLine.m_strSpecFile.empty())
    {
        return true;
    }
    // Made full at start-up; a path the 260-character buffer cannot hold names no file.
    const std::u16string& path = m_cmdLine.m_strSpecFile;
    if (path.size() >= MAX_PATH || !FileExists(path.c_str()))
    {
        WCHAR text[2048] = {};
        const std::u16string format = LoadSetupString(4);
        // FORMAT_MESSAGE_ARGUMENT_ARRAY makes FormatMessageW read its inserts from this array
        // instead of a va_list, hence the cast below. The path is the first insert, %1.
        DWORD_PTR args[] = {reinterpret_cast<DWORD_PTR>(path.c_str())};
        FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, format.c_str(), 0, 0, text,
                       2048, reinterpret_cast<va_list*>(args));
        ShowBox(text, LoadSetupString(5002), MB_OK);
        return false;
    }
    m_specFile.LoadSpecFileInfo(path.c_str());
    return true;
}

// At the two levels named here the text goes to the log and the answer is IDOK, whatever buttons
// the style asks for, so a caller must be able to live with OK as the answer.
int CArdoInstallerApp::ShowBox(const std::u16string& text, const std::u16string& caption, UINT style)
{
    const int level = m_cmdLine.m_nUILevel;
    if (level == eUILevelSilent || level == eUILevelBasicNoModal)
    {
        Log(2, 0) << text << ArdoLogOStream::flush;
        return IDOK;
    }
    return MessageBoxW(nullptr, text.c_str(), caption.c_str(), style);
}

// Throws MissingOSReq unless the system lies in the distribution's version range and passes the
// Starter check. If the version cannot be read, supported stays false and the system is refused.
void CArdoInstallerApp::CheckOSRequirement()
{
    const CConfigInfo::DistributionInfo* distribution = m_config->GetDistributionInfo();
    OSVERSIONINFOEXW version{};
    version.dwOSVersionInfoSize = sizeof(version);
    bool supported = false;
    if (GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&version)))
    {
        switch (version.dwPlatformId)
        {
            case VER_PLATFORM_WIN32s:
            case VER_PLATFORM_WIN32_WINDOWS:
                break;
            case VER_PLATFORM_WIN32_NT:
            {
                std::u16string minimum, maximum;
                distribution->GetOSVersionRange(true, minimum, maximum);
                supported = IsOsVersionInRange(minimum, maximum, version);
                break;
            }
            default:
                supported = true;
        }
    }
    if (!supported)
    {
        std::u16string message;
        distribution->GetOSErrorMessage(message);
        throw MissingOSReq(SourceFile, 1163, message, u"OS requirement not met");
    }
    if (IsStarterCheckedSystem() && !DoWindowsStarterCheck())
    {
        throw MissingOSReq(SourceFile, 1173, LoadSetupString(283), u"OS requirement not met");
    }
}

bool CArdoInstallerApp::DoWindowsStarterCheck()
{
    if (m_config->GetDistributionInfo()->IsWindowsStarterAllowed())
    {
        return true;
    }
    Log(16, 0) << u"***Progress Info*** Start: CArdoInstallerApp::DoWindowsStarterCheck. "
               << TavoToolbox::GetTimeString() << ArdoLogOStream::flush;
    bool starter = false;
    using GetProductInfoFunc = BOOL(WINAPI*)(DWORD, DWORD, DWORD, DWORD, PDWORD);
    const HMODULE kernel = GetModuleHandleW(u"kernel32.dll");
    // Looked up at run time because kernel32.dll has GetProductInfo only from Windows Vista on; a
    // direct import would keep the program from loading on Windows XP, where the SM_STARTER metric
    // answers instead.
    const auto getProductInfo = reinterpret_cast<GetProductInfoFunc>(
        reinterpret_cast<void*>(kernel != nullptr ? GetProcAddress(kernel, "GetProductInfo") : nullptr));
    if (getProductInfo != nullptr)
    {
        DWORD type = 0;
        // Asks for the edition in terms of Windows 6.0 without a service pack. If the call fails,
        // starter stays false and the check passes.
        if (getProductInfo(6, 0, 0, 0, &type))
        {
            Log(16, 0) << u"Win32 GetProductInfo() returned: " << static_cast<unsigned long>(type)
                       << ArdoLogOStream::flush;
            starter = type == PRODUCT_STARTER;
        }
        else
        {
            Log(16, 0) << u"Win32 GetProductInfo() failed with error: "
                       << static_cast<unsigned long>(GetLastError()) << ArdoLogOStream::flush;
        }
    }
    else
    {
        starter = GetSystemMetrics(SM_STARTER) != 0;
    }
    Log(16, 0) << u"***Progress Info*** End: CArdoInstallerApp::DoWindowsStarterCheck. "
               << TavoToolbox::GetTimeString() << ArdoLogOStream::flush;
    return !starter;
}
