// The install level and one request on the root over the layer's large package of 200 and 2,000
// features (eight children each, a Condition row per feature): the time per feature should stay
// flat as the tree grows; the 200-feature run is the anchor of the 2,000-feature one.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "config/ArdoLogOStream.h"
#include "config/CLinkedDistribution.h"
#include "engine/CDistribution.h"
#include "model/BenchSupport.h"
#include "model/CFeatureTree.h"
#include "model/FeatureHost.h"
#include "msi/MsiSession.h"
#include "testsupport/TempDir.h"
#include "testsupport/packages/PackageBuilder.h"

namespace
{

using modelbench::OwnMachine;
using modelbench::QuietHost;

struct Populated
{
    explicit Populated(int features)
    {
        static OwnMachine machine("featuresolver-machine");
        const std::filesystem::path folder = builder.Folder() / "large";
        testsupport::WriteLargePackageIdt(folder, features, features * 5);
        std::ofstream condition(folder / "Condition.idt", std::ios::binary);
        condition << "Feature_\tLevel\tCondition\r\ns38\ti2\tS255\r\nCondition\tFeature_\tLevel\r\n";
        for (int f = 0; f < features; ++f)
        {
            condition << "F" << f << "\t" << (1 + f % 4) << "\tVersionNT >= 500\r\n";
        }
        condition.close();
        package = builder.FromIdt(folder);
        distribution.SetSession(MsiSession::OpenPackage(package.windowsPath.c_str()));
        distribution.FeatureTreePopulate(host);
    }

    testsupport::PackageBuilder builder;
    testsupport::Package package;
    QuietHost host{3};
    CDistribution distribution;
};

Populated& TheTree(int features)
{
    static std::map<int, std::unique_ptr<Populated>> trees;
    auto& tree = trees[features];
    if (!tree)
    {
        tree = std::make_unique<Populated>(features);
    }
    return *tree;
}

void BM_InstallLevelAndRootRequest(benchmark::State& state)
{
    const int features = static_cast<int>(state.range(0));
    CFeature* root = TheTree(features).distribution.GetFeatureTree()->GetRoot();
    for (auto _ : state)
    {
        root->ApplyInstallLevel(3);
        benchmark::DoNotOptimize(root->RequestState(3, true, nullptr, nullptr));
    }
    state.SetItemsProcessed(state.iterations() * features);
}
BENCHMARK(BM_InstallLevelAndRootRequest)->Unit(benchmark::kMillisecond)->Arg(200)->Arg(2000);

}  // namespace
