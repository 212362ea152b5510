#pragma once
// Cached copies of installed products' packages, recorded in the cache file RVKProductCache.ini
// (written by this installer) and under ProductCache\ (written by others).
#include <memory>
#include <string>
#include <vector>

#include "sysinfo/ZTSystemInfoUtil.h"
#include "toolbox/StrictPath.h"

class ZTProductCacheInfo
{
public:
    ZTProductCacheInfo(const WCHAR* key, const WCHAR* productCode, const WCHAR* fullProductPath,
                       const WCHAR* userProductRoot, DWORD deleteOnUninstall);
    // Reads subkey `key` of the open ProductCache key.
    ZTProductCacheInfo(HKEY cacheKey, const WCHAR* key);

    const std::u16string& GetKey() const { return m_key; }
    const std::u16string& GetProductCode() const { return m_productCode; }
    const std::u16string& GetFullProductPath() const { return m_fullProductPath; }
    const std::u16string& GetUserProductRoot() const { return m_userProductRoot; }
    DWORD GetDeleteOnUninstall() const { return m_deleteOnUninstall; }

    // 0: the registered root; 1: the default under common application data; -1: no such folder
    // (the path is unchanged).
    static int GetCacheRoot(TavoToolbox::StrictPath& root);
    // The cache file's folder and path, by the same rule.
    static int GetIniFilePath(TavoToolbox::StrictPath& folder, TavoToolbox::StrictPath& file);
    // Whether a folder lies strictly inside the cache root (".." resolved) with no link anywhere
    // on the way down to it: only such a folder may be deleted for a record.
    static bool IsInsideCacheRoot(const WCHAR* folder);

    void WriteToRegistry() const;
    // False, with nothing written, when the file cannot be made or written, or the file or a folder
    // above it is a link.
    bool WriteToIniFile() const;
    bool DeleteFromRegistry() const;
    // Nothing is written when the file or a folder above it is a link.
    void DeleteFromIniFile() const;
    // Deletes FullProductPath when it lies inside the cache root; false (and logged) otherwise.
    bool DeleteCacheFolder() const;
    bool RemoveIfStale(bool force);

private:
    std::u16string m_key;
    std::u16string m_productCode;
    std::u16string m_fullProductPath;
    std::u16string m_userProductRoot;
    DWORD m_deleteOnUninstall = 0;
};

class ZTProductCacheList
{
public:
    static ZTProductCacheList& Instance();
    static void Release();

    void Load();
    size_t GetSize() const { return m_records.size(); }
    ZTProductCacheInfo* GetAt(size_t i) const;
    ZTProductCacheInfo* Find(const WCHAR* key) const;
    // Stores a copy (in the cache file or the registry) and lists it in place of a record of the
    // same key; false, the list unchanged, when the cache file refused it.
    bool Add(const ZTProductCacheInfo& record, bool toFile);
    void Remove(ZTProductCacheInfo*& record, bool deleteFolder);
    void Prune(bool force);

    const std::u16string& GetCacheFileFolder() const { return m_cacheFileFolder; }
    const std::u16string& GetCacheRoot() const { return m_cacheRoot; }

private:
    void LoadCacheFile();

    std::vector<std::unique_ptr<ZTProductCacheInfo>> m_records;
    std::u16string m_cacheFileFolder;
    std::u16string m_cacheRoot;
};
