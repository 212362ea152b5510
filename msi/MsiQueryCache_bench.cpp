// The feature model's questions over distributions of 500, 2,000 and 8,000 features: one populate
// pass asking, per feature, the table checks, the Condition and ZTFeatureDisplay rows and the
// installed state, answered through the query cache, against the same pass preparing and asking
// everything afresh. The pass grows linearly with the distribution.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "msi/MsiQueryCache.h"
#include "msi/MsiRecord.h"
#include "msi/ProductStore.h"
#include "testsupport/BenchMachine.h"
#include "testsupport/TempDir.h"
#include "testsupport/packages/PackageBuilder.h"

namespace
{

// A package of 500 features thus has 2,500 components, and one of 8,000 has 40,000.
constexpr int kComponentsPerFeature = 5;

// The feature count fills the last group, padded to 12 digits: 500 gives "...-000000000500}". Each
// size is therefore a product of its own in the shared store, and the 38 characters fit the
// buffer.
std::u16string ProductCode(int features)
{
    char code[64];
    std::snprintf(code, sizeof(code), "{0B1B2B3B-0000-4000-8000-%012d}", features);
    return std::u16string(code, code + std::strlen(code));
}

// Gives "F0", "F1" and so on, the same names that Distribution writes into the Feature_ columns; a
// mismatch would make the queries find no rows.
std::u16string FeatureName(int feature)
{
    std::u16string name = u"F";
    for (const char digit : std::to_string(feature))
    {
        name += static_cast<char16_t>(digit);
    }
    return name;
}

// Made at the first call and shared by every distribution, whatever its size.
testsupport::BenchMachine& TheMachine()
{
    static testsupport::BenchMachine machine("querycache-machine");
    return machine;
}

// The large package with a Condition and a ZTFeatureDisplay row for every feature, on a machine of
// its own where the product is installed, every other feature of it locally.
struct Distribution
{
    explicit Distribution(int featureCount) : product(ProductCode(featureCount)), count(featureCount)
    {
        // Called for its effect: the machine must exist before the product is seeded.
        TheMachine();
        const std::filesystem::path folder = builder.Folder() / "large";
        testsupport::WriteLargePackageIdt(folder, count, count * kComponentsPerFeature);
        std::ofstream condition(folder / "Condition.idt", std::ios::binary);
        // The .idt text format opens with three lines: column names, column types, then the table
        // name with its key columns. A lower-case type letter forbids null and an upper-case one
        // allows it, so s38 is a required string and S255 an optional one.
        condition << "Feature_\tLevel\tCondition\r\ns38\ti2\tS255\r\nCondition\tFeature_\tLevel\r\n";
        std::ofstream display(folder / "ZTFeatureDisplay.idt", std::ios::binary);
        display << "Feature_"
                   "\tCondition\tDisplay\tAttributes\r\ns38\tS255\ti2\tI4\r\nZTFeatureDisplay\tFeature_\r\n";
        // Each feature gets one row per table. Feature 7 gets level 1 (7 % 3), the condition
        // "VersionNT >= 507" and display 15 (7 * 2 + 1).
        for (int f = 0; f < count; ++f)
        {
            condition << "F" << f << "\t" << (f % 3) << "\tVersionNT >= " << (500 + f % 200) << "\r\n";
            display << "F" << f << "\t\t" << (f * 2 + 1) << "\t0\r\n";
        }
        // Closing writes out the buffered rows; the package built next reads these files from
        // disk.
        condition.close();
        display.close();
        package = builder.FromIdt(folder);

        // This local hides the member of the same name, which is why the product code is read
        // through this->product.
        winplatform::msi::SeededProduct product;
        product.productCode = this->product;
        product.productName = u"Large";
        for (int f = 0; f < count; ++f)
        {
            product.features.push_back(
                {FeatureName(f), u"", f % 2 ? INSTALLSTATE_LOCAL : INSTALLSTATE_ABSENT});
        }
        // The outcome is kept as a flag so that a benchmark can report it and skip itself.
        installed = winplatform::msi::SeedProduct(product) == ERROR_SUCCESS;
        // The names are built ahead of time, so the timed loops do not pay for making strings.
        for (int f = 0; f < count; ++f)
        {
            features.push_back(FeatureName(f));
        }
    }

