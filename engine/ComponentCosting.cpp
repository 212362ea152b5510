// What the chosen features need on each volume before the install: the package's own cost table or
// Windows Installer's costing, the packages' copies in Windows Installer's cache and the product
// cache, against the free space of each volume; the check the install and the pages run.
#include <msi.h>

#include "config/ArdoLogOStream.h"
#include "engine/CDistribution.h"
#include "engine/DistributionHost.h"
#include "engine/InstallMessages.h"
#include "model/CFeature.h"
#include "model/CFeatureTree.h"
#include "model/CPart.h"
#include "msi/InstallerError.h"
#include "msi/MsiDatabase.h"
#include "msi/MsiRecord.h"
#include "msi/MsiView.h"
#include "toolbox/StrictPath.h"
#include "toolbox/SystemQueries.h"
#include "toolbox/SystemUtilities.h"
#include "toolbox/Utilities.h"

namespace
{

using GetDiskFreeSpaceExFunc = BOOL(WINAPI*)(LPCWSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);

std::u16string Text(const MsiSmartPtr<MsiRecord>& record, UINT field)
{
    MsiOmegaString text;
    record->GetString(text, field);
    return text.c_str();
}

// A product counts as present when it is installed, advertised or installed for another user.
bool IsProductPresent(int state)
{
    return state == INSTALLSTATE_DEFAULT || state == INSTALLSTATE_ADVERTISED || state == INSTALLSTATE_ABSENT;
}

// The result is empty on failure and otherwise ends in a backslash. The uniform ending keeps one
// volume under one map key, and GetDiskFreeSpaceW wants it as well.
std::u16string RootOf(const std::u16string& path)
{
    std::u16string root;
    if (!GetVolumeRootPath(path.c_str(), root) || root.empty())
    {
        return std::u16string();
    }
    if (root.back() != u'\\')
    {
        root += u'\\';
    }
    return root;
}

}  // namespace

// Rebuilds the entries from the package. When the package has no cost table, the entries stay
// empty and the distribution is told so, which sends the costing to Windows Installer instead.
void CDistribution::ZTComponentCostTable::LoadTable(CDistribution& distribution)
{
    DistributionHost& host = distribution.LoadHost();
    host.Log(16, 0) << u"***Progress Info*** Start: CDistribution::ZTComponentCostTable::LoadTable. "
                    << TavoToolbox::GetTimeString() << ArdoLogOStream::flush;
    Entries.clear();
    MsiSmartPtr<MsiDatabase> database = distribution.GetDatabase();
    if (database->TableExists(u"ZTComponentCost"))
    {
        // The join yields only components that have a cost row. For the others TakeVolumeCost
        // finds no entry, and they add nothing to the totals.
        MsiSmartPtr<MsiView> view = database->OpenView(
            u"SELECT Component.Component, Component.Directory_, ZTComponentCost.FileCostsIn4KB, "
            u"ZTComponentCost.RegCosts, ZTComponentCost.NumFiles FROM Component, ZTComponentCost WHERE "
            u"ZTComponentCost.Component_=Component.Component");
        view->Execute();
        while (MsiSmartPtr<MsiRecord> row = view->Fetch())
        {
            ComponentCost& entry = Entries[Text(row, 1)];
            entry.Directory = Text(row, 2);
            entry.FileCostsIn4KB = row->GetInteger(3, 0);
            entry.RegCosts = static_cast<DWORD>(row->GetInteger(4, 0));
            entry.NumFiles = static_cast<DWORD>(row->GetInteger(5, 0));
        }
    }
    else
    {
        host.Log(16, 0) << u"ZTComponentCost Table does not exist.  Will run MSI costing instead. "
                        << ArdoLogOStream::flush;
        distribution.SetNoComponentCostTable();
    }
    host.Log(16, 0) << u"***Progress Info*** End: CDistribution::ZTComponentCostTable::LoadTable. "
                    << TavoToolbox::GetTimeString() << ArdoLogOStream::flush;
}

