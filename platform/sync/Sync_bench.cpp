// Costs of the synchronisation primitives that the system's hot paths use.
#include <benchmark/benchmark.h>

#include <thread>

#include "windows.h"

// Only the owning benchmark thread touches the section, so this is the cost without contention.
static void CriticalSectionEnterLeave(benchmark::State& state)
{
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    for (auto _ : state)
    {
        EnterCriticalSection(&section);
        LeaveCriticalSection(&section);
    }
    DeleteCriticalSection(&section);
}
BENCHMARK(CriticalSectionEnterLeave);

// The event is manual reset and starts signalled, so every zero-timeout wait succeeds at once and
// no SetEvent() call is mixed into the figure.
static void SignalledEventWait(benchmark::State& state)
{
    const HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(WaitForSingleObject(event, 0));
    }
    CloseHandle(event);
}
BENCHMARK(SignalledEventWait);

// One round trip between two threads through two auto-reset events.
static void EventPingPong(benchmark::State& state)
{
    const HANDLE ping = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    const HANDLE pong = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // Manual reset, set once after the measured loop to end the partner.
    const HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread partner(
        [&]
        {
            const HANDLE waits[] = {ping, stop};
            // Index 0 is ping, so the loop goes on for each ping. Once stop is signalled alone,
            // the result is WAIT_OBJECT_0 + 1 and the thread leaves.
            while (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0)
            {
                SetEvent(pong);
            }
        });
    for (auto _ : state)
    {
        SetEvent(ping);
        WaitForSingleObject(pong, INFINITE);
    }
    // Must come before join(): the partner waits without a time limit.
    SetEvent(stop);
    partner.join();
    for (const HANDLE h : {ping, pong, stop})
    {
        CloseHandle(h);
    }
}
BENCHMARK(EventPingPong);

static void CreateAndJoinThread(benchmark::State& state)
{
    for (auto _ : state)
    {
        const HANDLE thread = CreateThread(
            nullptr, 0, [](LPVOID) -> DWORD { return 0; }, nullptr, 0, nullptr);
        // Waiting inside the loop puts the thread's end in the measured time and keeps the threads
        // from piling up.
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
}
BENCHMARK(CreateAndJoinThread);
