// A quiet install of a package of 2,000 files (100 MB) in two external MSZIP cabinets, against
// extracting the same cabinets with the layer's FDI into a folder: the anchor is the bare cost of
// the cabinets' bytes, the difference what the install adds (plan, rollback notes, registration).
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
#include "msi.h"
#include "msiquery.h"
#include "testsupport/TempDir.h"
#include "testsupport/packages/CabinetWriter.h"
#include "testsupport/packages/PackageBuilder.h"

namespace fs = std::filesystem;

namespace
{

// Split evenly over the two cabinets: the source loop and the first Media row both use kFiles / 2,
// so files 0 to 999 lie in bench1.cab and end at sequence 1000.
constexpr int kFiles = 2000;
constexpr std::size_t kFileSize = 50 * 1000;
// Has to stay equal to the Product Id in the WiX text below, because the untimed removal finds the
// product by this code.
const char16_t kProduct[] = u"{6B1F0A30-2C4D-4E5F-8A9B-0C1D2E3F5001}";

struct Corpus
{
    // Null when the caller has set WINMACHINE. Declared before the builder, so it is destroyed
    // after it.
    std::unique_ptr<testsupport::TempDir> machine;
    // A pointer, so that the builder is constructed after the constructor body has settled
    // WINMACHINE.
    std::unique_ptr<testsupport::PackageBuilder> builder;
    testsupport::Package package;
    std::vector<fs::path> cabinets;

    Corpus()
    {
        if (!std::getenv("WINMACHINE"))
        {
            machine = std::make_unique<testsupport::TempDir>("install-bench");
            setenv("WINMACHINE", (machine->Path() / "machine").c_str(), 1);
        }
        builder = std::make_unique<testsupport::PackageBuilder>();
        const fs::path folder = builder->Folder();
        // One small source stands in for all 2,000 File rows while the package is compiled; the
        // SQL below then corrects the sizes and points the media at the real cabinets.
        std::ofstream(folder / "placeholder.txt") << "placeholder\n";
        std::string wxs = R"(<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="{6B1F0A30-2C4D-4E5F-8A9B-0C1D2E3F5001}" Name="Install Bench" Language="1033" Version="1.0.0"
           Manufacturer="Velmora" UpgradeCode="{6B1F0A30-2C4D-4E5F-8A9B-0C1D2E3F5002}">
    <Package InstallerVersion="200" Compressed="yes" InstallScope="perMachine" />
    <Media Id="1" Cabinet="placeholder.cab" EmbedCab="yes" />
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="ProgramFilesFolder">
        <Directory Id="INSTALLDIR" Name="Install Bench">
)";
        for (int i = 0; i < kFiles; ++i)
        {
            // Component ids put a C before the file id, so file 0 gives F10000 and CF10000; the
            // feature's ComponentRef loop spells the same ids out again.
            const std::string id = "F" + std::to_string(10000 + i);
            wxs += "<Component Id=\"C" + id + "\" Guid=\"*\"><File Id=\"" + id + "\" Name=\"" + id +
                   ".dat\" Source=\"placeholder.txt\" KeyPath=\"yes\" /></Component>\n";
        }
        wxs += "</Directory></Directory></Directory><Feature Id=\"All\" Level=\"1\">\n";
        for (int i = 0; i < kFiles; ++i)
            wxs += "<ComponentRef Id=\"CF" + std::to_string(10000 + i) + "\" />\n";
        wxs += "</Feature></Product></Wix>\n";
        const testsupport::Package base = builder->FromWxsText(wxs, folder);

