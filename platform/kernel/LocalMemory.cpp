// The local and global heaps: plain malloc blocks listed in one table of live blocks. A free or a
// use of a block that is not in the table (freed twice, never ours, or a stale pointer whose
// address now belongs to other memory) is refused with error 6 without touching the memory.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "windows.h"

namespace
{

class LiveBlocks
{
public:
    void Add(void* block, size_t size)
    {
        std::lock_guard lock(m_mutex);
        m_sizes[block] = size;
    }
    // The block's size, or nothing when it is not live.
    std::optional<size_t> SizeOf(void* block)
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_sizes.find(block);
        return found == m_sizes.end() ? std::nullopt : std::optional<size_t>(found->second);
    }
    // Takes the block out of the table; false when it was not there.
    bool Remove(void* block)
    {
        std::lock_guard lock(m_mutex);
        return m_sizes.erase(block) == 1;
    }
    // Runs `resize` on a live block and re-lists it under its new address, all under the lock so
    // that no other thread frees or resizes it meanwhile.
    template <class Resize>
    void* Replace(void* block, Resize resize)
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_sizes.find(block);
        if (found == m_sizes.end())
        {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        size_t size = found->second;
        void* moved = resize(block, size);
        if (moved)
        {
            m_sizes.erase(found);
            m_sizes[moved] = size;
        }
        return moved;
    }

private:
    std::mutex m_mutex;
    std::unordered_map<void*, size_t> m_sizes;
};

// One table for the process, never destroyed: blocks may be freed by static destructors.
LiveBlocks& Blocks()
{
    static auto* blocks = new LiveBlocks;
    return *blocks;
}

HLOCAL Allocate(UINT flags, SIZE_T bytes)
{
    // malloc(0) may answer null or a shared pointer; every block here is distinct.
    const size_t total = bytes ? bytes : 1;
    void* block = (flags & LMEM_ZEROINIT) ? std::calloc(1, total) : std::malloc(total);
    if (!block)
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    Blocks().Add(block, bytes);
    return block;
}

HLOCAL Free(HLOCAL block)
{
    if (!block)
    {
        return nullptr;
    }
    if (!Blocks().Remove(block))
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return block;
    }
    std::free(block);
    return nullptr;
}

HLOCAL Reallocate(HLOCAL block, SIZE_T bytes, UINT flags)
{
    return Blocks().Replace(block,
                            [&](void* old, size_t& size) -> void*
                            {
                                if (flags & LMEM_MODIFY)
                                {
                                    return old;
                                }
                                void* grown = std::realloc(old, bytes ? bytes : 1);
                                if (!grown)
                                {
                                    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                                    return nullptr;
                                }
                                if ((flags & LMEM_ZEROINIT) && bytes > size)
                                {
                                    std::memset(static_cast<char*>(grown) + size, 0, bytes - size);
                                }
                                size = bytes;
                                return grown;
                            });
}

bool IsLive(HLOCAL block)
{
    return block && Blocks().SizeOf(block).has_value();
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
    const std::optional<size_t> size = hMem ? Blocks().SizeOf(hMem) : std::nullopt;
    if (!size)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return *size;
}

LPVOID WINAPI LocalLock(HLOCAL hMem)
{
    if (!IsLive(hMem))
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return hMem;
}

BOOL WINAPI LocalUnlock(HLOCAL hMem)
{
    // Blocks are never locked for real; Windows answers FALSE with no error once the count is 0.
    SetLastError(IsLive(hMem) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE);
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
