#include "toolbox/ProcessObjects.h"

#include "toolbox/OutputInternals.h"
#include "toolbox/TavoOutputData.h"

namespace TavoToolbox
{

OutputHolder::~OutputHolder()
{
    if (owned && data != nullptr)
    {
        owned = false;
        // At exit a log that cannot be written is reported, never thrown.
        Internal::CloseDebugLog(data, Internal::FlushFailure::Report);
        delete data;
        data = nullptr;
    }
}

ProcessObjects& ProcessObjects::Get()
{
    static ProcessObjects objects;
    return objects;
}

namespace
{
// Builds the objects before the program's entry point runs.
[[maybe_unused]] const bool g_built = (ProcessObjects::Get(), true);
}  // namespace

}  // namespace TavoToolbox
