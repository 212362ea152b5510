// The client against its anchors on Apache mod_dav over loopback, in the same run: readFile of 1 GiB
// against the curl program fetching the same URL with -o, and dirListing of a folder of 10,000
// files against curl sending the same PROPFIND (Depth 1). Both authenticate with Digest.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "DavClientHost.h"
#include "testsupport/TempDir.h"
#include "testsupport/servers/ApacheServer.h"

namespace fs = std::filesystem;
using testsupport::ApacheServer;

namespace
{

constexpr int64_t kBytes = int64_t{1} << 30;
constexpr int kListedFiles = 10000;

struct Environment
{
    Environment() : scratch("davbench")
    {
        client = std::make_unique<davtest::ClientHost>();
        apache = std::make_unique<ApacheServer>(ApacheServer::Options{.dav = true});
        const fs::path files = apache->DocumentRoot() / "files";
        std::ofstream{files / "big.bin"};
        fs::resize_file(files / "big.bin", kBytes);
        fs::create_directories(files / "many");
        for (int i = 0; i < kListedFiles; ++i)
        {
            std::ofstream{files / "many" / ("file-" + std::to_string(i))};
        }
        std::ofstream(files / "warm.txt") << "warm";
        testsupport::GiveToWebUser(files);
        unsetenv("ZTCURL_LOG");  // no option log while measuring
        client->OpenSession(apache->Url("/"), ApacheServer::kUser, ApacheServer::kPassword, &session);
        // libcurl is loaded here, so that it outlives this environment's end at exit, where the
        // session's connections are cleaned up.
        client->ReadFile(session, "warm.txt", scratch.Path() / "warm.txt");
    }
    ~Environment() { client->CloseSession(session); }

    std::string Curl(const std::string& arguments) const
    {
        return std::string("curl -s --digest -u ") + ApacheServer::kUser + ":" + ApacheServer::kPassword +
               " " + arguments;
    }

    testsupport::TempDir scratch;
    std::unique_ptr<davtest::ClientHost> client;
    std::unique_ptr<ApacheServer> apache;
    uint32_t session = 0;
};

Environment& Shared()
{
    static Environment environment;
    return environment;
}

void AnchorCurlGet(benchmark::State& state)
{
    Environment& environment = Shared();
    const fs::path target = environment.scratch.Path() / "anchor.bin";
    const std::string command =
        environment.Curl("-o '" + target.string() + "' " + environment.apache->Url("/files/big.bin"));
    const double cpuBefore = curltest::CpuSecondsWithChildren();
    for (auto _ : state)
    {
        if (std::system(command.c_str()) != 0 || fs::file_size(target) != static_cast<uintmax_t>(kBytes))
        {
            state.SkipWithError("curl failed");
        }
        fs::remove(target);
    }
    state.counters["cpu_ms"] = (curltest::CpuSecondsWithChildren() - cpuBefore) * 1000 / state.iterations();
    state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(AnchorCurlGet)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void ReadFile(benchmark::State& state)
{
    Environment& environment = Shared();
    const fs::path target = environment.scratch.Path() / "read.bin";
    const double cpuBefore = curltest::CpuSecondsWithChildren();
    for (auto _ : state)
    {
        if (environment.client->ReadFile(environment.session, "big.bin", target) != 0 ||
            fs::file_size(target) != static_cast<uintmax_t>(kBytes))
        {
            state.SkipWithError("readFile failed");
        }
        fs::remove(target);
    }
    state.counters["cpu_ms"] = (curltest::CpuSecondsWithChildren() - cpuBefore) * 1000 / state.iterations();
    state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(ReadFile)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void AnchorCurlPropfind(benchmark::State& state)
{
    Environment& environment = Shared();
    const std::string command =
        environment.Curl("-o /dev/null -X PROPFIND -H 'Depth: 1' " + environment.apache->Url("/files/many/"));
    const double cpuBefore = curltest::CpuSecondsWithChildren();
    for (auto _ : state)
    {
        if (std::system(command.c_str()) != 0)
        {
            state.SkipWithError("curl failed");
        }
    }
    state.counters["cpu_ms"] = (curltest::CpuSecondsWithChildren() - cpuBefore) * 1000 / state.iterations();
    state.SetItemsProcessed(state.iterations() * (kListedFiles + 1));
}
BENCHMARK(AnchorCurlPropfind)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

void DirListing(benchmark::State& state)
{
    Environment& environment = Shared();
    std::vector<std::string> names;
    const double cpuBefore = curltest::CpuSecondsWithChildren();
    for (auto _ : state)
    {
        if (environment.client->DirListing(environment.session, "many/", &names) != 0 ||
            names.size() != kListedFiles + 1)
        {
            state.SkipWithError("dirListing failed");
        }
    }
    state.counters["cpu_ms"] = (curltest::CpuSecondsWithChildren() - cpuBefore) * 1000 / state.iterations();
    state.SetItemsProcessed(state.iterations() * (kListedFiles + 1));
}
BENCHMARK(DirListing)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
