// The install driver: everything around the part loop, the loop itself and the patches.
#include <algorithm>

#include "config/ArdoLogOStream.h"
#include "config/CArdoCmdLine.h"
#include "config/CConfigInfo.h"
#include "config/ConfigHost.h"
#include "config/DisableRule.h"
#include "config/DistributionInfo.h"
#include "config/LinkedDistributionInfo.h"
#include "config/PageConfigs.h"
#include "config/PartInfo.h"
#include "config/PatchInfo.h"
#include "engine/CDistribution.h"
#include "engine/DistributionErrors.h"
#include "engine/DistributionHost.h"
#include "engine/InstallMessages.h"
#include "model/CPart.h"
#include "model/CPatch.h"
#include "sysinfo/ZTDistCacheInfo.h"
#include "sysinfo/ZTDistributionInfo.h"
#include "sysinfo/ZTDistributionList.h"
#include "sysinfo/ZTProductCacheInfo.h"
#include "sysinfo/ZTSuiteInfo.h"
#include "toolbox/StrictPath.h"
#include "toolbox/Utilities.h"

namespace
{

// Carries an installation from the first property to the recorded result. InstallSilent,
// InstallWithDialog and InstallWithUI differ only in the mode and window data they pass to
// Install, which prepares properties and records, sorts the parts and then runs the part loop, the
// patches and the linked distributions. The configuration and the host must have been set before,
// or Install throws. Result codes are folded together by MergeInstallResult, and a shared stop
// flag, raised for instance when the user gives up, keeps later stages from starting.
std::u16string TimeText()
{
    return TavoToolbox::GetTimeString();
}

// The installer's own error classes and Windows Installer's pass through; the record is pruned
// on the way out so that an interrupted first install does not leave a distribution behind.
struct PruneOnThrow
{
    explicit PruneOnThrow(CDistribution& distribution) : m_distribution(distribution) {}
    ~PruneOnThrow()
    {
        // Counts are compared because the guard may be built while another exception is already
        // unwinding. Built at 0, it prunes when the count is 1 at the end; on a normal return 0 >
        // 0 is false and nothing happens here.
        if (std::uncaught_exceptions() > m_uncaught)
        {
            // An exception leaving a destructor during unwinding would end the process, so none
            // may get out.
            try
            {
                m_distribution.PruneInstalledRecords();
            }
            catch (...)
            {
                // The first error is the one to report.
            }
        }
    }
    CDistribution& m_distribution;
    int m_uncaught = std::uncaught_exceptions();
};

}  // namespace

HANDLE CDistribution::GetMediaPromptEvent()
{
    // Created on first use and kept, so callers must not close it. It resets itself once a waiter
    // has been released. If creation fails the member stays empty and the next call tries again.
    if (!m_mediaPromptEvent)
    {
        m_mediaPromptEvent.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    }
    return m_mediaPromptEvent.get();
}

void CDistribution::SetInstallContext(CConfigInfo& config, DistributionHost& host)
{
    m_installConfig = &config;
    m_installHost = &host;
}

CConfigInfo& CDistribution::InstallConfig() const
{
    if (m_installConfig == nullptr)
    {
        throw UninitializedObject(__FILE__, __LINE__, typeid(CConfigInfo), u"Install configuration");
    }
    return *m_installConfig;
}

DistributionHost& CDistribution::InstallHost() const
{
    if (m_installHost == nullptr)
    {
        throw UninitializedObject(__FILE__, __LINE__, typeid(DistributionHost), u"Install host");
    }
    return *m_installHost;
}

ArdoLogOStream& CDistribution::InstallLog(int level, unsigned wrap) const
{
    return InstallHost().Log(level, wrap);
}

int CDistribution::InstallSilent()
{
    // No window is passed, and where AskAfterFailure finds none it goes on to the next item
    // without asking.
    return Install(InstallModeSilent, InstallUiRecord());
}

int CDistribution::InstallWithDialog(HWND dialog)
{
    InstallUiRecord ui;
    ui.Dialog = dialog;
    return Install(InstallModeDialog, ui);
}

int CDistribution::InstallWithUI(HWND dialog, INSTALLUI_HANDLERW handler, DWORD filter, void* context)
{
    InstallUiRecord ui;
    ui.Dialog = dialog;
    ui.Handler = handler;
    ui.Filter = filter;
    ui.Context = context;
    return Install(InstallModeExternalUi, ui);
}

