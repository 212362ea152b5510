#pragma once
// The base of every object a thread can wait for (events, mutexes, semaphores, threads,
// processes, message queues). All wait state of the process is guarded by one lock, which keeps
// WaitForMultipleObjects with bWaitAll atomic and rules out lost wake-ups: an object changes state
// and counts up its waiters' blocks under the same lock that a waiter holds while it checks,
// registers and reads its block's count, so a waiter never sleeps through a change.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "kernel/KernelObject.h"
#include "minwindef.h"

namespace winplatform
{

// What one wait sleeps on: a count of wake-ups, raised under WaitLock(). It is shared, so a waker
// may wake it after giving up WaitLock() even when the waiter has already left.
struct WaitBlock
{
    std::atomic<uint32_t> wakes{0};
    // Sleeps while `wakes` still reads `seen`, until woken or `deadline` (none: no limit).
    void Sleep(uint32_t seen, std::optional<std::chrono::steady_clock::time_point> deadline);
    void Wake();

private:
    std::mutex m_lock;  // only the waiter and its wakers meet here
    std::condition_variable m_woken;
};

// The lock of all wait state. Waiters are woken once it is released, not while it is held: a
// thread woken under the lock would only run into it and sleep again, two more switches per
// wake-up, which cost most when the machine is busy.
class WaitMutex
{
public:
    void lock() { m_lock.lock(); }
    bool try_lock() { return m_lock.try_lock(); }
    void unlock();
    // With the lock held: `block` is woken when the lock is released.
    void WakeOnUnlock(const std::shared_ptr<WaitBlock>& block);

private:
    std::mutex m_lock;
    std::vector<std::shared_ptr<WaitBlock>> m_wakes;
};

WaitMutex& WaitLock();

enum class AcquireResult
{
    NotSignaled,
    Acquired,
    Abandoned,  // a mutex whose owner ended without releasing it
};

class Waitable : public KernelObject
{
public:
    // Called with WaitLock() held. Takes the object for thread `tid` when it is signalled (an
    // auto-reset event resets, a semaphore counts down, a mutex becomes owned).
    virtual AcquireResult TryAcquire(DWORD tid) = 0;
    // Gives back what TryAcquire took, when a wait for all objects cannot complete yet.
    virtual void UndoAcquire(DWORD tid, AcquireResult how) = 0;
    // Objects whose state can change in another process are re-checked at a short interval.
    virtual bool ChangesElsewhere() const { return false; }

    void AddWaiter(std::shared_ptr<WaitBlock> block) { m_waiters.push_back(std::move(block)); }
    void RemoveWaiter(const WaitBlock* block);

protected:
    // With WaitLock() held: every waiter re-checks its objects once the lock is released.
    void WakeWaiters();

private:
    std::vector<std::shared_ptr<WaitBlock>> m_waiters;
};

// The object behind a handle when it can be waited for; resolves GetCurrentThread() and
// GetCurrentProcess().
std::shared_ptr<Waitable> LookupWaitable(HANDLE handle);

// The process object of GetCurrentProcess(); the process facility registers it at start-up.
void SetCurrentProcessObject(std::shared_ptr<Waitable> process);

// The wait of WaitForMultipleObjects over resolved objects: WAIT_OBJECT_0 + i, WAIT_ABANDONED_0 + i
// or WAIT_TIMEOUT. MsgWaitForMultipleObjects passes the thread's message queue as the last object;
// with `lastAlone` (its wait for all objects) the wait ends when the objects before it are all
// signalled, or when the last one alone is (WAIT_OBJECT_0 + its index).
DWORD WaitForObjects(std::span<const std::shared_ptr<Waitable>> objects, bool waitAll, DWORD milliseconds,
                     bool lastAlone = false);

// A Waitable with a plain signalled flag; threads and processes end as one of these.
class SignalFlag : public Waitable
{
public:
    AcquireResult TryAcquire(DWORD) override;
    void UndoAcquire(DWORD, AcquireResult) override {}
    bool IsSignaled() const;
    // Sets the flag and wakes every waiter.
    void Signal();

private:
    bool m_signaled = false;
};

}  // namespace winplatform
