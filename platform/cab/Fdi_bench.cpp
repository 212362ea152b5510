// Extracting a 200 MB MSZIP cabinet of 2,000 files through FDI, against gcab -x on the same cabinet.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "fdi.h"
#include "testsupport/TempDir.h"
#include "testsupport/packages/CabinetWriter.h"

namespace fs = std::filesystem;

namespace
{

constexpr int kFiles = 2000;
constexpr std::size_t kFileSize = 100 * 1000;

// Made once per run: half of each file is text, half bytes that do not compress.
struct Corpus
{
    testsupport::TempDir dir{"cabbench"};
    fs::path cabinet;

    Corpus()
    {
        const fs::path src = dir.Path() / "src";
        fs::create_directories(src);
        std::vector<fs::path> files;
        unsigned seed = 1;
        for (int i = 0; i < kFiles; ++i)
        {
            std::string data;
            data.reserve(kFileSize);
            while (data.size() < kFileSize / 2)
            {
                data += "record " + std::to_string(i) + " field " + std::to_string(data.size()) + ";\r\n";
            }
            while (data.size() < kFileSize)
            {
                seed = seed * 1103515245u + 12345u;
                data.push_back(static_cast<char>(seed >> 16));
            }
            files.push_back(src / ("file" + std::to_string(i) + ".dat"));
            std::ofstream(files.back(), std::ios::binary)
                .write(data.data(), static_cast<std::streamsize>(data.size()));
        }
        cabinet = testsupport::GcabCabinet(dir.Path(), files, "bench.cab", true);
        fs::remove_all(src);
    }
};

Corpus& TheCorpus()
{
    static Corpus corpus;
    return corpus;
}

FNALLOC(Alloc)
{
    return std::malloc(cb);
}
FNFREE(Free)
{
    std::free(pv);
}
FNOPEN(Open)
{
    int flags = (oflag & _O_RDWR) ? O_RDWR : (oflag & _O_WRONLY) ? O_WRONLY : O_RDONLY;
    flags |= (oflag & _O_CREAT) ? O_CREAT : 0;
    (void)pmode;
    return ::open(pszFile, flags, 0644);
}
FNREAD(Read)
{
    return static_cast<UINT>(::read(static_cast<int>(hf), pv, cb));
}
FNWRITE(Write)
{
    return static_cast<UINT>(::write(static_cast<int>(hf), pv, cb));
}
FNCLOSE(Close)
{
    return ::close(static_cast<int>(hf));
}
FNSEEK(Seek)
{
    return static_cast<LONG>(::lseek(static_cast<int>(hf), dist, seektype));
}

FNFDINOTIFY(Notify)
{
    const auto& out = *static_cast<fs::path*>(pfdin->pv);
    switch (fdint)
    {
        case fdintCOPY_FILE:
            return ::open((out / pfdin->psz1).c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
        case fdintCLOSE_FILE_INFO:
            ::close(static_cast<int>(pfdin->hf));
            return TRUE;
        default:
            return 0;
    }
}

void BM_FdiExtract(benchmark::State& state)
{
    Corpus& corpus = TheCorpus();
    fs::path out = corpus.dir.Path() / "fdi";
    std::string name = corpus.cabinet.filename().string();
    std::string path = corpus.dir.Path().string() + "/";
    for (auto _ : state)
    {
        fs::create_directories(out);
        ERF erf{};
        HFDI hfdi = FDICreate(Alloc, Free, Open, Read, Write, Close, Seek, cpu80386, &erf);
        if (!FDICopy(hfdi, name.data(), path.data(), 0, Notify, nullptr, &out))
        {
            state.SkipWithError("FDICopy failed");
        }
        FDIDestroy(hfdi);
        state.PauseTiming();
        fs::remove_all(out);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFiles * kFileSize);
}
BENCHMARK(BM_FdiExtract)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GcabExtract(benchmark::State& state)
{
    Corpus& corpus = TheCorpus();
    const fs::path out = corpus.dir.Path() / "gcab";
    for (auto _ : state)
    {
        testsupport::GcabExtract(corpus.cabinet, out);
        state.PauseTiming();
        fs::remove_all(out);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFiles * kFileSize);
}
BENCHMARK(BM_GcabExtract)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
