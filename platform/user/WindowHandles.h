#pragma once
// Window handles of the machine. Every process that makes windows claims a block of 32-bit handle
// values in proc/hwnd/ (one file per block, holding the owner's process id under an exclusive
// flock for as long as the process lives), so a handle names its process: another process finds
// the owner from the block, and a block whose lock is free belongs to a process that ended.
#include <sys/types.h>

#include <vector>

#include "minwindef.h"

namespace winplatform
{

// A new handle for a window of this process: even, above 0x10010 in a block this process owns,
// never given out twice in the process.
HWND NewWindowHandle();

// The process of the machine whose block holds `handle`: 0 when no living process owns it or
// when the handle is this process's own (its table answers for it).
pid_t RemoteWindowProcess(HWND handle);

// The other living processes of the machine that have windows (each once).
std::vector<pid_t> WindowProcesses();

}  // namespace winplatform
