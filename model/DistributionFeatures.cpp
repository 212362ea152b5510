// The distribution's operations over its feature tree: building it, finding features, the
// conditions that can show a feature, the RVK switch-off test and the component costs.
#include "model/DistributionFeatures.h"

#include "config/ArdoLogOStream.h"
#include "model/CBrokenDependency.h"
#include "model/CFeature.h"
#include "model/CFeatureSubsetTable.h"
#include "model/CFeatureTree.h"
#include "model/CPart.h"
#include "model/CZtDependencyRow.h"
#include "model/FeatureHost.h"
#include "model/FeatureQueries.h"
#include "model/PartHost.h"
#include "model/PartUpgrade.h"
#include "msi/InstallerError.h"
#include "sysinfo/ZTDependencyInfo.h"
#include "sysinfo/ZTPartInfo.h"
#include "toolbox/FormatWString.h"
#include "toolbox/ObjectNotFound.h"
#include "toolbox/Utilities.h"

using featurequery::Parameters;
using featurequery::Text;

DistributionFeatures::~DistributionFeatures()
{
    ReleaseFeatures();
}

// After this FindFeature throws until a tree is populated again, while the subset table is created
// anew on the next request.
void DistributionFeatures::ReleaseFeatures()
{
    // The records before the features they are attached to, the tree before the rows.
    m_brokenDependencies.clear();
    m_featureSubsets.reset();
    m_featureTree.reset();
    m_dependencyRows.clear();
}

void DistributionFeatures::FeatureTreePopulate(FeatureHost& host)
{
    host.Log(16, 0) << u"***Progress Info*** At the beginning of the CDistribution::FeatureTreePopulate. "
                    << TavoToolbox::GetTimeString() << ArdoLogOStream::flush;
    auto tree = std::make_shared<CFeatureTree>(*m_host, host);
    // The tree is stored before it is filled, so a FindFeature call made during Populate reaches
    // it.
    m_featureTree = tree;
    {
        // Two progress lines for each feature, and only reads of the package meanwhile.
        const ArdoLogOStream::Hold held(host.Log(16, 0));
        tree->Populate(m_host->GetSession());
    }
    host.Log(16, 0) << u"***Progress Info*** End: CDistribution::FeatureTreePopulate. "
                    << TavoToolbox::GetTimeString() << ArdoLogOStream::flush;
}

// The table is created on first use. Don't keep the reference across ReleaseFeatures, which drops
// the table.
CFeatureSubsetTable& DistributionFeatures::GetFeatureSubsetTable()
{
    if (m_featureSubsets == nullptr)
    {
        m_featureSubsets = std::make_shared<CFeatureSubsetTable>();
    }
    return *m_featureSubsets;
}

CFeature* DistributionFeatures::FindFeature(const WCHAR* key) const
{
    if (m_featureTree == nullptr)
    {
        throw ObjectNotFound("FeatureTree", 332, typeid(CFeature), u"Key", key,
                             u"In call to CFeatureTree::FindFeature");
    }
    return m_featureTree->FindFeature(key);
}

// Tells whether the feature can become selectable and visible, itself and through all its
// ancestors. Conditions are not evaluated; it is enough that a suitable row exists. With level 0
// and display 0, for example, it takes a Condition row with a level above 0 and a ZTFeatureDisplay
// row with a display above 0.
bool DistributionFeatures::FeatureHasConditions(const CFeature& feature, int* display)
{
    MsiSmartPtr<MsiDatabase> database = m_host->GetDatabase();
    const MsiSmartPtr<MsiRecord> key = Parameters(feature.GetKey());
    if (feature.GetLevel() == 0)
    {
        // Opening a view on a table the package lacks would fail, so its presence is tested first.
        if (!database->TableExists(u"Condition"))
        {
            return false;
        }
        MsiSmartPtr<MsiView> view =
            database->OpenView(u"SELECT Level FROM Condition WHERE Level > 0 AND Feature_ = ?");
        view->Execute(key);
        if (!view->Fetch())
        {
            return false;
        }
    }
    if (feature.GetDisplay() != 0)
    {
        if (display != nullptr)
        {
            *display = feature.GetDisplay();
        }
    }
    else
    {
        if (!database->TableExists(u"ZTFeatureDisplay"))
        {
            return false;
        }
        MsiSmartPtr<MsiView> view =
            database->OpenView(u"SELECT Display FROM ZTFeatureDisplay WHERE Display > 0 AND Feature_ = ?");
        view->Execute(key);
        // The first row fetched supplies the display number; its condition is not looked at.
        MsiSmartPtr<MsiRecord> row = view->Fetch();
        if (!row)
        {
            return false;
        }
        if (display != nullptr)
        {
            *display = row->GetInteger(1, 0);
        }
    }
    // The parents are asked without display, so the number stays that of the feature first asked
    // about. It may have been written even when a parent then makes the result false.
    return feature.GetParent() == nullptr || FeatureHasConditions(*feature.GetParent(), nullptr);
}

