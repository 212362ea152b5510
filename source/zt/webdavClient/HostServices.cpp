#include "HostServices.h"

#include "HostFunction.h"

namespace zt::webdav::host
{
namespace
{
HostFunctionRecord g_allocHostHandle{"AllocHostHandle"};
HostFunctionRecord g_freeHostHandle{"FreeHostHandle"};
HostFunctionRecord g_resizeHostArray{"ResizeHostArray"};
}  // namespace

graphon::HostHandle AllocHostHandle(size_t size)
{
    return HostFunction<graphon::AllocHostHandleFn>(g_allocHostHandle)(size);
}

void FreeHostHandle(graphon::HostHandle handle)
{
    HostFunction<graphon::FreeHostHandleFn>(g_freeHostHandle)(handle);
}

int32_t ResizeHostArray(int32_t elementType, int32_t dimensions, graphon::HostHandle* array, int32_t count)
{
    return HostFunction<graphon::ResizeHostArrayFn>(g_resizeHostArray)(elementType, dimensions, array, count);
}

}  // namespace zt::webdav::host
