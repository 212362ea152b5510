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

}  // namespace zt::webdav
