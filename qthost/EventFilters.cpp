/*
 * Lets the run-time's hooks see Qt's messages and passes activation changes on to
 * RecordSwitchingThreads. An application state change is rebuilt as a message and a native message
 * is cast from Qt's pointer; both go through the same Filter, which notes the switch before it
 * asks the application hook. The dispatcher's filter asks a separate hook, and both filters read
 * their hooks from the state that Process() returns.
 */
#include "EventFilters.h"

#include <QtGui/qevent.h>
#include <QAbstractEventDispatcher>
#include <QEvent>
#include <QGuiApplication>

#include "EventHandOver.h"
#include "ProcessState.h"
#include "ThreadIdentity.h"

namespace qthost
{

bool IsWindowsMessage(const QByteArray& eventType)
{
    return eventType == "windows_generic_MSG" || eventType == "windows_dispatcher_MSG";
}

bool AppEventFilter::Filter(QtHostMessage& message, long* result)
{
    ProcessState& state = Process();
    DWORD unknown = 0;
    // Succeeds only while the id is still 0, so an id already stored is not overwritten by later
    // messages.
    state.qtGUIThreadId.compare_exchange_strong(unknown, CurrentThreadId());
    if (message.message == QTHOST_WM_ACTIVATEAPP)
    {
        RecordSwitchingThreads(message.wParam ? 0 : static_cast<DWORD>(message.lParam));
    }
    if (const QtAppEventHook hook = state.appHook.load())
    {
        long ignored = 0;
        return hook(&message, result ? result : &ignored);
    }
    return false;
}

bool AppEventFilter::eventFilter(QObject*, QEvent* event)
{
    // Sees every event of the Qt GUI thread first, work posted from host threads included.
    TakeOverEvent(event);
    // Linux has no activation message: the application's state change is its stand-in, naming
    // the loader UI thread as the other side.
    if (event->type() == QEvent::ApplicationStateChange)
    {
        const auto* const change = static_cast<QApplicationStateChangeEvent*>(event);
        QtHostMessage message{};
        message.message = QTHOST_WM_ACTIVATEAPP;
        message.wParam = change->applicationState() == Qt::ApplicationActive ? 1 : 0;
        message.lParam = static_cast<LPARAM>(Process().loaderUIThreadId.load());
        long result = 0;
        Filter(message, &result);
    }
    // The hook's answer is dropped, so this filter never stops an event.
    return false;
}

bool AppEventFilter::nativeEventFilter(const QByteArray& eventType, void* message, long* result)
{
    if (!IsWindowsMessage(eventType) || !message)
    {
        return false;
    }
    return Filter(*static_cast<QtHostMessage*>(message), result);
}

bool DispatcherEventFilter::nativeEventFilter(const QByteArray& eventType, void* message, long*)
{
    if (!IsWindowsMessage(eventType) || !message)
    {
        return false;
    }
    bool handled = false;
    if (const QtDispatcherEventHook hook = Process().dispatcherHook.load())
    {
        handled = hook(message);
    }
    if (QAbstractEventDispatcher* const dispatcher = QAbstractEventDispatcher::instance())
    {
        // Done even when no hook is set or the message was handled: the dispatcher then leaves
        // processEvents as soon as it can.
        dispatcher->interrupt();
    }
    return handled;
}

}  // namespace qthost
