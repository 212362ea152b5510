/*
 * Wraps the COM task allocator so that failures become std::bad_alloc, except in the variant that
 * returns null.
 */
#include "DLLAlloc.h"

#include <new>

#include "objbase.h"

namespace zt::hvx
{

void* DLLAllocate(size_t bytes)
{
    void* pointer = CoTaskMemAlloc(bytes);
    if (!pointer)
    {
        throw std::bad_alloc();
    }
    return pointer;
}

void* DLLReallocate(void* pointer, size_t bytes)
{
    void* moved = CoTaskMemRealloc(pointer, bytes);
    // A zero size frees the block and returns null, so null then is no failure.
    if (!moved && bytes != 0)
    {
        throw std::bad_alloc();
    }
    return moved;
}

void* DLLTryReallocate(void* pointer, size_t bytes)
{
    return CoTaskMemRealloc(pointer, bytes);
}

void DLLFree(void* pointer)
{
    if (pointer)
    {
        CoTaskMemFree(pointer);
    }
}

}  // namespace zt::hvx
