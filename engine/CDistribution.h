#pragma once
// The distribution being installed: its Windows Installer session and properties, the root folder
// and number of the volume in use, the parts and patches, the run's query cache over the
// distribution's database, and the flags and maps the parts share.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/CConfigInfo.h"
#include "engine/CustomExecuteInfo.h"
#include "engine/InstallUi.h"
#include "engine/Notifications.h"
#include "model/DistributionFeatures.h"
#include "model/PartHost.h"
#include "msi/MsiQueryCache.h"
#include "msi/MsiSession.h"
#include "toolbox/TavoWinFastStartup.h"

class ArdoLogOStream;
class CConfigInfo;
class CLinkedDistribution;
class CFeature;
class DistributionHost;
class ZTDistributionInfo;
class CBrokenDependency;
class CZtMissingSoftDependencyRow;
struct OutsideDependencyRow;
class CFeatureSubsetTable;
class CFeatureTree;
class CPart;
class CPatch;
class CZtDependencyRow;
class FeatureHost;
class TidingsFunctions;

// The distribution is the part model's host and owns its feature side.
class CDistribution : public PartHost, public DistributionFeatures
{
public:
    using NameValueMap = std::map<std::u16string, std::u16string>;

    CDistribution();
    ~CDistribution();
    CDistribution(const CDistribution&) = delete;
    CDistribution& operator=(const CDistribution&) = delete;

    MsiSmartPtr<MsiSession> GetSession() const override { return m_session; }
    // The properties set so far go to the new session.
    void SetSession(const MsiSmartPtr<MsiSession>& session);
    MsiSmartPtr<MsiDatabase> GetDatabase() override;

    // Sets the property in the distribution's property set and, when there is one, its session.
    void SetProperty(const WCHAR* name, const WCHAR* value);
    bool GetProperty(const WCHAR* name, std::u16string& value) const override;

    std::u16string GetCurrentRootPath() const override;
    void SetCurrentRootPath(const std::u16string& root) { m_rootPath = root; }
    int GetCurrentVolume() const override { return m_currentVolume; }
    void SetCurrentVolume(int volume) { m_currentVolume = volume; }
    int GetCurrentInstallLevel() const override { return m_installLevel; }
    // The install level last applied to the features (the install-level step sets it).
    void SetCurrentInstallLevel(int level) { m_installLevel = level; }

    CMsiQueryCache& GetQueryCache() override { return *m_queryCache; }

    // Parts and patches in configuration order. The distribution keeps them alive; the lookups
    // go by the codes given when they were added.
    void AddPart(std::shared_ptr<CPart> part, const std::u16string& productCode);
    size_t GetPartCount() const override { return m_parts.size(); }
    CPart* GetPart(size_t index) const override
    {
        return index < m_parts.size() ? m_parts[index].get() : nullptr;
    }
    CPart* FindPartByProductCode(const WCHAR* productCode) const override;
    void AddPatch(std::shared_ptr<CPatch> patch, const std::u16string& productId,
                  const std::u16string& productCode);
    size_t GetPatchCount() const { return m_patches.size(); }
    CPatch* GetPatch(size_t index) const
    {
        return index < m_patches.size() ? m_patches[index].patch.get() : nullptr;
    }
    CPatch* FindPatchByProductIdAndCode(const WCHAR* productId, const WCHAR* productCode) const override;

    void ReadZTPropertyProductFlags(const WCHAR* productCode, int& osExclusion,
                                    bool& hideFromSummary) override;
    void ReadZTPropertyProductList(const WCHAR* productCode, const WCHAR* name,
                                   std::u16string& value) override;
    bool IsRVKBuiltDist() override;
    bool IsOEMBuiltDist() override;