// A feature counts as switched off when one of its conditions mentions the marker property and
// also holds in the current session. Distributions not built by RVK skip the queries.
bool DistributionFeatures::IsFeatureDisabledByRVK(const CFeature& feature)
{
    if (!m_host->IsRVKBuiltDist())
    {
        return false;
    }
    MsiSmartPtr<MsiDatabase> database = m_host->GetDatabase();
    if (!database->TableExists(u"Condition"))
    {
        return false;
    }
    MsiSmartPtr<MsiView> view = database->OpenView(u"SELECT `Condition` FROM `Condition` WHERE `Feature_`=?");
    view->Execute(Parameters(feature.GetKey()));
    while (MsiSmartPtr<MsiRecord> row = view->Fetch())
    {
        const std::u16string condition = Text(row, 1);
        // The text is searched first, so conditions without the marker are not evaluated and
        // cannot switch the feature off here.
        if (condition.find(u"ZTRVK_DISABLED_THIS_FEATURE") != std::u16string::npos &&
            m_host->GetSession()->EvaluateCondition(condition.c_str()) == MSICONDITION_TRUE)
        {
            return true;
        }
    }
    return false;
}

DistributionFeatures::EnumComponentCostsFunc DistributionFeatures::GetEnumComponentCosts()
{
    // msi.dll is loaded already; it is not loaded for this.
    const FARPROC function = GetProcAddress(GetModuleHandleW(u"msi.dll"), "MsiEnumComponentCostsW");
    return reinterpret_cast<EnumComponentCostsFunc>(reinterpret_cast<void*>(function));
}

// Calls take once for each volume the component touches, with costs in bytes, and returns 0 at the
// end of the list. On an error the volumes already passed to take are not withdrawn.
UINT DistributionFeatures::EnumerateComponentCosts(
    const WCHAR* component, int state, EnumComponentCostsFunc enumerate,
    const std::function<void(const std::u16string& root, long long cost, long long temporary)>& take)
{
    if (enumerate == nullptr)
    {
        // Without the enumeration nothing can be costed: the caller hears why.
        return ERROR_PROC_NOT_FOUND;
    }
    const MSIHANDLE session = m_host->GetSession()->GetHandle();
    std::u16string drive(16, u'\0');
    for (DWORD index = 0;;)
    {
        // The call overwrites size with the length it wrote or needs, so the capacity is set again
        // on each pass.
        DWORD size = static_cast<DWORD>(drive.size());
        int cost = 0;
        int temporary = 0;
        const UINT result = enumerate(session, component, index, static_cast<INSTALLSTATE>(state),
                                      drive.data(), &size, &cost, &temporary);
        if (result == ERROR_MORE_DATA)
        {
            // The index stays the same, so the retry asks for the same volume with a larger
            // buffer.
            drive.resize(drive.size() * 2);
            continue;
        }
        if (result == ERROR_NO_MORE_ITEMS)
        {
            return 0;
        }
        if (result != ERROR_SUCCESS)
        {
            return result;
        }
        // The buffer keeps its full length, so the copy stops at the terminator. A name such as
        // "C:" gets its backslash, which gives one spelling of the map key.
        std::u16string root(drive.c_str());
        if (root.empty() || root.back() != u'\\')
        {
            root += u'\\';
        }
        // Windows Installer counts in units of 512 bytes, so a cost of 8 becomes 4096. Widening
        // comes before the multiplication because 4194304 units, 2 GB, would already overflow an
        // int.
        take(root, static_cast<long long>(cost) * 512, static_cast<long long>(temporary) * 512);
        ++index;
    }
}

// The volumes stay in the map with zero bytes. Call this before a new round, since
// AccumulateVolumeCosts adds to what is there.
void DistributionFeatures::ResetVolumeCosts(VolumeCostMap& volumes) const
{
    for (auto& [volume, bytes] : volumes)
    {
        bytes = 0;
    }
}

// Adds one component's cost in the given state to its volumes, using either Windows Installer's
// enumeration or the package's ZTComponentCost table. A volume not yet in the map starts at zero.
UINT DistributionFeatures::AccumulateVolumeCosts(VolumeCostMap& volumes, const WCHAR* component, int state,
                                                 EnumComponentCostsFunc enumerate)
{
    // The states 1 to 4 are advertised, absent, local and source; others cost nothing and are no
    // error.
    if (state < 1 || state > 4)
    {
        return 0;
    }
    if (m_host->IsMsiCosting())
    {
        return EnumerateComponentCosts(component, state, enumerate,
                                       [&](const std::u16string& root, long long cost, long long)
                                       { volumes[root] += cost; });
    }
    // The table holds costs of local files, so the other states add nothing on this path.
    if (state != 3)
    {
        return 0;
    }
    MsiSmartPtr<MsiDatabase> database = m_host->GetDatabase();
    MsiSmartPtr<MsiView> view = database->OpenView(
        u"SELECT Component.Directory_, ZTComponentCost.FileCostsIn4KB FROM Component, "
        u"ZTComponentCost WHERE ZTComponentCost.Component_=Component.Component AND "
        u"Component.Component=?");
    view->Execute(Parameters(component));
    // A component without a cost row adds nothing, and the result is still 0.
    if (MsiSmartPtr<MsiRecord> row = view->Fetch())
    {
        std::u16string volume;
        try
        {
            MsiOmegaString target;
            m_host->GetSession()->GetTargetPath(target, Text(row, 1).c_str());
            // The first two characters give the drive: "D:\Product\" becomes "D:\", the same form
            // as the keys from the enumeration.
            volume = std::u16string(target.c_str()).substr(0, 2) + u"\\";
        }
        catch (const MsiInstallerError&)
        {
            // If the installer cannot resolve the directory, the cost is charged to drive C and
            // not lost.
            volume = u"C:\\";
        }
        // The column counts blocks of 4 KB: a value of 3 adds 12288 bytes. An empty cell counts as
        // 0.
        volumes[volume] += static_cast<long long>(row->GetInteger(2, 0)) * 4096;
    }
    return 0;
}

