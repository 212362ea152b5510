// The toolbox and the installer load many texts through LoadStringW; it should cost a few table
// look-ups, not a file read or an allocation per call.
#include <benchmark/benchmark.h>

#include "testdata/ResTestModule.h"
#include "windows.h"

namespace
{

void LoadStringFromLoadedModule(benchmark::State& state)
{
    const HMODULE module = LoadLibraryW(u"restestmodule.dll");
    WCHAR buffer[128];
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(LoadStringW(module, IDS_ENGLISH_ONLY, buffer, 128));
    }
    FreeLibrary(module);
}
BENCHMARK(LoadStringFromLoadedModule);

void FindResourceInExactLanguage(benchmark::State& state)
{
    const HMODULE module = LoadLibraryW(u"restestmodule.dll");
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(FindResourceExW(module, RT_STRING, MAKEINTRESOURCEW(1), 1042));
    }
    FreeLibrary(module);
}
BENCHMARK(FindResourceInExactLanguage);

}  // namespace