    // What the install reports while it runs.
    ProgressDisplay* GetProgressDisplay() const override { return m_progressDisplay; }
    void SetProgressDisplay(ProgressDisplay* display) { m_progressDisplay = display; }
    int GetCurrentPartNumber() const override { return m_currentPartNumber; }
    void SetCurrentPartNumber(int number) { m_currentPartNumber = number; }
    // The number of parts the install runs (the parts list may hold more).
    int GetInstallPartCount() const override { return m_installPartCount; }
    void SetInstallPartCount(int count) { m_installPartCount = count; }
    // Sets REFRESHAGENTREQUESTED to "1" and remembers the request.
    void SetRefreshAgentRequested();
    bool IsRefreshAgentRequested() const override { return m_refreshAgentRequested; }
    // The installer's own version as one decimal number.
    const std::u16string& GetInstallerVersionNumber() const override { return m_installerVersionNumber; }
    void SetInstallerVersionNumber(const std::u16string& number) { m_installerVersionNumber = number; }
    // The certificate notice, loaded on first use.
    bool GetCertificateInfo(int index, std::u16string& text) override;
    const std::u16string& GetCertificateAnswer() const override { return m_certificateAnswer; }
    void SetCertificateAnswer(const std::u16string& answer) { m_certificateAnswer = answer; }

    // 0 off, 1 to 3 as the command line and the installer settings decide.
    int GetProductCacheMode() const override { return m_productCacheMode; }
    void SetProductCacheMode(int mode) { m_productCacheMode = mode; }
    // Some part has no ZTComponentCost table: costing asks Windows Installer instead.
    bool IsMsiCosting() const override { return m_noComponentCostTable; }
    void SetNoComponentCostTable() override { m_noComponentCostTable = true; }

    // The run only records answers into a spec file.
    bool IsSpecFileGenerationMode() const override { return m_specFileGeneration; }
    void SetSpecFileGenerationMode(bool on) { m_specFileGeneration = on; }
    bool IsRunningInTavoSuite() override;

    // The feature side (DistributionFeatures) is the model's; the costing below adds the
    // install's own volume sums beside it.
    DistributionFeatures& GetFeatures() override { return *this; }
    using DistributionFeatures::AccumulateVolumeCosts;

    // Directory and property values every part passes to Windows Installer.
    NameValueMap& GetCommonDirectories() { return m_commonDirectories; }
    NameValueMap& GetCommonProperties() { return m_commonProperties; }

    // The load's cancel: the application registers its own; without one only the abort is requested.
    void SetCancelLoadHandler(std::function<void()> handler) { m_cancelLoad = std::move(handler); }
    void CancelLoad() override;
    // Signals the abort event that the load's steps look at.
    void RequestAbort();
    bool IsAbortRequested() const;
    // What the page configurations record for the run: the graphics cabinet is extracted once,
    // into a folder of its own; the licence pages found no licence types.
    bool IsGraphicsExtracted() const { return m_graphicsExtracted; }
    const std::u16string& GetGraphicsFolder() const { return m_graphicsFolder; }
    void SetGraphicsExtracted(const std::u16string& folder)
    {
        m_graphicsExtracted = true;
        m_graphicsFolder = folder;
    }
    bool HasNoLicenseTypes() const { return m_noLicenseTypes; }
    void SetNoLicenseTypes(bool none) { m_noLicenseTypes = none; }
    // A directory's target path in the session; raises the session's error (267 before costing).
    std::u16string GetTargetPath(const WCHAR* directory) const;
    void SetTargetPath(const WCHAR* directory, const WCHAR* path);
    // Whether the folder may serve the directory: the ZTDirectoryRestriction rules, the folders
    // ZTPathsDir keeps apart, and on 64-bit Windows the system folders of the other bitness. False
    // with the refusal in `error`; with `setTarget` a folder that passes becomes the target path.
    // BadCondition for a rule whose condition cannot be evaluated.
    bool ValidateDirectoryRestrictions(const WCHAR* directory, const WCHAR* folder, std::u16string& error,
                                       bool setTarget);

    // The directory property's row of the ZTPathsDefinition table of the session's package: 0 without
    // a table, a session or a row; 2 when its Attributes has bit 2; else 1.
    int GetZTPathsDefinitionAttributes(const WCHAR* property) const;

    // ---- Load
    // The load of the distribution and the services it leaves behind. Defined in the `distribution`
    // library (above the configuration and the part model); the application and tests link it.
    // The host and the configuration come from SetInstallContext, called before the load.

    // The host alone (SetInstallContext sets the configuration too).
    void SetHost(DistributionHost& host) { m_installHost = &host; }

