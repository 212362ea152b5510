#pragma once
// Performs the requests one service thread takes. The base simulates the work without a server:
// a random run time with progress, then success for every known request type; processors that talk
// to a server replace ProcessRequest.
#include <cstdint>

#include "ServiceableRequest.h"

namespace zt::webdav
{

class RequestProcessor
{
public:
    // `handle`: the owning service thread's, which also spreads the simulated run times.
    explicit RequestProcessor(int32_t handle);
    virtual ~RequestProcessor();
    RequestProcessor(const RequestProcessor&) = delete;
    RequestProcessor& operator=(const RequestProcessor&) = delete;

    virtual void ProcessRequest(ServiceableRequest& request);

protected:
    const int32_t m_handle;
};

}  // namespace zt::webdav
