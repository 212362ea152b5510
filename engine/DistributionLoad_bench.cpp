// The load of a distribution whose merged package is the layer's large package (2,000 features of
// five components each, mapped onto 25 parts, with 1,000 dependency rows between the parts): the
// configuration's population, the parts' population and the thirteen initialisation steps. Its
// anchor is the same package's bare tree and costing: the feature tree's own population plus
// CostInitialize, FileCost and CostFinalize through the msi API.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <msi.h>
#include <msiquery.h>

// The load tests' language module lies beside this program in the build.
inline std::string LoadEnuBesideProgram()
{
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "libtestres_LoadEnu.so").string();
}
#define LOAD_ENU LoadEnuBesideProgram()

#include "engine/LoadFixture.h"
#include "machine/Machine.h"
#include "model/BenchSupport.h"
#include "model/CFeatureTree.h"
#include "msi/MsiSession.h"
#include "sysinfo/ZTSystemInfo.h"
#include "testsupport/TempDir.h"
#include "testsupport/packages/PackageBuilder.h"

using namespace loadtest;

namespace
{

constexpr int kFeatures = 2000;
constexpr int kDependencies = 1000;

// The tables that make the large package a distribution's merged package: every feature belongs to
// a part, and the first 1,000 features each depend on the part after their own.
std::vector<std::filesystem::path> WriteDistributionTables(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    const std::filesystem::path products = folder / "ZTFeatureProduct.idt";
    const std::filesystem::path dependencies = folder / "ZTDependency.idt";
    const std::filesystem::path partDependencies = folder / "ZTPartDependency.idt";
    const std::filesystem::path properties = folder / "Property.idt";
    const std::filesystem::path sequence = folder / "InstallExecuteSequence.idt";
    {
        std::ofstream(sequence, std::ios::binary)
            << "Action\tCondition\tSequence\r\ns72\tS255\tI2\r\nInstallExecuteSequence\tAction\r\n"
            << "LaunchConditions\t\t100\r\nCostInitialize\t\t800\r\nFileCost\t\t900\r\n"
            << "CostFinalize\t\t1000\r\nInstallValidate\t\t1400\r\nInstallInitialize\t\t1500\r\n"
            << "InstallFinalize\t\t6600\r\n";
    }
    {
        std::ofstream(properties, std::ios::binary)
            << "Property\tValue\r\ns72\tl0\r\nProperty\tProperty\r\n"
            << "ProductCode\t{E1C00000-0000-0000-0000-000000000001}\r\nProductName\tMerged\r\n"
            << "ProductVersion\t1.0.0\r\nProductLanguage\t1033\r\nManufacturer\tVelmora\r\n"
            << "ArdoBuilderVersion\t5.1\r\nMERGEDPROP\tpackage\r\n";
    }
    {
        std::ofstream out(products, std::ios::binary);
        out << "Feature_\tProductCode\r\ns38\tS38\r\nZTFeatureProduct\tFeature_\r\n";
        for (int f = 0; f < kFeatures; ++f)
        {
            out << "F" << f << "\t" << PartCode(f % kPartCount + 1) << "\r\n";
        }
    }
    {
        std::ofstream out(dependencies, std::ios::binary);
        out << "Dependency_\tFeature_\tCondition\r\ns72\ts38\tS255\r\nZTDependency\tDependency_\tFeature_"
               "\r\n";
        for (int d = 0; d < kDependencies; ++d)
        {
            out << "D" << d << "\tF" << d << "\t\r\n";
        }
    }
    {
        std::ofstream out(partDependencies, std::ios::binary);
        out << "Dependency\tUpgradeCode\tZTFeatureSubset\tVersionMin\tVersionMax\tLanguages\tAttributes\r\n"
            << "s72\tS38\tS72\tS32\tS32\tS64\tI4\r\nZTPartDependency\tDependency\r\n";
        for (int d = 0; d < kDependencies; ++d)
        {
            out << "D" << d << "\t" << UpgradeCode((d + 1) % kPartCount + 1) << "\t\t1.0\t\t\t0\r\n";
        }
    }
    return {products, dependencies, partDependencies, properties, sequence};
}

struct BenchDistribution
{
    BenchDistribution() : fixture(Options(tables.Path()))
    {
        // Without the parts' feature map: the tree alone has no parts to give features to.
        const std::filesystem::path merged = fixture.folder.Path() / "merged.msi";
        anchorPackage =
            fixture.builder
                .WithQueries({merged, testsupport::ZPath(merged)}, {"DROP TABLE `ZTFeatureProduct`"})
                .windowsPath;
    }