    // The load's progress callback: code 1 for every tenth part and after every step, 4 when the
    // initialisation begins, 3 when it ends.
    using ProgressCallback = void (*)(void* context, int code);
    // Root folder, registry record, Windows Installer logging and UI, costing mode, parts, patches
    // and volumes from the configuration.
    void PopulateFromIniInfo(CConfigInfo& config, ProgressCallback callback, void* context);
    // Creates, populates and adds one part (kept in the registry record even when rejected).
    void AddPart(CConfigInfo::PartInfo& section, bool baselineProvider);
    void AddPatch(CConfigInfo::PatchInfo& section);
    // The thirteen initialisation steps with an abort test after each.
    void Initialize(ProgressCallback callback, void* context);

    // The steps, in order.
    void StartMSIService();
    void SetPropertyValues();
    void UpdateSystemWideLoggingInInitialization();
    void ResolveCoreParts();
    void RunCostingActions();
    void ValidateZTPathDirAndSysFolderProps();
    void ValidateFeatureTree();
    void PopulateZtDependencyInfo();
    void PopulateZtMissingSoftDependencyInfo();
    void SetInitialInstallLevel();
    void ResolveDependencies();
    // (FindBrokenDependencies, step 12, stands with the feature model.)
    void ProcessMiscellaneousTasks();

    // Frees the built-in Windows Installer library (nothing to unload) and stops the service on
    // systems before Windows Vista.
    void StopMSIService();
    // Sets INSTALLLEVEL (unless noSession) and re-applies the level to the tree when it changed
    // (unless noApply).
    void SetInstallLevel(int level, bool noApply, bool noSession);
    int GetLastInstallLevel() const { return m_lastInstallLevel; }
    // The session's answer (0 false, 1 true, 2 none, 3 error) after "&Key" becomes the feature's
    // action state and "!Key" its installed state; text inside double quotes stays as written.
    int EvaluateCondition(const WCHAR* condition);
    // Every feature's action state into the session; a feature the session refuses is skipped.
    void PushFeatureStatesToSession();
    bool AreFeatureStatesPending() const { return m_featureStatesPending; }
    // Name to session value of the configuration's MergedProperties and the command line's
    // properties (the first value of a name stays).
    void CollectMergedPropertyValues(NameValueMap& values);

    // The costing actions' parts.
    void SetRuntimeProperties();
    void CheckLaunchConditions();
    void ShowLaunchConditionWarning(const std::u16string& text);
    void RefreshFeatureValidStates();
    void LoadComponentCostTable();
    // The part entries of the registry record learn whether their part shows in the feature tree.
    void MarkVisibleParts();

    // Properties and the detailed log.
    void DecideProductInstallerCaching();
    void UpdateSystemWideLoggingWithFeatures();
    const std::u16string& GetSuiteVersion() const { return m_suiteVersion; }
    const std::u16string& GetRVKBuiltText() const { return m_rvkBuiltText; }
    const std::u16string& GetOEMBuiltText() const { return m_oemBuiltText; }
    // major*100 + two digits of min(minor, 9) + one digit of min(build, 9) of a dotted version.
    static std::u16string ComputeInstallerVersionNumber(const std::u16string& moduleVersion);

    // The parts of a ProductId in the order they were added; null when none has it.
    const std::vector<CPart*>* GetPartsByProductId(const std::u16string& productId) const
    {
        const auto found = m_partsByProductId.find(productId);
        return found != m_partsByProductId.end() ? &found->second : nullptr;
    }

    // One entry per volume number from 1 to the highest configured.
    struct VolumeEntry
    {
        int Number = 0;
        std::u16string Label;
        CConfigInfo::DistributionInfo* Section = nullptr;
    };
    const std::vector<VolumeEntry>& GetVolumes() const { return m_volumes; }

    // Dependencies.
    const std::vector<std::shared_ptr<OutsideDependencyRow>>& GetThirdPartyDependencies() const
    {
        return m_thirdPartyDependencies;
    }
    const std::vector<std::shared_ptr<CZtMissingSoftDependencyRow>>& GetMissingSoftDependencies() const
    {
        return m_missingSoftDependencies;
    }
    // 1 when every outside dependency of a feature being installed holds, 0 at the first that does
    // not (logged; `fatal` for a required one), -1 when only unevaluated ones were met.
    int CheckExternalDependencies(bool& fatal);

