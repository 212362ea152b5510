// Initialisation step 5: the merged package's InstallExecuteSequence up to the costing actions,
// with the distribution's own launch conditions in place of Windows Installer's, the feature tree
// built before CostInitialize and the valid states learnt after CostFinalize.
#include <map>

#include <msi.h>

#include "config/ArdoLogOStream.h"
#include "config/CArdoCmdLine.h"
#include "config/DistributionInfo.h"
#include "config/PageConfigs.h"
#include "engine/CDistribution.h"
#include "engine/DistributionErrors.h"
#include "engine/DistributionHost.h"
#include "engine/LoadBoxes.h"
#include "engine/SetupStrings.h"
#include "model/CFeature.h"
#include "model/CFeatureTree.h"
#include "model/CPart.h"
#include "msi/InstallerError.h"
#include "msi/MsiDatabase.h"
#include "msi/MsiRecord.h"
#include "msi/MsiView.h"
#include "sysinfo/ZTDistributionInfo.h"
#include "toolbox/FormatWString.h"
#include "toolbox/ObjectNotFound.h"
#include "toolbox/OperationAborted.h"
#include "toolbox/Utilities.h"

namespace
{

// How the walk in RunCostingActions treats one action of the sequence. The defaults serve an
// action without a table entry: run it if its condition allows, call nothing around it, go on. The
// run flag governs only the DoAction call; before, after and stop take effect even when the action
// itself is left out.
struct SpecialAction
{
    bool run = true;
    bool stop = false;
    void (CDistribution::*before)() = nullptr;
    void (CDistribution::*after)() = nullptr;
};

constexpr int kFeatureTreePage = 7;
constexpr int kWelcomePage = 1;

std::u16string Text(const MsiSmartPtr<MsiRecord>& record, UINT field)
{
    MsiOmegaString text;
    record->GetString(text, field);
    return text.c_str();
}

// A failure of these two raises no box even in a beta build, though a plain log still receives the
// message.
bool IsQuietAction(const std::u16string& action)
{
    return action == u"ZTPaths.91D5760B_F9E8_4332_BFB1_38A4CB799A3E" ||
           action == u"SetZTTartSequence.91D5760B_F9E8_4332_BFB1_38A4CB799A3E";
}

// The Windows Installer 4.5 package for the running system, under the configured folder.
std::u16string MsiEngine45Package(const std::u16string& folder)
{
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    GetVersionExW(&info);
    const WCHAR* file = u"";
    if (info.dwMajorVersion == 5)
    {
        file = info.dwMinorVersion == 1 ? u"WindowsXP-KB942288-v3-x86.exe"
                                        : u"WindowsServer2003-KB942288-v4-x86.exe";
    }
    else if (info.dwMajorVersion == 6)
    {
        file = TavoToolbox::IsWow64() ? u"Windows6.0-KB942288-v2-x64.msu" : u"Windows6.0-KB942288-v2-x86.msu";
    }
    // An empty folder gets no backslash and yields the bare file name; D:\engine on version 5.1
    // gives D:\engine\WindowsXP-KB942288-v3-x86.exe.
    std::u16string path = folder;
    if (!path.empty() && path.back() != u'\\')
    {
        path += u'\\';
    }
    return path + file;
}

}  // namespace

