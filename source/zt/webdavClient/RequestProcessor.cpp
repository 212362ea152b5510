/*
 * Simulates the work of a WebDAV operation for a service thread. A run lasts a random time, during
 * which it reports progress and watches for a time-out or an abort. Once that time is over it
 * reads the session settings and parameters, traces them, and completes the request without data.
 */
#include "RequestProcessor.h"

#include <cstdlib>

#include "DavTrace.h"
#include "RemotePath.h"
#include "windows.h"

namespace zt::webdav
{

RequestProcessor::RequestProcessor(int32_t handle) : m_handle(handle)
{
    TraceInOut scope(17, "RequestProcessor::RequestProcessor");
}

RequestProcessor::~RequestProcessor()
{
    TraceInOut scope(17, "RequestProcessor::~RequestProcessor");
}

void RequestProcessor::ProcessRequest(ServiceableRequest& request)
{
    constexpr const char* kTag = "RequestProcessor::ProcessRequest";
    TraceInOut scope(17, kTag);
    const uint32_t first = GetTickCount();
    // With handle 1 the divisor is 504, so the run lasts 0 to 503 ms; a higher handle widens the
    // range.
    const uint32_t runMs = static_cast<uint32_t>(rand()) % static_cast<uint32_t>(m_handle + 503);
    uint32_t now = first;
    // Compared as elapsed time, so that the wrap of the 32-bit clock does not end the run early.
    for (uint32_t i = 0; now - first < runMs;)
    {
        if (request.ShouldTimeout() || request.ReportProgress(++i, 100, 0) == -1)
        {
            break;
        }
        Sleep(10);
        now = GetTickCount();
    }
    // Asked again because the loop also ends on elapsed time or a refused progress report, and
    // only a passed deadline completes with 56.
    if (request.ShouldTimeout())
    {
        request.ReportCompletionWithData(56, nullptr, 0);
    }
    else
    {
        SessionSettings settings;
        RequestParameters parameters;
        request.GetParams(&settings, &parameters);
        Trace(16, kTag,
              "h=%lu, cookieFile='%s', verifySSLServer=%s, baseUrl='%s', username='%s', password=<masked>, "
              "p1='%s', p2='%s', overwrite=%s",
              static_cast<unsigned long>(m_handle), settings.cookieFile.c_str(),
              settings.verifyServer ? "true" : "false", UrlForTrace(settings.baseUrl).c_str(),
              settings.userName.c_str(), parameters.first.c_str(), parameters.second.c_str(),
              parameters.overwrite ? "true" : "false");
        // A type outside this range is not completed here; the service thread then completes the
        // request with DAV_STATUS_UNEXPECTED.
        if (parameters.type >= DAV_REQTYPE_IS_DAV_RESOURCE && parameters.type <= DAV_REQTYPE_DELETE)
        {
            request.ReportCompletionWithData(0, nullptr, 0);
        }
    }
    Trace(16, kTag, "h=%-2d  Request %lu  Duration=%lu", static_cast<int>(m_handle),
          static_cast<unsigned long>(request.GetHandle()), static_cast<unsigned long>(now - first));
}

}  // namespace zt::webdav
