#pragma once
// The Graphon run-time services this library calls, bound by name at their first call.
#include "GraphonHost.h"

namespace zt::webdav::host
{

graphon::HostHandle AllocHostHandle(size_t size);
void FreeHostHandle(graphon::HostHandle handle);
int32_t ResizeHostArray(int32_t elementType, int32_t dimensions, graphon::HostHandle* array, int32_t count);

}  // namespace zt::webdav::host
