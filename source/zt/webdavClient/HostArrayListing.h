#pragma once
// Puts a listing's names into the host's array, as host strings.
#include <cstdint>

namespace zt::webdav
{

// The completion-with-data callback of dirListing; its user data is the host array handle. A
// failed or empty listing leaves the array as it was; when a name cannot be copied, the array is
// emptied and nothing of it is kept.
void DirListingToHostArray(uint32_t request, int32_t type, int32_t code, const void* data, uint32_t count,
                           void* userData);

}  // namespace zt::webdav
