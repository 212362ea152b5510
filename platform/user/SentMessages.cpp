// Sending, posting and dispatching window messages.
#include "user/SentMessages.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

#include "user/KeyboardLayout.h"
#include "user/MessageQueue.h"
#include "user/Painting.h"
#include "user/RemotePost.h"
#include "user/Timers.h"
#include "user/Window.h"
#include "user/WindowHandles.h"

namespace winplatform
{

namespace
{

struct ThreadSendState;

// One send on its way to the owner thread. Sender and owner share it, so it stays valid when a
// sender gives up at its deadline while the owner still has it queued. Either task or the message
// fields say what to run.
struct SentMessage
{
    HWND window = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    // Written under the sender's lock before done is set; a sender that has seen done under that
    // lock may read it afterwards without locking.
    LRESULT result = 0;
    bool done = false;                        // guarded by the sender's lock
    std::shared_ptr<ThreadSendState> sender;  // null for SendNotifyMessage: nobody waits
    std::function<void()> task;               // run instead of the procedure (RunOnWindowThread)
    std::function<void(LRESULT)> answered;    // told the result instead of a waiting sender
};

// What other threads need to reach a thread. It is held by shared_ptr, so a sender that has looked
// it up can still lock it after the thread has ended, and then finds ended set.
struct ThreadSendState
{
    explicit ThreadSendState(DWORD id) : threadId(id) {}
    ~ThreadSendState()
    {
        if (arrival >= 0)
        {
            ::close(arrival);
        }
    }
    const DWORD threadId;
    std::mutex lock;
    std::condition_variable wake;  // a reply to this thread's send, or a send for it
    std::deque<std::shared_ptr<SentMessage>> incoming;
    // Set once, under lock, when the thread ends; from then on nothing may enter incoming, since
    // nobody would serve it.
    bool ended = false;
    int arrival = -1;  // eventfd told of each send, for a thread that waits in poll()
};

struct SendRegistry
{
    // Guards the map alone; the contents of each state are under that state's own lock.
    std::mutex lock;
    std::map<DWORD, std::shared_ptr<ThreadSendState>> byThread;
};

SendRegistry& Registry()
{
    // Never deleted, so a thread that ends while the process is shutting down can still lock the
    // registry and remove itself.
    static auto* registry = new SendRegistry;
    return *registry;
}

// Delivers a result in both ways a send can ask for it: to the callback, on the thread that runs
// this, and to a waiting sender. Call it with no state lock held, because the callback is foreign
// code and the sender's lock is taken here.
void Complete(SentMessage& sent, LRESULT result)
{
    if (sent.answered)
    {
        sent.answered(result);
    }
    // A copy, so that the sender's state outlasts notify_all even if its thread goes on and ends
    // as soon as done is set.
    const std::shared_ptr<ThreadSendState> sender = sent.sender;
    if (!sender)
    {
        return;
    }
    {
        std::lock_guard guard(sender->lock);
        sent.result = result;
        sent.done = true;
    }
    // Woken after the lock is given up, the sender does not run into it and sleep again.
    sender->wake.notify_all();
}

// The thread's state lives while the thread does; its end answers what still waits for it and
// takes its windows and timers away.
struct SendStateHolder
{
    std::shared_ptr<ThreadSendState> state;
    ~SendStateHolder()
    {
        if (!state)
        {
            return;
        }
        // Marking the end and taking the queue happen under one lock. A concurrent send is
        // therefore either in pending and gets 0 below, or sees ended and is refused; none is left
        // waiting. The answers go out after the lock is released, since they run callbacks and
        // take other threads' locks.
        std::deque<std::shared_ptr<SentMessage>> pending;
        {
            std::lock_guard guard(state->lock);
            state->ended = true;
            pending.swap(state->incoming);
        }
        for (const auto& sent : pending)
        {
            Complete(*sent, 0);
        }
        {
            std::lock_guard guard(Registry().lock);
            Registry().byThread.erase(state->threadId);
        }
        DestroyThreadWindows(state->threadId);
        KillThreadTimers(state->threadId);
    }
};

thread_local SendStateHolder t_sendState;
// A depth and not a flag, because a procedure that is serving a send can send in turn and serve
// another one while it waits.
thread_local int t_inSendDepth = 0;

// Makes and registers the calling thread's state on first use. Until then StateOf finds nothing
// for the thread and it cannot be sent to.
std::shared_ptr<ThreadSendState> CurrentState()
{
    if (!t_sendState.state)
    {
        InstallWindowManagerHooks();
        auto state = std::make_shared<ThreadSendState>(GetCurrentThreadId());
        {
            std::lock_guard guard(Registry().lock);
            Registry().byThread[state->threadId] = state;
        }
        t_sendState.state = std::move(state);
    }
    return t_sendState.state;
}

// Null for a thread that has no state yet or has ended. A state found here may still end before it
// is used, which Queue checks.
std::shared_ptr<ThreadSendState> StateOf(DWORD threadId)
{
    std::lock_guard guard(Registry().lock);
    const auto it = Registry().byThread.find(threadId);
    return it == Registry().byThread.end() ? nullptr : it->second;
}

// Owner thread of a live window, or 0 with ERROR_INVALID_WINDOW_HANDLE.
DWORD OwnerOf(HWND window)
{
    // Only the id leaves the lock. The window may be destroyed right after, so callers keep the
    // handle and not the object.
    std::lock_guard guard(WindowLock());
    const Window* object = WindowOrError(window);
    return object ? object->threadId : 0;
}

// Hands a send to its owner thread and wakes it in each way it may be sleeping: on the condition
// variable inside a send of its own, in poll() on the eventfd, or in its message queue. False
// means that the thread has ended and the send was not taken.
bool Queue(const std::shared_ptr<ThreadSendState>& target, std::shared_ptr<SentMessage> sent)
{
    int arrival = -1;
    {
        std::lock_guard guard(target->lock);
        if (target->ended)
        {
            return false;
        }
        target->incoming.push_back(std::move(sent));
        arrival = target->arrival;  // open while `target` lives
    }
    if (arrival >= 0)
    {
        const uint64_t one = 1;
        // The result can be ignored: a non-blocking eventfd refuses a write only when its counter
        // is full, and then it is readable anyway.
        [[maybe_unused]] const ssize_t written = ::write(arrival, &one, sizeof one);
    }
    // The owner is woken with no lock of ours held. The bit may come after the owner has already
    // served the send: it then looks once more and finds nothing, whereas a bit set before the
    // send is queued could be cleared with the send unseen.
    target->wake.notify_all();
    if (const auto queue = MessageQueue::Find(target->threadId))
    {
        queue->SetWakeBits(QS_SENDMESSAGE);
    }
    return true;
}

// Queues a send for the owner thread and waits for its reply, serving what others send meanwhile.
bool SendAndWait(DWORD owner, const std::shared_ptr<SentMessage>& sent,
                 std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt)
{
    // The own state must exist before the send is queued, because the reply is announced through
    // it.
    const auto self = CurrentState();
    sent->sender = self;
    const auto target = StateOf(owner);
    if (!target || !Queue(target, sent))
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    for (;;)
    {
        // Runs without the lock and before each wait. If two threads send to each other, each
        // finds the other's message here and answers it, where a plain wait would block both.
        ServeSentMessages();
        std::unique_lock guard(self->lock);
        // Tested under the lock before sleeping, so a reply or a send that came in since the line
        // above is not missed. The deadline counts only when neither is there: a reply that
        // arrived while this thread was serving others is still accepted after it.
        const auto ready = [&] { return sent->done || !self->incoming.empty(); };
        if (!deadline)
        {
            self->wake.wait(guard, ready);
        }
        else if (!self->wake.wait_until(guard, *deadline, ready))
        {
            // Given up: the owner still handles the message, and nobody reads the reply.
            SetLastError(ERROR_TIMEOUT);
            return false;
        }
        if (sent->done)
        {
            return true;
        }
    }
}

// A window of another process of the machine: the message goes over that process's socket.
std::optional<LRESULT> SendToOtherProcess(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                          DWORD timeoutMs, bool waitForAnswer)
{
    // Reached when no window of this process has the handle. An empty result means failure, which
    // callers can tell from an answer of 0.
    const pid_t process = window ? RemoteWindowProcess(window) : 0;
    if (!process)
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return std::nullopt;
    }
    MSG sent{};
    sent.hwnd = window;
    sent.message = message;
    sent.wParam = wParam;
    sent.lParam = lParam;
    return SendRemoteWindowMessage(process, sent, timeoutMs, waitForAnswer);
}

}  // namespace

