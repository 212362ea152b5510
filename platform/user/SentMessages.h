#pragma once
// Messages sent between threads. Each thread that owns windows or sends has a state with the sends
// waiting for it; the owner serves them when it looks at its queue (the queue hook), waits in
// WaitMessage, or waits for a reply to its own send, so two threads sending to each other never
// deadlock. A thread that ends answers the sends still waiting for it with 0.
#include <functional>

#include "windows.h"

namespace winplatform
{

void EnsureThreadSendState();
// Serves the sends waiting for the calling thread; true when it served any.
bool ServeSentMessages();
// A descriptor that becomes readable when a send arrives for the calling thread, for waits that
// sleep in poll(); ServeSentMessages reads it empty. -1 when none can be made.
int SentMessageArrivalDescriptor();
// Queues a send for the window's owner thread, handled when the owner pumps as any send from
// another thread, with nobody waiting for it: `answered` (may be empty) runs on the owner thread
// with the result, or with 0 when the thread ends first. False with ERROR_INVALID_WINDOW_HANDLE
// when the window or its thread is gone. Sends from other processes come in this way.
bool QueueSendWithoutWaiting(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                             std::function<void(LRESULT)> answered);
// Runs `task` on the thread that owns `window`, as a sent message would run there (served in that
// thread's pump), and waits for it. False when the window or its thread is gone.
bool RunOnWindowThread(HWND window, std::function<void()> task);
// The same, waiting at most `timeoutMs`: false with ERROR_TIMEOUT when the owner has not run it by
// then. The task may still run later, so it must own (or share) everything it touches.
bool RunOnWindowThread(HWND window, std::function<void()> task, DWORD timeoutMs);
// Posts `task` to the window's queue: it runs when the owner dispatches it, after what was posted
// before it. The layer keeps the message number 0xC000 for this.
constexpr UINT kLayerTaskMessage = 0xC000;
bool PostTask(HWND window, std::function<void()> task);
// Installs the queue hooks (sent messages before posted ones, timers after them) once.
void InstallWindowManagerHooks();

}  // namespace winplatform
