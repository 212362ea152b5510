// The Graphon run-time stand-in: the memory, string and array services its guest libraries call.
// Every handle is a heap cell holding its block's address; a registry of live cells lets
// CheckHostHandle and the other services refuse freed or made-up handles without touching them.
// With block moving on (GRAPHON_MOVE_BLOCKS=1, or GraphonMoveBlocksOnResize), every resize gives
// the block a new address, so guests that keep a block pointer across a resize are caught.
#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "GraphonHost.h"

#define GRAPHON_EXPORT extern "C" __attribute__((visibility("default")))

using graphon::HostBlock;
using graphon::HostHandle;

namespace
{

struct Registry
{
    // The run-time's memory goes with it.
    ~Registry()
    {
        for (const auto& [handle, size] : live)
        {
            std::free(*handle);
            std::free(handle);
        }
    }

    std::mutex lock;
    // Each live handle with its block's size.
    std::unordered_map<HostHandle, size_t> live;
};

Registry& Handles()
{
    // Goes with the module: the run-time is loaded before its guests and unloaded after them.
    static Registry registry;
    return registry;
}

bool MoveBlocksFromEnvironment()
{
    const char* const value = std::getenv("GRAPHON_MOVE_BLOCKS");
    return value && std::strcmp(value, "1") == 0;
}

std::atomic<bool> g_moveBlocks{MoveBlocksFromEnvironment()};
// Allocations that may still succeed before the host runs out of memory; -1: no limit.
std::atomic<long> g_allocationsLeft{-1};

bool TakeAllocation()
{
    long left = g_allocationsLeft.load();
    while (left > 0 && !g_allocationsLeft.compare_exchange_weak(left, left - 1))
    {
    }
    return left != 0;
}

HostHandle NewHandle(size_t size, bool zeroed)
{
    if (!TakeAllocation())
    {
        return nullptr;
    }
    // One spare byte keeps a zero-sized block a distinct allocation.
    auto* const block = static_cast<HostBlock>(zeroed ? std::calloc(size + 1, 1) : std::malloc(size + 1));
    if (!block)
    {
        return nullptr;
    }
    auto* const cell = static_cast<HostHandle>(std::malloc(sizeof(HostBlock)));
    if (!cell)
    {
        std::free(block);
        return nullptr;
    }
    *cell = block;
    Registry& registry = Handles();
    std::lock_guard guard(registry.lock);
    registry.live.emplace(cell, size);
    return cell;
}

// Resizes a live handle's block; the caller holds the registry lock.
int32_t ResizeLocked(Registry& registry, HostHandle handle, size_t size)
{
    size_t& recorded = registry.live.at(handle);
    const size_t oldSize = recorded;
    if (g_moveBlocks.load(std::memory_order_relaxed))
    {
        auto* const moved = static_cast<HostBlock>(std::malloc(size + 1));
        if (!moved)
        {
            return graphon::kHostOutOfMemory;
        }
        std::memcpy(moved, *handle, oldSize < size ? oldSize : size);
        std::free(*handle);
        *handle = moved;
        recorded = size;
        return graphon::kHostOk;
    }
    auto* const grown = static_cast<HostBlock>(std::realloc(*handle, size + 1));
    if (!grown)
    {
        return graphon::kHostOutOfMemory;
    }
    *handle = grown;
    recorded = size;
    return graphon::kHostOk;
}

// Expands the two directives the guests use, plus "%%".
std::string Format(const char* format, va_list arguments)
{
    std::string text;
    for (const char* p = format; *p; ++p)
    {
        if (*p != '%' || !p[1])
        {
            text += *p;
            continue;
        }
        switch (*++p)
        {
            case 's':
                if (const char* const value = va_arg(arguments, const char*))
                {
                    text += value;
                }
                break;
            case 'H':
                if (HostHandle const string = va_arg(arguments, HostHandle); string)
                {
                    Registry& registry = Handles();
                    std::lock_guard guard(registry.lock);
                    if (registry.live.count(string))
                    {
                        text += graphon::StringText(*string);
                    }
                }
                break;
            default:
                text += *p;
                break;
        }
    }
    return text;
}

}  // namespace

// The marker by which guests recognise a Graphon process: major and minor version.
GRAPHON_EXPORT const uint32_t HostVersionData[2] = {24, 3};

