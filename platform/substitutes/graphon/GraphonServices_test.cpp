// The run-time stand-in's services, called directly (the test links rode.dll).
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "GraphonHost.h"
#include "windows.h"

using namespace graphon;

extern "C"
{
    // Declaring the services through the header's function types keeps these signatures in step
    // with what guests use.
    AllocHostHandleFn AllocHostHandle;
    AllocHostHandleZeroedFn AllocHostHandleZeroed;
    ResizeHostHandleFn ResizeHostHandle;
    CheckHostHandleFn CheckHostHandle;
    FreeHostHandleFn FreeHostHandle;
    AllocHostPointerZeroedFn AllocHostPointerZeroed;
    FreeHostPointerFn FreeHostPointer;
    ResizeHostArrayFn ResizeHostArray;
    FormatHostStringFn FormatHostString;
    FormatHostBufferFn FormatHostBuffer;
    CompareHostStringsFn CompareHostStrings;
    // These two controls have no function type in the header, and C linkage hides a mismatch from
    // the linker, so keep them equal to their definitions by hand.
    void GraphonMoveBlocksOnResize(int on);
    size_t GraphonLiveHandleCount();
}

namespace
{

// The block comes unzeroed, so every byte is written here. "abc" takes 3 + 5 = 8 bytes: the count
// in 0 to 3, the text in 4 to 6, the NUL in 7. The caller frees the handle.
HostHandle MakeString(std::string_view text)
{
    HostHandle const handle = AllocHostHandle(text.size() + kStringExtraBytes);
    WriteCount(*handle, static_cast<HostCount>(text.size()));
    std::memcpy(*handle + kStringBytesOffset, text.data(), text.size());
    (*handle)[kStringBytesOffset + text.size()] = 0;
    return handle;
}

class DavGraphonServices : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override { GraphonMoveBlocksOnResize(GetParam()); }
    // The switch is process-wide, so it is put back for tests outside this fixture.
    void TearDown() override { GraphonMoveBlocksOnResize(0); }
};

TEST_P(DavGraphonServices, HandlesAreCheckedAgainstTheLiveOnesWithoutBeingTouched)
{
    const size_t before = GraphonLiveHandleCount();
    // Four bytes are exactly one count word, which the ReadCount below needs.
    HostHandle const handle = AllocHostHandleZeroed(4);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(ReadCount(*handle), 0);
    EXPECT_EQ(CheckHostHandle(handle), kHostOk);
    EXPECT_EQ(GraphonLiveHandleCount(), before + 1);
    FreeHostHandle(handle);
    EXPECT_NE(CheckHostHandle(handle), kHostOk);
    // Garbage and freed handles are refused, never dereferenced.
    EXPECT_NE(CheckHostHandle(nullptr), kHostOk);
    EXPECT_NE(CheckHostHandle(reinterpret_cast<HostHandle>(uintptr_t{0x10})), kHostOk);
    FreeHostHandle(reinterpret_cast<HostHandle>(uintptr_t{0x10}));
    // A second free finds no registry entry and does nothing; the final count check would show it
    // if it did.
    FreeHostHandle(handle);
    EXPECT_NE(ResizeHostHandle(handle, 8), kHostOk);
    EXPECT_EQ(GraphonLiveHandleCount(), before);
}

TEST_P(DavGraphonServices, ResizeKeepsTheContentsAndMovesTheBlockInMovingMode)
{
    HostHandle const handle = MakeString("abcdef");
    // Kept only to compare addresses; after the resize it may point to freed memory.
    const HostBlock first = *handle;
    ASSERT_EQ(ResizeHostHandle(handle, 64 * 1024), kHostOk);
    EXPECT_EQ(StringText(*handle), "abcdef");
    if (GetParam())
    {
        // Moving mode allocates the new block before freeing the old one, so the addresses must
        // differ. Without it realloc may do either, so nothing is asserted.
        EXPECT_NE(*handle, first);
    }
    // Leaves 4 + 3 = 7 bytes while the count word still says 6, so StringText would run past the
    // block; the view below is therefore built with its own length.
    ASSERT_EQ(ResizeHostHandle(handle, kCountWordSize + 3), kHostOk);
    EXPECT_EQ(std::string_view(reinterpret_cast<char*>(*handle) + kStringBytesOffset, 3), "abc");
    FreeHostHandle(handle);
}

