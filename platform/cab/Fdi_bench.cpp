// Extracting three MSZIP cabinets through FDI, against `gcab -x` on the same cabinets, the three
// taking turns, each writing once to a memory file system and once to disk: 200 MB of 2,000 files
// (half text, half incompressible), one file of 1 GB made the same way, and 20,000 files of 1 KB.
// FDI runs twice: with plain POSIX callbacks, which measure the engine as gcab is measured, and with
// the callbacks a Windows program writes, which add what the layer's files cost per file.
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "cab/FdiBenchSupport.h"
#include "fdi.h"
#include "fileapi.h"
#include "handleapi.h"
#include "machine/Machine.h"
#include "stringapiset.h"
#include "testsupport/BenchMachine.h"
#include "testsupport/TempDir.h"
#include "testsupport/packages/CabinetWriter.h"
#include "timezoneapi.h"
#include "wincrt_io.h"
#include "winnls.h"

namespace fs = std::filesystem;

namespace
{

const testsupport::BenchMachine machine("cabbench-machine");

// The callbacks of the FDI sample, as a Unicode Windows program writes them: the run time's file
// descriptors, names from the cabinet's code page, and each file's date, time and attributes set
// after it is closed.
std::u16string WideName(const char* name, UINT codePage = CP_ACP)
{
    const int length = MultiByteToWideChar(codePage, 0, name, -1, nullptr, 0);
    std::u16string wide(length > 0 ? length - 1 : 0, u'\0');
    if (length > 1)
    {
        MultiByteToWideChar(codePage, 0, name, -1, wide.data(), length);
    }
    return wide;
}

// The host's folders are the Z: drive's (the benchmark's folders have ASCII names).
std::string WindowsPathOf(const fs::path& host)
{
    std::string path = "Z:" + host.string();
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

FNOPEN(OpenFile)
{
    return _wopen(WideName(pszFile).c_str(), oflag, pmode);
}
FNREAD(ReadFile)
{
    return static_cast<UINT>(_read(static_cast<int>(hf), pv, cb));
}
FNWRITE(WriteFile)
{
    return static_cast<UINT>(_write(static_cast<int>(hf), pv, cb));
}
FNCLOSE(CloseFile)
{
    return _close(static_cast<int>(hf));
}
FNSEEK(SeekFile)
{
    return _lseek(static_cast<int>(hf), dist, seektype);
}

// FDICopy's pv: the Windows path of the destination folder, with its backslash.
FNFDINOTIFY(ExtractToFolder)
{
    const auto& folder = *static_cast<const std::u16string*>(pfdin->pv);
    switch (fdint)
    {
        case fdintCOPY_FILE:
        {
            const UINT codePage = (pfdin->attribs & _A_NAME_IS_UTF) ? CP_UTF8 : CP_ACP;
            return _wopen((folder + WideName(pfdin->psz1, codePage)).c_str(),
                          _O_BINARY | _O_CREAT | _O_TRUNC | _O_WRONLY | _O_SEQUENTIAL, _S_IREAD | _S_IWRITE);
        }
        case fdintCLOSE_FILE_INFO:
        {
            _close(static_cast<int>(pfdin->hf));
            const UINT codePage = (pfdin->attribs & _A_NAME_IS_UTF) ? CP_UTF8 : CP_ACP;
            const std::u16string path = folder + WideName(pfdin->psz1, codePage);
            const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file != INVALID_HANDLE_VALUE)
            {
                FILETIME local, utc;
                if (DosDateTimeToFileTime(pfdin->date, pfdin->time, &local) &&
                    LocalFileTimeToFileTime(&local, &utc))
                {
                    SetFileTime(file, &utc, nullptr, &utc);
                }
                CloseHandle(file);
            }
            SetFileAttributesW(path.c_str(),
                               pfdin->attribs & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                                 FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE));
            return TRUE;
        }
        default:
            return 0;
    }
}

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

