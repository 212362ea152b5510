/*
 * Declares a copyable record for one cached distribution and the singleton list that owns such
 * records. The list hands out raw pointers and keeps ownership, so a caller must not delete them
 * or hold them across Load or Release.
 */
#pragma once
// Cached copies of whole distributions, kept under DistributionCache\ by the maker's installers.
#include <memory>
#include <string>
#include <vector>

#include "sysinfo/ZTSystemInfoUtil.h"

class ZTDistCacheInfo
{
public:
    ZTDistCacheInfo(const WCHAR* key, const WCHAR* fullPath, DWORD deleteOnUninstall);
    // Reads subkey `key` of the open DistributionCache key.
    ZTDistCacheInfo(HKEY cacheKey, const WCHAR* key);

    const std::u16string& GetKey() const { return m_key; }
    const std::u16string& GetFullPath() const { return m_fullPath; }
    DWORD GetDeleteOnUninstall() const { return m_deleteOnUninstall; }

    void WriteToRegistry() const;
    bool DeleteFromRegistry() const;
    bool DeleteCacheFolder() const;

private:
    std::u16string m_key;
    std::u16string m_fullPath;
    // ZTDistributionInfo::RemoveIfUninstalled deletes the cached copy together with its
    // distribution when this is nonzero.
    DWORD m_deleteOnUninstall = 0;
};

class ZTDistCacheList
{
public:
    static ZTDistCacheList& Instance();
    static void Release();

    void Load();
    size_t GetSize() const { return m_records.size(); }
    ZTDistCacheInfo* GetAt(size_t i) const;
    ZTDistCacheInfo* Find(const WCHAR* key) const;
    void Add(const ZTDistCacheInfo& record);
    void Remove(ZTDistCacheInfo*& record, bool deleteFolder);
    void ResetRegistry();

private:
    // Held by pointer so that a record keeps its address when the vector grows.
    std::vector<std::unique_ptr<ZTDistCacheInfo>> m_records;
};
