/*
 * Implements Win32 threads on top of pthreads, along with sleeping and yielding. CreateThread()
 * hands a start block to Trampoline(), which fills the thread-local state, registers the thread
 * object under its host id and reports back before running the routine. The routine's result is
 * kept in the thread-local state, whose destructor ends the thread for the layer. Threads started
 * elsewhere get their object on first request. Handle functions resolve their argument through
 * ThreadFor() and set the last error when that gives nothing.
 */
#include "sync/Thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <thread>
#include <unordered_map>
#include <vector>

#include "kernel/KernelObject.h"
#include "wincrt_thread.h"
#include "windows.h"

namespace winplatform
{

DWORD ThreadObject::ExitCode() const
{
    std::lock_guard guard(WaitLock());
    return m_exitCode;
}

void ThreadObject::Finish(DWORD code)
{
    {
        std::lock_guard guard(WaitLock());
        m_exitCode = code;
    }
    // Comes after the code is stored, so a waiter woken by the signal already reads the final exit
    // code.
    Signal();
}

DWORD ThreadObject::Resume()
{
    std::lock_guard guard(m_lock);
    const DWORD previous = m_suspendCount;
    // Returns the count from before the call and wakes the thread only on the step to 0. From 2 it
    // returns 2 and leaves 1, still held; at 0 it stays 0 and does not wrap.
    if (m_suspendCount > 0 && --m_suspendCount == 0)
    {
        m_resumed.notify_all();
    }
    return previous;
}

DWORD ThreadObject::SuspendBeforeStart()
{
    std::lock_guard guard(m_lock);
    // Both this test and the setting of m_started happen under m_lock, so a suspension either
    // takes effect before the routine starts or is refused.
    return m_started ? static_cast<DWORD>(-1) : m_suspendCount++;
}

void ThreadObject::WaitWhileSuspended()
{
    std::unique_lock lock(m_lock);
    // The predicate covers a resume that came before the wait, and wake-ups without a reason.
    m_resumed.wait(lock, [this] { return m_suspendCount == 0; });
    m_started = true;
}

namespace
{

// Thread ids by value, for OpenThread. Entries go when their thread ends.
struct ThreadRegistry
{
    std::mutex lock;
    // Weak references, so the registry does not keep a thread object alive.
    std::unordered_map<DWORD, std::weak_ptr<ThreadObject>> byId;
};

ThreadRegistry& Registry()
{
    // Allocated once and never destroyed, so threads that end while the process is shutting down
    // can still remove their entry.
    static auto* registry = new ThreadRegistry;
    return *registry;
}

// Per-thread state whose destruction is the end of the thread as the layer sees it: owned
// mutexes are abandoned, then the thread object is signalled with the exit code.
struct ThreadState
{
    std::shared_ptr<ThreadObject> self;
    // Entries are not removed when a mutex is released, so one only says that the thread has owned
    // the object at some time.
    std::vector<std::weak_ptr<OwnedByThread>> owned;
    DWORD exitCode = 0;

