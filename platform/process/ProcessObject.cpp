#include "process/ProcessObject.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

#include "process/ExitRecord.h"
#include "windows.h"

namespace winplatform
{

namespace
{

// The main thread of a child: a child created suspended is stopped before it runs its program
// and continues at the last ResumeThread.
class ChildMainThread : public ThreadObject
{
public:
    ChildMainThread(pid_t pid, DWORD suspendCount) : ThreadObject(0), m_pid(pid), m_count(suspendCount)
    {
        SetId(static_cast<DWORD>(pid));  // the main thread's id is the process id on the host
    }

    DWORD Resume() override
    {
        std::lock_guard guard(m_lock);
        const DWORD previous = m_count;
        if (m_count > 0 && --m_count == 0)
        {
            ::kill(m_pid, SIGCONT);
        }
        return previous;
    }

    DWORD SuspendBeforeStart() override
    {
        std::lock_guard guard(m_lock);
        return m_count > 0 ? m_count++ : static_cast<DWORD>(-1);
    }

private:
    pid_t m_pid;
    std::mutex m_lock;
    DWORD m_count;
};

struct Registry
{
    std::mutex lock;
    std::unordered_map<pid_t, std::weak_ptr<ProcessObject>> byPid;
};

Registry& Processes()
{
    static auto* registry = new Registry;
    return *registry;
}

// Waits for a process that is not our child to end: through a pidfd where the kernel has them,
// else by looking at a short interval.
void WaitForForeignEnd(pid_t pid, unsigned long long startTime)
{
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0)
    {
        pollfd entry{fd, POLLIN, 0};
        while (::poll(&entry, 1, -1) < 0 && errno == EINTR)
        {
        }
        ::close(fd);
        return;
    }
    for (;;)
    {
        const auto now = ProcessStartTime(pid);
        if (!now || *now != startTime)
        {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

ProcessObject::ProcessObject(pid_t pid, unsigned long long startTime, bool isChild, bool suspended)
    : m_pid(pid),
      m_startTime(startTime),
      m_recordPath(ExitRecordPath(pid, startTime)),
      m_isChild(isChild),
      m_mainThread(std::make_shared<ChildMainThread>(pid, suspended ? 1 : 0))
{
}

ProcessObject::~ProcessObject()
{
    {
        Registry& registry = Processes();
        std::lock_guard guard(registry.lock);
        const auto it = registry.byPid.find(m_pid);
        if (it != registry.byPid.end() && it->second.expired())
        {
            registry.byPid.erase(it);
        }
    }
    // The parent read the record when the child ended; a process that opened the child by id may
    // not have yet.
    if (m_isChild && IsSignaled())
    {
        RemoveExitRecordUnlessHeld(m_recordPath);
    }
    ReleaseRecord();
}

DWORD ProcessObject::ExitCode() const
{
    std::lock_guard guard(WaitLock());
    return m_exitCode;
}

void ProcessObject::Ended(DWORD exitCode)
{
    {
        std::lock_guard guard(WaitLock());
        m_exitCode = exitCode;
    }
    m_mainThread->Finish(exitCode);
    Signal();
}

void ProcessObject::HoldRecord()
{
    m_recordHold = HoldExitRecord(m_recordPath);
}

void ProcessObject::ReleaseRecord()
{
    ReleaseExitRecord(std::exchange(m_recordHold, -1), m_recordPath, m_pid, m_startTime);
}

void WatchProcess(const std::shared_ptr<ProcessObject>& process)
{
    // The watcher keeps the object alive until the process has ended.
    std::thread(
        [process]
        {
            const pid_t pid = process->Pid();
            DWORD fromStatus = 1;
            std::optional<UINT> recorded;
            if (process->IsChild())
            {
                // The record is read before the child is reaped: a reader that sees it reaped
                // may remove the record.
                siginfo_t ended{};
                while (::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT) < 0 &&
                       errno == EINTR)
                {
                }
                recorded = ReadExitRecord(process->RecordPath());
                int status = 0;
                pid_t reaped = -1;
                do
                {
                    reaped = ::waitpid(pid, &status, 0);
                } while (reaped < 0 && errno == EINTR);
                if (reaped == pid)
                {
                    fromStatus = ExitCodeFromWaitStatus(status);
                }
            }
            else
            {
                // The status of a process that is not ours cannot be read; without a record it
                // counts as ended from outside.
                WaitForForeignEnd(pid, process->StartTime());
                recorded = ReadExitRecord(process->RecordPath());
                process->ReleaseRecord();
            }
            process->Ended(recorded ? *recorded : fromStatus);
        })
        .detach();
}

std::shared_ptr<ProcessObject> FindProcess(pid_t pid)
{
    Registry& registry = Processes();
    std::lock_guard guard(registry.lock);
    const auto it = registry.byPid.find(pid);
    auto process = it == registry.byPid.end() ? nullptr : it->second.lock();
    if (process && !process->IsSignaled() && ProcessStartTime(pid) != process->StartTime())
    {
        return nullptr;
    }
    return process;
}

void RememberProcess(const std::shared_ptr<ProcessObject>& process)
{
    Registry& registry = Processes();
    std::lock_guard guard(registry.lock);
    registry.byPid[process->Pid()] = process;
}

}  // namespace winplatform
