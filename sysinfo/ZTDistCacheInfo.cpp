/*
 * Reads, writes and deletes the registry records of cached distributions and keeps one
 * process-wide list of them. The list is built on first use, one record for each subkey found
 * below the cache key, and then serves lookups from memory. Add and Remove work through the list,
 * whereas the write and delete methods of a single record touch the registry or the disk and leave
 * the list alone.
 */
#include "sysinfo/ZTDistCacheInfo.h"

#include <algorithm>
#include <stdexcept>

#include "sysinfo/CacheRecordList.h"
#include "sysinfo/SystemInfoErrors.h"

using namespace ZTSystemInfoUtil;

namespace
{

const std::u16string kCacheKey = std::u16string(kRootKey) + u"DistributionCache\\";
constexpr const char* kSource = "ZTDistCacheInfo.cpp";
// The lines every report of these errors has always named.
constexpr int kWriteLine = 87;
constexpr int kDeleteLine = 118;
constexpr int kFolderLine = 138;

std::unique_ptr<ZTDistCacheList> g_distCache;

}  // namespace

ZTDistCacheInfo::ZTDistCacheInfo(const WCHAR* key, const WCHAR* fullPath, DWORD deleteOnUninstall)
    : m_key(OrEmpty(key)), m_fullPath(OrEmpty(fullPath)), m_deleteOnUninstall(deleteOnUninstall)
{
}

// If the subkey cannot be opened, the record still exists with its key, an empty path and a delete
// flag of 0, so callers cannot tell it from a record without values.
ZTDistCacheInfo::ZTDistCacheInfo(HKEY cacheKey, const WCHAR* key) : m_key(OrEmpty(key))
{
    RegKey record;
    if (record.Open(cacheKey, key) != ERROR_SUCCESS)
    {
        return;
    }
    ForEachValue(record.get(),
                 [&](const std::u16string& name, const TavoToolbox::RegValue& value)
                 {
                     // Name and type must both match; a FullPath stored as another type is passed
                     // over and the path stays empty.
                     if (name == u"FullPath" && value.GetType() == REG_SZ)
                     {
                         m_fullPath.assign(value.GetString(), value.GetStringLength());
                     }
                     else if (name == u"DeleteOnUninstall" && value.GetType() == REG_DWORD)
                     {
                         m_deleteOnUninstall = value.GetDword();
                     }
                 });
}

void ZTDistCacheInfo::WriteToRegistry() const
{
    if (m_key.empty())
    {
        throw CTAVOUNIST_INVALID_OR_MISSING_OBJ_INFO(kSource, kWriteLine);
    }
    RegKey cache;
    CreateRegistryKey(kMachinePrefix, HKEY_LOCAL_MACHINE, kCacheKey.c_str(), 0, nullptr, 0, KEY_WRITE,
                      nullptr, cache.put(), nullptr);
    RegKey record;
    const std::u16string prefix = std::u16string(kMachinePrefix) + kCacheKey;
    CreateRegistryKey(prefix.c_str(), cache.get(), m_key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                      record.put(), nullptr);
    const std::u16string valuePrefix = prefix + m_key + u"\\";
    SetRegistryString(valuePrefix.c_str(), record.get(), u"FullPath", m_fullPath.c_str());
    SetRegistryDword(valuePrefix.c_str(), record.get(), u"DeleteOnUninstall", m_deleteOnUninstall);
}

bool ZTDistCacheInfo::DeleteFromRegistry() const
{
    // The key names the one subkey to delete below the shared cache key, so an empty key must stop
    // here.
    if (m_key.empty())
    {
        throw CTAVOUNIST_INVALID_OR_MISSING_OBJ_INFO(kSource, kDeleteLine);
    }
    RegKey cache;
    if (cache.Open(HKEY_LOCAL_MACHINE, kCacheKey.c_str(), kDeleteTreeAccess) != ERROR_SUCCESS)
    {
        return false;
    }
    return DeleteRegistryTree(cache.get(), m_key.c_str());
}

bool ZTDistCacheInfo::DeleteCacheFolder() const
{
    if (m_fullPath.empty())
    {
        throw CTAVOUNIST_INVALID_OR_MISSING_OBJ_INFO(kSource, kFolderLine);
    }
    return DeleteFolderTree(m_fullPath.c_str());
}

ZTDistCacheList& ZTDistCacheList::Instance()
{
    if (!g_distCache)
    {
        auto list = std::make_unique<ZTDistCacheList>();
        // The list is published only after Load has returned. If Load throws, g_distCache stays
        // null and the next call tries again.
        list->Load();
        g_distCache = std::move(list);
    }
    return *g_distCache;
}

void ZTDistCacheList::Release()
{
    g_distCache.reset();
}

void ZTDistCacheList::Load()
{
    // This destroys the old records, so pointers obtained earlier from GetAt or Find must not be
    // used after a reload.
    m_records.clear();
    ForEachRegistryRecord(kCacheKey, [&](HKEY cache, const std::u16string& name)
                          { m_records.push_back(std::make_unique<ZTDistCacheInfo>(cache, name.c_str())); });
}

ZTDistCacheInfo* ZTDistCacheList::GetAt(size_t i) const
{
    return RecordAt(m_records, i);
}

ZTDistCacheInfo* ZTDistCacheList::Find(const WCHAR* key) const
{
    return FindRecordByKey(m_records, key);
}

void ZTDistCacheList::Add(const ZTDistCacheInfo& record)
{
    auto copy = std::make_unique<ZTDistCacheInfo>(record);
    // The registry comes first: if writing throws, for instance on an empty key, the list in
    // memory is unchanged.
    copy->WriteToRegistry();
    ReplaceOrAppendByKey(m_records, std::move(copy));
}

void ZTDistCacheList::Remove(ZTDistCacheInfo*& record, bool deleteFolder)
{
    RemoveCacheRecord(m_records, record, deleteFolder);
}

void ZTDistCacheList::ResetRegistry()
{
    // Load rereads what is really left, so the list matches the registry even when the deletion
    // did not succeed.
    DeleteRegistryTree(HKEY_LOCAL_MACHINE, kCacheKey.c_str());
    Load();
}
