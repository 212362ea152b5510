#pragma once
// A component's trace logger: one-line messages handed to the maker's trace engine when it is
// installed and the message's tag is switched on in "<logger name>.cfg" beside the engine's other
// configuration files. Without the engine every call is a cheap no-op.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "DLLString.h"
#include "TraceEngineInterfaces.h"

namespace zt::traceengine
{

class TraceTag
{
public:
    TraceTag(const std::string& name, int32_t level, bool enabled);
    virtual ~TraceTag() = default;
    const char* Name() const { return m_name; }
    int32_t Level() const { return m_level; }
    bool Enabled() const { return m_enabled; }

private:
    char m_name[128];
    int32_t m_level;
    bool m_enabled;
};

class MyTraceLogger
{
public:
    static constexpr int32_t kTagCount = 256;
    static constexpr size_t kLineLimit = 511;

    // askConfiguration: let the engine's configuration interface run first.
    MyTraceLogger(const std::string& loggerName, bool askConfiguration);
    virtual ~MyTraceLogger();
    MyTraceLogger(const MyTraceLogger&) = delete;
    MyTraceLogger& operator=(const MyTraceLogger&) = delete;

    bool IsEnabled(int32_t tag) const;
    void Trace(int32_t tag, const char* function, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    void TraceError(const char* function, const char* format, ...) __attribute__((format(printf, 3, 4)));

    // The engine's installation folder: the registry's "installDir", else the shared folder's
    // TraceEngine.
    static hvx::DLLWString GetTraceEngineDir();

private:
    struct Engine;
    void Configure();
    void Send(const char* line);

    std::unique_ptr<std::array<std::unique_ptr<TraceTag>, kTagCount>> m_tags;
    std::string m_name;
    std::unique_ptr<Engine> m_engine;
    bool m_showTagNames = true;
    bool m_enabled = false;
};

}  // namespace zt::traceengine
