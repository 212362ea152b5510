// The load of a distribution (the load tests' 25 parts: the configuration's population, the
// parts' population and the thirteen initialisation steps) against its anchor: the bare Windows
// Installer work on the same merged package, a session opened and costed (CostInitialize,
// FileCost, CostFinalize) through the msi API.
#include <benchmark/benchmark.h>

#include <filesystem>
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
#include "model/CFeatureTree.h"
#include "sysinfo/ZTSystemInfo.h"

using namespace loadtest;

namespace
{

// The distribution's folder and packages, built once. Never destroyed: at exit the layer's own
// statics may already be gone; the folder lies in the run's scratch TMPDIR.
LoadFixture& TheFixture()
{
    static LoadFixture* fixture = new LoadFixture;
    return *fixture;
}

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

void BM_DistributionLoad(benchmark::State& state)
{
    LoadFixture& fixture = TheFixture();
    for (auto _ : state)
    {
        state.PauseTiming();
        ZTSystemInfo::ReleaseAllLists();
        auto run = std::make_unique<LoadRun>(fixture.folder);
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
        benchmark::DoNotOptimize(run->FeatureCount());
        state.PauseTiming();
        run.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DistributionLoad)->Unit(benchmark::kMillisecond);

// The anchor: the same merged package opened as a session and costed by Windows Installer alone.
void BM_WindowsInstallerCostingAnchor(benchmark::State& state)
{
    const std::u16string package = testsupport::ZPath(TheFixture().folder.Path() / "merged.msi");
    for (auto _ : state)
    {
        MSIHANDLE session = 0;
        if (MsiOpenPackageW(package.c_str(), &session) != ERROR_SUCCESS)
        {
            state.SkipWithError("the package did not open");
            return;
        }
        for (const WCHAR* action : {u"CostInitialize", u"FileCost", u"CostFinalize"})
        {
            if (MsiDoActionW(session, action) != ERROR_SUCCESS)
            {
                state.SkipWithError("a costing action failed");
                MsiCloseHandle(session);
                return;
            }
        }
        MsiCloseHandle(session);
    }
}
BENCHMARK(BM_WindowsInstallerCostingAnchor)->Unit(benchmark::kMillisecond);

}  // namespace
