/*
 * Implements semaphores as a count between zero and a maximum: a successful wait takes one unit,
 * and a release adds units and wakes waiters. The exported functions check their arguments and set
 * the last error before they reach the object. Named semaphores go through CreateOrOpenNamed with
 * sharing across processes turned off, so the table of this process alone decides whether a name
 * exists.
 */
#include "kernel/KernelObject.h"
#include "sync/NamedTable.h"
#include "sync/SyncObjects.h"
#include "windows.h"

namespace winplatform
{

AcquireResult SemaphoreObject::TryAcquire(DWORD)
{
    if (m_count == 0)
    {
        return AcquireResult::NotSignaled;
    }
    --m_count;
    return AcquireResult::Acquired;
}

void SemaphoreObject::UndoAcquire(DWORD, AcquireResult)
{
    ++m_count;
}

bool SemaphoreObject::Release(LONG count, LONG* previous)
{
    std::lock_guard guard(WaitLock());
    // Compares with the room left because m_count + count could overflow a LONG. With a maximum of
    // 5 and a count of 3 the room is 2: releasing 3 is refused whole, leaving the count and
    // *previous untouched.
    if (count > m_maximum - m_count)
    {
        return false;
    }
    if (previous)
    {
        *previous = m_count;
    }
    m_count += count;
    WakeWaiters();
    return true;
}

}  // namespace winplatform

using winplatform::SemaphoreObject;

// Named semaphores are shared by the threads of one process only; the system needs no more.
HANDLE WINAPI CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG lInitialCount, LONG lMaximumCount, LPCWSTR lpName)
{
    // An initial count of zero is valid and makes the first wait block until a release.
    if (lMaximumCount <= 0 || lInitialCount < 0 || lInitialCount > lMaximumCount)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!lpName || !*lpName)
    {
        SetLastError(ERROR_SUCCESS);
        return winplatform::InsertHandle(std::make_shared<SemaphoreObject>(lInitialCount, lMaximumCount));
    }
    return winplatform::CreateOrOpenNamed(lpName, winplatform::NamedKind::Semaphore, true, false,
                                          [&](std::unique_ptr<winplatform::SharedName>, bool)
                                          {
                                              // Runs only for a new name; an existing semaphore
                                              // keeps its own count and maximum, whatever this
                                              // caller passed.
                                              auto semaphore = std::make_shared<SemaphoreObject>(
                                                  lInitialCount, lMaximumCount);
                                              semaphore->SetName(lpName, nullptr);
                                              return semaphore;
                                          })
        .handle;
}

HANDLE WINAPI OpenSemaphoreW(DWORD, BOOL, LPCWSTR lpName)
{
    if (!lpName || !*lpName)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // With create and sharing both false, CreateOrOpenNamed fails with ERROR_FILE_NOT_FOUND before
    // it would call this make, so the null is never stored.
    return winplatform::CreateOrOpenNamed(lpName, winplatform::NamedKind::Semaphore, false, false,
                                          [](std::unique_ptr<winplatform::SharedName>, bool)
                                          { return nullptr; })
        .handle;
}

BOOL WINAPI ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount)
{
    const auto semaphore = winplatform::LookupHandleAs<SemaphoreObject>(hSemaphore);
    if (!semaphore)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A negative count would pass the room check in Release and lower the semaphore's count, so it
    // must be stopped here.
    if (lReleaseCount <= 0)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!semaphore->Release(lReleaseCount, lpPreviousCount))
    {
        SetLastError(ERROR_TOO_MANY_POSTS);
        return FALSE;
    }
    return TRUE;
}