    // Licences, hidden pages and extra feature information.
    void ReadLicenseAgreementTables();
    void ReadHideDialogConditions();
    std::u16string GetHideDialogCondition(int page) const;
    // The session's database has no ZTEULAProduct table.
    bool HasNoLicenseTables() const { return m_noLicenseTables; }
    struct ExtraFeatureInfo
    {
        int Attributes = 0;
        std::u16string Condition;
        std::u16string Header;
        std::u16string Info;
    };
    using ExtraFeatureInfoMap = std::map<std::u16string, std::vector<ExtraFeatureInfo>>;
    // The number of fatal entries that apply in the mode (0 the start-up check, 4 and 8 the feature
    // pages); with a map, every applying entry under its feature's key.
    int CollectExtraFeatureInfo(int mode, ExtraFeatureInfoMap* map);

    // Certificates, development environments, newer versions.
    bool LoadCertificateInfo();
    int GetCertificateTextId();
    void AccessTrustSetting(bool read, std::u16string& text);
    bool IsDevelopmentEnvironmentDetected();
    int CheckForNewerVersions();

    // Windows fast startup, set up at the end of the initialisation.
    TavoToolbox::TavoWinFastStartup& GetWinFastStartup() { return m_fastStartup; }

    // Spec-file generation: writes the generated file and says so in a box.
    void FinishSpecFileGeneration();
    void ApplySpecFileFeatureDefaults();

private:
    struct PatchEntry
    {
        std::shared_ptr<CPatch> patch;
        std::u16string productId;
        std::u16string productCode;
    };

    bool ReadFlagOnce(int& flag, const WCHAR* property);
    // The Property_ names of the product code's ZTPropertyProduct rows; empty without the table.
    std::vector<std::u16string> PropertyProductNames(const WCHAR* productCode);

    MsiSmartPtr<MsiSession> m_session;
    MsiSmartPtr<MsiDatabase> m_database;
    std::map<std::u16string, std::u16string> m_properties;
    std::u16string m_rootPath;
    int m_currentVolume = 1;
    int m_installLevel = 3;
    std::unique_ptr<CMsiQueryCache> m_queryCache;
    std::vector<std::shared_ptr<CPart>> m_parts;
    std::map<std::u16string, CPart*> m_partsByProductCode;
    std::vector<PatchEntry> m_patches;
    int m_rvkBuilt = -1;
    int m_oemBuilt = -1;
    int m_productCacheMode = 0;
    ProgressDisplay* m_progressDisplay = nullptr;
    int m_currentPartNumber = 0;
    int m_installPartCount = 0;
    bool m_refreshAgentRequested = false;
    std::u16string m_installerVersionNumber;
    std::u16string m_certificateAnswer;
    bool m_noComponentCostTable = false;
    NameValueMap m_commonDirectories;
    NameValueMap m_commonProperties;
    std::function<void()> m_cancelLoad;
    HANDLE m_abortEvent = nullptr;
    bool m_graphicsExtracted = false;
    std::u16string m_graphicsFolder;
    bool m_noLicenseTypes = false;
    bool m_specFileGeneration = false;
    int m_runningInSuite = -1;
    // ---- Load
    DistributionHost& LoadHost() const;
    CConfigInfo& LoadConfig() const;
    void FailDirectoryValidation(const std::u16string& text);
    std::vector<VolumeEntry> m_volumes;
    std::map<std::u16string, std::vector<CPart*>> m_partsByProductId;
    int m_lastInstallLevel = 3;
    bool m_installLevelApplied = false;
    bool m_featureStatesPending = true;
    std::u16string m_rvkBuiltText;
    std::u16string m_oemBuiltText;
    std::u16string m_suiteVersion;
    std::vector<std::shared_ptr<OutsideDependencyRow>> m_thirdPartyDependencies;
    std::vector<std::shared_ptr<CZtMissingSoftDependencyRow>> m_missingSoftDependencies;
    std::map<int, std::u16string> m_hideDialogConditions;
    bool m_noLicenseTables = false;
    bool m_certificateLoaded = false;
    bool m_certificateIncluded = false;
    std::u16string m_certificateInfo[5];
    int m_certificateTextId = 0;
    TavoToolbox::TavoWinFastStartup m_fastStartup;

public:
    // ---- Install
    // What the install reaches: the configuration the distribution was loaded from and the
    // application (or a test's host). Set before any install call.
    void SetInstallContext(CConfigInfo& config, DistributionHost& host);
    // The installed-distribution record the install completes and writes (the population makes it).
    void SetDistributionRecord(std::shared_ptr<ZTDistributionInfo> record)
    {
        m_distributionRecord = std::move(record);
    }
    ZTDistributionInfo* GetDistributionRecord() const { return m_distributionRecord.get(); }