// Hands out a component's entry once per calculation. The Counted mark makes a second request
// return null, so a component met twice is not charged twice. The marks must be cleared before the
// next calculation.
const CDistribution::ComponentCost* CDistribution::TakeVolumeCost(const std::u16string& component)
{
    const auto found = m_componentCosts.Entries.find(component);
    if (found == m_componentCosts.Entries.end() || found->second.Counted)
    {
        return nullptr;
    }
    found->second.Counted = true;
    return &found->second;
}

void CDistribution::ClearComponentCostMarks(ZTComponentCostTable& table)
{
    // Without this reset a second calculation would find the entries already taken and charge
    // nothing for them.
    for (auto& [component, entry] : table.Entries)
    {
        entry.Counted = false;
    }
}

// Turns a cost in 4 KB units into bytes for the volume's cluster size. Up to 4096 bytes per
// cluster the units are used as they are. Above that, each file is charged the most that the
// coarser rounding can add: 10 units in 3 files on 16384-byte clusters give 40960 + 3 * 12288 =
// 77824 bytes.
long long CDistribution::ComputeFileCost(long long fileCostsIn4KB, DWORD clusterBytes, DWORD fileCount)
{
    const long long bytes = fileCostsIn4KB * 4096;
    if (clusterBytes <= 4096)
    {
        return bytes;
    }
    return bytes + static_cast<long long>(fileCount) * (clusterBytes - 4096);
}

const std::u16string& CDistribution::GetWindowsDirectory()
{
    if (m_windowsDirectory.empty())
    {
        WCHAR folder[MAX_PATH] = {};
        const UINT length = GetWindowsDirectoryW(folder, MAX_PATH);
        // A length of MAX_PATH or more is the size the buffer would have needed, not a count of
        // copied characters, so nothing is taken from the buffer then.
        m_windowsDirectory.assign(folder, length < MAX_PATH ? length : 0);
        EnsureTrailingBackslash(m_windowsDirectory);
    }
    return m_windowsDirectory;
}

// Finds the volume's entry or creates it with its cluster size and free space. The entry is set
// even when an error is returned. A known volume returns 0 without another query, so an error
// shows up only on the first request, and later costs are held against the same free space figure.
UINT CDistribution::GetVolumeCostEntry(VolumeSpaceMap& volumes, const std::u16string& root,
                                       VolumeSpace*& entry)
{
    const auto found = volumes.find(root);
    if (found != volumes.end())
    {
        entry = &found->second;
        return 0;
    }
    VolumeSpace& space = volumes[root];
    entry = &space;
    DWORD sectorsPerCluster = 0;
    DWORD bytesPerSector = 0;
    DWORD freeClusters = 0;
    DWORD totalClusters = 0;
    const bool geometry = GetDiskFreeSpaceW(root.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters,
                                            &totalClusters) != 0;
    // Fetched right away, because the calls below may overwrite the thread's last error.
    const DWORD geometryError = geometry ? 0 : GetLastError();
    // The fallback of 4096 also keeps the cluster size from being 0, which matters because
    // CalculateComponentCosts divides by it.
    space.ClusterBytes =
        geometry && sectorsPerCluster * bytesPerSector != 0 ? sectorsPerCluster * bytesPerSector : 4096;
    // Looked up at run time, so the code still works where the function is not exported; the
    // cluster counts from above then supply the free space.
    const auto freeSpaceEx = reinterpret_cast<GetDiskFreeSpaceExFunc>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(u"kernel32.dll"), "GetDiskFreeSpaceExW")));
    if (freeSpaceEx != nullptr)
    {
        ULARGE_INTEGER available{};
        ULARGE_INTEGER total{};
        ULARGE_INTEGER free{};
        if (freeSpaceEx(root.c_str(), &available, &total, &free) == 0)
        {
            // Unknown free space is stored as the largest value, so a failed query is not recorded
            // as a volume without room.
            space.Free = ~0ull;
            return GetLastError();
        }
        // This is the amount available to the calling user, which can be less than the volume's
        // total free space when quotas apply.
        space.Free = available.QuadPart;
        return 0;
    }
    if (!geometry)
    {
        space.Free = ~0ull;
        return geometryError;
    }
    // The cast comes first so that the product is formed in 64 bits: 2000000 clusters of 8 sectors
    // with 512 bytes are 8192000000 bytes, more than a DWORD holds.
    space.Free = static_cast<unsigned long long>(freeClusters) * sectorsPerCluster * bytesPerSector;
    return 0;
}

