/*
 * Loads the suites recorded in the registry into a process-wide list and removes those that no
 * longer have an installed distribution. The first Instance() call builds the list, and each
 * ZTSuiteInfo reads its own values, then its volumes, then its distributions while it is
 * constructed. Later calls work on that snapshot, which lasts until Release(). Prune() asks each
 * suite whether it is stale by comparing it with ZTDistributionList, and that question also
 * deletes a stale suite's key. Pruning therefore changes both the registry and the list in memory.
 */
#include "sysinfo/ZTSuiteInfo.h"

#include <stdexcept>

#include "sysinfo/ZTDistributionList.h"

using namespace ZTSystemInfoUtil;

namespace
{

// DeleteFromRegistry appends a GUID directly to this path, so it has to end with a backslash.
const std::u16string kSuitesKey = RecordKindKey(u"Suites");

std::unique_ptr<ZTSuiteList> g_suites;

// Takes the length from the value instead of looking for a terminator. Callers check for REG_SZ
// first.
std::u16string TextOf(const TavoToolbox::RegValue& value)
{
    return std::u16string(value.GetString(), value.GetStringLength());
}

}  // namespace

ZTSuiteInfo::ZTSuiteInfo(HKEY suitesKey, const WCHAR* name)
{
    RegKey suite;
    if (suite.Open(suitesKey, name) != ERROR_SUCCESS)
    {
        // A suite whose key cannot be opened stays empty: no GUIDs, no volumes and no
        // distributions.
        return;
    }
    ForEachValue(suite.get(),
                 [&](const std::u16string& valueName, const TavoToolbox::RegValue& value)
                 {
                     if (value.GetType() != REG_SZ)
                     {
                         return;
                     }
                     if (valueName == u"SuiteGUID")
                     {
                         m_suiteGuid = TextOf(value);
                     }
                     else if (valueName == u"SuitePackageGUID")
                     {
                         m_suitePackageGuid = TextOf(value);
                     }
                     else if (valueName == u"SuiteVersion")
                     {
                         m_suiteVersion = TextOf(value);
                     }
                 });
    ReadVolumes(suite.get());
    ReadDistributions(suite.get());
}

// Places each volume by its Index value, not by its subkey name or the order of enumeration.
void ZTSuiteInfo::ReadVolumes(HKEY suiteKey)
{
    RegKey volumes;
    if (volumes.Open(suiteKey, u"Volumes") != ERROR_SUCCESS)
    {
        return;
    }
    std::u16string name;
    for (DWORD index = 0; EnumSubkey(volumes.get(), index, name); ++index)
    {
        RegKey entry;
        if (entry.Open(volumes.get(), name.c_str()) != ERROR_SUCCESS)
        {
            continue;
        }
        Volume volume;
        ForEachValue(entry.get(),
                     [&](const std::u16string& valueName, const TavoToolbox::RegValue& value)
                     {
                         if (value.GetType() == REG_DWORD)
                         {
                             if (valueName == u"Index")
                             {
                                 volume.index = value.GetDword();
                             }
                             else if (valueName == u"Type")
                             {
                                 volume.type = value.GetDword();
                             }
                         }
                         else if (value.GetType() == REG_SZ)
                         {
                             if (valueName == u"Path")
                             {
                                 volume.path = TextOf(value);
                             }
                             else if (valueName == u"GUID")
                             {
                                 volume.guid = TextOf(value);
                             }
                             else if (valueName == u"Label")
                             {
                                 volume.label = TextOf(value);
                             }
                             else if (valueName == u"DiskPrompt")
                             {
                                 volume.diskPrompt = TextOf(value);
                             }
                         }
                     });
        // Index counts from 1, so 0 means it was missing or unusable. The upper limit keeps a
        // damaged record from growing the array without bound: 256 is accepted, 257 is skipped.
        if (volume.index == 0 || volume.index > kMaxVolume)
        {
            continue;
        }
        if (m_volumes.size() < volume.index)
        {
            // Gaps become default volumes. If Index 3 is read first, the array grows to three
            // entries, the volume goes to position 2, and positions 0 and 1 keep index 0 until
            // their own records are read. GetVolumeCount counts such gaps as well.
            m_volumes.resize(volume.index);
        }
        // When two subkeys carry the same Index, the one enumerated later replaces the earlier
        // one.
        m_volumes[volume.index - 1] = volume;
    }
}

