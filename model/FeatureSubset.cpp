#include "model/FeatureSubset.h"

#include "model/CFeature.h"

bool CFeatureSubsetDependency::IsSatisfied() const
{
    if ((m_attributes & 1) != 0)
    {
        for (const auto& [feature, own] : m_members)
        {
            if (feature->GetRequestState() > 0)
            {
                return false;
            }
        }
        return true;
    }
    if ((m_attributes & (2 | 4 | 8)) != 0)
    {
        return true;
    }
    for (const auto& [feature, own] : m_members)
    {
        if (feature->GetRequestState() < 3)
        {
            return false;
        }
    }
    return true;
}

bool CFeatureSubsetOr::IsSatisfied() const
{
    for (const CFeatureSubsetDependency& alternative : m_alternatives)
    {
        if (alternative.IsSatisfied())
        {
            return true;
        }
    }
    return false;
}

bool AreAllDependenciesSatisfied(const std::vector<CFeatureSubsetOr>& dependencies)
{
    for (const CFeatureSubsetOr& dependency : dependencies)
    {
        if (!dependency.IsSatisfied())
        {
            return false;
        }
    }
    return true;
}
