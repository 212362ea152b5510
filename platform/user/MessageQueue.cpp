/*
 * Keeps the posted messages of each thread and decides which one its owner gets next. Posters find
 * a queue through a registry shared by the process, add to it and set its bits under WaitLock(),
 * then wake the waiters. The owner takes messages with Peek, which tries the beforePosted hook,
 * the posted messages, WM_QUIT and the afterPosted hook in that order; Get repeats Peek and sleeps
 * on the queue in between. Separate bit sets hold what is present, what is new to waits and what
 * is new to Status.
 */
#include "user/MessageQueue.h"

#include <chrono>
#include <mutex>
#include <unordered_map>

#include "user/RemotePost.h"

namespace winplatform
{

namespace
{

struct QueueRegistry
{
    std::mutex lock;
    // Weak, so the registry does not keep a queue alive: the thread's QueueHolder does, and Find
    // returns null once the queue is gone.
    std::unordered_map<DWORD, std::weak_ptr<MessageQueue>> byThread;
};

QueueRegistry& Queues()
{
    // Never deleted, so a QueueHolder destroyed late in process exit still finds a live mutex and
    // map.
    static auto* registry = new QueueRegistry;
    return *registry;
}

MessageQueueHooks& Hooks()
{
    static auto* hooks = new MessageQueueHooks;
    return *hooks;
}

// Removes the thread's queue from the registry when the thread ends.
struct QueueHolder
{
    std::shared_ptr<MessageQueue> queue;
    ~QueueHolder()
    {
        if (queue)
        {
            std::lock_guard guard(Queues().lock);
            Queues().byThread.erase(queue->ThreadId());
        }
    }
};

thread_local QueueHolder t_queue;

DWORD BitsOf(UINT message)
{
    return message == WM_TIMER ? QS_TIMER : QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
}

}  // namespace

DWORD MessageClock()
{
    using namespace std::chrono;
    return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SetMessageQueueHooks(MessageQueueHooks hooks)
{
    Hooks() = std::move(hooks);
}

std::shared_ptr<MessageQueue> MessageQueue::ForCurrentThread()
{
    if (!t_queue.queue)
    {
        auto queue = std::make_shared<MessageQueue>(GetCurrentThreadId());
        {
            std::lock_guard guard(Queues().lock);
            Queues().byThread[queue->ThreadId()] = queue;
        }
        t_queue.queue = std::move(queue);
        StartRemotePostListener();
    }
    return t_queue.queue;
}

std::shared_ptr<MessageQueue> MessageQueue::Find(DWORD threadId)
{
    std::lock_guard guard(Queues().lock);
    const auto it = Queues().byThread.find(threadId);
    // The returned pointer keeps the queue alive while a caller posts, even if its thread ends
    // meanwhile.
    return it == Queues().byThread.end() ? nullptr : it->second.lock();
}

void MessageQueue::Post(const MSG& message)
{
    std::lock_guard guard(WaitLock());
    m_posted.push_back(message);
    const DWORD bits = BitsOf(message.message);
    m_presentBits |= bits;
    m_newBits |= bits;
    m_statusNewBits |= bits;
    WakeWaiters();
}

void MessageQueue::PostFirst(const MSG& message)
{
    std::lock_guard guard(WaitLock());
    // Successive calls reverse their order: after PostFirst(a) and PostFirst(b) the owner gets b,
    // then a.
    m_posted.push_front(message);
    const DWORD bits = BitsOf(message.message);
    m_presentBits |= bits;
    m_newBits |= bits;
    m_statusNewBits |= bits;
    WakeWaiters();
}

void MessageQueue::PostQuit(int exitCode)
{
    std::lock_guard guard(WaitLock());
    // A flag and not an entry in m_posted, so a second call before WM_QUIT is taken just replaces
    // the exit code.
    m_quit = true;
    m_quitCode = exitCode;
    m_presentBits |= QS_POSTMESSAGE;
    m_newBits |= QS_POSTMESSAGE;
    m_statusNewBits |= QS_POSTMESSAGE;
    WakeWaiters();
}

void MessageQueue::SetWakeBits(DWORD bits)
{
    std::lock_guard guard(WaitLock());
    m_presentBits |= bits;
    m_newBits |= bits;
    m_statusNewBits |= bits;
    WakeWaiters();
}

void MessageQueue::ClearBits(DWORD bits)
{
    std::lock_guard guard(WaitLock());
    m_presentBits &= ~bits;
}

bool MessageQueue::Matches(const MSG& message, HWND window, UINT first, UINT last) const
{
    // (HWND)-1 asks for thread messages only; null for every message of the thread.
    if (window == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)))
    {
        if (message.hwnd)
        {
            return false;
        }
    }
    else if (window && message.hwnd != window)
    {
        return false;
    }
    return (first == 0 && last == 0) || (message.message >= first && message.message <= last);
}

