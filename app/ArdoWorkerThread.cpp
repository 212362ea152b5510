/*
 * Runs one function on its own thread: CreateWorkerThread prepares the object while the thread is
 * held, then DoInitInstance calls the function there and keeps its answer as the result.
 */
#include "app/ArdoWorkerThread.h"

CArdoWorkerThread::CArdoWorkerThread(ArdoThreadFunction function, LPVOID context)
    : m_function(function), m_context(context)
{
}

BOOL CArdoWorkerThread::DoInitInstance()
{
    InstallStructuredExceptionTranslator();
    SetThreadLocale(m_locale);
    SetResult(static_cast<int>(m_function(m_context)));
    // No message loop: the thread ends with its result.
    return FALSE;
}

CArdoWorkerThread* CreateWorkerThread(ArdoThreadFunction function, LPVOID context, int priority,
                                      UINT stackSize, DWORD flags, LPSECURITY_ATTRIBUTES security)
{
    auto* thread = new CArdoWorkerThread(function, context);
    thread->m_bAutoDelete = TRUE;
    // Read here because this still runs on the creator's thread; DoInitInstance could only read
    // the new thread's own locale.
    thread->m_locale = GetThreadLocale();
    if (!thread->CreateThread(flags | CREATE_SUSPENDED, stackSize, security))
    {
        delete thread;
        return nullptr;
    }
    thread->SetThreadPriority(priority);
    if ((flags & CREATE_SUSPENDED) == 0)
    {
        // With auto-delete on, the object may be gone right after this, so a caller that needs the
        // pointer asks for a suspended start and clears m_bAutoDelete before resuming.
        thread->ResumeThread();
    }
    return thread;
}
