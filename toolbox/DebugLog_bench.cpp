// Writing 100,000 and 1,000,000 debug-log lines, against writing the same bytes with fwrite: once
// as a plain program would (a string per line) and once lean (nothing allocated per line).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string>

#include "files/PathMapping.h"
#include "toolbox/DebugLog.h"
#include "toolbox/TavoOutput.h"

namespace
{

std::filesystem::path BenchFile(const char* name)
{
    return std::filesystem::temp_directory_path() / name;
}

// Times whole runs of open, write and close, so the final flush of held-back lines is paid for
// inside the measurement, as fclose is in the fwrite runs.
void DebugLogLines(benchmark::State& state)
{
    const int lines = static_cast<int>(state.range(0));
    const std::filesystem::path file = BenchFile("toolbox_bench_debug.log");
    const std::u16string path = winplatform::WindowsPathFor(file);
    for (auto _ : state)
    {
        // The log must be closed before SetDebugLogFile, which raises an error while a handle is
        // open.
        TavoToolbox::SetDebugLogOpen(false);
        // With the created flag cleared, the next open truncates the file; left set, each run
        // would append to the lines of the run before.
        TavoToolbox::TavoOutput::GetOutputData()->SetDebugLogCreated(false);
        TavoToolbox::SetDebugLogFile(path.c_str(), false);
        TavoToolbox::SetDebugLogOpen(true);
        for (int i = 0; i < lines; ++i)
        {
            TavoToolbox::AddToDebugLog(u"Installing part %s, step %d of %d", u"ZTCore", i, lines);
        }
        TavoToolbox::SetDebugLogOpen(false);
    }
    std::filesystem::remove(file);
    state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(DebugLogLines)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void FwriteLines(benchmark::State& state)
{
    const int lines = static_cast<int>(state.range(0));
    const std::filesystem::path file = BenchFile("toolbox_bench_fwrite.log");
    for (auto _ : state)
    {
        FILE* out = std::fopen(file.c_str(), "wb");
        // The same byte-order mark the debug log writes, so both files hold the same bytes.
        const char16_t mark = 0xFEFF;
        std::fwrite(&mark, sizeof mark, 1, out);
        for (int i = 0; i < lines; ++i)
        {
            const std::string narrow =
                "Installing part ZTCore, step " + std::to_string(i) + " of " + std::to_string(lines) + "\r\n";
            // Widening char by char is correct only because the text is plain ASCII.
            const std::u16string line(narrow.begin(), narrow.end());
            std::fwrite(line.data(), sizeof(char16_t), line.size(), out);
        }
        std::fclose(out);
    }
    std::filesystem::remove(file);
    state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(FwriteLines)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The lean anchor: the same bytes, each line laid out in a stack buffer (integers through
// std::to_chars, nothing allocated) and handed to fwrite.
void LeanFwriteLines(benchmark::State& state)
{
    const int lines = static_cast<int>(state.range(0));
    const std::filesystem::path file = BenchFile("toolbox_bench_lean.log");
    // Its sizeof counts the closing NUL, hence the minus 1 below: 29 characters are copied.
    static constexpr char kPrefix[] = "Installing part ZTCore, step ";
    for (auto _ : state)
    {
        FILE* out = std::fopen(file.c_str(), "wb");
        const char16_t mark = 0xFEFF;
        std::fwrite(&mark, sizeof mark, 1, out);
        char narrow[96];
        char16_t wide[96];
        for (int i = 0; i < lines; ++i)
        {
            char* end = std::copy(kPrefix, kPrefix + sizeof kPrefix - 1, narrow);
            // The limits 48 and 80 leave ample room. For i = 99999 of 100000 the line grows from
            // 29 to 34, 38, 44 and at last 46 characters, and even two ten-digit numbers end at 55
            // of the 96.
            end = std::to_chars(end, narrow + 48, i).ptr;
            end = std::copy_n(" of ", 4, end);
            end = std::to_chars(end, narrow + 80, lines).ptr;
            end = std::copy_n("\r\n", 2, end);
            const size_t length = static_cast<size_t>(end - narrow);
            std::copy(narrow, end, wide);
            std::fwrite(wide, sizeof(char16_t), length, out);
        }
        std::fclose(out);
    }
    std::filesystem::remove(file);
    // Counts lines rather than iterations, so the rates of the three benchmarks compare directly.
    state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(LeanFwriteLines)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
