// The local and global heaps: one malloc block each behind a small header that keeps its size and
// marks it as ours, so a double or foreign free is refused instead of corrupting the heap.
#include <cstdlib>
#include <cstring>

#include "windows.h"

namespace
{

constexpr uint64_t kLive = 0x4C4F43414C4D454DULL;  // "LOCALMEM"
constexpr uint64_t kFreed = 0x465245454446524DULL;

struct alignas(16) Header
{
    uint64_t magic;
    size_t size;
};

Header* HeaderOf(HLOCAL block)
{
    if (!block)
    {
        return nullptr;
    }
    auto* header = reinterpret_cast<Header*>(static_cast<char*>(block) - sizeof(Header));
    return header->magic == kLive ? header : nullptr;
}

HLOCAL Allocate(UINT flags, SIZE_T bytes)
{
    const size_t total = sizeof(Header) + (bytes ? bytes : 1);
    void* raw = (flags & LMEM_ZEROINIT) ? std::calloc(1, total) : std::malloc(total);
    if (!raw)
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto* header = static_cast<Header*>(raw);
    header->magic = kLive;
    header->size = bytes;
    return static_cast<char*>(raw) + sizeof(Header);
}

HLOCAL Free(HLOCAL block)
{
    if (!block)
    {
        return nullptr;
    }
    Header* header = HeaderOf(block);
    if (!header)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return block;
    }
    header->magic = kFreed;
    std::free(header);
    return nullptr;
}

HLOCAL Reallocate(HLOCAL block, SIZE_T bytes, UINT flags)
{
    Header* header = HeaderOf(block);
    if (!header)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (flags & LMEM_MODIFY)
    {
        return block;
    }
    const size_t oldSize = header->size;
    auto* grown = static_cast<Header*>(std::realloc(header, sizeof(Header) + (bytes ? bytes : 1)));
    if (!grown)
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    grown->size = bytes;
    char* data = reinterpret_cast<char*>(grown) + sizeof(Header);
    if ((flags & LMEM_ZEROINIT) && bytes > oldSize)
    {
        std::memset(data + oldSize, 0, bytes - oldSize);
    }
    return data;
}

}  // namespace

HLOCAL WINAPI LocalAlloc(UINT uFlags, SIZE_T uBytes)
{
    return Allocate(uFlags, uBytes);
}

HLOCAL WINAPI LocalReAlloc(HLOCAL hMem, SIZE_T uBytes, UINT uFlags)
{
    return Reallocate(hMem, uBytes, uFlags);
}

HLOCAL WINAPI LocalFree(HLOCAL hMem)
{
    return Free(hMem);
}

SIZE_T WINAPI LocalSize(HLOCAL hMem)
{
    const Header* header = HeaderOf(hMem);
    if (!header)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return header->size;
}

LPVOID WINAPI LocalLock(HLOCAL hMem)
{
    if (!HeaderOf(hMem))
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return hMem;
}

BOOL WINAPI LocalUnlock(HLOCAL hMem)
{
    // Blocks are never locked for real; Windows answers FALSE with no error once the count is 0.
    SetLastError(HeaderOf(hMem) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE);
    return FALSE;
}

HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes)
{
    return Allocate(uFlags, dwBytes);
}

HGLOBAL WINAPI GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags)
{
    return Reallocate(hMem, dwBytes, uFlags);
}

HGLOBAL WINAPI GlobalFree(HGLOBAL hMem)
{
    return Free(hMem);
}

SIZE_T WINAPI GlobalSize(HGLOBAL hMem)
{
    return LocalSize(hMem);
}

LPVOID WINAPI GlobalLock(HGLOBAL hMem)
{
    return LocalLock(hMem);
}

BOOL WINAPI GlobalUnlock(HGLOBAL hMem)
{
    return LocalUnlock(hMem);
}