        // The files' bytes: half text, half bytes that do not compress; named by their File keys.
        const fs::path sources = folder / "sources";
        fs::create_directories(sources);
        std::vector<fs::path> halves[2];
        unsigned seed = 1;
        for (int i = 0; i < kFiles; ++i)
        {
            const std::string data = fdibench::HalfTextHalfNoise(kFileSize, i, seed);
            const fs::path file = sources / ("F" + std::to_string(10000 + i));
            // The stream is a temporary, closed at the end of this statement, so the bytes are
            // written out before the cabinets are made.
            std::ofstream(file, std::ios::binary)
                .write(data.data(), static_cast<std::streamsize>(data.size()));
            halves[i < kFiles / 2 ? 0 : 1].push_back(file);
        }
        cabinets.push_back(testsupport::GcabCabinet(folder, halves[0], "bench1.cab", true));
        cabinets.push_back(testsupport::GcabCabinet(folder, halves[1], "bench2.cab", true));
        // The cabinets hold the bytes now, and neither benchmark reads the loose files.
        fs::remove_all(sources);
        package = builder->WithQueries(
            base, {"UPDATE `Media` SET `Cabinet` = 'bench1.cab', `LastSequence` = " +
                       std::to_string(kFiles / 2) + " WHERE `DiskId` = 1",
                   "INSERT INTO `Media` (`DiskId`, `LastSequence`, `Cabinet`) VALUES (2, " +
                       std::to_string(kFiles) + ", 'bench2.cab')",
                   "UPDATE `File` SET `FileSize` = " + std::to_string(kFileSize)});
        // The layer checks a package it has not seen in a process of its own, once per machine
        // (platform/README.md, section 9); that happens here, not in the first timed install.
        MSIHANDLE database = 0;
        if (MsiOpenDatabaseW(package.windowsPath.c_str(), MSIDBOPEN_READONLY, &database) == ERROR_SUCCESS)
            MsiCloseHandle(database);
    }
};

// Built by whichever benchmark calls first, ahead of its timing loop, and shared by the other.
Corpus& TheCorpus()
{
    static Corpus corpus;
    return corpus;
}

void InstallQuietly(benchmark::State& state)
{
    // Fetched before the first msi call, so that WINMACHINE is set by then.
    Corpus& corpus = TheCorpus();
    MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
    for (auto _ : state)
    {
        // SkipWithError stops later passes but not this one, so the removal below still runs.
        if (MsiInstallProductW(corpus.package.windowsPath.c_str(), u"") != ERROR_SUCCESS)
            state.SkipWithError("the install failed");
        state.PauseTiming();
        // Without this removal the next pass would time a maintenance run of an installed product
        // rather than a first install.
        if (MsiConfigureProductW(kProduct, INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT) != ERROR_SUCCESS)
            state.SkipWithError("the removal failed");
        state.ResumeTiming();
    }
}

void ExtractWithFdi(benchmark::State& state)
{
    Corpus& corpus = TheCorpus();
    fs::path out = corpus.builder->Folder() / "fdi";
    for (auto _ : state)
    {
        // Made anew in each pass, because the untimed part removes the folder with its files.
        fs::create_directories(out);
        ERF erf = {};
        const HFDI fdi = FDICreate(fdibench::Alloc, fdibench::Free, fdibench::Open, fdibench::Read,
                                   fdibench::Write, fdibench::Close, fdibench::Seek, cpuUNKNOWN, &erf);
        for (const fs::path& cabinet : corpus.cabinets)
        {
            // FDICopy takes writable char pointers, hence the local strings, and joins folder and
            // name as they are, hence the trailing slash.
            std::string name = cabinet.filename().string();
            std::string folder = cabinet.parent_path().string() + "/";
            if (!FDICopy(fdi, name.data(), folder.data(), 0, fdibench::ExtractToFolder, nullptr, &out))
                state.SkipWithError("FDICopy failed");
        }
        FDIDestroy(fdi);
        state.PauseTiming();
        fs::remove_all(out);
        state.ResumeTiming();
    }
}

}  // namespace

// A fixed count keeps the library from repeating a slow install until its time target is met.
BENCHMARK(InstallQuietly)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ExtractWithFdi)->Unit(benchmark::kMillisecond)->Iterations(3);
