/*
 * Implements events that live either in this process alone or in a state file shared with other
 * processes. The exported functions turn a handle or name into an EventObject, and Set changes its
 * state and wakes waiters. For a shared event the file decides whether a wait succeeds, and
 * accesses to it are made under its flock; otherwise m_signaled decides. An auto-reset event loses
 * its signal to the acquire that succeeds, while a manual-reset one keeps it until it is reset.
 */
#include <unistd.h>

#include "kernel/KernelObject.h"
#include "sync/NamedTable.h"
#include "sync/SyncObjects.h"
#include "windows.h"

namespace winplatform
{

// A shared event's state file holds two bytes: '1' or '0' for signalled or not, then 'm' or 'a'
// for the creator's reset mode, which every process that opens the name adopts.
namespace
{

bool ReadShared(int fd)
{
    // A failed or empty read counts as not signalled.
    char state = '0';
    return ::pread(fd, &state, 1, 0) == 1 && state == '1';
}

void WriteShared(int fd, bool signaled)
{
    const char state = signaled ? '1' : '0';
    if (::pwrite(fd, &state, 1, 0) != 1)
    {
        // proc/ is part of the machine; losing it leaves the event as it was.
    }
}

}  // namespace

AcquireResult EventObject::TryAcquire(DWORD)
{
    if (m_shared)
    {
        // The test and the reset share one flock, so when two processes try an auto-reset event at
        // once, only one finds '1' and the other finds '0'.
        FileLock lock(m_shared->StateFd());
        if (!ReadShared(m_shared->StateFd()))
        {
            return AcquireResult::NotSignaled;
        }
        if (!m_manualReset)
        {
            WriteShared(m_shared->StateFd(), false);
        }
        return AcquireResult::Acquired;
    }
    if (!m_signaled)
    {
        return AcquireResult::NotSignaled;
    }
    if (!m_manualReset)
    {
        m_signaled = false;
    }
    return AcquireResult::Acquired;
}

void EventObject::UndoAcquire(DWORD, AcquireResult)
{
    // Acquiring a manual-reset event changed nothing, so there is nothing to put back; an
    // auto-reset event gets back the signal that TryAcquire consumed.
    if (m_manualReset)
    {
        return;
    }
    if (m_shared)
    {
        FileLock lock(m_shared->StateFd());
        WriteShared(m_shared->StateFd(), true);
    }
    else
    {
        m_signaled = true;
    }
}

// Needs m_shared, so SetName must come first. A manual-reset event created signalled leaves "1m"
// in the file, an auto-reset one created unsignalled "0a".
void EventObject::PublishInitialState()
{
    FileLock lock(m_shared->StateFd());
    const char mode = m_manualReset ? 'm' : 'a';
    WriteShared(m_shared->StateFd(), m_signaled);
    if (::pwrite(m_shared->StateFd(), &mode, 1, 1) != 1)
    {
        // As in WriteShared.
    }
}

void EventObject::AdoptSharedMode()
{
    FileLock lock(m_shared->StateFd());
    char mode = 0;
    if (::pread(m_shared->StateFd(), &mode, 1, 1) == 1)
    {
        // If there is no second byte to read, the mode given to the constructor stays.
        m_manualReset = mode == 'm';
    }
}

void EventObject::Set(bool signaled)
{
    std::lock_guard guard(WaitLock());
    if (m_shared)
    {
        FileLock lock(m_shared->StateFd());
        WriteShared(m_shared->StateFd(), signaled);
    }
    // Kept for shared events too, though TryAcquire then reads the file and not this field.
    m_signaled = signaled;
    // A reset cannot let a waiter through, so only setting wakes them.
    if (signaled)
    {
        WakeWaiters();
    }
}

}  // namespace winplatform

using winplatform::EventObject;

namespace
{

HANDLE MakeEvent(LPCWSTR name, bool manualReset, bool initialState, bool create)
{
    if (!name || !*name)
    {
        if (!create)
        {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        SetLastError(ERROR_SUCCESS);
        return winplatform::InsertHandle(std::make_shared<EventObject>(manualReset, initialState));
    }
    const auto made = winplatform::CreateOrOpenNamed(
        name, winplatform::NamedKind::Event, create, true,
        [&](std::unique_ptr<winplatform::SharedName> shared, bool existedElsewhere)
        {
            // Runs only when this process has no live object of that name. If another process
            // holds the name, its state stays as it is and its reset mode replaces bManualReset;
            // initialState then has no effect on waits.
            auto event = std::make_shared<EventObject>(manualReset, initialState);
            const bool isShared = shared != nullptr;
            event->SetName(name, std::move(shared));
            if (isShared && existedElsewhere)
            {
                event->AdoptSharedMode();
            }
            else if (isShared)
            {
                event->PublishInitialState();
            }
            return event;
        });
    return made.handle;
}

// Returns null with the last error already set, so callers need only return FALSE.
std::shared_ptr<EventObject> EventFor(HANDLE handle)
{
    auto event = winplatform::LookupHandleAs<EventObject>(handle);
    if (!event)
    {
        SetLastError(ERROR_INVALID_HANDLE);
    }
    return event;
}

}  // namespace

HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName)
{
    return MakeEvent(lpName, bManualReset, bInitialState, true);
}

HANDLE WINAPI CreateEventExW(LPSECURITY_ATTRIBUTES, LPCWSTR lpName, DWORD dwFlags, DWORD)
{
    // Each masked flag becomes a bool, so any non-zero bit counts as true:
    // CREATE_EVENT_INITIAL_SET alone gives a signalled auto-reset event.
    return MakeEvent(lpName, dwFlags & CREATE_EVENT_MANUAL_RESET, dwFlags & CREATE_EVENT_INITIAL_SET, true);
}

HANDLE WINAPI OpenEventW(DWORD, BOOL, LPCWSTR lpName)
{
    // The two false values only fill the constructor; an event found in another process brings its
    // own mode and state.
    return MakeEvent(lpName, false, false, false);
}

BOOL WINAPI SetEvent(HANDLE hEvent)
{
    const auto event = EventFor(hEvent);
    if (!event)
    {
        return FALSE;
    }
    event->Set(true);
    return TRUE;
}

BOOL WINAPI ResetEvent(HANDLE hEvent)
{
    const auto event = EventFor(hEvent);
    if (!event)
    {
        return FALSE;
    }
    event->Set(false);
    return TRUE;
}
