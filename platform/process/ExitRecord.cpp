#include "process/ExitRecord.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "machine/Machine.h"
#include "windows.h"

namespace winplatform
{

std::optional<unsigned long long> ProcessStartTime(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(file, stat))
    {
        return std::nullopt;
    }
    // The name (field 2) may hold blanks and parentheses; the fields after it follow the last ')'.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
    {
        return std::nullopt;
    }
    const char* cursor = stat.c_str() + close + 1;
    // Field 22 is the start time; after the name come fields 3 (state) onwards.
    for (int field = 3; field < 22; ++field)
    {
        cursor = std::strchr(cursor + 1, ' ');
        if (!cursor)
        {
            return std::nullopt;
        }
    }
    return std::strtoull(cursor + 1, nullptr, 10);
}

std::filesystem::path ExitRecordPath(pid_t pid, unsigned long long startTime)
{
    return Machine::Current().ProcDir() / "exit" / (std::to_string(pid) + "-" + std::to_string(startTime));
}

void WriteExitRecord(pid_t pid, unsigned long long startTime, UINT exitCode)
{
    const std::filesystem::path path = ExitRecordPath(pid, startTime);
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    // Written whole under another name and renamed, so a reader never sees half a record.
    const std::string temporary = path.string() + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
    {
        return;
    }
    const std::string text = std::to_string(exitCode) + "\n";
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0)
    {
        ::unlink(temporary.c_str());
    }
}

std::optional<UINT> ReadExitRecord(const std::filesystem::path& record)
{
    std::ifstream file(record);
    unsigned long long code = 0;
    if (!(file >> code) || code > 0xFFFFFFFFull)
    {
        return std::nullopt;
    }
    return static_cast<UINT>(code);
}

namespace
{

std::string ReadersPath(const std::filesystem::path& record)
{
    return record.string() + ".readers";
}

// Removes the readers' lock before the record, while holding it exclusively: a reader that opened
// the lock file just before sees it unlinked and takes a fresh one.
void RemoveRecordAndReaders(const std::filesystem::path& record)
{
    ::unlink(ReadersPath(record).c_str());
    ::unlink(record.c_str());
}

}  // namespace

int HoldExitRecord(const std::filesystem::path& record)
{
    const std::string readers = ReadersPath(record);
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        const int fd = ::open(readers.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
        {
            std::error_code ignored;
            std::filesystem::create_directories(record.parent_path(), ignored);
            continue;
        }
        while (::flock(fd, LOCK_SH) != 0 && errno == EINTR)
        {
        }
        struct stat held
        {
        };
        struct stat named
        {
        };
        if (::fstat(fd, &held) == 0 && ::stat(readers.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
            held.st_dev == named.st_dev)
        {
            return fd;
        }
        ::close(fd);  // removed by whoever cleaned up meanwhile
    }
    return -1;
}

void ReleaseExitRecord(int hold, const std::filesystem::path& record, pid_t pid, unsigned long long startTime)
{
    if (hold < 0)
    {
        return;
    }
    // Once the process is reaped its parent has read the record; the last reader then removes it.
    if (::flock(hold, LOCK_EX | LOCK_NB) == 0 && ProcessStartTime(pid) != startTime)
    {
        RemoveRecordAndReaders(record);
    }
    ::close(hold);
}

void RemoveExitRecordUnlessHeld(const std::filesystem::path& record)
{
    const int fd = ::open(ReadersPath(record).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
    {
        if (errno == ENOENT)
        {
            ::unlink(record.c_str());
        }
        return;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
    {
        RemoveRecordAndReaders(record);
    }
    ::close(fd);
}

DWORD ExitCodeFromWaitStatus(int status)
{
    if (WIFEXITED(status))
    {
        return static_cast<DWORD>(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status))
    {
        switch (WTERMSIG(status))
        {
            case SIGSEGV:
            case SIGBUS:
                return 0xC0000005u;  // access violation
            case SIGILL:
                return 0xC000001Du;  // illegal instruction
            case SIGFPE:
                return 0xC0000094u;  // integer division by zero
            case SIGABRT:
                return 3;  // what abort() leaves on Windows
            case SIGINT:
                return 0xC000013Au;  // ended by Ctrl+C
            default:
                return 1;  // killed from outside, as a task manager's end does
        }
    }
    return 1;
}

namespace
{

// Records nobody read (a process started by a host program, a parent that never asked) would pile
// up; once there are many, those older than a day go. Readers take theirs within moments.
void PruneOldRecords(const std::filesystem::path& folder)
{
    constexpr size_t kKeep = 256;
    std::error_code error;
    std::vector<std::filesystem::path> records;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    {
        records.push_back(entry.path());
    }
    if (records.size() <= kKeep)
    {
        return;
    }
    const auto limit = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
    for (const auto& record : records)
    {
        const auto written = std::filesystem::last_write_time(record, error);
        if (!error && written < limit)
        {
            std::filesystem::remove(record, error);
        }
    }
}

}  // namespace

void RecordExitCode(UINT exitCode)
{
    const pid_t self = getpid();
    if (const auto start = ProcessStartTime(self))
    {
        WriteExitRecord(self, *start, exitCode);
        PruneOldRecords(ExitRecordPath(self, *start).parent_path());
    }
}

int HostExitStatus(UINT exitCode)
{
    const int low = static_cast<int>(exitCode & 0xFF);
    return low == 0 && exitCode != 0 ? 1 : low;
}

int ExitFromMain(UINT exitCode)
{
    RecordExitCode(exitCode);
    return HostExitStatus(exitCode);
}

}  // namespace winplatform