// Adds one component's cost to the volumes it touches, either through Windows Installer's
// enumeration or from the package's cost table. Once m_diskFull is set, successful calls return
// ERROR_DISK_FULL, even if an earlier component filled the volume. A component without an owning
// feature costs nothing.
UINT CDistribution::AccumulateVolumeCosts(VolumeSpaceMap& volumes, const WCHAR* component, int actionState,
                                          int installedState, CFeature* owner, bool countTemporary,
                                          EnumComponentCostsFunc enumerate)
{
    if (owner == nullptr)
    {
        return 0;
    }
    const bool temporary = countTemporary && owner->GetPart() != nullptr && owner->GetPart()->HasAction();
    VolumeSpace* entry = nullptr;
    if (IsMsiCosting())
    {
        // The callback receives a volume root with its costs and may run for several volumes. An
        // enumeration error is returned ahead of a full disk, but amounts already added stay in
        // the totals.
        const UINT result =
            EnumerateComponentCosts(component, actionState, enumerate,
                                    [&](const std::u16string& root, long long cost, long long temporaryCost)
                                    {
                                        GetVolumeCostEntry(volumes, root, entry);
                                        entry->Required += temporary ? cost + temporaryCost : cost;
                                        if (!entry->IsSufficient())
                                        {
                                            m_diskFull = true;
                                        }
                                    });
        if (result != 0)
        {
            return result;
        }
        return m_diskFull ? ERROR_DISK_FULL : 0;
    }

    // In table mode only two changes count: a component that becomes local adds its cost, and a
    // local one that goes away gives it back. Other combinations leave the totals alone.
    const bool adding = actionState == INSTALLSTATE_LOCAL;
    const bool removing = actionState == INSTALLSTATE_ABSENT && installedState == INSTALLSTATE_LOCAL;
    if (!adding && !removing)
    {
        return m_diskFull ? ERROR_DISK_FULL : 0;
    }
    // Taken only after the state check, so a component that changes nothing does not use up its
    // entry.
    const ComponentCost* cost = TakeVolumeCost(component);
    if (cost == nullptr)
    {
        return m_diskFull ? ERROR_DISK_FULL : 0;
    }
    // Has to be known before CostingRootOf runs, which falls back to this root and caches the
    // result.
    if (m_systemRoot.empty())
    {
        m_systemRoot = RootOf(GetWindowsDirectory());
    }
    const long long sign = adding ? 1 : -1;
    GetVolumeCostEntry(volumes, CostingRootOf(cost->Directory), entry);
    // A removal subtracts the same figure an installation would add: 10 units on 4096-byte
    // clusters change the total by -40960. Only additions are checked afterwards, since a removal
    // cannot fill a volume.
    entry->Required += sign * ComputeFileCost(cost->FileCostsIn4KB, entry->ClusterBytes, cost->NumFiles);
    if (adding && !entry->IsSufficient())
    {
        m_diskFull = true;
    }
    // Registry costs go to the system volume as plain bytes, wherever the component's files are
    // placed.
    GetVolumeCostEntry(volumes, m_systemRoot, entry);
    entry->Required += sign * static_cast<long long>(cost->RegCosts);
    if (adding && !entry->IsSufficient())
    {
        m_diskFull = true;
    }
    return m_diskFull ? ERROR_DISK_FULL : 0;
}

