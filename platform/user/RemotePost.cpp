#include "user/RemotePost.h"

#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "machine/Machine.h"
#include "user/DeviceChange.h"
#include "user/Gdi.h"
#include "user/MessageQueue.h"
#include "user/Painting.h"
#include "user/RendererHooks.h"
#include "user/SentMessages.h"
#include "user/Window.h"
#include "user/WindowHandles.h"

namespace winplatform
{

namespace
{

enum WireKind : uint32_t
{
    kThreadPost = 0,
    kWindowPost = 1,
    kSend = 2,          // an answer is awaited
    kSendNoAnswer = 3,  // SendNotifyMessage: nobody waits
    kAnswer = 4,        // hwnd: the request's number, wParam: the error, lParam: the result
    kFactsQuery = 6,    // the answer carries RemoteWindowFacts after it (lParam 0: no such window)
    kVolumeChange = 7,  // WM_DEVICECHANGE for the top-level windows: wParam the event, lParam mask and flags
    kSavePng =
        8,  // a picture of the window hwnd to the path that follows the wire; lParam of the answer 1 saved
    kSaveTexts = 9,  // the texts last drawn on the window hwnd to the path that follows, as kSavePng
};

// What travels in one datagram; both ends are builds of this layer on one host.
struct Wire
{
    uint32_t magic;
    uint32_t threadId;
    uint32_t message;
    uint32_t kind;
    uint64_t hwnd;
    uint64_t wParam;
    int64_t lParam;
};
constexpr uint32_t kMagic = 0x5750514dU;

// A request that carries a text after its wire: the path of kSavePng and kSaveTexts, the string
// a sent WM_SETTEXT points to in its sender.
constexpr size_t kCarriedChars = 4096;
struct PathRequest
{
    Wire wire;
    char16_t path[kCarriedChars];
};

// Sent messages whose lParam points into the sender: WM_SETTEXT's string travels with the wire;
// WM_GETTEXT's buffer cannot be written back, so it is answered 0 rather than written through a
// pointer that means nothing here.
bool CarriesText(UINT message)
{
    return message == WM_SETTEXT;
}

bool PointsIntoTheSender(UINT message)
{
    return message == WM_GETTEXT;
}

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

HWND HandleOf(const Wire& wire)
{
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(wire.hwnd));
}

DWORD OwnerThreadOf(HWND window)
{
    std::lock_guard guard(WindowLock());
    const Window* object = FindWindowObject(window);
    return object ? object->threadId : 0;
}

// An answer with what follows it: the window facts of kFactsQuery.
struct FactsAnswer
{
    Wire header;
    RemoteWindowFacts facts;
};

void Answer(const sockaddr_un& to, socklen_t toLength, uint64_t request, uint32_t error, LRESULT result,
            const RemoteWindowFacts* facts = nullptr)
{
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
    {
        return;
    }
    FactsAnswer answer{{kMagic, 0, 0, kAnswer, request, error, static_cast<int64_t>(result)}, {}};
    if (facts)
    {
        answer.facts = *facts;
    }
    // Never blocks: an answer may go from a window's thread, and its asker reads one datagram.
    ::sendto(fd, &answer, facts ? sizeof answer : sizeof answer.header, MSG_NOSIGNAL | MSG_DONTWAIT,
             reinterpret_cast<const sockaddr*>(&to), toLength);
    ::close(fd);
}

// What another process may read of a window without sending it anything, as Windows lets it.
bool FactsOf(HWND window, RemoteWindowFacts& facts)
{
    {
        std::lock_guard guard(WindowLock());
        const Window* object = FindWindowObject(window);
        if (!object)
        {
            return false;
        }
        facts.threadId = object->threadId;
        const size_t length = std::min(object->text.size(), std::size(facts.text) - 1);
        std::copy_n(object->text.begin(), length, facts.text);
        facts.text[length] = 0;
        facts.textLength = static_cast<UINT>(length);
    }
    facts.processId = static_cast<DWORD>(::getpid());
    facts.child = GetWindow(window, GW_CHILD);
    GetClassNameW(window, facts.className, static_cast<int>(std::size(facts.className)));
    facts.style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
    facts.exStyle = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
    facts.id = GetWindowLongPtrW(window, GWLP_ID);
    facts.visible = IsWindowVisible(window);
    facts.parent = GetParent(window);
    facts.owner = GetWindow(window, GW_OWNER);
    facts.previous = GetWindow(window, GW_HWNDPREV);
    facts.next = GetWindow(window, GW_HWNDNEXT);
    facts.root = GetAncestor(window, GA_ROOT);
    facts.rootOwner = GetAncestor(window, GA_ROOTOWNER);
    facts.ancestor = GetAncestor(window, GA_PARENT);
    GetWindowRect(window, &facts.windowRect);
    facts.placement.length = sizeof facts.placement;
    GetWindowPlacement(window, &facts.placement);
    return true;
}

// The renderer's picture of a window of this process; false with 126 without a renderer.
bool SaveOwnWindowPng(HWND window, const char16_t* path)
{
    using SaveFunction = int (*)(HWND, const WCHAR*);
    void* const renderer = RunningRendererLibrary();
    const auto save =
        renderer ? reinterpret_cast<SaveFunction>(dlsym(renderer, "zt_qtview_SaveWindowPng")) : nullptr;
    if (!save)
    {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return false;
    }
    return save(window, path) != 0;
}

// The texts the window of this process drew when it last painted, in drawing order, each ended
// by a line feed, to a file (UTF-16).
bool SaveOwnWindowTexts(HWND window, const char16_t* path)
{
    std::u16string lines;
    if (const auto surface = WindowSurfaceIfAny(window))
    {
        for (const TextRun& run : surface->texts)
        {
            lines += run.text;
            lines += u'\n';
        }
    }
    const HANDLE file =
        CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
    {
        return false;
    }
    DWORD written = 0;
    const auto size = static_cast<DWORD>(lines.size() * sizeof(char16_t));
    const bool saved = WriteFile(file, lines.data(), size, &written, nullptr) && written == size;
    CloseHandle(file);
    return saved;
}

void Deliver(const Wire& wire, const char16_t* path, const sockaddr_un& from, socklen_t fromLength)
{
    MSG message{};
    message.hwnd = HandleOf(wire);
    message.message = wire.message;
    message.wParam = static_cast<WPARAM>(wire.wParam);
    message.lParam = static_cast<LPARAM>(wire.lParam);
    message.time = MessageClock();
    // Values that are pointers into this process when posted here mean nothing from another one:
    // the layer's task message is refused and a timer's procedure is dropped, so a post can never
    // make DispatchMessageW call an address.
    if ((wire.kind == kThreadPost || wire.kind == kWindowPost) && message.message == kLayerTaskMessage)
    {
        return;
    }
    if (message.message == WM_TIMER)
    {
        message.lParam = 0;
    }
    switch (wire.kind)
    {
        case kThreadPost:
            if (const auto queue = MessageQueue::Find(wire.threadId))
            {
                message.hwnd = nullptr;
                queue->Post(message);
            }
            return;
        case kWindowPost:
            if (const auto queue = MessageQueue::Find(OwnerThreadOf(message.hwnd)))
            {
                queue->Post(message);
            }
            return;
        case kFactsQuery:
        {
            RemoteWindowFacts facts{};
            bool found = true;
            if (message.hwnd == GetDesktopWindow())
            {
                const std::vector<HWND> own = OwnTopLevelWindows();
                facts.processId = static_cast<DWORD>(::getpid());
                facts.child = own.empty() ? nullptr : own.front();
            }
            else
            {
                found = FactsOf(message.hwnd, facts);
            }
            Answer(from, fromLength, wire.threadId, 0, found ? 1 : 0, found ? &facts : nullptr);
            return;
        }
        case kSavePng:
        {
            if (path == nullptr)
            {
                return;
            }
            // Drawn on a thread of its own: the listener keeps serving the window's sends meanwhile.
            std::thread(
                [from, fromLength, request = wire.threadId, window = message.hwnd,
                 file = std::u16string(path)]
                {
                    if (!IsWindow(window))
                    {
                        Answer(from, fromLength, request, ERROR_INVALID_WINDOW_HANDLE, 0);
                        return;
                    }
                    const bool saved = SaveOwnWindowPng(window, file.c_str());
                    Answer(from, fromLength, request, saved ? ERROR_SUCCESS : GetLastError(), saved ? 1 : 0);
                })
                .detach();
            return;
        }
        case kSaveTexts:
        {
            if (path == nullptr)
            {
                return;
            }
            // What the window drew when it last painted; its thread may be busy meanwhile.
            const bool saved = IsWindow(message.hwnd) && SaveOwnWindowTexts(message.hwnd, path);
            Answer(from, fromLength, wire.threadId, saved ? ERROR_SUCCESS : ERROR_INVALID_WINDOW_HANDLE,
                   saved ? 1 : 0);
            return;
        }
        case kVolumeChange:
            QueueVolumeChange(static_cast<UINT>(wire.wParam), static_cast<DWORD>(wire.lParam),
                              static_cast<WORD>(static_cast<uint64_t>(wire.lParam) >> 32));
            return;
        case kSend:
        case kSendNoAnswer:
        {
            if (PointsIntoTheSender(message.message) ||
                (CarriesText(message.message) && message.lParam != 0 && !path))
            {
                if (wire.kind == kSend)
                {
                    Answer(from, fromLength, wire.threadId, ERROR_INVALID_PARAMETER, 0);
                }
                return;
            }
            // The carried text lives until the owner thread has handled the send.
            std::shared_ptr<const std::u16string> text;
            if (CarriesText(message.message) && path)
            {
                text = std::make_shared<const std::u16string>(path);
                message.lParam = reinterpret_cast<LPARAM>(text->c_str());
            }
            // Queued for the owner as another thread's send, answered from the owner thread once
            // handled: the listener keeps taking posts and other sends meanwhile.
            std::function<void(LRESULT)> answered;
            if (wire.kind == kSend)
            {
                answered = [from, fromLength, request = wire.threadId, text](LRESULT result)
                { Answer(from, fromLength, request, ERROR_SUCCESS, result); };
            }
            else if (text)
            {
                answered = [text](LRESULT) {};
            }
            if (!QueueSendWithoutWaiting(message.hwnd, message.message, message.wParam, message.lParam,
                                         std::move(answered)) &&
                wire.kind == kSend)
            {
                Answer(from, fromLength, wire.threadId, ERROR_INVALID_WINDOW_HANDLE, 0);
            }
            return;
        }
        default:
            return;
    }
}

// A socket of the caller's for answers, with an address the kernel chooses.
int AnswerSocket()
{
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
    {
        return -1;
    }
    sockaddr_un own{};
    own.sun_family = AF_UNIX;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&own), sizeof(sa_family_t)) != 0)
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool SendWire(int fd, pid_t pid, const void* data, size_t size)
{
    sockaddr_un address;
    const socklen_t length = AddressOf(pid, address);
    return ::sendto(fd, data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address), length) ==
           static_cast<ssize_t>(size);
}

