#pragma once
// Thread message queues. A thread's queue is made when the thread first looks at it; posts come
// from any thread of the process, or from another process of the machine through the process's
// message socket. The window manager builds on these queues: it adds window messages with Post,
// marks sent messages, timers and paints with SetWakeBits, and serves them through the hooks.
#include <deque>
#include <functional>
#include <memory>

#include "sync/Waitable.h"
#include "windows.h"

namespace winplatform
{

class MessageQueue : public Waitable
{
public:
    explicit MessageQueue(DWORD threadId) : m_threadId(threadId) {}

    // The calling thread's queue, made on first use.
    static std::shared_ptr<MessageQueue> ForCurrentThread();
    // The queue of a thread of this process; null when it has none.
    static std::shared_ptr<MessageQueue> Find(DWORD threadId);

    DWORD ThreadId() const { return m_threadId; }

    // Any thread: appends a posted message and wakes the owner.
    void Post(const MSG& message);
    // Owner: a message that comes before every posted one (the characters of a translated key).
    void PostFirst(const MSG& message);
    // Owner: WM_QUIT comes once the posted messages before it are taken.
    void PostQuit(int exitCode);
    // Owner: the first message that passes the filter, removed when `remove`. Marks the queue's
    // input as seen, so that waits return for new input only.
    bool Peek(MSG& message, HWND window, UINT first, UINT last, bool remove);
    // Owner: waits until a message passes the filter.
    void Get(MSG& message, HWND window, UINT first, UINT last);
    // GetQueueStatus: high word the kinds of input present, low word those new since last asked.
    DWORD Status(UINT flags);
    // Any thread: input of other kinds (QS_SENDMESSAGE, QS_TIMER, QS_PAINT) for the hooks to serve.
    void SetWakeBits(DWORD bits);
    void ClearBits(DWORD bits);

    // The wait of MsgWaitForMultipleObjects: the queue counts as signalled for new input of the
    // mask (or any input of it, with MWMO_INPUTAVAILABLE).
    void SetWaitMask(DWORD mask, bool anyInput);
    AcquireResult TryAcquire(DWORD tid) override;
    void UndoAcquire(DWORD, AcquireResult) override {}

private:
    bool Matches(const MSG& message, HWND window, UINT first, UINT last) const;

    const DWORD m_threadId;
    std::deque<MSG> m_posted;  // guarded by WaitLock()
    bool m_quit = false;
    int m_quitCode = 0;
    DWORD m_presentBits = 0;  // QS_* of input that waits in the queue
    DWORD m_newBits = 0;      // QS_* that arrived since the owner last looked
    DWORD m_statusNewBits = 0;
    DWORD m_waitMask = 0;
    bool m_waitAnyInput = false;
};

// What the window manager adds to every queue: `beforePosted` runs first in each Peek on the
// owner thread (sent messages are served there); `afterPosted` may produce a message when no
// posted one passed the filter (timers, paints).
struct MessageQueueHooks
{
    std::function<void(MessageQueue&)> beforePosted;
    std::function<bool(MessageQueue&, MSG&, HWND, UINT, UINT, bool remove)> afterPosted;
};
void SetMessageQueueHooks(MessageQueueHooks hooks);

// Milliseconds for MSG::time, as GetTickCount counts.
DWORD MessageClock();

}  // namespace winplatform
