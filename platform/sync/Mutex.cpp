#include <sys/file.h>
#include <unistd.h>

#include <string>

#include "kernel/KernelObject.h"
#include "sync/NamedTable.h"
#include "sync/SyncObjects.h"
#include "windows.h"

namespace winplatform
{

// A mutex shared across processes: its owning process holds an exclusive flock on the state file
// and has written its process id there. A proper release empties the file before unlocking; the
// kernel drops the lock of a process that dies, and the id left behind tells the next owner that
// the mutex was abandoned.
AcquireResult MutexObject::TryAcquire(DWORD tid)
{
    if (m_owner == tid)
    {
        ++m_recursion;
        return AcquireResult::Acquired;
    }
    if (m_owner != 0)
    {
        return AcquireResult::NotSignaled;
    }
    bool abandoned = m_abandoned;
    if (m_shared)
    {
        const int fd = m_shared->StateFd();
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        {
            return AcquireResult::NotSignaled;
        }
        char previous = 0;
        abandoned = abandoned || ::pread(fd, &previous, 1, 0) == 1;
        const std::string pid = std::to_string(GetCurrentProcessId());
        if (::ftruncate(fd, 0) != 0 ||
            ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size()))
        {
            // Ownership stands on the lock; the id only serves the next owner's abandoned check.
        }
    }
    m_owner = tid;
    m_recursion = 1;
    m_abandoned = false;
    RememberOwned(weak_from_this());
    return abandoned ? AcquireResult::Abandoned : AcquireResult::Acquired;
}

void MutexObject::UndoAcquire(DWORD, AcquireResult how)
{
    if (--m_recursion == 0)
    {
        m_owner = 0;
        m_abandoned = how == AcquireResult::Abandoned;
        ReleaseShared();
    }
}

void MutexObject::ReleaseShared()
{
    if (m_shared)
    {
        if (::ftruncate(m_shared->StateFd(), 0) != 0)
        {
            // The next owner would see an abandoned mutex, the safe side.
        }
        ::flock(m_shared->StateFd(), LOCK_UN);
    }
}

void MutexObject::Abandon(DWORD tid)
{
    if (m_owner != tid)
    {
        return;
    }
    m_owner = 0;
    m_recursion = 0;
    m_abandoned = true;
    if (m_shared)
    {
        ::flock(m_shared->StateFd(), LOCK_UN);  // the id stays: other processes see it abandoned
    }
    WakeWaiters();
}

void MutexObject::TakeInitialOwnership(DWORD tid)
{
    std::lock_guard guard(WaitLock());
    m_owner = tid;
    m_recursion = 1;
    RememberOwned(weak_from_this());
}

bool MutexObject::Release(DWORD tid)
{
    std::lock_guard guard(WaitLock());
    if (m_owner != tid)
    {
        return false;
    }
    if (--m_recursion == 0)
    {
        m_owner = 0;
        ReleaseShared();
        WakeWaiters();
    }
    return true;
}

}  // namespace winplatform

using winplatform::MutexObject;

namespace
{

HANDLE MakeMutex(LPCWSTR name, bool initialOwner, bool create)
{
    if (!name || !*name)
    {
        if (!create)
        {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        auto mutex = std::make_shared<MutexObject>();
        if (initialOwner)
        {
            mutex->TakeInitialOwnership(GetCurrentThreadId());
        }
        SetLastError(ERROR_SUCCESS);
        return winplatform::InsertHandle(std::move(mutex));
    }
    // Created owned in one step, so no other process sees the new mutex free; an existing mutex
    // is not taken for its new opener, as on Windows.
    return winplatform::CreateOrOpenNamed(
               name, winplatform::NamedKind::Mutex, create, true,
               [&](std::unique_ptr<winplatform::SharedName> shared, bool existedElsewhere)
               {
                   auto mutex = std::make_shared<MutexObject>();
                   mutex->SetName(name, std::move(shared));
                   if (initialOwner && !existedElsewhere)
                   {
                       mutex->TakeInitialOwnership(GetCurrentThreadId());
                   }
                   return mutex;
               },
               initialOwner)
        .handle;
}

}  // namespace

HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCWSTR lpName)
{
    return MakeMutex(lpName, bInitialOwner, true);
}

HANDLE WINAPI CreateMutexExW(LPSECURITY_ATTRIBUTES, LPCWSTR lpName, DWORD dwFlags, DWORD)
{
    return MakeMutex(lpName, dwFlags & CREATE_MUTEX_INITIAL_OWNER, true);
}

HANDLE WINAPI OpenMutexW(DWORD, BOOL, LPCWSTR lpName)
{
    return MakeMutex(lpName, false, false);
}

BOOL WINAPI ReleaseMutex(HANDLE hMutex)
{
    const auto mutex = winplatform::LookupHandleAs<MutexObject>(hMutex);
    if (!mutex)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!mutex->Release(GetCurrentThreadId()))
    {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    return TRUE;
}

DWORD WINAPI SignalObjectAndWait(HANDLE hObjectToSignal, HANDLE hObjectToWaitOn, DWORD dwMilliseconds, BOOL)
{
    const auto object = winplatform::LookupHandle(hObjectToSignal);
    BOOL signaled = FALSE;
    if (dynamic_cast<winplatform::EventObject*>(object.get()))
    {
        signaled = SetEvent(hObjectToSignal);
    }
    else if (dynamic_cast<MutexObject*>(object.get()))
    {
        signaled = ReleaseMutex(hObjectToSignal);
    }
    else if (dynamic_cast<winplatform::SemaphoreObject*>(object.get()))
    {
        signaled = ReleaseSemaphore(hObjectToSignal, 1, nullptr);
    }
    else
    {
        SetLastError(ERROR_INVALID_HANDLE);
    }
    return signaled ? WaitForSingleObject(hObjectToWaitOn, dwMilliseconds) : WAIT_FAILED;
}
