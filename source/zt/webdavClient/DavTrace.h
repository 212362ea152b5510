#pragma once
// The client's process-wide trace logger "dav-client", alive while the Manager is.
#include <cstdint>

namespace zt::traceengine
{
class MyTraceLogger;
}

namespace zt::webdav
{

void SetTraceLogger(traceengine::MyTraceLogger* logger);

// Nothing happens while there is no logger. Texts are formatted as printf does.
void Trace(int32_t level, const char* tag, const char* format, ...) __attribute__((format(printf, 3, 4)));
void TraceError(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));

// "In" when made and "Out" when it goes, at the level (the logger's tag number) of the operation.
class TraceInOut
{
public:
    TraceInOut(int32_t level, const char* tag) : m_level(level), m_tag(tag) { Trace(m_level, m_tag, "In"); }
    ~TraceInOut() { Trace(m_level, m_tag, "Out"); }
    TraceInOut(const TraceInOut&) = delete;
    TraceInOut& operator=(const TraceInOut&) = delete;

private:
    int32_t m_level;
    const char* m_tag;
};

}  // namespace zt::webdav
