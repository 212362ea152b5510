/*
 * Wraps Windows locks, counters, events, threads and the performance counter in small classes.
 * Handles belong to their objects, and failures to create an event or start a thread raise
 * WinError. A thread object runs its own proc and must outlive it: Start, then Join, then destroy,
 * since the destructor does not wait.
 */
#include "Sync.h"

#include <atomic>
#include <new>

#include "CodePages.h"
#include "Exceptions.h"
#include "wincrt_thread.h"

namespace zt::hvx::osdep
{

CriticalSection::CriticalSection() : m_section(new CRITICAL_SECTION)
{
    InitializeCriticalSection(m_section);
}

CriticalSection::~CriticalSection()
{
    DeleteCriticalSection(m_section);
    delete m_section;
}

void CriticalSection::Enter()
{
    EnterCriticalSection(m_section);
}

void CriticalSection::Leave()
{
    LeaveCriticalSection(m_section);
}

AtomicCounter::AtomicCounter(int32_t initial) : m_value(initial)
{
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

int32_t AtomicCounter::Increment()
{
    return InterlockedIncrement(&m_value);
}

int32_t AtomicCounter::Decrement()
{
    return InterlockedDecrement(&m_value);
}

void SleepMilliseconds(uint32_t milliseconds)
{
    Sleep(milliseconds);
}

Event::Event(bool manualReset, bool initiallySignalled)
    : m_handle(CreateEventW(nullptr, manualReset, initiallySignalled, nullptr))
{
    if (!m_handle)
    {
        ZT_HVX_THROW(WinError());
    }
}

Event::~Event()
{
    Close();
}

BOOL Event::Set()
{
    return SetEvent(m_handle);
}

BOOL Event::Reset()
{
    return ResetEvent(m_handle);
}

bool Event::Wait(uint32_t timeoutMilliseconds)
{
    const DWORD result = WaitForSingleObject(m_handle, timeoutMilliseconds);
    if (result == WAIT_OBJECT_0)
    {
        return true;
    }
    if (result == WAIT_TIMEOUT)
    {
        return false;
    }
    // Neither signalled nor timed out, so the wait itself failed; answering false would look like
    // a timeout.
    ZT_HVX_THROW(WinError());
}

BOOL Event::Close()
{
    if (!m_handle)
    {
        return 0;
    }
    const BOOL closed = CloseHandle(m_handle);
    // Cleared so that the destructor's Close does nothing after an explicit one.
    m_handle = nullptr;
    return closed;
}

Thread::~Thread() = default;

unsigned __stdcall Thread::Entry(void* self)
{
    return static_cast<Thread*>(self)->proc();
}

// Creates the thread suspended, so that the handle, id and name are set before proc can run and
// look at them.
void Thread::Start(const char* name, uint32_t stackSize)
{
    m_running = true;
    unsigned id = 0;
    m_handle = reinterpret_cast<HANDLE>(
        _beginthreadex(nullptr, stackSize, &Thread::Entry, this, CREATE_SUSPENDED, &id));
    m_id = id;
    if (!m_handle)
    {
        const WinError error;
        m_running = false;  // nothing runs, so Join has nothing to wait for
        ZT_HVX_THROW(error);
    }
    if (name && *name)
    {
        // The host's thread name stands in for the debugger's naming exception: any debugger
        // or `ps -L` shows it, attached or not.
        SetThreadDescription(m_handle, DLLWString(name).c_str());
    }
    if (ResumeThread(m_handle) == static_cast<DWORD>(-1))
    {
        // Captured before CloseHandle, which may overwrite the last error.
        const WinError error;
        CloseHandle(m_handle);
        m_handle = nullptr;
        m_running = false;
        ZT_HVX_THROW(error);
    }
}

DWORD Thread::Wait()
{
    // Unlike Join, this keeps the handle, so it can be called repeatedly and Join is still needed
    // to close it.
    if (!m_handle)
    {
        return WAIT_FAILED;
    }
    return WaitForSingleObject(m_handle, INFINITE);
}

void Thread::Join()
{
    if (!m_running || !m_handle)
    {
        m_running = false;
        return;
    }
    WaitForSingleObject(m_handle, INFINITE);
    CloseHandle(m_handle);
    m_handle = nullptr;
    m_running = false;
}

CallQPC::CallQPC()
{
    LARGE_INTEGER frequency;
    // The frequency is the divisor in GetTicks, so zero or less is refused here.
    if (!QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0)
    {
        ZT_HVX_THROW(exception::NotImplemented());
    }
    m_frequency = frequency.QuadPart;
}

// Converts the counter to whole units, rounding down. With a frequency of 10000000, a counter of
// 25000000 and a unit of 1000000 ns, perSecond is 1000 and the result 2500. A zero unit gives 0.
uint64_t CallQPC::GetTicks(uint32_t unitNanoseconds) const
{
    LARGE_INTEGER counter;
    if (!QueryPerformanceCounter(&counter) || unitNanoseconds == 0)
    {
        return 0;
    }
    uint64_t perSecond = 0;
    switch (unitNanoseconds)
    {
        case 100:
            perSecond = 10000000;
            break;
        case 1000:
            perSecond = 1000000;
            break;
        case 1000000:
            perSecond = 1000;
            break;
        case 1000000000:
            perSecond = 1;
            break;
        default:
            // Integer division: a unit of 300 ns gives 3333333 per second, slightly too few, and a
            // unit above one second gives 0, so the result is 0 as well.
            perSecond = 1000000000u / unitNanoseconds;
            break;
    }
    // The product needs 96 bits; 128-bit arithmetic keeps it whole.
    const unsigned __int128 product =
        static_cast<unsigned __int128>(static_cast<uint64_t>(counter.QuadPart)) * perSecond;
    return static_cast<uint64_t>(product / static_cast<uint64_t>(m_frequency));
}

ThreadIdRecord CurrentThreadId()
{
    return ThreadIdRecord{GetCurrentThreadId()};
}

DLLWString ThreadIdText(const ThreadIdRecord& record)
{
    // Written in base 16, so id 4096 reads as 1000.
    return zt::hvx::IntegerToString(record.id, 16);
}

}  // namespace zt::hvx::osdep
