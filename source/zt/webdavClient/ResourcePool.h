#pragma once
// Lends a bounded set of reusable resources, made on demand, to borrowers; when none is free,
// borrowers wait in arrival order for a bounded time. A session lends its connections this way.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace zt::webdav
{

class IResource
{
public:
    virtual ~IResource() = default;
    virtual void* GetResourceHandle() const = 0;
};

class ResourcePool
{
public:
    // The factory may give null (nothing made); it is called under the pool's lock.
    using Factory = std::function<std::unique_ptr<IResource>()>;

    ResourcePool(Factory factory, int32_t maximum);
    // Refuses further borrows, waits until every resource is back, then destroys them.
    ~ResourcePool();
    ResourcePool(const ResourcePool&) = delete;
    ResourcePool& operator=(const ResourcePool&) = delete;

    // A resource, or null when none came within the time-out (-1: none) or the pool is closing.
    // A newcomer never overtakes a waiting borrower.
    IResource* Borrow(int64_t timeoutMs);
    // Hands the resource to the oldest waiter, or puts it back among the free ones.
    void Return(IResource* resource);

    size_t CreatedCount();
    // Borrowers queued (one handed a resource counts until it wakes).
    size_t WaitingCount();

private:
    struct Waiter
    {
        std::condition_variable handedOver;
        IResource* handed = nullptr;
    };

    IResource* TakeFreeOrMake();

    const Factory m_factory;
    const int32_t m_maximum;
    std::mutex m_lock;
    std::set<IResource*> m_free;
    std::set<IResource*> m_inUse;
    std::list<Waiter*> m_waiters;
    std::vector<std::unique_ptr<IResource>> m_made;
    std::atomic<bool> m_closing{false};
};

}  // namespace zt::webdav
