#pragma once
// Which features of a tree are blocked, and why, answered for all of them in one pass over the
// features and their dependencies, so that a walk asking every feature stays linear. Valid while
// parts, product states, dependencies and the tree stay as they were.
#include <cstddef>
#include <unordered_map>
#include <vector>

class CFeature;

class BlockedFeatures
{
public:
    // The features of the whole tree `any` belongs to.
    explicit BlockedFeatures(const CFeature& any);

    bool Contains(const CFeature* feature) const { return Reason(feature) != 0; }
    // 1 its part, 2 a dependency, 3 a replacement (the first that holds), 0 not blocked.
    int Reason(const CFeature* feature) const;

private:
    enum Step
    {
        PartBlocked,
        DependencyBlocked,
        Blocked,
        BlocksChildren,
    };
    void Run(Step step, size_t feature);

    std::unordered_map<const CFeature*, size_t> m_index;
    std::vector<std::vector<size_t>> m_dependents;  // who names the feature in a dependency
    std::vector<size_t> m_parent;                   // index, or npos at the top
    std::vector<std::vector<size_t>> m_children;
    std::vector<int> m_unblockedMembers;  // of a feature without a part: members not yet blocked
    std::vector<char> m_withoutPart;      // neither part nor linked distribution nor placeholder
    std::vector<char> m_canBeDependencyBlocked;
    std::vector<char> m_partBlocked;
    std::vector<char> m_dependencyBlocked;
    std::vector<char> m_replacementBlocked;
    std::vector<char> m_blocked;
    std::vector<char> m_childrenBlocked;  // its dependency or replacement blocks its children
};