// Walks the sequence table row by row and looks each action up in a small table of exceptions,
// whose hooks tie the distribution's own steps to the package's order. A hook therefore runs only
// if its action has a row with a sequence number.
void CDistribution::RunCostingActions()
{
    DistributionHost& host = LoadHost();
    SetRuntimeProperties();
    std::map<std::u16string, SpecialAction> table;
    // The package's own action is never called; CheckLaunchConditions takes its place, whatever
    // the row's condition says, and ends the walk by throwing when a blocking condition fails.
    table[u"LaunchConditions"] = {false, false, &CDistribution::CheckLaunchConditions, nullptr};
    table[u"CostInitialize"] = {true, false, &CDistribution::MarkVisibleParts,
                                &CDistribution::LoadComponentCostTable};
    table[u"CostFinalize"] = {true, false, nullptr, &CDistribution::RefreshFeatureValidStates};
    // Windows Installer's own validation runs only when it does the costing. Either way this row
    // is the last one handled.
    table[u"InstallValidate"] = {IsMsiCosting(), true, nullptr, nullptr};
    for (const WCHAR* skipped : {u"RemoveExistingProducts", u"WiseStartup", u"WiseAltStartup",
                                 u"WiseSingleFileCheck", u"WiseUpgradeCheck", u"WiseUpgradeCheckEx"})
    {
        table[skipped] = {false, false, nullptr, nullptr};
    }
    const bool plainLog = IsPlainLogSwitch(host.GetCmdLine());
    const bool beta =
        LoadConfig().GetDistributionInfo() != nullptr && LoadConfig().GetDistributionInfo()->IsBeta();

    MsiSmartPtr<MsiView> view = GetDatabase()->OpenView(
        u"SELECT Action, Condition, Sequence FROM InstallExecuteSequence ORDER BY Sequence");
    view->Execute();
    while (MsiSmartPtr<MsiRecord> row = view->Fetch())
    {
        if (IsAbortRequested())
        {
            throw OperationAborted("Distribution", 1527, u"RunCostingActions", u"Costing aborted.");
        }
        if (row->GetInteger(3, MSI_NULL_INTEGER) == MSI_NULL_INTEGER)
        {
            continue;
        }
        const std::u16string action = Text(row, 1);
        const std::u16string condition = Text(row, 2);
        const auto found = table.find(action);
        const SpecialAction entry = found != table.end() ? found->second : SpecialAction{};
        // Comes before the condition is evaluated, so the condition sees whatever the hook changed
        // in the session.
        if (entry.before != nullptr)
        {
            (this->*entry.before)();
        }
        const int result = m_session->EvaluateCondition(condition.c_str());
        // An empty condition evaluates to MSICONDITION_NONE and counts as true; a false or
        // malformed one skips the action. In spec file generation mode no action is called, yet
        // the hooks still run.
        if (entry.run && (result == MSICONDITION_TRUE || result == MSICONDITION_NONE) &&
            !IsSpecFileGenerationMode())
        {
            host.Log(16, 0) << u"***Progress Info*** Start: Calling action " << action << u". "
                            << TavoToolbox::GetTimeString() << ArdoLogOStream::flush;
            // A failed action does not end the load: a MsiInstallerError is reported and the walk
            // goes on, after hook included. Other exceptions leave the method.
            try
            {
                m_session->DoAction(action.c_str());
                host.Log(16, 0) << u"***Progress Info*** End: Calling action " << action << u". "
                                << TavoToolbox::GetTimeString() << ArdoLogOStream::flush;
            }
            catch (const MsiInstallerError& error)
            {
                std::u16string text;
                FormatWString(
                    text,
                    u"Action %s failed with error code %d.\n\nThe installer will continue normally by "
                    u"clicking the OK button, but contact the owner of the action to fix the error.",
                    action.c_str(), static_cast<int>(error.GetErrorCode()));
                if (plainLog)
                {
                    MsiSmartPtr<MsiRecord> message = MsiRecord::Create(1);
                    message->SetString(0, text.c_str());
                    m_session->ProcessMessage(INSTALLMESSAGE_ERROR, message);
                }
                // A beta build says so in a box, logged too; never a modal box where the run's
                // level forbids them (silent, basic without modal boxes).
                if (!IsQuietAction(action) && beta)
                {
                    ShowLoadBox(host, text, u"Action Error", MB_OK);
                }
            }
        }
        if (entry.after != nullptr)
        {
            (this->*entry.after)();
        }
        if (entry.stop)
        {
            break;
        }
    }
    const std::string level = std::to_string(host.GetInstallLevel());
    SetProperty(u"INSTALLLEVEL", std::u16string(level.begin(), level.end()).c_str());
    // A null file name turns Windows Installer's logging off for this process.
    MsiEnableLogW(0, nullptr, 0);
}

