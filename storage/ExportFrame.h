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

// Reading a property means the same statuses to the generic getters and the typed ones.
inline const CodeTable kPropertyGetCodes = {
    {-4112, kObjectGone},      {-4110, kPropertyMissing}, {-4108, kPropertyMissing}, {-1601, kNotDefined},
    {-1500, kPropertyMissing}, {-1304, kObjectGone},      {-1100, kReadFailed},      {-501, kNoValue}};
// The same for a run of values, whose reading can fail on its own.
inline const CodeTable kRunGetCodes = {
    {-4112, kObjectGone},      {-4110, kPropertyMissing}, {-4108, kPropertyMissing},
    {-2105, kArrayReadFailed}, {-1601, kNotDefined},      {-1500, kPropertyMissing},
    {-1304, kObjectGone},      {-1100, kReadFailed},      {-501, kNoValue}};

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
