// Opening a large package and walking its Feature/FeatureComponents/Component join, as the
// feature model does for every part of a distribution.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "msiquery.h"
#include "testsupport/packages/PackageBuilder.h"

namespace
{

constexpr int kFeatures = 2000;
constexpr int kComponents = 10000;

const testsupport::Package& LargePackage()
{
    static const auto builder = std::make_unique<testsupport::PackageBuilder>();  // removed at exit
    static const testsupport::Package package = []
    {
        const auto folder = builder->Folder() / "large";
        testsupport::WriteLargePackageIdt(folder, kFeatures, kComponents);
        return builder->FromIdt(folder);
    }();
    return package;
}

void OpenAndWalkJoin(benchmark::State& state)
{
    const testsupport::Package& package = LargePackage();
    for (auto _ : state)
    {
        MSIHANDLE db = 0;
        if (MsiOpenDatabaseW(package.windowsPath.c_str(), MSIDBOPEN_READONLY, &db) != ERROR_SUCCESS)
        {
            state.SkipWithError("cannot open the package");
            return;
        }
        MSIHANDLE view = 0;
        MsiDatabaseOpenViewW(
            db,
            u"SELECT `Feature`.`Feature`, `Component`.`Component`, `Component`.`ComponentId` "
            u"FROM `Feature`, `FeatureComponents`, `Component` "
            u"WHERE `Feature`.`Feature` = `FeatureComponents`.`Feature_` "
            u"AND `FeatureComponents`.`Component_` = `Component`.`Component`",
            &view);
        MsiViewExecute(view, 0);
        int rows = 0;
        MSIHANDLE row = 0;
        while (MsiViewFetch(view, &row) == ERROR_SUCCESS)
        {
            benchmark::DoNotOptimize(MsiRecordGetFieldCount(row));
            MsiCloseHandle(row);
            ++rows;
        }
        MsiCloseHandle(view);
        MsiCloseHandle(db);
        if (rows != kComponents)
        {
            state.SkipWithError("the join lost rows");
            return;
        }
        state.counters["rows"] = rows;
    }
}
BENCHMARK(OpenAndWalkJoin)->Unit(benchmark::kMillisecond);

}  // namespace

// The feature model's other habit: one prepared view, executed per feature with a parameter.
void ComponentsPerFeature(benchmark::State& state)
{
    const testsupport::Package& package = LargePackage();
    MSIHANDLE db = 0;
    if (MsiOpenDatabaseW(package.windowsPath.c_str(), MSIDBOPEN_READONLY, &db) != ERROR_SUCCESS)
    {
        state.SkipWithError("cannot open the package");
        return;
    }
    MSIHANDLE view = 0;
    MsiDatabaseOpenViewW(db, u"SELECT `Component_` FROM `FeatureComponents` WHERE `Feature_` = ?", &view);
    MSIHANDLE parameter = MsiCreateRecord(1);
    for (auto _ : state)
    {
        int rows = 0;
        for (int f = 0; f < kFeatures; f += 10)
        {
            const std::u16string name = u"F" + [f]
            {
                const std::string digits = std::to_string(f);
                return std::u16string(digits.begin(), digits.end());
            }();
            MsiRecordSetStringW(parameter, 1, name.c_str());
            MsiViewExecute(view, parameter);
            MSIHANDLE row = 0;
            while (MsiViewFetch(view, &row) == ERROR_SUCCESS)
            {
                MsiCloseHandle(row);
                ++rows;
            }
        }
        state.counters["rows"] = rows;
    }
    MsiCloseHandle(parameter);
    MsiCloseHandle(view);
    MsiCloseHandle(db);
}
BENCHMARK(ComponentsPerFeature)->Unit(benchmark::kMillisecond);
