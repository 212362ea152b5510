#pragma once
// The model's own copy of the package's costing tables, indexed once so that every walk is linear.
#include <cstdint>
#include <optional>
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
};

struct CostReserve
{
    std::u16string folder;  // a directory key or property; "" for the component's directory
    int64_t local = 0;
    int64_t source = 0;
};

struct CostComponent
{
    std::u16string key;
    std::u16string id;
    int directory = -1;
    int attributes = 0;
    std::u16string condition;
    bool enabled = true;
    int installed = INSTALLSTATE_ABSENT;
    int action = INSTALLSTATE_UNKNOWN;
    std::optional<int> request;  // MsiSetComponentStateW
    std::vector<int> features;
    std::vector<int64_t> fileSizes;
    std::vector<CostReserve> reserves;
};

struct CostFeature
{
    std::u16string key;
    int parent = -1;
    int level = 1;           // from the Feature table
    int effectiveLevel = 1;  // after the Condition table
    int attributes = 0;
    std::vector<int> children;
    std::vector<int> components;
    int installed = INSTALLSTATE_ABSENT;
    int action = INSTALLSTATE_UNKNOWN;
    std::optional<int> request;  // MsiSetFeatureStateW or ADDLOCAL and its kin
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
    NameIndex componentIndex;

    std::vector<CostCondition> conditions;
    mutable std::unordered_map<std::u16string, int64_t> clusterSizes;

    int Find(const NameIndex& index, std::u16string_view key) const { return index.Find(key); }

    // Directories (CostingDirectories.cpp).
    UINT ReadDirectories();
    bool ResolveDirectories(bool readProperties);  // false when a path grows too long
    void WriteDirectoryProperties();

    // Costs (CostingCosts.cpp): a component's cost at a state, per drive, in bytes.
    void AddComponentCost(const CostComponent& component, int state,
                          std::vector<std::pair<std::u16string, int64_t>>& drives) const;
    int64_t ClusterSize(const std::u16string& drive) const;
    std::u16string FolderPath(const std::u16string& folder, const CostComponent& component) const;
};

// "C:" of "C:\dir\", "\\server\share" of a UNC path, "" otherwise.
std::u16string DriveOf(std::u16string_view path);

}  // namespace winplatform::msi
