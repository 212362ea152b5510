#pragma once
// What a dependency asks for: a feature subset (features of one product, each with its own
// attributes within the subset) with the dependency's attributes, and a dependency as the list of
// alternative subsets of which one must hold.
#include <memory>
#include <utility>
#include <vector>

class CFeature;

// Orders features by key, so that walks over subsets and links repeat from run to run.
struct FeatureKeyLess
{
    bool operator()(const CFeature* left, const CFeature* right) const;
};

class CFeatureSubsetDependency
{
public:
    // Each feature with its own attributes within the subset, once, in FeatureKeyLess order.
    using Members = std::vector<std::pair<CFeature*, int>>;
    // A resolved subset's members, shared by every dependency on it.
    using SharedMembers = std::shared_ptr<const Members>;

    // Members in any order; a feature named twice keeps its first attributes.
    static SharedMembers Share(Members members);

    CFeatureSubsetDependency() = default;
    CFeatureSubsetDependency(Members members, int attributes)
        : m_members(Share(std::move(members))), m_attributes(attributes)
    {
    }
    CFeatureSubsetDependency(SharedMembers members, int attributes)
        : m_members(std::move(members)), m_attributes(attributes)
    {
    }

    const Members& GetFeatures() const;
    int GetAttributes() const { return m_attributes; }
    // The same members under other dependency attributes.
    CFeatureSubsetDependency WithAttributes(int attributes) const { return {m_members, attributes}; }

    // Attribute 1: only while no feature of the subset is requested (a request above 0); else any
    // of 2, 4, 8: always; else every feature requested local or source.
    bool IsSatisfied() const;

private:
    SharedMembers m_members;
    int m_attributes = 0;
};

class CFeatureSubsetOr
{
public:
    CFeatureSubsetOr() = default;
    explicit CFeatureSubsetOr(CFeatureSubsetDependency only) { m_alternatives.push_back(std::move(only)); }
    CFeatureSubsetOr(const CFeatureSubsetOr&) = default;
    CFeatureSubsetOr& operator=(const CFeatureSubsetOr&) = default;
    CFeatureSubsetOr(CFeatureSubsetOr&&) = default;
    CFeatureSubsetOr& operator=(CFeatureSubsetOr&&) = default;
    virtual ~CFeatureSubsetOr() = default;

    void Add(CFeatureSubsetDependency alternative) { m_alternatives.push_back(std::move(alternative)); }
    size_t GetCount() const { return m_alternatives.size(); }
    const CFeatureSubsetDependency& Get(size_t index) const { return m_alternatives.at(index); }
    const std::vector<CFeatureSubsetDependency>& GetAlternatives() const { return m_alternatives; }

    // Some alternative is satisfied.
    bool IsSatisfied() const;

private:
    std::vector<CFeatureSubsetDependency> m_alternatives;
};

bool AreAllDependenciesSatisfied(const std::vector<CFeatureSubsetOr>& dependencies);
