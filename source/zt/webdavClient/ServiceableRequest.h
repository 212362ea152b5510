#pragma once
// A processor's whole view of one request it was lent: the parameters, the connection borrowed for
// it, its deadline and abort flag, and the ways back to the caller. Everything it answers comes from
// the request at the moment of the call; it keeps only the times of the run.
#include <cstdint>
#include <memory>

#include "Request.h"
#include "ResourcePool.h"
#include "Session.h"

namespace zt::webdav
{

class ServiceableRequest
{
public:
    // The run's duration counts from here. `session` gives the settings the parameters carry; a
    // request completed without being processed has neither session nor connection.
    ServiceableRequest(std::shared_ptr<Request> request, IResource* connection,
                       std::shared_ptr<const Session> session = nullptr);
    ServiceableRequest(const ServiceableRequest&) = delete;
    ServiceableRequest& operator=(const ServiceableRequest&) = delete;

    IResource* GetConnection() const;
    int32_t GetRequestType() const;
    // The session's settings (left as passed without a session) and the run's parameters.
    void GetParams(SessionSettings* settings, RequestParameters* parameters) const;
    uint32_t GetHandle() const;
    bool ShouldTimeout() const;
    // Milliseconds left (at least 0), or -1 without a deadline.
    int64_t GetTimeoutMSecs() const;
    bool ShouldAbort() const;

    // Completes the request with the milliseconds since this object was made.
    void ReportCompletionWithData(int32_t code, const void* data, uint32_t length);
    // -1 asks the processing to stop.
    int32_t ReportProgress(uint32_t completed, uint32_t total, int32_t statusCode);
    int32_t DeliverNextBufferOfDownload(const void* data, uint32_t length);
    // An upload's next bytes from the caller; 0 at the end or without an upload callback.
    uint32_t GetNextBufferToUpload(void* buffer, uint32_t length);
    bool HasUploadCallback() const;

private:
    const std::shared_ptr<Request> m_request;
    const std::shared_ptr<const Session> m_session;
    IResource* const m_connection;
    const uint32_t m_startMs;
    uint32_t m_endMs = 0;
};

}  // namespace zt::webdav
