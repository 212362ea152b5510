/*
 * Implements the WizardHost interface on top of one application object, so that wizard code
 * depends on the interface and not on the application class. The object holds a reference to the
 * application and one font handle, and the overrides are defined in the source file.
 */
#pragma once
// The application as the wizard's host: the wizard asks the run's command line, configuration,
// distribution and application through it.
#include "wizard/WizardHost.h"

// A forward declaration is enough because only a reference is held here, and it keeps the
// application's header out of code that includes this one.
class CArdoInstallerApp;

class AppWizardHost : public WizardHost
{
public:
    explicit AppWizardHost(CArdoInstallerApp& app) : m_app(app) {}
    ~AppWizardHost() override;
    // Copying is ruled out because two copies would both delete the same font.
    AppWizardHost(const AppWizardHost&) = delete;
    AppWizardHost& operator=(const AppWizardHost&) = delete;

    void ReportFatalError(const std::u16string& message, const std::u16string& details, bool showDetails,
                          bool logDetails) override;
    // The host or the system keeps ownership of the font; callers must not delete it.
    HFONT GetDialogFont() override;
    const LOGFONTW* GetDialogLogFont() override;
    int GetUILevel() override;
    std::u16string GetDistributionTitle() override;
    CDistribution* GetDistribution() override;
    CConfigInfo* GetConfig() override;
    CConfigInfo::DialogInfo* GetDialogInfo(int page) override;
    bool IsDialogEnabled(int page) override;
    bool IsDialogHidden(int page) override;
    bool IsSpecFileGenerationMode() override;
    bool IsRunningInSuite() override;
    void FinishSpecFileGeneration() override;
    bool ShouldReboot() override;
    void RebootSystem(int mode) override;
    HWND GetMasterWindow() override;
    void CancelLoad() override;
    bool IsGraphicsDebugging() override;
    bool IsWritingCacheFile() override;
    bool IsCachingFeatureInfo() override;
    void RemoveCacheFileElements(const WCHAR* name, const std::u16string& attribute,
                                 const std::u16string& value) override;
    void AddCacheFileElement(const WCHAR* name,
                             const std::vector<std::pair<std::u16string, std::u16string>>& attributes,
                             const WCHAR* text) override;
    void WriteCacheFile() override;
    bool ValidateTargetPath(const WCHAR* path) override;
    // Returns null on failure; otherwise the caller owns the handle and closes it.
    HANDLE StartWorkerThread(UINT (*body)(LPVOID), LPVOID context) override;
    bool IsFatalExtraInfo() override;
    void SetFatalExtraInfo() override;
    bool ValidateDirectoryRestrictions(const WCHAR* property, const WCHAR* folder, std::u16string& error,
                                       bool apply) override;
    CSpecFileProcessor* GetSpecFileProcessor() override;
    int GetInstallLevel() override;
    void Log(int level, const std::u16string& text) override;
    void SetDetailedLogDirectoryDirItem(const WCHAR* property, const WCHAR* path) override;

private:
    // Not owned: the application must outlive this object.
    CArdoInstallerApp& m_app;
    // Null until GetDialogFont first makes the font.
    HFONT m_font = nullptr;
};
