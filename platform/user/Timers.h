#pragma once
// Window and thread timers. A timer thread of the process marks the owner's queue with QS_TIMER
// when a timer is due; the owner's pump turns a due timer into WM_TIMER after posted messages and
// input, and the next period starts when the message is taken.
#include <vector>

#include "windows.h"

namespace winplatform
{

// A due timer of the calling thread that passes the filter, as WM_TIMER.
bool TakeDueTimer(MSG& message, HWND window, UINT first, UINT last, bool remove);
void KillWindowTimers(const std::vector<HWND>& windows);
void KillThreadTimers(DWORD threadId);

}  // namespace winplatform
