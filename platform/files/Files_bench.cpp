// Costs that grow with the number of files: creating many files in one folder, resolving names
// without regard to case, finding and reading attributes.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "fileapi.h"
#include "files/PathMapping.h"
#include "handleapi.h"
#include "kernel/Utf.h"

namespace
{

// A machine of its own in a temporary folder, never the user's.
const bool g_machine = []
{
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("files_bench_" + std::to_string(::getpid()));
    // Runs during static initialisation, before main starts a benchmark. The last argument, 1,
    // replaces a WINMACHINE inherited from the user's environment.
    setenv("WINMACHINE", root.c_str(), 1);
    // atexit takes a plain function pointer, so the lambda cannot capture root and reads it back
    // from the environment.
    std::atexit([] { std::filesystem::remove_all(std::getenv("WINMACHINE")); });
    return true;
}();

std::u16string Folder(const char* name)
{
    return u"C:\\bench\\" + winplatform::FromUtf8(name);
}

void CreateManyFilesInOneFolder(benchmark::State& state)
{
    const std::u16string folder = Folder("create");
    for (auto _ : state)
    {
        // CREATE_NEW fails on an existing name, so the folder is emptied before each iteration,
        // with the clock stopped.
        state.PauseTiming();
        std::filesystem::remove_all(*winplatform::HostPathFor(folder));
        std::filesystem::create_directories(*winplatform::HostPathFor(folder));
        state.ResumeTiming();
        for (int64_t i = 0; i < state.range(0); ++i)
        {
            const std::u16string name =
                folder + u"\\File" + winplatform::FromUtf8(std::to_string(i)) + u".dat";
            HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
            CloseHandle(h);
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(CreateManyFilesInOneFolder)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

// Looks up ENTRY7 where the disk has Entry7. Creating the files comes before the state loop and is
// not timed.
void AttributesByOtherCase(benchmark::State& state)
{
    const std::u16string folder = Folder("lookup");
    std::filesystem::create_directories(*winplatform::HostPathFor(folder));
    for (int64_t i = 0; i < state.range(0); ++i)
    {
        const std::u16string name = folder + u"\\Entry" + winplatform::FromUtf8(std::to_string(i));
        // The library may call this function several times to settle the iteration count;
        // CREATE_ALWAYS accepts the files left by an earlier call.
        CloseHandle(CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    }
    int64_t i = 0;
    for (auto _ : state)
    {
        // The remainder keeps to names that exist: with 2000 files, i = 2000 asks for ENTRY0
        // again.
        const std::u16string name =
            folder + u"\\ENTRY" + winplatform::FromUtf8(std::to_string(i++ % state.range(0)));
        benchmark::DoNotOptimize(GetFileAttributesW(name.c_str()));
    }
}
BENCHMARK(AttributesByOtherCase)->Arg(2000);

// Creates no files of its own: it lists the "lookup" folder that AttributesByOtherCase fills, so
// that one has to run first.
void FindAllInFolder(benchmark::State& state)
{
    const std::u16string folder = Folder("lookup");
    for (auto _ : state)
    {
        WIN32_FIND_DATAW data;
        HANDLE h = FindFirstFileW((folder + u"\\*.*").c_str(), &data);
        int count = 0;
        // The entry FindFirstFileW returned is not counted: 2000 files and two dot entries give
        // 2001.
        while (FindNextFileW(h, &data))
        {
            ++count;
        }
        FindClose(h);
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(FindAllInFolder)->Unit(benchmark::kMillisecond);

}  // namespace
