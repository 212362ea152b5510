// zt_traceengine: the maker's trace engine, as far as its clients use it. "_GetInterface@8" hands
// out the engine (version 2000) or its configuration interface (version 1000). Entries come from a
// fixed pool; a submitted entry's text is appended as one line to trace.log in the engine's own
// folder, which is also where its clients' .cfg files live.
//
// Knobs for tests: ZTTRACE_NO_FREE_ENTRY=1 empties the pool (each refusal is logged as
// "(no free entry)"); ZTTRACE_HIDE_TAG_NAMES=1 asks clients to leave tag names out.
#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>

#include "dllexports.h"
#include "files/PathMapping.h"

// The engine's interfaces as its clients declare them, under the same names, so that a checked
// build sees one type on both sides: two reference-counting slots first.
namespace zt::hvx
{
struct Status;  // the clients' status record; the engine writes only its leading code
}  // namespace zt::hvx

namespace zt::hvx::osdep
{
struct IRefCounted
{
    virtual int32_t AddRef() = 0;
    virtual int32_t Release() = 0;

protected:
    ~IRefCounted() = default;
};
}  // namespace zt::hvx::osdep

namespace zt::traceengine
{
struct TraceEntry
{
    uint32_t stamp[4];  // 128-bit absolute time
    uint32_t used;
    char text[512];
};

class ITraceEngine2 : public hvx::osdep::IRefCounted
{
public:
    virtual void Submit(TraceEntry* entry) = 0;
    virtual TraceEntry* GetFreeEntry() = 0;
    virtual bool ShowTagNames() = 0;
    virtual void GetConfigurationFolder(char16_t* buffer, uint32_t capacity) = 0;
    virtual void ReportNoFreeEntry() = 0;

protected:
    ~ITraceEngine2() = default;
};

class ITraceEngineConfiguration : public hvx::osdep::IRefCounted
{
public:
    virtual void Configure() = 0;

protected:
    ~ITraceEngineConfiguration() = default;
};
}  // namespace zt::traceengine

namespace
{

using zt::hvx::osdep::IRefCounted;
using zt::traceengine::ITraceEngine2;
using zt::traceengine::ITraceEngineConfiguration;
using zt::traceengine::TraceEntry;

struct StatusHead
{
    int32_t code;
};

bool Knob(const char* name)
{
    const char* const value = std::getenv(name);
    return value && std::strcmp(value, "1") == 0;
}

std::filesystem::path OwnFolder()
{
    Dl_info info{};
    dladdr(reinterpret_cast<void*>(&OwnFolder), &info);
    return std::filesystem::path(info.dli_fname ? info.dli_fname : ".").parent_path();
}

void AppendLine(const char* text, size_t length)
{
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    if (FILE* const file = std::fopen((OwnFolder() / "trace.log").c_str(), "ab"))
    {
        std::fwrite(text, 1, length, file);
        std::fputc('\n', file);
        std::fclose(file);
    }
}

class Engine final : public ITraceEngine2
{
public:
    int32_t AddRef() override { return ++m_references; }
    int32_t Release() override
    {
        const int32_t left = --m_references;
        if (left == 0)
        {
            delete this;
        }
        return left;
    }

    void Submit(TraceEntry* entry) override
    {
        const size_t used = std::min<size_t>(entry->used, sizeof(entry->text));
        AppendLine(entry->text, strnlen(entry->text, used));
        std::lock_guard lock(m_mutex);
        m_inUse[static_cast<size_t>(entry - m_pool.data())] = false;
    }

    TraceEntry* GetFreeEntry() override
    {
        if (Knob("ZTTRACE_NO_FREE_ENTRY"))
        {
            return nullptr;
        }
        std::lock_guard lock(m_mutex);
        for (size_t i = 0; i < m_pool.size(); ++i)
        {
            if (!m_inUse[i])
            {
                m_inUse[i] = true;
                m_pool[i] = TraceEntry{};
                return &m_pool[i];
            }
        }
        return nullptr;
    }

    bool ShowTagNames() override { return !Knob("ZTTRACE_HIDE_TAG_NAMES"); }

    void GetConfigurationFolder(char16_t* buffer, uint32_t capacity) override
    {
        const std::u16string folder = winplatform::WindowsPathFor(OwnFolder());
        if (capacity == 0)
        {
            return;
        }
        const size_t count = std::min<size_t>(folder.size(), capacity - 1);
        std::copy_n(folder.data(), count, buffer);
        buffer[count] = u'\0';
    }

    void ReportNoFreeEntry() override
    {
        static const char kText[] = "(no free entry)";
        AppendLine(kText, sizeof(kText) - 1);
    }

private:
    std::atomic<int32_t> m_references{1};
    std::mutex m_mutex;
    std::array<TraceEntry, 32> m_pool{};
    std::array<bool, 32> m_inUse{};
};

class Configuration final : public ITraceEngineConfiguration
{
public:
    int32_t AddRef() override { return ++m_references; }
    int32_t Release() override
    {
        const int32_t left = --m_references;
        if (left == 0)
        {
            delete this;
        }
        return left;
    }
    void Configure() override
    {
        static const char kText[] = "(configured)";
        AppendLine(kText, sizeof(kText) - 1);
    }

private:
    std::atomic<int32_t> m_references{1};
};

}  // namespace

extern "C" __attribute__((visibility("default"))) IRefCounted* TraceEngineGetInterface(
    int32_t version, zt::hvx::Status* record)
{
    auto* status = reinterpret_cast<StatusHead*>(record);
    switch (version)
    {
        case 2000:
            status->code = 0;
            return new Engine;
        case 1000:
            status->code = 0;
            return new Configuration;
        default:
            status->code = static_cast<int32_t>(0x80070057u);  // E_INVALIDARG
            return nullptr;
    }
}

DECLARE_NAMED_EXPORTS({"_GetInterface@8", "TraceEngineGetInterface"});