void ZTSuiteInfo::ReadDistributions(HKEY suiteKey)
{
    RegKey distributions;
    if (distributions.Open(suiteKey, u"Distributions") != ERROR_SUCCESS)
    {
        return;
    }
    std::u16string name;
    for (DWORD index = 0; EnumSubkey(distributions.get(), index, name); ++index)
    {
        Distribution distribution;
        distribution.key = name;
        RegKey entry;
        // A distribution whose key cannot be opened is still added below, with just its key name
        // set.
        if (entry.Open(distributions.get(), name.c_str()) == ERROR_SUCCESS)
        {
            ForEachValue(entry.get(),
                         [&](const std::u16string& valueName, const TavoToolbox::RegValue& value)
                         {
                             if (value.GetType() != REG_SZ)
                             {
                                 return;
                             }
                             if (valueName == u"GUID")
                             {
                                 distribution.guid = TextOf(value);
                             }
                             else if (valueName == u"PackageGUID")
                             {
                                 distribution.packageGuid = TextOf(value);
                             }
                             else if (valueName == u"Language")
                             {
                                 distribution.language = TextOf(value);
                             }
                             else if (valueName == u"Version")
                             {
                                 distribution.version = TextOf(value);
                             }
                         });
            std::u16string volumeName;
            for (DWORD v = 0; EnumSubkey(entry.get(), v, volumeName); ++v)
            {
                RegKey volume;
                if (volume.Open(entry.get(), volumeName.c_str()) != ERROR_SUCCESS)
                {
                    continue;
                }
                // Declared inside the loop so that a subkey lacking one of these values does not
                // inherit it from the subkey before.
                DWORD distVolume = 0;
                DWORD suiteVolume = 0;
                std::u16string relPath;
                ForEachValue(volume.get(),
                             [&](const std::u16string& valueName, const TavoToolbox::RegValue& value)
                             {
                                 if (value.GetType() == REG_DWORD && valueName == u"DistVolume")
                                 {
                                     distVolume = value.GetDword();
                                 }
                                 else if (value.GetType() == REG_DWORD && valueName == u"SuiteVolume")
                                 {
                                     suiteVolume = value.GetDword();
                                 }
                                 else if (value.GetType() == REG_SZ && valueName == u"RelPath")
                                 {
                                     relPath = TextOf(value);
                                 }
                             });
                // DistVolume decides the array size, so it gets the same 1 to kMaxVolume check as
                // a suite volume's Index.
                if (distVolume == 0 || distVolume > kMaxVolume)
                {
                    continue;
                }
                // Both arrays grow together and share positions. With DistVolume 2 and SuiteVolume
                // 5 read first, suiteVolumes becomes 0, 5 and relativePaths becomes an empty text
                // followed by RelPath. A 0 therefore marks a distribution volume for which no
                // suite volume was recorded.
                if (distribution.suiteVolumes.size() < distVolume)
                {
                    distribution.suiteVolumes.resize(distVolume, 0);
                    distribution.relativePaths.resize(distVolume);
                }
                distribution.suiteVolumes[distVolume - 1] = suiteVolume;
                distribution.relativePaths[distVolume - 1] = relPath;
            }
        }
        m_distributions.push_back(std::move(distribution));
    }
}

const ZTSuiteInfo::Volume& ZTSuiteInfo::GetVolume(size_t i) const
{
    if (i >= m_volumes.size())
    {
        throw std::out_of_range("Invalid index");
    }
    return m_volumes[i];
}

const ZTSuiteInfo::Distribution& ZTSuiteInfo::GetDistribution(size_t i) const
{
    if (i >= m_distributions.size())
    {
        throw std::out_of_range("Invalid index");
    }
    return m_distributions[i];
}

bool ZTSuiteInfo::DeleteFromRegistry() const
{
    // Without a GUID the path would be that of the Suites key itself, and the tree delete would
    // take every suite with it.
    if (m_suitePackageGuid.empty())
    {
        return false;
    }
    return DeleteRegistryTree(HKEY_LOCAL_MACHINE, (kSuitesKey + m_suitePackageGuid).c_str());
}

bool ZTSuiteInfo::IsStale() const
{
    // GUIDs are written in either case by different tools: letter case must not make an installed
    // suite look gone.
    const ZTDistributionList& installed = ZTDistributionList::Instance();
    // One installed distribution is enough to keep the suite. A suite that lists no distributions
    // never enters the loop and counts as stale.
    for (const Distribution& distribution : m_distributions)
    {
        for (size_t i = 0; i < installed.GetSize(); ++i)
        {
            if (_wcsicmp(OrEmpty(installed.GetDistribution(i)->GetDistPackageGUID()),
                         distribution.packageGuid.c_str()) == 0)
            {
                return false;
            }
        }
    }
    // The result is not examined: the suite is reported stale even when its key could not be
    // deleted.
    DeleteFromRegistry();
    return true;
}

ZTSuiteList& ZTSuiteList::Instance()
{
    if (!g_suites)
    {
        auto list = std::make_unique<ZTSuiteList>();
        list->Build();
        // Assigned after Build returns, so an exception while reading leaves no partial list for
        // the next caller.
        g_suites = std::move(list);
    }
    return *g_suites;
}

void ZTSuiteList::Release()
{
    g_suites.reset();
}

void ZTSuiteList::Build()
{
    RegKey suites;
    if (suites.Open(HKEY_LOCAL_MACHINE, kSuitesKey.c_str()) != ERROR_SUCCESS)
    {
        // A missing Suites key simply gives an empty list.
        return;
    }
    std::u16string name;
    for (DWORD index = 0; EnumSubkey(suites.get(), index, name); ++index)
    {
        RegKey test;
        // Tests that the subkey opens before an object is made for it; the constructor then opens
        // it again by name.
        if (test.Open(suites.get(), name.c_str()) == ERROR_SUCCESS)
        {
            test.Close();
            m_suites.push_back(std::make_unique<ZTSuiteInfo>(suites.get(), name.c_str()));
        }
    }
}

ZTSuiteInfo* ZTSuiteList::GetAt(size_t i) const
{
    if (i >= m_suites.size())
    {
        throw std::out_of_range("Invalid index");
    }
    return m_suites[i].get();
}

// Erasing destroys the ZTSuiteInfo and shifts those behind it, so pointers and indexes obtained
// through GetAt before this call may no longer hold.
void ZTSuiteList::Prune()
{
    size_t kept = 0;
    for (size_t i = 0; i < m_suites.size();)
    {
        if (m_suites[i]->IsStale())
        {
            // The position stays the same because the next suite moves into it. With A, B, C and
            // only B stale, B is erased at 1, C is then checked at 1, and kept ends at 2.
            m_suites.erase(m_suites.begin() + static_cast<std::ptrdiff_t>(i));
        }
        else
        {
            ++kept;
            ++i;
        }
    }
    // Also true for a list that was empty from the start. Subkeys that Build could not open are
    // not counted in kept, which is why the key is removed only if it has no subkeys.
    if (kept == 0)
    {
        DeleteKeyIfNoSubkeys(HKEY_LOCAL_MACHINE, kSuitesKey.c_str());
    }
}
