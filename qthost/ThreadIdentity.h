#pragma once
// Thread ids as the host run-time sees them: the kernel's thread id, which is also what the layer's
// GetCurrentThreadId hands out, so ids from qthost and from the run-time compare equal.
#include <windows.h>

namespace qthost
{

DWORD CurrentThreadId();

}  // namespace qthost
