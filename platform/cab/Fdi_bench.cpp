// Extracting three MSZIP cabinets through FDI with plain POSIX callbacks, against `gcab -x` on the
// same cabinets, the two taking turns, each writing once to a memory file system and once to disk:
// 200 MB of 2,000 files (half text, half incompressible), one file of 1 GB made the same way, and
// 20,000 files of 1 KB.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "cab/FdiBenchSupport.h"
#include "fdi.h"
#include "testsupport/TempDir.h"
#include "testsupport/packages/CabinetWriter.h"

namespace fs = std::filesystem;

namespace
{

struct CabinetCorpus
{
    testsupport::TempDir dir{"cabbench"};
    fs::path cabinet;
    std::int64_t bytes = 0;

    CabinetCorpus(int files, std::size_t fileSize)
    {
        const fs::path src = dir.Path() / "src";
        fs::create_directories(src);
        std::vector<fs::path> paths;
        unsigned seed = 1;
        for (int i = 0; i < files; ++i)
        {
            const std::string data = fdibench::HalfTextHalfNoise(fileSize, i, seed);
            paths.push_back(src / ("f" + std::to_string(i) + ".dat"));
            std::ofstream(paths.back(), std::ios::binary)
                .write(data.data(), static_cast<std::streamsize>(data.size()));
            bytes += static_cast<std::int64_t>(data.size());
        }
        cabinet = testsupport::GcabCabinet(dir.Path(), paths, "bench.cab", true);
        fs::remove_all(src);
        // The cabinet reaches the disk now, not while the first runs are measured.
        ::sync();
    }
};

enum Corpus
{
    kFiles2000,
    kSingleFile,
    kSmallFiles,
};

CabinetCorpus& CorpusOf(Corpus which)
{
    switch (which)
    {
        case kFiles2000:
        {
            static CabinetCorpus corpus(2000, 100 * 1000);
            return corpus;
        }
        case kSingleFile:
        {
            static CabinetCorpus corpus(1, 1000 * 1000 * 1000);
            return corpus;
        }
        default:
        {
            static CabinetCorpus corpus(20000, 1000);
            return corpus;
        }
    }
}

// Where the files go: tmpfs or the disk the temporary folder is on; removed after each run.
class Destination
{
public:
    explicit Destination(bool memory)
    {
        std::string pattern =
            ((memory ? fs::path("/dev/shm") : fs::temp_directory_path()) / "zt-cabout-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
        {
            throw std::runtime_error("cannot create " + pattern);
        }
        m_path = pattern;
    }
    ~Destination()
    {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

double MillisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double ExtractWithFdi(const CabinetCorpus& corpus, fs::path out)
{
    fs::create_directories(out);
    std::string name = corpus.cabinet.filename().string();
    std::string path = corpus.dir.Path().string() + "/";
    const auto start = std::chrono::steady_clock::now();
    ERF erf{};
    HFDI hfdi = FDICreate(fdibench::Alloc, fdibench::Free, fdibench::Open, fdibench::Read, fdibench::Write,
                          fdibench::Close, fdibench::Seek, cpu80386, &erf);
    const BOOL done = FDICopy(hfdi, name.data(), path.data(), 0, fdibench::ExtractToFolder, nullptr, &out);
    FDIDestroy(hfdi);
    const double elapsed = MillisecondsSince(start);
    fs::remove_all(out);
    return done ? elapsed : -1;
}

double ExtractWithGcab(const CabinetCorpus& corpus, const fs::path& out)
{
    const auto start = std::chrono::steady_clock::now();
    testsupport::GcabExtract(corpus.cabinet, out);
    const double elapsed = MillisecondsSince(start);
    fs::remove_all(out);
    return elapsed;
}

// FDI and gcab take turns within each iteration, in alternating order, so both meet the same load
// of a busy machine. The iteration's time is FDI's; the counters give the medians of both and of
// gcab's time over FDI's.
void BM_FdiAgainstGcab(benchmark::State& state, Corpus which, bool memory)
{
    CabinetCorpus& corpus = CorpusOf(which);
    const Destination destination(memory);
    std::vector<double> fdi, gcab, ratios;
    for (auto _ : state)
    {
        double ours = 0, theirs = 0;
        if (fdi.size() % 2 == 0)
        {
            ours = ExtractWithFdi(corpus, destination.Path() / "fdi");
            theirs = ExtractWithGcab(corpus, destination.Path() / "gcab");
        }
        else
        {
            theirs = ExtractWithGcab(corpus, destination.Path() / "gcab");
            ours = ExtractWithFdi(corpus, destination.Path() / "fdi");
        }
        if (ours < 0)
        {
            state.SkipWithError("FDICopy failed");
            break;
        }
        state.SetIterationTime(ours / 1000);
        fdi.push_back(ours);
        gcab.push_back(theirs);
        ratios.push_back(theirs / ours);
    }
    if (!fdi.empty())
    {
        state.counters["fdi_ms"] = Median(fdi);
        state.counters["gcab_ms"] = Median(gcab);
        state.counters["gcab/fdi"] = Median(ratios);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * corpus.bytes);
}

#define CAB_PAIR(corpus, where, memory, iterations)                        \
    BENCHMARK_CAPTURE(BM_FdiAgainstGcab, corpus##_##where, corpus, memory) \
        ->Unit(benchmark::kMillisecond)                                    \
        ->UseManualTime()                                                  \
        ->Iterations(iterations)

CAB_PAIR(kFiles2000, memory, true, 7);
CAB_PAIR(kFiles2000, disk, false, 7);
CAB_PAIR(kSingleFile, memory, true, 5);
CAB_PAIR(kSingleFile, disk, false, 5);
CAB_PAIR(kSmallFiles, memory, true, 7);
CAB_PAIR(kSmallFiles, disk, false, 7);

}  // namespace
