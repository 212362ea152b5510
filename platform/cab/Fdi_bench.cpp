// Extracting three MSZIP cabinets through FDI with plain POSIX callbacks, against `gcab -x` on the
// same cabinets in the same run, each writing once to a memory file system and once to disk:
// 200 MB of 2,000 files (half text, half incompressible), one file of 1 GB made the same way, and
// 20,000 files of 1 KB.
#include <fcntl.h>
#include <unistd.h>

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

void BM_Fdi(benchmark::State& state, Corpus which, bool memory)
{
    CabinetCorpus& corpus = CorpusOf(which);
    const Destination destination(memory);
    fs::path out = destination.Path() / "fdi";
    std::string name = corpus.cabinet.filename().string();
    std::string path = corpus.dir.Path().string() + "/";
    for (auto _ : state)
    {
        state.PauseTiming();
        fs::create_directories(out);
        state.ResumeTiming();
        ERF erf{};
        HFDI hfdi = FDICreate(fdibench::Alloc, fdibench::Free, fdibench::Open, fdibench::Read,
                              fdibench::Write, fdibench::Close, fdibench::Seek, cpu80386, &erf);
        if (!FDICopy(hfdi, name.data(), path.data(), 0, fdibench::ExtractToFolder, nullptr, &out))
        {
            state.SkipWithError("FDICopy failed");
        }
        FDIDestroy(hfdi);
        state.PauseTiming();
        fs::remove_all(out);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * corpus.bytes);
}

void BM_Gcab(benchmark::State& state, Corpus which, bool memory)
{
    CabinetCorpus& corpus = CorpusOf(which);
    const Destination destination(memory);
    const fs::path out = destination.Path() / "gcab";
    for (auto _ : state)
    {
        testsupport::GcabExtract(corpus.cabinet, out);
        state.PauseTiming();
        fs::remove_all(out);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * corpus.bytes);
}

// Side by side per cabinet and place, so each pair runs under the same load.
#define CAB_PAIR(corpus, where, memory, iterations)              \
    BENCHMARK_CAPTURE(BM_Fdi, corpus##_##where, corpus, memory)  \
        ->Unit(benchmark::kMillisecond)                          \
        ->UseRealTime()                                          \
        ->Iterations(iterations);                                \
    BENCHMARK_CAPTURE(BM_Gcab, corpus##_##where, corpus, memory) \
        ->Unit(benchmark::kMillisecond)                          \
        ->UseRealTime()                                          \
        ->Iterations(iterations)

CAB_PAIR(kFiles2000, memory, true, 5);
CAB_PAIR(kFiles2000, disk, false, 5);
CAB_PAIR(kSingleFile, memory, true, 3);
CAB_PAIR(kSingleFile, disk, false, 3);
CAB_PAIR(kSmallFiles, memory, true, 5);
CAB_PAIR(kSmallFiles, disk, false, 5);

}  // namespace
