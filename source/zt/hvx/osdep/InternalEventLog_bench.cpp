// Appending to the internal event log against its anchor: the same five seeks and writes per
// entry (the previous row's start, the new row, the three records) made directly on the file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "ReleaseAssert.h"
#include "testsupport/TempDir.h"

using namespace zt::hvx;
using namespace zt::hvx::osdep;

namespace
{

constexpr uint32_t kRows = 1000;
// Three records of 18 bytes, then the page head; rows start at 617.
constexpr size_t kRowsOffset = 54 + 563;
constexpr size_t kRowLength = 685;

testsupport::TempDir& Scratch()
{
    static testsupport::TempDir scratch("hvxbench");
    // The static initializer sets the variable once per process, and the benchmark calls Scratch
    // before it opens the log, so the setting is in place by then.
    static const bool machine = []
    {
        setenv("WINMACHINE", (scratch.Path() / "machine").c_str(), 1);
        return true;
    }();
    (void)machine;
    return scratch;
}

void InternalEventLogAppend(benchmark::State& state)
{
    Scratch();
    InternalEventLog log;
    log.Open(DLLWString(u"C:\\bench.html"), kRows);
    // The time is taken once outside the loop, so reading the clock is not measured. Setting
    // HVX_NOTIME substitutes the minimum time.
    const AbsTime time = std::getenv("HVX_NOTIME") ? AbsTime::Minimum() : AbsTime::Now();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(
            log.Append(time, 1000, "InternalEventLog_bench.cpp", 42, "an unexpected condition"));
    }
}
// With 1000 rows, 100000 entries go round the ring 100 times, so wrapping is part of the
// measurement.
BENCHMARK(InternalEventLogAppend)->Iterations(100000)->Unit(benchmark::kMicrosecond);

void AnchorFiveSeeksAndWrites(benchmark::State& state)
{
    const std::string path = (Scratch().Path() / "anchor.html").string();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    // The file gets its full size up front, 617 + 685000 + 25 bytes, so the timed writes overwrite
    // and never extend it.
    const std::string file(kRowsOffset + kRowLength * kRows + 25, ' ');
    if (::write(fd, file.data(), file.size()) != static_cast<ssize_t>(file.size()))
    {
        state.SkipWithError("cannot write the anchor file");
    }
    const std::string start(42, 'w');
    const std::string row(kRowLength, 'r');
    const std::string record = "<!--1000      -->\n";
    // Starting at the last row makes the first pass wrap to row 1, as in a newly made log.
    uint32_t current = kRows;
    for (auto _ : state)
    {
        ::lseek(fd, static_cast<off_t>(kRowsOffset + kRowLength * (current - 1)), SEEK_SET);
        benchmark::DoNotOptimize(::write(fd, start.data(), start.size()));
        current = current >= kRows ? 1 : current + 1;
        ::lseek(fd, static_cast<off_t>(kRowsOffset + kRowLength * (current - 1)), SEEK_SET);
        benchmark::DoNotOptimize(::write(fd, row.data(), row.size()));
        // The three records lie back to back, 18 bytes apart.
        for (off_t at : {0, 18, 36})
        {
            ::lseek(fd, at, SEEK_SET);
            benchmark::DoNotOptimize(::write(fd, record.data(), record.size()));
        }
    }
    ::close(fd);
}
BENCHMARK(AnchorFiveSeeksAndWrites)->Iterations(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
