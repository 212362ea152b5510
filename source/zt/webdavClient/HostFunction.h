#pragma once
// Host functions reached by name in the Graphon run-time module at their first call. One copy of
// this library may serve several run-time modules of one process: each function caches its
// address per module and build in eight slots.
#include <array>
#include <atomic>
#include <cstdint>

#include "windows.h"

namespace zt::webdav
{

struct HostFunctionSlot
{
    // Image version in the low 32 bits, a generation in the high ones: a slot is rewritten only
    // under a new generation, so a reader that sees the same tag before and after reading the
    // module and address has read one consistent entry.
    std::atomic<uint64_t> tag{0};
    std::atomic<HMODULE> module{nullptr};
    std::atomic<void*> address{nullptr};
};

struct HostFunctionRecord
{
    explicit constexpr HostFunctionRecord(const char* functionName) : name(functionName) {}
    std::array<HostFunctionSlot, 8> slots;
    const char* name;
};

// The function's address in the host module of the calling thread. Ends the process with a
// message box when there is no host, no free slot or no such function.
void* ResolveHostFunction(HostFunctionRecord& record);

// Calls through the right function type.
template <typename Fn>
Fn* HostFunction(HostFunctionRecord& record)
{
    return reinterpret_cast<Fn*>(ResolveHostFunction(record));
}

}  // namespace zt::webdav