// The bytes of `request` to send: its wire, then `text` terminated (cut to what a request carries).
size_t WithText(PathRequest& request, const std::u16string* text)
{
    if (text == nullptr)
    {
        return sizeof request.wire;
    }
    const size_t chars = text->copy(request.path, std::size(request.path) - 1);
    request.path[chars] = 0;
    return sizeof request.wire + (chars + 1) * sizeof(char16_t);
}

bool SendOnce(pid_t pid, const Wire& wire, const std::u16string* text = nullptr)
{
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
    {
        return false;
    }
    PathRequest request{wire, {}};
    const bool sent = SendWire(fd, pid, &request, WithText(request, text));
    ::close(fd);
    return sent;
}

std::atomic<uint32_t> g_nextRequest{1};

struct Descriptor
{
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
        {
            ::close(fd);
        }
    }
};

// Sends a request and waits for its answer. `serve` lets the caller handle what other threads
// send to it meanwhile. The peer's end is seen through a pidfd, so a dead peer never hangs us.
std::optional<Wire> Request(pid_t pid, Wire wire, DWORD timeoutMs, bool serve,
                            RemoteWindowFacts* facts = nullptr, const std::u16string* path = nullptr)
{
    const Descriptor socket{AnswerSocket()};
    if (socket.fd < 0)
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return std::nullopt;
    }
    const Descriptor peer{static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))};
    wire.threadId = g_nextRequest++;
    PathRequest withPath{wire, {}};
    if (!SendWire(socket.fd, pid, &withPath, WithText(withPath, path)))
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return std::nullopt;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Sends to this thread (a send back from the receiver's handler) wake the wait at once.
    const int arrival = serve ? SentMessageArrivalDescriptor() : -1;
    for (;;)
    {
        if (serve)
        {
            ServeSentMessages();
        }
        // Only without a pidfd is the peer looked at on a clock.
        int waitMs = peer.fd >= 0 ? -1 : 5;
        if (timeoutMs != INFINITE)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now() + std::chrono::microseconds(999));
            const int leftMs = static_cast<int>(std::max<int64_t>(0, left.count()));
            waitMs = waitMs < 0 ? leftMs : std::min(waitMs, leftMs);
        }
        pollfd fds[3] = {{socket.fd, POLLIN, 0}, {peer.fd, POLLIN, 0}, {arrival, POLLIN, 0}};
        const int ready = ::poll(fds, 3, waitMs);
        if (ready > 0 && (fds[0].revents & POLLIN))
        {
            FactsAnswer received{};
            const ssize_t got = ::recv(socket.fd, &received, sizeof received, 0);
            const Wire& answer = received.header;
            if (got >= static_cast<ssize_t>(sizeof answer) && answer.magic == kMagic &&
                answer.kind == kAnswer && answer.hwnd == wire.threadId)
            {
                if (facts && got == static_cast<ssize_t>(sizeof received))
                {
                    *facts = received.facts;
                }
                if (answer.wParam != 0)
                {
                    SetLastError(static_cast<DWORD>(answer.wParam));
                    return std::nullopt;
                }
                return answer;
            }
            continue;
        }
        const bool ended = peer.fd >= 0 ? (ready > 0 && (fds[1].revents & POLLIN)) : ::kill(pid, 0) != 0;
        if (ended)
        {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return std::nullopt;
        }
        if (timeoutMs != INFINITE && std::chrono::steady_clock::now() >= deadline)
        {
            SetLastError(ERROR_TIMEOUT);
            return std::nullopt;
        }
    }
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
                       const int on = 1;
                       if (::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
                           ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0)
                       {
                           ::close(fd);
                           return;
                       }
                       std::thread(
                           [fd]
                           {
                               for (;;)
                               {
                                   PathRequest request{};
                                   const Wire& wire = request.wire;
                                   sockaddr_un from{};
                                   alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
                                   iovec data{&request, sizeof request};
                                   msghdr header{};
                                   header.msg_name = &from;
                                   header.msg_namelen = sizeof from;
                                   header.msg_iov = &data;
                                   header.msg_iovlen = 1;
                                   header.msg_control = control;
                                   header.msg_controllen = sizeof control;
                                   const ssize_t got = ::recvmsg(fd, &header, 0);
                                   if (got < 0 && errno == EINTR)
                                   {
                                       continue;
                                   }
                                   if (got < 0)
                                   {
                                       return;
                                   }
                                   // Only the same user's processes may drive our windows.
                                   const cmsghdr* credentials = CMSG_FIRSTHDR(&header);
                                   if (!credentials || credentials->cmsg_type != SCM_CREDENTIALS)
                                   {
                                       continue;
                                   }
                                   ucred sender{};
                                   std::memcpy(&sender, CMSG_DATA(credentials), sizeof sender);
                                   // A path or text follows the wire, terminated, for the kinds that carry
                                   // one.
                                   const bool carries = wire.kind == kSavePng || wire.kind == kSaveTexts ||
                                                        ((wire.kind == kSend || wire.kind == kSendNoAnswer) &&
                                                         CarriesText(wire.message));
                                   const size_t tail = got > static_cast<ssize_t>(sizeof wire)
                                                           ? static_cast<size_t>(got) - sizeof wire
                                                           : 0;
                                   const bool withPath = carries && tail > 0 && tail % sizeof(char16_t) == 0;
                                   if (sender.uid != ::geteuid() || (got != sizeof wire && !withPath) ||
                                       wire.magic != kMagic)
                                   {
                                       continue;
                                   }
                                   if (withPath)
                                   {
                                       request.path[tail / sizeof(char16_t) - 1] = 0;
                                   }
                                   Deliver(wire, withPath ? request.path : nullptr, from, header.msg_namelen);
                               }
                           })
                           .detach();
                   });
}

