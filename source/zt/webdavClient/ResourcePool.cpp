/*
 * Lends resources under one lock, keeping owners in `m_made` and raw pointers in the free and
 * in-use sets. Borrow takes a free resource or makes one, and otherwise queues a waiter that
 * Return fills directly.
 */
#include "ResourcePool.h"

#include <chrono>
#include <thread>

namespace zt::webdav
{

ResourcePool::ResourcePool(Factory factory, int32_t maximum)
    : m_factory(std::move(factory)), m_maximum(maximum)
{
}

ResourcePool::~ResourcePool()
{
    m_closing = true;
    for (;;)
    {
        {
            // Released before each sleep, or Return could not get in and the counts would never
            // match.
            std::lock_guard guard(m_lock);
            if (m_free.size() == m_made.size())
            {
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

IResource* ResourcePool::TakeFreeOrMake()
{
    if (!m_free.empty())
    {
        IResource* const resource = *m_free.begin();
        m_free.erase(m_free.begin());
        m_inUse.insert(resource);
        return resource;
    }
    if (static_cast<int32_t>(m_made.size()) < m_maximum && m_factory)
    {
        if (std::unique_ptr<IResource> made = m_factory())
        {
            IResource* const resource = made.get();
            // From here `m_made` owns the resource until the pool is destroyed; the sets only
            // refer to it.
            m_made.push_back(std::move(made));
            m_inUse.insert(resource);
            return resource;
        }
    }
    return nullptr;
}

IResource* ResourcePool::Borrow(int64_t timeoutMs)
{
    if (m_closing)
    {
        return nullptr;
    }
    std::unique_lock guard(m_lock);
    if (m_waiters.empty())
    {
        if (IResource* const resource = TakeFreeOrMake())
        {
            return resource;
        }
    }
    // With nothing lent out (the factory failed), nothing can come back: waiting would be for ever.
    if (m_inUse.empty())
    {
        return nullptr;
    }
    Waiter waiter;
    m_waiters.push_back(&waiter);
    const auto handed = [&waiter] { return waiter.handed != nullptr; };
    if (timeoutMs < 0)
    {
        waiter.handedOver.wait(guard, handed);
    }
    else
    {
        // A resource handed over at the moment of the time-out is taken, not lost.
        waiter.handedOver.wait_for(guard, std::chrono::milliseconds(timeoutMs), handed);
    }
    // The entry points into this stack frame, so it must go before returning, after a time-out
    // too.
    m_waiters.remove(&waiter);
    return waiter.handed;
}

void ResourcePool::Return(IResource* resource)
{
    if (!resource)
    {
        return;
    }
    std::lock_guard guard(m_lock);
    for (Waiter* const waiter : m_waiters)
    {
        // A waiter already served stays listed until it wakes; skipping it lets two quick returns
        // serve two waiters.
        if (!waiter->handed)
        {
            waiter->handed = resource;  // stays in use, passing straight to the next borrower
            // Notified under the lock, because the waiter can leave its borrower's stack as soon
            // as that thread gets the lock.
            waiter->handedOver.notify_one();
            return;
        }
    }
    m_inUse.erase(resource);
    m_free.insert(resource);
}

size_t ResourcePool::CreatedCount()
{
    std::lock_guard guard(m_lock);
    return m_made.size();
}

size_t ResourcePool::WaitingCount()
{
    std::lock_guard guard(m_lock);
    return m_waiters.size();
}

}  // namespace zt::webdav
