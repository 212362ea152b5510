#pragma once
// Messages sent between threads. Each thread that owns windows or sends has a state with the sends
// waiting for it; the owner serves them when it looks at its queue (the queue hook), waits in
// WaitMessage, or waits for a reply to its own send, so two threads sending to each other never
// deadlock. A thread that ends answers the sends still waiting for it with 0.
#include "windows.h"

namespace winplatform
{

void EnsureThreadSendState();
// Serves the sends waiting for the calling thread; true when it served any.
bool ServeSentMessages();
// Installs the queue hooks (sent messages before posted ones, timers after them) once.
void InstallWindowManagerHooks();

}  // namespace winplatform
