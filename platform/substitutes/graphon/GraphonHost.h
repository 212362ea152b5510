#pragma once
// The Graphon run-time's handle model and the services its guest libraries call, under their role
// names. This header alone says what a handle, a host string and a host array are, for the
// run-time stand-in, for the libraries that hand results over in host memory and for their tests.
//
// A handle points to a pointer to a block the host may move: dereference the handle each time the
// block is touched, and never keep a block pointer across a call that may resize or allocate.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace graphon
{

using HostBlock = uint8_t*;
using HostHandle = HostBlock*;

// Every string and array block starts with a signed 32-bit count word.
using HostCount = int32_t;
inline constexpr size_t kCountWordSize = sizeof(HostCount);

// Host string: the count word holds the byte count; the bytes follow it directly. Writers allocate
// the count plus kStringExtraBytes, which leaves room for a NUL after the bytes.
inline constexpr size_t kStringBytesOffset = kCountWordSize;
inline constexpr size_t kStringExtraBytes = kCountWordSize + 1;

// Host array of one dimension: the count word holds the element count; elements start at the next
// pointer-aligned offset, so that handle elements are pointer-sized and aligned.
inline constexpr size_t kArrayElementsOffset = alignof(void*) > kCountWordSize ? alignof(void*)
                                                                               : kCountWordSize;

// Element type codes of ResizeHostArray: the run-time stand-in knows only handles.
inline constexpr int32_t kElementTypeHandle = 7;
inline constexpr size_t kHandleElementSize = sizeof(HostHandle);

inline HostCount ReadCount(const uint8_t* block)
{
    HostCount count;
    std::memcpy(&count, block, sizeof count);
    return count;
}

inline void WriteCount(uint8_t* block, HostCount count)
{
    std::memcpy(block, &count, sizeof count);
}

inline std::string_view StringText(const uint8_t* block)
{
    const HostCount count = ReadCount(block);
    return {reinterpret_cast<const char*>(block + kStringBytesOffset),
            count > 0 ? static_cast<size_t>(count) : 0};
}

inline HostHandle* ArrayElements(uint8_t* block)
{
    return reinterpret_cast<HostHandle*>(block + kArrayElementsOffset);
}

inline size_t ArrayBytes(size_t elements, size_t elementSize = kHandleElementSize)
{
    return kArrayElementsOffset + elements * elementSize;
}

// Results of the services that report one: 0 is success.
inline constexpr int32_t kHostOk = 0;
inline constexpr int32_t kHostOutOfMemory = 2;
inline constexpr int32_t kHostBadArgument = 1;

// The eleven services, as function types; the guests resolve them by these names at run time.
extern "C"
{
    using AllocHostHandleFn = HostHandle(size_t size);
    using AllocHostHandleZeroedFn = HostHandle(size_t size);
    using ResizeHostHandleFn = int32_t(HostHandle handle, size_t size);
    using CheckHostHandleFn = int32_t(HostHandle handle);
    using FreeHostHandleFn = void(HostHandle handle);
    using AllocHostPointerZeroedFn = void*(size_t size);
    using FreeHostPointerFn = void(void* block);
    using ResizeHostArrayFn = int32_t(int32_t elementType, int32_t dimensions, HostHandle* array,
                                      int32_t count);
    // Directives: "%s" (a NUL-terminated narrow text), "%H" (a host string handle's bytes), "%%".
    using FormatHostStringFn = int32_t(HostHandle string, const char* format, ...);
    using FormatHostBufferFn = int32_t(char* buffer, const char* format, ...);
    using CompareHostStringsFn = int32_t(const uint8_t* first, const uint8_t* second);
}

inline constexpr const char* kHostVersionDataName = "HostVersionData";

}  // namespace graphon
