#pragma once
// The model's own copy of the package's costing tables, indexed once so that every walk is linear.
// Names are looked up once, while reading; after that features, components and directories are
// dense ids. What every state decision and cost walks (a component's attributes, states and
// directory) sits in small records apart from what is read once (names, conditions), and the links
// between them (a feature's components, a component's features, files and reservations) sit in
// flat arrays: a package of tens of thousands of components stays in the processor's caches.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "msi/costing/CostingModel.h"
#include "msi/costing/CostingNames.h"

namespace winplatform::msi
{

struct CostDirectory
{
    std::u16string key;
    int parent = -1;                                                  // -1 for a root
    std::u16string targetLong, targetShort, sourceLong, sourceShort;  // "." stays in its parent
    std::optional<std::u16string> fixed;  // a path given by a property or MsiSetTargetPathW
    std::u16string written;               // what the model last put into the directory's property
    std::u16string target, source;        // resolved, each ending with a backslash
    std::u16string drive;                 // DriveOf(target)
};

struct CostReserve
{
    std::u16string folder;  // a directory key or property; "" for the component's directory
    int64_t local = 0;
    int64_t source = 0;
};

// What the decisions and costs read of a component, in 16 bytes (states are INSTALLSTATE values,
// -7 to 5); its texts are in TextColumns by the same id.
struct CostComponent
{
    int directory = -1;
    int attributes = 0;
    int8_t installed = INSTALLSTATE_ABSENT;
    int8_t action = INSTALLSTATE_UNKNOWN;
    std::optional<int8_t> request;  // MsiSetComponentStateW
    bool enabled = true;
    bool tracked = true;      // it has a ComponentId; without one its installed state is never known
    bool compressed = false;  // a file of it is in a cabinet, so it cannot run from the source
};

// Texts by id in one buffer: tens of thousands of them cost one allocation, not one each.
struct TextColumn
{
    std::u16string chars;
    std::vector<uint32_t> ends;  // text i is [ends[i - 1], ends[i])

    // "" past the last text.
    std::u16string_view operator[](size_t i) const
    {
        if (i >= ends.size())
        {
            return {};
        }
        const size_t begin = i ? ends[i - 1] : 0;
        return std::u16string_view(chars).substr(begin, ends[i] - begin);
    }
    void Add(std::u16string_view text)
    {
        chars.append(text);
        ends.push_back(static_cast<uint32_t>(chars.size()));
    }
    void Clear()
    {
        chars.clear();
        ends.clear();
    }
};

struct CostFeature
{
    std::u16string key;
    int parent = -1;
    int level = 1;           // from the Feature table
    int effectiveLevel = 1;  // after the Condition table
    int attributes = 0;
    std::vector<int> children;
    int installed = INSTALLSTATE_ABSENT;
    int action = INSTALLSTATE_UNKNOWN;
    std::optional<int> request;  // MsiSetFeatureStateW or ADDLOCAL and its kin
};

// Items grouped by their owner in one flat array, each owner's in the order they were added.
template <class T>
struct Grouped
{
    std::vector<uint32_t> starts;  // owner i has items [starts[i], starts[i + 1])
    std::vector<T> items;

    // Empty for an owner that came after the groups were built.
    std::span<const T> Of(int owner) const
    {
        const size_t i = static_cast<size_t>(owner);
        return i + 1 < starts.size()
                   ? std::span<const T>(items.data() + starts[i], items.data() + starts[i + 1])
                   : std::span<const T>();
    }
    // From (owner, item) pairs in their order of arrival.
    void Build(size_t owners, std::vector<std::pair<int, T>>&& pairs)
    {
        starts.assign(owners + 1, 0);
        for (const auto& pair : pairs)
        {
            ++starts[pair.first + 1];
        }
        for (size_t i = 0; i < owners; ++i)
        {
            starts[i + 1] += starts[i];
        }
        items.clear();
        items.resize(pairs.size());
        std::vector<uint32_t> next(starts.begin(), starts.end() - 1);
        for (auto& pair : pairs)
        {
            items[next[pair.first]++] = std::move(pair.second);
        }
    }
    void Clear()
    {
        starts.clear();
        items.clear();
    }
};

struct CostCondition
{
    int feature;
    int level;
    std::u16string condition;
};

struct CostingData
{
    CostingData(std::shared_ptr<Database> database, CostingHost& host)
        : database(std::move(database)), host(host)
    {
    }

    std::shared_ptr<Database> database;
    CostingHost& host;

    bool initialized = false;
    bool filesCosted = false;
    bool finalized = false;
    bool byLevel = true;  // false while ADDLOCAL and its kin decide, until MsiSetInstallLevel

    std::vector<CostDirectory> directories;
    NameIndex directoryIndex;
    std::vector<int> directoryOrder;  // parents before children

    std::vector<CostFeature> features;
    NameIndex featureIndex;
    std::vector<int> featureOrder;  // pre-order: parents before children

    std::vector<CostComponent> components;
    TextColumn componentKeys;
    TextColumn componentIds;  // only when the product is on the machine, else empty
    std::vector<std::pair<int, std::u16string>> componentConditions;  // those that have one
    // (directory, folder) of each component this product has on the machine: maintenance works
    // where it was installed, whatever the directory's property says now.
    std::vector<std::pair<int, std::u16string>> installedFolders;
    NameIndex componentIndex;

    Grouped<int> featureComponents;  // from FeatureComponents, both ways
    Grouped<int> componentFeatures;
    Grouped<int64_t> componentFiles;  // File sizes
    Grouped<CostReserve> componentReserves;

    std::vector<CostCondition> conditions;
    mutable std::unordered_map<std::u16string, int64_t> clusterSizes;

    auto DirectoryKey() const
    {
        return [this](int d) { return std::u16string_view(directories[d].key); };
    }
    auto FeatureKey() const
    {
        return [this](int f) { return std::u16string_view(features[f].key); };
    }
    auto ComponentKey() const
    {
        return [this](int c) { return componentKeys[c]; };
    }
    // Ids by name, -1 for an unknown one.
    int FindDirectory(std::u16string_view key) const { return directoryIndex.Find(key, DirectoryKey()); }
    int FindFeature(std::u16string_view key) const { return featureIndex.Find(key, FeatureKey()); }
    int FindComponent(std::u16string_view key) const { return componentIndex.Find(key, ComponentKey()); }

    // Directories (CostingDirectories.cpp).
    UINT ReadDirectories();
    bool ResolveDirectories(bool readProperties);             // false when a path grows too long
    std::u16string SourceRoot() const;                        // SourceDir, else the package's folder
    int FindSourceDirectory(std::u16string_view name) const;  // a key, or a root's DefaultDir
    void WriteDirectoryProperties();

    // Costs (CostingCosts.cpp): a component's cost at a state, per drive, in bytes.
    void AddComponentCost(int c, int state, std::vector<std::pair<std::u16string, int64_t>>& drives) const;
    int64_t ClusterSize(const std::u16string& drive) const;
    std::u16string FolderPath(const std::u16string& folder, const CostComponent& component) const;
};

// "C:" of "C:\dir\", "\\server\share" of a UNC path, "" otherwise.
std::u16string DriveOf(std::u16string_view path);

}  // namespace winplatform::msi
