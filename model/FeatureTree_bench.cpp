// Feature tree population over the layer's large package (2,000 features, 8 children each, an
// installed product with every other feature local), against its anchor: the query cache's populate
// pass over the same package, the per-feature questions the tree asks through the cache.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/ArdoLogOStream.h"
#include "config/CLinkedDistribution.h"
#include "engine/CDistribution.h"
#include "model/BenchSupport.h"
#include "model/CFeatureTree.h"
#include "model/FeatureHost.h"
#include "msi/MsiQueryCache.h"
#include "msi/MsiRecord.h"
#include "msi/MsiSession.h"
#include "msi/ProductStore.h"
#include "testsupport/TempDir.h"
#include "testsupport/packages/PackageBuilder.h"

namespace
{

using modelbench::OwnMachine;
using modelbench::QuietHost;

constexpr int kFeatures = 2000;
constexpr char16_t kProduct[] = u"{0C1C2C3C-0000-4000-8000-000000002000}";

// Gives F0, F1 and so on. The digits from to_string are plain ASCII, so widening them one at a
// time is exact.
std::u16string FeatureName(int feature)
{
    std::u16string name = u"F";
    for (const char digit : std::to_string(feature))
    {
        name += static_cast<char16_t>(digit);
    }
    return name;
}

// Holds what both benchmarks read: the package on disk, the feature names and the product seeded
// as installed.
struct LargeDistribution
{
    LargeDistribution()
    {
        const std::filesystem::path folder = builder.Folder() / "large";
        testsupport::WriteLargePackageIdt(folder, kFeatures, kFeatures * 5);
        package = builder.FromIdt(folder);
        winplatform::msi::SeededProduct product;
        product.productCode = kProduct;
        product.productName = u"Large";
        for (int f = 0; f < kFeatures; ++f)
        {
            // Odd numbers are local: F0 is absent, F1 local, F2 absent, which makes 1,000 of the
            // 2,000 features installed.
            features.push_back(FeatureName(f));
            product.features.push_back(
                {features.back(), u"", f % 2 ? INSTALLSTATE_LOCAL : INSTALLSTATE_ABSENT, {}});
        }
        // The outcome is only remembered here, since the constructor has no benchmark state to
        // report to; the query cache benchmark skips itself when it is false.
        installed = winplatform::msi::SeedProduct(product) == ERROR_SUCCESS;
    }

    // Declared first, so it exists before the constructor body seeds the product and is destroyed
    // after the other members.
    OwnMachine machine{"featuretree-machine"};
    testsupport::PackageBuilder builder;
    testsupport::Package package;
    std::vector<std::u16string> features;
    bool installed = false;
};

LargeDistribution& TheDistribution()
{
    // Built on the first call. Both benchmarks call this before their timed loop, so the building
    // stays out of the figures.
    static LargeDistribution distribution;
    return distribution;
}

void BM_FeatureTreePopulate2000(benchmark::State& state)
{
    LargeDistribution& large = TheDistribution();
    QuietHost host{10};
    for (auto _ : state)
    {
        // Each pass gets a new distribution, so no tree is left over from the pass before.
        // Creating it and opening the package are not timed.
        state.PauseTiming();
        auto distribution = std::make_unique<CDistribution>();
        distribution->SetSession(MsiSession::OpenPackage(large.package.windowsPath.c_str()));
        state.ResumeTiming();
        distribution->FeatureTreePopulate(host);
        // A tree that came out short would give a figure that is too good. SkipWithError does not
        // leave the loop by itself, hence the return.
        if (distribution->GetFeatureTree()->GetFeatureCount() != kFeatures)
        {
            state.SkipWithError("features went missing");
            return;
        }
        // Taking the tree down again is kept out of the time as well.
        state.PauseTiming();
        distribution.reset();
        state.ResumeTiming();
    }
    // Counts features rather than passes, as the other benchmark does, so the two can be compared
    // per feature.
    state.SetItemsProcessed(state.iterations() * kFeatures);
}
BENCHMARK(BM_FeatureTreePopulate2000)->Unit(benchmark::kMillisecond);

// The anchor: the query cache's populate pass, as its own benchmark runs it.
void BM_QueryCachePopulatePass2000(benchmark::State& state)
{
    LargeDistribution& large = TheDistribution();
    if (!large.installed)
    {
        state.SkipWithError("cannot seed the product");
        return;
    }
    const MsiSmartPtr<MsiDatabase> database = MsiDatabase::Open(large.package.windowsPath.c_str());
    // One record with a single field serves both views and is filled again before each Execute.
    MsiSmartPtr<MsiRecord> parameters = MsiRecord::Create(1);
    for (auto _ : state)
    {
        // Starts empty on each pass, so the time includes filling the cache.
        CMsiQueryCache cache;
        for (const std::u16string& feature : large.features)
        {
            cache.HasDisableDirectoryBrowseTable(database);
            cache.HasFakeFeatureLinkDistTables(database);
            // The state is not used further; DoNotOptimize keeps the compiler from dropping it.
            benchmark::DoNotOptimize(cache.QueryFeatureState(kProduct, feature.c_str()));
            if (cache.HasConditionTable(database))
            {
                parameters->SetString(1, feature.c_str());
                cache.GetConditionView(database)->Execute(parameters);
            }
            if (cache.HasFeatureDisplayTable(database))
            {
                parameters->SetString(1, feature.c_str());
                cache.GetFeatureDisplayView(database)->Execute(parameters);
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kFeatures);
}
BENCHMARK(BM_QueryCachePopulatePass2000)->Unit(benchmark::kMillisecond);

}  // namespace
