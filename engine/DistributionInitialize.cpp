// The distribution's initialisation: the thirteen named steps with the progress callback and the
// abort test after each, core parts, the install level, the last step's tasks, the feature-state
// dump, conditions over feature states and spec-file generation.
#include "config/ArdoLogOStream.h"
#include "config/CArdoCmdLine.h"
#include "config/CSpecFileProcessor.h"
#include "config/DistributionInfo.h"
#include "config/PageConfigs.h"
#include "engine/CDistribution.h"
#include "engine/DistributionErrors.h"
#include "engine/DistributionHost.h"
#include "engine/SetupStrings.h"
#include "model/CFeature.h"
#include "model/CFeatureTree.h"
#include "model/CPart.h"
#include "model/CPatch.h"
#include "model/FeatureHost.h"
#include "msi/InstallerError.h"
#include "toolbox/ObjectNotFound.h"
#include "toolbox/OperationAborted.h"
#include "toolbox/PriorOperationRequired.h"
#include "toolbox/SystemUtilities.h"
#include "toolbox/Utilities.h"

namespace
{

// One row of the initialisation table: the name is what the log lines show and what Initialize
// compares to pick their wording, and the operation is a member pointer it calls on its own
// object.
struct Step
{
    const WCHAR* name;
    void (CDistribution::*operation)();
};

// The rows run strictly from top to bottom, and a step may rely on what the earlier ones left
// behind. ProcessMiscellaneousTasks stays last so that the feature states it logs are those after
// the install level and the dependency steps. Each row also adds one unit of progress, so adding
// or removing a row changes the total that Initialize reports.
constexpr Step kSteps[] = {
    {u"StartMSIService", &CDistribution::StartMSIService},
    {u"SetPropertyValues", &CDistribution::SetPropertyValues},
    {u"UpdateSystemWideLoggingInInitialization", &CDistribution::UpdateSystemWideLoggingInInitialization},
    {u"ResolveCoreParts", &CDistribution::ResolveCoreParts},
    {u"RunCostingActions", &CDistribution::RunCostingActions},
    {u"ValidateZTPathDirAndSysFolderProps", &CDistribution::ValidateZTPathDirAndSysFolderProps},
    {u"ValidateFeatureTree", &CDistribution::ValidateFeatureTree},
    {u"PopulateZtDependencyInfo", &CDistribution::PopulateZtDependencyInfo},
    {u"PopulateZtMissingSoftDependencyInfo", &CDistribution::PopulateZtMissingSoftDependencyInfo},
    {u"SetInitialInstallLevel", &CDistribution::SetInitialInstallLevel},
    {u"ResolveDependencies", &CDistribution::ResolveDependencies},
    {u"FindBrokenDependencies", &CDistribution::FindBrokenDependencies},
    {u"ProcessMiscellaneousTasks", &CDistribution::ProcessMiscellaneousTasks},
};

constexpr int kFastStartupPage = 14;

// Digits and the minus sign are ASCII, so widening char by char is exact: -1 becomes "-1".
std::u16string NumberText(int value)
{
    const std::string text = std::to_string(value);
    return std::u16string(text.begin(), text.end());
}

// Decides where a feature key ends inside a condition. ASCII is tested directly, so the C locale
// affects only characters above 0x7F; a space, an operator or a hyphen ends the key.
bool IsKeyCharacter(WCHAR c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.' ||
           c == u'_' || (c > 0x7F && iswalnum(c));
}

}  // namespace

// Turns a missing SetInstallContext into an exception, so callers can use the reference without a
// null test of their own.
DistributionHost& CDistribution::LoadHost() const
{
    if (m_installHost == nullptr)
    {
        throw PriorOperationRequired("Distribution", 0, u"CDistribution::SetInstallContext",
                                     u"CDistribution::Initialize", u"%1 must be called before calling %2");
    }
    return *m_installHost;
}

CConfigInfo& CDistribution::LoadConfig() const
{
    if (m_installConfig == nullptr)
    {
        throw PriorOperationRequired("Distribution", 0, u"CDistribution::SetInstallContext",
                                     u"CDistribution::Initialize", u"%1 must be called before calling %2");
    }
    return *m_installConfig;
}

