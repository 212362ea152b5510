// Critical sections: a recursive host mutex kept inside the caller's CRITICAL_SECTION, so
// statically allocated sections need no allocation and no clean-up order.
#include <pthread.h>

#include <new>

#include "windows.h"

namespace
{

// HostMutex treats Lock's bytes as a pthread_mutex_t, so a host with a larger mutex must fail to
// compile here; otherwise initialising it would write past Lock.
static_assert(sizeof(pthread_mutex_t) <= sizeof(CRITICAL_SECTION::Lock));

pthread_mutex_t* HostMutex(LPCRITICAL_SECTION section)
{
    // Lock is declared as plain storage, while the mutex in it was made by placement new; launder
    // yields a pointer to that newer object.
    return std::launder(reinterpret_cast<pthread_mutex_t*>(section->Lock));
}

// Call only with the host mutex held: that is what lets RecursionCount be a plain, non-atomic
// counter.
void Entered(LPCRITICAL_SECTION section)
{
    if (section->RecursionCount++ == 0)
    {
        // Atomic because LeaveCriticalSection reads the owner before it knows whether it holds the
        // lock. Relaxed order is enough, since a thread looks only for its own id, which it alone
        // writes.
        __atomic_store_n(&section->OwningThreadId, GetCurrentThreadId(), __ATOMIC_RELAXED);
    }
}

}  // namespace

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    InitializeCriticalSectionEx(lpCriticalSection, 0, 0);
}

BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION lpCriticalSection, DWORD dwSpinCount)
{
    return InitializeCriticalSectionEx(lpCriticalSection, dwSpinCount, 0);
}

BOOL WINAPI InitializeCriticalSectionEx(LPCRITICAL_SECTION lpCriticalSection, DWORD dwSpinCount, DWORD)
{
    lpCriticalSection->RecursionCount = 0;
    lpCriticalSection->OwningThreadId = 0;
    lpCriticalSection->SpinCount = dwSpinCount;
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    // The default type need not let the owner lock again, which a critical section must allow.
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(new (lpCriticalSection->Lock) pthread_mutex_t, &attributes);
    pthread_mutexattr_destroy(&attributes);
    return TRUE;
}

DWORD WINAPI SetCriticalSectionSpinCount(LPCRITICAL_SECTION lpCriticalSection, DWORD dwSpinCount)
{
    // The spin count is only stored and reported; entering goes straight to the host mutex.
    const auto previous = static_cast<DWORD>(lpCriticalSection->SpinCount);
    lpCriticalSection->SpinCount = dwSpinCount;
    return previous;
}

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    pthread_mutex_lock(HostMutex(lpCriticalSection));
    Entered(lpCriticalSection);
}

BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    if (pthread_mutex_trylock(HostMutex(lpCriticalSection)) != 0)
    {
        return FALSE;
    }
    Entered(lpCriticalSection);
    return TRUE;
}

void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    // Leaving a section the thread does not hold is a caller's bug; ignoring it keeps the lock
    // of the thread that does hold it intact.
    if (__atomic_load_n(&lpCriticalSection->OwningThreadId, __ATOMIC_RELAXED) != GetCurrentThreadId() ||
        lpCriticalSection->RecursionCount <= 0)
    {
        return;
    }
    // Each leave undoes one enter: after two enters the count goes 2, 1 and the owner stays, then
    // 1, 0 and it is cleared. Both fields must change before the unlock, or they could overwrite
    // what the next owner wrote.
    if (--lpCriticalSection->RecursionCount == 0)
    {
        __atomic_store_n(&lpCriticalSection->OwningThreadId, 0, __ATOMIC_RELAXED);
    }
    pthread_mutex_unlock(HostMutex(lpCriticalSection));
}

void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    pthread_mutex_destroy(HostMutex(lpCriticalSection));
    // With the count at zero, a stray LeaveCriticalSection returns before it touches the destroyed
    // mutex.
    lpCriticalSection->RecursionCount = 0;
    lpCriticalSection->OwningThreadId = 0;
}