CPart* DistributionFeatures::GetDependencyListEntry(const WCHAR* upgradeCode, size_t n) const
{
    const std::u16string_view code(upgradeCode != nullptr ? upgradeCode : u"");
    for (size_t i = 0; i < m_host->GetPartCount(); ++i)
    {
        CPart* part = m_host->GetPart(i);
        // The counter goes down only when the code matches, so n = 1 skips the first matching part
        // and returns the second. A caller can raise n until it gets nullptr.
        if (part->GetUpgradeCode() == code && n-- == 0)
        {
            return part;
        }
    }
    return nullptr;
}

// For each part that may be installed, looks at the installed products it replaces and at the
// products depending on them. A dependent that the new part cannot serve goes into a record
// attached to the part's features. Dependents it can serve may instead cause features of the part
// to be enabled.
void DistributionFeatures::FindBrokenDependencies()
{
    m_brokenDependencies.clear();
    // A product that some part of the distribution replaces.
    auto replacedByDistribution = [this](const std::u16string& productCode)
    {
        for (size_t p = 0; p < m_host->GetPartCount(); ++p)
        {
            const CPart::UpgradeInfo* info = m_host->GetPart(p)->GetUpgradeInfo();
            for (size_t i = 0; info != nullptr && i < info->GetReplacedPartCount(); ++i)
            {
                if (info->GetReplacedPart(i).ProductCode == productCode)
                {
                    return true;
                }
            }
        }
        return false;
    };
    for (size_t p = 0; p < m_host->GetPartCount(); ++p)
    {
        CPart* part = m_host->GetPart(p);
        const CPart::UpgradeInfo* info = part->GetUpgradeInfo();
        if (info == nullptr || !info->IsInstallAllowed())
        {
            continue;
        }
        auto record = std::make_shared<CBrokenDependency>(part);
        for (size_t r = 0; r < info->GetReplacedPartCount(); ++r)
        {
            ZTPartInfo* replaced =
                ZTPartList::Instance().FindPart(info->GetReplacedPart(r).ProductCode.c_str());
            // A replaced product absent from the registered parts has no known dependents to
            // check.
            if (replaced == nullptr)
            {
                continue;
            }
            for (size_t d = 0; d < replaced->GetDependentCount(); ++d)
            {
                ZTPartInfo* dependent = replaced->GetDependent(d);
                ZTDependencyTargetInfo* target = replaced->GetDependentTarget(d);
                const WCHAR* feature = target->GetFeature() != nullptr ? target->GetFeature() : u"";
                // A dependency matters only while the dependent feature is installed locally and
                // its product stays. A dependent that some part of the distribution replaces goes
                // away itself and cannot be broken.
                if (MsiQueryFeatureStateW(dependent->GetProductCode(), feature) != INSTALLSTATE_LOCAL ||
                    replacedByDistribution(dependent->GetProductCode()))
                {
                    continue;
                }
                const WCHAR* subset =
                    target->GetFeatureSubset() != nullptr ? target->GetFeatureSubset() : u"";
                // The new part serves the dependent when its upgrade code, version and language
                // match and it has the needed subset; an empty subset asks for no particular
                // features.
                if (target->Matches(part->GetUpgradeCode().c_str(), part->GetProductVersion().c_str(),
                                    part->GetLanguage()) &&
                    (*subset == 0 || part->HasFeatureSubset(subset)))
                {
                    // A matching part is not enough if the needed features stay unselected, so
                    // they are enabled here, with the dependent named as the reason. This applies
                    // when the dependency's condition holds and the part is selected for
                    // installation.
                    if (target->GetConditionEval() && part->IsSelectedForInstall())
                    {
                        std::u16string reason;
                        FormatWString(reason, u"feature %s in product %s (ProductCode=%s)", feature,
                                      dependent->GetProductName(), dependent->GetProductCode());
                        part->EnableFeaturesForInstalledDependents(subset, reason.c_str());
                    }
                    continue;
                }
                record->AddDependency(dependent, *m_host);
            }
        }
        if (record->GetRowCount() == 0)
        {
            continue;
        }
        // The list owns the record; the features below receive a plain pointer, so the record must
        // be stored here to outlive this pass.
        m_brokenDependencies.push_back(record);
        for (CFeature* feature : part->GetFeatures())
        {
            feature->AddBrokenDependency(record.get());
        }
    }
}