bool MessageQueue::Peek(MSG& message, HWND window, UINT first, UINT last, bool remove)
{
    {
        // What arrives from here on is new: a send queued after the hook below served the sends
        // keeps its bit, or a waiting GetMessageW would never wake for it.
        std::lock_guard guard(WaitLock());
        m_newBits = 0;
    }
    // Called without WaitLock(), since the hook is handed the queue and methods such as ClearBits
    // take that lock.
    if (Hooks().beforePosted)
    {
        Hooks().beforePosted(*this);
    }
    {
        std::lock_guard guard(WaitLock());
        for (auto it = m_posted.begin(); it != m_posted.end(); ++it)
        {
            if (Matches(*it, window, first, last))
            {
                message = *it;
                if (remove)
                {
                    m_posted.erase(it);
                    // A pending WM_QUIT still counts as posted input; without its bit an
                    // MWMO_INPUTAVAILABLE wait would sleep through it.
                    if (m_posted.empty() && !m_quit)
                    {
                        m_presentBits &= ~(QS_POSTMESSAGE | QS_ALLPOSTMESSAGE | QS_TIMER);
                    }
                }
                return true;
            }
        }
        // WM_QUIT passes any range, after the posted messages the filter lets through; like other
        // thread messages it is not one of a window's.
        const bool threadMessages = !window || window == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));
        if (m_quit && threadMessages)
        {
            message = MSG{};
            message.message = WM_QUIT;
            message.wParam = static_cast<WPARAM>(m_quitCode);
            message.time = MessageClock();
            if (remove)
            {
                m_quit = false;
                if (m_posted.empty())
                {
                    m_presentBits &= ~(QS_POSTMESSAGE | QS_ALLPOSTMESSAGE);
                }
            }
            return true;
        }
    }
    return Hooks().afterPosted && Hooks().afterPosted(*this, message, window, first, last, remove);
}

void MessageQueue::Get(MSG& message, HWND window, UINT first, UINT last)
{
    // The wait is on the calling thread's queue, so Get must be called on that same queue.
    const std::shared_ptr<Waitable> self = ForCurrentThread();
    while (!Peek(message, window, first, last, true))
    {
        // Peek cleared m_newBits before it looked, so a post that came since then ends this wait
        // at once. With anyInput true, a present message that the filter rejects would end the
        // wait each time and make the loop spin.
        SetWaitMask(QS_ALLINPUT, false);
        WaitForObjects({&self, 1}, false, INFINITE);
    }
}

// After one post, asking for QS_POSTMESSAGE (0x0008) gives 0x00080008, and asking again gives
// 0x00080000.
DWORD MessageQueue::Status(UINT flags)
{
    std::lock_guard guard(WaitLock());
    // New kinds count only while such input is still in the queue.
    const DWORD result = ((m_presentBits & flags) << 16) | (m_statusNewBits & m_presentBits & flags);
    m_statusNewBits &= ~flags;
    // Input reported here no longer ends a wait for new input either.
    m_newBits &= ~flags;
    return result;
}

void MessageQueue::SetWaitMask(DWORD mask, bool anyInput)
{
    std::lock_guard guard(WaitLock());
    m_waitMask = mask;
    m_waitAnyInput = anyInput;
}

AcquireResult MessageQueue::TryAcquire(DWORD)
{
    // Clears no bits and takes no message; the woken thread has to Peek for that.
    const DWORD bits = m_waitAnyInput ? m_presentBits : m_newBits;
    return (bits & m_waitMask) ? AcquireResult::Acquired : AcquireResult::NotSignaled;
}

}  // namespace winplatform
