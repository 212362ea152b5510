// Round trips of messages between threads that sleep while they wait, beside their anchor: the
// same round trip through a bare mutex and condition variable, which is what any wake-up costs.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "windows.h"

namespace
{

constexpr UINT kAsk = WM_USER + 1;   // answers wParam + 1
constexpr UINT kPing = WM_USER + 2;  // posted: posts kPong to the thread in wParam
constexpr UINT kPong = WM_USER + 3;

LRESULT CALLBACK Answerer(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
        case kAsk:
            return static_cast<LRESULT>(wParam + 1);
        case kPing:
            PostThreadMessageW(static_cast<DWORD>(wParam), kPong, 0, 0);
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

HWND MakeAnswerer()
{
    static const ATOM atom = []
    {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = Answerer;
        windowClass.lpszClassName = u"BenchAnswerer";
        return RegisterClassExW(&windowClass);
    }();
    return atom ? CreateWindowExW(0, u"BenchAnswerer", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                  nullptr)
                : nullptr;
}

// A thread with a window that sleeps in GetMessageW between messages, or in
// MsgWaitForMultipleObjects and then empties its queue with PeekMessageW.
class PumpThread
{
public:
    explicit PumpThread(bool msgWait = false)
    {
        std::promise<HWND> made;
        m_thread = std::thread(
            [&made, msgWait]
            {
                const HWND own = MakeAnswerer();
                made.set_value(own);
                MSG message;
                if (!msgWait)
                {
                    while (GetMessageW(&message, nullptr, 0, 0) > 0)
                    {
                        DispatchMessageW(&message);
                    }
                }
                else
                {
                    for (bool quit = false; !quit;)
                    {
                        MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT);
                        while (!quit && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
                        {
                            quit = message.message == WM_QUIT;
                            DispatchMessageW(&message);
                        }
                    }
                }
                DestroyWindow(own);
            });
        m_window = made.get_future().get();
    }
    ~PumpThread()
    {
        PostThreadMessageW(GetThreadId(), WM_QUIT, 0, 0);
        m_thread.join();
    }
    HWND Window() const { return m_window; }
    DWORD GetThreadId() const { return GetWindowThreadProcessId(m_window, nullptr); }

private:
    std::thread m_thread;
    HWND m_window = nullptr;
};

// One SendMessageW to a thread that waits in GetMessageW, and its answer.
void SendToASleepingPump(benchmark::State& state)
{
    PumpThread pump;
    WPARAM i = 0;
    for (auto _ : state)
    {
        if (SendMessageW(pump.Window(), kAsk, i, 0) != LRESULT(i + 1))
        {
            state.SkipWithError("wrong answer");
            break;
        }
        ++i;
    }
}
BENCHMARK(SendToASleepingPump)->UseRealTime();

// The same with a bound, as SendMessageTimeoutW waits.
void BoundedSendToASleepingPump(benchmark::State& state)
{
    PumpThread pump;
    for (auto _ : state)
    {
        DWORD_PTR result = 0;
        if (!SendMessageTimeoutW(pump.Window(), kAsk, 1, 0, SMTO_NORMAL, 5000, &result))
        {
            state.SkipWithError("timed out");
            break;
        }
    }
}
BENCHMARK(BoundedSendToASleepingPump)->UseRealTime();

// A post to a thread asleep in GetMessageW, answered by a post back to ours, asleep in GetMessageW.
void PostPingPong(benchmark::State& state, bool msgWait)
{
    PumpThread pump(msgWait);
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // our queue, before the first pong
    for (auto _ : state)
    {
        PostMessageW(pump.Window(), kPing, GetCurrentThreadId(), 0);
        GetMessageW(&message, nullptr, 0, 0);
    }
}
BENCHMARK_CAPTURE(PostPingPong, GetMessage, false)->UseRealTime();
BENCHMARK_CAPTURE(PostPingPong, MsgWaitForMultipleObjects, true)->UseRealTime();

// The anchor: the same round trip through a mutex and a condition variable per direction.
void AnchorMutexConditionPingPong(benchmark::State& state)
{
    struct Side
    {
        std::mutex lock;
        std::condition_variable wake;
        bool ready = false;
        bool stop = false;
    };
    Side ping;
    Side pong;
    std::thread partner(
        [&]
        {
            for (;;)
            {
                {
                    std::unique_lock guard(ping.lock);
                    ping.wake.wait(guard, [&] { return ping.ready || ping.stop; });
                    if (ping.stop)
                    {
                        return;
                    }
                    ping.ready = false;
                }
                {
                    std::lock_guard guard(pong.lock);
                    pong.ready = true;
                }
                pong.wake.notify_one();
            }
        });
    for (auto _ : state)
    {
        {
            std::lock_guard guard(ping.lock);
            ping.ready = true;
        }
        ping.wake.notify_one();
        std::unique_lock guard(pong.lock);
        pong.wake.wait(guard, [&] { return pong.ready; });
        pong.ready = false;
    }
    {
        std::lock_guard guard(ping.lock);
        ping.stop = true;
    }
    ping.wake.notify_one();
    partner.join();
}
BENCHMARK(AnchorMutexConditionPingPong)->UseRealTime();

}  // namespace
