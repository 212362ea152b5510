// CreateProcessW: the program found through the drive table, the exact command line handed to the
// child in WINPLATFORM_COMMAND_LINE (read by its GetCommandLineW) and as host arguments split by
// the Windows rules, the environment block, the current folder and a suspended start.
#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/PathMapping.h"
#include "kernel/KernelObject.h"
#include "kernel/Utf.h"
#include "machine/Machine.h"
#include "process/CommandLine.h"
#include "process/ExitRecord.h"
#include "process/ProcessObject.h"
#include "process/ProgramSearch.h"
#include "windows.h"

namespace winplatform
{

namespace
{

constexpr char kCommandLineVariable[] = "WINPLATFORM_COMMAND_LINE";

// "NAME=value" strings of the child: the caller's block or our Windows environment, always with
// the machine and the command line.
std::vector<std::string> ChildEnvironment(LPVOID block, bool unicode, const std::u16string& commandLine)
{
    std::vector<std::string> entries;
    auto add = [&](std::string entry)
    {
        // Windows keeps per-drive folders as "=C:=C:\x"; a host environment has no use for them.
        if (!entry.empty() && entry.front() != '=' && !entry.starts_with("WINPLATFORM_COMMAND_LINE="))
        {
            entries.push_back(std::move(entry));
        }
    };
    if (block && unicode)
    {
        for (auto* p = static_cast<const char16_t*>(block); *p;
             p += std::char_traits<char16_t>::length(p) + 1)
        {
            add(ToUtf8(p));
        }
    }
    else if (block)
    {
        // ANSI text in the machine's code page.
        for (auto* p = static_cast<const char*>(block); *p; p += std::strlen(p) + 1)
        {
            const int length = static_cast<int>(std::strlen(p));
            std::u16string wide(static_cast<size_t>(length), u'\0');
            wide.resize(static_cast<size_t>(MultiByteToWideChar(CP_ACP, 0, p, length, wide.data(), length)));
            add(ToUtf8(wide));
        }
    }
    else
    {
        LPWCH own = GetEnvironmentStringsW();
        for (const char16_t* p = own; p && *p; p += std::char_traits<char16_t>::length(p) + 1)
        {
            add(ToUtf8(p));
        }
        FreeEnvironmentStringsW(own);
    }
    // The child works on the same machine.
    const bool hasMachine =
        std::any_of(entries.begin(), entries.end(),
                    [](const std::string& entry) { return entry.starts_with("WINMACHINE="); });
    if (!hasMachine)
    {
        entries.push_back("WINMACHINE=" + Machine::Current().Root().string());
    }
    entries.push_back(std::string(kCommandLineVariable) + "=" + ToUtf8(commandLine));
    return entries;
}

DWORD WindowsErrorOf(int error)
{
    switch (error)
    {
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
            return ERROR_ACCESS_DENIED;
        case ENOEXEC:
            return ERROR_BAD_EXE_FORMAT;
        case E2BIG:
            return ERROR_INVALID_PARAMETER;
        case ENOMEM:
        case EAGAIN:
            return ERROR_NOT_ENOUGH_MEMORY;
        default:
            return ERROR_GEN_FAILURE;
    }
}

// The program of a command line without application name: a quoted first token is the name; an
// unquoted one with blanks is tried at each blank in turn, as "C:\Program Files\x.exe" is.
FoundProgram ProgramOfCommandLine(std::u16string_view commandLine)
{
    if (!commandLine.empty() && commandLine.front() == u'"')
    {
        return FindProgram(ProgramToken(commandLine), true);
    }
    size_t end = 0;
    while (end < commandLine.size() && commandLine[end] == u' ')
    {
        ++end;
    }
    FoundProgram first;
    bool tried = false;
    for (;;)
    {
        end = commandLine.find_first_of(u" \t", end);
        const std::u16string_view candidate = commandLine.substr(0, end);
        FoundProgram found = FindProgram(candidate, true);
        if (!found.host.empty())
        {
            return found;
        }
        if (!tried)
        {
            first = found;
            tried = true;
        }
        if (end == std::u16string_view::npos)
        {
            return first;
        }
        ++end;
    }
}

struct Spawned
{
    pid_t pid = -1;
    DWORD error = 0;
};

// fork and exec, with the exec's errno reported through a close-on-exec pipe. Everything the
// child needs is prepared before the fork: between fork and exec it only calls functions that are
// safe in a child of a threaded process.
Spawned Spawn(const std::filesystem::path& program, const std::vector<std::string>& arguments,
              const std::vector<std::string>& environment, const std::filesystem::path* folder,
              bool suspended)
{
    std::vector<char*> argv;
    for (const auto& argument : arguments)
    {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& entry : environment)
    {
        envp.push_back(const_cast<char*>(entry.c_str()));
    }
    envp.push_back(nullptr);
    const std::string path = program.string();
    const std::string directory = folder ? folder->string() : std::string();

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
    {
        return {-1, ERROR_NOT_ENOUGH_MEMORY};
    }
    const pid_t pid = ::fork();
    if (pid < 0)
    {
        ::close(report[0]);
        ::close(report[1]);
        return {-1, ERROR_NOT_ENOUGH_MEMORY};
    }
    if (pid == 0)
    {
        ::close(report[0]);
        // No handle is inherited: descriptors a library opened without close-on-exec (a lock
        // file, say) must not outlive us in the child.
        ::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (!directory.empty() && ::chdir(directory.c_str()) != 0)
        {
            const int error = errno;
            (void)!::write(report[1], &error, sizeof error);
            ::_exit(127);
        }
        if (suspended)
        {
            ::kill(::getpid(), SIGSTOP);  // the parent continues us at ResumeThread
        }
        ::execve(path.c_str(), argv.data(), envp.data());
        const int error = errno;
        (void)!::write(report[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(report[1]);
    int childError = 0;
    ssize_t got = 0;
    if (suspended)
    {
        // The child stops before exec; until it is continued the pipe stays open. Wait for the
        // stop so that the process is really held when CreateProcessW returns.
        int status = 0;
        while (::waitpid(pid, &status, WUNTRACED) < 0 && errno == EINTR)
        {
        }
        if (WIFSTOPPED(status))
        {
            ::close(report[0]);
            return {pid, 0};
        }
        got = ::read(report[0], &childError, sizeof childError);
        ::close(report[0]);
        return {-1, got == sizeof childError ? WindowsErrorOf(childError)
                                             : static_cast<DWORD>(ERROR_GEN_FAILURE)};
    }
    do
    {
        got = ::read(report[0], &childError, sizeof childError);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == sizeof childError)
    {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR)
        {
        }
        return {-1, WindowsErrorOf(childError)};
    }
    return {pid, 0};
}

}  // namespace

}  // namespace winplatform

BOOL WINAPI CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine, LPSECURITY_ATTRIBUTES,
                           LPSECURITY_ATTRIBUTES, BOOL, DWORD dwCreationFlags, LPVOID lpEnvironment,
                           LPCWSTR lpCurrentDirectory, LPSTARTUPINFOW,
                           LPPROCESS_INFORMATION lpProcessInformation)
{
    using namespace winplatform;
    const bool hasApplication = lpApplicationName && *lpApplicationName;
    const bool hasCommandLine = lpCommandLine && *lpCommandLine;
    if ((!hasApplication && !hasCommandLine) || !lpProcessInformation)
    {
        SetLastError(hasApplication || hasCommandLine ? ERROR_INVALID_PARAMETER : ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    const std::u16string commandLine =
        hasCommandLine ? std::u16string(lpCommandLine) : QuoteArgument(lpApplicationName);

    const FoundProgram program =
        hasApplication ? FindProgram(lpApplicationName, false) : ProgramOfCommandLine(commandLine);
    if (program.host.empty())
    {
        SetLastError(program.error);
        return FALSE;
    }

    std::optional<std::filesystem::path> folder;
    if (lpCurrentDirectory && *lpCurrentDirectory)
    {
        folder = HostPathFor(lpCurrentDirectory);
        std::error_code error;
        if (!folder || !std::filesystem::is_directory(*folder, error))
        {
            SetLastError(ERROR_DIRECTORY);
            return FALSE;
        }
    }

    std::vector<std::string> arguments{program.host.string()};
    const std::vector<std::u16string> split = SplitCommandLine(commandLine);
    for (size_t i = 1; i < split.size(); ++i)
    {
        arguments.push_back(ToUtf8(split[i]));
    }
    const std::vector<std::string> environment =
        ChildEnvironment(lpEnvironment, dwCreationFlags & CREATE_UNICODE_ENVIRONMENT, commandLine);

    const bool suspended = dwCreationFlags & CREATE_SUSPENDED;
    const Spawned spawned =
        Spawn(program.host, arguments, environment, folder ? &*folder : nullptr, suspended);
    if (spawned.pid < 0)
    {
        SetLastError(spawned.error);
        return FALSE;
    }
    // The child cannot have been reaped yet, so its start time is there to read.
    const unsigned long long start = ProcessStartTime(spawned.pid).value_or(0);
    auto process = std::make_shared<ProcessObject>(spawned.pid, start, true, suspended);
    RememberProcess(process);
    WatchProcess(process);
    lpProcessInformation->dwProcessId = static_cast<DWORD>(spawned.pid);
    lpProcessInformation->dwThreadId = static_cast<DWORD>(spawned.pid);
    lpProcessInformation->hThread = InsertHandle(process->MainThread());
    lpProcessInformation->hProcess = InsertHandle(std::move(process));
    return TRUE;
}
