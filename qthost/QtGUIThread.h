#pragma once
// The Qt GUI thread as QtHost sees it: found (an existing Qt application), the host's own thread
// (when the run-time asks for it), or started here. Work reaches it through SendWorkerEvent.
#include <QString>

#include <memory>
#include <mutex>

#include "QtHostInterfaces.h"

class QApplication;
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
    // At process exit: ends an own Qt GUI thread's loop and lets go of everything else as it is.
    void Abandon();

    // Runs `event` on the Qt GUI thread and returns when it has run (true) or has been dropped
    // unrun because the thread is stopping (false).
    bool SendWorkerEvent(std::unique_ptr<WorkerEvt> event);

    QThread* Thread() const { return m_thread; }
    QtUIThreadWorker* Worker() const { return m_worker; }
    QtUIThreadWakeSlot* WakeSlot() const { return m_wakeSlot; }
    bool OnQtGUIThread() const;

private:
    QtGUIThread() = default;

    bool m_ownThread = false;
    QThread* m_thread = nullptr;
    QtUIThreadWorker* m_worker = nullptr;
    QtUIThreadWakeSlot* m_wakeSlot = nullptr;
    QApplication* m_application = nullptr;
    std::unique_ptr<CustomQtUIThread> m_custom;
    std::unique_ptr<AppEventFilter> m_appFilter;

    // Guards posting to the worker against its end.
    std::mutex m_postMutex;
    bool m_accepting = false;
};

// The running record, or null; what the message handler reaches the worker through.
std::shared_ptr<QtGUIThread> CurrentQtGUIThread();
// The worker of the running record, or null without one.
QtUIThreadWorker* FindWorker();

// Sets the application icon from an icon file, or with an empty path from the executable's icon.
void SetAppIcon(QtGUIThread& gui, const QString& iconPath);

}  // namespace qthost
