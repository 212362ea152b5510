#include "msi/SafeOpen.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>

extern char** environ;

namespace winplatform::msi
{
namespace
{

// The helper sits beside this library.
std::filesystem::path HelperPath()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&SafeToOpen), &info) || !info.dli_fname)
    {
        return {};
    }
    return std::filesystem::path(info.dli_fname).parent_path() / "zt-msicheck";
}

using FileState = std::tuple<dev_t, ino_t, off_t, long long, bool>;

}  // namespace

bool SafeToOpen(const std::filesystem::path& file, bool patch)
{
    static const std::filesystem::path helper = HelperPath();
    static std::mutex mutex;
    static std::map<FileState, bool> verdicts;  // a file already read in this state needs no second look
    std::error_code missing;
    if (helper.empty() || !std::filesystem::exists(helper, missing))
    {
        return true;
    }
    struct stat status{};
    if (::stat(file.c_str(), &status) != 0)
    {
        return false;
    }
    const FileState state{status.st_dev, status.st_ino, status.st_size,
                          static_cast<long long>(status.st_mtim.tv_sec) * 1000000000LL + status.st_mtim.tv_nsec,
                          patch};
    {
        const std::lock_guard lock(mutex);
        const auto found = verdicts.find(state);
        if (found != verdicts.end())
        {
            return found->second;
        }
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string helperText = helper.string();
    std::string fileText = file.string();
    std::string kind = patch ? "patch" : "package";
    char* argv[] = {helperText.data(), fileText.data(), kind.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, helperText.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
    {
        return true;
    }
    // A file that keeps libmsi busy this long is no package we can use.
    int waitStatus = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    pid_t done = 0;
    while ((done = ::waitpid(pid, &waitStatus, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (done == 0)
    {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &waitStatus, 0);
    }
    const bool safe = done == pid && WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0;
    const std::lock_guard lock(mutex);
    verdicts[state] = safe;
    return safe;
}

}  // namespace winplatform::msi