// Runs the step table under a progress count: 4 units at the start, 1 for each of the 13 steps and
// 3 at the end, 20 in all. The callback may be null. An exception from a step passes straight
// through, so the closing units, the fast-startup setup and the end time in the detailed log are
// reached only when every step succeeded.
void CDistribution::Initialize(ProgressCallback callback, void* context)
{
    DistributionHost& host = LoadHost();
    host.Log(16, 0) << u"***Progress Info*** Entering CDistribution::Initialize. "
                    << TavoToolbox::GetTimeString() << ArdoLogOStream::flush;
    if (IsSpecFileGenerationMode())
    {
        CSpecFileProcessor* spec = host.GetFeatureHost().GetSpecFileProcessor();
        if (spec != nullptr)
        {
            WCHAR full[MAX_PATH] = {};
            const std::u16string& wanted = host.GetCmdLine().m_strGeneratedSpecFile;
            // The call returns 0 on failure and the needed size, at least MAX_PATH, when the
            // buffer is too small. In both cases the path is used as it was given on the command
            // line.
            const DWORD length = GetFullPathNameW(wanted.c_str(), MAX_PATH, full, nullptr);
            spec->CreateOutputFile(length > 0 && length < MAX_PATH ? full : wanted.c_str());
        }
    }
    if (callback != nullptr)
    {
        callback(context, 4);
    }
    for (const Step& step : kSteps)
    {
        // The view makes this a comparison of text; comparing the bare pointers would compare
        // addresses.
        const bool costing = std::u16string_view(step.name) == u"RunCostingActions";
        host.Log(16, 0) << (costing ? u"***Progress Info*** Entering method "
                                    : u"***Progress Info*** Start: Calling method ")
                        << step.name << u". " << TavoToolbox::GetTimeString() << ArdoLogOStream::flush;
        (this->*step.operation)();
        if (callback != nullptr)
        {
            callback(context, 1);
        }
        // An abort is noticed only between steps, so a running step finishes first and its
        // progress unit is already reported. The test also follows the last step, so a late
        // request still ends the load.
        if (IsAbortRequested())
        {
            throw OperationAborted("Distribution", 1311, u"CDistribution::Initialize",
                                   u"Initialization aborted.");
        }
        host.Log(16, 0) << (costing ? u"***Progress Info*** Exiting method "
                                    : u"***Progress Info*** End: Calling method ")
                        << step.name << u". " << TavoToolbox::GetTimeString() << ArdoLogOStream::flush;
    }

    // Stays 0 when the configuration lacks the page or holds it as another dialog type.
    int checkboxDefault = 0;
    CConfigInfo::DialogInfo* page = nullptr;
    if (LoadConfig().GetDialogInfo(kFastStartupPage, page) && page != nullptr)
    {
        if (auto* fastStartup = dynamic_cast<CConfigInfo::WinFastStartupDialogInfo*>(page))
        {
            checkboxDefault = fastStartup->GetCheckboxDefaultState() ? 1 : 0;
        }
    }
    m_fastStartup.SetConfiguration(host.IsDialogEnabled(kFastStartupPage, false, true), checkboxDefault != 0,
                                   IsRunningInTavoSuite());

    if (callback != nullptr)
    {
        callback(context, 3);
    }
    host.Log(16, 0) << u"***Progress Info*** Exiting CDistribution::Initialize. "
                    << TavoToolbox::GetTimeString() << ArdoLogOStream::flush;
    host.SetDetailedLogInitializationEndTime();
}

// Collects the conflicts of all parts and patches before throwing, so a single error reports them
// together.
void CDistribution::ResolveCoreParts()
{
    std::vector<std::u16string> conflicts;
    for (const std::shared_ptr<CPart>& part : m_parts)
    {
        part->ResolveCorePart(*this, conflicts);
    }
    for (const PatchEntry& entry : m_patches)
    {
        entry.patch->ResolveCorePatch(*this, conflicts);
    }
    if (!conflicts.empty())
    {
        throw MultipleCoreParts("Distribution", 1929, std::move(conflicts));
    }
}

