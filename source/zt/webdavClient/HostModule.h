#pragma once
// Which Graphon run-time module this library hands its results to, and how a module is told apart
// from one that replaced it.
#include <cstdint>

#include "windows.h"

namespace zt::webdav
{

// Set by the run-time: the module for every thread, and a TLS index whose value (when not null)
// names the module for the calling thread. TLS_OUT_OF_INDEXES means none.
void SetHostModule(HMODULE module);
void SetHostTlsIndex(DWORD index);

// The thread's TLS module, else the module set by SetHostModule, else the program when it exports
// the run-time's marker, else a loaded rode.dll or ruzaza.dll; null when none of them.
HMODULE FindHostModule();

// A non-zero word that changes when the file behind a module is replaced by another build: a
// word of the module's build id (1 for a module without one). Never kBusyImageVersion.
uint32_t ModuleImageVersion(HMODULE module);
inline constexpr uint32_t kBusyImageVersion = 0xFFFFFFFFu;

bool IsModuleLoaded(HMODULE module);

}  // namespace zt::webdav
