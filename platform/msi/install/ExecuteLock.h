#pragma once
// One installation at a time per machine, as Windows' _MSIExecute mutex allows: an install that
// finds another one running (in any process, or on another thread) answers 1618 at once.
#include "kernel/UniqueFd.h"

namespace winplatform::msi
{

class ExecuteLock
{
public:
    ExecuteLock();  // tries to take the lock, never waits
    bool Held() const { return m_fd.Get() >= 0 && m_held; }

private:
    UniqueFd m_fd;
    bool m_held = false;
};

}  // namespace winplatform::msi