    // The install, once per run, after features, folders and options are settled: the merged
    // result code (0, 3010, 1641, 1602, 1603, 1223 or another Windows Installer code).
    int InstallSilent();
    int InstallWithDialog(HWND dialog);
    int InstallWithUI(HWND dialog, INSTALLUI_HANDLERW handler, DWORD filter, void* context);
    int Install(int mode, const InstallUiRecord& ui);
    // Finds volume `volume` and makes it current: 0, 1602 when the prompt was cancelled, 1603 (and
    // `stop` set) when nothing holds it and no window can ask.
    int ChangeVolume(int volume, bool& stop, HWND window);
    // Where volume `volume` is looked for, in order (the command line's folder for it alone).
    std::vector<std::u16string> GetVolumeSearchPaths(int volume) const;
    int InstallPatches(bool& stop, int mode, const InstallUiRecord& ui);
    void RunTartPartHook(bool before, const CPart& part);
    void RemoveCustomExecutesOfPart(const std::u16string& productCode);
    void CollectLinkedDistributionProperties();
    void SetUserInfoProperties();
    // Counts the installable patches; MissingPatchReq for a required one that cannot be installed.
    void CheckRequiredPatches();
    int GetInstallablePatchCount() const { return m_installablePatchCount; }
    void PruneInstalledRecords();
    // The parts with an action, then the baseline providers the machine needs; hands every part
    // the folder targets and install values of the merged session.
    void CollectPartsToInstall(std::vector<CPart*>& parts);
    CPart* GetCurrentPart() const { return m_currentPart; }
    CPatch* GetCurrentPatch() const { return m_currentPatch; }
    // Property values handed to linked distributions, and the licences accepted in this run.
    const NameValueMap& GetLinkedProperties() const { return m_linkedProperties; }
    void AddAcceptedLicenseChecksum(const std::u16string& type, const std::u16string& checksum)
    {
        m_acceptedLicenseChecksums[type] = checksum;
    }
    const NameValueMap& GetAcceptedLicenseChecksums() const { return m_acceptedLicenseChecksums; }
    void ClearAcceptedLicenseChecksums() { m_acceptedLicenseChecksums.clear(); }
    // Signalled by the window that answered a media prompt.
    HANDLE GetMediaPromptEvent();
    const std::u16string& GetInstallCertificateValue() const { return m_installCertificateValue; }

    // ---- Product notifications
    // Asks the notification service about the parts to install and the distribution; with a page
    // the page hears the start, the statuses and the end. Failures give empty lists.
    NotificationLists CheckForNotifications(HWND page);
    void LogNotifications(const NotificationLists& lists);
    // The results as the notification page shows them, in its rich edit control.
    void ShowNotifications(const NotificationLists& lists, HWND richEdit);
    // Stops a running check at its next poll (any thread).
    void CancelNotificationCheck();
    // The start-up's check: false when a fatal condition, or a critical warning the command line
    // does not confirm, must end the run.
    bool RunNotificationGate();
    bool HasFatalNotification() const { return m_notifications.Fatal; }
    bool HasCriticalNotification() const { return m_notifications.Critical; }
    void ClearCriticalNotification() { m_notifications.Critical = false; }
    bool WereNotificationsFound() const { return m_notifications.Found; }
    long GetNotificationStatus() const { return m_notifications.LastStatus; }
    void SetNotificationCheckRequested(bool requested) { m_notifications.CheckRequested = requested; }
    bool IsNotificationCheckRequested() const { return m_notifications.CheckRequested; }
    void SetFeatureSelectionChanged() override { m_notifications.SelectionChanged = true; }
    bool IsFeatureSelectionChanged() const { return m_notifications.SelectionChanged; }
    // After a check of the current selection.
    void ClearFeatureSelectionChanged() { m_notifications.SelectionChanged = false; }
    void SetNotificationPageEnabled(bool enabled) { m_notifications.PageEnabled = enabled; }
    bool IsNotificationPageEnabled() const { return m_notifications.PageEnabled; }
    // A check without a page gives up waiting for the service after this long (120 s).
    void SetNotificationWaitLimit(DWORD milliseconds) { m_notifications.WaitLimitMs = milliseconds; }

