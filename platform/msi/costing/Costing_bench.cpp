// Costing large packages of 500, 2,000 and 8,000 features (five components each): the three costing
// steps, then every feature's state set in pre-order and the whole product's costs, as the feature
// page does after each change. The pass grows linearly with the package.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

#include "msi/Condition.h"
#include "msi/MsiDatabase.h"
#include "msi/MsiHandles.h"
#include "msi/costing/CostingModel.h"
#include "testsupport/packages/PackageBuilder.h"

namespace
{

constexpr int kComponentsPerFeature = 5;

// The library calls a benchmark function several times per size while it settles the iteration
// count, so each package is built once and kept. The returned reference stays valid as other sizes
// are added, since a std::map never moves its elements.
const testsupport::Package& LargePackage(int features)
{
    static const auto builder = std::make_unique<testsupport::PackageBuilder>();  // removed at exit
    static std::map<int, testsupport::Package> packages;
    const auto found = packages.find(features);
    if (found != packages.end())
    {
        return found->second;
    }
    const auto folder = builder->Folder() / ("large" + std::to_string(features));
    // 8,000 features make 40,000 components.
    testsupport::WriteLargePackageIdt(folder, features, features * kComponentsPerFeature);
    return packages.emplace(features, builder->FromIdt(folder)).first->second;
}

// Serves the model as both property store and condition evaluator: conditions read the same map
// that SetProperty writes, so they see what costing has put there. An unknown name reads as empty
// text.
class Host : public winplatform::msi::CostingHost, public winplatform::msi::ConditionContext
{
public:
    std::u16string GetProperty(std::u16string_view name) const override
    {
        const auto found = properties.find(std::u16string(name));
        return found == properties.end() ? std::u16string() : found->second;
    }
    void SetProperty(std::u16string_view name, std::u16string_view value) override
    {
        properties[std::u16string(name)] = value;
    }
    MSICONDITION EvaluateCondition(std::u16string_view condition) override
    {
        return winplatform::msi::EvaluateCondition(condition, *this);
    }
    void Log(std::u16string_view) override {}
    std::u16string Property(std::u16string_view name) const override { return GetProperty(name); }

    std::map<std::u16string, std::u16string> properties{{u"ROOTDRIVE", u"C:\\"}, {u"INSTALLLEVEL", u"1"}};
};

void CostLargePackage(benchmark::State& state)
{
    const int features = static_cast<int>(state.range(0));
    const testsupport::Package& package = LargePackage(features);
    MSIHANDLE handle = 0;
    if (MsiOpenDatabaseW(package.windowsPath.c_str(), MSIDBOPEN_READONLY, &handle) != ERROR_SUCCESS)
    {
        state.SkipWithError("cannot open the package");
        return;
    }
    // Opened once, outside the timed loop, and shared by the passes: opening the file is not
    // measured.
    const auto database = winplatform::msi::LookupMsiHandleAs<winplatform::msi::Database>(handle);
    for (auto _ : state)
    {
        // A new host and model per pass, or the feature requests and properties of one pass would
        // carry over into the next. The host comes first so that it outlives the model that refers
        // to it.
        Host host;
        winplatform::msi::CostingModel model(database, host);
        if (model.CostInitialize() != ERROR_SUCCESS || model.FileCost() != ERROR_SUCCESS ||
            model.CostFinalize() != ERROR_SUCCESS)
        {
            state.SkipWithError("costing failed");
            // Leaves the loop, not the function, so the handle is still closed.
            break;
        }
        for (int f = 0; f < features; ++f)
        {
            // The names are ASCII, so widening them char by char gives valid UTF-16.
            const std::string name = "F" + std::to_string(f);
            model.SetFeatureState(std::u16string(name.begin(), name.end()), INSTALLSTATE_LOCAL);
        }
        std::vector<winplatform::msi::DriveCost> costs;
        model.ComponentCosts({}, INSTALLSTATE_UNKNOWN, costs);
        int cost = 0;
        model.GetFeatureCost(u"F0", 1, INSTALLSTATE_UNKNOWN, cost);
        benchmark::DoNotOptimize(cost);
    }
    MsiCloseHandle(handle);
}
// Each size is four times the one before, so linear growth shows as about four times the time per
// step.
BENCHMARK(CostLargePackage)->Unit(benchmark::kMillisecond)->Arg(500)->Arg(2000)->Arg(8000);

}  // namespace
