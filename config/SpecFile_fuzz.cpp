// Any bytes as a spec file: read whole, every answer asked. Problems must end as the spec file's
// error, never as crashes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/CSpecFileProcessor.h"
#include "config/ConfigTestSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static DistributionFolder folder("specfuzz");
    folder.Write("answers.ini", std::string(reinterpret_cast<const char*>(data), size));
    ConfigTestHost host;
    CConfigInfo config(host);
    CSpecFileProcessor spec(&config);
    spec.LoadSpecFileInfo((folder.Root() + u"answers.ini").c_str());
    for (const auto& [feature, state] : spec.GetFeatureStates())
    {
        int answer = 0;
        bool disallow = false;
        spec.GetFeatureState(feature.c_str(), answer, disallow);
    }
    for (int page = 0; page <= 19; ++page)
    {
        spec.IsPageDisabled(page);
    }
    try
    {
        spec.ThrowIfErrors();
    }
    catch (const SpecFileErrors& error)
    {
        error.GetUserMessage();
    }
    return 0;
}