// Spec-file generation takes the features' own preparation instead of a level, so INSTALLLEVEL is
// not set here in that mode. Otherwise the level is only recorded, in the property and the
// session; applying it to the tree is left to a later SetInstallLevel call without noApply.
void CDistribution::SetInitialInstallLevel()
{
    if (IsSpecFileGenerationMode())
    {
        ApplySpecFileFeatureDefaults();
        return;
    }
    SetInstallLevel(LoadHost().GetInstallLevel(), true, false);
}

// Records the level and applies it to the tree only when that is still due. Say 100 is applied and
// then 200 is set with noApply: the applied flag is cleared and 200 becomes the last level. A
// following call with 200 and no noApply finds the level unchanged but the flag still false, so
// the tree is updated; repeating that call does nothing unless a feature reports a change.
void CDistribution::SetInstallLevel(int level, bool noApply, bool noSession)
{
    if (!noSession)
    {
        SetProperty(u"INSTALLLEVEL", NumberText(level).c_str());
        m_session->SetInstallLevel(level);
    }
    bool changed = level != m_lastInstallLevel;
    // Features altered since the last application make it due again even at the same level. The
    // walk stops at the first one, and is skipped when the level itself differs.
    for (CFeature* feature = GetFeatureTree() != nullptr ? GetFeatureTree()->GetRoot() : nullptr;
         feature != nullptr && !changed; feature = feature->GetNextInTree())
    {
        changed = feature->IsChanged();
    }
    if (changed)
    {
        m_installLevelApplied = false;
    }
    m_lastInstallLevel = level;
    SetCurrentInstallLevel(level);
    if (noApply || m_installLevelApplied)
    {
        return;
    }
    if (GetFeatureTree() != nullptr && GetFeatureTree()->GetRoot() != nullptr)
    {
        GetFeatureTree()->GetRoot()->ApplyInstallLevel(level);
    }
    m_installLevelApplied = true;
}

// The three tasks run in every load. The state dump below them needs logging on, the modes given
// exactly as "l*v", the cost log switch and a feature tree.
void CDistribution::ProcessMiscellaneousTasks()
{
    ReadHideDialogConditions();
    ReadLicenseAgreementTables();
    DecideProductInstallerCaching();
    const CArdoCmdLine& cmdLine = LoadHost().GetCmdLine();
    if (!cmdLine.m_bLog || cmdLine.m_strLogModes != u"l*v" || !cmdLine.m_bCostLog ||
        GetFeatureTree() == nullptr)
    {
        return;
    }
    DistributionHost& host = LoadHost();
    const ArdoLogOStream::Hold held(host.Log(16, 0));  // three lines for each feature
    host.Log(16, 0) << u"***Start: Feature States***" << TavoToolbox::GetTimeString()
                    << ArdoLogOStream::flush;
    for (CFeature* feature = GetFeatureTree()->GetRoot(); feature != nullptr;
         feature = feature->GetNextInTree())
    {
        host.Log(16, 0) << feature->GetKey() << ArdoLogOStream::flush;
        host.Log(16, 0) << u"\t\t\tCurrent State: " << GetInstallStateName(feature->GetCurrentState())
                        << ArdoLogOStream::flush;
        host.Log(16, 0) << u"\t\t\tAction State: " << GetInstallStateName(feature->GetActionState())
                        << ArdoLogOStream::flush;
    }
    host.Log(16, 0) << u"***End: Feature States***" << TavoToolbox::GetTimeString() << ArdoLogOStream::flush;
}

