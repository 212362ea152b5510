// The last load step over 1,000 part sections, against its floor: loading the same file into the
// ini reader and asking for each named file's attributes once.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "config/ConfigTestSupport.h"
#include "config/PartInfo.h"

namespace
{

// Each part brings an msi and an mst, so with merged.msi there are 2 * 1000 + 1 = 2,001 named
// files. The floor benchmark rebuilds the same names from this count.
constexpr int kParts = 1000;

struct Distribution
{
    Distribution()
    {
        std::string ini =
            "[Localization]\r\nLanguages=1033\r\n[DotNetPreinstall]\r\n[Merged]\r\nPath=merged.msi\r\n";
        // Part names and part sections grow in separate strings because the keys of [Parts] must
        // stand together under their header, before the first part section opens.
        std::string parts = "[Parts]\r\n";
        std::string sections;
        folder.Write("merged.msi", "x");
        for (int i = 0; i < kParts; ++i)
        {
            const std::string name = "Part" + std::to_string(i);
            parts += name + "=1\r\n";
            // For i = 0 this gives [Part0] with parts\Part0.msi, a language 1031 transform
            // parts\Part0_de.mst and Properties=Part0Props, followed by [Part0Props] with
            // PROP=Part0.
            sections += "[" + name + "]\r\nPath=parts\\" + name + ".msi\r\nProductCode={" + name +
                        "}\r\nLangXfm1031=parts\\" + name + "_de.mst\r\nProperties=" + name + "Props\r\n[" +
                        name + "Props]\r\nPROP=" + name + "\r\n";
            folder.Write("parts/" + name + ".msi", "x");
            folder.Write("parts/" + name + "_de.mst", "x");
        }
        folder.Write("setup.ini", ini + parts + sections);
        host.rootPath = folder.Root();
    }

    // Members are destroyed in reverse order, so guard is built before folder and outlives it.
    CurrentFolderGuard guard;
    DistributionFolder folder{"bench"};
    ConfigTestHost host;
};

// Built on the first call and then shared by both benchmarks, so the thousands of file writes
// happen once and outside the timed loops.
Distribution& Fixture()
{
    static Distribution distribution;
    return distribution;
}

void BM_Populate1000Parts(benchmark::State& state)
{
    Distribution& distribution = Fixture();
    for (auto _ : state)
    {
        // The earlier load steps must run before Populate, but they stay outside the measured
        // time.
        state.PauseTiming();
        auto config = std::make_unique<CConfigInfo>(distribution.host);
        config->SetIniFile(distribution.folder.Root().c_str(), u"setup.ini");
        config->PrePopulateInfo();
        config->PopulateDotNetInfo();
        try
        {
            config->LoadLanguageResource();
        }
        catch (const IniFileErrors&)
        {
            // The bench distribution names no resource modules; the step's records do not matter.
        }
        state.ResumeTiming();
        config->Populate();
        benchmark::DoNotOptimize(config->GetPartCount());
        state.PauseTiming();
        // Destroyed while the clock is stopped; left to the end of the scope, the teardown would
        // be timed.
        config.reset();
        state.ResumeTiming();
    }
}

// The floor: the file into the ini reader, and each of the 2,001 named files asked for once.
void BM_IniLoadAndFileAttributes(benchmark::State& state)
{
    Distribution& distribution = Fixture();
    const std::u16string ini = distribution.folder.Root() + u"setup.ini";
    for (auto _ : state)
    {
        TavoToolbox::IniReader reader;
        reader.Load(ini.c_str());
        DWORD attributes = GetFileAttributesW((distribution.folder.Root() + u"merged.msi").c_str());
        for (int i = 0; i < kParts; ++i)
        {
            const std::string number = std::to_string(i);
            const std::u16string name = u"parts\\Part" + std::u16string(number.begin(), number.end());
            // Folding the results into one value that DoNotOptimize consumes keeps the calls'
            // results in use.
            attributes ^= GetFileAttributesW((distribution.folder.Root() + name + u".msi").c_str());
            attributes ^= GetFileAttributesW((distribution.folder.Root() + name + u"_de.mst").c_str());
        }
        benchmark::DoNotOptimize(attributes);
    }
}

}  // namespace

BENCHMARK(BM_Populate1000Parts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IniLoadAndFileAttributes)->Unit(benchmark::kMillisecond);
