/*
 * Forwards memory, text and comparison calls to functions exported by the host process. Each
 * wrapper passes its record to Service, which calls Resolve; that returns the address already in
 * the record, or asks FindHostModule for a module, looks the name up there and stores the result.
 * A module given to SetModule affects only services not yet resolved, since a stored address is
 * not looked up again. The module and the addresses are atomics, so no lock is taken here.
 */
#include "HostBinding.h"

#include <atomic>
#include <cstdio>

namespace gvstorage::host
{
namespace
{

std::atomic<HMODULE> g_module{nullptr};

struct HostFunctionRecord
{
    std::atomic<void*> address{nullptr};
    const char* name;
};

// In the order the run-time's guests have always listed them.
HostFunctionRecord g_resizeHandle{{}, "ResizeHostHandle"};
HostFunctionRecord g_allocHandle{{}, "AllocHostHandle"};
HostFunctionRecord g_allocHandleZeroed{{}, "AllocHostHandleZeroed"};
HostFunctionRecord g_checkHandle{{}, "CheckHostHandle"};
HostFunctionRecord g_formatString{{}, "FormatHostString"};
HostFunctionRecord g_freeHandle{{}, "FreeHostHandle"};
HostFunctionRecord g_freePointer{{}, "FreeHostPointer"};
HostFunctionRecord g_formatBuffer{{}, "FormatHostBuffer"};
HostFunctionRecord g_allocPointerZeroed{{}, "AllocHostPointerZeroed"};
HostFunctionRecord g_compareStrings{{}, "CompareHostStrings"};

[[noreturn]] void Fatal(const char* text)
{
    MessageBoxA(nullptr, text, "Fatal Error", MB_ICONHAND | MB_TASKMODAL);
    ExitProcess(1);
}

// A null address means not yet resolved. Both failure paths end in Fatal, which does not return,
// so null is never stored or handed to a caller.
void* Resolve(HostFunctionRecord& record)
{
    if (void* const address = record.address.load(std::memory_order_acquire))
    {
        return address;
    }
    HMODULE const module = FindHostModule();
    if (!module)
    {
        Fatal("GRAPHON.LIB was not called from a Graphon process.");
    }
    void* const address = reinterpret_cast<void*>(GetProcAddress(module, record.name));
    if (!address)
    {
        char text[300];
        // snprintf cuts an overlong name to fit the buffer and still ends the text with a nul.
        std::snprintf(text, sizeof text, "GRAPHON.LIB could not locate \"%s\".", record.name);
        Fatal(text);
    }
    // Two threads may both resolve; they store the same address.
    record.address.store(address, std::memory_order_release);
    return address;
}

// The cast is unchecked: Fn must match the signature of the export named in the record.
template <class Fn>
Fn* Service(HostFunctionRecord& record)
{
    return reinterpret_cast<Fn*>(Resolve(record));
}

}  // namespace

void SetModule(HMODULE module)
{
    g_module.store(module, std::memory_order_release);
}

HMODULE FindHostModule()
{
    if (HMODULE const module = g_module.load(std::memory_order_acquire))
    {
        return module;
    }
    HMODULE const program = GetModuleHandleW(nullptr);
    // Either export is enough to take the program itself as the host.
    if (GetProcAddress(program, graphon::kHostVersionDataName) ||
        GetProcAddress(program, "HostZoneAllocHandle"))
    {
        return program;
    }
    // GetModuleHandleW finds only modules already loaded and adds no reference, so there is
    // nothing to free.
    if (HMODULE const module = GetModuleHandleW(u"rode.dll"))
    {
        return module;
    }
    return GetModuleHandleW(u"ruzaza.dll");
}

graphon::HostHandle AllocHandle(size_t size)
{
    return Service<graphon::AllocHostHandleFn>(g_allocHandle)(size);
}

graphon::HostHandle AllocHandleZeroed(size_t size)
{
    return Service<graphon::AllocHostHandleZeroedFn>(g_allocHandleZeroed)(size);
}

int32_t ResizeHandle(graphon::HostHandle handle, size_t size)
{
    return Service<graphon::ResizeHostHandleFn>(g_resizeHandle)(handle, size);
}

int32_t CheckHandle(graphon::HostHandle handle)
{
    return Service<graphon::CheckHostHandleFn>(g_checkHandle)(handle);
}

void FreeHandle(graphon::HostHandle handle)
{
    Service<graphon::FreeHostHandleFn>(g_freeHandle)(handle);
}

void* AllocPointerZeroed(size_t size)
{
    return Service<graphon::AllocHostPointerZeroedFn>(g_allocPointerZeroed)(size);
}

void FreePointer(void* block)
{
    Service<graphon::FreeHostPointerFn>(g_freePointer)(block);
}

int32_t CompareStrings(const uint8_t* first, const uint8_t* second)
{
    return Service<graphon::CompareHostStringsFn>(g_compareStrings)(first, second);
}

// Hands out the function itself, so callers pass their format arguments straight to it.
graphon::FormatHostStringFn* FormatString()
{
    return Service<graphon::FormatHostStringFn>(g_formatString);
}

graphon::FormatHostBufferFn* FormatBuffer()
{
    return Service<graphon::FormatHostBufferFn>(g_formatBuffer);
}

}  // namespace gvstorage::host