void CDistribution::ApplyCertificateProperties()
{
    std::u16string includedName;
    std::u16string installName;
    // Without the name of the install property there is nothing to set or to read, and the trust
    // setting stays untouched.
    if (!GetCertificateInfo(1, installName) || installName.empty())
    {
        return;
    }
    std::u16string installValue;
    GetProperty(installName.c_str(), installValue);
    if (GetCertificateInfo(2, includedName) && !includedName.empty())
    {
        std::u16string includedValue;
        GetProperty(includedName.c_str(), includedValue);
        // A value already given is kept, so setting the property to 0 beforehand prevents the
        // automatic 1.
        if (EvaluateCondition(u"VersionNT >= 502") == 1 && !includedValue.empty() && installValue.empty())
        {
            SetProperty(installName.c_str(), u"1");
            installValue = u"1";
        }
    }
    std::u16string trust;
    AccessTrustSetting(true, trust);
    // The setting is written only over an empty one: with the property at 1 and a stored value of
    // 0, the 0 remains.
    if (installValue == u"1" && trust.empty())
    {
        trust = u"1";
        AccessTrustSetting(false, trust);
    }
}

void CDistribution::WriteDisableRuleValues()
{
    for (const DisableRule& rule : GetDisableRuleTable())
    {
        if (!rule.DoesPropertyToRegistry())
        {
            continue;
        }
        std::u16string value;
        if (GetProperty(rule.GetPropertyName().c_str(), value) && !value.empty())
        {
            rule.WriteRegistryValue(value.c_str());
        }
    }
}

void CDistribution::SetUserInfoProperties()
{
    // When the page is enabled the values are left to it; this only fills in for a page that is
    // not shown.
    if (InstallHost().IsDialogEnabled(2, false, false))
    {
        return;
    }
    CConfigInfo::DialogInfo* info = nullptr;
    if (!InstallConfig().GetDialogInfo(2, info) || info == nullptr)
    {
        return;
    }
    const auto* page = dynamic_cast<CConfigInfo::UserInfoDialogInfo*>(info);
    if (page == nullptr)
    {
        return;
    }
    // The preset name goes before the page's default. If both are empty, the property keeps the
    // value it had; the company below follows the same order.
    std::u16string name = InstallHost().GetPresetUserName();
    if (name.empty())
    {
        name = page->GetDefaultUser();
    }
    if (!name.empty() && !page->GetUserProperty().empty())
    {
        SetProperty(page->GetUserProperty().c_str(), name.c_str());
    }
    std::u16string company = InstallHost().GetPresetOrganisation();
    if (company.empty())
    {
        company = page->GetDefaultCompany();
    }
    if (!company.empty() && !page->GetCompanyProperty().empty())
    {
        SetProperty(page->GetCompanyProperty().c_str(), company.c_str());
    }
}

void CDistribution::CollectLinkedDistributionProperties()
{
    CConfigInfo::LinkedDistributionInfo* linked = InstallConfig().GetLinkedDistributionInfo();
    if (linked == nullptr || linked->GetCount() == 0)
    {
        return;
    }
    for (const std::u16string& name : linked->GetPropertyNames())
    {
        std::u16string value;
        GetProperty(name.c_str(), value);
        // The read is not tested, so each listed name gets an entry. This happens before Install
        // closes the merged part's session.
        m_linkedProperties[name] = value;
    }
}

void CDistribution::RemoveCustomExecutesOfPart(const std::u16string& productCode)
{
    for (CustomExecuteInfo& entry : m_customExecutes)
    {
        if (entry.ProductCode == productCode)
        {
            std::u16string line = u"Removing Custom Execute " + entry.Name +
                                  u" because the part it originates from failed to install.";
            InstallLog(16) << line << u" " << TimeText() << u" ---" << ArdoLogOStream::flush;
            entry.CheckBoxState = CustomExecuteInfo::Unchecked;
        }
    }
}

