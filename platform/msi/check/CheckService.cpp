#include "msi/check/CheckService.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include "msi/check/FileCheck.h"

namespace winplatform::msi
{
namespace
{

bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
        {
            continue;
        }
        if (written <= 0)
        {
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

char AnswerFor(int status)
{
    if (WIFEXITED(status))
    {
        return WEXITSTATUS(status) == 0 ? kAnswerSafe : kAnswerDamaged;
    }
    const int signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return signal == SIGSEGV || signal == SIGBUS || signal == SIGABRT || signal == SIGFPE ||
                   signal == SIGILL || signal == SIGTRAP
               ? kAnswerDamaged
               : kAnswerUnknown;
}

// Waits until the child holding the other end of `ended` is gone, or until the deadline.
bool EndsInTime(int ended, std::chrono::steady_clock::time_point deadline)
{
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
        {
            return false;
        }
        pollfd wait{ended, POLLIN, 0};
        const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
        if (ready > 0)
        {
            return true;
        }
        if (ready < 0 && errno != EINTR)
        {
            return false;
        }
    }
}

// One check in a child whose current folder is `folder`.
char CheckInFolder(const char* hostPath, bool patch, int seconds, const char* folder)
{
    // The child holds the write end until it ends, which the service sees as end of file: a wait
    // with a time bound that needs no signal handler.
    int ended[2];
    if (::pipe2(ended, O_CLOEXEC) != 0)
    {
        return kAnswerUnknown;
    }
    const pid_t service = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0)
    {
        ::close(ended[0]);
        ::close(ended[1]);
        return kAnswerUnknown;
    }
    if (pid == 0)
    {
        ::close(ended[0]);
        // Gone with the service, and off its socket, so a dead service is seen at once.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != service)
        {
            ::_exit(3);
        }
        if (::chdir(folder) != 0)
        {
            ::_exit(3);
        }
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        ::dup2(null, 0);
        ::dup2(null, 1);
        // A leak is no crash: nothing at exit may turn one into a verdict.
        ::_exit(ReadsThrough(hostPath, patch) ? 0 : 1);
    }
    ::close(ended[1]);
    const bool endedInTime =
        EndsInTime(ended[0], std::chrono::steady_clock::now() + std::chrono::seconds(seconds));
    ::close(ended[0]);
    if (!endedInTime)
    {
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
    {
        if (errno != EINTR)
        {
            return kAnswerUnknown;
        }
    }
    return endedInTime ? AnswerFor(status) : kAnswerUnknown;
}

// Empties the folder `name` below `at` and removes it, reading its entries onto the stack: the
// service runs with the checked allocator, which overwrites each block it hands out and takes back,
// and a directory stream's 32 kB buffer made about a twentieth of every check's cost. What it
// leaves (folders deeper than `depth`, a folder whose type the listing does not give) keeps the
// folder there. True when the folder is gone.
bool RemoveFolder(int at, const char* name, int depth)
{
    const int folder = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
    {
        return false;
    }
    alignas(dirent64) char entries[2048];
    ssize_t got = 0;
    while ((got = ::getdents64(folder, entries, sizeof entries)) > 0)
    {
        for (ssize_t offset = 0; offset < got;)
        {
            const auto* entry = reinterpret_cast<const dirent64*>(entries + offset);
            offset += entry->d_reclen;
            const char* child = entry->d_name;
            if (std::strcmp(child, ".") == 0 || std::strcmp(child, "..") == 0)
            {
                continue;
            }
            if (entry->d_type != DT_DIR)
            {
                ::unlinkat(folder, child, 0);
            }
            else if (depth > 0)
            {
                RemoveFolder(folder, child, depth - 1);
            }
        }
    }
    ::close(folder);
    return ::unlinkat(at, name, AT_REMOVEDIR) == 0;
}

// Removes a check's scratch folder and all the check left in it.
void RemoveScratchFolder(const std::string& folder)
{
    if (!RemoveFolder(AT_FDCWD, folder.c_str(), 8))
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
}

// A scratch folder of the service's own, "" when none can be made.
std::string NewScratchFolder()
{
    std::error_code ignored;
    std::string folder = (std::filesystem::temp_directory_path(ignored) / "zt-msicheck-XXXXXX").string();
    return ::mkdtemp(folder.data()) ? folder : std::string();
}

// PrepareForChecks in a scratch folder, gone afterwards; the service's own folder is as it was.
void Prepare()
{
    const std::string scratch = NewScratchFolder();
    if (scratch.empty())
    {
        return;
    }
    const int here = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (here >= 0 && ::chdir(scratch.c_str()) == 0)
    {
        PrepareForChecks(scratch);
        ::fchdir(here);
    }
    if (here >= 0)
    {
        ::close(here);
    }
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
}

}  // namespace

char CheckInChild(const char* hostPath, bool patch, int seconds)
{
    // An export writes a table's streams below the current folder: the child's is a scratch folder
    // of its own, gone with the check, never the caller's.
    const std::string scratch = NewScratchFolder();
    if (scratch.empty())
    {
        return kAnswerUnknown;
    }
    const char answer = CheckInFolder(hostPath, patch, seconds, scratch.c_str());
    RemoveScratchFolder(scratch);
    return answer;
}

int ServeChecks(int socket)
{
    ::signal(SIGPIPE, SIG_IGN);
    // Inherited from a caller that ignores it, children would be reaped before their status is read.
    ::signal(SIGCHLD, SIG_DFL);
    Prepare();
    std::string pending;
    char chunk[4096];
    for (;;)
    {
        const ssize_t got = ::read(socket, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
        {
            continue;
        }
        if (got <= 0)
        {
            return got == 0 ? 0 : 1;
        }
        pending.append(chunk, static_cast<size_t>(got));
        size_t end = 0;
        while ((end = pending.find('\0')) != std::string::npos)
        {
            const std::string request = pending.substr(0, end);
            pending.erase(0, end + 1);
            const bool known = request.size() > 1 && (request[0] == kAskPackage || request[0] == kAskPatch);
            const char answer =
                known ? CheckInChild(request.c_str() + 1, request[0] == kAskPatch, kCheckSeconds)
                      : kAnswerUnknown;
            if (!WriteAll(socket, &answer, 1))
            {
                return 1;
            }
        }
    }
}

}  // namespace winplatform::msi
