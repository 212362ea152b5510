#pragma once
// The Qt GUI thread as QtHost sees it: found (an existing Qt application), the host's own thread
// (when the run-time asks for it), or started here. Work reaches it through SendWorkerEvent.
#include <QString>

#include <memory>
#include <mutex>

#include "QtHostInterfaces.h"

class QApplication;
class QEvent;
class QThread;

namespace qthost
{

class AppEventFilter;
class CustomQtUIThread;
class QtUIThreadWakeSlot;
class QtUIThreadWorker;
class WorkerEvt;

class QtGUIThread
{
public:
    // Finds or starts the Qt GUI thread; `callback` may be null.
    static std::shared_ptr<QtGUIThread> Start(IQtHostCallback* callback);
    ~QtGUIThread();

    // Ends what Start began; the record then refuses work.
    void Stop();
    // Wakes the Qt GUI thread without work for it, and tells the host as posted work does.
    void WakeUp();
    // At process exit: ends an own Qt GUI thread's loop and lets go of everything else as it is.
    void Abandon();

    // Runs `event` on the Qt GUI thread and returns when it has run (true) or has been dropped
    // unrun because the thread is stopping (false).
    bool SendWorkerEvent(std::unique_ptr<WorkerEvt> event);

    QThread* Thread() const { return m_thread; }
    // Wakes the Qt GUI thread's dispatcher when it is blocked waiting; nothing without a wake
    // slot (the application does not live on the host's thread) or once stopped.
    void WakeIfBlocking();
    bool OnQtGUIThread() const;
    // The application was created here on the host's thread (the host asked for Qt on it).
    bool OnHostThread() const { return m_onHostThread; }

private:
    QtGUIThread() = default;
    // Posts to the worker; the caller holds m_postMutex. Returns the worker's callback with a
    // reference the caller releases, or null.
    IQtHostCallback* PostLocked(QEvent* event);
    static void TellWorkPosted(IQtHostCallback* callback);

    bool m_ownThread = false;
    bool m_onHostThread = false;
    QThread* m_thread = nullptr;
    QtUIThreadWorker* m_worker = nullptr;
    QtUIThreadWakeSlot* m_wakeSlot = nullptr;
    QApplication* m_application = nullptr;
    CustomQtUIThread* m_custom = nullptr;  // the process's own Qt GUI thread, when it is this one
    std::unique_ptr<AppEventFilter> m_appFilter;

    // Guards posting to the worker (and waking) against their end.
    std::mutex m_postMutex;
    bool m_accepting = false;
};

// The running record, or null; what the message handler reaches the worker through.
std::shared_ptr<QtGUIThread> CurrentQtGUIThread();

// Sets the application icon from an icon file, or with an empty path from the executable's icon.
void SetAppIcon(QtGUIThread& gui, const QString& iconPath);

}  // namespace qthost
