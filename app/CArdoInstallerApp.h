#pragma once
// The application object: it owns the command line, the configuration, the distribution, the
// installer log and the temporary files for the whole run, and serves the configuration as its
// host. (Plain until the class library's application class comes with the window manager.)
#include <memory>
#include <string>

#include "app/ArdoLogStream.h"
#include "app/TemporaryFiles.h"
#include "config/CArdoCmdLine.h"
#include "config/CSpecFileProcessor.h"
#include "config/ConfigHost.h"
#include "config/SpecFileTarget.h"
#include "engine/CDistribution.h"
#include "model/FeatureHost.h"

class CArdoInstallerApp : public CConfigHost, public FeatureHost, public SpecFileTarget
{
public:
    CArdoInstallerApp();
    ~CArdoInstallerApp() override;
    CArdoInstallerApp(const CArdoInstallerApp&) = delete;
    CArdoInstallerApp& operator=(const CArdoInstallerApp&) = delete;

    // The one application of the process (the last constructed), for the property-override hook.
    static CArdoInstallerApp* GetInstance();

    // Start-up as far as the configuration takes it: the framework's walk over the arguments,
    // then the run's answer to its command line (1602 for a quiet run that refuses the licences,
    // 1639 with the usage box for help or a bad line), then the configuration's first four steps
    // and the installer log. 0 when the run goes on. Installer errors of the steps pass on.
    int InitInstance(int argc, const WCHAR* const* argv);
    // The load thread's part of the configuration: its fifth step.
    void LoadPackage();
    // The run at UI levels above 0: the threaded load and the wizard; its answer is the exit code.
    int RunWithUserInterface();
    // A load step that ends the run: while the load runs, the distribution's abort is requested and
    // the single-instance mutex released; the run's exit code becomes 1602. The distribution calls
    // it through the handler the application registers.
    void CancelLoad();
    void ReleaseSingleInstanceMutex();
    int GetExitCode() const { return m_exitCode; }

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
    bool IsDialogEnabled(int page, bool ignoreSpecFile, bool anyMode = false);
    // The run changes an installed distribution.
    bool IsMaintenanceMode() override { return m_maintenanceMode; }
    void SetMaintenanceMode(bool on) { m_maintenanceMode = on; }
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
    const std::vector<std::u16string>& GetDetailedLogMSIItems() const { return m_detailedMsiItems; }
    // The spec file's view of the distribution.
    bool HasFeature(const WCHAR* feature) override;
    bool SetFeatureDirectory(const WCHAR* feature, const WCHAR* path) override;
    bool ValidateDirectoryRestrictions(const WCHAR* property, const WCHAR* path) override;
    void SetTargetPath(const WCHAR* property, const WCHAR* path) override;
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

private:
    // The command line's spec file, made absolute; a missing file is a configuration error.
    void LoadSpecFile();

    CArdoCmdLine m_cmdLine;
    CSpecFileProcessor m_specFile;
    std::unique_ptr<CConfigInfo> m_config;
    std::unique_ptr<CDistribution> m_distribution;
    ArdoLogOStream m_log;
    TemporaryFiles m_tempFiles;
    LANGID m_locale = 0;
    LOGFONTW m_dialogFont{};
    bool m_loadRunning = false;
    int m_exitCode = 0;
    HANDLE m_singleInstanceMutex = nullptr;
    HANDLE m_exitEvent = nullptr;
    bool m_maintenanceMode = false;
    std::u16string m_linkedMenuResetText;
    std::vector<std::u16string> m_detailedDirectoryItems;
    std::vector<std::u16string> m_detailedMsiItems;
};
