#pragma once
// The base of every object a thread can wait for (events, mutexes, semaphores, threads,
// processes, message queues). All wait state of the process is guarded by one lock, which keeps
// WaitForMultipleObjects with bWaitAll atomic and rules out lost wake-ups: an object changes state
// and wakes its waiters under the same lock that a waiter holds while it checks and registers.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "kernel/KernelObject.h"
#include "minwindef.h"

namespace winplatform
{

std::mutex& WaitLock();

struct WaitBlock
{
    std::condition_variable wake;
};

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

    void AddWaiter(WaitBlock* block) { m_waiters.push_back(block); }
    void RemoveWaiter(WaitBlock* block);

protected:
    // With WaitLock() held: every waiter re-checks its objects.
    void WakeWaiters();

private:
    std::vector<WaitBlock*> m_waiters;
};

// The object behind a handle when it can be waited for; resolves GetCurrentThread() and
// GetCurrentProcess().
std::shared_ptr<Waitable> LookupWaitable(HANDLE handle);

// The process object of GetCurrentProcess(); the process facility registers it at start-up.
void SetCurrentProcessObject(std::shared_ptr<Waitable> process);

// The wait of WaitForMultipleObjects over resolved objects: WAIT_OBJECT_0 + i, WAIT_ABANDONED_0 + i
// or WAIT_TIMEOUT. MsgWaitForMultipleObjects passes the thread's message queue as the last object.
DWORD WaitForObjects(std::span<const std::shared_ptr<Waitable>> objects, bool waitAll, DWORD milliseconds);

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
