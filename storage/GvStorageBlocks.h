#pragma once
// gvStorage's own blocks in host memory: the reference blocks it hands to the Graphon run-time and
// the records of its listings. Host strings and arrays themselves follow GraphonHost.h; fields that
// hold pointers or handles are pointer-sized, in the order the run-time's programs read them.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "GraphonHost.h"

namespace gvstorage
{

using graphon::HostHandle;

// Statuses of the exports.
inline constexpr int32_t kOk = 0;
inline constexpr int32_t kNoValue = 2552;
inline constexpr int32_t kGeneralFailure = -2500;
inline constexpr int32_t kNameNotUnique = -2529;
inline constexpr int32_t kPropertyMissing = -2550;
inline constexpr int32_t kPropertyReadOnly = -2551;
inline constexpr int32_t kInvalidReference = -2553;
inline constexpr int32_t kUnsupportedType = -2554;
inline constexpr int32_t kConnectFailed = -2555;
inline constexpr int32_t kObjectGone = -2556;
inline constexpr int32_t kQueryFailed = -2557;
inline constexpr int32_t kStorageNotFound = -2558;
inline constexpr int32_t kAlreadyConnected = -2559;
inline constexpr int32_t kEngineUnavailable = -2560;
inline constexpr int32_t kUnknownType = -2561;
inline constexpr int32_t kReadFailed = -2562;
inline constexpr int32_t kNotDefined = -2563;
inline constexpr int32_t kEnvironmentFailed = -2564;
inline constexpr int32_t kArrayReadFailed = -2565;
inline constexpr int32_t kInvalidHandle = -2566;
inline constexpr int32_t kOutOfMemory = -2568;
inline constexpr int32_t kUnknownKey = -2569;
inline constexpr int32_t kCommitFailed = -2570;
inline constexpr int32_t kChannelFailed = -2579;
inline constexpr int32_t kRegisterFailed = -2588;
inline constexpr int32_t kUnregisterFailed = -2589;
inline constexpr int32_t kExportFailed = -2590;
inline constexpr int32_t kChannelModeRefused = -2592;
inline constexpr int32_t kInstallFailed = -2593;
inline constexpr int32_t kCacheFailed = -2594;
inline constexpr int32_t kCacheInfoFailed = -2595;

inline constexpr int32_t kStorageMark = 4711;

// The block of a data-object reference.
struct DataObjBlock
{
    void* object;         // the engine instance list holding the object; null when empty
    void* aux;            // the object's channel collection, cached
    HostHandle parent;    // the storage reference it was reached through
    int32_t storageMark;  // 0
    int32_t objectMark;   // 1
};

// The block of a storage reference: a data-object block's fields with their storage meanings,
// then two more.
struct StorageBlock
{
    void* object;           // the engine store while connected
    HostHandle children;    // host array of the data-object references made through it
    uintptr_t connectFlag;  // bit 0: commits are skipped
    int32_t storageMark;    // kStorageMark
    int32_t objectMark;     // 0
    int32_t useCount;
    int32_t environment;  // the environment selector of the connection
};

#pragma pack(push, 1)
struct StoreTypeRecord
{
    HostHandle name;
    HostHandle version;
    HostHandle description;
    HostHandle alias;
    uint8_t importSupported;
    uint8_t exportSupported;
};

struct ObjectTypeRecord
{
    HostHandle name;
    HostHandle baseName;
    uint8_t isBase;
};

struct PropertyTypeRecord
{
    HostHandle name;
    HostHandle text;
    HostHandle targetType;  // for references only
    int32_t number;
    int32_t typeCode;
    HostHandle valueTexts;  // host array of host strings, for type code 24 only
};
#pragma pack(pop)

// A record array: the count word, then the records packed from the element offset.
inline size_t RecordArrayBytes(size_t records, size_t recordSize)
{
    return graphon::ArrayBytes(records, recordSize);
}

template <class Record>
Record ReadRecord(const uint8_t* block, size_t index)
{
    Record record;
    std::memcpy(&record, block + graphon::kArrayElementsOffset + index * sizeof(Record), sizeof record);
    return record;
}

template <class Record>
void WriteRecord(uint8_t* block, size_t index, const Record& record)
{
    std::memcpy(block + graphon::kArrayElementsOffset + index * sizeof(Record), &record, sizeof record);
}

// Elements of a typed host array (numbers, time stamps, handles) start at the element offset.
template <class T>
T* TypedElements(uint8_t* block)
{
    return reinterpret_cast<T*>(block + graphon::kArrayElementsOffset);
}

// The host's 16-byte time stamp: fraction of a second, then seconds since 1904.
struct HostTime
{
    uint64_t fraction;
    int64_t seconds;
};

}  // namespace gvstorage
