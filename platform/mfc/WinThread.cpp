// CWinThread: the framework's threads, their message pump and its PreTranslateMessage chain.
#include <afxwin.h>

#include "mfc/AfxState.h"

using winplatform::mfc::CurrentThreadObject;
using winplatform::mfc::CurrentThreadState;

namespace
{

// First code on every thread started by CreateThread. A worker function replaces the whole
// InitInstance, Run and ExitInstance sequence; without one, Run is entered only if InitInstance
// returns TRUE.
DWORD WINAPI ThreadEntry(LPVOID parameter)
{
    auto* thread = static_cast<CWinThread*>(parameter);
    CurrentThreadObject() = thread;
    int result = 0;
    if (thread->m_pfnThreadProc)
    {
        result = static_cast<int>(thread->m_pfnThreadProc(thread->m_pThreadParams));
    }
    else if (!thread->InitInstance())
    {
        result = thread->ExitInstance();
    }
    else
    {
        result = thread->Run();
    }
    // The object goes before the thread ends (unless its creator keeps it to read the result).
    thread->Delete();
    // After Delete the object may be gone, so thread is not used from here on. A kept object did
    // not run its destructor, so the entry is cleared here.
    CurrentThreadObject() = nullptr;
    CWnd::DeleteTempMap();
    return static_cast<DWORD>(result);
}

}  // namespace

CWinThread::CWinThread() = default;

CWinThread::CWinThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam)
    : m_pfnThreadProc(pfnThreadProc), m_pThreadParams(pParam)
{
}

CWinThread::~CWinThread()
{
    // The object owns the handle. Code that waits for an auto-deleting thread needs a duplicate,
    // since this one closes before the thread has ended.
    if (m_hThread)
    {
        CloseHandle(m_hThread);
    }
    if (CurrentThreadObject() == this)
    {
        CurrentThreadObject() = nullptr;
    }
}

// On failure the object stays with the caller and is not deleted.
BOOL CWinThread::CreateThread(DWORD dwCreateFlags, UINT nStackSize, LPSECURITY_ATTRIBUTES lpSecurityAttrs)
{
    // Started held, so the handle and id are in the object before the thread can use (or delete) it.
    DWORD id = 0;
    const HANDLE thread =
        ::CreateThread(lpSecurityAttrs, nStackSize, ThreadEntry, this, dwCreateFlags | CREATE_SUSPENDED, &id);
    if (!thread)
    {
        return FALSE;
    }
    m_hThread = thread;
    m_nThreadID = id;
    // A caller who asked for a suspended thread resumes it later. Once resumed, an auto-deleting
    // object may vanish at any moment, so only the local handle is used.
    if (!(dwCreateFlags & CREATE_SUSPENDED))
    {
        ::ResumeThread(thread);
    }
    return TRUE;
}

int CWinThread::GetThreadPriority()
{
    return ::GetThreadPriority(m_hThread);
}

BOOL CWinThread::SetThreadPriority(int nPriority)
{
    return ::SetThreadPriority(m_hThread, nPriority);
}

DWORD CWinThread::SuspendThread()
{
    return ::SuspendThread(m_hThread);
}

DWORD CWinThread::ResumeThread()
{
    return ::ResumeThread(m_hThread);
}

BOOL CWinThread::InitInstance()
{
    // A thread with neither a worker function nor an override therefore ends at once through
    // ExitInstance.
    return FALSE;
}

int CWinThread::ExitInstance()
{
    // The code of the WM_QUIT that ended the loop.
    return static_cast<int>(AfxGetCurrentMessage()->wParam);
}

// Alternates between idle work and pumping. While the queue is empty OnIdle is called with 0, 1
// and so on until it returns FALSE; then PumpMessage blocks for the next message. WM_QUIT leaves
// through ExitInstance.
int CWinThread::Run()
{
    bool idle = true;
    LONG idleCount = 0;
    MSG* message = AfxGetCurrentMessage();
    for (;;)
    {
        while (idle && !::PeekMessageW(message, nullptr, 0, 0, PM_NOREMOVE))
        {
            if (!OnIdle(idleCount++))
            {
                idle = false;
            }
        }
        do
        {
            if (!PumpMessage())
            {
                return ExitInstance();
            }
            // message points to the thread's current message, the same storage PumpMessage fills.
            // A message that counts as activity starts a new round of idle calls from 0.
            if (IsIdleMessage(message))
            {
                idle = true;
                idleCount = 0;
            }
        } while (::PeekMessageW(message, nullptr, 0, 0, PM_NOREMOVE));
    }
}