    // ---- Component costing and disk space
    // A volume's bytes the install needs against the bytes free to the user.
    struct VolumeSpace
    {
        long long Required = 0;
        unsigned long long Free = ~0ull;  // all ones: unknown, never short
        DWORD ClusterBytes = 4096;
        bool IsSufficient() const
        {
            return Free == ~0ull || Required <= 0 || static_cast<unsigned long long>(Required) <= Free;
        }
    };
    // By volume root ("C:\\"), in the order of the roots' texts.
    using VolumeSpaceMap = std::map<std::u16string, VolumeSpace>;
    // The package's own component sizes (its ZTComponentCost table), each counted once per pass.
    struct ComponentCost
    {
        bool Counted = false;
        long long FileCostsIn4KB = 0;
        DWORD RegCosts = 0;
        DWORD NumFiles = 0;
        std::u16string Directory;
    };
    class ZTComponentCostTable
    {
    public:
        // Fills the table from the session's package, or makes the distribution cost with
        // Windows Installer when the package has no such table.
        void LoadTable(CDistribution& distribution);
        std::map<std::u16string, ComponentCost> Entries;
    };
    // The component's record when it is in the table and not yet counted in this pass; it is then
    // counted. Null otherwise.
    const ComponentCost* TakeVolumeCost(const std::u16string& component);
    static void ClearComponentCostMarks(ZTComponentCostTable& table);
    ZTComponentCostTable& GetComponentCostTable() { return m_componentCosts; }
    // Bytes of `files` on a volume of `clusterBytes` clusters: whole 4 KiB units, and for bigger
    // clusters each file's last cluster.
    static long long ComputeFileCost(long long fileCostsIn4KB, DWORD clusterBytes, DWORD fileCount);
    // The volume's record, made on first use: 0, or the error of the free-space query (then the
    // free bytes are unknown).
    UINT GetVolumeCostEntry(VolumeSpaceMap& volumes, const std::u16string& root, VolumeSpace*& entry);
    // What the chosen features need per volume, with the packages' copies in Windows Installer's
    // cache and the product cache: 0, 112 when a volume is short, or the enumeration's error.
    UINT CalculateComponentCosts(VolumeSpaceMap& volumes);
    UINT AccumulateVolumeCosts(VolumeSpaceMap& volumes, const WCHAR* component, int actionState,
                               int installedState, CFeature* owner, bool countTemporary,
                               EnumComponentCostsFunc enumerate);
    // The system's Windows folder, asked once.
    const std::u16string& GetWindowsDirectory();
    // Costing before the install: 1 when the installation may go on, 0 when not.
    int CheckDiskSpace(HWND page);
    // The same from the install thread: a page of another thread runs it on its own thread
    // (WM_INSTALL_CHECK_DISK_SPACE), as windows belong to the thread that makes them.
    int CheckDiskSpaceOnPageThread(HWND page);
    // Launches the linked distributions; the merged exit code of all slaves (0 when none ran).
    int InstallLinkedDistributions(int mode, const InstallUiRecord& ui);
    // Starts the slave in `folder` (the folder that holds its id file): LinkedDistVolumeInvalid or
    // LinkedDistCreateProcess. The caller owns both handles.
    void LaunchLinkedDistribution(const CLinkedDistribution& linked, const std::u16string& folder,
                                  HWND master, PROCESS_INFORMATION& process);

