// Process handles: opening by id, exit codes, ending this or another process.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kernel/KernelObject.h"
#include "process/ExitRecord.h"
#include "process/ProcessObject.h"
#include "windows.h"

using winplatform::ProcessObject;

namespace
{

// A handle that OpenProcess made for this same process does not match here, so GetExitCodeProcess
// and TerminateProcess also compare the process id with getpid().
bool IsCurrentProcess(HANDLE handle)
{
    return handle == GetCurrentProcess();
}

std::shared_ptr<ProcessObject> ProcessFor(HANDLE handle)
{
    auto process = winplatform::LookupHandleAs<ProcessObject>(handle);
    if (!process)
    {
        SetLastError(ERROR_INVALID_HANDLE);
    }
    return process;
}

}  // namespace

HANDLE WINAPI OpenProcess(DWORD, BOOL, DWORD dwProcessId)
{
    const auto pid = static_cast<pid_t>(dwProcessId);
    // Ids above 0x7FFFFFFF turn negative as pid_t (0xFFFFFFFF becomes -1), and kill() takes zero
    // and negative ids for groups of processes, so neither may reach an object.
    if (dwProcessId == 0 || pid <= 0)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::shared_ptr<ProcessObject> process = winplatform::FindProcess(pid);
    if (!process)
    {
        const auto start = winplatform::ProcessStartTime(pid);
        if (!start)
        {
            SetLastError(ERROR_INVALID_PARAMETER);  // no such process, as Windows answers
            return nullptr;
        }
        // Not a child, so the watcher must not try to reap it. An object for this process itself
        // gets no hold, registry entry or watcher.
        process = std::make_shared<ProcessObject>(pid, *start, false);
        if (pid != getpid())
        {
            // The hold comes before the second look at the start time: if that still matches, the
            // process was not reaped before the hold, and a parent cleaning up later meets the
            // lock.
            process->HoldRecord();
            if (winplatform::ProcessStartTime(pid) != *start)
            {
                // Reaped before the hold: its record may be gone already, and then the process
                // counts as ended before the open.
                const auto recorded = winplatform::ReadExitRecord(process->RecordPath());
                // The record is read before this release, which may remove it when this is the
                // last reader.
                process->ReleaseRecord();
                if (!recorded)
                {
                    SetLastError(ERROR_INVALID_PARAMETER);
                    return nullptr;
                }
                process->Ended(*recorded);
                return winplatform::InsertHandle(std::move(process));
            }
            // The registry keeps only a weak pointer; the watcher's copy keeps the object findable
            // until the process ends, even after its handles are closed.
            winplatform::RememberProcess(process);
            winplatform::WatchProcess(process);
        }
    }
    return winplatform::InsertHandle(std::move(process));
}

DWORD WINAPI GetProcessId(HANDLE Process)
{
    if (IsCurrentProcess(Process))
    {
        return GetCurrentProcessId();
    }
    const auto process = ProcessFor(Process);
    return process ? static_cast<DWORD>(process->Pid()) : 0;
}

BOOL WINAPI GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode)
{
    if (!lpExitCode)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (IsCurrentProcess(hProcess))
    {
        *lpExitCode = STILL_ACTIVE;
        return TRUE;
    }
    const auto process = ProcessFor(hProcess);
    if (!process)
    {
        return FALSE;
    }
    *lpExitCode = process->Pid() == getpid() ? STILL_ACTIVE : process->ExitCode();
    return TRUE;
}

BOOL WINAPI TerminateProcess(HANDLE hProcess, UINT uExitCode)
{
    if (IsCurrentProcess(hProcess))
    {
        ExitProcess(uExitCode);
    }
    const auto process = ProcessFor(hProcess);
    if (!process)
    {
        return FALSE;
    }
    if (process->Pid() == getpid())
    {
        ExitProcess(uExitCode);
    }
    // The start time guards against a reused id: without it the kill below could hit an unrelated
    // process.
    if (process->IsSignaled() || winplatform::ProcessStartTime(process->Pid()) != process->StartTime())
    {
        SetLastError(ERROR_ACCESS_DENIED);  // a process that has ended cannot be ended again
        return FALSE;
    }
    // The code the process ends with is recorded first, so that every reader sees it.
    winplatform::WriteExitRecord(process->Pid(), process->StartTime(), uExitCode);
    if (::kill(process->Pid(), SIGKILL) != 0)
    {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}

// The record carries the full code, as a host exit status has only 8 bits: 3010 (0xBC2) leaves
// 0xC2 there. It must be written before std::exit, which does not return.
void WINAPI ExitProcess(UINT uExitCode)
{
    winplatform::RecordExitCode(uExitCode);
    std::exit(winplatform::HostExitStatus(uExitCode));
}

// Only cb is set; a zero dwFlags tells the caller that no optional field holds a value.
void WINAPI GetStartupInfoW(LPSTARTUPINFOW lpStartupInfo)
{
    if (!lpStartupInfo)
    {
        return;
    }
    std::memset(lpStartupInfo, 0, sizeof *lpStartupInfo);
    lpStartupInfo->cb = sizeof *lpStartupInfo;
}
