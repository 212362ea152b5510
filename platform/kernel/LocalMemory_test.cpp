/*
 * Exercises the Local* heap calls from the outside: what they do with pointers that are not live
 * blocks, how a block survives being resized, and whether several threads can use the heap
 * together. Each test frees the blocks it allocates, so none depends on another. A refused call is
 * recognised by its return value, since LocalFree gives null on success and the same pointer back
 * on failure.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "windows.h"

namespace
{

TEST(LocalMemory, StaleOrForeignPointersAreRefusedWithoutBeingRead)
{
    HLOCAL block = LocalAlloc(LPTR, 40);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(LocalSize(block), 40u);
    EXPECT_EQ(LocalFree(block), nullptr);

    // The freed address may go to the next malloc of the same size: a second LocalFree through
    // the stale pointer must not free the new owner's memory (ASan reports it if it does).
    auto* reused = static_cast<char*>(std::malloc(40));
    std::memset(reused, 'x', 40);
    SetLastError(0);
    EXPECT_EQ(LocalFree(block), block);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(reused[39], 'x');
    std::free(reused);

    char onStack[16] = {};
    const struct
    {
        const char* what;
        HLOCAL pointer;
    } foreign[] = {{"stack", onStack}, {"inside a block", nullptr}};
    HLOCAL live = LocalAlloc(LMEM_FIXED, 32);
    for (auto c : foreign)
    {
        // The null entry in the table stands for an address 16 bytes into the 32-byte live block.
        // It is worked out here because live is allocated after the table is built.
        HLOCAL pointer = c.pointer ? c.pointer : static_cast<char*>(live) + 16;
        SetLastError(0);
        EXPECT_EQ(LocalFree(pointer), pointer) << c.what;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << c.what;
        EXPECT_EQ(LocalSize(pointer), 0u) << c.what;
        EXPECT_EQ(LocalLock(pointer), nullptr) << c.what;
        EXPECT_EQ(LocalReAlloc(pointer, 64, LMEM_MOVEABLE), nullptr) << c.what;
    }
    EXPECT_EQ(LocalFree(live), nullptr);
    EXPECT_EQ(LocalFree(nullptr), nullptr);
}

TEST(LocalMemory, ReAllocKeepsTheBlockLiveUnderItsNewAddress)
{
    auto* block = static_cast<char*>(LocalAlloc(LMEM_FIXED, 4));
    std::memcpy(block, "abc", 4);
    auto* grown = static_cast<char*>(LocalReAlloc(block, 4096, LMEM_MOVEABLE | LMEM_ZEROINIT));
    ASSERT_NE(grown, nullptr);
    EXPECT_STREQ(grown, "abc");
    EXPECT_EQ(grown[4095], 0);
    EXPECT_EQ(LocalSize(grown), 4096u);
    // The heap may grow a block in place. Then block and grown are the same live address, and
    // freeing block here would release memory that the lines below still use.
    if (grown != block)
    {
        EXPECT_EQ(LocalFree(block), block);  // the old address is no longer a block
    }
    // LMEM_MODIFY changes only the attributes, so the size of 1 is ignored and the address stays
    // the same.
    EXPECT_EQ(LocalReAlloc(grown, 1, LMEM_MODIFY | LMEM_MOVEABLE), grown);
    EXPECT_EQ(GlobalFree(grown), nullptr);
}

TEST(LocalMemory, ThreadsAllocateAndFreeAtOnce)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back(
            []
            {
                for (int i = 0; i < 2000; ++i)
                {
                    // Sizes run from 0 to 63, so zero-byte requests are part of the mix.
                    HLOCAL block = LocalAlloc(LMEM_FIXED, static_cast<SIZE_T>(i % 64));
                    EXPECT_EQ(LocalFree(block), nullptr);
                }
            });
    }
    for (auto& thread : threads)
    {
        thread.join();
    }
}

}  // namespace
