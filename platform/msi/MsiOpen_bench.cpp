// Where the first open of a package in a process goes: libmsi's own open (the anchor), the
// helper's check, the SHA-256 of the contents, and the layer's first open in a fresh process
// when the machine has no verdict yet (what every process paid before verdicts were kept in the
// machine), when it keeps one for the file, and for a copy of a checked file. Each first open
// runs in a forked child, so no verdict of this process is reused. Then opens per second when every
// open is checked (as the fuzz target checks every input): libmsi's open and query (the anchor),
// with the helper started for each file (as before the check worker), and with the worker.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <libmsi.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "machine/Machine.h"
#include "msi/SafeOpen.h"
#include "msiquery.h"
#include "testsupport/packages/PackageBuilder.h"

extern char** environ;

namespace
{

using Clock = std::chrono::steady_clock;

const testsupport::Package& Package(int features)
{
    static const auto builder = std::make_unique<testsupport::PackageBuilder>();  // removed at exit
    static std::map<int, testsupport::Package> packages;
    auto found = packages.find(features);
    if (found == packages.end())
    {
        const auto folder = builder->Folder() / ("features-" + std::to_string(features));
        testsupport::WriteLargePackageIdt(folder, features, features * 5);
        found = packages.emplace(features, builder->FromIdt(folder)).first;
    }
    return found->second;
}

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

void LibmsiOpen(benchmark::State& state)
{
    const testsupport::Package& package = Package(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        LibmsiDatabase* db =
            libmsi_database_new(package.path.c_str(), LIBMSI_DB_FLAGS_READONLY, nullptr, nullptr);
        if (!db)
        {
            state.SkipWithError("libmsi cannot open the package");
            return;
        }
        g_object_unref(db);
    }
}

void HelperCheck(benchmark::State& state)
{
    const testsupport::Package& package = Package(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        if (!winplatform::msi::HelperPasses(package.path, false))
        {
            state.SkipWithError("the helper refused the package");
            return;
        }
    }
}

void ContentsHash(benchmark::State& state)
{
    const testsupport::Package& package = Package(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        std::ifstream in(package.path, std::ios::binary);
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
        char chunk[1 << 16];
        while (in.read(chunk, sizeof chunk) || in.gcount() > 0)
        {
            EVP_DigestUpdate(context, chunk, static_cast<size_t>(in.gcount()));
        }
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(context, digest, &length);
        EVP_MD_CTX_free(context);
        benchmark::DoNotOptimize(digest[0]);
    }
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(package.path));
}

// MsiOpenDatabaseW in a forked child (a process that has checked nothing yet); its own timing.
double FirstOpenInNewProcess(const std::u16string& path)
{
    int pipe[2];
    if (::pipe(pipe) != 0)
    {
        return -1;
    }
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        const auto start = Clock::now();
        MSIHANDLE db = 0;
        const bool opened = MsiOpenDatabaseW(path.c_str(), MSIDBOPEN_READONLY, &db) == ERROR_SUCCESS;
        MsiCloseHandle(db);
        const double seconds = opened ? Seconds(start) : -1;
        (void)!::write(pipe[1], &seconds, sizeof seconds);
        ::_exit(0);
    }
    ::close(pipe[1]);
    double seconds = -1;
    if (::read(pipe[0], &seconds, sizeof seconds) != sizeof seconds)
    {
        seconds = -1;
    }
    ::close(pipe[0]);
    ::waitpid(pid, nullptr, 0);
    return seconds;
}

enum class Machine
{
    NoVerdict,   // every verdict forgotten before each open
    Verdict,     // the machine keeps the file's verdict
    CopyOfFile,  // a fresh copy of a checked file each time: found by its contents
};

