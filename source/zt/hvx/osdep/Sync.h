#pragma once
// Locks, counters, events, the millisecond clock and the thread base of the OS layer.
#include <cstdint>

#include "DLLString.h"
#include "windows.h"

namespace zt::hvx::osdep
{

class CriticalSection
{
public:
    CriticalSection();
    ~CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;
    void Enter();  // recursive entry by the owner is allowed
    void Leave();

private:
    CRITICAL_SECTION* m_section;
};

class CriticalSectionGuard
{
public:
    explicit CriticalSectionGuard(CriticalSection& section) : m_section(&section) { m_section->Enter(); }
    ~CriticalSectionGuard() { m_section->Leave(); }
    CriticalSectionGuard(const CriticalSectionGuard&) = delete;
    CriticalSectionGuard& operator=(const CriticalSectionGuard&) = delete;

private:
    CriticalSection* m_section;
};

class AtomicCounter
{
public:
    explicit AtomicCounter(int32_t initial);
    int32_t Increment();  // the new value
    int32_t Decrement();  // the new value: 0 after the last release of a reference count
    int32_t Value() const { return m_value; }

private:
    volatile LONG m_value;
};

void SleepMilliseconds(uint32_t milliseconds);

class Event
{
public:
    // Raises WinError when the event cannot be made.
    Event(bool manualReset, bool initiallySignalled);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    BOOL Set();
    BOOL Reset();
    // True when signalled, false on time-out; a failed wait raises WinError.
    bool Wait(uint32_t timeoutMilliseconds);
    BOOL Close();  // 0 when nothing was open

private:
    HANDLE m_handle;
};

// Subclasses supply the body; its result becomes the thread's exit code.
class Thread
{
public:
    Thread() = default;
    virtual ~Thread();  // neither stops nor joins the thread
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts proc on a new thread (stack size 0 = default), named after `name` (ANSI text, the
    // host keeps 15 bytes). A failure raises WinError and leaves the object not running.
    void Start(const char* name, uint32_t stackSize);
    DWORD Wait();  // the wait's result; WAIT_FAILED for a thread never started
    // Waits for the end, closes the handle, clears running; returns at once when not running.
    void Join();
    bool IsRunning() const { return m_running; }
    DWORD Id() const { return m_id; }

protected:
    virtual uint32_t proc() = 0;

private:
    static unsigned __stdcall Entry(void* self);

    HANDLE m_handle = nullptr;
    uint32_t m_id = 0;
    bool m_running = false;
};

// Elapsed time from the performance counter.
class CallQPC
{
public:
    CallQPC();  // NotImplemented without a counter
    // The counter in units of `unitNanoseconds` (1,000,000 for milliseconds); 0 when unreadable.
    uint64_t GetTicks(uint32_t unitNanoseconds) const;

private:
    int64_t m_frequency = 0;
};

struct ThreadIdRecord
{
    uint32_t id = 0;
};

ThreadIdRecord CurrentThreadId();
DLLWString ThreadIdText(const ThreadIdRecord& record);  // base 16, for trace lines

}  // namespace zt::hvx::osdep