    // Custom executes: the list, built once per install, and running the entries of one kind.
    std::vector<CustomExecuteInfo>& GetCustomExecutes() { return m_customExecutes; }
    void PopulateCustomExecuteList();
    int CustomExecute(int kind, HWND dialog);
    // What the end pages ask of the list: an entry with an end-page check box; the entries of a kind
    // (all, or those not unchecked); a post-endDialog entry with a user interface and no check box.
    bool HasCheckboxCustomExecute() const;
    int CountCustomExecutes(int kind, bool countAll) const;
    bool HasPlainPostEndDialogExecute() const;
    int CountPostEndDialogExecutes(bool countAll) const
    {
        return CountCustomExecutes(CustomExecuteInfo::PostEndDialog, countAll);
    }
    // The first checked entry becomes unchecked, so it does not run.
    void UncheckEndDialogExecute();
    // Evaluates the condition (false is logged) and formats the command line with the session.
    bool PrepareCustomExecute(const std::u16string& name, std::u16string& commandLine,
                              const std::u16string& condition);
    bool PrepareTavoCustomExecute(const std::u16string& executable, std::u16string& commandLine);

private:
    // ---- Install state
    CConfigInfo& InstallConfig() const;
    DistributionHost& InstallHost() const;
    ArdoLogOStream& InstallLog(int level, unsigned wrap = 0) const;
    int InstallPartLoop(std::vector<CPart*>& parts, int mode, const InstallUiRecord& ui, bool& stop);
    // Sends a part's or patch's failure to the window: 0 go on, 1 retry, 2 stop.
    int AskAfterFailure(HWND window, int code, const std::u16string& title, bool ranProgram, bool& stop);
    void ApplyCertificateProperties();
    void WriteDisableRuleValues();
    // Starts the program (false, with the error's code as `result`, when it cannot be started) and
    // waits for it when the entry waits, keeping the thread's windows alive.
    bool RunCustomExecute(const CustomExecuteInfo& entry, std::u16string& commandLine, HWND dialog,
                          std::u16string& result);
    void WaitWithMessages(HANDLE process, HWND dialog);
    // A slave's exit code; in mode 2 the page's handler may cancel it meanwhile.
    DWORD WaitForLinkedInstaller(HANDLE process, DWORD thread, int mode, const InstallUiRecord& ui,
                                 HWND window);
    DWORD FollowRespawnedInstaller(DWORD code, int mode, const InstallUiRecord& ui, HWND window);

    CConfigInfo* m_installConfig = nullptr;
    DistributionHost* m_installHost = nullptr;
    std::shared_ptr<ZTDistributionInfo> m_distributionRecord;
    CPart* m_currentPart = nullptr;
    CPatch* m_currentPatch = nullptr;
    int m_installablePatchCount = -1;
    int m_diskSpaceAccepted = 0;
    struct NotificationState
    {
        // Written by the check's thread, read by the page while it paints.
        std::atomic<long> LastStatus{0};
        std::atomic<bool> Found{false};
        std::atomic<bool> Critical{false};
        std::atomic<bool> Fatal{false};
        std::atomic<bool> Cancel{false};
        std::vector<long> SeenIds;
        std::vector<std::u16string> SeenTitles;
        bool CheckRequested = false;
        std::atomic<bool> SelectionChanged{true};
        bool PageEnabled = false;
        DWORD WaitLimitMs = 120000;
    };
    NotificationState m_notifications;
    // Stores the message of the id once (by id and by title) in its severity's list.
    void AddNotification(TidingsFunctions& functions, DWORD handle, const std::u16string& id,
                         NotificationLists& lists);
    ZTComponentCostTable m_componentCosts;
    bool m_diskFull = false;
    // Within one costing pass: the volume root of each folder key, and the system volume's.
    std::map<std::u16string, std::u16string> m_costingRoots;
    std::u16string m_systemRoot;
    const std::u16string& CostingRootOf(const std::u16string& directory);
    std::u16string m_windowsDirectory;
    NameValueMap m_linkedProperties;
    NameValueMap m_acceptedLicenseChecksums;
    struct HandleCloser
    {
        void operator()(void* handle) const;
    };
    std::unique_ptr<void, HandleCloser> m_mediaPromptEvent;
    std::u16string m_installCertificateValue;
    std::vector<CustomExecuteInfo> m_customExecutes;
};
