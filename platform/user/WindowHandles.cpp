#include "user/WindowHandles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "machine/Machine.h"

namespace winplatform
{

namespace
{

// 32768 even handles per block; block 0 holds no windows, so a handle is never below 0x10000, and
// no block reaches 0x80000000, so a handle stays the same when a caller widens it with its sign.
constexpr ULONG_PTR kBlockShift = 16;
constexpr ULONG_PTR kFirstOffset = 0x10;
constexpr ULONG_PTR kBlockCount = 0x8000;

struct HandleBlocks
{
    std::mutex lock;
    ULONG_PTR current = 0;  // the block handed out from, 0 before the first window
    ULONG_PTR next = 0;     // the next handle in it
    std::vector<ULONG_PTR> owned;
};

HandleBlocks& Blocks()
{
    static auto* blocks = new HandleBlocks;
    return *blocks;
}

std::filesystem::path BlockFolder()
{
    return Machine::Current().ProcDir() / "hwnd";
}

std::filesystem::path BlockFile(ULONG_PTR block)
{
    return BlockFolder() / std::to_string(block);
}

int Flock(int fd, int operation)
{
    int result = 0;
    while ((result = ::flock(fd, operation)) != 0 && errno == EINTR)
    {
    }
    return result;
}

// Takes a block whose file nobody holds: the lock stays for the process's life (the descriptor
// is never closed), so the kernel frees the block when the process ends however it ends.
bool TryClaim(ULONG_PTR block)
{
    const int fd = ::open(BlockFile(block).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
    {
        return false;
    }
    if (Flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        ::close(fd);
        return false;
    }
    const std::string pid = std::to_string(::getpid());
    if (::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size()))
    {
        ::close(fd);
        return false;
    }
    return true;
}

// A fresh block: the search starts at a place of the process's own, so processes rarely meet.
ULONG_PTR ClaimBlock(ULONG_PTR after)
{
    std::error_code error;
    std::filesystem::create_directories(BlockFolder(), error);
    const ULONG_PTR start = after ? after + 1 : 1 + static_cast<ULONG_PTR>(::getpid()) % (kBlockCount - 1);
    for (ULONG_PTR i = 0; i < kBlockCount - 1; ++i)
    {
        const ULONG_PTR block = 1 + (start - 1 + i) % (kBlockCount - 1);
        bool mine = false;
        for (const ULONG_PTR owned : Blocks().owned)
        {
            mine = mine || owned == block;
        }
        if (!mine && TryClaim(block))
        {
            return block;
        }
    }
    // No machine folder to share: the process keeps to itself in a block of its own choosing.
    return after ? after % (kBlockCount - 1) + 1 : start;
}

}  // namespace

HWND NewWindowHandle()
{
    HandleBlocks& blocks = Blocks();
    std::lock_guard guard(blocks.lock);
    if (!blocks.current || blocks.next >= ((blocks.current + 1) << kBlockShift))
    {
        blocks.current = ClaimBlock(blocks.current);
        blocks.owned.push_back(blocks.current);
        blocks.next = (blocks.current << kBlockShift) + kFirstOffset;
    }
    const ULONG_PTR handle = blocks.next;
    blocks.next += 2;
    return reinterpret_cast<HWND>(handle);
}

pid_t RemoteWindowProcess(HWND handle)
{
    const auto value = reinterpret_cast<ULONG_PTR>(handle);
    const ULONG_PTR block = value >> kBlockShift;
    if (block == 0 || block >= kBlockCount || (value & 1))
    {
        return 0;
    }
    {
        std::lock_guard guard(Blocks().lock);
        for (const ULONG_PTR owned : Blocks().owned)
        {
            if (owned == block)
            {
                return 0;
            }
        }
    }
    const int fd = ::open(BlockFile(block).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        return 0;
    }
    char text[24] = {};
    const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
    // A lock we can take means nobody holds the block: its process has ended.
    const bool alive = Flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    if (!alive || got <= 0)
    {
        return 0;
    }
    const pid_t pid = static_cast<pid_t>(std::strtol(text, nullptr, 10));
    return pid == ::getpid() ? 0 : pid;
}

std::vector<pid_t> WindowProcesses()
{
    std::vector<pid_t> processes;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(BlockFolder(), error))
    {
        char* end = nullptr;
        const std::string name = entry.path().filename().string();
        const unsigned long block = std::strtoul(name.c_str(), &end, 10);
        if (name.empty() || *end || block == 0 || block >= kBlockCount)
        {
            continue;
        }
        const pid_t process = RemoteWindowProcess(reinterpret_cast<HWND>(block << kBlockShift));
        if (process && std::find(processes.begin(), processes.end(), process) == processes.end())
        {
            processes.push_back(process);
        }
    }
    return processes;
}

}  // namespace winplatform