    // The order matters: mutexes are abandoned first, so whoever sees the thread signalled finds
    // them abandoned already. WaitLock() is released before the registry lock is taken, so the two
    // are not nested here.
    ~ThreadState()
    {
        const DWORD tid = GetCurrentThreadId();
        {
            std::lock_guard guard(WaitLock());
            for (const auto& weak : owned)
            {
                // A mutex destroyed in the meantime gives null and is passed over.
                if (auto object = weak.lock())
                {
                    object->Abandon(tid);
                }
            }
        }
        // Null for a thread that never needed its object; then there is no registry entry to
        // remove and nothing to signal.
        if (self)
        {
            {
                std::lock_guard guard(Registry().lock);
                Registry().byId.erase(self->Id());
            }
            self->Finish(exitCode);
        }
    }
};

thread_local ThreadState t_state;

void Register(const std::shared_ptr<ThreadObject>& thread)
{
    std::lock_guard guard(Registry().lock);
    Registry().byId[thread->Id()] = thread;
}

// Lives on the stack of CreateThread(), which returns once idKnown is true. The new thread must
// not touch it after that.
struct StartBlock
{
    std::shared_ptr<ThreadObject> thread;
    LPTHREAD_START_ROUTINE start;
    LPVOID parameter;
    std::mutex lock;
    std::condition_variable started;
    bool idKnown = false;
};

void* Trampoline(void* argument)
{
    auto* block = static_cast<StartBlock*>(argument);
    // Copied out now, because the block is gone soon after idKnown is set.
    const std::shared_ptr<ThreadObject> thread = block->thread;
    const LPTHREAD_START_ROUTINE start = block->start;
    const LPVOID parameter = block->parameter;
    t_state.self = thread;
    thread->SetId(GetCurrentThreadId());
    Register(thread);
    {
        // The notification is sent with the lock held: the creator cannot return from its wait,
        // and so cannot destroy the condition variable, before this scope has released the lock.
        std::lock_guard guard(block->lock);
        block->idKnown = true;
        block->started.notify_one();  // the creator frees the block once it has the id
    }
    // Comes after the report to the creator. A thread created suspended would otherwise leave
    // CreateThread() waiting for an id that cannot arrive until someone resumes it.
    thread->WaitWhileSuspended();
    t_state.exitCode = start(parameter);
    return nullptr;
}

std::shared_ptr<ThreadObject> ThreadFor(HANDLE handle)
{
    // The pseudo handle is a constant that means whichever thread is calling, so it leads to the
    // caller's own object and not to a handle lookup.
    if (handle == GetCurrentThread())
    {
        return CurrentThreadObject();
    }
    return LookupHandleAs<ThreadObject>(handle);
}

}  // namespace

std::shared_ptr<ThreadObject> CurrentThreadObject()
{
    if (!t_state.self)
    {
        auto thread = std::make_shared<ThreadObject>();
        thread->SetId(GetCurrentThreadId());
        thread->WaitWhileSuspended();  // already running: marks it started
        Register(thread);
        t_state.self = std::move(thread);
    }
    return t_state.self;
}

void RememberOwned(std::weak_ptr<OwnedByThread> object)
{
    t_state.owned.push_back(std::move(object));
    // From the 65th entry on, each call sweeps the list. Entries of live mutexes stay, so it can
    // still grow past 64.
    if (t_state.owned.size() > 64)
    {
        // Drop entries of mutexes that are gone, so a long-lived thread does not grow the list.
        std::erase_if(t_state.owned, [](const auto& weak) { return weak.expired(); });
    }
}

}  // namespace winplatform

using winplatform::ThreadObject;

HANDLE WINAPI GetCurrentProcess()
{
    return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));
}

HANDLE WINAPI GetCurrentThread()
{
    return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));
}

DWORD WINAPI GetCurrentProcessId()
{
    return static_cast<DWORD>(getpid());
}

DWORD WINAPI GetCurrentThreadId()
{
    // Host thread ids come from the process id space, so ids are unique across the machine's
    // processes, as on Windows.
    static thread_local const DWORD id = static_cast<DWORD>(syscall(SYS_gettid));
    return id;
}

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T dwStackSize, LPTHREAD_START_ROUTINE lpStartAddress,
                           LPVOID lpParameter, DWORD dwCreationFlags, LPDWORD lpThreadId)
{
    if (!lpStartAddress)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A count of 1 makes WaitWhileSuspended() hold the new thread until one ResumeThread(). Other
    // creation flags are not looked at.
    auto thread = std::make_shared<ThreadObject>((dwCreationFlags & CREATE_SUSPENDED) ? 1 : 0);
    winplatform::StartBlock block{thread, lpStartAddress, lpParameter, {}, {}, false};

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // Detached, as nobody calls pthread_join(): waiting for the end goes through the thread
    // object.
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    if (dwStackSize != 0)
    {
        const long page = sysconf(_SC_PAGESIZE);
        SIZE_T size = std::max<SIZE_T>(dwStackSize, PTHREAD_STACK_MIN);
        // Rounds up to whole pages after applying the host's minimum. With 4096-byte pages, a size
        // of 20000 becomes 5 pages, 20480 bytes.
        size = (size + page - 1) / page * page;
        pthread_attr_setstacksize(&attributes, size);
    }
    pthread_t host;
    const int error = pthread_create(&host, &attributes, winplatform::Trampoline, &block);
    pthread_attr_destroy(&attributes);
    if (error != 0)
    {
        SetLastError(error == EAGAIN ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    {
        std::unique_lock lock(block.lock);
        // The id is known only after the host thread runs, and the block must outlive its use
        // there, so the creator waits for both reasons.
        block.started.wait(lock, [&] { return block.idKnown; });
    }
    if (lpThreadId)
    {
        *lpThreadId = thread->Id();
    }
    return winplatform::InsertHandle(std::move(thread));
}

HANDLE WINAPI OpenThread(DWORD, BOOL, DWORD dwThreadId)
{
    std::shared_ptr<ThreadObject> thread;
    // Asking for the own id creates the object if needed, so a host thread not yet in the registry
    // can open itself.
    if (dwThreadId == GetCurrentThreadId())
    {
        thread = winplatform::CurrentThreadObject();
    }
    else
    {
        auto& registry = winplatform::Registry();
        std::lock_guard guard(registry.lock);
        const auto it = registry.byId.find(dwThreadId);
        if (it != registry.byId.end())
        {
            // The entry may outlast its object; lock() then gives null, which is reported like an
            // unknown id.
            thread = it->second.lock();
        }
    }
    if (!thread)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return winplatform::InsertHandle(std::move(thread));
}

DWORD WINAPI ResumeThread(HANDLE hThread)
{
    const auto thread = winplatform::ThreadFor(hThread);
    if (!thread)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return static_cast<DWORD>(-1);
    }
    return thread->Resume();
}

DWORD WINAPI SuspendThread(HANDLE hThread)
{
    const auto thread = winplatform::ThreadFor(hThread);
    if (!thread)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return static_cast<DWORD>(-1);
    }
    // A running host thread cannot be stopped from outside; only a thread that has not started
    // its routine yet can be held back.
    const DWORD previous = thread->SuspendBeforeStart();
    if (previous == static_cast<DWORD>(-1))
    {
        SetLastError(ERROR_NOT_SUPPORTED);
    }
    return previous;
}

