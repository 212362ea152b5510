/*
 * Exercises the pool's limit, its order of service and its shutdown. The resources count
 * themselves in an atomic that outlives the pool, so a test can see when they are destroyed.
 * Threads are used where a borrower or the destructor has to block, and the main thread then
 * returns the resource they wait for.
 */
#include "ResourcePool.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace zt::webdav;

namespace
{

// The constructor's parameter hides the member, but both refer to the test's counter, so either
// name counts correctly.
struct Counted : IResource
{
    explicit Counted(std::atomic<int>& alive) : alive(alive) { ++alive; }
    ~Counted() override { --alive; }
    void* GetResourceHandle() const override { return const_cast<Counted*>(this); }
    std::atomic<int>& alive;
};

TEST(DavResourcePool, MakesUpToItsMaximumAndReusesWhatComesBack)
{
    std::atomic<int> alive{0};
    int factoryCalls = 0;
    {
        ResourcePool pool(
            [&]() -> std::unique_ptr<IResource>
            {
                ++factoryCalls;
                return std::make_unique<Counted>(alive);
            },
            2);
        IResource* const first = pool.Borrow(-1);
        IResource* const second = pool.Borrow(-1);
        ASSERT_TRUE(first && second);
        EXPECT_NE(first, second);
        EXPECT_EQ(pool.Borrow(20), nullptr);  // both lent, none more made
        pool.Return(second);
        // Even a time-out of 0 succeeds when a resource is free, and the one just returned is the
        // only one.
        EXPECT_EQ(pool.Borrow(0), second);
        pool.Return(first);
        pool.Return(second);
        EXPECT_EQ(factoryCalls, 2);
        EXPECT_EQ(alive, 2);
    }
    EXPECT_EQ(alive, 0);
}

TEST(DavResourcePool, WaitersAreServedInArrivalOrder)
{
    std::atomic<int> alive{0};
    ResourcePool pool([&] { return std::make_unique<Counted>(alive); }, 1);
    IResource* const only = pool.Borrow(-1);
    std::vector<int> order;
    std::mutex orderLock;
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
    {
        waiters.emplace_back(
            [&, i]
            {
                IResource* const got = pool.Borrow(-1);
                {
                    std::lock_guard guard(orderLock);
                    order.push_back(i);
                }
                // Returned after the entry in `order`, so the next waiter cannot record itself
                // first.
                pool.Return(got);
            });
        // Without this the threads could queue in any order and the expected 0, 1, 2 would be
        // chance.
        while (pool.WaitingCount() < static_cast<size_t>(i + 1))  // arrive one after another
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    pool.Return(only);
    for (std::thread& waiter : waiters)
    {
        waiter.join();
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(pool.CreatedCount(), 1u);
}

TEST(DavResourcePool, AFailingFactoryMakesNothingAndDestructionWaitsForTheLentOnes)
{
    std::atomic<int> alive{0};
    bool fail = true;
    auto pool = std::make_unique<ResourcePool>(
        [&]() -> std::unique_ptr<IResource> { return fail ? nullptr : std::make_unique<Counted>(alive); }, 2);
    EXPECT_EQ(pool->Borrow(-1), nullptr);  // nothing lent that could come back: no wait
    EXPECT_EQ(pool->CreatedCount(), 0u);
    fail = false;
    IResource* const lent = pool->Borrow(10);
    ASSERT_NE(lent, nullptr);
    // Kept apart because the reset empties the unique_ptr while the pool is still waiting in its
    // destructor.
    ResourcePool* const closing = pool.get();
    std::atomic<bool> destroyed{false};
    std::thread destroyer(
        [&]
        {
            pool.reset();
            destroyed = true;
        });
    // Gives the destroyer time to enter the destructor and mark the pool as closing.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(alive, 1);
    EXPECT_EQ(closing->Borrow(0), nullptr);  // a closing pool lends nothing
    closing->Return(lent);
    destroyer.join();
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(alive, 0);
}

}  // namespace
