#include "msi/SafeOpen.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "kernel/UniqueFd.h"
#include "machine/Machine.h"
#include "msi/check/FileCheck.h"

extern char** environ;

namespace winplatform::msi
{
namespace
{

std::atomic<FileCheck> g_fuzzCheck{nullptr};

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

enum class Verdict
{
    Safe,
    Unsafe,     // the helper crashed or libmsi could not open the file: kept
    Uncertain,  // the helper ran too long or was killed: refused, and asked again next time
    NotAsked,   // the helper could not start: opened as before there was a helper, nothing kept
};

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The caller's environment, with glibc's checked allocator in the helper: libmsi corrupts the heap
// on some files without crashing where the check runs, then crashes the caller that trusted the
// file. Checked, with freed memory overwritten, the helper fails on them. Not where a preload is
// set already or the helper carries a sanitizer's allocator.
std::vector<std::string> HelperEnvironment()
{
    std::vector<std::string> out;
    bool preloaded = false;
    for (char** entry = environ; *entry; ++entry)
    {
        const std::string_view text(*entry);
        if (text.starts_with("GLIBC_TUNABLES="))
        {
            continue;
        }
        preloaded |= text.starts_with("LD_PRELOAD=");
        out.emplace_back(text);
    }
    if (!preloaded && !kSanitized)
    {
        out.emplace_back("LD_PRELOAD=libc_malloc_debug.so.0");
        out.emplace_back("GLIBC_TUNABLES=glibc.malloc.check=3:glibc.malloc.perturb=165");
    }
    return out;
}

Verdict AskHelper(const std::filesystem::path& helper, const std::filesystem::path& file, bool patch)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string helperText = helper.string();
    std::string fileText = file.string();
    std::string kind = patch ? "patch" : "package";
    char* argv[] = {helperText.data(), fileText.data(), kind.data(), nullptr};
    std::vector<std::string> environment = HelperEnvironment();
    std::vector<char*> envp;
    for (std::string& entry : environment)
    {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, helperText.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
    {
        return Verdict::NotAsked;
    }
    // A file that keeps libmsi busy this long is no package we can use.
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto pause = std::chrono::microseconds(200);
    pid_t done = 0;
    while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(pause);
        pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(5));
    }
    if (done == 0)
    {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return Verdict::Uncertain;
    }
    if (done != pid)
    {
        return Verdict::Uncertain;
    }
    if (WIFEXITED(status))
    {
        return WEXITSTATUS(status) == 0 ? Verdict::Safe : Verdict::Unsafe;
    }
    const int signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return signal == SIGSEGV || signal == SIGBUS || signal == SIGABRT || signal == SIGFPE ||
                   signal == SIGILL || signal == SIGTRAP
               ? Verdict::Unsafe
               : Verdict::Uncertain;
}

