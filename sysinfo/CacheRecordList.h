#pragma once
// What the two cache lists (distributions and products) do alike with their records: records are
// owned by the list, found by key without regard to case, and a record added under a key already
// listed takes its place.
#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

#include "sysinfo/ZTSystemInfoUtil.h"

namespace ZTSystemInfoUtil
{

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
