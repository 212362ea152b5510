#pragma once
// Events, mutexes and semaphores. State changes happen under WaitLock(), as the waits require.
#include <memory>
#include <string>

#include "sync/SharedName.h"
#include "sync/Thread.h"
#include "sync/Waitable.h"

namespace winplatform
{

// A name a process-local object was created under; leaves the process's name table when the
// object goes.
class NamedObject
{
public:
    const std::u16string& Name() const { return m_name; }
    void SetName(std::u16string name, std::unique_ptr<SharedName> shared);

protected:
    ~NamedObject();
    std::unique_ptr<SharedName> m_shared;  // null for objects of this process only

private:
    std::u16string m_name;
};

class EventObject : public Waitable, public NamedObject
{
public:
    EventObject(bool manualReset, bool signaled) : m_manualReset(manualReset), m_signaled(signaled) {}

    AcquireResult TryAcquire(DWORD tid) override;
    void UndoAcquire(DWORD tid, AcquireResult how) override;
    bool ChangesElsewhere() const override { return m_shared != nullptr; }

    // With the name's state file fresh on the machine, writes the initial state there.
    void PublishInitialState();
    // The name already existed on the machine: take its creator's reset mode.
    void AdoptSharedMode();
    void Set(bool signaled);

private:
    bool m_manualReset;
    bool m_signaled;
};

class MutexObject : public Waitable,
                    public NamedObject,
                    public OwnedByThread,
                    public std::enable_shared_from_this<MutexObject>
{
public:
    AcquireResult TryAcquire(DWORD tid) override;
    void UndoAcquire(DWORD tid, AcquireResult how) override;
    bool ChangesElsewhere() const override { return m_shared != nullptr; }
    void Abandon(DWORD tid) override;

    // False (ERROR_NOT_OWNER) when the calling thread does not own the mutex.
    bool Release(DWORD tid);
    // A new mutex created with its initial owner, before anyone else can reach it (a shared one
    // holds its state lock already).
    void TakeInitialOwnership(DWORD tid);

private:
    void ReleaseShared();

    DWORD m_owner = 0;
    LONG m_recursion = 0;
    bool m_abandoned = false;
};

class SemaphoreObject : public Waitable, public NamedObject
{
public:
    SemaphoreObject(LONG count, LONG maximum) : m_count(count), m_maximum(maximum) {}

    AcquireResult TryAcquire(DWORD tid) override;
    void UndoAcquire(DWORD tid, AcquireResult how) override;
    // False (ERROR_TOO_MANY_POSTS) when the count would pass the maximum.
    bool Release(LONG count, LONG* previous);

private:
    LONG m_count;
    LONG m_maximum;
};

}  // namespace winplatform