std::string Hex(const unsigned char* bytes, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i)
    {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// SHA-256 of an open file's bytes, as hex; nothing when it cannot be read.
std::optional<std::string> ContentsHash(int fd)
{
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (!context || !EVP_DigestInit_ex(context, EVP_sha256(), nullptr))
    {
        EVP_MD_CTX_free(context);
        return std::nullopt;
    }
    std::array<char, 1 << 16> chunk;
    ssize_t got = 0;
    off_t offset = 0;
    while ((got = ::pread(fd, chunk.data(), chunk.size(), offset)) > 0)
    {
        EVP_DigestUpdate(context, chunk.data(), static_cast<size_t>(got));
        offset += got;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const bool done = got == 0 && EVP_DigestFinal_ex(context, digest, &length);
    EVP_MD_CTX_free(context);
    if (!done)
    {
        return std::nullopt;
    }
    return Hex(digest, length);
}

std::string IdentityName(const struct stat& status, bool patch)
{
    const long long identity[] = {
        static_cast<long long>(status.st_dev),          static_cast<long long>(status.st_ino),
        static_cast<long long>(status.st_size),         static_cast<long long>(status.st_mtim.tv_sec),
        static_cast<long long>(status.st_mtim.tv_nsec), static_cast<long long>(status.st_ctim.tv_sec),
        static_cast<long long>(status.st_ctim.tv_nsec), patch ? 1LL : 0LL};
    return "file-" + Hex(reinterpret_cast<const unsigned char*>(identity), sizeof identity);
}

// The machine's verdicts: one small file per key, "safe" or "unsafe", written whole by a rename.
class VerdictStore
{
public:
    explicit VerdictStore(std::filesystem::path folder) : m_folder(std::move(folder)) {}

    std::optional<bool> Find(const std::string& key) const
    {
        if (m_folder.empty())
        {
            return std::nullopt;
        }
        std::ifstream in(m_folder / key);
        std::string word;
        if (!(in >> word))
        {
            return std::nullopt;
        }
        if (word == "safe")
        {
            return true;
        }
        if (word == "unsafe")
        {
            return false;
        }
        return std::nullopt;
    }

    // Best effort: a machine folder that cannot be written only costs another check later.
    void Keep(const std::string& key, bool safe) const
    {
        if (m_folder.empty())
        {
            return;
        }
        static std::atomic<unsigned> counter{0};
        std::error_code ignored;
        std::filesystem::create_directories(m_folder, ignored);
        const std::filesystem::path temporary =
            m_folder / (".new-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        {
            std::ofstream out(temporary, std::ios::trunc);
            out << (safe ? "safe\n" : "unsafe\n");
            if (!out.flush())
            {
                std::filesystem::remove(temporary, ignored);
                return;
            }
        }
        std::filesystem::rename(temporary, m_folder / key, ignored);
        if (ignored)
        {
            std::filesystem::remove(temporary, ignored);
        }
    }

private:
    std::filesystem::path m_folder;
};

// Empty when there is no machine to keep verdicts in: then every process asks.
std::filesystem::path MachineVerdictFolder()
{
    try
    {
        return Machine::Current().ProcDir() / "msicheck";
    }
    catch (const MachineError&)
    {
        return {};
    }
}

std::string Versioned(const std::string& name)
{
    return "v" + std::to_string(kFileCheckVersion) + "-" + name;
}

}  // namespace

void SetFileCheckForFuzzing(FileCheck check)
{
    g_fuzzCheck = check;
}

bool HelperPasses(const std::filesystem::path& file, bool patch)
{
    static const std::filesystem::path helper = HelperPath();
    std::error_code missing;
    if (helper.empty() || !std::filesystem::exists(helper, missing))
    {
        return true;
    }
    const Verdict verdict = AskHelper(helper, file, patch);
    return verdict == Verdict::Safe || verdict == Verdict::NotAsked;
}

bool SafeToOpen(const std::filesystem::path& file, bool patch)
{
    if (const FileCheck check = g_fuzzCheck.load())
    {
        return check(file, patch);
    }
    static const std::filesystem::path helper = HelperPath();
    std::error_code missing;
    if (helper.empty() || !std::filesystem::exists(helper, missing))
    {
        return true;
    }
    const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status = {};
    if (!fd || ::fstat(fd.Get(), &status) != 0)
    {
        return false;
    }
    // This process's verdicts by identity, then the machine's by identity, then by contents.
    using ProcessKey = std::tuple<dev_t, ino_t, off_t, long long, long long, bool>;
    static std::mutex mutex;
    static std::map<ProcessKey, bool> seen;
    const ProcessKey processKey{
        status.st_dev,
        status.st_ino,
        status.st_size,
        static_cast<long long>(status.st_mtim.tv_sec) * 1000000000LL + status.st_mtim.tv_nsec,
        static_cast<long long>(status.st_ctim.tv_sec) * 1000000000LL + status.st_ctim.tv_nsec,
        patch};
    {
        const std::lock_guard lock(mutex);
        const auto found = seen.find(processKey);
        if (found != seen.end())
        {
            return found->second;
        }
    }
    const VerdictStore store(MachineVerdictFolder());
    const std::string identityKey = Versioned(IdentityName(status, patch));
    std::optional<bool> verdict = store.Find(identityKey);
    if (!verdict)
    {
        const std::optional<std::string> hash = ContentsHash(fd.Get());
        const std::string contentsKey =
            hash ? Versioned((patch ? "patch-" : "package-") + *hash) : std::string();
        if (hash)
        {
            verdict = store.Find(contentsKey);
        }
        if (!verdict)
        {
            const Verdict asked = AskHelper(helper, file, patch);
            if (asked == Verdict::Uncertain || asked == Verdict::NotAsked)
            {
                return asked == Verdict::NotAsked;
            }
            verdict = asked == Verdict::Safe;
            if (hash)
            {
                store.Keep(contentsKey, *verdict);
            }
        }
        store.Keep(identityKey, *verdict);
    }
    const std::lock_guard lock(mutex);
    seen[processKey] = *verdict;
    return *verdict;
}

}  // namespace winplatform::msi
