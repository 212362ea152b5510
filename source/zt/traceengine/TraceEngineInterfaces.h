#pragma once
// The maker's trace engine as its clients call it: two counted interfaces handed out by the
// engine library's "_GetInterface@8" (version 2000 the engine, 1000 its configuration).
#include <cstdint>

#include "SharedLibrary.h"

namespace zt::traceengine
{

struct TraceEntry
{
    uint32_t stamp[4];  // 128-bit absolute time
    uint32_t used;      // bytes of text in use
    char text[512];
};

class ITraceEngine2 : public hvx::osdep::IRefCounted
{
public:
    static constexpr int32_t kVersion = 2000;
    virtual void Submit(TraceEntry* entry) = 0;
    virtual TraceEntry* GetFreeEntry() = 0;  // null when none is free
    virtual bool ShowTagNames() = 0;
    virtual void GetConfigurationFolder(char16_t* buffer, uint32_t capacity) = 0;
    virtual void ReportNoFreeEntry() = 0;

protected:
    ~ITraceEngine2() = default;
};

class ITraceEngineConfiguration : public hvx::osdep::IRefCounted
{
public:
    static constexpr int32_t kVersion = 1000;
    virtual void Configure() = 0;

protected:
    ~ITraceEngineConfiguration() = default;
};

}  // namespace zt::traceengine