// Resolves a directory to its volume root and remembers it, so components sharing a directory need
// one lookup. The fallback to the system volume is remembered as well.
const std::u16string& CDistribution::CostingRootOf(const std::u16string& directory)
{
    const auto found = m_costingRoots.find(directory);
    if (found != m_costingRoots.end())
    {
        return found->second;
    }
    std::u16string root;
    try
    {
        root = RootOf(GetTargetPath(directory.c_str()));
    }
    catch (const MsiInstallerError&)
    {
        // A folder the session cannot resolve: its files are counted on the system volume.
    }
    return m_costingRoots.emplace(directory, root.empty() ? m_systemRoot : root).first->second;
}

// Totals the costs per volume in stages: components, package copies in Windows Installer's cache,
// then the product cache. Returns ERROR_DISK_FULL when space is short, ahead of any other error,
// else the last component error or 0. The caller keeps the map to name the volumes.
UINT CDistribution::CalculateComponentCosts(VolumeSpaceMap& volumes)
{
    if (IsSpecFileGenerationMode())
    {
        return 0;
    }
    MsiSmartPtr<MsiDatabase> database = GetDatabase();
    const EnumComponentCostsFunc enumerate = GetEnumComponentCosts();
    // State from an earlier calculation must go first: the marks would suppress costs, the flag
    // would report an old shortage, and the cached roots could point to folders chosen before.
    ClearComponentCostMarks(m_componentCosts);
    m_diskFull = false;
    m_costingRoots.clear();
    m_systemRoot = RootOf(GetWindowsDirectory());
    UINT result = 0;

    if (GetFeatureTree() != nullptr)
    {
        MsiSmartPtr<MsiView> view = database->OpenView(
            u"SELECT Component, Condition, Attributes FROM Component WHERE ComponentId<>'Temporary Id'");
        view->Execute();
        while (MsiSmartPtr<MsiRecord> row = view->Fetch())
        {
            const std::u16string component = Text(row, 1);
            const std::u16string condition = Text(row, 2);
            int installedState = INSTALLSTATE_ABSENT;
            int actionState = INSTALLSTATE_UNKNOWN;
            CFeature* owner = nullptr;
            // Supplies the component's installed state, its planned state and the feature that
            // owns it. Without an owner the component is skipped.
            GetFeatureTree()->AddComponentCost(database, component.c_str(), condition.c_str(),
                                               row->GetInteger(3, 0), installedState, actionState, &owner);
            if (owner == nullptr)
            {
                continue;
            }
            const UINT accumulated = AccumulateVolumeCosts(volumes, component.c_str(), actionState,
                                                           installedState, owner, true, enumerate);
            if (accumulated == ERROR_DISK_FULL)
            {
                m_diskFull = true;
            }
            else if (accumulated != 0)
            {
                // An error does not end the loop, so the remaining components still reach the
                // totals. A later error replaces an earlier one.
                result = accumulated;
            }
        }
    }

    // The packages' copies in Windows Installer's cache, on the system volume.
    VolumeSpace* system = nullptr;
    GetVolumeCostEntry(volumes, m_systemRoot, system);
    for (const std::shared_ptr<CPart>& part : m_parts)
    {
        const long long size = part->GetMsiSize();
        const long long cluster = system->ClusterBytes;
        // Rounds the package size up to whole clusters. With 4096-byte clusters, 10000 bytes
        // become 9999 / 4096 + 1 = 3 clusters or 12288 bytes, while 8192 bytes stay at 2 clusters.
        // Size 0 is handled apart, since the formula would charge it one cluster.
        const long long bytes = size > 0 ? ((size - 1) / cluster + 1) * cluster : 0;
        const bool present = IsProductPresent(part->GetProductState());
        // A copy is added only for a product that is not present yet, and given back only for one
        // that is.
        if (part->IsSelectedForInstall() && !present)
        {
            system->Required += bytes;
        }
        else if (part->IsRemovingFeaturesOnly() && present)
        {
            system->Required -= bytes;
        }
    }

    // The product cache, on the shared folder's volume.
    std::u16string shared;
    // The property takes precedence over the system's shared directory. If neither gives a usable
    // root, the product cache is left out of the totals.
    GetProperty(u"ZTSHAREDDIR", shared);
    if (shared.empty())
    {
        TavoToolbox::StrictPath folder;
        TavoToolbox::GetSharedDirectory(folder, false);
        shared = folder.GetString();
    }
    const std::u16string sharedRoot = shared.empty() ? std::u16string() : RootOf(shared);
    if (!sharedRoot.empty())
    {
        VolumeSpace* cache = nullptr;
        // If the shared folder lies on the system volume, this is the same entry as above, and
        // both caches count against the same free space.
        GetVolumeCostEntry(volumes, sharedRoot, cache);
        for (const std::shared_ptr<CPart>& part : m_parts)
        {
            if (!part->IsProductCacheNeeded())
            {
                continue;
            }
            const bool present = IsProductPresent(part->GetProductState());
            if (part->IsSelectedForInstall() && !present)
            {
                cache->Required += part->GetProductCacheSize(static_cast<int>(cache->ClusterBytes));
            }
            else if (part->IsRemovingFeaturesOnly() && present)
            {
                cache->Required -= part->GetProductCacheSize(static_cast<int>(cache->ClusterBytes));
            }
        }
    }
    // Every volume counts, the product cache's too.
    for (const auto& [root, space] : volumes)
    {
        // The cache amounts were added without a check of their own, so they are tested here. The
        // flag is only ever raised: a shortage noted while adding components stands, even if a
        // later removal lowers the total again.
        if (!space.IsSufficient())
        {
            m_diskFull = true;
        }
    }
    return m_diskFull ? ERROR_DISK_FULL : result;
}

