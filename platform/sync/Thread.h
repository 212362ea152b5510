#pragma once
// Thread objects: what a thread handle stands for, for threads made by CreateThread and for any
// other thread of the process (the main thread, host threads) the first time it asks.
#include <condition_variable>
#include <memory>
#include <mutex>

#include "sync/Waitable.h"

namespace winplatform
{

class ThreadObject : public SignalFlag
{
public:
    explicit ThreadObject(DWORD suspendCount = 0) : m_suspendCount(suspendCount) {}

    DWORD Id() const { return m_id; }
    void SetId(DWORD id) { m_id = id; }

    // STILL_ACTIVE until the thread has ended.
    DWORD ExitCode() const;
    // The thread ended with `code`: the object becomes signalled.
    void Finish(DWORD code);

    // Counts of a thread created suspended; previous count, as ResumeThread answers.
    virtual DWORD Resume();
    // -1 once the thread runs its routine: a running host thread cannot be stopped from outside.
    virtual DWORD SuspendBeforeStart();
    void WaitWhileSuspended();

    int priority = 0;

private:
    DWORD m_id = 0;
    DWORD m_exitCode = 259;
    mutable std::mutex m_lock;
    std::condition_variable m_resumed;
    DWORD m_suspendCount;
    bool m_started = false;
};

// The calling thread's object, made on first use for threads the layer did not start.
std::shared_ptr<ThreadObject> CurrentThreadObject();

// A mutex the calling thread now owns; it is abandoned if the thread ends without releasing it.
class OwnedByThread
{
public:
    // With WaitLock() held: the thread `tid` ended while owning the object.
    virtual void Abandon(DWORD tid) = 0;

protected:
    ~OwnedByThread() = default;
};
void RememberOwned(std::weak_ptr<OwnedByThread> object);

}  // namespace winplatform
