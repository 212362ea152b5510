#pragma once
// A transfer's progress reporter and abort check, both answered by the request it serves.
#include "ServiceableRequest.h"
#include "WebRequestInterfaces.h"

namespace zt::webdav
{

class DavWebRequestCallback : public virtual curlutils::IProgressReporter,
                              public virtual curlutils::IAbortable
{
public:
    explicit DavWebRequestCallback(ServiceableRequest& request) : m_request(request) {}

    // The request's answer is not needed here: an abort it asks for shows in IsAborted.
    void ReportProgress(int32_t completed, int32_t total) override;
    // True as soon as the caller has aborted the request; the transfer then ends with 363508.
    bool IsAborted() override;

private:
    ServiceableRequest& m_request;
};

}  // namespace zt::webdav
