// The message functions of a thread without windows.
#include <unistd.h>

#include <vector>

#include "kernel/KernelObject.h"
#include "user/MessageQueue.h"
#include "user/RemotePost.h"
#include "user/SentMessages.h"

using winplatform::MessageQueue;

namespace
{
// Set by each message the thread takes or peeks at, and zero before the first.
thread_local LONG t_messageTime = 0;
// The thread's key state, as the keyboard messages it took left it (GetKeyState).
thread_local BYTE t_keyState[256] = {};

// Runs for removed messages. A peek that leaves the message updates the time alone, so a key press
// is not counted when peeked and again when taken.
void Took(const MSG& message)
{
    t_messageTime = static_cast<LONG>(message.time);
    // The cast keeps the index within the 256 entries whatever wParam holds.
    const auto key = static_cast<BYTE>(message.wParam);
    if (message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN)
    {
        // A held key repeats WM_KEYDOWN, and those repeats must not flip the toggle. From 0x00 a
        // press gives 0x81, a repeat leaves 0x81, the release gives 0x01, and the next press gives
        // 0x80.
        if (!(t_keyState[key] & 0x80))
        {
            t_keyState[key] ^= 0x01;  // the toggle bit flips on each press
        }
        t_keyState[key] |= 0x80;
    }
    else if (message.message == WM_KEYUP || message.message == WM_SYSKEYUP)
    {
        t_keyState[key] &= static_cast<BYTE>(~0x80);
    }
}
}  // namespace

SHORT WINAPI GetKeyState(int nVirtKey)
{
    const BYTE state = t_keyState[static_cast<BYTE>(nVirtKey)];
    // 0xFF80 makes the SHORT negative while the key is down: -128, or -127 with the toggle bit
    // set.
    return static_cast<SHORT>(((state & 0x80) ? 0xFF80 : 0) | (state & 0x01));
}

BOOL WINAPI PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    // hwnd stays null, which marks this as a thread message for the filters in Peek.
    MSG message{};
    message.message = Msg;
    message.wParam = wParam;
    message.lParam = lParam;
    message.time = winplatform::MessageClock();
    if (const auto queue = MessageQueue::Find(idThread))
    {
        queue->Post(message);
        return TRUE;
    }
    const pid_t owner = winplatform::ProcessOfThread(idThread);
    // When the owner is this process, the thread exists but has no queue, so the post fails
    // instead of going out as a remote one.
    if (owner != 0 && owner != ::getpid() && winplatform::SendRemotePost(owner, idThread, message))
    {
        return TRUE;
    }
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
}

void WINAPI PostQuitMessage(int nExitCode)
{
    MessageQueue::ForCurrentThread()->PostQuit(nExitCode);
}

BOOL WINAPI GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax)
{
    if (!lpMsg)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        // -1 counts as true, so message loops should test for a result greater than 0.
        return -1;
    }
    MessageQueue::ForCurrentThread()->Get(*lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax);
    Took(*lpMsg);
    return lpMsg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL WINAPI PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg)
{
    if (!lpMsg)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!MessageQueue::ForCurrentThread()->Peek(*lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax,
                                                wRemoveMsg & PM_REMOVE))
    {
        return FALSE;
    }
    if (wRemoveMsg & PM_REMOVE)
    {
        Took(*lpMsg);
    }
    else
    {
        t_messageTime = static_cast<LONG>(lpMsg->time);
    }
    return TRUE;
}

BOOL WINAPI WaitMessage()
{
    // Without MWMO_INPUTAVAILABLE, a message already peeked at and left in the queue does not end
    // this wait.
    MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, 0);
    // Sent messages are served while the thread waits, as in GetMessage.
    winplatform::ServeSentMessages();
    return TRUE;
}

DWORD WINAPI GetQueueStatus(UINT flags)
{
    return MessageQueue::ForCurrentThread()->Status(flags);
}

LONG WINAPI GetMessageTime()
{
    return t_messageTime;
}

DWORD WINAPI MsgWaitForMultipleObjectsEx(DWORD nCount, const HANDLE* pHandles, DWORD dwMilliseconds,
                                         DWORD dwWakeMask, DWORD dwFlags)
{
    // One of the MAXIMUM_WAIT_OBJECTS (64) places is kept for the queue, so at most 63 handles are
    // accepted.
    if (nCount > MAXIMUM_WAIT_OBJECTS - 1 || (nCount > 0 && !pHandles))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    // The shared pointers keep the objects alive for the whole wait, even if another thread closes
    // a handle.
    std::vector<std::shared_ptr<winplatform::Waitable>> objects;
    objects.reserve(nCount + 1);
    for (DWORD i = 0; i < nCount; ++i)
    {
        auto object = winplatform::LookupWaitable(pHandles[i]);
        if (!object)
        {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        objects.push_back(std::move(object));
    }
    const auto queue = MessageQueue::ForCurrentThread();
    // The mask stays in the queue until the next call, so it has to be set before each wait; Get
    // overwrites it with its own.
    queue->SetWaitMask(dwWakeMask, dwFlags & MWMO_INPUTAVAILABLE);
    // Added last, so that input is reported as WAIT_OBJECT_0 + nCount and the handles keep their
    // own indexes.
    objects.push_back(queue);
    // The wait for all objects ends when they all are signalled, or for input alone.
    return winplatform::WaitForObjects(objects, false, dwMilliseconds, dwFlags & MWMO_WAITALL);
}

DWORD WINAPI MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll,
                                       DWORD dwMilliseconds, DWORD dwWakeMask)
{
    // MWMO_INPUTAVAILABLE is never passed, so this form returns for new input and not for input
    // already seen.
    return MsgWaitForMultipleObjectsEx(nCount, pHandles, dwMilliseconds, dwWakeMask,
                                       fWaitAll ? MWMO_WAITALL : 0);
}
