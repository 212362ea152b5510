#pragma once
// setup's worker threads (load, install, product notifications, custom executes): one function and
// one context under the thread guard, in the creator's thread locale; the function's answer is the
// thread's exit code, -1 until it returns.
#include "app/TArdoThread.h"

using ArdoThreadFunction = UINT (*)(LPVOID context);

class CArdoWorkerThread : public TArdoThread<CWinThread>
{
public:
    CArdoWorkerThread(ArdoThreadFunction function, LPVOID context);

protected:
    BOOL DoInitInstance() override;

private:
    friend CArdoWorkerThread* CreateWorkerThread(ArdoThreadFunction, LPVOID, int, UINT, DWORD,
                                                 LPSECURITY_ATTRIBUTES);
    ArdoThreadFunction m_function;
    LPVOID m_context;
    LCID m_locale = 0;
};

// Creates the thread held, sets its priority and starts it unless the flags ask for it suspended.
// The object deletes itself when the thread ends unless its creator clears m_bAutoDelete. Null when
// the thread cannot be created.
CArdoWorkerThread* CreateWorkerThread(ArdoThreadFunction function, LPVOID context,
                                      int priority = THREAD_PRIORITY_NORMAL, UINT stackSize = 0,
                                      DWORD flags = 0, LPSECURITY_ATTRIBUTES security = nullptr);