void CDistribution::RunTartPartHook(bool before, const CPart& part)
{
    if (TavoToolbox::GetWindowsVersion() >= 601)
    {
        InstallLog(16) << u"--- ZTTart not needed on Windows 7 or higher - skipping: " << TimeText()
                       << ArdoLogOStream::flush;
        return;
    }
    const CConfigInfo::DistributionInfo* info = InstallConfig().GetDistributionInfo();
    const std::u16string tool = info != nullptr ? info->GetUpgradePostProcessor() : std::u16string();
    const char16_t* phase = before ? u"pre-part" : u"post-part";
    // The quotes keep a path with blanks together, since CreateProcessW gets no separate
    // application name and takes the first token as the program.
    std::u16string command = u"\"" + tool + u"\"";
    if (before)
    {
        command += u" /undo";
    }
    else
    {
        // Read after the installation: a product still unknown or badly configured gets /qnm,
        // otherwise /q.
        const int state = part.GetProductState();
        command += state == INSTALLSTATE_UNKNOWN || state == INSTALLSTATE_BADCONFIG ? u" /qnm" : u" /q";
    }
    InstallLog(16) << u"--- Starting ZTTart " << phase << u": " << TimeText() << u" ---"
                   << ArdoLogOStream::flush;
    InstallLog(4112) << u"Command: " << command << ArdoLogOStream::flush;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    // CreateProcessW may write into the command line, hence data() of a string that is not const.
    // A failed start is only logged and does not touch the result of the part.
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
    {
        const DWORD error = GetLastError();
        WCHAR message[512] = {};
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, message,
                       512, nullptr);
        InstallLog(16) << u"--- ZTTart " << phase << u" failed: " << message << u" : " << TimeText()
                       << u" ---" << ArdoLogOStream::flush;
        return;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    InstallLog(16) << u"--- Finished ZTTart " << phase << u": " << TimeText() << u" ---"
                   << ArdoLogOStream::flush;
}

void CDistribution::PruneInstalledRecords()
{
    ZTDistributionList::Release();
    ZTDistributionList::Instance().Prune();
    ZTProductCacheList::Instance().Prune(false);
    ZTSuiteList::Instance().Prune();
}

// Returns 0 to go on, 1 to try the same item again and 2 to stop; stop is raised only together
// with 2. Without a window the answer is 0.
int CDistribution::AskAfterFailure(HWND window, int code, const std::u16string& title, bool ranProgram,
                                   bool& stop)
{
    if (code == ERROR_INSTALL_USEREXIT)
    {
        if (window == nullptr)
        {
            return 0;
        }
        std::u16string text = title;
        // A reply other than 0 confirms the cancel and also drops the list of custom executes.
        // With 0 the loop goes on to the next item.
        if (SendMessageW(window, WM_INSTALL_CANCELLED, 0, reinterpret_cast<LPARAM>(text.c_str())) != 0)
        {
            stop = true;
            m_customExecutes.clear();
            return 2;
        }
        return 0;
    }
    if (window == nullptr)
    {
        return 0;
    }
    InstallErrorQuestion question;
    question.Title = title;
    question.RanProgram = ranProgram;
    // SendMessageW returns only after the window has answered, so the question may live on the
    // stack.
    const LRESULT answer = SendMessageW(window, WM_INSTALL_PART_ERROR, static_cast<WPARAM>(code),
                                        reinterpret_cast<LPARAM>(&question));
    if (answer == IDOK || answer == IDYES)
    {
        return 0;
    }
    if (answer == IDRETRY)
    {
        return 1;
    }
    // Any other answer ends here, also the 0 that SendMessageW returns for a window that no longer
    // exists.
    stop = true;
    return 2;
}

// The index moves on only when a part is finished with, so a retry runs the same part again with
// both hooks around it.
int CDistribution::InstallPartLoop(std::vector<CPart*>& parts, int mode, const InstallUiRecord& ui,
                                   bool& stop)
{
    int result = 0;
    std::u16string cacheRoot;
    {
        TavoToolbox::StrictPath root;
        if (ZTProductCacheInfo::GetCacheRoot(root) >= 0)
        {
            cacheRoot = root.GetString();
        }
    }
    size_t index = 0;
    while (index < parts.size() && !stop)
    {
        CPart& part = *parts[index];
        int code = 0;
        // A part without a section counts as lying on volume 1.
        const int volume = part.GetPartInfo() != nullptr ? part.GetPartInfo()->GetVolume() : 1;
        if (volume != GetCurrentVolume())
        {
            code = ChangeVolume(volume, stop, ui.Dialog);
            result = MergeInstallResult(result, code);
            // Only this code ends the loop at once. Any other code but 0 skips the installation
            // and is handled below like the result of a part, so a retry asks for the volume again
            // if it is still not the current one.
            if (code == ERROR_INSTALL_FAILURE)
            {
                break;
            }
        }
        bool ranProgram = false;
        if (code == 0)
        {
            RunTartPartHook(true, part);
            m_currentPart = &part;
            // Restored before any question or hook runs, so the UI settings cover just the part's
            // own installation.
            MsiUiScope scope;
            scope.Apply(mode, ui);
            code = part.Install(*this, ranProgram);
            scope.Restore();
        }
        // The two reboot codes mean that the installation succeeded, so such a part is cached like
        // one that returned 0 and its reboot is noted with the host.
        if (code == 0 || code == ERROR_SUCCESS_REBOOT_REQUIRED || code == ERROR_SUCCESS_REBOOT_INITIATED)
        {
            if (!cacheRoot.empty())
            {
                part.CacheInstallers(cacheRoot);
            }
        }
        else
        {
            RemoveCustomExecutesOfPart(part.GetProductCode());
        }
        bool next = true;
        if (code == ERROR_SUCCESS_REBOOT_REQUIRED || code == ERROR_SUCCESS_REBOOT_INITIATED)
        {
            InstallHost().SetRebootRequired();
        }
        else if (code != 0)
        {
            next = AskAfterFailure(ui.Dialog, code, part.GetProductName(), ranProgram, stop) != 1;
        }
        // On a retry the code of the failed installation is not merged: a part that fails once and
        // then returns 0 does not spoil the result.
        if (next)
        {
            result = MergeInstallResult(result, code);
            ++index;
            SetCurrentPartNumber(GetCurrentPartNumber() + 1);
        }
        // Also runs after a failed attempt, before the retry; a stop skips it.
        if (!stop)
        {
            RunTartPartHook(false, part);
        }
    }
    return result;
}

