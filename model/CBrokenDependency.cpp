/*
 * Collects, for installed products that an upgrade would break, the parts of the distribution
 * whose own upgrade replaces them, and decides from that whether the breakage is settled.
 * AddDependency fixes the candidate parts when a row is added, while IsResolved asks for their
 * selection anew on each call, so its answer follows later changes of the selection. The two
 * CFeature methods combine the answers of the records attached to a feature.
 */
#include "model/CBrokenDependency.h"

#include <string>

#include "model/CFeature.h"
#include "model/CPart.h"
#include "model/DistributionFeatures.h"
#include "model/PartHost.h"
#include "model/PartUpgrade.h"
#include "sysinfo/ZTPartInfo.h"

size_t CBrokenDependency::AddDependency(ZTPartInfo* dependent, PartHost& distribution)
{
    Row row;
    row.dependent = dependent;
    const std::u16string productCode(dependent->GetProductCode() != nullptr ? dependent->GetProductCode()
                                                                            : u"");
    const WCHAR* upgradeCode = dependent->GetUpgradeCode() != nullptr ? dependent->GetUpgradeCode() : u"";
    // The list ends at the first null entry. A dependent for which no part is found still gets its
    // row, and that row can never be resolved.
    for (size_t n = 0; CPart* part = distribution.GetFeatures().GetDependencyListEntry(upgradeCode, n); ++n)
    {
        const CPart::UpgradeInfo* info = part->GetUpgradeInfo();
        if (info == nullptr)
        {
            continue;
        }
        for (size_t i = 0; i < info->GetReplacedPartCount(); ++i)
        {
            if (info->GetReplacedPart(i).ProductCode == productCode)
            {
                row.parts.push_back(part);
                // One match is enough; without the break, a part that lists the product code twice
                // would be added twice.
                break;
            }
        }
    }
    m_rows.push_back(std::move(row));
    return m_rows.size();
}

bool CBrokenDependency::AllRowsHaveParts() const
{
    for (const Row& row : m_rows)
    {
        if (row.parts.empty())
        {
            return false;
        }
    }
    return true;
}

bool CBrokenDependency::IsRowResolved(size_t row) const
{
    for (CPart* part : m_rows[row].parts)
    {
        if (part->IsSelectedForInstall())
        {
            return true;
        }
    }
    return false;
}

bool CBrokenDependency::IsResolved() const
{
    for (size_t row = 0; row < m_rows.size(); ++row)
    {
        if (!IsRowResolved(row))
        {
            return false;
        }
    }
    return true;
}

bool CFeature::AllBrokenDependenciesHaveParts() const
{
    for (const CBrokenDependency* record : m_brokenDependencies)
    {
        if (!record->AllRowsHaveParts())
        {
            return false;
        }
    }
    return true;
}

size_t CFeature::GetUnresolvedBrokenDependencyCount() const
{
    // 2 is INSTALLSTATE_ABSENT: an absent feature breaks nothing, whatever its records say.
    if (GetActionState() == 2)
    {
        return 0;
    }
    size_t count = 0;
    for (const CBrokenDependency* record : m_brokenDependencies)
    {
        if (!record->IsResolved())
        {
            ++count;
        }
    }
    return count;
}
