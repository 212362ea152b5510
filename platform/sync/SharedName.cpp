/*
 * Ties a name to a .ref and a .state file in the machine's named folder and uses flock to tell
 * whether anyone holds it. Attach tries for an exclusive lock on .ref: success means the name is
 * new, failure that another holder exists, and either way a successful call ends with a shared
 * lock. The destructor gives that lock up and removes the files if it was the last. Joining and
 * removing both happen under .names.lock, so they cannot interleave.
 */
#include "sync/SharedName.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "kernel/Utf.h"
#include "machine/Machine.h"
#include "windows.h"

namespace winplatform
{

namespace
{

int OpenFile(const std::filesystem::path& path)
{
    // An flock lives as long as its open file does. Without O_CLOEXEC a program started by exec
    // would inherit the descriptor and keep the name held.
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
}

void LockFd(int fd, int operation)
{
    // A signal can interrupt a blocking flock, so the wait is started again.
    while (::flock(fd, operation) != 0 && errno == EINTR)
    {
    }
}

}  // namespace

// Waits until the lock is free. An flock belongs to the open file, so it keeps out other processes
// but not threads that use the same descriptor.
FileLock::FileLock(int fd) : m_fd(fd)
{
    LockFd(m_fd, LOCK_EX);
}

FileLock::~FileLock()
{
    ::flock(m_fd, LOCK_UN);
}

std::string FileNameForObject(const std::u16string& name)
{
    std::u16string_view view = name;
    // At most one prefix goes, and case matters: "Global\a", "Local\a" and "a" all name the file
    // "a".
    for (const std::u16string_view prefix :
         {std::u16string_view(u"Global\\"), std::u16string_view(u"Local\\")})
    {
        if (view.starts_with(prefix))
        {
            view.remove_prefix(prefix.size());
            break;
        }
    }
    const std::string utf8 = ToUtf8(view);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string result;
    // Works on UTF-8 bytes, so a space becomes "%20" and an e with an acute accent "%C3%A9". The
    // percent sign is escaped too, as "%25", which keeps different names apart.
    for (const unsigned char c : utf8)
    {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
            c == '-' || c == '.')
        {
            result += static_cast<char>(c);
        }
        else
        {
            result += '%';
            result += kHex[c >> 4];
            result += kHex[c & 15];
        }
    }
    // The cut leaves 160 characters plus '#' and 16 hex digits, 177 in all. A '#' in a name is
    // escaped above, so a shortened name cannot equal an unshortened one.
    if (result.size() > 180)
    {
        uint64_t hash = 14695981039346656037ull;  // FNV-1a: the same in every process
        for (const unsigned char c : utf8)
        {
            hash = (hash ^ c) * 1099511628211ull;
        }
        char suffix[20];
        snprintf(suffix, sizeof suffix, "#%016llx", static_cast<unsigned long long>(hash));
        result.resize(160);
        result += suffix;
    }
    if (result.starts_with('.'))
    {
        result = std::string("%2E") + result.substr(1);  // never a hidden or special file name
    }
    return result;
}

std::unique_ptr<SharedName> SharedName::Attach(const std::u16string& name, NamedKind kind, bool mustExist,
                                               bool lockStateIfNew, bool& existed, DWORD& error)
{
    existed = false;
    error = ERROR_SUCCESS;
    const std::filesystem::path folder = Machine::Current().ProcDir() / "named";
    // A failure to make the folder needs no check here, as opening the lock file in it then fails.
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const int namesFd = OpenFile(folder / ".names.lock");
    if (namesFd < 0)
    {
        error = ERROR_ACCESS_DENIED;
        return nullptr;
    }
    std::unique_ptr<SharedName> shared(new SharedName);
    {
        FileLock names(namesFd);
        shared->m_base = folder / FileNameForObject(name);
        shared->m_refFd = OpenFile(shared->m_base.string() + ".ref");
        // Left at -1 when .ref could not be opened, so the one test below covers both files.
        shared->m_stateFd = shared->m_refFd < 0 ? -1 : OpenFile(shared->m_base.string() + ".state");
        if (shared->m_stateFd < 0)
        {
            error = ERROR_ACCESS_DENIED;
        }
        else if (::flock(shared->m_refFd, LOCK_EX | LOCK_NB) == 0)
        {
            // Nobody on the machine holds the name: whatever the files say is left from
            // processes that are gone.
            if (mustExist)
            {
                error = ERROR_FILE_NOT_FOUND;
            }
            else
            {
                // The tag lets later openers of another kind be refused, and emptying the state
                // file drops what the previous holders left.
                const char tag = static_cast<char>(kind);
                if (::ftruncate(shared->m_refFd, 0) != 0 || ::pwrite(shared->m_refFd, &tag, 1, 0) != 1 ||
                    ::ftruncate(shared->m_stateFd, 0) != 0)
                {
                    error = ERROR_ACCESS_DENIED;
                }
                // MutexObject::TakeInitialOwnership takes no flock itself, so the lock and the
                // process id must be in place before .names.lock is released.
                if (lockStateIfNew)
                {
                    const std::string pid = std::to_string(::getpid());
                    if (::flock(shared->m_stateFd, LOCK_EX | LOCK_NB) != 0 ||
                        ::pwrite(shared->m_stateFd, pid.data(), pid.size(), 0) !=
                            static_cast<ssize_t>(pid.size()))
                    {
                        error = ERROR_ACCESS_DENIED;
                    }
                }
                // Turns the exclusive lock into a shared one. If it stayed exclusive, the next
                // process to join would block on its own shared lock while holding .names.lock,
                // and stall every other name.
                LockFd(shared->m_refFd, LOCK_SH);
            }
        }
        else
        {
            char tag = 0;
            if (::pread(shared->m_refFd, &tag, 1, 0) == 1 && tag != static_cast<char>(kind))
            {
                error = ERROR_INVALID_HANDLE;
            }
            else
            {
                existed = true;
                LockFd(shared->m_refFd, LOCK_SH);
            }
        }
    }
    ::close(namesFd);
    if (error != ERROR_SUCCESS)
    {
        if (shared->m_refFd >= 0)
        {
            ::close(shared->m_refFd);  // drops any lock taken above
            // At -1 the destructor takes its short path: it closes the state file and leaves both
            // files on disk.
            shared->m_refFd = -1;
        }
        return nullptr;
    }
    return shared;
}

SharedName::~SharedName()
{
    if (m_refFd < 0)
    {
        if (m_stateFd >= 0)
        {
            ::close(m_stateFd);
        }
        return;
    }
    const std::filesystem::path folder = m_base.parent_path();
    const int namesFd = OpenFile(folder / ".names.lock");
    if (namesFd >= 0)
    {
        FileLock names(namesFd);
        // The last holder on the machine removes the files (upgrading needs the lock released).
        ::flock(m_refFd, LOCK_UN);
        // Success proves that no other holder is left. The unlinking must happen under
        // .names.lock, or a process could open the old .ref just before it vanished and hold a
        // name that later processes cannot find.
        if (::flock(m_refFd, LOCK_EX | LOCK_NB) == 0)
        {
            ::unlink((m_base.string() + ".ref").c_str());
            ::unlink((m_base.string() + ".state").c_str());
        }
        ::close(m_refFd);
        ::close(m_stateFd);
    }
    else
    {
        ::close(m_refFd);
        ::close(m_stateFd);
    }
    // Closed only after the block above, because the FileLock there unlocks through this
    // descriptor as it goes out of scope.
    if (namesFd >= 0)
    {
        ::close(namesFd);
    }
}

}  // namespace winplatform
