#pragma once
// Messages to other processes of the machine. Each process that has a message queue listens on a
// datagram socket in the abstract namespace named after the machine folder and its process id, so
// processes of other machines never meet. Only datagrams from the same user are taken.
//
// Thread posts name the thread; window posts and sends name the window, whose owner thread the
// receiving process finds. A send is served on a thread of the receiver's that sends the message
// to the window in that process (so it is handled when the owner pumps, as any send from another
// thread), and the answer comes back to the sender's own socket.
#include <sys/types.h>

#include <optional>

#include "minwindef.h"
#include "winuser_messages.h"

namespace winplatform
{

// Starts this process's listener once; posts that arrive go to the named thread's queue.
void StartRemotePostListener();

// Sends a thread message to process `pid`; false when that process has no listener.
bool SendRemotePost(pid_t pid, DWORD threadId, const MSG& message);

// Posts a window message to process `pid`, which queues it for the window's owner thread.
bool PostRemoteWindowMessage(pid_t pid, const MSG& message);

// Sends a window message to process `pid` and waits for the answer, serving what other threads
// send to the caller meanwhile. Without `waitForAnswer` it returns once the message left. Empty
// with the last error set: 1400 when the window is gone or its process ended (found within a few
// milliseconds, never a hang), 1460 when `timeoutMs` (INFINITE for none) passed first.
std::optional<LRESULT> SendRemoteWindowMessage(pid_t pid, const MSG& message, DWORD timeoutMs,
                                               bool waitForAnswer);

// The thread of process `pid` that owns the window; 0 when it is gone.
DWORD RemoteWindowThread(pid_t pid, HWND window);

// The process a host thread id belongs to; 0 when the thread does not exist.
pid_t ProcessOfThread(DWORD threadId);

}  // namespace winplatform
