#pragma once
// The feature subsets the distribution's packages declare (ZTFeatureSubsetProduct and
// ZTFeatureSubsetFeature), resolved against the feature tree and handed to the dependencies.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/FeatureSubset.h"
#include "msi/MsiDatabase.h"

class PartHost;
class CPart;

// One subset of one product; the whole product's features under the empty key.
struct FeatureSubsetEntry
{
    // Feature name to its attributes, until the entry is resolved.
    std::optional<std::map<std::u16string, int>> featureNames;
    std::u16string key;
    std::u16string name;
    CFeatureSubsetDependency::SharedMembers resolved;  // null until resolved
    CPart* part = nullptr;
};

class CFeatureSubsetTable
{
public:
    struct MissingFeature
    {
        std::u16string subset;
        std::u16string feature;
        CPart* part = nullptr;
    };

    CFeatureSubsetTable() = default;
    CFeatureSubsetTable(const CFeatureSubsetTable&) = delete;
    CFeatureSubsetTable& operator=(const CFeatureSubsetTable&) = delete;

    // The package's subset declarations; nothing without both tables.
    void Read(PartHost& distribution, MsiSmartPtr<MsiDatabase> database);
    // True when every named feature is in the tree; the others are listed in `missing`.
    bool Resolve(PartHost& distribution, std::vector<MissingFeature>& missing);
    // The resolved features of the part's subset: UninitializedObject before a successful
    // Resolve, ObjectNotFound for an unknown key.
    const CFeatureSubsetDependency::SharedMembers& GetSubset(const CPart& part,
                                                             const std::u16string& key) const;
    bool IsResolved() const { return m_resolved; }

private:
    using EntryKey = std::pair<std::u16string, std::u16string>;
    FeatureSubsetEntry& Entry(CPart& part, const std::u16string& key, const std::u16string& name);

    std::map<EntryKey, std::unique_ptr<FeatureSubsetEntry>> m_entries;
    bool m_resolved = false;
};
