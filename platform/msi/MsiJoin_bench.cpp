// Opening a large package and walking its Feature/FeatureComponents/Component join, as the
// feature model does for every part of a distribution.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "msiquery.h"
#include "testsupport/packages/PackageBuilder.h"

namespace
{

// The component count is also the number of rows the full join must return.
constexpr int kFeatures = 2000;
constexpr int kComponents = 10000;

// Builds the package on the first call and returns the same one afterwards. The benchmarks call
// this before their timed loops, so writing the package is not part of the measured time.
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

// Ends right after WHERE and its space, so the conditions can be appended either bare or in
// brackets.
constexpr const char16_t* kJoinColumns =
    u"SELECT `Feature`.`Feature`, `Component`.`Component`, `Component`.`ComponentId` "
    u"FROM `Feature`, `FeatureComponents`, `Component` WHERE ";
constexpr const char16_t* kJoinConditions =
    u"`Feature`.`Feature` = `FeatureComponents`.`Feature_` "
    u"AND `FeatureComponents`.`Component_` = `Component`.`Component`";

// Times a whole round trip in each iteration: open the database, prepare and execute the view,
// fetch every row, close everything. The two join benchmarks differ only in the SQL they pass in.
void OpenAndWalk(benchmark::State& state, const std::u16string& sql)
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
        // The results of opening and executing the view are not tested here; a view that yields no
        // rows is caught by the row count below.
        MSIHANDLE view = 0;
        MsiDatabaseOpenViewW(db, sql.c_str(), &view);
        MsiViewExecute(view, 0);
        int rows = 0;
        MSIHANDLE row = 0;
        while (MsiViewFetch(view, &row) == ERROR_SUCCESS)
        {
            benchmark::DoNotOptimize(MsiRecordGetFieldCount(row));
            // Each fetched row comes with its own handle. Closing it inside the loop keeps 10000
            // handles from piling up in every iteration.
            MsiCloseHandle(row);
            ++rows;
        }
        MsiCloseHandle(view);
        MsiCloseHandle(db);
        // A faster join that drops or repeats rows must not pass as an improvement, so any count
        // other than 10000 ends the benchmark with an error.
        if (rows != kComponents)
        {
            state.SkipWithError("the join lost rows");
            return;
        }
        // Assigned, not added, so the counter shows the rows of one walk however many iterations
        // run.
        state.counters["rows"] = rows;
    }
}

void OpenAndWalkJoin(benchmark::State& state)
{
    OpenAndWalk(state, std::u16string(kJoinColumns) + kJoinConditions);
}
BENCHMARK(OpenAndWalkJoin)->Unit(benchmark::kMillisecond);

// The anchor: the same join as libmsi runs it (conditions in brackets never reach our layer).
void OpenAndWalkJoinByLibmsi(benchmark::State& state)
{
    OpenAndWalk(state, std::u16string(kJoinColumns) + u"(" + kJoinConditions + u")");
}
// Runs exactly one iteration instead of letting the library pick a count.
BENCHMARK(OpenAndWalkJoinByLibmsi)->Unit(benchmark::kMillisecond)->Iterations(1);

// The name is plain ASCII, so widening it char by char gives valid UTF-16: 10 becomes F10.
std::u16string FeatureName(int feature)
{
    const std::string digits = "F" + std::to_string(feature);
    return std::u16string(digits.begin(), digits.end());
}

// Executes the view for every tenth feature and answers the rows fetched in all.
int RowsForEveryTenthFeature(MSIHANDLE view, MSIHANDLE parameter)
{
    int rows = 0;
    // With 2000 features this makes 200 executions, for F0, F10 and so on up to F1990.
    for (int f = 0; f < kFeatures; f += 10)
    {
        MsiRecordSetStringW(parameter, 1, FeatureName(f).c_str());
        MsiViewExecute(view, parameter);
        MSIHANDLE row = 0;
        // Fetching to the end also finishes the result set, which lets the same view be executed
        // again without closing it first.
        while (MsiViewFetch(view, &row) == ERROR_SUCCESS)
        {
            MsiCloseHandle(row);
            ++rows;
        }
    }
    return rows;
}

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
    // One field for the single question mark in the query; the record is refilled for each feature
    // instead of being created anew.
    MSIHANDLE parameter = MsiCreateRecord(1);
    for (auto _ : state)
    {
        // Only binding, executing and fetching are timed, since the database and view are opened
        // once before the loop.
        const int rows = RowsForEveryTenthFeature(view, parameter);
        state.counters["rows"] = rows;
    }
    MsiCloseHandle(parameter);
    MsiCloseHandle(view);
    MsiCloseHandle(db);
}
BENCHMARK(ComponentsPerFeature)->Unit(benchmark::kMillisecond);

// A join prepared once and executed per feature, as the feature model asks for each feature's menu.
void JoinPerFeature(benchmark::State& state)
{
    const testsupport::Package& package = LargePackage();
    MSIHANDLE db = 0;
    if (MsiOpenDatabaseW(package.windowsPath.c_str(), MSIDBOPEN_READONLY, &db) != ERROR_SUCCESS)
    {
        state.SkipWithError("cannot open the package");
        return;
    }
    MSIHANDLE view = 0;
    // The feature parameter narrows the join to one feature per execution, and the ORDER BY makes
    // sorting part of the measured work.
    MsiDatabaseOpenViewW(
        db,
        u"SELECT `Component`.`Component`, `Component`.`ComponentId` FROM `FeatureComponents`, "
        u"`Component` WHERE `FeatureComponents`.`Component_` = `Component`.`Component` AND "
        u"`FeatureComponents`.`Feature_` = ? ORDER BY `Component`.`Component`",
        &view);
    MSIHANDLE parameter = MsiCreateRecord(1);
    for (auto _ : state)
    {
        const int rows = RowsForEveryTenthFeature(view, parameter);
        // Checks only that something matched over all 200 executions, not that the total is right.
        if (rows == 0)
        {
            state.SkipWithError("the join found nothing");
            return;
        }
        state.counters["rows"] = rows;
    }
    MsiCloseHandle(parameter);
    MsiCloseHandle(view);
    MsiCloseHandle(db);
}
BENCHMARK(JoinPerFeature)->Unit(benchmark::kMillisecond);

}  // namespace
