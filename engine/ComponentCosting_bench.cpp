// Component costing of a distribution over the layer's large package (2,000 features, 10,000
// components, every feature chosen for a local install), by the package's cost table and by Windows
// Installer's costing, against its anchor: the plain MsiEnumComponentCostsW walk over the same
// components in the same session.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "config/ArdoLogOStream.h"
#include "config/CArdoCmdLine.h"
#include "engine/CDistribution.h"
#include "engine/DistributionHost.h"
#include "model/BenchSupport.h"
#include "model/CFeature.h"
#include "model/CFeatureTree.h"
#include "msi/MsiDatabase.h"
#include "msi/MsiRecord.h"
#include "msi/MsiView.h"
#include "testsupport/packages/PackageBuilder.h"

namespace
{

constexpr int kFeatures = 2000;
constexpr int kComponents = kFeatures;

// Host with no user behind it: log lines go to one stream whatever their level, dialogs are off
// and cancelling the load has no effect.
class BenchHost : public DistributionHost
{
public:
    ArdoLogOStream& Log(int, unsigned) override { return m_log; }
    CArdoCmdLine& GetCmdLine() override { return m_cmdLine; }
    FeatureHost& GetFeatureHost() override { return m_features; }
    int GetInstallLevel() const override { return 3; }
    bool IsDialogEnabled(int, bool, bool) override { return false; }
    void CancelLoad() override {}

private:
    ArdoLogOStream m_log;
    CArdoCmdLine m_cmdLine;
    modelbench::QuietHost m_features{3};
};

// One costed session, ready for timing: the constructor writes and opens the package, runs the
// costing actions, selects the features and picks the costing method. The members' order matters,
// since destruction runs backwards: distribution goes before the host it was given, and machine,
// built first, goes last.
struct LargeDistribution
{
    explicit LargeDistribution(bool msiCosting)
    {
        const std::filesystem::path folder = builder.Folder() / "large";
        testsupport::WriteLargePackageIdt(folder, kFeatures, kComponents);
        // Binary mode keeps each written CR LF as it is; text mode on Windows would add a second
        // CR. An IDT file opens with three header lines: column names, column types, then the
        // table name with its key.
        std::ofstream costs(folder / "ZTComponentCost.idt", std::ios::binary);
        costs << "Component_\tFileCostsIn4KB\tRegCosts\tNumFiles\r\ns72\tI4\tI4\tI4\r\n"
              << "ZTComponentCost\tComponent_\r\n";
        for (int c = 0; c < kComponents; ++c)
        {
            // Varies the costs by row: units run from 1 to 7, registry bytes through 0, 100 and
            // 200, files from 1 to 4. Component C8 gets 8 % 7 + 1 = 2 units, (8 % 3) * 100 = 200
            // bytes and 8 % 4 + 1 = 1 file.
            costs << "C" << c << "\t" << (c % 7 + 1) << "\t" << (c % 3) * 100 << "\t" << (c % 4 + 1)
                  << "\r\n";
        }
        // Flushes the last buffered rows to disk before FromIdt reads the folder.
        costs.close();
        package = builder.FromIdt(folder);
        distribution.SetHost(host);
        distribution.SetSession(MsiSession::OpenPackage(package.windowsPath.c_str()));
        distribution.FeatureTreePopulate(host.GetFeatureHost());
        // Windows Installer needs these three in this order; until CostFinalize has run it cannot
        // answer for component costs.
        for (const WCHAR* action : {u"CostInitialize", u"FileCost", u"CostFinalize"})
        {
            distribution.GetSession()->DoAction(action);
        }
        for (CFeature* feature = distribution.GetFeatureTree()->GetRoot(); feature != nullptr;
             feature = feature->GetNextInTree())
        {
            feature->SetActionState(INSTALLSTATE_LOCAL);
        }
        distribution.PushFeatureStatesToSession();
        // Both variants carry the same table in the package, so only this switch decides which
        // costing is timed.
        if (msiCosting)
        {
            distribution.SetNoComponentCostTable();
        }
        else
        {
            distribution.LoadComponentCostTable();
        }
    }

    modelbench::OwnMachine machine{"costing-machine"};
    testsupport::PackageBuilder builder;
    testsupport::Package package;
    BenchHost host;
    CDistribution distribution;
};

// The first call builds both distributions, whichever is asked for, and later calls reuse them.
// Callers fetch theirs before the timed loop, which keeps the construction out of the measurement.
LargeDistribution& TheDistribution(bool msiCosting)
{
    static LargeDistribution table(false);
    static LargeDistribution msi(true);
    return msiCosting ? msi : table;
}

void CalculateComponentCosts(benchmark::State& state, bool msiCosting)
{
    LargeDistribution& large = TheDistribution(msiCosting);
    for (auto _ : state)
    {
        CDistribution::VolumeSpaceMap volumes;
        if (large.distribution.CalculateComponentCosts(volumes) != 0 || volumes.empty())
        {
            state.SkipWithError("the costing failed");
            return;
        }
        benchmark::DoNotOptimize(volumes.begin()->second.Required);
    }
    state.SetItemsProcessed(state.iterations() * kComponents);
}

void BM_CalculateComponentCostsByTable2000(benchmark::State& state)
{
    CalculateComponentCosts(state, false);
}
BENCHMARK(BM_CalculateComponentCostsByTable2000)->Unit(benchmark::kMillisecond);

void BM_CalculateComponentCostsByWindowsInstaller2000(benchmark::State& state)
{
    CalculateComponentCosts(state, true);
}
BENCHMARK(BM_CalculateComponentCostsByWindowsInstaller2000)->Unit(benchmark::kMillisecond);

// The anchor: every component's costs asked of Windows Installer once, in the same session.
void BM_EnumComponentCostsWalk2000(benchmark::State& state)
{
    LargeDistribution& large = TheDistribution(true);
    const CDistribution::EnumComponentCostsFunc enumerate = CDistribution::GetEnumComponentCosts();
    const MSIHANDLE session = large.distribution.GetSession()->GetHandle();
    // Opened once outside the timing; Execute in each iteration starts the rows afresh.
    MsiSmartPtr<MsiView> view = large.distribution.GetDatabase()->OpenView(
        u"SELECT Component FROM Component WHERE ComponentId<>'Temporary Id'");
    for (auto _ : state)
    {
        long long required = 0;
        view->Execute();
        while (MsiSmartPtr<MsiRecord> row = view->Fetch())
        {
            MsiOmegaString component;
            row->GetString(component, 1);
            WCHAR drive[16] = {};
            // Each index asks for one more drive the component costs space on; the first result
            // other than ERROR_SUCCESS, normally ERROR_NO_MORE_ITEMS, ends the component.
            for (DWORD index = 0;; ++index)
            {
                // Reset for every call, since Windows Installer overwrites it with the length
                // written: a left-over 2 from "C:" would be too small for the next drive name.
                DWORD size = 16;
                int cost = 0;
                int temporary = 0;
                if (enumerate(session, component.c_str(), index, INSTALLSTATE_LOCAL, drive, &size, &cost,
                              &temporary) != ERROR_SUCCESS)
                {
                    break;
                }
                required += cost;
            }
        }
        benchmark::DoNotOptimize(required);
    }
    state.SetItemsProcessed(state.iterations() * kComponents);
}
BENCHMARK(BM_EnumComponentCostsWalk2000)->Unit(benchmark::kMillisecond);

}  // namespace