    static FixtureOptions Options(const std::filesystem::path& scratch)
    {
        testsupport::WriteLargePackageIdt(scratch / "large", kFeatures, kFeatures * 5);
        return {.withPaths = false,
                .mergedIdt = scratch / "large",
                .extraIdt = WriteDistributionTables(scratch / "distribution")};
    }

    testsupport::TempDir tables{"load-bench-tables"};
    LoadFixture fixture;
    std::u16string anchorPackage;
};

// Made before the benchmarks run and destroyed in main before the layer's own statics go.
std::unique_ptr<BenchDistribution> g_distribution;

// One load from scratch over the fixture's folder, as the application makes it.
class LoadRun
{
public:
    explicit LoadRun(const DistributionFolder& folder) : m_folder(folder), m_host(m_configHost)
    {
        RegisterPageConfigs(m_configHost);
        for (int page : {10, 11, 12})
        {
            m_configHost.pages.erase(page);
        }
        m_configHost.rootPath = folder.Root();
        m_configHost.log.Open((folder.Root() + u"setup.log").c_str(), false);
        m_config = std::make_unique<CConfigInfo>(m_configHost);
        m_host.spec.SetConfig(m_config.get());
        m_host.distribution = &m_distribution;
        m_distribution.SetHost(m_host);
    }

    void Load()
    {
        m_config->SetIniFile(m_folder.Root().c_str(), u"setup.ini");
        m_config->PrePopulateInfo();
        m_config->LoadLanguageResource();
        m_config->PopulateDotNetInfo();
        m_config->PopulateDialogInfo();
        m_config->Populate();
        m_distribution.PopulateFromIniInfo(*m_config, &Ignore, nullptr);
        m_distribution.Initialize(&Ignore, nullptr);
    }
    size_t FeatureCount() const { return m_distribution.GetFeatureTree()->GetFeatureCount(); }

private:
    static void Ignore(void*, int) {}

    const DistributionFolder& m_folder;
    CurrentFolderGuard m_guard;
    ConfigTestHost m_configHost;
    TestLoadHost m_host;
    std::unique_ptr<CConfigInfo> m_config;
    CDistribution m_distribution;
};

void BM_DistributionLoad2000(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        ZTSystemInfo::ReleaseAllLists();
        auto run = std::make_unique<LoadRun>(g_distribution->fixture.folder);
        state.ResumeTiming();
        try
        {
            run->Load();
        }
        catch (const ZTInstallerError::IInstallerError& error)
        {
            state.SkipWithError(Narrow(error.GetUserMessage()).c_str());
            return;
        }
        if (run->FeatureCount() < kFeatures)
        {
            state.SkipWithError("features went missing");
            return;
        }
        state.PauseTiming();
        run.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DistributionLoad2000)->Unit(benchmark::kMillisecond);

// The anchor: the same merged package's feature tree (without the parts) and Windows Installer's
// costing of it.
void BM_FeatureTreeAndCostingAnchor2000(benchmark::State& state)
{
    const std::u16string& package = g_distribution->anchorPackage;
    modelbench::QuietHost host{3};
    for (auto _ : state)
    {
        CDistribution distribution;
        distribution.SetSession(MsiSession::OpenPackage(package.c_str()));
        distribution.FeatureTreePopulate(host);
        for (const WCHAR* action : {u"CostInitialize", u"FileCost", u"CostFinalize"})
        {
            if (MsiDoActionW(distribution.GetSession()->GetHandle(), action) != ERROR_SUCCESS)
            {
                state.SkipWithError("a costing action failed");
                return;
            }
        }
        if (distribution.GetFeatureTree()->GetFeatureCount() < kFeatures)
        {
            state.SkipWithError("features went missing");
            return;
        }
    }
}
BENCHMARK(BM_FeatureTreeAndCostingAnchor2000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
    {
        return 1;
    }
    testsupport::BenchMachine machine{"load-bench-machine"};
    g_distribution = std::make_unique<BenchDistribution>();
    // Loads before any measurement: the layer checks the package once per machine at its first
    // open (seconds), and the first loads fill the process's caches. The library's own warm-up
    // (MinWarmUpTime) is taken only beside a benchmark's own minimum time, which would override
    // --benchmark_min_time.
    for (int warmUp = 0; warmUp < 3; ++warmUp)
    {
        ZTSystemInfo::ReleaseAllLists();
        try
        {
            LoadRun(g_distribution->fixture.folder).Load();
        }
        catch (const ZTInstallerError::IInstallerError&)
        {
            break;  // the benchmark reports it
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    g_distribution.reset();
    benchmark::Shutdown();
    return 0;
}
