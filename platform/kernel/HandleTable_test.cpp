/*
 * Exercises the handle table with a small object that counts its close notifications. The tests
 * cover fresh values for new handles, the error after a second close, and duplicates that stay
 * open when the source handle is closed.
 */
#include <gtest/gtest.h>

#include <set>

#include "kernel/KernelObject.h"
#include "windows.h"

namespace
{

struct Probe : winplatform::KernelObject
{
    // Points to a counter owned by the test, which must outlive the last close.
    int* closes;
    explicit Probe(int* c) : closes(c) {}
    void OnHandleClosed() override { ++*closes; }
};

TEST(HandleTable, ValuesAreNeverReused)
{
    std::set<HANDLE> seen;
    for (int i = 0; i < 100; ++i)
    {
        int closes = 0;
        HANDLE h = winplatform::InsertHandle(std::make_shared<Probe>(&closes));
        // Each handle is closed before the next is made, so this catches a table that hands a
        // freed value out again.
        EXPECT_TRUE(seen.insert(h).second);
        EXPECT_TRUE(CloseHandle(h));
        EXPECT_EQ(closes, 1);
    }
}

TEST(HandleTable, ClosingTwiceFailsWithInvalidHandle)
{
    int closes = 0;
    HANDLE h = winplatform::InsertHandle(std::make_shared<Probe>(&closes));
    ASSERT_TRUE(CloseHandle(h));
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(HandleTable, DuplicateKeepsObjectAliveUntilLastClose)
{
    int closes = 0;
    auto probe = std::make_shared<Probe>(&closes);
    HANDLE h = winplatform::InsertHandle(probe);
    HANDLE copy = nullptr;
    ASSERT_TRUE(DuplicateHandle(nullptr, h, nullptr, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS));
    EXPECT_NE(copy, h);
    ASSERT_TRUE(CloseHandle(h));
    EXPECT_EQ(winplatform::LookupHandleAs<Probe>(copy), probe);
    ASSERT_TRUE(CloseHandle(copy));
    EXPECT_EQ(winplatform::LookupHandle(copy), nullptr);
}

}  // namespace
