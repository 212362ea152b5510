/*
 * Runs one worker thread that owns a COM object from a server in another process, and turns begin
 * and end requests from callers into calls on that object. The first begin creates the instance
 * and its thread, then waits on an event until the thread has reported Running or Error. After
 * that, begin and end count their users under a shared lock and post a thread message when the
 * count goes from 0 to 1 or from 1 to 0. Shutdown posts a stop message, waits up to four seconds
 * and deletes the instance, so a later begin starts afresh.
 */
#include "toolbox/TavoAutoPlay.h"

#include <autoplaysuppressor.h>
#include <objbase.h>

#include "toolbox/DebugLog.h"
#include "toolbox/ProcessObjects.h"

namespace TavoToolbox
{

const CLSID CLSID_AutoPlaySuppressor = {
    0xCF42CB5F, 0xB750, 0x4E6D, {0xAD, 0xE6, 0xD2, 0x73, 0x76, 0xCF, 0x37, 0xDF}};
const IID IID_IAutoPlaySuppressor = {
    0xD908E8B7, 0x137A, 0x4030, {0x96, 0xB2, 0x5D, 0x0C, 0x6A, 0x42, 0x53, 0xD4}};

namespace
{

TavoAutoPlay* g_instance = nullptr;

// The public functions take this lock before they look at g_instance, so creation, counting and
// deletion cannot overlap.
CriticalSection* Lock()
{
    return ProcessObjects::Get().autoPlayLock.get();
}

}  // namespace

void TavoAutoPlay::CreateAutoPlayThread()
{
    // The event is manual-reset and is kept between attempts. Without the reset, the signal of a
    // failed attempt would end the wait below before the new thread had set its state.
    if (m_readyEvent == nullptr)
    {
        m_readyEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    else
    {
        ResetEvent(m_readyEvent);
    }
    if (m_readyEvent == nullptr)
    {
        m_state = VistaAutoPlayThreadState_Error;
        AddToDebugLog(u"Aborting call to CreateAutoPlayThread. VistaAutoPlayThreadState_Error");
        return;
    }
    if (m_thread != nullptr)
    {
        // A thread that ended in the error state; its handle goes before a new one is made.
        WaitForSingleObject(m_thread, 4000);
        CloseHandle(m_thread);
        m_thread = nullptr;
        m_threadId = 0;
    }
    AddToDebugLog(u"Creating Autoplay thread...");
    m_thread = CreateThread(nullptr, 0, &TavoAutoPlay::ThreadMain, this, 0, &m_threadId);
    if (m_thread == nullptr)
    {
        m_threadId = 0;
        m_state = VistaAutoPlayThreadState_Error;
        return;
    }
    // ThreadMain sets the event on both failure paths and on success, so m_state is decided when
    // this returns. The caller holds the lock meanwhile, and ThreadMain does not take it.
    WaitForSingleObject(m_readyEvent, INFINITE);
}

DWORD WINAPI TavoAutoPlay::ThreadMain(LPVOID parameter)
{
    auto* self = static_cast<TavoAutoPlay*>(parameter);
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
    {
        self->m_state = VistaAutoPlayThreadState_Error;
        SetEvent(self->m_readyEvent);
        return 3;
    }
    IAutoPlaySuppressor* server = nullptr;
    if (FAILED(CoCreateInstance(CLSID_AutoPlaySuppressor, nullptr, CLSCTX_LOCAL_SERVER,
                                IID_IAutoPlaySuppressor, reinterpret_cast<void**>(&server))) ||
        server == nullptr)
    {
        CoUninitialize();
        // The state is written before the event is set, because the creating thread reads it as
        // soon as the event wakes it.
        self->m_state = VistaAutoPlayThreadState_Error;
        SetEvent(self->m_readyEvent);
        return 3;
    }
    MSG message{};
    // Windows gives a thread its message queue on first use, and PostThreadMessageW fails for a
    // thread without one. This peek forces the queue into being before the event lets callers
    // post.
    PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    self->m_state = VistaAutoPlayThreadState_Running;
    SetEvent(self->m_readyEvent);

    // Only thread messages come here: the thread owns no window, so there is nothing to dispatch.
    DWORD result = 1;
    for (;;)
    {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        // GetMessageW answers 0 for WM_QUIT and -1 for an error, so both must be told apart before
        // the message is read.
        if (got == 0)
        {
            result = 1;
            break;
        }
        if (got == -1)
        {
            result = 3;
            break;
        }
        if (message.message == MessageBegin)
        {
            server->BeginSuppression();
        }
        else if (message.message == MessageEnd)
        {
            server->EndSuppression();
        }
        else if (message.message == MessageStop)
        {
            result = 2;
            break;
        }
    }
    // The object must go before CoUninitialize, which closes COM for this thread.
    server->Release();
    CoUninitialize();
    return result;
}

void TavoAutoPlay::BeginSuppression()
{
    CriticalSectionLock guard(Lock());
    if (g_instance == nullptr)
    {
        AddToDebugLog(u"Initializing TavoAutoPlay instance");
        g_instance = new TavoAutoPlay();
        g_instance->CreateAutoPlayThread();
    }
    else if (g_instance->m_state != VistaAutoPlayThreadState_Running)
    {
        // The count is still 0 here, since it rises only in the Running state, so a successful
        // retry posts its begin below.
        g_instance->CreateAutoPlayThread();
    }
    // A failed start leaves the count alone. Two nested begins take it from 0 to 1 to 2, and only
    // the first posts a message.
    if (g_instance->m_thread != nullptr && g_instance->m_state == VistaAutoPlayThreadState_Running)
    {
        if (g_instance->m_beginCount == 0)
        {
            AddToDebugLog(u"Sending message to begin AutoPlay supression!");
            PostThreadMessageW(g_instance->m_threadId, MessageBegin, 0, 0);
        }
        ++g_instance->m_beginCount;
    }
}

void TavoAutoPlay::EndSuppression()
{
    CriticalSectionLock guard(Lock());
    if (g_instance == nullptr || g_instance->m_thread == nullptr ||
        g_instance->m_state != VistaAutoPlayThreadState_Running)
    {
        return;
    }
    // An end without a begin changes nothing: a count below zero would swallow the next begin.
    if (g_instance->m_beginCount <= 0)
    {
        return;
    }
    // With two users, the first end goes from 2 to 1 and posts nothing; the second reaches 0 and
    // posts the end.
    if (--g_instance->m_beginCount == 0)
    {
        PostThreadMessageW(g_instance->m_threadId, MessageEnd, 0, 0);
    }
}

void TavoAutoPlay::Shutdown()
{
    CriticalSectionLock guard(Lock());
    if (g_instance == nullptr)
    {
        return;
    }
    if (g_instance->m_thread != nullptr)
    {
        // Posted messages are read in order, so begins and ends already queued are handled before
        // the stop.
        PostThreadMessageW(g_instance->m_threadId, MessageStop, 0, 0);
        WaitForSingleObject(g_instance->m_thread, 4000);
        CloseHandle(g_instance->m_thread);
    }
    if (g_instance->m_readyEvent != nullptr)
    {
        CloseHandle(g_instance->m_readyEvent);
    }
    delete g_instance;
    g_instance = nullptr;
}

LONG TavoAutoPlay::GetState()
{
    CriticalSectionLock guard(Lock());
    return g_instance != nullptr ? g_instance->m_state : 0;
}

LONG TavoAutoPlay::GetBeginCount()
{
    CriticalSectionLock guard(Lock());
    return g_instance != nullptr ? g_instance->m_beginCount : 0;
}

}  // namespace TavoToolbox
