#include "DavTrace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "MyTraceLogger.h"

namespace zt::webdav
{
namespace
{
std::atomic<traceengine::MyTraceLogger*> g_logger{nullptr};
}

void SetTraceLogger(traceengine::MyTraceLogger* logger)
{
    g_logger.store(logger);
}

void Trace(int32_t level, const char* tag, const char* format, ...)
{
    traceengine::MyTraceLogger* const logger = g_logger.load();
    if (!logger || !logger->IsEnabled(level))
    {
        return;
    }
    char message[traceengine::MyTraceLogger::kLineLimit + 1];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    logger->Trace(level, tag, "%s", message);
}

void TraceError(const char* tag, const char* format, ...)
{
    traceengine::MyTraceLogger* const logger = g_logger.load();
    if (!logger)
    {
        return;
    }
    char message[traceengine::MyTraceLogger::kLineLimit + 1];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    logger->TraceError(tag, "%s", message);
}

}  // namespace zt::webdav