bool SendRemotePost(pid_t pid, DWORD threadId, const MSG& message)
{
    return SendOnce(pid, Wire{kMagic, threadId, message.message, kThreadPost,
                              static_cast<uint64_t>(reinterpret_cast<uintptr_t>(message.hwnd)),
                              static_cast<uint64_t>(message.wParam), static_cast<int64_t>(message.lParam)});
}

bool PostRemoteWindowMessage(pid_t pid, const MSG& message)
{
    return SendOnce(pid, Wire{kMagic, 0, message.message, kWindowPost,
                              static_cast<uint64_t>(reinterpret_cast<uintptr_t>(message.hwnd)),
                              static_cast<uint64_t>(message.wParam), static_cast<int64_t>(message.lParam)});
}

std::optional<LRESULT> SendRemoteWindowMessage(pid_t pid, const MSG& message, DWORD timeoutMs,
                                               bool waitForAnswer)
{
    const Wire wire{kMagic,
                    0,
                    message.message,
                    waitForAnswer ? kSend : kSendNoAnswer,
                    static_cast<uint64_t>(reinterpret_cast<uintptr_t>(message.hwnd)),
                    static_cast<uint64_t>(message.wParam),
                    static_cast<int64_t>(message.lParam)};
    std::optional<std::u16string> text;
    if (CarriesText(message.message) && message.lParam != 0)
    {
        text.emplace(reinterpret_cast<const char16_t*>(message.lParam));
    }
    if (!waitForAnswer)
    {
        if (!SendOnce(pid, wire, text ? &*text : nullptr))
        {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return std::nullopt;
        }
        return 0;
    }
    const auto answer = Request(pid, wire, timeoutMs, true, nullptr, text ? &*text : nullptr);
    if (!answer)
    {
        return std::nullopt;
    }
    return static_cast<LRESULT>(answer->lParam);
}

