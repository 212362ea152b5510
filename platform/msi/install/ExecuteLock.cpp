// The machine-wide install lock: an advisory lock on a file in the machine's folder. Each install
// opens the file anew, so a second install on another thread of the same process is refused too.
#include "msi/install/ExecuteLock.h"

#include <fcntl.h>
#include <sys/file.h>

#include "machine/Machine.h"

namespace winplatform::msi
{

namespace
{

int OpenLockFile()
{
    const auto path = winplatform::Machine::Current().Root() / "_MSIExecute.lock";
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
}

}  // namespace

ExecuteLock::ExecuteLock() : m_fd(OpenLockFile())
{
    m_held = m_fd.Get() >= 0 && ::flock(m_fd.Get(), LOCK_EX | LOCK_NB) == 0;
}

}  // namespace winplatform::msi
