#include "msi/CheckWorker.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "msi/check/CheckService.h"

extern char** environ;

namespace winplatform::msi
{
namespace
{

// The helper is built as this library is, except in fuzzing builds (CMakeLists.txt).
#if defined(ZT_MSICHECK_UNSANITIZED)
constexpr bool kHelperSanitized = false;
#elif defined(__SANITIZE_ADDRESS__)
constexpr bool kHelperSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kHelperSanitized = true;
#else
constexpr bool kHelperSanitized = false;
#endif
#else
constexpr bool kHelperSanitized = false;
#endif

// The caller's environment, with glibc's checked allocator in the helper: libmsi corrupts the heap
// on some files without crashing where the check runs, then crashes the caller that trusted the
// file. Checked, with freed memory overwritten, the helper fails on them. Not where a preload is
// set already or the helper carries a sanitizer's allocator. Symbols are bound at the helper's
// start: bound lazily, every child it forks would look each one up again and write it into a page
// shared with the helper, a copy the child pays for.
std::vector<std::string> HelperEnvironment()
{
    std::vector<std::string> out;
    bool preloaded = false;
    for (char** entry = environ; *entry; ++entry)
    {
        const std::string_view text(*entry);
        if (text.starts_with("GLIBC_TUNABLES=") || text.starts_with("LD_BIND_NOW="))
        {
            continue;
        }
        preloaded |= text.starts_with("LD_PRELOAD=");
        out.emplace_back(text);
    }
    out.emplace_back("LD_BIND_NOW=1");
    if (!preloaded && !kHelperSanitized)
    {
        out.emplace_back("LD_PRELOAD=libc_malloc_debug.so.0");
        out.emplace_back("GLIBC_TUNABLES=glibc.malloc.check=3:glibc.malloc.perturb=165");
    }
    return out;
}

class CheckWorker
{
public:
    Verdict Ask(const std::filesystem::path& helper, const std::filesystem::path& file, bool patch)
    {
        const std::lock_guard lock(m_mutex);
        if (m_socket >= 0 && m_owner != ::getpid())
        {
            // A forked copy of the caller: that worker answers the parent.
            ::close(m_socket);
            m_socket = -1;
            m_pid = 0;
        }
        std::string request(1, patch ? kAskPatch : kAskPackage);
        request += file.string();
        request += '\0';
        // A worker that died since the last check (or during this one) is started again once.
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            if (m_socket < 0 && !Start(helper))
            {
                return Verdict::NotAsked;
            }
            switch (Exchange(request))
            {
                case kAnswerSafe:
                    return Verdict::Safe;
                case kAnswerDamaged:
                    return Verdict::Unsafe;
                case kAnswerUnknown:
                    return Verdict::Uncertain;
                case kHung:
                    Stop();
                    return Verdict::Uncertain;
                default:
                    Stop();
                    break;
            }
        }
        return Verdict::Uncertain;
    }

private:
    static constexpr char kGone = 0;
    static constexpr char kHung = 1;

    bool Start(const std::filesystem::path& helper)
    {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        {
            return false;
        }
        // The worker's end becomes its standard input; kept clear of 0 to 2 until then.
        if (ends[1] < 3)
        {
            const int moved = ::fcntl(ends[1], F_DUPFD_CLOEXEC, 3);
            ::close(ends[1]);
            ends[1] = moved;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // The caller's descriptors stay the caller's: a pipe end held by the worker would keep
        // the caller's reader of that pipe from ever seeing its end.
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        std::string helperText = helper.string();
        std::string serve = "--serve";
        char* argv[] = {helperText.data(), serve.data(), nullptr};
        std::vector<std::string> environment = HelperEnvironment();
        std::vector<char*> envp;
        for (std::string& entry : environment)
        {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        pid_t pid = 0;
        const int spawned = ends[1] >= 0
                                ? posix_spawn(&pid, helperText.c_str(), &actions, nullptr, argv, envp.data())
                                : EBADF;
        posix_spawn_file_actions_destroy(&actions);
        if (ends[1] >= 0)
        {
            ::close(ends[1]);
        }
        if (spawned != 0)
        {
            ::close(ends[0]);
            return false;
        }
        m_socket = ends[0];
        m_pid = pid;
        m_owner = ::getpid();
        return true;
    }

    // The worker's answer byte, kGone when it is gone, kHung when it outlived its own time bound.
    char Exchange(const std::string& request)
    {
        size_t sent = 0;
        while (sent < request.size())
        {
            const ssize_t n = ::send(m_socket, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
            {
                continue;
            }
            if (n <= 0)
            {
                return kGone;
            }
            sent += static_cast<size_t>(n);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kCheckSeconds + 30);
        for (;;)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
            {
                return kHung;
            }
            pollfd wait{m_socket, POLLIN, 0};
            const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno != EINTR)
            {
                return kGone;
            }
            if (ready <= 0)
            {
                continue;
            }
            char answer = kGone;
            const ssize_t got = ::recv(m_socket, &answer, 1, 0);
            if (got < 0 && errno == EINTR)
            {
                continue;
            }
            return got == 1 ? answer : kGone;
        }
    }

    void Stop()
    {
        ::close(m_socket);
        m_socket = -1;
        ::kill(m_pid, SIGKILL);
        while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR)
        {
        }
        m_pid = 0;
    }

    std::mutex m_mutex;
    int m_socket = -1;
    pid_t m_pid = 0;
    pid_t m_owner = 0;
};

}  // namespace

Verdict AskCheckWorker(const std::filesystem::path& helper, const std::filesystem::path& file, bool patch)
{
    // Never destroyed: the worker ends when the process's end of its socket closes at exit.
    static CheckWorker* const worker = new CheckWorker;
    return worker->Ask(helper, file, patch);
}

}  // namespace winplatform::msi
