#pragma once
// Open registry keys and their HKEY values. Predefined keys keep Windows' values; every other
// HKEY is an entry of this table, thread-safe, with values that are never reused in a process.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "minwindef.h"
#include "registry/RegistryStore.h"
#include "registry/RegistryView.h"

namespace winplatform::registry
{

struct OpenKey
{
    Store* store = nullptr;
    Hive hive = Hive::Machine;
    KeyId id = kNoKey;
    Path logical;  // as the caller named it, below the hive
    bool view32 = false;
    REGSAM access = 0;
    bool predefined = false;

    // Enumeration caches, valid while the key's state (KeyState) is unchanged.
    std::mutex cacheMutex;
    int64_t subKeysStamp = -1;
    std::vector<SubKey> subKeys;
    int64_t valuesStamp = -1;
    int64_t valueUpdates = -1;
    int64_t otherWriters = -1;
    std::vector<Value> values;
};

// The object behind an HKEY (predefined or opened), or null when the handle is not open.
// `status` says why: 6 for an unknown handle, a store error otherwise.
std::shared_ptr<OpenKey> LookupKey(HKEY key, LSTATUS& status);
HKEY InsertKey(std::shared_ptr<OpenKey> key);
bool RemoveKey(HKEY key);
bool IsPredefinedKey(HKEY key);

// The rights a handle carries now: a predefined machine root gives a standard user only KEY_READ.
REGSAM EffectiveAccess(const OpenKey& key);

// Whether this process sees the 32-bit view by default (a 32-bit program on a 64-bit machine).
bool DefaultView32();

// The real place of an open key: the root name as Windows writes it ("HKEY_LOCAL_MACHINE") and
// the names below it, for export.
LSTATUS KeyPhysicalPath(const OpenKey& key, std::vector<std::u16string>& names);

}  // namespace winplatform::registry
