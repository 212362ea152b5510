// Round trips of messages between threads that sleep while they wait, beside their anchor: the
// same round trip through a bare mutex and condition variable, which is what any wake-up costs.
// `switches` counts the process's context switches per round trip: the anchor's two (each side
// sleeps once) is the least a round trip between sleeping threads can cost, and every switch more
// costs most when the machine is busy. Across processes: posts and sends to a window of a child.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "files/PathMapping.h"
#include "testsupport/BenchMachine.h"
#include "windows.h"

namespace
{

const testsupport::BenchMachine g_machine("messagesbench-machine");

// The process's context switches while the benchmark runs, per iteration.
class SwitchCount
{
public:
    SwitchCount() : m_start(Now()) {}
    void Report(benchmark::State& state) const
    {
        state.counters["switches"] =
            benchmark::Counter(static_cast<double>(Now() - m_start), benchmark::Counter::kAvgIterations);
    }

private:
    static long Now()
    {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_nvcsw + usage.ru_nivcsw;
    }
    long m_start;
};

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
    const SwitchCount switches;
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
    switches.Report(state);
}
BENCHMARK(SendToASleepingPump)->UseRealTime();

// The same with a bound, as SendMessageTimeoutW waits.
void BoundedSendToASleepingPump(benchmark::State& state)
{
    PumpThread pump;
    const SwitchCount switches;
    for (auto _ : state)
    {
        DWORD_PTR result = 0;
        if (!SendMessageTimeoutW(pump.Window(), kAsk, 1, 0, SMTO_NORMAL, 5000, &result))
        {
            state.SkipWithError("timed out");
            break;
        }
    }
    switches.Report(state);
}
BENCHMARK(BoundedSendToASleepingPump)->UseRealTime();

// A post to a thread asleep in GetMessageW (or MsgWaitForMultipleObjects), answered by a post back
// to ours, asleep in GetMessageW.
void PostPingPong(benchmark::State& state, bool msgWait)
{
    PumpThread pump(msgWait);
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // our queue, before the first pong
    const SwitchCount switches;
    for (auto _ : state)
    {
        PostMessageW(pump.Window(), kPing, GetCurrentThreadId(), 0);
        GetMessageW(&message, nullptr, 0, 0);
    }
    switches.Report(state);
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
    const SwitchCount switches;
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
    switches.Report(state);
    {
        std::lock_guard guard(ping.lock);
        ping.stop = true;
    }
    ping.wake.notify_one();
    partner.join();
}
BENCHMARK(AnchorMutexConditionPingPong)->UseRealTime();

// Another process's window (the test program windowpeer) and ours, whose procedure answers the
// peer's nested sends.
HWND g_peerWindow = nullptr;

LRESULT CALLBACK Master(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
        case WM_USER + 10:
            g_peerWindow = reinterpret_cast<HWND>(lParam);
            return 0;
        case WM_USER + 3:
            return static_cast<LRESULT>(wParam) * 2;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

class PeerProcess
{
public:
    PeerProcess()
    {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = Master;
        windowClass.lpszClassName = u"BenchMaster";
        RegisterClassExW(&windowClass);
        m_master = CreateWindowExW(0, u"BenchMaster", u"master", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                   nullptr, nullptr);
        char16_t hex[32];
        swprintf(hex, 32, u" /masterHwnd %x", static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(m_master)));
        std::u16string line = u"\"" + winplatform::WindowsPathFor(WINDOWPEER_PATH) + u"\"" + hex;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        g_peerWindow = nullptr;
        if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &m_info))
        {
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        MSG message;
        while (!g_peerWindow && std::chrono::steady_clock::now() < deadline)
        {
            if (MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT) == WAIT_OBJECT_0)
            {
                while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
                {
                    DispatchMessageW(&message);
                }
            }
        }
    }
    ~PeerProcess()
    {
        if (m_info.hProcess)
        {
            TerminateProcess(m_info.hProcess, 1);
            WaitForSingleObject(m_info.hProcess, 5000);
            CloseHandle(m_info.hProcess);
            CloseHandle(m_info.hThread);
        }
        DestroyWindow(m_master);
    }
    HWND Window() const { return g_peerWindow; }

private:
    HWND m_master = nullptr;
    PROCESS_INFORMATION m_info{};
};

// A post to the other process's window, answered by a post back to ours.
void PostPingPongWithAnotherProcess(benchmark::State& state)
{
    const PeerProcess peer;
    if (!peer.Window())
    {
        state.SkipWithError("the peer never showed its window");
        return;
    }
    const SwitchCount switches;
    MSG message;
    for (auto _ : state)
    {
        PostMessageW(peer.Window(), WM_USER + 7, 1, 0);
        while (GetMessageW(&message, nullptr, 0, 0) > 0 && message.message != WM_USER + 8)
        {
            DispatchMessageW(&message);
        }
    }
    switches.Report(state);
}
BENCHMARK(PostPingPongWithAnotherProcess)->UseRealTime();

// A bounded send to the other process's window and its answer.
void BoundedSendToAnotherProcess(benchmark::State& state)
{
    const PeerProcess peer;
    if (!peer.Window())
    {
        state.SkipWithError("the peer never showed its window");
        return;
    }
    const SwitchCount switches;
    for (auto _ : state)
    {
        DWORD_PTR result = 0;
        if (!SendMessageTimeoutW(peer.Window(), WM_USER + 6, 0, 0, SMTO_NORMAL, 5000, &result))
        {
            state.SkipWithError("no answer");
            break;
        }
    }
    switches.Report(state);
}
BENCHMARK(BoundedSendToAnotherProcess)->UseRealTime();

// A send whose handler in the other process sends back to us before it answers: we serve that
// send while we wait for our answer.
void NestedSendWithAnotherProcess(benchmark::State& state)
{
    const PeerProcess peer;
    if (!peer.Window())
    {
        state.SkipWithError("the peer never showed its window");
        return;
    }
    const SwitchCount switches;
    for (auto _ : state)
    {
        if (SendMessageW(peer.Window(), WM_USER + 2, 21, 0) != 42)
        {
            state.SkipWithError("wrong answer");
            break;
        }
    }
    switches.Report(state);
}
BENCHMARK(NestedSendWithAnotherProcess)->UseRealTime();

}  // namespace