// The milliseconds FDICopy took, or -1; the files are removed afterwards unless `keep`.
double ExtractWithFdi(const CabinetCorpus& corpus, fs::path out, bool throughLayer, bool keep = false)
{
    fs::create_directories(out);
    std::string name = corpus.cabinet.filename().string();
    std::string path =
        throughLayer ? WindowsPathOf(corpus.dir.Path()) + "\\" : corpus.dir.Path().string() + "/";
    std::u16string folder = WideName((WindowsPathOf(out) + "\\").c_str());
    const auto start = std::chrono::steady_clock::now();
    ERF erf{};
    HFDI hfdi = throughLayer ? FDICreate(fdibench::Alloc, fdibench::Free, OpenFile, ReadFile, WriteFile,
                                         CloseFile, SeekFile, cpu80386, &erf)
                             : FDICreate(fdibench::Alloc, fdibench::Free, fdibench::Open, fdibench::Read,
                                         fdibench::Write, fdibench::Close, fdibench::Seek, cpu80386, &erf);
    const BOOL done =
        throughLayer ? FDICopy(hfdi, name.data(), path.data(), 0, ExtractToFolder, nullptr, &folder)
                     : FDICopy(hfdi, name.data(), path.data(), 0, fdibench::ExtractToFolder, nullptr, &out);
    FDIDestroy(hfdi);
    const double elapsed = MillisecondsSince(start);
    if (!keep)
    {
        fs::remove_all(out);
    }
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

// The three take turns within each iteration, starting with another each time, so all meet the same
// load of a busy machine. The iteration's time is the engine's (POSIX callbacks); the counters give
// the medians of each and of gcab's time over each FDI run's.
void BM_FdiAgainstGcab(benchmark::State& state, Corpus which, bool memory)
{
    CabinetCorpus& corpus = CorpusOf(which);
    const Destination destination(memory);
    std::vector<double> engine, layer, gcab, engineRatios, layerRatios;
    for (auto _ : state)
    {
        double times[3] = {};
        for (int turn = 0; turn < 3; ++turn)
        {
            const int which = static_cast<int>((engine.size() + turn) % 3);
            times[which] = which == 2 ? ExtractWithGcab(corpus, destination.Path() / "gcab")
                                      : ExtractWithFdi(corpus, destination.Path() / "fdi", which == 1);
        }
        if (times[0] < 0 || times[1] < 0)
        {
            state.SkipWithError("FDICopy failed");
            break;
        }
        state.SetIterationTime(times[0] / 1000);
        engine.push_back(times[0]);
        layer.push_back(times[1]);
        gcab.push_back(times[2]);
        engineRatios.push_back(times[2] / times[0]);
        layerRatios.push_back(times[2] / times[1]);
    }
    if (!engine.empty())
    {
        state.counters["fdi_ms"] = Median(engine);
        state.counters["fdi_layer_ms"] = Median(layer);
        state.counters["gcab_ms"] = Median(gcab);
        state.counters["gcab/fdi"] = Median(engineRatios);
        state.counters["gcab/fdi_layer"] = Median(layerRatios);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * corpus.bytes);
}

#define CAB_PAIR(corpus, where, memory, iterations)                        \
    BENCHMARK_CAPTURE(BM_FdiAgainstGcab, corpus##_##where, corpus, memory) \
        ->Unit(benchmark::kMillisecond)                                    \
        ->UseManualTime()                                                  \
        ->Iterations(iterations)

// A machine on which 200,000 files were extracted through the layer and deleted behind its back
// (ten runs of the 20,000-file cabinet, each folder removed with std::filesystem), against a fresh
// machine, taking turns: the attributes store drops the records of the vanished files, so the aged
// machine extracts as fast. Counters: the medians of each and `records` left in the aged store.
void BM_AgedMachineAgainstFresh(benchmark::State& state)
{
    CabinetCorpus& corpus = CorpusOf(kSmallFiles);
    const Destination destination(true);
    const std::string before = std::getenv("WINMACHINE") ? std::getenv("WINMACHINE") : "";
    const testsupport::TempDir machines("cabbench-machines");
    int freshMachines = 0;
    auto use = [&](const std::string& name)
    {
        setenv("WINMACHINE", (machines.Path() / name).c_str(), 1);
        winplatform::Machine::Reset();
    };
    use("aged");
    for (int run = 0; run < 10; ++run)
    {
        ExtractWithFdi(corpus, destination.Path() / "aging", true);
    }
    std::vector<double> fresh, aged, ratios;
    for (auto _ : state)
    {
        double times[2] = {};
        for (int turn = 0; turn < 2; ++turn)
        {
            const int which = static_cast<int>((fresh.size() + turn) % 2);
            use(which == 0 ? "fresh" + std::to_string(freshMachines++) : "aged");
            times[which] = ExtractWithFdi(corpus, destination.Path() / "fdi", true);
        }
        state.SetIterationTime(times[1] / 1000);
        fresh.push_back(times[0]);
        aged.push_back(times[1]);
        ratios.push_back(times[1] / times[0]);
    }
    use("aged");
    sqlite3* db = nullptr;
    sqlite3_stmt* count = nullptr;
    if (sqlite3_open_v2((machines.Path() / "aged" / "attributes.db").c_str(), &db, SQLITE_OPEN_READONLY,
                        nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT count(*) FROM files", -1, &count, nullptr) == SQLITE_OK &&
        sqlite3_step(count) == SQLITE_ROW)
    {
        state.counters["records"] = static_cast<double>(sqlite3_column_int64(count, 0));
    }
    sqlite3_finalize(count);
    sqlite3_close(db);
    setenv("WINMACHINE", before.c_str(), 1);
    winplatform::Machine::Reset();
    state.counters["fresh_layer_ms"] = Median(fresh);
    state.counters["aged_layer_ms"] = Median(aged);
    state.counters["aged/fresh"] = Median(ratios);
}
BENCHMARK(BM_AgedMachineAgainstFresh)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// System calls per file of the 20,000-file cabinet extracted through the layer, every thread's,
// counted by a tracer: a child process extracts between two getppid calls, which mark where the
// count starts and ends, while this process follows it (and the threads it starts) from system
// call to system call. The time is not measured: a traced process is slow.
double SystemCallsPerFile(const CabinetCorpus& corpus, const fs::path& out, int files)
{
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::raise(SIGSTOP);
        ::syscall(SYS_getppid);
        const double done = ExtractWithFdi(corpus, out, true, true);
        ::syscall(SYS_getppid);
        ::_exit(done < 0 ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ::ptrace(PTRACE_SETOPTIONS, child, nullptr,
             PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACECLONE | PTRACE_O_EXITKILL);
    ::ptrace(PTRACE_SYSCALL, child, nullptr, nullptr);
    std::unordered_map<pid_t, bool> inCall;  // per thread: stopped at an entry last
    int marks = 0;
    long calls = 0;
    for (;;)
    {
        const pid_t thread = ::waitpid(-1, &status, __WALL);
        if (thread < 0)
        {
            break;
        }
        if (WIFEXITED(status) || WIFSIGNALED(status))
        {
            if (thread == child)
            {
                break;
            }
            continue;
        }
        int forward = 0;
        if (WSTOPSIG(status) == (SIGTRAP | 0x80))
        {
            bool& entering = inCall[thread];
            entering = !entering;
            if (entering)
            {
                user_regs_struct regs{};
                ::ptrace(PTRACE_GETREGS, thread, nullptr, &regs);
                if (thread == child && regs.orig_rax == SYS_getppid)
                {
                    ++marks;
                }
                else if (marks == 1)
                {
                    ++calls;
                }
            }
        }
        else if (WSTOPSIG(status) != SIGTRAP && WSTOPSIG(status) != SIGSTOP)
        {
            forward = WSTOPSIG(status);
        }
        ::ptrace(PTRACE_SYSCALL, thread, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(forward)));
    }
    return marks == 2 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? static_cast<double>(calls) / files
                                                                       : -1;
}

void BM_SystemCallsPerFileThroughTheLayer(benchmark::State& state)
{
    CabinetCorpus& corpus = CorpusOf(kSmallFiles);
    const Destination destination(true);
    for (auto _ : state)
    {
        const double perFile = SystemCallsPerFile(corpus, destination.Path() / "traced", 20000);
        fs::remove_all(destination.Path() / "traced");
        if (perFile < 0)
        {
            state.SkipWithError("the traced extraction failed");
            break;
        }
        state.counters["calls_per_file"] = perFile;
    }
}
BENCHMARK(BM_SystemCallsPerFileThroughTheLayer)->Unit(benchmark::kMillisecond)->Iterations(1);

CAB_PAIR(kFiles2000, memory, true, 7);
CAB_PAIR(kFiles2000, disk, false, 7);
CAB_PAIR(kSingleFile, memory, true, 5);
CAB_PAIR(kSingleFile, disk, false, 5);
CAB_PAIR(kSmallFiles, memory, true, 7);
CAB_PAIR(kSmallFiles, disk, false, 7);

}  // namespace
