// The cost of carrying work to the Qt GUI thread: one round trip of posted work from a host
// thread, as every CreateWidget, GetWindowKind and translation call makes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <optional>

#include "QtHostInterfaces.h"
#include "testsupport/TempDir.h"

namespace
{

// Offscreen, before Qt starts.
const bool kOffscreen = [] { return setenv("QT_QPA_PLATFORM", "offscreen", 0) == 0; }();

// Qt's runtime folder of the user, which Qt would otherwise make in /tmp and leave there.
struct QtRuntimeFolder
{
    QtRuntimeFolder()
    {
        if (!std::getenv("XDG_RUNTIME_DIR"))
        {
            folder.emplace("qt-runtime");
            setenv("XDG_RUNTIME_DIR", folder->Path().c_str(), 1);
        }
    }
    std::optional<testsupport::TempDir> folder;
};
QtRuntimeFolder gQtRuntimeFolder;

// A run-time object without callbacks: enough to start (again) a shut-down QtHost.
struct HostObject final : IUnknown
{
    STDMETHOD(QueryInterface)(REFIID iid, void** object) override
    {
        *object = iid == IID_IUnknown ? this : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
};
HostObject gHostObject;

void PostedRoundTrip(benchmark::State& state)
{
    IQtHost2* host = nullptr;
    if (GetQtHost(&host, &gHostObject) != S_OK)
    {
        state.SkipWithError("no QtHost");
        return;
    }
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(host->GetWindowKind(reinterpret_cast<HWND>(0x1234)));
    }
    host->Release();
}
BENCHMARK(PostedRoundTrip)->UseRealTime();

void StartAndShutDown(benchmark::State& state)
{
    for (auto _ : state)
    {
        IQtHost2* host = nullptr;
        GetQtHost(&host, &gHostObject);
        host->Release();
    }
}
BENCHMARK(StartAndShutDown)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
