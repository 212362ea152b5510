#pragma once
// Memory that any module of the process may free: the COM task allocator, which all modules share.
#include <cstddef>

namespace zt::hvx
{

// Raise std::bad_alloc on failure (reallocate only for a non-zero size).
void* DLLAllocate(size_t bytes);
void* DLLReallocate(void* pointer, size_t bytes);
// Null on failure, raises nothing.
void* DLLTryReallocate(void* pointer, size_t bytes);
// Null is ignored.
void DLLFree(void* pointer);

// Base of objects created in one module and released in another.
struct DLLAlloced
{
    static void* operator new(size_t bytes) { return DLLAllocate(bytes); }
    static void operator delete(void* pointer) { DLLFree(pointer); }
};

}  // namespace zt::hvx
