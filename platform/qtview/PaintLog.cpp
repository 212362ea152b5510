/*
 * Counts the pictures taken of each window, so that a thread can read PaintCount, cause a change
 * and then wait in WaitForPaint until the count has passed that number.
 */
#include "qtview/PaintLog.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

namespace zt::qtview
{

namespace
{

struct Log
{
    std::mutex lock;
    std::condition_variable painted;
    std::map<HWND, unsigned> counts;
};

Log& TheLog()
{
    // Never freed, so a thread still painting while the process exits finds the lock alive.
    static auto* log = new Log;
    return *log;
}

}  // namespace

void CountPaint(HWND window)
{
    Log& log = TheLog();
    {
        std::lock_guard guard(log.lock);
        ++log.counts[window];
    }
    log.painted.notify_all();
}

unsigned PaintCount(HWND window)
{
    Log& log = TheLog();
    std::lock_guard guard(log.lock);
    const auto it = log.counts.find(window);
    return it == log.counts.end() ? 0 : it->second;
}

bool WaitForPaint(HWND window, unsigned count, DWORD timeoutMs)
{
    Log& log = TheLog();
    std::unique_lock guard(log.lock);
    // A window not yet painted counts as 0, so passing 0 waits for its first paint.
    return log.painted.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                [&] { return log.counts[window] > count; });
}

}  // namespace zt::qtview
