#include "HostFunction.h"

#include <string>
#include <thread>

#include "HostModule.h"

namespace zt::webdav
{
namespace
{

constexpr uint32_t VersionOf(uint64_t tag)
{
    return static_cast<uint32_t>(tag);
}

constexpr uint64_t NextTag(uint64_t tag, uint32_t version)
{
    return ((tag >> 32) + 1) << 32 | version;
}

[[noreturn]] void Fatal(const std::string& text)
{
    MessageBoxA(nullptr, text.c_str(), "Fatal Error", MB_OK | MB_ICONERROR | MB_TASKMODAL);
    ExitProcess(1);
}

void* AddressIn(HMODULE module, const char* name)
{
    if (void* const address = reinterpret_cast<void*>(GetProcAddress(module, name)))
    {
        return address;
    }
    Fatal(std::string("rodadoda.voz could not locate \"") + name + "\".");
}

enum class SlotRead
{
    Match,
    Other,
    Busy,
};

// Reads a slot as one entry; Match when it holds the module and version with an address.
SlotRead ReadSlot(const HostFunctionSlot& slot, HMODULE module, uint32_t version, void** address,
                  uint64_t* tagSeen, HMODULE* moduleSeen)
{
    const uint64_t tag = slot.tag.load(std::memory_order_acquire);
    const HMODULE slotModule = slot.module.load(std::memory_order_acquire);
    void* const slotAddress = slot.address.load(std::memory_order_acquire);
    if (slot.tag.load(std::memory_order_acquire) != tag || VersionOf(tag) == kBusyImageVersion)
    {
        return SlotRead::Busy;
    }
    *tagSeen = tag;
    *moduleSeen = slotModule;
    if (VersionOf(tag) == version && slotModule == module && slotAddress)
    {
        *address = slotAddress;
        return SlotRead::Match;
    }
    return SlotRead::Other;
}

// Writes an entry into a slot claimed from `expected`; false when another thread changed it first.
bool Claim(HostFunctionSlot& slot, uint64_t expected, HMODULE module, uint32_t version, void* address)
{
    const uint64_t busy = NextTag(expected, kBusyImageVersion);
    if (!slot.tag.compare_exchange_strong(expected, busy, std::memory_order_acq_rel))
    {
        return false;
    }
    slot.module.store(module, std::memory_order_release);
    slot.address.store(address, std::memory_order_release);
    slot.tag.store(NextTag(busy, version), std::memory_order_release);
    return true;
}

// The cached address, else the address resolved and cached in a slot that fits; null, with
// *anyBusy set when a slot was being written meanwhile, when none fits.
void* LookupCache(HostFunctionRecord& record, HMODULE module, uint32_t version, bool* anyBusy)
{
    uint64_t tags[8];
    HMODULE modules[8];
    SlotRead reads[8];
    for (size_t i = 0; i < record.slots.size(); ++i)
    {
        void* found = nullptr;
        reads[i] = ReadSlot(record.slots[i], module, version, &found, &tags[i], &modules[i]);
        if (reads[i] == SlotRead::Match)
        {
            return found;
        }
        *anyBusy |= reads[i] == SlotRead::Busy;
    }
    void* const address = AddressIn(module, record.name);
    // The same module with another build behind it (it was replaced in place), then a free slot,
    // then a slot whose module is gone.
    for (size_t i = 0; i < record.slots.size(); ++i)
    {
        if (reads[i] == SlotRead::Other && modules[i] == module &&
            Claim(record.slots[i], tags[i], module, version, address))
        {
            return address;
        }
    }
    for (size_t i = 0; i < record.slots.size(); ++i)
    {
        if (reads[i] == SlotRead::Other && VersionOf(tags[i]) == 0 &&
            Claim(record.slots[i], tags[i], module, version, address))
        {
            return address;
        }
    }
    for (size_t i = 0; i < record.slots.size(); ++i)
    {
        if (reads[i] == SlotRead::Other && VersionOf(tags[i]) != 0 && !IsModuleLoaded(modules[i]) &&
            Claim(record.slots[i], tags[i], module, version, address))
        {
            return address;
        }
    }
    return nullptr;
}

}  // namespace

void* ResolveHostFunction(HostFunctionRecord& record)
{
    HMODULE const module = FindHostModule();
    if (!module)
    {
        Fatal("rodadoda.voz was not called from a Graphon process.");
    }
    const uint32_t version = ModuleImageVersion(module);
    for (int attempt = 0;; ++attempt)
    {
        bool anyBusy = false;
        if (void* const address = LookupCache(record, module, version, &anyBusy))
        {
            return address;
        }
        // Another thread was writing a slot: its entry may be ours, or a slot may come free.
        if (!anyBusy || attempt > 1000)
        {
            break;
        }
        std::this_thread::yield();
    }
    Fatal(std::string("rodadoda.voz was unable to locate a suitable location to resolve \"") + record.name +
          "\". This may happen when too many instances of Graphon have been loaded into the same process.");
}

}  // namespace zt::webdav
