// Window and thread timers.
#include "user/Timers.h"

#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

#include "user/MessageQueue.h"
#include "user/SentMessages.h"
#include "user/Window.h"

namespace winplatform
{

namespace
{

using Clock = std::chrono::steady_clock;

struct Timer
{
    HWND window = nullptr;
    UINT_PTR id = 0;
    DWORD threadId = 0;
    UINT elapse = 0;
    TIMERPROC procedure = nullptr;
    // Taken from a steady clock, so setting the system time neither delays a timer nor fires it
    // early.
    Clock::time_point due;
    bool signalled = false;  // the owner's queue has QS_TIMER for this period
};

// `lock` guards all the other members. A list lets a timer be moved to the end without copying it.
struct TimerTable
{
    std::mutex lock;
    std::condition_variable changed;
    std::list<Timer> timers;
    UINT_PTR nextThreadTimerId = 0x7FF0;
    bool threadStarted = false;
};

TimerTable& Timers()
{
    // Never deleted, because the detached timer thread may still be using the lock and the
    // condition variable while the process shuts down.
    static auto* table = new TimerTable;
    return *table;
}

// Wakes owners whose timers fall due; runs for the life of the process.
void TimerThread()
{
    auto& table = Timers();
    std::unique_lock guard(table.lock);
    for (;;)
    {
        const auto now = Clock::now();
        auto next = Clock::time_point::max();
        for (Timer& timer : table.timers)
        {
            // A signalled timer waits for its owner. Counting its past due time would make the
            // thread wake again at once, over and over.
            if (timer.signalled)
            {
                continue;
            }
            if (timer.due <= now)
            {
                timer.signalled = true;
                if (const auto queue = MessageQueue::Find(timer.threadId))
                {
                    // Only the wake bit is set here; TakeDueTimer builds the message itself. An
                    // owner that is slow to look therefore finds one WM_TIMER and not one for each
                    // missed period.
                    queue->SetWakeBits(QS_TIMER);
                }
            }
            else
            {
                next = std::min(next, timer.due);
            }
        }
        // No timer is waiting to fall due, so the thread sleeps until SetTimer or TakeDueTimer
        // notifies it.
        if (next == Clock::time_point::max())
        {
            table.changed.wait(guard);
        }
        else
        {
            table.changed.wait_until(guard, next);
        }
    }
}

}  // namespace

bool TakeDueTimer(MSG& message, HWND window, UINT first, UINT last, bool remove)
{
    // A range of 0 to 0 means no filter; any other range must include WM_TIMER.
    if (!(first == 0 && last == 0) && (WM_TIMER < first || WM_TIMER > last))
    {
        return false;
    }
    auto& table = Timers();
    std::lock_guard guard(table.lock);
    const DWORD self = GetCurrentThreadId();
    const auto now = Clock::now();
    for (auto it = table.timers.begin(); it != table.timers.end(); ++it)
    {
        Timer& timer = *it;
        // The due time decides, not `signalled`, so an owner that looks before the timer thread
        // has woken still gets its timer.
        if (timer.threadId != self || timer.due > now)
        {
            continue;
        }
        // A window of -1 accepts only timers without a window, null accepts both kinds, and any
        // other handle only its own timers.
        if (window == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)) ? timer.window != nullptr
                                                                        : (window && timer.window != window))
        {
            continue;
        }
        message = MSG{};
        message.hwnd = timer.window;
        message.message = WM_TIMER;
        message.wParam = timer.id;
        message.lParam = reinterpret_cast<LPARAM>(timer.procedure);
        message.time = MessageClock();
        if (remove)
        {
            // The next period counts from now, so missed periods are not made up: a 100 ms timer
            // due at 1000 and taken at 1350 is due again at 1450.
            timer.due = now + std::chrono::milliseconds(timer.elapse);
            timer.signalled = false;
            // Round robin: the timer goes to the end so others due get their turn.
            table.timers.splice(table.timers.end(), table.timers, it);
            table.changed.notify_all();
        }
        return true;
    }
    if (const auto queue = MessageQueue::Find(self))
    {
        queue->ClearBits(QS_TIMER);  // a killed or taken timer leaves no timer input behind
    }
    return false;
}

void KillWindowTimers(const std::vector<HWND>& windows)
{
    auto& table = Timers();
    std::lock_guard guard(table.lock);
    table.timers.remove_if(
        [&](const Timer& timer)
        { return timer.window && std::find(windows.begin(), windows.end(), timer.window) != windows.end(); });
}

void KillThreadTimers(DWORD threadId)
{
    auto& table = Timers();
    std::lock_guard guard(table.lock);
    table.timers.remove_if([&](const Timer& timer) { return timer.threadId == threadId; });
}

}  // namespace winplatform

using namespace winplatform;

UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc)
{
    DWORD owner = GetCurrentThreadId();
    if (hWnd)
    {
        // This lock is released before the table's lock is taken, so the two are not held together
        // here.
        std::lock_guard guard(WindowLock());
        const Window* window = WindowOrError(hWnd);
        if (!window)
        {
            return 0;
        }
        if (window->threadId != owner)
        {
            SetLastError(ERROR_ACCESS_DENIED);
            return 0;
        }
    }
    MessageQueue::ForCurrentThread();
    InstallWindowManagerHooks();  // the pump turns due timers into WM_TIMER
    uElapse = std::clamp<UINT>(uElapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
    auto& table = Timers();
    std::lock_guard guard(table.lock);
    // Checked under the table's lock, so simultaneous first calls start just one thread.
    if (!table.threadStarted)
    {
        std::thread(TimerThread).detach();
        table.threadStarted = true;
    }
    Timer* timer = nullptr;
    for (Timer& existing : table.timers)
    {
        // A window timer is known by window and id; a thread timer by its thread and id.
        if (existing.window == hWnd && existing.id == nIDEvent && (hWnd || existing.threadId == owner))
        {
            timer = &existing;
        }
    }
    if (!timer)
    {
        table.timers.emplace_back();
        timer = &table.timers.back();
        timer->window = hWnd;
        timer->threadId = owner;
        // A new thread timer gets an id from the counter and the one passed in is ignored. It
        // counts only when it matches an existing timer, which is then set anew.
        timer->id = hWnd ? nIDEvent : table.nextThreadTimerId++;
    }
    timer->elapse = uElapse;
    timer->procedure = lpTimerFunc;
    timer->due = Clock::now() + std::chrono::milliseconds(uElapse);
    timer->signalled = false;
    // The new due time may be earlier than the one the thread is sleeping towards, so it has to
    // work out its wait again.
    table.changed.notify_all();
    // Zero would mean failure, so a window timer with id 0 reports 1, though it is still stored
    // and killed under 0.
    return hWnd ? (nIDEvent ? nIDEvent : 1) : timer->id;
}

BOOL WINAPI KillTimer(HWND hWnd, UINT_PTR uIDEvent)
{
    auto& table = Timers();
    std::lock_guard guard(table.lock);
    const DWORD self = GetCurrentThreadId();
    for (auto it = table.timers.begin(); it != table.timers.end(); ++it)
    {
        if (it->window == hWnd && it->id == uIDEvent && (hWnd || it->threadId == self))
        {
            // Erasing ends the iterator, hence the immediate return. The timer thread is not
            // notified; it wakes at the old time at the latest and looks at the list afresh.
            table.timers.erase(it);
            return TRUE;
        }
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}