void FirstOpen(benchmark::State& state, Machine machine)
{
    const testsupport::Package& package = Package(static_cast<int>(state.range(0)));
    const std::filesystem::path verdicts = winplatform::Machine::Current().ProcDir() / "msicheck";
    const std::filesystem::path copy = package.path.parent_path() / "copy.msi";
    FirstOpenInNewProcess(package.windowsPath);  // the machine now keeps the verdict
    for (auto _ : state)
    {
        std::u16string path = package.windowsPath;
        if (machine == Machine::NoVerdict)
        {
            std::filesystem::remove_all(verdicts);
        }
        else if (machine == Machine::CopyOfFile)
        {
            std::filesystem::remove(copy);
            std::filesystem::copy_file(package.path, copy);
            path = testsupport::ZPath(copy);
        }
        const double seconds = FirstOpenInNewProcess(path);
        if (seconds < 0)
        {
            state.SkipWithError("the layer cannot open the package");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

void FirstOpenNoVerdict(benchmark::State& state)
{
    FirstOpen(state, Machine::NoVerdict);
}
void FirstOpenMachineVerdict(benchmark::State& state)
{
    FirstOpen(state, Machine::Verdict);
}
void FirstOpenCopyOfCheckedFile(benchmark::State& state)
{
    FirstOpen(state, Machine::CopyOfFile);
}

void QueryAll(LibmsiDatabase* db)
{
    LibmsiQuery* query = libmsi_query_new(db, "SELECT * FROM `Feature`", nullptr);
    if (query && libmsi_query_execute(query, nullptr, nullptr))
    {
        while (LibmsiRecord* row = libmsi_query_fetch(query, nullptr))
        {
            g_object_unref(row);
        }
        libmsi_query_close(query, nullptr);
    }
    if (query)
    {
        g_object_unref(query);
    }
}

void OpenQueryLibmsi(benchmark::State& state)
{
    const testsupport::Package& package = Package(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        LibmsiDatabase* db =
            libmsi_database_new(package.path.c_str(), LIBMSI_DB_FLAGS_READONLY, nullptr, nullptr);
        if (!db)
        {
            state.SkipWithError("libmsi cannot open the package");
            return;
        }
        QueryAll(db);
        g_object_unref(db);
    }
    state.SetItemsProcessed(state.iterations());
}

// The helper started for one file and waited for, in the environment the worker gets.
bool SpawnedCheck(const std::filesystem::path& file, bool)
{
    Dl_info info{};
    dladdr(reinterpret_cast<void*>(&winplatform::msi::SafeToOpen), &info);
    std::string helper = (std::filesystem::path(info.dli_fname).parent_path() / "zt-msicheck").string();
    std::string path = file.string();
    std::string kind = "package";
    char* argv[] = {helper.data(), path.data(), kind.data(), nullptr};
    std::vector<std::string> environment = {"LD_PRELOAD=libc_malloc_debug.so.0",
                                            "GLIBC_TUNABLES=glibc.malloc.check=3:glibc.malloc.perturb=165"};
    std::vector<char*> envp;
    for (char** entry = environ; *entry; ++entry)
    {
        envp.push_back(*entry);
    }
    for (std::string& entry : environment)
    {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    pid_t pid = 0;
    int status = 0;
    return posix_spawn(&pid, helper.c_str(), nullptr, nullptr, argv, envp.data()) == 0 &&
           ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// MsiOpenDatabaseW and a query of every feature, with `check` asked before each open.
void OpenQueryChecked(benchmark::State& state, winplatform::msi::FileCheck check)
{
    const testsupport::Package& package = Package(static_cast<int>(state.range(0)));
    winplatform::msi::SetFileCheckForFuzzing(check);
    for (auto _ : state)
    {
        MSIHANDLE db = 0;
        if (MsiOpenDatabaseW(package.windowsPath.c_str(), MSIDBOPEN_READONLY, &db) != ERROR_SUCCESS)
        {
            state.SkipWithError("the layer cannot open the package");
            break;
        }
        MSIHANDLE view = 0;
        if (MsiDatabaseOpenViewW(db, u"SELECT * FROM `Feature`", &view) == ERROR_SUCCESS &&
            MsiViewExecute(view, 0) == ERROR_SUCCESS)
        {
            MSIHANDLE row = 0;
            while (MsiViewFetch(view, &row) == ERROR_SUCCESS)
            {
                MsiCloseHandle(row);
            }
        }
        MsiCloseHandle(view);
        MsiCloseHandle(db);
    }
    winplatform::msi::SetFileCheckForFuzzing(nullptr);
    state.SetItemsProcessed(state.iterations());
}

void OpenQuerySpawnedHelper(benchmark::State& state)
{
    OpenQueryChecked(state, SpawnedCheck);
}
void OpenQueryCheckWorker(benchmark::State& state)
{
    OpenQueryChecked(state, winplatform::msi::HelperPasses);
}

BENCHMARK(LibmsiOpen)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);
BENCHMARK(HelperCheck)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);
BENCHMARK(ContentsHash)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);
BENCHMARK(FirstOpenNoVerdict)
    ->Arg(2000)
    ->Arg(8000)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(FirstOpenMachineVerdict)
    ->Arg(2000)
    ->Arg(8000)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(FirstOpenCopyOfCheckedFile)
    ->Arg(2000)
    ->Arg(8000)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(OpenQueryLibmsi)->Arg(20)->Arg(2000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(OpenQuerySpawnedHelper)->Arg(20)->Arg(2000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(OpenQueryCheckWorker)->Arg(20)->Arg(2000)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