namespace
{

// Runs a task on the thread that owns the window, at once if that is the caller, else as a send
// with a task in place of a message. The error is set when it returns false.
bool RunOnOwner(HWND window, std::function<void()> task,
                std::optional<std::chrono::steady_clock::time_point> deadline)
{
    const DWORD owner = OwnerOf(window);
    if (!owner)
    {
        return false;
    }
    if (owner == GetCurrentThreadId())
    {
        task();
        return true;
    }
    auto sent = std::make_shared<SentMessage>();
    sent->window = window;
    sent->task = std::move(task);
    return SendAndWait(owner, sent, deadline);
}

}  // namespace

bool RunOnWindowThread(HWND window, std::function<void()> task)
{
    return RunOnOwner(window, std::move(task), std::nullopt);
}

// False after a time-out does not cancel the task: it stays queued and may run later, so whatever
// it refers to must outlive this call.
bool RunOnWindowThread(HWND window, std::function<void()> task, DWORD timeoutMs)
{
    return RunOnOwner(window, std::move(task),
                      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs));
}

bool PostTask(HWND window, std::function<void()> task)
{
    // The function travels as a pointer in lParam. Once posted it belongs to the message, and
    // DispatchMessageW deletes it after running it; if the post fails it is deleted here.
    auto* posted = new std::function<void()>(std::move(task));
    if (!PostMessageW(window, kLayerTaskMessage, 0, reinterpret_cast<LPARAM>(posted)))
    {
        delete posted;
        return false;
    }
    return true;
}