bool PostRemoteVolumeChange(pid_t pid, UINT event, DWORD unitMask, WORD flags)
{
    return SendOnce(pid, Wire{kMagic, 0, WM_DEVICECHANGE, kVolumeChange, 0, event,
                              static_cast<int64_t>(unitMask | (static_cast<uint64_t>(flags) << 32))});
}

std::optional<RemoteWindowFacts> RemoteFactsOf(pid_t pid, HWND window)
{
    const Wire wire{kMagic, 0, 0, kFactsQuery, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(window)),
                    0,      0};
    const DWORD error = GetLastError();
    RemoteWindowFacts facts{};
    const auto answer = Request(pid, wire, 2000, false, &facts);
    SetLastError(error);
    if (!answer || answer->lParam == 0)
    {
        return std::nullopt;
    }
    return facts;
}

std::optional<RemoteWindowFacts> ForeignWindowFacts(HWND window)
{
    if (!window)
    {
        return std::nullopt;
    }
    {
        std::lock_guard guard(WindowLock());
        if (FindWindowObject(window))
        {
            return std::nullopt;
        }
    }
    const pid_t process = RemoteWindowProcess(window);
    return process ? RemoteFactsOf(process, window) : std::nullopt;
}

std::vector<HWND> RemoteTopLevelWindows(pid_t pid)
{
    std::vector<HWND> windows;
    const auto desktop = RemoteFactsOf(pid, GetDesktopWindow());
    for (HWND top = desktop ? desktop->child : nullptr; top != nullptr && windows.size() < 4096;)
    {
        windows.push_back(top);
        const auto facts = RemoteFactsOf(pid, top);
        top = facts ? facts->next : nullptr;
    }
    return windows;
}

bool SaveRemoteWindowPng(HWND top, std::u16string_view path)
{
    const pid_t process = RemoteWindowProcess(top);
    if (process == 0)
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    const Wire wire{kMagic, 0, 0, kSavePng, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(top)), 0, 0};
    const std::u16string file(path);
    const auto answer = Request(process, wire, 30000, false, nullptr, &file);
    return answer && answer->lParam == 1;
}

bool SaveRemoteWindowTexts(HWND window, std::u16string_view path)
{
    const pid_t process = RemoteWindowProcess(window);
    if (process == 0)
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    const Wire wire{kMagic, 0, 0, kSaveTexts, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(window)),
                    0,      0};
    const std::u16string file(path);
    const auto answer = Request(process, wire, 5000, false, nullptr, &file);
    return answer && answer->lParam == 1;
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
