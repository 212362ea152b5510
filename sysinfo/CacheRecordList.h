#pragma once
// What the two cache lists (distributions and products) do alike with their records: records are
// owned by the list, found by key without regard to case, and a record added under a key already
// listed takes its place.
#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "sysinfo/ZTSystemInfoUtil.h"

namespace ZTSystemInfoUtil
{

// Calls `visit(cache, name)` for each subkey of HKEY_LOCAL_MACHINE\<cacheKey> that opens: one
// record of the cache each. Nothing when the cache key does not open.
template <class Visit>
void ForEachRegistryRecord(const std::u16string& cacheKey, Visit&& visit)
{
    RegKey cache;
    if (cache.Open(HKEY_LOCAL_MACHINE, cacheKey.c_str()) != ERROR_SUCCESS)
    {
        return;
    }
    std::u16string name;
    for (DWORD index = 0; EnumSubkey(cache.get(), index, name); ++index)
    {
        RegKey test;
        if (test.Open(cache.get(), name.c_str()) != ERROR_SUCCESS)
        {
            continue;
        }
        test.Close();
        visit(cache.get(), name);
    }
}

template <class Record>
Record* RecordAt(const std::vector<std::unique_ptr<Record>>& records, size_t i)
{
    if (i >= records.size())
    {
        throw std::out_of_range("Invalid index");
    }
    return records[i].get();
}

template <class Record>
Record* FindRecordByKey(const std::vector<std::unique_ptr<Record>>& records, const WCHAR* key)
{
    for (const auto& record : records)
    {
        if (_wcsicmp(record->GetKey().c_str(), OrEmpty(key)) == 0)
        {
            return record.get();
        }
    }
    return nullptr;
}

template <class Record>
void ReplaceOrAppendByKey(std::vector<std::unique_ptr<Record>>& records, std::unique_ptr<Record> record)
{
    for (auto& existing : records)
    {
        if (_wcsicmp(existing->GetKey().c_str(), record->GetKey().c_str()) == 0)
        {
            existing = std::move(record);
            return;
        }
    }
    records.push_back(std::move(record));
}

// Deletes the record's registry entry (and its cache folder when asked) and drops it from the
// list; a record the list does not own is left alone. Clears the caller's pointer on removal.
template <class Record>
void RemoveCacheRecord(std::vector<std::unique_ptr<Record>>& records, Record*& record, bool deleteFolder)
{
    const auto found = std::find_if(records.begin(), records.end(),
                                    [&](const std::unique_ptr<Record>& r) { return r.get() == record; });
    if (found == records.end())
    {
        return;
    }
    if (deleteFolder)
    {
        record->DeleteCacheFolder();
    }
    record->DeleteFromRegistry();
    records.erase(found);
    record = nullptr;
}

}  // namespace ZTSystemInfoUtil