void EnsureThreadSendState()
{
    CurrentState();
}

// Runs everything sent to the calling thread, in order of arrival, and tells whether there was
// anything. It takes one send at a time and runs it without the lock, so the procedure may send,
// be sent to, or come back in here and serve the rest.
bool ServeSentMessages()
{
    const auto state = CurrentState();
    bool served = false;
    for (;;)
    {
        std::shared_ptr<SentMessage> sent;
        {
            std::lock_guard guard(state->lock);
            if (state->incoming.empty())
            {
                // The bit is cleared under the same lock that showed the queue empty, so no send
                // can slip in between and lose its wake-up. Nothing called here may take this lock
                // again.
                if (const auto queue = MessageQueue::Find(state->threadId))
                {
                    queue->ClearBits(QS_SENDMESSAGE);
                }
                if (state->arrival >= 0)
                {
                    uint64_t count = 0;
                    // One read resets the whole count, however many sends it stands for, and
                    // returns at once if there were none, as the descriptor does not block.
                    [[maybe_unused]] const ssize_t drained = ::read(state->arrival, &count, sizeof count);
                }
                return served;
            }
            sent = std::move(state->incoming.front());
            state->incoming.pop_front();
        }
        served = true;
        // Tasks count too, so InSendMessage is true inside a task another thread has handed over.
        ++t_inSendDepth;
        LRESULT result = 0;
        if (sent->task)
        {
            sent->task();
        }
        else
        {
            result = CallProcedure(sent->window, sent->message, sent->wParam, sent->lParam);
        }
        --t_inSendDepth;
        Complete(*sent, result);
    }
}

