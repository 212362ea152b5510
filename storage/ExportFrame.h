#pragma once
// What every export shares: its visibility, the barrier that keeps exceptions inside, and the
// mapping of engine codes to statuses by the export's table.
#include <cstdint>
#include <initializer_list>
#include <utility>

#include "GvStorageBlocks.h"
#include "qrsex.h"

#define GVS_EXPORT extern "C" __attribute__((visibility("default")))

namespace gvstorage
{

using CodeTable = std::initializer_list<std::pair<int32_t, int32_t>>;

inline int32_t MapCode(CodeTable table, int32_t code)
{
    for (const auto& [engine, status] : table)
    {
        if (engine == code)
        {
            return status;
        }
    }
    return kGeneralFailure;
}

// Nothing leaves an export: any failure the engine work did not map is a general failure.
template <class F>
int32_t Barrier(F&& body) noexcept
{
    try
    {
        return body();
    }
    catch (...)
    {
        return kGeneralFailure;
    }
}

// Engine work whose engine exceptions become the export's statuses.
template <class F>
int32_t EngineWork(CodeTable table, F&& body)
{
    try
    {
        return body();
    }
    catch (const zt::qrs::Exception& e)
    {
        return MapCode(table, e.Code());
    }
}

}  // namespace gvstorage