// Blocking conditions are all checked before the first warning is shown, so no warning appears for
// a load that is going to be refused. The first false blocking condition throws, and later ones go
// unreported.
void CDistribution::CheckLaunchConditions()
{
    if (IsSpecFileGenerationMode())
    {
        return;
    }
    MsiSmartPtr<MsiDatabase> database = GetDatabase();
    if (!database->TableExists(u"ZTDistributionLaunchCondition"))
    {
        return;
    }
    MsiSmartPtr<MsiView> columns = database->OpenView(u"SELECT * FROM ZTDistributionLaunchCondition");
    columns->Execute();
    // The Type column is optional. Naming it in a query on a table without it would fail, so the
    // columns are counted first; with only Condition and Description every row blocks.
    const bool typed = columns->GetColumnNames()->GetFieldCount() >= 3;
    // Null, 0 and 256 block, 1 and 257 warn further down; a row with another Type is never
    // evaluated.
    MsiSmartPtr<MsiView> failures =
        database->OpenView(typed ? u"SELECT Condition, Description FROM ZTDistributionLaunchCondition WHERE "
                                   u"Type IS NULL OR Type=0 OR "
                                   u"Type=256"
                                 : u"SELECT Condition, Description FROM ZTDistributionLaunchCondition");
    failures->Execute();
    DistributionHost& host = LoadHost();
    while (MsiSmartPtr<MsiRecord> row = failures->Fetch())
    {
        const std::u16string condition = Text(row, 1);
        // Only a definite false counts: an empty or malformed condition lets the load go on.
        if (m_session->EvaluateCondition(condition.c_str()) != MSICONDITION_FALSE)
        {
            continue;
        }
        const std::u16string description = Text(row, 2);
        const CConfigInfo::DistributionInfo* info = LoadConfig().GetDistributionInfo();
        // The description is compared as stored, with its brackets unresolved. Without a
        // configured engine folder the row falls through to the general failure below.
        if (description == u"[StringMSIEngine45Required]" && info != nullptr &&
            !info->GetMsiEngine45RootPath().IsEmpty())
        {
            const std::u16string text =
                FormatSetupString(35, MsiEngine45Package(info->GetMsiEngine45RootPath().GetString()));
            // Outside a silent run the text goes to ShowLoadBox and the exception's texts stay
            // empty; a silent run gets the text in the exception instead.
            if (host.GetCmdLine().m_nUILevel != eUILevelSilent)
            {
                // Level 2 takes the silent path's log line without the box.
                ShowLoadBox(host, text, info->GetTitle(), MB_OK);
                host.CancelLoad();
                RequestAbort();
                throw OperationAborted("Distribution", 5453, u"", u"");
            }
            RequestAbort();
            throw LaunchConditionFailed("Distribution", 5458, condition, text);
        }
        throw LaunchConditionFailed("Distribution", 5471, condition, description);
    }
    if (!typed)
    {
        return;
    }
    MsiSmartPtr<MsiView> warnings = database->OpenView(
        u"SELECT Condition, Description FROM ZTDistributionLaunchCondition WHERE Type IS NOT NULL AND "
        u"(Type=1 OR "
        u"Type=257)");
    warnings->Execute();
    while (MsiSmartPtr<MsiRecord> row = warnings->Fetch())
    {
        if (m_session->EvaluateCondition(Text(row, 1).c_str()) == MSICONDITION_FALSE)
        {
            ShowLaunchConditionWarning(Text(row, 2));
        }
    }
}

