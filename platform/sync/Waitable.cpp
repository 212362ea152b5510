/*
 * Puts threads to sleep until objects change state, and gives the Windows wait functions their
 * results. A wait resolves its handles to shared objects, then loops under one lock: try to take
 * the objects, register a block with each after the first failure, read the block's count, drop
 * the lock and sleep. A state change under that lock raises the counts of the registered blocks,
 * and releasing the lock sends the notifications. Waking grants nothing: the thread tries again
 * and may go back to sleep.
 */
#include "sync/Waitable.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "sync/Thread.h"
#include "synchapi.h"
#include "windows.h"

namespace winplatform
{

void WaitBlock::Sleep(uint32_t seen, std::optional<std::chrono::steady_clock::time_point> deadline)
{
    std::unique_lock guard(m_lock);
    // Compares for inequality, so several wake-ups before the sleep count as one, and a wake-up
    // that came before the sleep ends it at once. Spurious wake-ups leave the count alone and the
    // sleep goes on.
    const auto woken = [&] { return wakes.load(std::memory_order_acquire) != seen; };
    if (deadline)
    {
        m_woken.wait_until(guard, *deadline, woken);
    }
    else
    {
        m_woken.wait(guard, woken);
    }
}

void WaitBlock::Wake()
{
    // Passing through the lock orders the count (raised before) with the waiter's look at it: the
    // waiter either sees it or already sleeps and is notified.
    {
        std::lock_guard guard(m_lock);
    }
    m_woken.notify_one();
}

// Runs at the end of every guard on WaitLock(), which is how a state change turns into
// notifications without an extra call.
void WaitMutex::unlock()
{
    if (m_wakes.empty())
    {
        m_lock.unlock();
        return;
    }
    // Taken out under the lock, woken after it. The list keeps its room and a few blocks move to
    // the stack, so a wake-up allocates nothing once the process has run a little.
    std::array<std::shared_ptr<WaitBlock>, 8> few;
    std::vector<std::shared_ptr<WaitBlock>> many;
    // Up to 8 blocks fit in the array; a ninth sends all of them to the vector instead. Either way
    // the shared pointers keep the blocks alive once the lock is gone.
    if (m_wakes.size() <= few.size())
    {
        std::move(m_wakes.begin(), m_wakes.end(), few.begin());
    }
    else
    {
        many.assign(std::make_move_iterator(m_wakes.begin()), std::make_move_iterator(m_wakes.end()));
    }
    // Must come before the unlock: afterwards another thread may already be adding its own
    // wake-ups to the list.
    m_wakes.clear();
    m_lock.unlock();
    for (const auto& block : few)
    {
        // Slots past the number of blocks moved in are null.
        if (block)
        {
            block->Wake();
        }
    }
    for (const auto& block : many)
    {
        block->Wake();
    }
}

void WaitMutex::WakeOnUnlock(const std::shared_ptr<WaitBlock>& block)
{
    // The count goes up now, under the lock, and only the notification waits for unlock(). A
    // waiter that has read its count but not yet slept therefore sees the change.
    block->wakes.fetch_add(1, std::memory_order_release);
    m_wakes.push_back(block);
}

WaitMutex& WaitLock()
{
    static auto* lock = new WaitMutex;  // outlives static destructors and thread exits
    return *lock;
}

void Waitable::RemoveWaiter(const WaitBlock* block)
{
    // Erases every entry of the block, as a wait that names one object twice registers it twice.
    std::erase_if(m_waiters, [block](const auto& waiter) { return waiter.get() == block; });
}

void Waitable::WakeWaiters()
{
    // The waiters stay registered, since a woken thread may fail to take the object and sleep
    // again on the same block. Each wait removes its own block when it ends.
    for (const auto& block : m_waiters)
    {
        WaitLock().WakeOnUnlock(block);
    }
}

AcquireResult SignalFlag::TryAcquire(DWORD)
{
    // Taking the object leaves the flag set, so every waiter gets through and UndoAcquire has
    // nothing to give back.
    return m_signaled ? AcquireResult::Acquired : AcquireResult::NotSignaled;
}

bool SignalFlag::IsSignaled() const
{
    std::lock_guard guard(WaitLock());
    return m_signaled;
}

void SignalFlag::Signal()
{
    std::lock_guard guard(WaitLock());
    m_signaled = true;
    WakeWaiters();
}

namespace
{

std::shared_ptr<Waitable>& CurrentProcessSlot()
{
    // Begins with an unsignalled flag, so a wait for the current process works, and times out,
    // before the real process object is registered.
    static auto* slot = new std::shared_ptr<Waitable>(std::make_shared<SignalFlag>());
    return *slot;
}

// Interval at which waits re-check objects that another process may change.
constexpr auto kCrossProcessPoll = std::chrono::milliseconds(5);

DWORD TryAny(std::span<const std::shared_ptr<Waitable>> objects, DWORD tid)
{
    // The lowest signalled index wins, and the objects after it are not touched.
    for (size_t i = 0; i < objects.size(); ++i)
    {
        switch (objects[i]->TryAcquire(tid))
        {
            case AcquireResult::Acquired:
                return WAIT_OBJECT_0 + static_cast<DWORD>(i);
            case AcquireResult::Abandoned:
                return WAIT_ABANDONED_0 + static_cast<DWORD>(i);
            case AcquireResult::NotSignaled:
                break;
        }
    }
    return WAIT_TIMEOUT;
}

DWORD TryAll(std::span<const std::shared_ptr<Waitable>> objects, DWORD tid)
{
    // One entry more than WaitForHandles admits, which leaves room for a message queue behind a
    // full set of handles.
    AcquireResult taken[MAXIMUM_WAIT_OBJECTS + 1];
    size_t count = 0;
    for (; count < objects.size(); ++count)
    {
        taken[count] = objects[count]->TryAcquire(tid);
        if (taken[count] == AcquireResult::NotSignaled)
        {
            // Gives back what was taken, newest first. If the third object is not signalled, count
            // is 2 and the loop undoes index 1, then 0. The lock is held throughout, so no other
            // wait sees the partial take.
            while (count-- > 0)
            {
                objects[count]->UndoAcquire(tid, taken[count]);
            }
            return WAIT_TIMEOUT;
        }
    }
    // All objects are now taken; the first abandoned one decides the result, for example
    // WAIT_ABANDONED_0 + 1 for the second object.
    for (size_t i = 0; i < count; ++i)
    {
        if (taken[i] == AcquireResult::Abandoned)
        {
            return WAIT_ABANDONED_0 + static_cast<DWORD>(i);
        }
    }
    return WAIT_OBJECT_0;
}

}  // namespace

void SetCurrentProcessObject(std::shared_ptr<Waitable> process)
{
    std::lock_guard guard(WaitLock());
    CurrentProcessSlot() = std::move(process);
}

std::shared_ptr<Waitable> LookupWaitable(HANDLE handle)
{
    // The pseudo handles are compared first, because they stand for the caller's own thread and
    // process rather than for entries to look up.
    if (handle == GetCurrentThread())
    {
        return CurrentThreadObject();
    }
    if (handle == GetCurrentProcess())
    {
        std::lock_guard guard(WaitLock());
        return CurrentProcessSlot();
    }
    return LookupHandleAs<Waitable>(handle);
}

DWORD WaitForObjects(std::span<const std::shared_ptr<Waitable>> objects, bool waitAll, DWORD milliseconds,
                     bool lastAlone)
{
    const DWORD tid = GetCurrentThreadId();
    const auto start = std::chrono::steady_clock::now();
    // Meaningless for INFINITE, so each use below checks for that value first.
    const auto deadline = start + std::chrono::milliseconds(milliseconds);
    const bool poll = std::any_of(objects.begin(), objects.end(),
                                  [](const auto& object) { return object->ChangesElsewhere(); });
    // Makes one try without sleeping; WaitLock() must be held. With `lastAlone` there must be at
    // least one object.
    const auto attempt = [&]() -> DWORD
    {
        if (!lastAlone)
        {
            return waitAll ? TryAll(objects, tid) : TryAny(objects, tid);
        }
        const auto all = objects.first(objects.size() - 1);
        // With nothing before the last object, TryAll would succeed at once on the empty set and
        // end the wait.
        if (!all.empty())
        {
            if (const DWORD taken = TryAll(all, tid); taken != WAIT_TIMEOUT)
            {
                return taken;
            }
        }
        return TryAny(objects.last(1), tid) == WAIT_TIMEOUT ? WAIT_TIMEOUT
                                                            : WAIT_OBJECT_0 + static_cast<DWORD>(all.size());
    };

    std::shared_ptr<WaitBlock> block;  // made once the wait has to sleep
    std::unique_lock lock(WaitLock());
    DWORD result = WAIT_TIMEOUT;
    for (;;)
    {
        result = attempt();
        // The try comes before both time checks, so a zero timeout still takes a signalled object,
        // and a wait whose time is up gets a last try.
        if (result != WAIT_TIMEOUT || milliseconds == 0)
        {
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        if (milliseconds != INFINITE && now >= deadline)
        {
            break;
        }
        if (!block)
        {
            block = std::make_shared<WaitBlock>();
            for (const auto& object : objects)
            {
                object->AddWaiter(block);
            }
        }
        std::optional<std::chrono::steady_clock::time_point> until;
        if (poll)
        {
            const auto next = now + kCrossProcessPoll;
            // Polling shortens the sleep but never stretches it past the deadline: with 3 ms left,
            // the sleep is 3 ms and not 5.
            until = milliseconds == INFINITE ? next : std::min(next, deadline);
        }
        else if (milliseconds != INFINITE)
        {
            until = deadline;
        }
        // Read under the lock: a change after this point counts the block up, so the sleep below
        // returns at once instead of missing it.
        const uint32_t seen = block->wakes.load(std::memory_order_acquire);
        lock.unlock();
        block->Sleep(seen, until);
        lock.lock();
    }
    // The lock is held again here, as RemoveWaiter changes lists that other threads walk.
    if (block)
    {
        for (const auto& object : objects)
        {
            object->RemoveWaiter(block.get());
        }
    }
    return result;
}

}  // namespace winplatform

using winplatform::Waitable;

namespace
{

DWORD WaitForHandles(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds)
{
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    // Holding the objects themselves keeps them alive for the whole wait, even if a handle is
    // closed meanwhile.
    std::vector<std::shared_ptr<Waitable>> objects;
    objects.reserve(count);
    for (DWORD i = 0; i < count; ++i)
    {
        auto object = winplatform::LookupWaitable(handles[i]);
        if (!object)
        {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        // Compares objects, not handle values, so two handles to one object are caught as well. A
        // wait for any object accepts duplicates and reports the lowest index.
        if (waitAll && std::find(objects.begin(), objects.end(), object) != objects.end())
        {
            SetLastError(ERROR_INVALID_PARAMETER);
            return WAIT_FAILED;
        }
        objects.push_back(std::move(object));
    }
    return winplatform::WaitForObjects(objects, waitAll, milliseconds);
}

}  // namespace

DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds)
{
    return WaitForHandles(1, &hHandle, FALSE, dwMilliseconds);
}

DWORD WINAPI WaitForSingleObjectEx(HANDLE hHandle, DWORD dwMilliseconds, BOOL)
{
    return WaitForHandles(1, &hHandle, FALSE, dwMilliseconds);
}

DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll,
                                    DWORD dwMilliseconds)
{
    return WaitForHandles(nCount, lpHandles, bWaitAll, dwMilliseconds);
}

DWORD WINAPI WaitForMultipleObjectsEx(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll,
                                      DWORD dwMilliseconds, BOOL)
{
    return WaitForHandles(nCount, lpHandles, bWaitAll, dwMilliseconds);
}
