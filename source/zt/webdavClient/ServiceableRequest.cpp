#include "ServiceableRequest.h"

#include "DavTrace.h"
#include "windows.h"

namespace zt::webdav
{

ServiceableRequest::ServiceableRequest(std::shared_ptr<Request> request, IResource* connection,
                                       std::shared_ptr<const Session> session)
    : m_request(std::move(request)),
      m_session(std::move(session)),
      m_connection(connection),
      m_startMs(GetTickCount())
{
    TraceInOut scope(15, "ServiceableRequest::ServiceableRequest");
}

IResource* ServiceableRequest::GetConnection() const
{
    TraceInOut scope(15, "ServiceableRequest::GetConnection");
    return m_connection;
}

int32_t ServiceableRequest::GetRequestType() const
{
    TraceInOut scope(15, "ServiceableRequest::GetRequestType");
    return m_request->GetRequestType();
}

void ServiceableRequest::GetParams(SessionSettings* settings, RequestParameters* parameters) const
{
    TraceInOut scope(15, "ServiceableRequest::GetParams");
    if (m_session)
    {
        *settings = m_session->GetSettings();
    }
    *parameters = m_request->SvcGetParameters();
}

uint32_t ServiceableRequest::GetHandle() const
{
    TraceInOut scope(15, "ServiceableRequest::GetHandle");
    return m_request->GetHandle();
}

bool ServiceableRequest::ShouldTimeout() const
{
    TraceInOut scope(15, "ServiceableRequest::ShouldTimeout");
    return m_request->ShouldTimeOut();
}

int64_t ServiceableRequest::GetTimeoutMSecs() const
{
    TraceInOut scope(15, "ServiceableRequest::GetTimeoutMSecs");
    return m_request->GetTimeoutMSecs();
}

bool ServiceableRequest::ShouldAbort() const
{
    TraceInOut scope(15, "ServiceableRequest::ShouldAbort");
    return m_request->IsAbortRequested();
}

void ServiceableRequest::ReportCompletionWithData(int32_t code, const void* data, uint32_t length)
{
    TraceInOut scope(15, "ServiceableRequest::ReportCompletionWithData");
    m_endMs = GetTickCount();
    m_request->SvcReportCompletion(code, m_endMs - m_startMs, data, length);
}

int32_t ServiceableRequest::ReportProgress(uint32_t completed, uint32_t total, int32_t statusCode)
{
    TraceInOut scope(15, "ServiceableRequest::ReportProgress");
    return m_request->SvcReportProgress(completed, total, statusCode);
}

int32_t ServiceableRequest::DeliverNextBufferOfDownload(const void* data, uint32_t length)
{
    TraceInOut scope(15, "ServiceableRequest::DeliverNextBufferOfDownload");
    return m_request->SvcDeliverNextBufferOfDownload(data, length);
}

uint32_t ServiceableRequest::GetNextBufferToUpload(void* buffer, uint32_t length)
{
    TraceInOut scope(15, "ServiceableRequest::GetNextBufferToUpload");
    return m_request->SvcGetNextBufferToUpload(buffer, length);
}

bool ServiceableRequest::HasUploadCallback() const
{
    TraceInOut scope(15, "ServiceableRequest::HasUploadCallback");
    return m_request->SvcHasUploadCallback();
}

}  // namespace zt::webdav