BOOL CWinThread::PumpMessage()
{
    MSG* message = AfxGetCurrentMessage();
    if (!::GetMessageW(message, nullptr, 0, 0))
    {
        return FALSE;
    }
    // WM_KICKIDLE is consumed without being dispatched; it still counts as an idle message, so Run
    // starts its idle work again.
    if (message->message != WM_KICKIDLE && !AfxPreTranslateMessage(message))
    {
        ::TranslateMessage(message);
        ::DispatchMessageW(message);
    }
    return TRUE;
}

BOOL CWinThread::PreTranslateMessage(MSG* pMsg)
{
    CWnd* mainWnd = AfxGetMainWnd();
    // The windows from the message's target up to the main window get the first chance; TRUE means
    // the message is used up and must not be dispatched.
    if (CWnd::WalkPreTranslateTree(AfxSafeHwnd(mainWnd), pMsg))
    {
        return TRUE;
    }
    // A modeless window outside the main window still gets the main window's translation.
    if (mainWnd && pMsg->hwnd)
    {
        CWnd* target = CWnd::FromHandle(pMsg->hwnd);
        if (target->GetTopLevelParent() != mainWnd)
        {
            return mainWnd->PreTranslateMessage(pMsg);
        }
    }
    return FALSE;
}

BOOL CWinThread::OnIdle(LONG lCount)
{
    // Call 0 asks for another round; call 1 discards the temporary CWnd objects and stops. A
    // pointer from FromHandle must therefore not be kept across idle time.
    if (lCount >= 1)
    {
        CWnd::DeleteTempMap();
        return FALSE;
    }
    return TRUE;
}

BOOL CWinThread::IsIdleMessage(MSG* pMsg)
{
    // Paint and caret-timer messages arrive without user activity, so they do not set off another
    // round of idle work.
    return pMsg->message != 0x0118 /* WM_SYSTIMER */ && pMsg->message != WM_PAINT;
}

CWnd* CWinThread::GetMainWnd()
{
    if (m_pActiveWnd)
    {
        return m_pActiveWnd;
    }
    // A thread without a main window of its own shares the application's.
    CWinApp* app = AfxGetApp();
    // Answers with its own window if it has one, and also when there is no application or this is
    // the application, where nothing else could be asked.
    return m_pMainWnd || !app || app == this ? m_pMainWnd : app->m_pMainWnd;
}

void CWinThread::Delete()
{
    // Callers must not touch the object after this call unless they know m_bAutoDelete is FALSE.
    if (m_bAutoDelete)
    {
        delete this;
    }
}

CWinThread* AfxBeginThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam, int nPriority, UINT nStackSize,
                           DWORD dwCreateFlags, LPSECURITY_ATTRIBUTES lpSecurityAttrs)
{
    auto* thread = new CWinThread(pfnThreadProc, pParam);
    // Always created suspended so that the priority is set before the worker function runs.
    if (!thread->CreateThread(dwCreateFlags | CREATE_SUSPENDED, nStackSize, lpSecurityAttrs))
    {
        thread->Delete();
        return nullptr;
    }
    thread->SetThreadPriority(nPriority);
    if (!(dwCreateFlags & CREATE_SUSPENDED))
    {
        // From here an auto-deleting thread may finish and free its object, even before the caller
        // receives the pointer. To keep the object, pass CREATE_SUSPENDED, clear m_bAutoDelete and
        // then resume.
        thread->ResumeThread();
    }
    return thread;
}

// ExitThread does not return to ThreadEntry, so the cleanup done there is repeated here first.
// Destructors of locals still on the stack do not run.
void AfxEndThread(UINT nExitCode, BOOL bDelete)
{
    if (CWinThread* thread = CurrentThreadObject())
    {
        CurrentThreadObject() = nullptr;
        if (bDelete)
        {
            thread->Delete();
        }
    }
    CWnd::DeleteTempMap();
    ExitThread(nExitCode);
}

CWinThread* AfxGetThread()
{
    return CurrentThreadObject();
}

BOOL AfxPreTranslateMessage(MSG* pMsg)
{
    // A thread with its own object can override the translation; any other thread just walks the
    // windows up to the main window.
    if (CWinThread* thread = AfxGetThread())
    {
        return thread->PreTranslateMessage(pMsg);
    }
    return CWnd::WalkPreTranslateTree(AfxSafeHwnd(AfxGetMainWnd()), pMsg);
}

// Lets code outside Run, such as a modal loop, pump one message. The lower part does the same as
// CWinThread::PumpMessage for threads without an object.
BOOL AfxPumpMessage()
{
    if (CWinThread* thread = AfxGetThread())
    {
        return thread->PumpMessage();
    }
    MSG* message = AfxGetCurrentMessage();
    if (!::GetMessageW(message, nullptr, 0, 0))
    {
        return FALSE;
    }
    if (message->message != WM_KICKIDLE && !AfxPreTranslateMessage(message))
    {
        ::TranslateMessage(message);
        ::DispatchMessageW(message);
    }
    return TRUE;
}
