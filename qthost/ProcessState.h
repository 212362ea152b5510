#pragma once
// The process-wide values that the QtHost object and the Qt GUI thread share: which thread is the
// loader UI thread and which the Qt GUI thread, the switching state, and the run-time's hooks.
// Each is written by one thread and read by others, so each is an atomic of its own.
#include <atomic>

#include "QtHostInterfaces.h"

class QTextCodec;

namespace qthost
{

struct ProcessState
{
    std::atomic<DWORD> loaderUIThreadId{0};
    std::atomic<DWORD> qtGUIThreadId{0};
    std::atomic<DWORD> switchingState{QTHOST_SWITCH_NONE};
    std::atomic<QtDispatcherEventHook> dispatcherHook{nullptr};
    std::atomic<QtAppEventHook> appHook{nullptr};
    // The codec of the host's narrow strings, chosen by its language; null for the locale's.
    std::atomic<QTextCodec*> narrowCodec{nullptr};
};

ProcessState& Process();

// Records which known thread `threadId` names; the body of the SwitchingThreads export.
DWORD RecordSwitchingThreads(DWORD threadId);

}  // namespace qthost
