#pragma once
// The Graphon run-time's services, reached by name in the host module at their first call: one
// remembered address per service. Without a host, or without a service, the process ends.
#include <cstdint>

#include "GraphonHost.h"
#include "windows.h"

namespace gvstorage::host
{

void SetModule(HMODULE module);
// The module set by SetModule, else the program when it exports the run-time's marks, else a
// loaded rode.dll or ruzaza.dll; null when none. Searched anew at every resolution.
HMODULE FindHostModule();

graphon::HostHandle AllocHandle(size_t size);
graphon::HostHandle AllocHandleZeroed(size_t size);
int32_t ResizeHandle(graphon::HostHandle handle, size_t size);
int32_t CheckHandle(graphon::HostHandle handle);
void FreeHandle(graphon::HostHandle handle);
void* AllocPointerZeroed(size_t size);
void FreePointer(void* block);
int32_t CompareStrings(const uint8_t* first, const uint8_t* second);
graphon::FormatHostStringFn* FormatString();
graphon::FormatHostBufferFn* FormatBuffer();

}  // namespace gvstorage::host
