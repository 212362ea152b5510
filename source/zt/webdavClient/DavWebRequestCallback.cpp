#include "DavWebRequestCallback.h"

namespace zt::webdav
{

void DavWebRequestCallback::ReportProgress(int32_t completed, int32_t total)
{
    m_request.ReportProgress(static_cast<uint32_t>(completed), static_cast<uint32_t>(total), 0);
}

bool DavWebRequestCallback::IsAborted()
{
    return m_request.ShouldAbort();
}

}  // namespace zt::webdav
