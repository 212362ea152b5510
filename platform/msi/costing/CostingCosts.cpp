// Component and feature costs, per volume, in 512-byte units as Windows Installer reports them.
#include <algorithm>
#include <span>
#include <utility>

#include "fileapi.h"
#include "msi/costing/CostingTables.h"

namespace winplatform::msi
{
namespace
{

constexpr int64_t kUnit = 512;

// Adds bytes to the entry of a drive. New drives go to the end, so the list keeps the order in
// which drives first turn up, and an amount of 0 still makes an entry. Names are compared as they
// are, which works because DriveOf gives drive letters in upper case.
void Add(std::vector<std::pair<std::u16string, int64_t>>& drives, const std::u16string& drive, int64_t bytes)
{
    for (auto& entry : drives)
    {
        if (entry.first == drive)
        {
            entry.second += bytes;
            return;
        }
    }
    drives.emplace_back(drive, bytes);
}

// For example, 1 and 512 give 1, 513 gives (513 + 511) / 512 = 2, and -513 gives -2. The lower
// bound is INT32_MIN + 1 so that the result can be negated without overflow.
int ToUnits(int64_t bytes)
{
    // Whole units, away from zero, clamped to what an int holds.
    const int64_t units = bytes >= 0 ? (bytes + kUnit - 1) / kUnit : -((-bytes + kUnit - 1) / kUnit);
    return static_cast<int>(std::clamp<int64_t>(units, INT32_MIN + 1, INT32_MAX));
}

// Components in other states, such as advertised or unknown, count as holding nothing on disk.
bool Present(int state)
{
    return state == INSTALLSTATE_LOCAL || state == INSTALLSTATE_SOURCE;
}

}  // namespace

// Asks Windows once per drive and keeps the answer. The fallback of 4096 is kept as well, so a
// drive that gives no answer is not asked again for the next component.
int64_t CostingData::ClusterSize(const std::u16string& drive) const
{
    const auto known = clusterSizes.find(drive);
    if (known != clusterSizes.end())
    {
        return known->second;
    }
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
    int64_t size = 4096;
    const std::u16string root = drive + u'\\';
    if (GetDiskFreeSpaceW(reinterpret_cast<LPCWSTR>(root.c_str()), &sectorsPerCluster, &bytesPerSector,
                          &freeClusters, &totalClusters) &&
        sectorsPerCluster && bytesPerSector)
    {
        // Widened before the multiplication, so the product is not cut to 32 bits.
        size = int64_t(sectorsPerCluster) * bytesPerSector;
    }
    clusterSizes.emplace(drive, size);
    return size;
}

// Finds where a reserve goes: no folder name means the component's own directory, a directory key
// means its target path, and another name is read as a property.
std::u16string CostingData::FolderPath(const std::u16string& folder, const CostComponent& component) const
{
    if (folder.empty())
    {
        return component.directory >= 0 ? directories[component.directory].target : std::u16string();
    }
    const int directory = FindDirectory(folder);
    return directory >= 0 ? directories[directory].target : host.GetProperty(folder);
}

// Adds one component's change in disk use: files on the drive of its own directory, reserves on
// the drives of their folders. The given state is the one to reach; a negative amount is space
// freed.
void CostingData::AddComponentCost(int c, int state,
                                   std::vector<std::pair<std::u16string, int64_t>>& drives) const
{
    const CostComponent& component = components[c];
    static const std::u16string noDrive;
    const std::u16string& home = component.directory >= 0 ? directories[component.directory].drive : noDrive;
    // A component going away frees what it holds; one that is not there frees nothing.
    int sign = 1;
    if (state == INSTALLSTATE_ABSENT)
    {
        if (!Present(component.installed))
        {
            // The 0 still puts the drive on the list.
            Add(drives, home, 0);
            return;
        }
        // What is freed depends on how the component is installed now: a local one gives back its
        // files and local reserves, one run from the source only its source reserves.
        state = component.installed;
        sign = -1;
    }
    else if (state == component.installed)
    {
        state = INSTALLSTATE_UNKNOWN;  // nothing changes
    }
    int64_t files = 0;
    if (state == INSTALLSTATE_LOCAL)
    {
        const int64_t cluster = ClusterSize(home);
        for (const int64_t size : componentFiles.Of(c))
        {
            // Each file takes whole clusters: with 4096, a size of 1 counts as 4096 and 4097 as
            // 8192. Negative sizes count as 0.
            files += (std::max<int64_t>(size, 0) + cluster - 1) / cluster * cluster;
        }
    }
    Add(drives, home, sign * files);
    for (const CostReserve& reserve : componentReserves.Of(c))
    {
        const int64_t bytes = state == INSTALLSTATE_LOCAL    ? reserve.local
                              : state == INSTALLSTATE_SOURCE ? reserve.source
                                                             : 0;
        const std::u16string drive = DriveOf(FolderPath(reserve.folder, component));
        // A folder without a drive in its path has no volume to book the reserve on, so it is left
        // out.
        if (!drive.empty())
        {
            Add(drives, drive, sign * bytes);
        }
    }
}

// The checks have a fixed order: an unknown feature comes before a bad tree or state, and that
// before unfinished costing. The cost is written on success only. A tree of 0 takes the feature
// alone, 1 adds everything below it, 2 adds its parents.
UINT CostingModel::GetFeatureCost(std::u16string_view feature, int tree, INSTALLSTATE state, int& cost) const
{
    const CostingData& impl = *m_impl;
    const int f = impl.FindFeature(feature);
    if (!impl.initialized || f < 0)
    {
        return ERROR_UNKNOWN_FEATURE;
    }
    const bool knownState = state == INSTALLSTATE_UNKNOWN || state == INSTALLSTATE_DEFAULT ||
                            state == INSTALLSTATE_LOCAL || state == INSTALLSTATE_SOURCE ||
                            state == INSTALLSTATE_ABSENT || state == INSTALLSTATE_ADVERTISED;
    if (tree < 0 || tree > 2 || !knownState)
    {
        return ERROR_INVALID_PARAMETER;
    }
    if (!impl.finalized)
    {
        return ERROR_FUNCTION_NOT_CALLED;
    }
    std::vector<int> chosen{f};
    if (tree == 1)
    {
        // The list grows while it is walked, so it is read by index; an iterator would go stale
        // when push_back reallocates. The walk relies on a feature tree without cycles.
        for (size_t next = 0; next < chosen.size(); ++next)
        {
            for (const int child : impl.features[chosen[next]].children)
            {
                chosen.push_back(child);
            }
        }
    }
    else if (tree == 2)
    {
        for (int parent = impl.features[f].parent; parent >= 0; parent = impl.features[parent].parent)
        {
            chosen.push_back(parent);
        }
    }
    // A component shared by several of the chosen features counts once (the sum over the drives
    // does not depend on the order).
    std::vector<int> components;
    for (const int chosenFeature : chosen)
    {
        const std::span<const int> own = impl.featureComponents.Of(chosenFeature);
        components.insert(components.end(), own.begin(), own.end());
    }
    // Sorted first, because std::unique removes only equal neighbours.
    std::sort(components.begin(), components.end());
    components.erase(std::unique(components.begin(), components.end()), components.end());
    std::vector<std::pair<std::u16string, int64_t>> drives;
    for (const int c : components)
    {
        const CostComponent& component = impl.components[c];
        // attributes % 4 is the low two bits, which say where the component may run: 0 is local
        // only, 1 is source only. Higher flags do not matter, so 257 counts as 1.
        int componentState = state;
        if (state == INSTALLSTATE_UNKNOWN || state == INSTALLSTATE_DEFAULT)
        {
            componentState = component.action;
        }
        else if (state == INSTALLSTATE_LOCAL && component.attributes % 4 == 1)
        {
            componentState = INSTALLSTATE_SOURCE;  // source-only components run from the source
        }
        else if (state == INSTALLSTATE_SOURCE && component.attributes % 4 == 0)
        {
            componentState = INSTALLSTATE_LOCAL;  // local-only components are copied anyway
        }
        else if (state == INSTALLSTATE_ADVERTISED)
        {
            // Advertising copies no files, and unknown adds 0 bytes.
            componentState = INSTALLSTATE_UNKNOWN;
        }
        if (component.enabled)
        {
            impl.AddComponentCost(c, componentState, drives);
        }
    }
    // Summed in bytes and rounded once: 256 bytes on each of two drives give 1 unit, where
    // rounding per drive would give 2.
    int64_t bytes = 0;
    for (const auto& [drive, amount] : drives)
    {
        bytes += amount;
    }
    cost = ToUnits(bytes);
    return ERROR_SUCCESS;
}

// Lists the cost per drive. An empty name means the whole installation: every enabled component at
// its own action, with the state argument ignored. The list is cleared first, so it is empty after
// an error.
UINT CostingModel::ComponentCosts(std::u16string_view component, INSTALLSTATE state,
                                  std::vector<DriveCost>& costs) const
{
    const CostingData& impl = *m_impl;
    costs.clear();
    std::vector<std::pair<std::u16string, int64_t>> drives;
    if (component.empty())
    {
        if (!impl.finalized)
        {
            return ERROR_FUNCTION_NOT_CALLED;
        }
        for (size_t c = 0; c < impl.components.size(); ++c)
        {
            if (impl.components[c].enabled)
            {
                impl.AddComponentCost(static_cast<int>(c), impl.components[c].action, drives);
            }
        }
    }
    else
    {
        const int c = impl.FindComponent(component);
        if (!impl.initialized || c < 0)
        {
            return ERROR_UNKNOWN_COMPONENT;
        }
        if (!impl.finalized)
        {
            return ERROR_FUNCTION_NOT_CALLED;
        }
        const CostComponent& chosen = impl.components[c];
        int componentState = state;
        // Unknown and default mean the action now set for the component. Unlike in GetFeatureCost,
        // advertised is refused here.
        if (state == INSTALLSTATE_UNKNOWN || state == INSTALLSTATE_DEFAULT)
        {
            componentState = chosen.action;
        }
        else if (state != INSTALLSTATE_LOCAL && state != INSTALLSTATE_SOURCE && state != INSTALLSTATE_ABSENT)
        {
            return ERROR_INVALID_PARAMETER;
        }
        impl.AddComponentCost(c, componentState, drives);
    }
    costs.reserve(drives.size());
    for (const auto& [drive, bytes] : drives)
    {
        // A component without a directory books its files under an empty drive name, which is no
        // volume to report.
        if (!drive.empty())
        {
            costs.push_back(DriveCost{drive, ToUnits(bytes), 0});
        }
    }
    return ERROR_SUCCESS;
}

}  // namespace winplatform::msi