// Runs the check on the thread that owns the page, because it changes the cursor and may open a
// dialog there. SendMessageW blocks until that thread has answered, so the page's thread must be
// handling messages. Without a page, or on its own thread, the check runs directly.
int CDistribution::CheckDiskSpaceOnPageThread(HWND page)
{
    if (page != nullptr && GetWindowThreadProcessId(page, nullptr) != GetCurrentThreadId())
    {
        return static_cast<int>(SendMessageW(page, WM_INSTALL_CHECK_DISK_SPACE, 0, 0));
    }
    return CheckDiskSpace(page);
}

// Returns 1 when the install may go on and 0 when it must stop, and keeps the same answer in
// m_diskSpaceAccepted.
int CDistribution::CheckDiskSpace(HWND page)
{
    VolumeSpaceMap volumes;
    UINT result = 0;
    {
        // The frame's wait cursor while the costs are computed, taken down also when they throw.
        struct BusyPage
        {
            DistributionHost* host;
            HWND page;
            void Set(bool busy) const
            {
                if (host != nullptr && page != nullptr)
                {
                    host->SetPageBusyCursor(page, busy);
                }
            }
            ~BusyPage() { Set(false); }
        } busy{m_installHost, page};
        busy.Set(true);
        // The block ends before the dialog is opened, so the wait cursor is already gone when the
        // user is asked.
        result = CalculateComponentCosts(volumes);
    }
    // Costing errors other than ERROR_DISK_FULL do not stop the install; they leave this 1 in
    // place.
    m_diskSpaceAccepted = 1;
    if (result == ERROR_DISK_FULL)
    {
        // The user may free space or go on anyway; without a dialog the run says why it stops.
        const int answer = InstallHost().RunDiskSpaceDialog(page);
        if (answer >= 0)
        {
            // The dialog answers ERROR_DISK_FULL to stop, and any other non-negative value means
            // going on despite the shortage. A negative value means no answer was given, which
            // leads to the log text and a refusal below.
            m_diskSpaceAccepted = answer == ERROR_DISK_FULL ? 0 : 1;
            return m_diskSpaceAccepted;
        }
        ArdoLogOStream& log = InstallLog(2);
        log << u"Not enough disk space for the selected features:";
        for (const auto& [root, space] : volumes)
        {
            if (!space.IsSufficient())
            {
                log << u"\n    " << root << u" requires " << space.Required << u" bytes, "
                    << static_cast<long long>(space.Free) << u" bytes available";
            }
        }
        log << ArdoLogOStream::flush;
        m_diskSpaceAccepted = 0;
    }
    return m_diskSpaceAccepted;
}