int CDistribution::InstallPatches(bool& stop, int mode, const InstallUiRecord& ui)
{
    int result = 0;
    SetCurrentPartNumber(1);
    for (size_t index = 0; index < GetPatchCount() && !stop;)
    {
        CPatch& patch = *GetPatch(index);
        m_currentPatch = &patch;
        if (!patch.IsInstallable())
        {
            ++index;
            continue;
        }
        const int volume = patch.GetPatchInfo() != nullptr ? patch.GetPatchInfo()->GetVolume() : 1;
        if (volume != GetCurrentVolume())
        {
            result = MergeInstallResult(result, ChangeVolume(volume, stop, ui.Dialog));
        }
        MsiUiScope scope;
        scope.Apply(mode, ui);
        const int code = patch.Install();
        bool next = true;
        if (code == ERROR_SUCCESS_REBOOT_REQUIRED || code == ERROR_SUCCESS_REBOOT_INITIATED)
        {
            InstallHost().SetRebootRequired();
        }
        else if (code != 0)
        {
            next = AskAfterFailure(ui.Dialog, code, patch.GetProductName(), false, stop) != 1;
        }
        scope.Restore();
        if (next)
        {
            result = MergeInstallResult(result, code);
            ++index;
            SetCurrentPartNumber(GetCurrentPartNumber() + 1);
        }
    }
    m_currentPatch = nullptr;
    return result;
}