void WINAPI ExitThread(DWORD dwExitCode)
{
    // Stored first, because pthread_exit() does not return and the destructor of the thread-local
    // state passes this value to Finish().
    winplatform::t_state.exitCode = dwExitCode;
    pthread_exit(nullptr);
}

BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode)
{
    const auto thread = winplatform::ThreadFor(hThread);
    if (!thread)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!lpExitCode)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *lpExitCode = thread->ExitCode();
    return TRUE;
}

DWORD WINAPI GetThreadId(HANDLE Thread)
{
    const auto thread = winplatform::ThreadFor(Thread);
    if (!thread)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return thread->Id();
}

BOOL WINAPI SetThreadPriority(HANDLE hThread, int nPriority)
{
    const auto thread = winplatform::ThreadFor(hThread);
    if (!thread)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Accepts the range from lowest to highest plus the two outlying values. The priority is only
    // recorded for GetThreadPriority(); no host scheduling call is made.
    const bool valid = (nPriority >= THREAD_PRIORITY_LOWEST && nPriority <= THREAD_PRIORITY_HIGHEST) ||
                       nPriority == THREAD_PRIORITY_IDLE || nPriority == THREAD_PRIORITY_TIME_CRITICAL;
    if (!valid)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    thread->priority = nPriority;
    return TRUE;
}

int WINAPI GetThreadPriority(HANDLE hThread)
{
    const auto thread = winplatform::ThreadFor(hThread);
    if (!thread)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return THREAD_PRIORITY_ERROR_RETURN;
    }
    return thread->priority;
}

BOOL WINAPI SwitchToThread()
{
    sched_yield();
    return TRUE;
}

void WINAPI Sleep(DWORD dwMilliseconds)
{
    SleepEx(dwMilliseconds, FALSE);
}

DWORD WINAPI SleepEx(DWORD dwMilliseconds, BOOL)
{
    if (dwMilliseconds == 0)
    {
        sched_yield();
    }
    else if (dwMilliseconds == INFINITE)
    {
        // pause() returns after a signal handler has run, so the loop is what makes the sleep
        // endless.
        for (;;)
        {
            pause();
        }
    }
    else
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
    }
    return 0;
}

uintptr_t _beginthreadex(void* security, unsigned stack_size, _beginthreadex_proc_type start_address,
                         void* arglist, unsigned initflag, unsigned* thrdaddr)
{
    if (!start_address)
    {
        errno = EINVAL;
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    DWORD id = 0;
    // The flags pass through unchanged, so CREATE_SUSPENDED works here too. Failure is 0 with
    // errno set, not -1.
    const HANDLE thread = CreateThread(static_cast<LPSECURITY_ATTRIBUTES>(security), stack_size,
                                       start_address, arglist, initflag, &id);
    if (!thread)
    {
        errno = EAGAIN;
        return 0;
    }
    if (thrdaddr)
    {
        *thrdaddr = id;
    }
    return reinterpret_cast<uintptr_t>(thread);
}

void _endthreadex(unsigned retval)
{
    ExitThread(retval);
}