// The text is logged in every case, and a silent run does no more. Otherwise the user is asked,
// unless boxes are forbidden. Where the welcome page disables launch warnings, the text goes to
// the cache file instead, if m_bCacheSkipFeatureInfo is set.
void CDistribution::ShowLaunchConditionWarning(const std::u16string& text)
{
    DistributionHost& host = LoadHost();
    host.Log(4, 0) << u"WARNING! " << text << ArdoLogOStream::flush;
    const CArdoCmdLine& cmdLine = host.GetCmdLine();
    if (cmdLine.m_nUILevel == eUILevelSilent)
    {
        return;
    }
    bool disabled = false;
    CConfigInfo::DialogInfo* page = nullptr;
    if (LoadConfig().GetDialogInfo(kWelcomePage, page) && page != nullptr)
    {
        if (auto* welcome = dynamic_cast<CConfigInfo::WelcomeDialogInfo*>(page))
        {
            disabled = welcome->AreLaunchWarningsDisabled();
        }
    }
    if (!disabled)
    {
        // Without modal boxes the warning stays a log line and the load goes on.
        if (!LoadMayShowBoxes(cmdLine))
        {
            return;
        }
        // Anything but OK cancels the load, including the 0 that MessageBoxW returns when it
        // fails.
        if (MessageBoxW(host.GetMainWindow(), text.c_str(), LoadSetupString(192).c_str(),
                        MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK)
        {
            host.CancelLoad();
            RequestAbort();
            throw OperationAborted("Distribution", 5515, u"User canceled after launch condition warning",
                                   u"Initialization aborted.");
        }
        return;
    }
    if (cmdLine.m_bCacheSkipFeatureInfo)
    {
        host.AddCacheFileElement(
            u"featureInfo",
            {{u"header", LoadSetupString(192)}, {u"source", u"ZTDistributionLaunchCondition"}}, text.c_str());
        host.WriteCacheFile();
    }
}

// Fills the feature tree, then records for each part whether it has a visible feature. With no
// distribution record the tree is still built and only the marking is left out.
void CDistribution::MarkVisibleParts()
{
    DistributionHost& host = LoadHost();
    FeatureTreePopulate(host.GetFeatureHost());
    ZTDistributionInfo* record = GetDistributionRecord();
    if (record == nullptr)
    {
        return;
    }
    try
    {
        // Asked once for all parts: if the feature tree page is not used, every part found is
        // marked 0, even one with visible features.
        const bool treeUsed = host.IsDialogEnabled(kFeatureTreePage, true, true);
        for (size_t i = 0; i < record->GetPartCount(); ++i)
        {
            ZTDistributionInfo::PartEntry& entry = record->GetPart(i);
            try
            {
                CPart& part = GetPartByProductCode(entry.GetProductCode());
                entry.SetPartOfVisibleProduct(treeUsed && part.HasVisibleFeature() ? 1 : 0);
            }
            catch (const ObjectNotFound&)
            {
                // A part its population rejected keeps its entry, not visible.
            }
        }
    }
    catch (...)
    {
        host.Log(2, 0) << u"Error: Exception in function " << u"CDistribution::FeatureTreePopulate" << u"\n"
                       << ArdoLogOStream::flush;
        throw;
    }
}

// Called after CostFinalize, so each feature, taken in tree order, asks for its valid states with
// the costing done. Without a tree it does nothing.
void CDistribution::RefreshFeatureValidStates()
{
    if (GetFeatureTree() == nullptr)
    {
        return;
    }
    for (CFeature* feature = GetFeatureTree()->GetRoot(); feature != nullptr;
         feature = feature->GetNextInTree())
    {
        feature->QueryValidStates();
    }
}

// Under Windows Installer's costing the table is not read. If the package has no such table,
// LoadTable logs that and leaves its entries empty.
void CDistribution::LoadComponentCostTable()
{
    if (!IsMsiCosting())
    {
        m_componentCosts.LoadTable(*this);
    }
}
