/*
 * Decides whether a package or patch may be opened, by asking a helper process and remembering its
 * answers. The lookup goes from a map in this process to machine files named by identity, then to
 * those named by content hash, and reaches the worker only when all of them miss. A new verdict is
 * kept by contents at once, but by identity and in the map only when the file's times are old
 * enough. The patch flag is part of each key, so one file can hold two verdicts.
 */
#include "msi/SafeOpen.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>

#include "kernel/UniqueFd.h"
#include "machine/Machine.h"
#include "msi/CheckWorker.h"
#include "msi/check/FileCheck.h"

namespace winplatform::msi
{
namespace
{

// Null selects the normal lookup. Atomic, so it can be set while other threads are checking files.
std::atomic<FileCheck> g_fuzzCheck{nullptr};

// The helper sits beside this library.
std::filesystem::path HelperPath()
{
    // Looking up the address of a function in this library gives the path it was loaded from. On
    // failure the path is empty, which the callers treat as a helper that is not installed.
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&SafeToOpen), &info) || !info.dli_fname)
    {
        return {};
    }
    return std::filesystem::path(info.dli_fname).parent_path() / "zt-msicheck";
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
        // Freeing a null context is allowed, so this one exit serves both failures.
        EVP_MD_CTX_free(context);
        return std::nullopt;
    }
    std::array<char, 1 << 16> chunk;
    ssize_t got = 0;
    off_t offset = 0;
    // Reading at an explicit offset leaves the descriptor's own position alone. The loop ends with
    // 0 at the end of the file or -1 on an error, and the test below keeps a partly read file from
    // getting a hash.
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
    // Widening each field to the same type leaves no padding bytes, so equal identities give equal
    // names: 8 values of 8 bytes make 128 hex digits. The change time catches a rewrite whose
    // modification time was set back.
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
        // An absent, empty or unreadable entry, like an unknown word, counts as no verdict and
        // sends the caller on to the next source.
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
        // Process id and counter give each writer its own temporary file, across processes and
        // threads. It lies in the same folder as the key, so the rename stays within one file
        // system and replaces the entry in one step.
        const std::filesystem::path temporary =
            m_folder / (".new-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        {
            std::ofstream out(temporary, std::ios::trunc);
            out << (safe ? "safe\n" : "unsafe\n");
            // A failed write, such as on a full disk, is dropped here so that a cut-off word never
            // reaches the key's name.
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

// The version prefix makes entries kept under another check version miss instead of being reused.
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
    // The path is worked out once per process, but its existence is tested on each call, so a
    // helper that appears or vanishes later is noticed.
    static const std::filesystem::path helper = HelperPath();
    std::error_code missing;
    if (helper.empty() || !std::filesystem::exists(helper, missing))
    {
        return true;
    }
    const Verdict verdict = AskCheckWorker(helper, file, patch);
    return verdict == Verdict::Safe || verdict == Verdict::NotAsked;
}

bool IdentitySettled(const struct stat& status)
{
    constexpr long long kSettledNs = 100'000'000;
    struct timespec now = {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const auto ns = [](const struct timespec& t)
    { return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec; };
    // The later of the two times counts, since either can be the newer. A file changed at 5.000 s
    // is unsettled at 5.100 s and settled just after; a time in the future gives a negative age
    // and stays unsettled.
    const long long latest = std::max(ns(status.st_ctim), ns(status.st_mtim));
    return ns(now) - latest > kSettledNs;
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
    // Identity and hash are both taken from this one descriptor, so they describe the same file
    // even if the path is replaced in between.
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
        // The lock covers only the map, not the disk or the worker, so a slow check doesn't hold
        // up other threads. Two threads may therefore check the same new file at once, each
        // storing its own result.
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
            const Verdict asked = AskCheckWorker(helper, file, patch);
            // Neither answer is a verdict on the file, so nothing is kept and the next call asks
            // again. NotAsked lets the file through, Uncertain refuses it.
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
        // Returning here skips both the identity entry and the map. The next call then hashes the
        // file again, but finds the verdict by its contents if that entry could be written.
        if (!IdentitySettled(status))
        {
            return *verdict;
        }
        store.Keep(identityKey, *verdict);
    }
    const std::lock_guard lock(mutex);
    // Also reached when the machine's identity entry matched, so later calls in this process need
    // no disk lookup.
    seen[processKey] = *verdict;
    return *verdict;
}

}  // namespace winplatform::msi
