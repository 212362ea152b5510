// Filling the feature tree control from the large package's 2,000 features (the feature tree
// populated untimed), the items' pictures included, against its anchor in the same run: the
// feature tree's own population over the same package. The anchor and the package come from the
// model's benchmark, compiled in here so that both run on one machine and one package.
#include "model/FeatureTree_bench.cpp"

#include <memory>

#include "featureui/CFeatureTreeCtrl.h"

namespace
{

void BM_FeatureTreeCtrlLoad2000(benchmark::State& state)
{
    LargeDistribution& large = TheDistribution();
    QuietHost host{10};
    CWnd frame;
    if (!frame.CreateEx(0, nullptr, u"Features", WS_OVERLAPPEDWINDOW, 0, 0, 500, 400, nullptr, nullptr))
    {
        state.SkipWithError("no frame");
        return;
    }
    for (auto _ : state)
    {
        state.PauseTiming();
        auto distribution = std::make_unique<CDistribution>();
        distribution->SetSession(MsiSession::OpenPackage(large.package.windowsPath.c_str()));
        distribution->FeatureTreePopulate(host);
        // A new control each time: its image list starts empty, so every picture is composed.
        auto control = std::make_unique<CFeatureTreeCtrl>();
        control->Create(WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS, CRect(0, 0, 300, 300), &frame, 1001);
        state.ResumeTiming();
        const BOOL loaded = control->Load(distribution->GetFeatureTree());
        state.PauseTiming();
        if (!loaded || control->GetCount() != static_cast<UINT>(kFeatures))
        {
            state.SkipWithError("items went missing");
            return;
        }
        control.reset();
        distribution.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kFeatures);
    frame.DestroyWindow();
}
BENCHMARK(BM_FeatureTreeCtrlLoad2000)->Unit(benchmark::kMillisecond);

}  // namespace