TEST_P(DavGraphonServices, ArraysGetRoomForHandleElementsAndKeepTheirCountWord)
{
    HostHandle array = AllocHostHandleZeroed(kCountWordSize);
    WriteCount(*array, 0);
    ASSERT_EQ(ResizeHostArray(kElementTypeHandle, 1, &array, 3), kHostOk);
    // Resizing only makes room. The count word stays as it was until the caller writes it, and
    // added elements are not zeroed, so they must be set before they are read.
    EXPECT_EQ(ReadCount(*array), 0);
    for (int i = 0; i < 3; ++i)
    {
        ArrayElements(*array)[i] = MakeString(std::to_string(i));
    }
    WriteCount(*array, 3);
    ASSERT_EQ(ResizeHostArray(kElementTypeHandle, 1, &array, 1000), kHostOk);
    EXPECT_EQ(ReadCount(*array), 3);
    EXPECT_EQ(StringText(*ArrayElements(*array)[2]), "2");
    EXPECT_EQ(reinterpret_cast<uintptr_t>(ArrayElements(*array)) % alignof(HostHandle), 0u);

    struct Refused
    {
        int32_t type, dimensions, count;
    };
    // Each case breaks one condition only: a type other than 7, two dimensions, a negative count.
    for (const Refused& refused : {Refused{3, 1, 1}, Refused{7, 2, 1}, Refused{7, 1, -1}})
    {
        EXPECT_NE(ResizeHostArray(refused.type, refused.dimensions, &array, refused.count), kHostOk);
    }
    EXPECT_NE(ResizeHostArray(kElementTypeHandle, 1, nullptr, 1), kHostOk);
    // A non-null handle must be in the registry; only a null one, as below, asks for a new array.
    HostHandle stale = reinterpret_cast<HostHandle>(uintptr_t{0x20});
    EXPECT_NE(ResizeHostArray(kElementTypeHandle, 1, &stale, 1), kHostOk);

    HostHandle fresh = nullptr;
    ASSERT_EQ(ResizeHostArray(kElementTypeHandle, 1, &fresh, 2), kHostOk);
    ASSERT_NE(fresh, nullptr);
    // A new array has room for two elements but is zeroed, so its count starts at 0.
    EXPECT_EQ(ReadCount(*fresh), 0);

    // Freeing an array does not free the strings it refers to, so they go first, while the array
    // can still be read. Only the first three of the 1000 slots were ever set.
    for (int i = 0; i < 3; ++i)
    {
        FreeHostHandle(ArrayElements(*array)[i]);
    }
    FreeHostHandle(array);
    FreeHostHandle(fresh);
}

TEST_P(DavGraphonServices, StringsAreFormattedAndCompared)
{
    HostHandle const target = AllocHostHandleZeroed(kCountWordSize);
    ASSERT_EQ(FormatHostString(target, "%s", "storage failed: disk full"), kHostOk);
    EXPECT_EQ(StringText(*target), "storage failed: disk full");
    // The text has 25 bytes, so the block was resized to 30 and its last byte, at 4 + 25 = 29, is
    // the NUL.
    EXPECT_EQ((*target)[kStringBytesOffset + 25], 0);

    // Percent signs in an inserted string must come out unchanged, since only the format itself is
    // scanned for directives.
    HostHandle const source = MakeString("name with 100% and %s");
    // FormatHostBuffer is given no capacity, so the caller must provide the text plus a NUL, here
    // 21 + 1 bytes. The 'x' filling makes a missing NUL show.
    std::vector<char> buffer(StringText(*source).size() + 1, 'x');
    ASSERT_EQ(FormatHostBuffer(buffer.data(), "%H", source), kHostOk);
    EXPECT_STREQ(buffer.data(), "name with 100% and %s");

    HostHandle const same = MakeString("storage failed: disk full");
    HostHandle const prefix = MakeString("storage");
    // Comparison takes blocks, not handles, hence the dereference; equal text in separate blocks
    // gives 0.
    EXPECT_EQ(CompareHostStrings(*target, *same), 0);
    EXPECT_NE(CompareHostStrings(*target, *prefix), 0);
    EXPECT_NE(CompareHostStrings(*prefix, *source), 0);
    for (HostHandle h : {target, source, same, prefix})
    {
        FreeHostHandle(h);
    }

    // Plain pointers are not in the handle registry and go back through FreeHostPointer, not
    // FreeHostHandle.
    void* const fixed = AllocHostPointerZeroed(16);
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(static_cast<unsigned char*>(fixed)[15], 0);
    FreeHostPointer(fixed);
}

TEST_P(DavGraphonServices, ServicesMayBeCalledFromManyThreadsAtOnce)
{
    const size_t before = GraphonLiveHandleCount();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        // Each thread uses only handles it made itself, so what the threads contend for is the
        // registry and its lock.
        threads.emplace_back(
            [t]
            {
                for (int i = 0; i < 500; ++i)
                {
                    HostHandle array = nullptr;
                    ASSERT_EQ(ResizeHostArray(kElementTypeHandle, 1, &array, 1), kHostOk);
                    // With i below 500 the numbers never overlap between threads: thread 2 at step
                    // 7 writes "2007". A mixed-up block would show as wrong text.
                    ArrayElements(*array)[0] = MakeString(std::to_string(t * 1000 + i));
                    ASSERT_EQ(ResizeHostArray(kElementTypeHandle, 1, &array, 8), kHostOk);
                    ASSERT_EQ(CheckHostHandle(ArrayElements(*array)[0]), kHostOk);
                    EXPECT_EQ(StringText(*ArrayElements(*array)[0]), std::to_string(t * 1000 + i));
                    FreeHostHandle(ArrayElements(*array)[0]);
                    FreeHostHandle(array);
                }
            });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    // Valid only after the joins, when each thread has freed both handles of every round.
    EXPECT_EQ(GraphonLiveHandleCount(), before);
}

// Runs each TEST_P above twice, with block moving off and on.
INSTANTIATE_TEST_SUITE_P(BlocksStayOrMove, DavGraphonServices, ::testing::Bool());

TEST(DavGraphonHostFile, BothHostNamesReachOneModuleExportingTheVersionMarker)
{
    // GetModuleHandleW finds only a module that is already loaded; linking rode.dll ensures that.
    HMODULE const rode = GetModuleHandleW(u"rode.dll");
    ASSERT_NE(rode, nullptr);
    EXPECT_NE(GetProcAddress(rode, kHostVersionDataName), nullptr);
    EXPECT_NE(GetProcAddress(rode, "AllocHostHandle"), nullptr);
    EXPECT_EQ(GetProcAddress(rode, "NotAService"), nullptr);
}

}  // namespace