    const std::u16string product;
    const int count;
    testsupport::PackageBuilder builder;
    testsupport::Package package;
    std::vector<std::u16string> features;
    bool installed = false;
};

// The benchmark library may call a benchmark function several times while it settles on an
// iteration count; keeping one distribution per size means the costly package is built only once.
// The unique_ptr keeps the returned reference valid as the map grows.
Distribution& TheDistribution(int features)
{
    static std::map<int, std::unique_ptr<Distribution>> distributions;
    auto& distribution = distributions[features];
    if (!distribution)
    {
        distribution = std::make_unique<Distribution>(features);
    }
    return *distribution;
}

// Binds the feature to the view's one marker and counts the rows. Fetching to the end matters:
// Windows Installer lets a view be executed again without closing it only once all its rows have
// been fetched.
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
    Distribution& distribution = TheDistribution(static_cast<int>(state.range(0)));
    if (!distribution.installed)
    {
        state.SkipWithError("cannot seed the product");
        return;
    }
    // Opened outside the timed loop, so only the questions are measured, not the opening of the
    // package.
    const MsiSmartPtr<MsiDatabase> database = MsiDatabase::Open(distribution.package.windowsPath.c_str());
    for (auto _ : state)
    {
        // A fresh cache for each iteration, so every pass pays once for its first answers.
        CMsiQueryCache cache;
        int rows = 0;
        for (const std::u16string& feature : distribution.features)
        {
            cache.HasDisableDirectoryBrowseTable(database);
            cache.HasFakeFeatureLinkDistTables(database);
            // Each feature occurs once in a pass, so these lookups all miss and reach Windows
            // Installer; what the cache saves here is the repeated table checks and view
            // preparation.
            benchmark::DoNotOptimize(cache.QueryFeatureState(distribution.product.c_str(), feature.c_str()));
            if (cache.HasConditionTable(database))
            {
                rows += Drain(cache.GetConditionView(database), feature);
            }
            if (cache.HasFeatureDisplayTable(database))
            {
                rows += Drain(cache.GetFeatureDisplayView(database), feature);
            }
        }
        // One Condition row and one ZTFeatureDisplay row per feature: 500 features must yield
        // 1,000. A pass that finds fewer is reported as an error, not as a fast time.
        if (rows != 2 * distribution.count)
        {
            state.SkipWithError("rows went missing");
            return;
        }
    }
    // An item is one feature, so the rates of different sizes can be compared directly.
    state.SetItemsProcessed(state.iterations() * distribution.count);
}
BENCHMARK(PopulateThroughCache)->Unit(benchmark::kMillisecond)->Arg(500)->Arg(2000)->Arg(8000);

// The same pass asking the database and Windows Installer each time.
void PopulateWithoutCache(benchmark::State& state)
{
    Distribution& distribution = TheDistribution(static_cast<int>(state.range(0)));
    const MsiSmartPtr<MsiDatabase> database = MsiDatabase::Open(distribution.package.windowsPath.c_str());
    for (auto _ : state)
    {
        int rows = 0;
        for (const std::u16string& feature : distribution.features)
        {
            database->TableExists(u"ZTDisableDirectoryBrowse");
            database->TableExists(u"ZTFakeFeature");
            benchmark::DoNotOptimize(MsiQueryFeatureStateW(distribution.product.c_str(), feature.c_str()));
            if (database->TableExists(u"Condition"))
            {
                // A new view is prepared for every feature and released after its rows are read:
                // with the one below that makes 1,000 views for 500 features, against 2 in the
                // cached pass.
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
        if (rows != 2 * distribution.count)
        {
            state.SkipWithError("rows went missing");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * distribution.count);
}
BENCHMARK(PopulateWithoutCache)->Unit(benchmark::kMillisecond)->Arg(500)->Arg(2000)->Arg(8000);

// Re-applying the install level from the UI: every answer is already in the cache.
void RepeatPassOnWarmCache(benchmark::State& state)
{
    Distribution& distribution = TheDistribution(static_cast<int>(state.range(0)));
    const MsiSmartPtr<MsiDatabase> database = MsiDatabase::Open(distribution.package.windowsPath.c_str());
    // Lives across all iterations, unlike the cache in the populate pass.
    CMsiQueryCache cache;
    // Filled before timing starts, so the state lookups in the loop find their entries and do not
    // reach Windows Installer.
    for (const std::u16string& feature : distribution.features)
    {
        cache.QueryFeatureState(distribution.product.c_str(), feature.c_str());
    }
    cache.HasConditionTable(database);
    for (auto _ : state)
    {
        for (const std::u16string& feature : distribution.features)
        {
            benchmark::DoNotOptimize(cache.HasConditionTable(database));
            benchmark::DoNotOptimize(cache.QueryFeatureState(distribution.product.c_str(), feature.c_str()));
            // The view is only handed out, not executed, so no row is read in this loop.
            benchmark::DoNotOptimize(cache.GetConditionView(database));
        }
    }
    state.SetItemsProcessed(state.iterations() * distribution.count);
}
BENCHMARK(RepeatPassOnWarmCache)->Unit(benchmark::kMicrosecond)->Arg(2000);

}  // namespace
