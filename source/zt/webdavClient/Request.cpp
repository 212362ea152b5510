#include "Request.h"

#include "DavStatus.h"
#include "DavTrace.h"
#include "Session.h"
#include "windows.h"

namespace zt::webdav
{
namespace
{

std::atomic<uint32_t> g_nextRequestHandle{Request::kFirstHandle};

constexpr const char* kTypeNames[] = {
    "DAV_REQTYPE_NOT_SET",
    "DAV_REQTYPE_IS_DAV_RESOURCE",
    "DAV_REQTYPE_LIST_DIR_RESOURCE",
    "DAV_REQTYPE_LIST_DIR_TEXT",
    "DAV_REQTYPE_GET_INFO",
    "DAV_REQTYPE_CREATE_DIR",
    "DAV_REQTYPE_UPLOAD_FILE",
    "DAV_REQTYPE_UPLOAD_DATA",
    "DAV_REQTYPE_DOWNLOAD_FILE",
    "DAV_REQTYPE_DOWNLOAD_DATA",
    "DAV_REQTYPE_COPY",
    "DAV_REQTYPE_MOVE",
    "DAV_REQTYPE_DELETE",
};

constexpr const char* kStateNames[] = {
    "DAV_REQSTATE_INITIALIZED", "DAV_REQSTATE_QUEUED",   "DAV_REQSTATE_IN_PROGRESS",
    "DAV_REQSTATE_ABORTING",    "DAV_REQSTATE_COMPLETE",
};

}  // namespace

bool CompletesWithData(int32_t type)
{
    return type == DAV_REQTYPE_LIST_DIR_RESOURCE || type == DAV_REQTYPE_LIST_DIR_TEXT ||
           type == DAV_REQTYPE_GET_INFO;
}

const char* RequestTypeName(int32_t type)
{
    return type >= 0 && type < static_cast<int32_t>(std::size(kTypeNames)) ? kTypeNames[type] : "";
}

const char* RequestStateName(int32_t state)
{
    return state >= 0 && state < static_cast<int32_t>(std::size(kStateNames)) ? kStateNames[state] : "";
}

Request::Request(const Session& session)
    : m_handle(g_nextRequestHandle.fetch_add(1)),
      m_sessionHandle(session.GetHandle()),
      m_startMs(GetTickCount64()),
      m_timeoutMs(session.GetTimeout()),
      m_completionCode(DAV_STATUS_UNEXPECTED)
{
    Trace(5, "Request::Request", "h=%lu, session=%lu, status=%d", static_cast<unsigned long>(m_handle),
          static_cast<unsigned long>(m_sessionHandle), 0);
}

int32_t Request::GetRequestType() const
{
    std::lock_guard guard(m_lock);
    return m_parameters.type;
}

DavRequestState Request::GetState() const
{
    std::lock_guard guard(m_lock);
    return m_state;
}

int32_t Request::CompletionCode() const
{
    std::lock_guard guard(m_lock);
    return m_completionCode;
}

uint32_t Request::DurationOfLastRun() const
{
    TraceInOut scope(6, "Request::DurationOfLastRun");
    std::lock_guard guard(m_lock);
    Trace(5, "Request::DurationOfLastRun", "h=%lu, DurationLastRun=%lu msecs",
          static_cast<unsigned long>(m_handle), static_cast<unsigned long>(m_durationOfLastRun));
    return m_durationOfLastRun;
}

bool Request::ShouldTimeOut() const
{
    return m_timeoutMs != -1 && GetTickCount64() > m_startMs + static_cast<uint64_t>(m_timeoutMs);
}

int64_t Request::GetTimeoutMSecs() const
{
    if (m_timeoutMs == -1)
    {
        return -1;
    }
    const uint64_t deadline = m_startMs + static_cast<uint64_t>(m_timeoutMs);
    const uint64_t now = GetTickCount64();
    return now >= deadline ? 0 : static_cast<int64_t>(deadline - now);
}

void Request::Abort()
{
    TraceInOut scope(6, "Request::Abort");
    std::lock_guard guard(m_lock);
    Trace(5, "Request::Abort", "h=%lu, On entry, state=%s", static_cast<unsigned long>(m_handle),
          RequestStateName(m_state));
    if (m_state != DAV_REQSTATE_COMPLETE)
    {
        m_abortRequested = true;
    }
}

void Request::SetCallback_Completion(CompletionCallback callback)
{
    TraceInOut scope(6, "Request::SetCallback_Completion");
    std::lock_guard guard(m_lock);
    m_completion = callback;
    Trace(5, "Request::SetCallback_Completion", "h=%lu, completion_callback=%p",
          static_cast<unsigned long>(m_handle), reinterpret_cast<void*>(callback));
}

void Request::SetCallback_CompletionWithData(CompletionWithDataCallback callback)
{
    TraceInOut scope(6, "Request::SetCallback_CompletionWithData");
    std::lock_guard guard(m_lock);
    m_completionWithData = callback;
    Trace(5, "Request::SetCallback_CompletionWithData", "h=%lu, completion_callback_with_data=%p",
          static_cast<unsigned long>(m_handle), reinterpret_cast<void*>(callback));
}

void Request::SetCallback_Progress(ProgressCallback callback)
{
    TraceInOut scope(6, "Request::SetCallback_Progress");
    std::lock_guard guard(m_lock);
    m_progress = callback;
    Trace(5, "Request::SetCallback_Progress", "h=%lu, progress_callback=%p",
          static_cast<unsigned long>(m_handle), reinterpret_cast<void*>(callback));
}

void Request::SetCallback_UploadData(UploadDataCallback callback)
{
    TraceInOut scope(6, "Request::SetCallback_UploadData");
    std::lock_guard guard(m_lock);
    m_upload = callback;
    Trace(5, "Request::SetCallback_UploadData", "h=%lu, upload_callback=%p",
          static_cast<unsigned long>(m_handle), reinterpret_cast<void*>(callback));
}

void Request::SetCallback_DownloadData(DownloadDataCallback callback)
{
    TraceInOut scope(6, "Request::SetCallback_DownloadData");
    std::lock_guard guard(m_lock);
    m_download = callback;
    Trace(5, "Request::SetCallback_DownloadData", "h=%lu, download_callback=%p",
          static_cast<unsigned long>(m_handle), reinterpret_cast<void*>(callback));
}

void Request::ClearAllCallbacks()
{
    TraceInOut scope(6, "Request::ClearAllCallbacks");
    std::lock_guard guard(m_lock);
    m_completion = nullptr;
    m_completionWithData = nullptr;
    m_progress = nullptr;
    m_upload = nullptr;
    m_download = nullptr;
    Trace(5, "Request::ClearAllCallbacks", "Cleared All Callbacks");
}

int32_t Request::CurrentProgress(uint32_t* completed, uint32_t* total) const
{
    TraceInOut scope(6, "Request::CurrentProgress");
    std::lock_guard guard(m_lock);
    if (!m_progressKnown)
    {
        return -1;
    }
    if (completed)
    {
        *completed = m_progressCompleted;
    }
    if (total)
    {
        *total = m_progressTotal;
    }
    return 0;
}

int32_t Request::RunRequest(const std::shared_ptr<Request>& self, void* userData,
                            RequestParameters parameters, Queue queue, void* queueContext)
{
    TraceInOut scope(6, "Request::RunRequest");
    std::lock_guard guard(m_lock);
    if (m_state != DAV_REQSTATE_INITIALIZED || m_parameters.type != DAV_REQTYPE_NOT_SET)
    {
        TraceError("Request::RunRequest",
                   "Request in incorrect state to run new request.  Current state='%s'",
                   RequestStateName(m_state));
        return -1;
    }
    m_parameters = std::move(parameters);
    m_userData = userData;
    m_abortRequested = false;
    if (!queue(self, queueContext))
    {
        TraceError("Request::RunRequest", "QueueRequest failed.  status=%d", DAV_STATUS_NOT_RUNNING);
        SvcReportCompletion(DAV_STATUS_NOT_RUNNING, 0, nullptr, 0);
        return -2;
    }
    Trace(5, "Request::RunRequest", "h=%lu, %d, (%s) pUserdata=%p, p1='%s', p2='%s'",
          static_cast<unsigned long>(m_handle), m_parameters.type,
          m_parameters.overwrite ? "overwrite" : "don't overwrite", m_userData, m_parameters.first.c_str(),
          m_parameters.second.c_str());
    return 0;
}

void Request::SetState(DavRequestState state)
{
    TraceInOut scope(6, "Request::SetState");
    std::lock_guard guard(m_lock);
    Trace(5, "Request::SetState", "h=%lu, old_state=%s, state=%s", static_cast<unsigned long>(m_handle),
          RequestStateName(m_state), RequestStateName(state));
    m_state = state;
}

RequestParameters Request::SvcGetParameters() const
{
    TraceInOut scope(6, "Request::SvcGetParamString");
    std::lock_guard guard(m_lock);
    return m_parameters;
}

int32_t Request::SvcReportProgress(uint32_t completed, uint32_t total, int32_t statusCode)
{
    TraceInOut scope(6, "Request::SvcReportProgress");
    std::lock_guard guard(m_lock);
    m_progressKnown = true;
    m_progressCompleted = completed;
    m_progressTotal = total;
    if (m_progress)
    {
        m_progress(m_handle, m_parameters.type, completed, total, statusCode, m_userData);
    }
    const int32_t result = m_abortRequested ? -1 : 0;
    Trace(5, "Request::SvcReportProgress", "h=%lu, completed=%lu, total=%lu, statusCode=%d, retVal=%d %s",
          static_cast<unsigned long>(m_handle), static_cast<unsigned long>(completed),
          static_cast<unsigned long>(total), statusCode, result, result ? "(abort requested)" : "");
    return result;
}

uint32_t Request::SvcGetNextBufferToUpload(void* buffer, uint32_t length)
{
    TraceInOut scope(6, "Request::SvcGetNextBufferToUpload");
    std::lock_guard guard(m_lock);
    const uint32_t written = m_upload ? m_upload(m_handle, m_parameters.type, buffer, length, m_userData) : 0;
    Trace(5, "Request::SvcGetNextBufferToUpload", "h=%lu, pBuffer=%p, bufferLen=%lu, bytesWritten=%d",
          static_cast<unsigned long>(m_handle), buffer, static_cast<unsigned long>(length),
          static_cast<int>(written));
    // More than asked for would overrun libcurl's buffer: taken as the end.
    return written <= length ? written : 0;
}

bool Request::SvcHasUploadCallback() const
{
    std::lock_guard guard(m_lock);
    return m_upload != nullptr;
}

int32_t Request::SvcDeliverNextBufferOfDownload(const void* data, uint32_t length)
{
    TraceInOut scope(6, "Request::SvcDeliverNextBufferOfDownload");
    std::lock_guard guard(m_lock);
    Trace(5, "Request::SvcDeliverNextBufferOfDownload", "h=%lu, pBuffer=%p, bufferLen=%lu",
          static_cast<unsigned long>(m_handle), data, static_cast<unsigned long>(length));
    return m_download ? m_download(m_handle, m_parameters.type, data, length, m_userData) : 0;
}

void Request::SvcReportCompletion(int32_t code, uint32_t durationMs, const void* data, uint32_t count)
{
    TraceInOut scope(6, "Request::SvcReportCompletion");
    std::lock_guard guard(m_lock);
    m_completionCode = code;
    m_durationOfLastRun = durationMs;
    m_abortRequested = false;
    // The state turns complete only after the callback has returned, so that a waiter that sees
    // it may delete the request and free what the callback filled.
    if (m_parameters.withData)
    {
        if (m_completionWithData)
        {
            m_completionWithData(m_handle, m_parameters.type, code, data, count, m_userData);
        }
    }
    else if (m_completion)
    {
        m_completion(m_handle, m_parameters.type, code, m_userData);
    }
    Trace(5, "Request::SvcReportCompletion", "h=%lu, code=%d, datalen=%lu, duration=%lu msecs",
          static_cast<unsigned long>(m_handle), code, static_cast<unsigned long>(count),
          static_cast<unsigned long>(durationMs));
    m_state = DAV_REQSTATE_COMPLETE;
}

}  // namespace zt::webdav
