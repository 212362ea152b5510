#pragma once
// Posting to threads of other processes of the machine. Each process that has a message queue
// listens on a datagram socket in the abstract namespace named after the machine folder and its
// process id, so processes of other machines never meet.
#include <sys/types.h>

#include "minwindef.h"
#include "winuser_messages.h"

namespace winplatform
{

// Starts this process's listener once; posts that arrive go to the named thread's queue.
void StartRemotePostListener();

// Sends a thread message to process `pid`; false when that process has no listener.
bool SendRemotePost(pid_t pid, DWORD threadId, const MSG& message);

// The process a host thread id belongs to; 0 when the thread does not exist.
pid_t ProcessOfThread(DWORD threadId);

}  // namespace winplatform
