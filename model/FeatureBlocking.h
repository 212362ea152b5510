#pragma once
// Which features of a tree are blocked, and why, answered for all of them in one pass over the
// features and their dependencies, so that a walk asking every feature stays linear. Valid while
// parts, product states, dependencies and the tree stay as they were.
#include <cstddef>
#include <memory>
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
    std::vector<const CFeature*> m_features;  // in tree order
    std::vector<size_t> m_parent;             // index, or npos at the top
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

// While one lives on a thread, the features' blocked answers on that thread come from one pass
// per tree: for walks that ask every feature (a redraw of the tree) and change nothing meanwhile.
class BlockedFeaturesBatch
{
public:
    BlockedFeaturesBatch();
    ~BlockedFeaturesBatch();
    BlockedFeaturesBatch(const BlockedFeaturesBatch&) = delete;
    BlockedFeaturesBatch& operator=(const BlockedFeaturesBatch&) = delete;

    // The answers for the tree `any` belongs to: the thread's batch's, or a pass of their own.
    static std::shared_ptr<const BlockedFeatures> For(const CFeature& any);

private:
    BlockedFeaturesBatch* m_outer;
    std::unordered_map<const CFeature*, std::shared_ptr<const BlockedFeatures>>
        m_trees;  // by first top feature
};