// Replaces feature markers by state numbers before the session evaluates the text: &Key gives the
// action state, !Key the current state. With action state 3 and current state 2, "&Main=3 AND
// !Main=2" becomes "3=3 AND 2=2". A null condition is evaluated as empty text, and the session
// must already be open.
int CDistribution::EvaluateCondition(const WCHAR* condition)
{
    std::u16string text = condition != nullptr ? condition : u"";
    // The second pass reads the text the first one produced. That is harmless, because an inserted
    // number contains neither marker nor quote.
    for (const WCHAR marker : {u'&', u'!'})
    {
        bool quoted = false;
        for (size_t at = 0; at < text.size();)
        {
            const WCHAR c = text[at];
            if (c == u'"')
            {
                // A literal keeps its text: "A&B" is a name, never a feature's state.
                quoted = !quoted;
                ++at;
                continue;
            }
            if (quoted || c != marker)
            {
                ++at;
                continue;
            }
            // Takes the longest run of key characters, so "&Main.Sub=3" looks up "Main.Sub" and
            // never falls back to "Main".
            size_t end = at + 1;
            while (end < text.size() && IsKeyCharacter(text[end]))
            {
                ++end;
            }
            const std::u16string key = text.substr(at + 1, end - at - 1);
            CFeature* feature = nullptr;
            if (!key.empty() && GetFeatureTree() != nullptr)
            {
                try
                {
                    feature = GetFeatureTree()->FindFeature(key.c_str());
                }
                catch (const ObjectNotFound&)
                {
                    feature = nullptr;
                }
            }
            // Without a matching feature the marker and its name stay in the text for the session
            // to evaluate.
            if (feature == nullptr)
            {
                ++at;
                continue;
            }
            const int state = marker == u'&' ? feature->GetActionState() : feature->GetCurrentState();
            const std::u16string number = NumberText(state);
            text.replace(at, end - at, number);
            // Continues behind the inserted number, not at the old end: when "&Main" shrinks to
            // "3", the next unread character is at + 1, not at + 5.
            at += number.size();
        }
    }
    return static_cast<int>(m_session->EvaluateCondition(text.c_str()));
}

// Copies each feature's action state from the tree to the session. The pending flag is cleared
// first, even when there is no tree. The handler sits inside the loop so that one rejected feature
// does not keep the later ones from being sent.
void CDistribution::PushFeatureStatesToSession()
{
    m_featureStatesPending = false;
    if (GetFeatureTree() == nullptr)
    {
        return;
    }
    for (CFeature* feature = GetFeatureTree()->GetRoot(); feature != nullptr;
         feature = feature->GetNextInTree())
    {
        try
        {
            m_session->SetFeatureState(feature->GetKey().c_str(),
                                       static_cast<INSTALLSTATE>(feature->GetActionState()));
        }
        catch (const MsiInstallerError&)
        {
            // A fake feature the package does not know.
        }
    }
}

// The configuration and the command line supply only the names; the values come from GetProperty,
// so they are the current ones. A name already in the map keeps its value, which covers both the
// caller's entries and a name that appears in both sources.
void CDistribution::CollectMergedPropertyValues(NameValueMap& values)
{
    auto take = [&](const std::u16string& name)
    {
        if (values.find(name) == values.end())
        {
            std::u16string value;
            GetProperty(name.c_str(), value);
            values.emplace(name, std::move(value));
        }
    };
    if (CConfigInfo::DistributionInfo* info = LoadConfig().GetDistributionInfo())
    {
        for (const auto& [name, value] : info->GetMergedProperties())
        {
            take(name);
        }
    }
    for (const auto& [name, value] : LoadHost().GetCmdLine().m_properties)
    {
        take(name);
    }
}

void CDistribution::ApplySpecFileFeatureDefaults()
{
    if (GetFeatureTree() != nullptr && GetFeatureTree()->GetRoot() != nullptr)
    {
        GetFeatureTree()->GetRoot()->PrepareForSpecFileGeneration();
    }
}

// Recorded errors are thrown before the message box, so the user sees it only when there were
// none. The box has no owner window and blocks until it is closed.
void CDistribution::FinishSpecFileGeneration()
{
    if (CSpecFileProcessor* spec = LoadHost().GetFeatureHost().GetSpecFileProcessor())
    {
        spec->ThrowIfErrors();
    }
    const std::u16string caption =
        LoadConfig().GetDistributionInfo() != nullptr ? LoadConfig().GetDistributionInfo()->GetTitle() : u"";
    MessageBoxW(nullptr, LoadSetupString(5004).c_str(), caption.c_str(), MB_OK);
}
