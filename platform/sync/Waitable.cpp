#include "sync/Waitable.h"

#include <algorithm>

#include "sync/Thread.h"
#include "synchapi.h"
#include "windows.h"

namespace winplatform
{

std::mutex& WaitLock()
{
    static std::mutex* lock = new std::mutex;  // outlives static destructors and thread exits
    return *lock;
}

void Waitable::RemoveWaiter(WaitBlock* block)
{
    m_waiters.erase(std::remove(m_waiters.begin(), m_waiters.end(), block), m_waiters.end());
}

void Waitable::WakeWaiters()
{
    for (WaitBlock* block : m_waiters)
    {
        block->wake.notify_one();
    }
}

AcquireResult SignalFlag::TryAcquire(DWORD)
{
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
    static auto* slot = new std::shared_ptr<Waitable>(std::make_shared<SignalFlag>());
    return *slot;
}

// Interval at which waits re-check objects that another process may change.
constexpr auto kCrossProcessPoll = std::chrono::milliseconds(5);

DWORD TryAny(std::span<const std::shared_ptr<Waitable>> objects, DWORD tid)
{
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
    AcquireResult taken[MAXIMUM_WAIT_OBJECTS + 1];
    size_t count = 0;
    for (; count < objects.size(); ++count)
    {
        taken[count] = objects[count]->TryAcquire(tid);
        if (taken[count] == AcquireResult::NotSignaled)
        {
            while (count-- > 0)
            {
                objects[count]->UndoAcquire(tid, taken[count]);
            }
            return WAIT_TIMEOUT;
        }
    }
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

DWORD WaitForObjects(std::span<const std::shared_ptr<Waitable>> objects, bool waitAll, DWORD milliseconds)
{
    const DWORD tid = GetCurrentThreadId();
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::milliseconds(milliseconds);
    const bool poll = std::any_of(objects.begin(), objects.end(),
                                  [](const auto& object) { return object->ChangesElsewhere(); });

    WaitBlock block;
    bool registered = false;
    std::unique_lock lock(WaitLock());
    DWORD result = WAIT_TIMEOUT;
    for (;;)
    {
        result = waitAll ? TryAll(objects, tid) : TryAny(objects, tid);
        if (result != WAIT_TIMEOUT || milliseconds == 0)
        {
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        if (milliseconds != INFINITE && now >= deadline)
        {
            break;
        }
        if (!registered)
        {
            for (const auto& object : objects)
            {
                object->AddWaiter(&block);
            }
            registered = true;
        }
        if (poll)
        {
            const auto next = now + kCrossProcessPoll;
            block.wake.wait_until(lock, milliseconds == INFINITE ? next : std::min(next, deadline));
        }
        else if (milliseconds == INFINITE)
        {
            block.wake.wait(lock);
        }
        else
        {
            block.wake.wait_until(lock, deadline);
        }
    }
    if (registered)
    {
        for (const auto& object : objects)
        {
            object->RemoveWaiter(&block);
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
