/*
 * Turns HKEY values into shared OpenKey objects and back. A lookup first tests for a predefined
 * value, whose object is made on first use and cached for the current store; other values are
 * searched in a process-wide table that insertion and removal maintain. The table and the cache
 * each have their own mutex, and both live until the process ends. Callers get a shared pointer,
 * so an object outlasts the removal of its handle while someone still uses it.
 */
#include "registry/KeyHandles.h"

#include <unordered_map>

#include "machine/Machine.h"
#include "registry/DefaultKeys.h"
#include "winreg.h"

namespace winplatform::registry
{

namespace
{

constexpr uintptr_t kFirstHandle = 0x1000;

// `mutex` guards both the map and `next`. Counting starts above zero, so no entry has the null
// handle.
struct HandleTable
{
    std::mutex mutex;
    std::unordered_map<uintptr_t, std::shared_ptr<OpenKey>> keys;
    uintptr_t next = kFirstHandle;
};

HandleTable& Table()
{
    static HandleTable* table = new HandleTable;  // outlives static destructors of other modules
    return *table;
}

// Index 0..5 of a predefined key (both the sign-extended and the zero-extended forms are
// accepted, so a handle value that went through a 32-bit field still works); -1 otherwise.
int PredefinedIndex(HKEY key)
{
    const auto value = reinterpret_cast<uintptr_t>(key);
    // Widened to 64 bits first, since shifting a 32-bit uintptr_t by 32 is undefined. 0x80000002
    // and 0xFFFFFFFF80000002 both lead to index 2.
    const uint64_t high = static_cast<uint64_t>(value) >> 32;
    const auto low = static_cast<uint32_t>(value);
    if ((high == 0 || high == 0xFFFFFFFFu) && low >= 0x80000000u && low <= 0x80000005u)
    {
        return static_cast<int>(low - 0x80000000u);
    }
    return -1;
}

// The slots belong to the store in `store`; LookupKey empties them when the current store is
// another one, as their key ids and store pointers would refer to the old one.
struct PredefinedCache
{
    std::mutex mutex;
    Store* store = nullptr;
    std::shared_ptr<OpenKey> keys[6];
};

PredefinedCache& Predefined()
{
    static PredefinedCache* cache = new PredefinedCache;
    return *cache;
}

std::shared_ptr<OpenKey> MakePredefined(Store& store, int index, LSTATUS& status)
{
    auto key = std::make_shared<OpenKey>();
    key->store = &store;
    key->predefined = true;
    key->view32 = store.MachineIs64Bit();
    switch (index)
    {
        case 0:  // HKEY_CLASSES_ROOT
            key->hive = Hive::Machine;
            key->logical = {u"SOFTWARE", u"Classes"};
            break;
        case 1:  // HKEY_CURRENT_USER
            key->hive = Hive::Users;
            key->logical = {kCurrentUserSid};
            break;
        case 2:  // HKEY_LOCAL_MACHINE
            key->hive = Hive::Machine;
            break;
        case 3:  // HKEY_USERS
            key->hive = Hive::Users;
            break;
        case 5:  // HKEY_CURRENT_CONFIG
            key->hive = Hive::Machine;
            key->logical = {u"SYSTEM", u"CurrentControlSet", u"Hardware Profiles", u"Current"};
            break;
        default:  // performance data is not kept here
            status = ERROR_INVALID_HANDLE;
            return nullptr;
    }
    key->access = KEY_ALL_ACCESS;  // narrowed for a standard user by EffectiveAccess
    const KeyId hiveId = key->hive == Hive::Machine ? kMachineHive : kUsersHive;
    bool created = false;
    // Creates the path where it is missing, so a root can be opened even if nothing was seeded
    // there.
    status = store.CreatePath(hiveId, key->logical, u"", key->id, created);
    return status == 0 ? key : nullptr;
}

}  // namespace

REGSAM EffectiveAccess(const OpenKey& key)
{
    // Worked out at each call and not stored in the cached object. It covers the classes and
    // current-config roots too, which also lie in the machine hive; keys opened below a root keep
    // the access they were given.
    if (key.predefined && key.hive == Hive::Machine && !key.store->UserIsAdmin())
    {
        return KEY_READ;
    }
    return key.access;
}

bool DefaultView32()
{
    return Store::Current().MachineIs64Bit();
}

bool IsPredefinedKey(HKEY key)
{
    return PredefinedIndex(key) >= 0;
}

std::shared_ptr<OpenKey> LookupKey(HKEY key, LSTATUS& status)
{
    status = 0;
    if (const int index = PredefinedIndex(key); index >= 0)
    {
        Store& store = Store::Current();
        if (store.OpenStatus())
        {
            status = store.OpenStatus();
            return nullptr;
        }
        PredefinedCache& cache = Predefined();
        std::lock_guard lock(cache.mutex);
        if (cache.store != &store)
        {
            for (auto& slot : cache.keys)
            {
                slot.reset();
            }
            cache.store = &store;
        }
        if (!cache.keys[index])
        {
            // A failure leaves the slot null, so the next lookup tries again. The lock is held
            // throughout, so two threads cannot make the same root twice.
            cache.keys[index] = MakePredefined(store, index, status);
        }
        return cache.keys[index];
    }
    HandleTable& table = Table();
    std::lock_guard lock(table.mutex);
    const auto found = table.keys.find(reinterpret_cast<uintptr_t>(key));
    if (found == table.keys.end())
    {
        status = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    return found->second;
}

HKEY InsertKey(std::shared_ptr<OpenKey> key)
{
    HandleTable& table = Table();
    std::lock_guard lock(table.mutex);
    const uintptr_t value = table.next;
    // `next` only grows, so a closed handle stays unknown instead of naming a newer key.
    table.next += 4;
    table.keys.emplace(value, std::move(key));
    return reinterpret_cast<HKEY>(value);
}

bool RemoveKey(HKEY key)
{
    HandleTable& table = Table();
    std::lock_guard lock(table.mutex);
    // False for a predefined key, which is never in this table, and for a handle already closed.
    return table.keys.erase(reinterpret_cast<uintptr_t>(key)) == 1;
}

LSTATUS KeyPhysicalPath(const OpenKey& key, std::vector<std::u16string>& names)
{
    return key.store->PathOf(key.id, names);
}

}  // namespace winplatform::registry
