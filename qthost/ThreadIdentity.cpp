/*
 * Asks the kernel for the calling thread's id once per thread and caches it.
 */
#include "ThreadIdentity.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace qthost
{

DWORD CurrentThreadId()
{
    static thread_local const DWORD id = static_cast<DWORD>(::syscall(SYS_gettid));
    return id;
}

}  // namespace qthost