// Made on first request and the same afterwards; if making it fails, the negative value is
// returned and the next call tries again. The state owns and closes it, so callers only poll it.
// It tells of sends queued after it was made, not of earlier ones.
int SentMessageArrivalDescriptor()
{
    const auto state = CurrentState();
    std::lock_guard guard(state->lock);
    if (state->arrival < 0)
    {
        state->arrival = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }
    return state->arrival;
}

// Returns once the send is queued, even for a window of the calling thread, which serves it when
// it next pumps. The callback runs on the owner's thread, with 0 if that thread ends first, and is
// not called when this returns false.
bool QueueSendWithoutWaiting(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                             std::function<void(LRESULT)> answered)
{
    const DWORD owner = OwnerOf(window);
    const auto target = owner ? StateOf(owner) : nullptr;
    auto sent = std::make_shared<SentMessage>();
    sent->window = window;
    sent->message = message;
    sent->wParam = wParam;
    sent->lParam = lParam;
    sent->answered = std::move(answered);
    if (!target || !Queue(target, std::move(sent)))
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    return true;
}

void InstallWindowManagerHooks()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       MessageQueueHooks hooks;
                       // Sends are served before the queue looks at posted messages, so a pump
                       // that asks for a message answers its senders first.
                       hooks.beforePosted = [](MessageQueue&) { ServeSentMessages(); };
                       hooks.afterPosted =
                           [](MessageQueue&, MSG& message, HWND window, UINT first, UINT last, bool remove)
                       {
                           // Paints come after posted messages and input, timers last.
                           return TakePaint(message, window, first, last, remove) ||
                                  TakeDueTimer(message, window, first, last, remove);
                       };
                       SetMessageQueueHooks(std::move(hooks));
                   });
}

}  // namespace winplatform

using namespace winplatform;

LRESULT WINAPI SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    const DWORD owner = OwnerOf(hWnd);
    if (!owner)
    {
        return SendToOtherProcess(hWnd, Msg, wParam, lParam, INFINITE, true).value_or(0);
    }
    if (owner == GetCurrentThreadId())
    {
        // A direct call that does not touch the depth, so InSendMessage does not count it.
        return CallProcedure(hWnd, Msg, wParam, lParam);
    }
    auto sent = std::make_shared<SentMessage>();
    sent->window = hWnd;
    sent->message = Msg;
    sent->wParam = wParam;
    sent->lParam = lParam;
    // Waiting for the reply, the thread serves what others send to it.
    return SendAndWait(owner, sent) ? sent->result : 0;
}

// The return value tells only whether the send was answered; the answer goes to lpdwResult, which
// is left untouched on failure. A call on the own thread runs to its end whatever the time-out.
LRESULT WINAPI SendMessageTimeoutW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT, UINT uTimeout,
                                   DWORD_PTR* lpdwResult)
{
    const DWORD owner = OwnerOf(hWnd);
    LRESULT result = 0;
    if (!owner)
    {
        const auto answer = SendToOtherProcess(hWnd, Msg, wParam, lParam, uTimeout, true);
        if (!answer)
        {
            return 0;
        }
        result = *answer;
    }
    else if (owner == GetCurrentThreadId())
    {
        result = CallProcedure(hWnd, Msg, wParam, lParam);
    }
    else
    {
        auto sent = std::make_shared<SentMessage>();
        sent->window = hWnd;
        sent->message = Msg;
        sent->wParam = wParam;
        sent->lParam = lParam;
        if (!SendAndWait(owner, sent, std::chrono::steady_clock::now() + std::chrono::milliseconds(uTimeout)))
        {
            return 0;
        }
        result = sent->result;
    }
    if (lpdwResult)
    {
        *lpdwResult = static_cast<DWORD_PTR>(result);
    }
    return 1;
}

