// The feature model's questions over a distribution of 2,000 features: one populate pass asking,
// per feature, the table checks, the Condition and ZTFeatureDisplay rows and the installed state,
// answered through the query cache, against the same pass preparing and asking everything afresh.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "msi/MsiQueryCache.h"
#include "msi/MsiRecord.h"
#include "msi/ProductStore.h"
#include "testsupport/TempDir.h"
#include "testsupport/packages/PackageBuilder.h"

namespace
{

constexpr int kFeatures = 2000;
constexpr int kComponents = 10000;
const char16_t kProduct[] = u"{0B1B2B3B-0000-4000-8000-000000000001}";

std::u16string FeatureName(int feature)
{
    std::u16string name = u"F";
    for (const char digit : std::to_string(feature))
    {
        name += static_cast<char16_t>(digit);
    }
    return name;
}

// A machine of the benchmark's own, chosen before anything of the layer looks for one.
struct OwnMachine
{
    OwnMachine() { setenv("WINMACHINE", (folder.Path() / "machine").c_str(), 1); }
    testsupport::TempDir folder{"querycache-machine"};
};

// The large package with a Condition and a ZTFeatureDisplay row for every feature, on a machine of
// its own where the product is installed, every other feature of it locally.
struct Distribution
{
    Distribution()
    {
        const std::filesystem::path folder = builder.Folder() / "large";
        testsupport::WriteLargePackageIdt(folder, kFeatures, kComponents);
        std::ofstream condition(folder / "Condition.idt", std::ios::binary);
        condition << "Feature_\tLevel\tCondition\r\ns38\ti2\tS255\r\nCondition\tFeature_\tLevel\r\n";
        std::ofstream display(folder / "ZTFeatureDisplay.idt", std::ios::binary);
        display << "Feature_"
                   "\tCondition\tDisplay\tAttributes\r\ns38\tS255\ti2\tI4\r\nZTFeatureDisplay\tFeature_\r\n";
        for (int f = 0; f < kFeatures; ++f)
        {
            condition << "F" << f << "\t" << (f % 3) << "\tVersionNT >= " << (500 + f % 200) << "\r\n";
            display << "F" << f << "\t\t" << (f * 2 + 1) << "\t0\r\n";
        }
        condition.close();
        display.close();
        package = builder.FromIdt(folder);

        winplatform::msi::SeededProduct product;
        product.productCode = kProduct;
        product.productName = u"Large";
        for (int f = 0; f < kFeatures; ++f)
        {
            product.features.push_back(
                {FeatureName(f), u"", f % 2 ? INSTALLSTATE_LOCAL : INSTALLSTATE_ABSENT});
        }
        installed = winplatform::msi::SeedProduct(product) == ERROR_SUCCESS;
        for (int f = 0; f < kFeatures; ++f)
        {
            features.push_back(FeatureName(f));
        }
    }

    OwnMachine machine;
    testsupport::PackageBuilder builder;
    testsupport::Package package;
    std::vector<std::u16string> features;
    bool installed = false;
};

Distribution& TheDistribution()
{
    static Distribution distribution;
    return distribution;
}

int Drain(const MsiSmartPtr<MsiView>& view, const std::u16string& feature)
{
    MsiSmartPtr<MsiRecord> parameters = MsiRecord::Create(1);
    parameters->SetString(1, feature.c_str());
    view->Execute(parameters);
    int rows = 0;
    while (view->Fetch())
    {
        ++rows;
    }
    return rows;
}

// One pass as the feature tree makes it, with a cache that lives as long as the pass.
void PopulateThroughCache(benchmark::State& state)
{
    Distribution& distribution = TheDistribution();
    if (!distribution.installed)
    {
        state.SkipWithError("cannot seed the product");
        return;
    }
    const MsiSmartPtr<MsiDatabase> database = MsiDatabase::Open(distribution.package.windowsPath.c_str());
    for (auto _ : state)
    {
        CMsiQueryCache cache;
        int rows = 0;
        for (const std::u16string& feature : distribution.features)
        {
            cache.HasDisableDirectoryBrowseTable(database);
            cache.HasFakeFeatureLinkDistTables(database);
            benchmark::DoNotOptimize(cache.QueryFeatureState(kProduct, feature.c_str()));
            if (cache.HasConditionTable(database))
            {
                rows += Drain(cache.GetConditionView(database), feature);
            }
            if (cache.HasFeatureDisplayTable(database))
            {
                rows += Drain(cache.GetFeatureDisplayView(database), feature);
            }
        }
        if (rows != 2 * kFeatures)
        {
            state.SkipWithError("rows went missing");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kFeatures);
}
BENCHMARK(PopulateThroughCache)->Unit(benchmark::kMillisecond);

// The same pass asking the database and Windows Installer each time.
void PopulateWithoutCache(benchmark::State& state)
{
    Distribution& distribution = TheDistribution();
    const MsiSmartPtr<MsiDatabase> database = MsiDatabase::Open(distribution.package.windowsPath.c_str());
    for (auto _ : state)
    {
        int rows = 0;
        for (const std::u16string& feature : distribution.features)
        {
            database->TableExists(u"ZTDisableDirectoryBrowse");
            database->TableExists(u"ZTFakeFeature");
            benchmark::DoNotOptimize(MsiQueryFeatureStateW(kProduct, feature.c_str()));
            if (database->TableExists(u"Condition"))
            {
                rows += Drain(database->OpenView(u"SELECT Condition, Level FROM Condition WHERE Feature_=?"),
                              feature);
            }
            if (database->TableExists(u"ZTFeatureDisplay"))
            {
                rows +=
                    Drain(database->OpenView(u"SELECT Condition, Display, Attributes FROM ZTFeatureDisplay "
                                             u"WHERE Feature_=?"),
                          feature);
            }
        }
        if (rows != 2 * kFeatures)
        {
            state.SkipWithError("rows went missing");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kFeatures);
}
BENCHMARK(PopulateWithoutCache)->Unit(benchmark::kMillisecond);

// Re-applying the install level from the UI: every answer is already in the cache.
void RepeatPassOnWarmCache(benchmark::State& state)
{
    Distribution& distribution = TheDistribution();
    const MsiSmartPtr<MsiDatabase> database = MsiDatabase::Open(distribution.package.windowsPath.c_str());
    CMsiQueryCache cache;
    for (const std::u16string& feature : distribution.features)
    {
        cache.QueryFeatureState(kProduct, feature.c_str());
    }
    cache.HasConditionTable(database);
    for (auto _ : state)
    {
        for (const std::u16string& feature : distribution.features)
        {
            benchmark::DoNotOptimize(cache.HasConditionTable(database));
            benchmark::DoNotOptimize(cache.QueryFeatureState(kProduct, feature.c_str()));
            benchmark::DoNotOptimize(cache.GetConditionView(database));
        }
    }
    state.SetItemsProcessed(state.iterations() * kFeatures);
}
BENCHMARK(RepeatPassOnWarmCache)->Unit(benchmark::kMicrosecond);

}  // namespace
