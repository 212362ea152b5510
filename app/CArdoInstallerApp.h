#pragma once
// The application object: it owns the command line, the configuration, the distribution, the
// installer log and the temporary files for the whole run, and serves the configuration, the
// feature model and the spec file as their host. setup's whole run happens in its start-up; the
// exit handler answers the run's exit code.
#include <afxwin.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/ArdoLogStream.h"
#include "app/CacheFile.h"
#include "app/SystemWideLogging.h"
#include "app/TArdoThread.h"
#include "app/TemporaryFiles.h"
#include "config/CArdoCmdLine.h"
#include "config/CSpecFileProcessor.h"
#include "config/ConfigHost.h"
#include "config/SpecFileTarget.h"
#include "engine/CDistribution.h"
#include "engine/DistributionHost.h"
#include "model/FeatureHost.h"

class AppWizardHost;
class CArdoWorkerThread;
class CTopDialog;

class CArdoInstallerApp : public TArdoThread<CWinApp>,
                          public CConfigHost,
                          public FeatureHost,
                          public SpecFileTarget,
                          public DistributionHost
{
public:
    CArdoInstallerApp();
    ~CArdoInstallerApp() override;
    CArdoInstallerApp(const CArdoInstallerApp&) = delete;
    CArdoInstallerApp& operator=(const CArdoInstallerApp&) = delete;

    // The one application of the process (the last constructed), for the property-override hook.
    static CArdoInstallerApp* GetInstance();
    // What the destructor does, once: releases the mutex, frees the distribution and the
    // configuration, logs the run's last line and closes the log. The program calls it when its
    // entry returns, while the main thread's own storage (the log's statement, the time text)
    // still exists; the static object's destructor runs after that storage is gone.
    void EndRun();

    // The whole start-up for these arguments (the program's own when the framework calls it):
    // checks, load, the wizard or the quiet install, custom executes and the reboot decision.
    // Always FALSE; the exit code is GetResult().
    BOOL RunStartup(int argc, const WCHAR* const* argv);
    // RunStartup under the thread's guard, as the framework runs it: answers the exit code.
    int RunGuardedStartup(int argc, const WCHAR* const* argv);
    // The start-up's checks up to the load (command line, configuration, mutex, logs, system,
    // rights, engine, .NET, pages, spec file, byte units). False when the run ends there, its exit
    // code set (1602, 1639, -1 for a missing spec file, the .NET step's code). Installer errors
    // pass on to the guard.
    bool StartUp(int argc, const WCHAR* const* argv);
    // The load: the thread function of the load thread, also run on the main thread without a
    // user interface. 0 loaded, 995 aborted; other errors pass on.
    static UINT LoadThread(LPVOID application);
    // Populates the configuration, fills and initialises the distribution, then applies the
    // answers of the command line's answer file; raises OperationAborted when an abort was asked.
    void LoadPackage();
    // The run at UI levels above 0: the threaded load and the wizard; its answer is the exit code.
    int RunWithUserInterface();
    // Pumps the thread's messages until one of the handles is signalled (its index), the wait fails,
    // or a quit or a master's cancel (WM_USER+16) comes: then the load is cancelled, `result` is
    // the quit's code or 1602, and the answer is `count`.
    DWORD WaitWithMessagePump(const HANDLE* handles, DWORD count, int& result);
    // The wizard frame while it exists; the run's tail deletes it.
    CTopDialog* GetFrame() const { return m_frame.get(); }
    void DestroyFrame();
    // The fatal-error dialog for the report of an error that ends the run or a thread.
    HWND GetMainWindow() override;
    bool ShowFatalError(HWND owner, const std::u16string& caption, const std::u16string& message,
                        const std::u16string& details) override;
    // The disk-space dialog; none in runs whose boxes nobody would answer.
    int RunDiskSpaceDialog(HWND page) override;
    void SetPageBusyCursor(HWND page, bool busy) override;
    // The end page's check box while `dialog` is the end page.
    int GetEndPageCheckboxState(HWND dialog) override;
    // The run at UI level 0: the load on this thread, the checks after it and the silent install.
    void RunWithoutUserInterface();
    // A load step or the user ends the run: while the load runs the distribution's abort is
    // asked; the exit code becomes 1602. On the main thread the session mutex is released at
    // once; after a cancel on the load thread the main thread releases it once the load ends
    // (ReleaseMutexAfterCancelledLoad).
    void CancelLoad() override;
    void ReleaseMutexAfterCancelledLoad();
    // The load's progress callback (types 0 start, 1 tick, 2 timed tick, 3 end and 4 start of a
    // timed stretch, 5 frame ready); posts to the progress window, nothing without one.
    static void PostLoadProgress(void* application, int type);
    // The progress timer of the load: started at the initialisation's start, stopped at its end,
    // by a failed load and by the exit handler. The wizard's load supplies it (the hook); a run
    // without one has no timer.
    void SetProgressTimer(bool start);
    using ProgressTimerHook = void (*)(CArdoInstallerApp& app, bool start);
    void SetProgressTimerHook(ProgressTimerHook hook) { m_progressTimerHook = hook; }
    // The progress counters the timed ticks move (tick count, timer tick count).
    int& ProgressTicks() { return m_progressTicks; }
    int& ProgressTimerTicks() { return m_progressTimerTicks; }
    // One more callback of the progress timer: its count since the timed stretch began.
    int CountProgressTimerTick();
    void SetProgressWindow(HWND window) { m_progressWindow = window; }
    HWND GetProgressWindow() const { return m_progressWindow; }
    bool IsLoadRunning() const { return m_loadRunning.load(); }

    void GrabSingleInstanceMutex();
    void ReleaseSingleInstanceMutex();
    int GetExitCode() const { return GetResult(); }

    // The reboot decision: the command line's option, then the configuration's, then the run's
    // need (after a successful exit code only when checkExitCode). ignoreNever overrides "never".
    bool ShouldReboot(bool checkExitCode, bool ignoreNever) override;
    bool IsRebootRequired() override { return m_rebootRequired.load(); }
    void SetRebootRequired() override { m_rebootRequired.store(true); }
    bool IsFatalExtraInfo() const { return m_fatalExtraInfo.load(); }
    void SetFatalExtraInfo() { m_fatalExtraInfo.store(true); }

    // The cache file of the "cache" switch.
    void AddCacheFileElement(const std::u16string& name, CacheFileStore::Attributes attributes,
                             const WCHAR* text);
    void AddCacheFileElement(const WCHAR* name,
                             const std::vector<std::pair<std::u16string, std::u16string>>& attributes,
                             const WCHAR* text) override;
    void RemoveCacheFileElements(const WCHAR* name, const std::u16string& attribute,
                                 const std::u16string& value);
    // Rewrites the file when the switch asks to skip custom executes or extra feature information.
    void WriteCacheFile() override;

    // The Windows Installer log mode bits of the log mode text (after its first letter) and its
    // attributes (1 append for "+", 2 flush for "!").
    DWORD GetMsiLogMode() override;
    DWORD GetMsiLogAttributes() override;
    std::u16string GetInstallLogFilePath() override { return GetLogFilePath(); }
    std::u16string GetMsiLogSwitch() override { return m_cmdLine.m_strLogModes; }
    // The spec file's [UserInfo] answers, for runs that do not show the user-information page.
    std::u16string GetPresetUserName() override { return m_specFile.m_strUserName; }
    std::u16string GetPresetOrganisation() override { return m_specFile.m_strCompanyName; }
    bool CheckVersionNumberLengths() override;
    bool RebootSystem(UINT flags) override;
    FeatureHost& GetFeatureHost() override { return *this; }
    // The page registry's first page that this run shows.
    int GetFirstEnabledPage();
    std::u16string GetDistributionTitle() const;

    ArdoLogOStream& Log(int level, unsigned wrap) override;
    CArdoCmdLine& GetCmdLine() override { return m_cmdLine; }
    CConfigInfo& GetConfig() { return *m_config; }
    CDistribution& GetDistribution() { return *m_distribution; }
    TemporaryFiles& GetTemporaryFiles() { return m_tempFiles; }

    void SetThreadLanguage(LANGID language) override;
    LANGID GetThreadLanguage() const { return m_locale; }
    void CreateDialogFont(LANGID language) override;
    const LOGFONTW& GetDialogFont() const { return m_dialogFont; }
    HMODULE GetCurrentResourceModule() override;
    void SetCurrentResourceModule(HMODULE module) override;
    HMODULE GetProgramModule() override;

    bool CopyIfOnRemovableMedia(const std::u16string& path, std::u16string& out) override;
    void CopyToTempDirectory(const std::u16string& path, std::u16string& copy) override;
    std::u16string CreateTempDirectory() override;
    void AddTempFile(const std::u16string& path) override;
    bool IsUserAdministrator() override;

    int NextPage(int page) override;
    CConfigInfo::DialogInfo* CreatePageConfig(int page, CConfigInfo& config) override;
    std::u16string GetCurrentRootPath() override;
    void SetDistributionProperty(const WCHAR* name, const WCHAR* value) override;
    bool GetGraphicsFolder(std::u16string& folder) override;
    void SetGraphicsFolder(const std::u16string& folder) override;
    void SetNoLicenseTypes() override;
    int GetZTPathsDefinitionAttributes(const WCHAR* property) override;

    // The command line's level when given, else the distribution's default.
    int GetInstallLevel() const override;

    // The spec file's answers (read at start-up when the command line names one).
    CSpecFileProcessor& GetSpecFile() { return m_specFile; }
    CSpecFileProcessor* GetSpecFileProcessor() override { return &m_specFile; }
    // The page is used in this run: not hidden by the spec file (unless ignored; page 3 goes with
    // 2), enabled by the configuration, and used in the run's UI mode (or in any mode).
    bool IsDialogEnabled(int page, bool ignoreSpecFile, bool anyMode = false) override;
    // The run changes an installed distribution: the command line's "tree" switch. Features then
    // keep their installed states instead of taking the install level's.
    bool IsMaintenanceMode() override { return m_cmdLine.m_bModify; }
    // The second run-wide text that starts linked menus on their "not installed" item; empty unless
    // set.
    std::u16string GetLinkedMenuResetText() override { return m_linkedMenuResetText; }
    void SetLinkedMenuResetText(const std::u16string& text) { m_linkedMenuResetText = text; }
    bool IsReinstallRequested() override { return m_cmdLine.m_bReinstall; }
    CLinkedDistribution& FindLinkedDistribution(const WCHAR* name) override;
    // A feature's folder change in the detailed install log; its own failures are logged.
    void SetDetailedLogDirectoryFeatureItem(const WCHAR* feature, const WCHAR* directory,
                                            const WCHAR* path) override;
    // A directory set from the spec file in the detailed install log; its own failures are logged.
    void SetDetailedLogDirectoryDirItem(const WCHAR* property, const WCHAR* path) override;
    // An installed package and its result in the detailed install log; its own failures are logged.
    void SetDetailedLogMSIItem(const WCHAR* package, const WCHAR* result) override;
    // The run's installation summary log and details file (none while a spec file is generated).
    void InitializeSystemWideLogging();
    void SetDetailedLogPathItemValue(const WCHAR* path) override;
    void SetDetailedLogDistTypeItemValue(const WCHAR* type) override;
    void SetDetailedLogLaunchedByItemValue(const WCHAR* launcher) override;
    void SetDetailedLogInitializationEndTime() override;
    void SetDetailedLogFeatureItem(const WCHAR* title, const WCHAR* key, const WCHAR* oldState,
                                   const WCHAR* newState) override;
    void SetDetailedLogCustomExecuteItem(const WCHAR* name, const WCHAR* commandLine,
                                         const WCHAR* result) override;
    // The install's merged result: the summary's return code, the details' return code and end.
    void RecordInstallResult(int result) override;
    void UnloadSystemWideLogging() override;
    void ReloadSystemWideLogging() override;
    SystemWideLogging& GetSystemWideLogging() { return m_systemWideLogging; }
    const std::vector<std::u16string>& GetDetailedLogMSIItems() const { return m_detailedMsiItems; }
    // The spec file's view of the distribution.
    bool HasFeature(const WCHAR* feature) override;
    bool SetFeatureDirectory(const WCHAR* feature, const WCHAR* path) override;
    bool SetCheckedTargetPath(const WCHAR* property, const WCHAR* path) override;
    const std::vector<std::u16string>& GetDetailedLogDirectoryItems() const
    {
        return m_detailedDirectoryItems;
    }
    // The command line's "prop" pairs first, then the configuration's merged properties.
    bool GetPropertyOverride(const WCHAR* name, std::u16string& value) const;
    // The command line's log file and modes when given, else [Debug]'s.
    std::u16string GetLogFilePath() const;
    std::u16string GetLogModes() const;
    bool IsCostLogEnabled() const;
    // Opens the installer log (appending when the modes hold "+").
    void OpenLogFile();
    void UnloadResourceModules();

protected:
    BOOL DoInitInstance() override;
    int DoExitInstance() override;

private:
    // The spec file of the command line: false after the box of string 4 when it does not exist.
    bool LoadSpecFile();
    void CheckOSRequirement();
    bool DoWindowsStarterCheck();
    // Custom executes and the reboot decision after the install.
    void RunTail();
    // The product-notification gate before the install: false ends the run with -1.
    bool CheckNotifications();
    // Logs the text of a box that a run without modal boxes does not show; else shows it.
    int ShowBox(const std::u16string& text, const std::u16string& caption, UINT style);
    static void ReportFatalError(const std::u16string& title, const std::u16string& text, bool detailsButton,
                                 bool logDetails);

    CArdoCmdLine m_cmdLine;
    // The command line as logged: property values hidden.
    std::u16string m_loggedCommandLine;
    CSpecFileProcessor m_specFile;
    std::unique_ptr<CConfigInfo> m_config;
    std::unique_ptr<CDistribution> m_distribution;
    ArdoLogFileStream m_log;
    SystemWideLogging m_systemWideLogging{m_log};
    TemporaryFiles m_tempFiles;
    CacheFileStore m_cacheFile;
    LANGID m_locale = 0;
    LOGFONTW m_dialogFont{};
    std::atomic<bool> m_loadRunning{false};
    bool m_loadInThread = true;
    std::thread::id m_mainThread;
    std::atomic<bool> m_mutexReleasePending{false};
    HWND m_progressWindow = nullptr;
    int m_progressTicks = 0;
    int m_progressTimerTicks = 0;
    int m_progressLower = 0;
    int m_progressRange = 0;
    ProgressTimerHook m_progressTimerHook = nullptr;
    // The progress counters move on the load thread and in the timer on the main thread.
    std::mutex m_progressLock;
    DWORD m_uiThreadId = 0;
    std::unique_ptr<AppWizardHost> m_wizardHost;
    std::unique_ptr<CTopDialog> m_frame;
    HANDLE m_singleInstanceMutex = nullptr;
    HANDLE m_exitEvent = nullptr;
    std::atomic<bool> m_rebootRequired{false};
    std::atomic<bool> m_fatalExtraInfo{false};
    bool m_comInitialized = false;
    bool m_runEnded = false;
    std::u16string m_linkedMenuResetText;
    std::vector<std::u16string> m_detailedDirectoryItems;
    std::vector<std::u16string> m_detailedMsiItems;
};
