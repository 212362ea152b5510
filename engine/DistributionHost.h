#pragma once
// What the distribution asks of the application and the wizard that run it. The application
// implements it; tests bring their own.
#include <string>
#include <utility>
#include <vector>

#include "toolbox/WinApi.h"

class ArdoLogOStream;
class CArdoCmdLine;
class FeatureHost;

class DistributionHost
{
public:
    virtual ~DistributionHost() = default;

    // ---- Load (initialisation, properties, errors)

    // The installer log at a level (2 errors, 4 warnings, 16 progress, 4098 error details) and wrap
    // width.
    virtual ArdoLogOStream& Log(int level, unsigned wrap) = 0;
    // The run's command line (UI level, properties, log, cost, cache and licence switches).
    virtual CArdoCmdLine& GetCmdLine() = 0;
    // What the feature tree asks of the application (the application itself).
    virtual FeatureHost& GetFeatureHost() = 0;
    // The command line's level when given, else the distribution's default.
    virtual int GetInstallLevel() const = 0;
    // The wizard page is used in this run: not hidden by the spec file (unless ignored), enabled by
    // the configuration, and used in the run's UI mode (or in any mode).
    virtual bool IsDialogEnabled(int page, bool ignoreSpecFile, bool anyMode) = 0;
    // A load step ends the run: while the load runs the distribution's abort is requested; the
    // run's exit code becomes 1602.
    virtual void CancelLoad() = 0;
    // The window that owns the load's boxes; null without one.
    virtual HWND GetMainWindow() { return nullptr; }
    // (The log file and modes, the reboot flag, the cache file's writing and the fatal-error dialog
    // are the Install block's.)
    // One element of the cache file of the "cache" switch (name, attributes, text).
    virtual void AddCacheFileElement(const WCHAR* name,
                                     const std::vector<std::pair<std::u16string, std::u16string>>& attributes,
                                     const WCHAR* text)
    {
        (void)name;
        (void)attributes;
        (void)text;
    }
    // The detailed install log; none of them raises.
    virtual void SetDetailedLogPathItemValue(const WCHAR* path) { (void)path; }
    virtual void SetDetailedLogDistTypeItemValue(const WCHAR* type) { (void)type; }
    virtual void SetDetailedLogLaunchedByItemValue(const WCHAR* launcher) { (void)launcher; }
    virtual void SetDetailedLogInitializationEndTime() {}
    virtual void SetDetailedLogFeatureItem(const WCHAR* title, const WCHAR* key, const WCHAR* oldState,
                                           const WCHAR* newState)
    {
        (void)title;
        (void)key;
        (void)oldState;
        (void)newState;
    }

    // ---- Install (install driver, costing, custom executes, linked distributions)

    // The run's reboot-required flag: an earlier step or a part needs a restart.
    virtual bool IsRebootRequired() { return false; }
    virtual void SetRebootRequired() {}
    // The installer log's file (empty without one), the Windows Installer log mode and attributes
    // for it, and the log switch word the run was given ("l*v").
    virtual std::u16string GetInstallLogFilePath() { return std::u16string(); }
    virtual DWORD GetMsiLogMode() { return 0; }
    virtual DWORD GetMsiLogAttributes() { return 0; }
    virtual std::u16string GetMsiLogSwitch() { return std::u16string(); }
    // The version numbers the install left behind fit the registry's lengths.
    virtual bool CheckVersionNumberLengths() { return true; }
    // The run's preset user-information answers (empty when none).
    virtual std::u16string GetPresetUserName() { return std::u16string(); }
    virtual std::u16string GetPresetOrganisation() { return std::u16string(); }
    // The summary log's install-event return value and the detail log's return code and end time.
    virtual void RecordInstallResult(int result) { (void)result; }
    // Windows Installer's system-wide logs are closed while linked installers run.
    virtual void UnloadSystemWideLogging() {}
    virtual void ReloadSystemWideLogging() {}
    // The reboot decision as the end of the run would take it.
    virtual bool ShouldReboot(bool checkExitCode, bool ignoreNever)
    {
        (void)checkExitCode;
        (void)ignoreNever;
        return false;
    }
    // A custom execute's run in the detailed install log; never raises.
    virtual void SetDetailedLogCustomExecuteItem(const WCHAR* name, const WCHAR* commandLine,
                                                 const WCHAR* result)
    {
        (void)name;
        (void)commandLine;
        (void)result;
    }
    // Restarts the computer (ExitWindowsEx flags, the shutdown privilege enabled first); false when
    // anything fails.
    virtual bool RebootSystem(UINT flags)
    {
        (void)flags;
        return false;
    }
    // The wait cursor (busy) or none on the wizard frame of the calling page, set at once; the
    // frame's end-of-busy time stays, so input made meanwhile is not dropped afterwards.
    virtual void SetPageBusyCursor(HWND page, bool busy)
    {
        (void)page;
        (void)busy;
    }
    // The disk-space dialog over the calling page's window (null: no page): 0 to go on, 112 when
    // the user goes back while a volume is short; -1 when the host has no dialog to show.
    virtual int RunDiskSpaceDialog(HWND page)
    {
        (void)page;
        return -1;
    }
    // Rewrites the cache file with the elements recorded so far.
    virtual void WriteCacheFile() {}
    // The end page's check box when `dialog` is the end page: 1 checked, 0 unchecked; -1 for any
    // other window.
    virtual int GetEndPageCheckboxState(HWND dialog)
    {
        (void)dialog;
        return -1;
    }
    // Offers a message met while a custom execute is waited for to the dialog's pre-translation;
    // true when it was handled there.
    virtual bool PreTranslateDialogMessage(HWND dialog, MSG& message)
    {
        (void)dialog;
        (void)message;
        return false;
    }
    // The fatal-error dialog owned by the window; false when the host has none to show.
    virtual bool ShowFatalError(HWND owner, const std::u16string& caption, const std::u16string& message,
                                const std::u16string& details)
    {
        (void)owner;
        (void)caption;
        (void)message;
        (void)details;
        return false;
    }
};
