#pragma once
// What a process handle stands for: a child this process started, or any process of the host
// opened by id. A watcher thread sees the process end and signals the object.
#include <sys/types.h>

#include <filesystem>
#include <memory>

#include "sync/Thread.h"
#include "sync/Waitable.h"

namespace winplatform
{

class ProcessObject : public SignalFlag
{
public:
    ProcessObject(pid_t pid, unsigned long long startTime, bool isChild, bool suspended = false);
    ~ProcessObject() override;

    pid_t Pid() const { return m_pid; }
    unsigned long long StartTime() const { return m_startTime; }
    bool IsChild() const { return m_isChild; }
    const std::filesystem::path& RecordPath() const { return m_recordPath; }

    // STILL_ACTIVE while it runs; then the code from its record, else from its wait status.
    DWORD ExitCode() const;

    // The child's main thread as a thread handle sees it: it ends with the process, and a child
    // created suspended starts at its last ResumeThread.
    std::shared_ptr<ThreadObject> MainThread() const { return m_mainThread; }

    // The process has ended with this code: the object and its main thread become signalled.
    void Ended(DWORD exitCode);

    // A process opened by id holds its exit record until it has read it (see ExitRecord.h).
    void HoldRecord();
    void ReleaseRecord();

private:
    pid_t m_pid;
    unsigned long long m_startTime;
    // Known from the start, so that a watcher ending late never needs the machine object.
    std::filesystem::path m_recordPath;
    bool m_isChild;
    DWORD m_exitCode = 259;
    int m_recordHold = -1;
    std::shared_ptr<ThreadObject> m_mainThread;
};

// Starts the thread that waits for the end of the process.
void WatchProcess(const std::shared_ptr<ProcessObject>& process);

// The object of a process by id, shared by every handle of this process to it.
std::shared_ptr<ProcessObject> FindProcess(pid_t pid);
void RememberProcess(const std::shared_ptr<ProcessObject>& process);

}  // namespace winplatform
