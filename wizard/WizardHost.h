#pragma once
// What the wizard asks of the application that runs it. The application installs its own host
// before it makes the frame; tests bring theirs. Every member has a safe default, so a host
// overrides only what its run needs.
#include <string>
#include <utility>
#include <vector>

#include "config/CConfigInfo.h"
#include "toolbox/WinApi.h"

class CDistribution;
class CSpecFileProcessor;

class WizardHost
{
public:
    virtual ~WizardHost() = default;

    // The fatal-error report: the installer's error dialog (unless the run is silent) and the log.
    // The default shows a plain box, so an error is never lost.
    virtual void ReportFatalError(const std::u16string& message, const std::u16string& details,
                                  bool showDetails, bool logDetails);
    // The font every control of the installer's dialogs gets; the system's GUI font until the
    // application has made its dialog font.
    virtual HFONT GetDialogFont();
    virtual const LOGFONTW* GetDialogLogFont() { return nullptr; }

    virtual int GetUILevel() { return 4; }
    virtual std::u16string GetDistributionTitle() { return {}; }
    // The run's distribution once loaded; null before.
    virtual CDistribution* GetDistribution() { return nullptr; }
    // The run's configuration; null before it is read.
    virtual CConfigInfo* GetConfig() { return nullptr; }
    // The page's configuration, owned by the configuration; null when it has none.
    virtual CConfigInfo::DialogInfo* GetDialogInfo(int /*page*/) { return nullptr; }
    // The spec file does not answer the page, the configuration shows it and its UI-mode mask
    // holds the run's level.
    virtual bool IsDialogEnabled(int page);
    // The distribution's hide condition of the page evaluates to true.
    virtual bool IsDialogHidden(int /*page*/) { return false; }
    virtual bool IsSpecFileGenerationMode() { return false; }
    virtual bool IsRunningInSuite() { return false; }
    // Writes the spec file and tells the user.
    virtual void FinishSpecFileGeneration() {}
    // The reboot decision with both of its options off.
    virtual bool ShouldReboot() { return false; }
    // mode 2 restart, 1 shut down.
    virtual void RebootSystem(int mode);
    // The master installer's window of a linked slave run, else null.
    virtual HWND GetMasterWindow() { return nullptr; }
    // Moves the frame, saving its rectangle the first time; the restore puts it back there.
    virtual void MoveFrameWindow(HWND frame, const RECT& rect);
    virtual void RestoreFrameWindow(HWND frame);
    // Cancels a load still running; the run's exit code becomes 1602.
    virtual void CancelLoad() {}
    virtual bool IsGraphicsDebugging() { return false; }
    // The cache file of the "cache" switch: whether the run writes one, whether the extra feature
    // information goes there instead of being shown, its elements, the rewrite. A removal with an
    // attribute takes only the elements whose attribute holds the value.
    virtual bool IsWritingCacheFile() { return false; }
    virtual bool IsCachingFeatureInfo() { return false; }
    virtual void RemoveCacheFileElements(const WCHAR* /*name*/, const std::u16string& /*attribute*/ = {},
                                         const std::u16string& /*value*/ = {})
    {
    }
    virtual void AddCacheFileElement(
        const WCHAR* /*name*/, const std::vector<std::pair<std::u16string, std::u16string>>& /*attributes*/,
        const WCHAR* /*text*/)
    {
    }
    virtual void WriteCacheFile() {}
    // A folder the user typed as an installation target: false for an empty text, true for a valid
    // folder; else raises a WindowsError whose text is the user's message. The default words it in
    // the toolbox's language; the application uses its own messages.
    virtual bool ValidateTargetPath(const WCHAR* path);
    // Runs body(context) on a worker thread of the application's kind; the thread's handle, which
    // the caller waits on and closes, or null with the system's error set.
    virtual HANDLE StartWorkerThread(UINT (*body)(LPVOID), LPVOID context);
    // The feature information page ended the run for a fatal extra feature information.
    virtual bool IsFatalExtraInfo() { return false; }
    virtual void SetFatalExtraInfo() {}
    // Whether the folder may serve the directory property; false with the refusal in `error`.
    // With `apply` a folder that passes becomes the property's target path.
    virtual bool ValidateDirectoryRestrictions(const WCHAR* /*property*/, const WCHAR* /*folder*/,
                                               std::u16string& /*error*/, bool /*apply*/)
    {
        return true;
    }

    // What the choice pages reach of the run: the spec-file processor (the answers read and the
    // file being generated), the install level the command line or the configuration gives, one statement of
    // the installer log, and the detailed installation log's record of a folder chosen for a directory
    // property.
    virtual CSpecFileProcessor* GetSpecFileProcessor() { return nullptr; }
    virtual int GetInstallLevel() { return 0; }
    virtual void Log(int /*level*/, const std::u16string& /*text*/) {}
    virtual void SetDetailedLogDirectoryDirItem(const WCHAR* /*property*/, const WCHAR* /*path*/) {}

private:
    RECT m_savedFrame{};
    bool m_frameSaved = false;
};

// The host of the process; a default one until the application sets its own (null restores it).
WizardHost& GetWizardHost();
void SetWizardHost(WizardHost* host);

// A string of the current resource module; empty when the module has none.
std::u16string LoadWizardString(UINT id);