BOOL WINAPI SendNotifyMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    const DWORD owner = OwnerOf(hWnd);
    if (!owner)
    {
        return SendToOtherProcess(hWnd, Msg, wParam, lParam, 0, false).has_value();
    }
    if (owner == GetCurrentThreadId())
    {
        // On the own thread the message is handled before the return, and its result is dropped.
        CallProcedure(hWnd, Msg, wParam, lParam);
        return TRUE;
    }
    return QueueSendWithoutWaiting(hWnd, Msg, wParam, lParam, nullptr);
}

BOOL WINAPI InSendMessage()
{
    return t_inSendDepth > 0;
}

BOOL WINAPI PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    if (!hWnd)
    {
        // Without a window the message goes to the calling thread's own queue.
        return PostThreadMessageW(GetCurrentThreadId(), Msg, wParam, lParam);
    }
    MSG message{};
    message.hwnd = hWnd;
    message.message = Msg;
    message.wParam = wParam;
    message.lParam = lParam;
    // Stamped before the owner is known, so a message to another process carries the time of the
    // post and not that of its arrival.
    message.time = MessageClock();
    const DWORD owner = OwnerOf(hWnd);
    if (!owner)
    {
        const pid_t process = RemoteWindowProcess(hWnd);
        if (process && PostRemoteWindowMessage(process, message))
        {
            return TRUE;
        }
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    const auto queue = MessageQueue::Find(owner);
    if (!queue)
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    queue->Post(message);
    return TRUE;
}

LRESULT WINAPI DispatchMessageW(const MSG* lpMsg)
{
    if (!lpMsg)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Must come before the test for a window, since timers set without one also bring their
    // callback here. A timer without a callback has lParam 0 and goes on to the window procedure.
    if (lpMsg->message == WM_TIMER && lpMsg->lParam)
    {
        reinterpret_cast<TIMERPROC>(lpMsg->lParam)(lpMsg->hwnd, WM_TIMER, lpMsg->wParam, MessageClock());
        return 0;
    }
    if (!lpMsg->hwnd)
    {
        return 0;
    }
    if (lpMsg->message == kLayerTaskMessage && lpMsg->lParam)
    {
        // Takes over the function that PostTask allocated and frees it after the run, so such a
        // message may be dispatched only once.
        const std::unique_ptr<std::function<void()>> task(
            reinterpret_cast<std::function<void()>*>(lpMsg->lParam));
        (*task)();
        return 0;
    }
    const DWORD owner = OwnerOf(lpMsg->hwnd);
    if (!owner)
    {
        return 0;
    }
    if (owner != GetCurrentThreadId())
    {
        // A procedure runs only on its window's thread; a message copied to another thread is
        // refused here.
        SetLastError(ERROR_MESSAGE_SYNC_ONLY);
        return 0;
    }
    return CallProcedure(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

BOOL WINAPI TranslateMessage(const MSG* lpMsg)
{
    if (!lpMsg || (lpMsg->message != WM_KEYDOWN && lpMsg->message != WM_SYSKEYDOWN))
    {
        return FALSE;
    }
    // A negative key state means the key is down. Virtual key 'A' gives 'a' with Shift up.
    const char16_t character =
        winplatform::UsLayoutCharacter(static_cast<UINT>(lpMsg->wParam), GetKeyState(VK_SHIFT) < 0);
    if (!character)
    {
        return FALSE;
    }
    const UINT message = lpMsg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
    // The copy keeps the key's window, lParam and time; only the message and the character replace
    // the key.
    MSG charMessage = *lpMsg;
    charMessage.message = message;
    charMessage.wParam = character;
    if (const auto queue = MessageQueue::Find(GetCurrentThreadId()))
    {
        // Put ahead of what is already queued, so the character directly follows its key even if
        // other messages were posted in between.
        queue->PostFirst(charMessage);
    }
    return TRUE;
}
