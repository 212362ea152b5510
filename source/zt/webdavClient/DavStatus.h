#pragma once
// The client's own statuses (negative) besides the transfer codes requests complete with.
#include <cstdint>

namespace zt::webdav
{

enum DavStatus : int32_t
{
    DAV_STATUS_OK = 0,
    DAV_STATUS_INVALID_SESSION = -124001,
    DAV_STATUS_INVALID_REQUEST = -124002,
    DAV_STATUS_REQUEST_IN_PROGRESS = -124003,
    DAV_STATUS_NOT_RUNNING = -124004,
    DAV_STATUS_NOT_DAV = -124107,  // an OPTIONS answer without a DAV header
    DAV_STATUS_SESSION_HAS_REQUESTS = -124108,
    DAV_STATUS_UNEXPECTED = -124201,
};

// What an export's own argument checks return.
inline constexpr int32_t kDavBadArgument = -1;

}  // namespace zt::webdav
