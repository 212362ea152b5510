#include "user/RemotePost.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "machine/Machine.h"
#include "user/MessageQueue.h"

namespace winplatform
{

namespace
{

// What travels in one datagram; both ends are builds of this layer on one host.
struct Wire
{
    uint32_t magic;
    uint32_t threadId;
    uint32_t message;
    uint32_t reserved;
    uint64_t hwnd;
    uint64_t wParam;
    int64_t lParam;
};
constexpr uint32_t kMagic = 0x5750514dU;

socklen_t AddressOf(pid_t pid, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    uint64_t hash = 14695981039346656037ull;  // FNV-1a of the machine folder
    for (const unsigned char c : Machine::Current().Root().string())
    {
        hash = (hash ^ c) * 1099511628211ull;
    }
    char name[80];
    const int length = std::snprintf(name, sizeof name, "winmachine-%016llx-%d",
                                     static_cast<unsigned long long>(hash), static_cast<int>(pid));
    // Abstract namespace: the first byte of the path is 0.
    std::memcpy(address.sun_path + 1, name, static_cast<size_t>(length));
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
}

}  // namespace

void StartRemotePostListener()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
                       if (fd < 0)
                       {
                           return;
                       }
                       sockaddr_un address;
                       const socklen_t length = AddressOf(::getpid(), address);
                       if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0)
                       {
                           ::close(fd);
                           return;
                       }
                       std::thread(
                           [fd]
                           {
                               for (;;)
                               {
                                   Wire wire{};
                                   const ssize_t got = ::recv(fd, &wire, sizeof wire, 0);
                                   if (got < 0 && errno == EINTR)
                                   {
                                       continue;
                                   }
                                   if (got < 0)
                                   {
                                       return;
                                   }
                                   if (got != sizeof wire || wire.magic != kMagic)
                                   {
                                       continue;
                                   }
                                   if (const auto queue = MessageQueue::Find(wire.threadId))
                                   {
                                       MSG message{};
                                       message.hwnd =
                                           reinterpret_cast<HWND>(static_cast<uintptr_t>(wire.hwnd));
                                       message.message = wire.message;
                                       message.wParam = static_cast<WPARAM>(wire.wParam);
                                       message.lParam = static_cast<LPARAM>(wire.lParam);
                                       message.time = MessageClock();
                                       queue->Post(message);
                                   }
                               }
                           })
                           .detach();
                   });
}

bool SendRemotePost(pid_t pid, DWORD threadId, const MSG& message)
{
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
    {
        return false;
    }
    sockaddr_un address;
    const socklen_t length = AddressOf(pid, address);
    const Wire wire{kMagic,
                    threadId,
                    message.message,
                    0,
                    static_cast<uint64_t>(reinterpret_cast<uintptr_t>(message.hwnd)),
                    static_cast<uint64_t>(message.wParam),
                    static_cast<int64_t>(message.lParam)};
    const bool sent = ::sendto(fd, &wire, sizeof wire, 0, reinterpret_cast<const sockaddr*>(&address),
                               length) == sizeof wire;
    ::close(fd);
    return sent;
}

pid_t ProcessOfThread(DWORD threadId)
{
    std::ifstream status("/proc/" + std::to_string(threadId) + "/status");
    for (std::string line; std::getline(status, line);)
    {
        if (line.starts_with("Tgid:"))
        {
            return static_cast<pid_t>(std::stol(line.substr(5)));
        }
    }
    return 0;
}

}  // namespace winplatform
