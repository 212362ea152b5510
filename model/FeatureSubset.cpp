/*
 * Puts the members of a feature subset into a fixed order without repeats and answers whether
 * dependencies on such subsets hold. The answers nest: a list needs all its dependencies, a
 * dependency needs one alternative, and an alternative looks at the request states of its
 * features. Nothing is cached, so an answer follows the requests as they stand at the moment of
 * the call.
 */
#include "model/FeatureSubset.h"

#include "model/CFeature.h"

#include <algorithm>

CFeatureSubsetDependency::SharedMembers CFeatureSubsetDependency::Share(Members members)
{
    const auto less = [](const Members::value_type& left, const Members::value_type& right)
    { return FeatureKeyLess()(left.first, right.first); };
    if (!std::is_sorted(members.begin(), members.end(), less))
    {
        // Stable, so that of two entries for one feature the one named first stays in front;
        // unique keeps the first of a run and with it those attributes.
        std::stable_sort(members.begin(), members.end(), less);
    }
    members.erase(std::unique(members.begin(), members.end(),
                              [](const Members::value_type& left, const Members::value_type& right)
                              { return left.first == right.first; }),
                  members.end());
    return std::make_shared<const Members>(std::move(members));
}

const CFeatureSubsetDependency::Members& CFeatureSubsetDependency::GetFeatures() const
{
    static const Members none;
    return m_members != nullptr ? *m_members : none;
}

bool CFeatureSubsetDependency::IsSatisfied() const
{
    // Tested before the other bits, so attributes 1 and 2 together still forbid requests.
    if ((m_attributes & 1) != 0)
    {
        for (const auto& [feature, own] : GetFeatures())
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
    // A subset without members passes this loop and holds.
    for (const auto& [feature, own] : GetFeatures())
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
    // Without alternatives there is nothing to satisfy, so the answer is false.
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
