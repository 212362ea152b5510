#pragma once
// The distribution's feature side: the tree built over its session, the feature subsets of the
// packages, the dependency rows, the broken-dependency records, the conditions that can show a
// feature, the RVK switch-off test and the component costs. The distribution owns one; everything
// else it needs it asks of its PartHost.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <msi.h>

#include "toolbox/WinApi.h"

class CBrokenDependency;
class CFeature;
class CFeatureSubsetTable;
class CFeatureTree;
class CPart;
class CZtDependencyRow;
class FeatureHost;
class PartHost;

class DistributionFeatures
{
public:
    explicit DistributionFeatures(PartHost& host) : m_host(&host) {}
    ~DistributionFeatures();
    DistributionFeatures(const DistributionFeatures&) = delete;
    DistributionFeatures& operator=(const DistributionFeatures&) = delete;

    // Builds the tree once over the session; the tree reaches the application through `host`.
    void FeatureTreePopulate(FeatureHost& host);
    CFeatureTree* GetFeatureTree() const { return m_featureTree.get(); }
    // The tree's lookup by key; ObjectNotFound when no feature has it (or there is no tree).
    CFeature* FindFeature(const WCHAR* key) const;
    // The feature or an ancestor can be made visible by its conditions; `display` (when asked)
    // takes the Display value that would show it.
    bool FeatureHasConditions(const CFeature& feature, int* display);
    // A Condition row of the feature that uses ZTRVK_DISABLED_THIS_FEATURE holds (RVK-built
    // distributions only).
    bool IsFeatureDisabledByRVK(const CFeature& feature);

    // Bytes required per volume root ("C:\\"); removals make them negative.
    using VolumeCostMap = std::map<std::u16string, long long>;
    using EnumComponentCostsFunc = UINT(WINAPI*)(MSIHANDLE, LPCWSTR, DWORD, INSTALLSTATE, LPWSTR, LPDWORD,
                                                 int*, int*);
    // MsiEnumComponentCostsW of the loaded msi.dll; null when it is not there.
    static EnumComponentCostsFunc GetEnumComponentCosts();
    // Hands each volume (its root with a trailing backslash) the enumeration gives the component at
    // the state to `take` with its cost and temporary cost in bytes. 0, ERROR_PROC_NOT_FOUND without
    // the function, or its error.
    UINT EnumerateComponentCosts(
        const WCHAR* component, int state, EnumComponentCostsFunc enumerate,
        const std::function<void(const std::u16string& root, long long cost, long long temporary)>& take);
    void ResetVolumeCosts(VolumeCostMap& volumes) const;
    // Adds the component's costs at the state to each volume through the enumeration function; the
    // ZTComponentCost table's row when the distribution costs by its own table. 0 or the error.
    UINT AccumulateVolumeCosts(VolumeCostMap& volumes, const WCHAR* component, int state,
                               EnumComponentCostsFunc enumerate);

    // The feature subsets of the packages (made on first use).
    CFeatureSubsetTable& GetFeatureSubsetTable();
    // The n-th part with that upgrade code (exact) in the order they were added; null past the
    // last.
    CPart* GetDependencyListEntry(const WCHAR* upgradeCode, size_t n) const;
    // The broken-dependency records: for each part that may be installed, the installed products
    // that depend on what it replaces and that it no longer satisfies; each record is attached to
    // the part's features. Features that installed products still rely on are kept local.
    void FindBrokenDependencies();
    size_t GetBrokenDependencyCount() const { return m_brokenDependencies.size(); }
    CBrokenDependency* GetBrokenDependency(size_t i) const { return m_brokenDependencies[i].get(); }
    // The dependency rows; the tree adds those of installed products.
    void AddDependencyRow(std::shared_ptr<CZtDependencyRow> row)
    {
        m_dependencyRows.push_back(std::move(row));
    }
    const std::vector<std::shared_ptr<CZtDependencyRow>>& GetDependencyRows() const
    {
        return m_dependencyRows;
    }

    // Drops the tree, subsets and rows: the owner calls it before its parts and its query cache go,
    // since features point at parts and hold the cache's views.
    void ReleaseFeatures();

private:
    PartHost* m_host;
    std::shared_ptr<CFeatureTree> m_featureTree;
    std::shared_ptr<CFeatureSubsetTable> m_featureSubsets;
    std::vector<std::shared_ptr<CBrokenDependency>> m_brokenDependencies;
    std::vector<std::shared_ptr<CZtDependencyRow>> m_dependencyRows;
};
