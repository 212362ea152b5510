// A 1 GiB GET from Apache on loopback into a file: GetToFile against its anchor, the curl program
// fetching the same URL with -o, in the same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "CurlTestSupport.h"
#include "WebRequest.h"
#include "testsupport/TempDir.h"
#include "testsupport/servers/ApacheServer.h"

using namespace zt::curlutils;
namespace fs = std::filesystem;

namespace
{

// Times a 1 GiB download to disk in two ways, through GetToFile and through a curl process started
// by the shell, from the same Apache server. Both benchmarks fetch the server, scratch folder and
// loaded libcurl from Shared() before their loops, so the setup is not timed. Each reports CPU
// milliseconds per iteration beside its throughput and removes the target after every round.
constexpr int64_t kBytes = int64_t{1} << 30;

struct Environment
{
    Environment() : scratch("curlbench")
    {
        setenv("WINMACHINE", (scratch.Path() / "machine").c_str(), 1);
        curl = std::make_unique<curltest::LoadedCurl>();
        apache = std::make_unique<testsupport::ApacheServer>(testsupport::ApacheServer::Options{});
        const fs::path big = apache->DocumentRoot() / "big.bin";
        std::ofstream{big};
        // Growing an empty file gives a body of zero bytes without writing a gigabyte first.
        fs::resize_file(big, kBytes);
        unsetenv("ZTCURL_LOG");  // no option log while measuring
    }
    testsupport::TempDir scratch;
    std::unique_ptr<curltest::LoadedCurl> curl;
    std::unique_ptr<testsupport::ApacheServer> apache;
};

Environment& Shared()
{
    // Built on the first call and then kept, so both benchmarks use one server and one file.
    static Environment environment;
    return environment;
}

void AnchorCurlProgram(benchmark::State& state)
{
    Environment& environment = Shared();
    const fs::path target = environment.scratch.Path() / "anchor.bin";
    const std::string command = "curl -s -o '" + target.string() + "' " + environment.apache->Url("/big.bin");
    const double cpuBefore = curltest::CpuSecondsWithChildren();
    for (auto _ : state)
    {
        if (std::system(command.c_str()) != 0)
        {
            state.SkipWithError("curl failed");
        }
        fs::remove(target);
    }
    state.counters["cpu_ms"] = (curltest::CpuSecondsWithChildren() - cpuBefore) * 1000 / state.iterations();
    // Three rounds make 3221225472 bytes, more than 32 bits signed can hold, hence the 64-bit
    // kBytes.
    state.SetBytesProcessed(state.iterations() * kBytes);
}
// Real time is needed because the work happens in a child process, which this process's own CPU
// time would miss.
BENCHMARK(AnchorCurlProgram)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void GetToFileFromApache(benchmark::State& state)
{
    Environment& environment = Shared();
    const fs::path target = environment.scratch.Path() / "get.bin";
    const double cpuBefore = curltest::CpuSecondsWithChildren();
    for (auto _ : state)
    {
        WebRequest request(environment.curl->handle, nullptr);
        // The size is checked as well as the status, so a truncated file cannot pass as a fast
        // download.
        if (request.GetToFile(environment.apache->Url("/big.bin"), nullptr, curltest::WindowsPath(target)) !=
                200 ||
            fs::file_size(target) != static_cast<uintmax_t>(kBytes))
        {
            state.SkipWithError("the download failed");
        }
        fs::remove(target);
    }
    state.counters["cpu_ms"] = (curltest::CpuSecondsWithChildren() - cpuBefore) * 1000 / state.iterations();
    state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(GetToFileFromApache)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
