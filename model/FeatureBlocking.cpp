// Blocking as a least fixed point. A feature is blocked by its part when the part may not install,
// or, for a feature with neither part nor a linked distribution nor a placeholder role, when every
// such member below it is blocked (none: blocked); by a dependency when a feature one of its
// dependencies names is blocked (alternatives of attribute 4 aside) or its parent is blocked by a
// dependency or a replacement, installed products and placeholders excepted; by a replacement when
// its product replaces others but not its own part. A cycle of dependencies blocks nothing by
// itself. Each blocked feature passes its state on once.
#include "model/FeatureBlocking.h"

#include <utility>

#include "model/CFeature.h"

namespace
{
constexpr size_t kNone = static_cast<size_t>(-1);

thread_local BlockedFeaturesBatch* t_batch = nullptr;

const CFeature* FirstTopFeature(const CFeature& any)
{
    const CFeature* top = &any;
    while (top->GetParent() != nullptr)
    {
        top = top->GetParent();
    }
    while (top->GetPreviousSibling() != nullptr)
    {
        top = top->GetPreviousSibling();
    }
    return top;
}
}  // namespace

BlockedFeaturesBatch::BlockedFeaturesBatch() : m_outer(t_batch)
{
    t_batch = this;
}

BlockedFeaturesBatch::~BlockedFeaturesBatch()
{
    t_batch = m_outer;
}

std::shared_ptr<const BlockedFeatures> BlockedFeaturesBatch::For(const CFeature& any)
{
    if (t_batch == nullptr)
    {
        return std::make_shared<const BlockedFeatures>(any);
    }
    auto& answers = t_batch->m_trees[FirstTopFeature(any)];
    if (!answers)
    {
        answers = std::make_shared<const BlockedFeatures>(any);
    }
    return answers;
}

BlockedFeatures::BlockedFeatures(const CFeature& any)
{
    const CFeature* top = FirstTopFeature(any);
    for (const CFeature* feature = top; feature != nullptr; feature = feature->GetNextInTree())
    {
        m_index.emplace(feature, m_features.size());
        m_features.push_back(feature);
    }
    const size_t count = m_features.size();
    m_parent.assign(count, kNone);
    m_children.resize(count);
    m_unblockedMembers.assign(count, 0);
    m_withoutPart.assign(count, 0);
    m_canBeDependencyBlocked.assign(count, 0);
    m_partBlocked.assign(count, 0);
    m_dependencyBlocked.assign(count, 0);
    m_replacementBlocked.assign(count, 0);
    m_blocked.assign(count, 0);
    m_childrenBlocked.assign(count, 0);

    for (size_t i = 0; i < count; ++i)
    {
        const CFeature& feature = *m_features[i];
        const bool placeholder = feature.GetType() == CFeature::InstalledProductPlaceholder;
        m_withoutPart[i] = feature.GetPart() == nullptr &&
                           feature.GetType() != CFeature::LinkedDistributionFeature && !placeholder;
        m_canBeDependencyBlocked[i] = feature.GetProductState() != 5 && !placeholder;
        if (feature.GetParent() != nullptr)
        {
            m_parent[i] = m_index.at(feature.GetParent());
            m_children[m_parent[i]].push_back(i);
        }
    }
    for (size_t i = 0; i < count; ++i)
    {
        if (m_withoutPart[i] == 0)
        {
            for (size_t above = m_parent[i]; above != kNone; above = m_parent[above])
            {
                m_unblockedMembers[above] += m_withoutPart[above];
            }
        }
    }

    for (size_t i = 0; i < count; ++i)
    {
        const CFeature& feature = *m_features[i];
        if (m_withoutPart[i] != 0 ? m_unblockedMembers[i] == 0 : feature.IsOwnPartBlocked())
        {
            Run(PartBlocked, i);
        }
        if (feature.IsReplacementBlocked())
        {
            m_replacementBlocked[i] = 1;
            Run(Blocked, i);
            Run(BlocksChildren, i);
        }
    }
}

int BlockedFeatures::Reason(const CFeature* feature) const
{
    const auto found = m_index.find(feature);
    if (found == m_index.end())
    {
        return 0;
    }
    const size_t i = found->second;
    return m_partBlocked[i] != 0 ? 1 : m_dependencyBlocked[i] != 0 ? 2 : m_replacementBlocked[i] != 0 ? 3 : 0;
}

void BlockedFeatures::Run(Step first, size_t feature)
{
    std::vector<std::pair<Step, size_t>> pending{{first, feature}};
    while (!pending.empty())
    {
        const auto [step, i] = pending.back();
        pending.pop_back();
        switch (step)
        {
            case PartBlocked:
                m_partBlocked[i] = 1;
                pending.emplace_back(Blocked, i);
                break;
            case DependencyBlocked:
                if (m_canBeDependencyBlocked[i] == 0 || m_dependencyBlocked[i] != 0)
                {
                    break;
                }
                m_dependencyBlocked[i] = 1;
                pending.emplace_back(Blocked, i);
                pending.emplace_back(BlocksChildren, i);
                break;
            case Blocked:
                if (m_blocked[i] != 0)
                {
                    break;
                }
                m_blocked[i] = 1;
                // The features of this tree that name it in a dependency, alternatives of
                // attribute 4 aside; asked only of a blocked feature.
                for (const FeatureLink& link : m_features[i]->GetDependents())
                {
                    const auto dependent = m_index.find(link.feature);
                    if ((link.dependencyAttributes & 4) == 0 && dependent != m_index.end())
                    {
                        pending.emplace_back(DependencyBlocked, dependent->second);
                    }
                }
                if (m_withoutPart[i] == 0)
                {
                    for (size_t above = m_parent[i]; above != kNone; above = m_parent[above])
                    {
                        if (m_withoutPart[above] != 0 && --m_unblockedMembers[above] == 0)
                        {
                            pending.emplace_back(PartBlocked, above);
                        }
                    }
                }
                break;
            case BlocksChildren:
                if (m_childrenBlocked[i] != 0)
                {
                    break;
                }
                m_childrenBlocked[i] = 1;
                for (size_t child : m_children[i])
                {
                    pending.emplace_back(DependencyBlocked, child);
                }
                break;
        }
    }
}