int CDistribution::Install(int mode, const InstallUiRecord& ui)
{
    // Declared first, so it is destroyed last and covers an exception from any later step.
    PruneOnThrow pruneOnThrow(*this);
    DistributionHost& host = InstallHost();
    CConfigInfo& config = InstallConfig();
    CArdoCmdLine& cmdLine = host.GetCmdLine();
    int result = 0;

    if (host.IsRebootRequired())
    {
        result = MergeInstallResult(result, ERROR_SUCCESS_REBOOT_REQUIRED);
    }
    if (mode == InstallModeExternalUi && m_diskSpaceAccepted == 0 &&
        CheckDiskSpaceOnPageThread(ui.Dialog) == 0)
    {
        return ERROR_INSTALL_FAILURE;
    }
    ApplyCertificateProperties();
    {
        const int level = cmdLine.m_nUILevel;
        const bool quiet =
            level == eUILevelSilent || level == eUILevelBasic || level == eUILevelBasicThenFull;
        // The change itself is made inside the log statement, so dropping the line would drop the
        // call.
        InstallLog(16) << GetWinFastStartup().DoDisableIfNecessary(quiet) << ArdoLogOStream::flush;
    }
    WriteDisableRuleValues();
    SetUserInfoProperties();

    std::vector<CPart*> parts;
    CollectPartsToInstall(parts);
    PopulateCustomExecuteList();
    CollectLinkedDistributionProperties();

    const CConfigInfo::DistributionInfo* info = config.GetDistributionInfo();
    std::u16string root = config.GetRootFolder().c_str();
    if (m_distributionRecord)
    {
        m_distributionRecord->SetBuiltByRVK(IsRVKBuiltDist());
        m_distributionRecord->SetBuiltByOEM(IsOEMBuiltDist());
        // Written before the first part is installed; this is why an end by error or cancel has to
        // prune.
        m_distributionRecord->Write();
    }
    // Bit 1 asks for the entry and bit 2 only sets its last argument: 1 adds with 0, 3 adds with
    // 1, 2 adds nothing.
    if ((cmdLine.m_nRegDist & 1) != 0 && info != nullptr)
    {
        ZTDistCacheList::Instance().Add(ZTDistCacheInfo(info->GetPackageGuid().c_str(), root.c_str(),
                                                        (cmdLine.m_nRegDist & 2) != 0 ? 1 : 0));
    }
    {
        std::u16string name;
        m_installCertificateValue.clear();
        if (GetCertificateInfo(1, name) && !name.empty())
        {
            GetProperty(name.c_str(), m_installCertificateValue);
        }
    }

    for (CPart* part : parts)
    {
        part->SetOrderCategory();
    }
    // Category decides first, then volume, then ordinary parts before baseline parts, then the
    // section name. Names compare as text, so Part10 comes before Part2. With the volume ahead of
    // the last two keys, parts of one category that share a volume stay together.
    std::stable_sort(parts.begin(), parts.end(),
                     [](const CPart* a, const CPart* b)
                     {
                         const auto category = [](const CPart* p)
                         { return static_cast<unsigned>(p->GetOrderCategory()); };
                         if (category(a) != category(b))
                         {
                             return category(a) < category(b);
                         }
                         const CConfigInfo::PartInfo* ia = a->GetPartInfo();
                         const CConfigInfo::PartInfo* ib = b->GetPartInfo();
                         if (ia->GetVolume() != ib->GetVolume())
                         {
                             return ia->GetVolume() < ib->GetVolume();
                         }
                         if (ia->IsCfxBaselinePart() != ib->IsCfxBaselinePart())
                         {
                             return !ia->IsCfxBaselinePart();
                         }
                         return ia->GetSectionName() < ib->GetSectionName();
                     });

    const std::u16string logFile = host.GetInstallLogFilePath();
    if (!logFile.empty())
    {
        ArdoLogOStream& log = InstallLog(16);
        log << u"\nLogging final part install order:";
        for (const CPart* part : parts)
        {
            log << u"\nVol: " << part->GetPartInfo()->GetVolume() << u" Path: "
                << part->GetPartInfo()->GetDatabasePath();
        }
        log << ArdoLogOStream::flush;
    }
    std::u16string cacheRoot;
    {
        TavoToolbox::StrictPath path;
        // Not fatal: the root found here is only logged, and InstallPartLoop looks it up again and
        // skips the caching if that fails.
        if (ZTProductCacheInfo::GetCacheRoot(path) < 0)
        {
            InstallLog(2) << u"Couldn't get the product caching root dir" << ArdoLogOStream::flush;
        }
        else
        {
            cacheRoot = path.GetString();
        }
    }
    InstallLog(16) << u"The QI product caching root dir is: " << cacheRoot << ArdoLogOStream::flush;
    if (config.GetMergedPart() != nullptr)
    {
        // Windows Installer allows a process one open package session, so the merged one is given
        // up before the parts are installed.
        config.GetMergedPart()->CloseSession();
    }
    UpdateSystemWideLoggingWithFeatures();
    if (!logFile.empty())
    {
        MsiEnableLogW(host.GetMsiLogMode(), logFile.c_str(),
                      host.GetMsiLogAttributes() | INSTALLLOGATTRIBUTES_APPEND);
    }
    else
    {
        // No mode and no file switch the logging off, including what the population may have
        // enabled.
        MsiEnableLogW(0, nullptr, 0);
    }
    CustomExecute(CustomExecuteInfo::PreInstall, ui.Dialog);

    SetCurrentPartNumber(1);
    // Volume 1 is taken to be in place, so parts on it ask for no change at the start.
    SetCurrentVolume(1);
    bool stop = false;
    result = MergeInstallResult(result, InstallPartLoop(parts, mode, ui, stop));
    m_currentPart = nullptr;
    // Gets the flag from the part loop: once it is raised no patch is tried.
    result = MergeInstallResult(result, InstallPatches(stop, mode, ui));

    if (!host.CheckVersionNumberLengths())
    {
        result = MergeInstallResult(result, ERROR_CANCELLED);
    }
    else if (!stop && cmdLine.m_nUILevel == eUILevelFull)
    {
        const int linked = InstallLinkedDistributions(mode, ui);
        if (linked == ERROR_SUCCESS_REBOOT_REQUIRED || linked == ERROR_SUCCESS_REBOOT_INITIATED)
        {
            host.SetRebootRequired();
        }
        // A linked distribution the user cancels leaves the result of this one as it is.
        if (linked != ERROR_INSTALL_USEREXIT)
        {
            result = MergeInstallResult(result, linked);
        }
    }
    // Pruned after a stop too: a cancelled first install wrote the record but installed nothing.
    PruneInstalledRecords();
    host.RecordInstallResult(result);
    return result;
}