GRAPHON_EXPORT HostHandle AllocHostHandle(size_t size)
{
    return NewHandle(size, false);
}

GRAPHON_EXPORT HostHandle AllocHostHandleZeroed(size_t size)
{
    return NewHandle(size, true);
}

GRAPHON_EXPORT int32_t CheckHostHandle(HostHandle handle)
{
    Registry& registry = Handles();
    std::lock_guard guard(registry.lock);
    return registry.live.count(handle) ? graphon::kHostOk : graphon::kHostBadArgument;
}

GRAPHON_EXPORT int32_t ResizeHostHandle(HostHandle handle, size_t size)
{
    Registry& registry = Handles();
    std::lock_guard guard(registry.lock);
    if (!registry.live.count(handle))
    {
        return graphon::kHostBadArgument;
    }
    return ResizeLocked(registry, handle, size);
}

GRAPHON_EXPORT void FreeHostHandle(HostHandle handle)
{
    Registry& registry = Handles();
    std::lock_guard guard(registry.lock);
    if (registry.live.erase(handle))
    {
        std::free(*handle);
        std::free(handle);
    }
}

GRAPHON_EXPORT void* AllocHostPointerZeroed(size_t size)
{
    return std::calloc(size + 1, 1);
}

GRAPHON_EXPORT void FreeHostPointer(void* block)
{
    std::free(block);
}

GRAPHON_EXPORT int32_t ResizeHostArray(int32_t elementType, int32_t dimensions, HostHandle* array,
                                       int32_t count)
{
    if (elementType != graphon::kElementTypeHandle || dimensions != 1 || !array || count < 0)
    {
        return graphon::kHostBadArgument;
    }
    const size_t size = graphon::ArrayBytes(static_cast<size_t>(count));
    if (!*array)
    {
        // A host array that does not exist yet is made empty, as the run-time does for a new array.
        HostHandle const fresh = NewHandle(size, true);
        if (!fresh)
        {
            return graphon::kHostOutOfMemory;
        }
        *array = fresh;
        return graphon::kHostOk;
    }
    Registry& registry = Handles();
    std::lock_guard guard(registry.lock);
    if (!registry.live.count(*array))
    {
        return graphon::kHostBadArgument;
    }
    return ResizeLocked(registry, *array, size);
}

GRAPHON_EXPORT int32_t FormatHostString(HostHandle string, const char* format, ...)
{
    if (!format)
    {
        return graphon::kHostBadArgument;
    }
    va_list arguments;
    va_start(arguments, format);
    const std::string text = Format(format, arguments);
    va_end(arguments);
    Registry& registry = Handles();
    std::lock_guard guard(registry.lock);
    if (!registry.live.count(string))
    {
        return graphon::kHostBadArgument;
    }
    if (const int32_t result = ResizeLocked(registry, string, text.size() + graphon::kStringExtraBytes))
    {
        return result;
    }
    graphon::WriteCount(*string, static_cast<graphon::HostCount>(text.size()));
    std::memcpy(*string + graphon::kStringBytesOffset, text.c_str(), text.size() + 1);
    return graphon::kHostOk;
}

GRAPHON_EXPORT int32_t FormatHostBuffer(char* buffer, const char* format, ...)
{
    if (!buffer || !format)
    {
        return graphon::kHostBadArgument;
    }
    va_list arguments;
    va_start(arguments, format);
    const std::string text = Format(format, arguments);
    va_end(arguments);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return graphon::kHostOk;
}

GRAPHON_EXPORT int32_t CompareHostStrings(const uint8_t* first, const uint8_t* second)
{
    if (!first || !second)
    {
        return first == second ? 0 : 1;
    }
    const std::string_view a = graphon::StringText(first);
    const std::string_view b = graphon::StringText(second);
    return a == b ? 0 : (a < b ? -1 : 1);
}

// Test controls of the stand-in.
GRAPHON_EXPORT void GraphonMoveBlocksOnResize(int on)
{
    g_moveBlocks.store(on != 0);
}

// After `count` more handles, allocations fail as when the host is out of memory; -1 lifts it.
GRAPHON_EXPORT void GraphonFailAllocationsAfter(long count)
{
    g_allocationsLeft.store(count);
}

GRAPHON_EXPORT size_t GraphonLiveHandleCount()
{
    Registry& registry = Handles();
    std::lock_guard guard(registry.lock);
    return registry.live.size();
}
