#pragma once
// Exit-code records of the machine's processes: proc/exit/<pid>-<start time>, the start time
// (clock ticks after boot, from /proc/<pid>/stat) telling apart processes that reuse an id.
#include <sys/types.h>

#include <filesystem>
#include <optional>

#include "minwindef.h"

namespace winplatform
{

// The start time of a running (or not yet reaped) process; empty when there is none.
std::optional<unsigned long long> ProcessStartTime(pid_t pid);

std::filesystem::path ExitRecordPath(pid_t pid, unsigned long long startTime);

void WriteExitRecord(pid_t pid, unsigned long long startTime, UINT exitCode);
std::optional<UINT> ReadExitRecord(const std::filesystem::path& record);

// Every holder of a process handle reads the same code, so a record outlives the parent's reading:
// a process that opened another by id holds its record (a shared lock on "<record>.readers") from
// the open until it has read it. The parent removes the record when done only if no reader holds
// it; else the last reader removes it once the process is reaped. Hold answers -1 when the lock
// cannot be had.
int HoldExitRecord(const std::filesystem::path& record);
void ReleaseExitRecord(int hold, const std::filesystem::path& record, pid_t pid,
                       unsigned long long startTime);
void RemoveExitRecordUnlessHeld(const std::filesystem::path& record);

// The Windows exit code of a host wait status without a record: a normal exit gives its status,
// a fatal signal the code Windows gives the matching failure.
DWORD ExitCodeFromWaitStatus(int status);

}  // namespace winplatform
