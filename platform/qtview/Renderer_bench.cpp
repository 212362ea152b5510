// The renderer's costs: a dialog of forty controls shown until its widget's first paint, and 10,000
// WM_SETTEXT updates of a static from a worker thread while the renderer's thread answers posted
// work (the latency of a posted task, sampled through the storm). Anchors: the same dialog shown
// and painted headless, and the same updates headless.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "qtview/QtViewTestSupport.h"

namespace
{

using namespace zt::qtview;
using namespace zt::qtview::testing;
using Clock = std::chrono::steady_clock;

constexpr int kUpdates = 10000;
constexpr int kStaticId = 500;

// The anchors run first, without a display; the renderer's cases then run offscreen.
const bool g_headless = []
{
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("QT_QPA_PLATFORM");
    return true;
}();

void UseRenderer()
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

INT_PTR CALLBACK QuietDialog(HWND, UINT message, WPARAM, LPARAM)
{
    return message == WM_INITDIALOG;
}

HWND MakeOwner()
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.lpszClassName = u"BenchOwner";
    RegisterClassExW(&windowClass);
    return CreateWindowExW(0, u"BenchOwner", u"owner", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                           nullptr, nullptr);
}

// Makes and shows the dialog on its thread, which paints it and each control once, as for a display.
HWND ShowDialog(WindowThread& thread)
{
    HWND dialog = nullptr;
    thread.Run(
        [&]
        {
            dialog = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(400), nullptr, QuietDialog, 0);
            ShowWindow(dialog, SW_SHOW);
            RedrawWindow(dialog, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        });
    return dialog;
}

void ShownAndPaintedHeadless(benchmark::State& state)
{
    WindowThread thread(MakeOwner);
    for (auto _ : state)
    {
        const HWND dialog = ShowDialog(thread);
        state.PauseTiming();
        thread.Run([&] { DestroyWindow(dialog); });
        state.ResumeTiming();
    }
}

void ShownUntilFirstPaint(benchmark::State& state)
{
    UseRenderer();
    WindowThread thread(MakeOwner);
    for (auto _ : state)
    {
        const HWND dialog = ShowDialog(thread);
        if (!WaitForPaint(dialog, 0, 10000))
        {
            state.SkipWithError("the dialog's widget never painted");
            break;
        }
        state.PauseTiming();
        thread.Run([&] { DestroyWindow(dialog); });
        SettleRenderer();
        state.ResumeTiming();
    }
}

// The updates from a worker; each WM_SETTEXT is sent to the dialog's thread, which pumps.
void Storm(HWND label)
{
    for (int i = 0; i < kUpdates; ++i)
    {
        const std::u16string text =
            u"Copying file " + std::u16string(1, static_cast<char16_t>(u'0' + i % 10));
        SetWindowTextW(label, text.c_str());
    }
}

void SetTextStormHeadless(benchmark::State& state)
{
    unsetenv("QT_QPA_PLATFORM");
    WindowThread thread(MakeOwner);
    const HWND dialog = ShowDialog(thread);
    const HWND label = GetDlgItem(dialog, kStaticId);
    for (auto _ : state)
    {
        std::thread worker(Storm, label);
        worker.join();
        benchmark::DoNotOptimize(label);
    }
    state.counters["updates"] = kUpdates;
    thread.Run([&] { DestroyWindow(dialog); });
}

void SetTextStormWithRenderer(benchmark::State& state)
{
    UseRenderer();
    WindowThread thread(MakeOwner);
    const HWND dialog = ShowDialog(thread);
    const HWND label = GetDlgItem(dialog, kStaticId);
    WaitForPaint(dialog, 0, 10000);
    std::vector<double> latencies;
    for (auto _ : state)
    {
        std::atomic<bool> done{false};
        std::thread worker(
            [&]
            {
                Storm(label);
                done = true;
            });
        // While the storm lasts, the renderer's thread answers posted work.
        while (!done)
        {
            const auto posted = Clock::now();
            RunOnRendererThread([] {});
            latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - posted).count());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        worker.join();
    }
    std::sort(latencies.begin(), latencies.end());
    state.counters["updates"] = kUpdates;
    state.counters["posted_p50_us"] = latencies.empty() ? 0 : latencies[latencies.size() / 2];
    state.counters["posted_max_us"] = latencies.empty() ? 0 : latencies.back();
    state.counters["paints"] = PaintCount(dialog);
    thread.Run([&] { DestroyWindow(dialog); });
}

}  // namespace

BENCHMARK(ShownAndPaintedHeadless)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
BENCHMARK(SetTextStormHeadless)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(ShownUntilFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
BENCHMARK(SetTextStormWithRenderer)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
