// A part and its features: the features it installs and the part action their states give.
#include "config/CArdoCmdLine.h"
#include "config/ConfigHost.h"
#include "model/CFeature.h"
#include "model/CFeatureSubsetTable.h"
#include "model/CPart.h"
#include "model/PartErrors.h"
#include "model/PartUpgrade.h"
#include "sysinfo/ZTPartInfo.h"

// Holds a part's features and derives from their states what the run does with the part.
// UpdatePartAction works out m_partAction, and the queries that depend on it call it first, so
// they follow the current selection. An outside-installer part accepts a single feature; a second
// one raises Mult3rdPartyFeatures. The subset methods match names against m_featureSubsets and can
// switch features on for products already installed.
void CPart::AddFeature(CFeature* feature)
{
    if (m_isOutsideInstaller && !m_features.empty())
    {
        throw Mult3rdPartyFeatures("Part", 616, m_productName, m_productCode);
    }
    m_features.push_back(feature);
}

bool CPart::HasVisibleFeature() const
{
    for (const CFeature* feature : m_features)
    {
        if (!feature->IsHidden(false))
        {
            return true;
        }
    }
    return false;
}

// Results are 1 for removals only, 2 for nothing to do and 3 for an install. A value of 4 is kept
// as it is. One installing or newly advertised feature outweighs any removals, so the loop stops
// at 3.
void CPart::UpdatePartAction()
{
    if (m_partAction == 4)
    {
        return;
    }
    m_partAction = 2;
    if (m_upgradeInfo == nullptr || !m_upgradeInfo->IsInstallAllowed())
    {
        return;
    }
    // In a reinstall or upgrade mode 3, a feature that stays installed (action 3, current 3) still
    // makes the part run.
    const bool reinstall =
        (m_partInfo != nullptr && m_partInfo->GetOwner()->GetHost().GetCmdLine().m_bReinstall) ||
        m_upgradeInfo->GetUpgradeMode() == 3;
    for (const CFeature* feature : m_features)
    {
        if (m_partAction == 3)
        {
            break;
        }
        if (feature->GetLevel() == 0)
        {
            continue;
        }
        const int action = feature->GetActionState();
        const int current = feature->GetCurrentState();
        const bool installs = action == 3 || action == 4 || action == 5;
        if (action != current)
        {
            if (installs || action == 1)
            {
                m_partAction = 3;
            }
            else if (action == 2 && m_partAction == 2 &&
                     !feature->IsFakeType(CFeature::OutsideInstallerFeature))
            {
                m_partAction = 1;
            }
        }
        else if (reinstall && installs)
        {
            m_partAction = 3;
        }
    }
}

bool CPart::IsSelectedForInstall()
{
    UpdatePartAction();
    return m_partAction == 3 || m_partAction == 4;
}

bool CPart::IsRemovingFeaturesOnly()
{
    UpdatePartAction();
    return m_partAction == 1;
}

bool CPart::HasAction()
{
    UpdatePartAction();
    return m_partAction != 2;
}

bool CPart::IsUpgradeInstall()
{
    return IsSelectedForInstall() && m_upgradeInfo != nullptr && m_upgradeInfo->ReplacesOlderVersion();
}

// The system's part list is searched once; -1 means not asked yet, and the 0 or 1 found then
// stays.
bool CPart::IsRegisteredProduct()
{
    if (m_registeredProduct == -1)
    {
        m_registeredProduct = ZTPartList::Instance().FindPart(m_productCode.c_str()) != nullptr ? 1 : 0;
    }
    return m_registeredProduct == 1;
}

// Matches the full name or the name without its last dot suffix: "core.2" also finds "core", while
// ".2" has no base and matches only itself.
bool CPart::HasFeatureSubset(const WCHAR* name) const
{
    if (name == nullptr)
    {
        throw static_cast<HRESULT>(E_FAIL);
    }
    const std::u16string wanted(name);
    const size_t dot = wanted.rfind(u'.');
    const std::u16string base =
        dot != std::u16string::npos && dot > 0 ? wanted.substr(0, dot) : std::u16string();
    for (const FeatureSubsetEntry* entry : m_featureSubsets)
    {
        if (entry->key == wanted || (!base.empty() && entry->key == base))
        {
            return true;
        }
    }
    return false;
}

void CPart::EnableFeaturesForInstalledDependents(const WCHAR* name, const WCHAR* dependent)
{
    if (name == nullptr)
    {
        throw static_cast<HRESULT>(E_FAIL);
    }
    const std::u16string key(name);
    if (key.empty() && m_featureSubsets.size() >= 2 && m_skip271DepCode)
    {
        return;
    }
    for (const FeatureSubsetEntry* entry : m_featureSubsets)
    {
        if (entry->key != key || !entry->resolved)
        {
            continue;
        }
        for (const auto& [feature, attributes] : *entry->resolved)
        {
            const int action = feature->GetActionState();
            // These features are being installed already, so only the others are requested and
            // reported.
            if (action == 3 || action == CFeature::kDefault)
            {
                continue;
            }
            WriteProgress(u"Enabling feature " + feature->GetKey() +
                          u" in order not to break dependencies from installed " +
                          std::u16string(dependent != nullptr ? dependent : u"") +
                          u". This feature cannot be disabled via drop-down menu.");
            feature->RequestState(3, false, nullptr, nullptr);
        }
    }
}
