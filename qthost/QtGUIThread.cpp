#include "QtGUIThread.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <optional>
#include <thread>

#include "CustomQtUIThread.h"
#include "EventFilters.h"
#include "EventHandOver.h"
#include "IconToPixmap.h"
#include "MessageHandler.h"
#include "ProcessState.h"
#include "QtMainThread.h"
#include "QtUIThreadWakeSlot.h"
#include "QtUIThreadWorker.h"
#include "WorkerEvents.h"

namespace qthost
{
namespace
{

constexpr int kThreadEndTimeoutMs = 30000;
constexpr int kWaitPassMs = 5;

std::mutex gCurrentMutex;
std::shared_ptr<QtGUIThread> gCurrent;

void SetCurrent(std::shared_ptr<QtGUIThread> gui)
{
    std::lock_guard lock(gCurrentMutex);
    gCurrent = std::move(gui);
}

}  // namespace

std::shared_ptr<QtGUIThread> CurrentQtGUIThread()
{
    std::lock_guard lock(gCurrentMutex);
    return gCurrent;
}

std::shared_ptr<QtGUIThread> QtGUIThread::Start(IQtHostCallback* callback)
{
    CustomQtUIThread::WaitForPreviousApplication(kThreadEndTimeoutMs);
    std::shared_ptr<QtGUIThread> gui(new QtGUIThread);
    if (QCoreApplication* const existing = QCoreApplication::instance())
    {
        gui->m_thread = existing->thread();
    }
    else
    {
        DWORD useCallingThread = 0;
        if (callback && SUCCEEDED(callback->UseCallingThreadForQt(&useCallingThread)) && useCallingThread)
        {
            // The application lives as long as this record; its argument count must too.
            static int argc = 0;
            MakeCurrentThreadQtMainThread();
            gui->m_application = new QApplication(argc, nullptr);
            QApplication::setQuitOnLastWindowClosed(false);
            gui->m_thread = gui->m_application->thread();
            gui->m_onHostThread = true;
        }
        else
        {
            gui->m_ownThread = true;
            const CustomQtUIThread::Started started = CustomQtUIThread::StartApplication(kThreadEndTimeoutMs);
            gui->m_custom = started.thread;
            gui->m_thread = started.application->thread();
        }
    }

    gui->m_worker = new QtUIThreadWorker(callback);
    gui->m_worker->moveToThread(gui->m_thread);
    gui->m_accepting = true;

    QtUIThreadWorker* const worker = gui->m_worker;
    AppEventFilter* const appFilter = new AppEventFilter;
    appFilter->moveToThread(gui->m_thread);
    gui->m_appFilter.reset(appFilter);
    gui->SendWorkerEvent(std::make_unique<CallEvt>(
        [worker, appFilter]
        {
            // The thread's object owns the worker; the filter watches the application.
            worker->setParent(QThread::currentThread());
            QCoreApplication::instance()->installEventFilter(appFilter);
            QCoreApplication::instance()->installNativeEventFilter(appFilter);
        }));

    DWORD guiThreadId = 0;
    gui->SendWorkerEvent(std::make_unique<GetGUIThreadIdEvt>(&guiThreadId));
    Process().qtGUIThreadId.store(guiThreadId);

    if (callback && gui->m_thread == QThread::currentThread())
    {
        QtUIThreadWakeSlot* slot = nullptr;
        gui->SendWorkerEvent(std::make_unique<EstablishEventPumpConnectionsEvt>(&slot));
        gui->m_wakeSlot = slot;
    }

    SetCurrent(gui);
    InstallMessageHandler();
    return gui;
}

QtGUIThread::~QtGUIThread()
{
    Stop();
}

void QtGUIThread::Stop()
{
    {
        std::lock_guard lock(m_postMutex);
        if (!m_accepting)
        {
            return;
        }
    }
    RemoveMessageHandler();
    AppEventFilter* const appFilter = m_appFilter.get();
    SendWorkerEvent(std::make_unique<CallEvt>(
        [appFilter]
        {
            QCoreApplication::instance()->removeNativeEventFilter(appFilter);
            QCoreApplication::instance()->removeEventFilter(appFilter);
        }));
    Process().qtGUIThreadId.store(0);
    Process().switchingState.store(QTHOST_SWITCH_NONE);
    SetCurrent(nullptr);
    QtUIThreadWorker* worker = nullptr;
    {
        std::lock_guard lock(m_postMutex);
        m_accepting = false;
        worker = m_worker;
        m_worker = nullptr;
        m_wakeSlot = nullptr;
    }

    if (m_ownThread)
    {
        // The thread's object owns the worker and ends it on that thread. Released on the Qt GUI
        // thread itself (from a widget, say), the application cannot wait for its own end: it ends
        // once the work in hand is done, and the next start waits for that.
        m_custom->RequestExit();
        if (!m_custom->IsCurrentThread() && !m_custom->WaitForIdle(kThreadEndTimeoutMs))
        {
            m_custom->Terminate();
        }
        m_custom = nullptr;
        // Removed from the application above; nothing delivers to it any more.
        m_appFilter.reset();
    }
    else
    {
        if (worker->thread() == QThread::currentThread())
        {
            delete worker;
            m_appFilter.reset();
        }
        else
        {
            worker->deleteLater();
            m_appFilter.release()->deleteLater();
        }
    }

    if (m_application && QCoreApplication::instance() == m_application)
    {
        delete m_application;
    }
    m_application = nullptr;
    m_thread = nullptr;
}

void QtGUIThread::Abandon()
{
    {
        std::lock_guard lock(m_postMutex);
        if (!m_accepting)
        {
            return;
        }
        m_accepting = false;
    }
    RemoveMessageHandler();
    Process().qtGUIThreadId.store(0);
    SetCurrent(nullptr);
    if (m_custom)
    {
        m_custom->EndAtExit(kThreadEndTimeoutMs);
    }
    // Whatever is left belongs to a process that is ending.
    m_custom = nullptr;
    m_appFilter.release();
    m_worker = nullptr;
    m_application = nullptr;
}

bool QtGUIThread::OnQtGUIThread() const
{
    return m_thread && m_thread == QThread::currentThread();
}

bool QtGUIThread::SendWorkerEvent(std::unique_ptr<WorkerEvt> event)
{
    const std::shared_ptr<WorkCompletion> completion = event->Completion();
    IQtHostCallback* callback = nullptr;
    std::optional<QEventLoop> loop;
    {
        std::unique_lock lock(m_postMutex);
        if (!m_accepting || !m_worker)
        {
            return false;
        }
        if (m_worker->thread() == QThread::currentThread())
        {
            // Only this thread could end the worker, so it outlives the call without the lock.
            QtUIThreadWorker* const worker = m_worker;
            lock.unlock();
            QCoreApplication::sendEvent(worker, event.get());
            event.reset();
            return completion->Ran();
        }
        // The waiting loop is made while the application surely exists: it gives this thread
        // its event dispatcher.
        loop.emplace();
        completion->SetWaiter(QAbstractEventDispatcher::instance());
        callback = PostLocked(event.release());
    }
    TellWorkPosted(callback);

    // Wait in a local event loop, so this thread's own Qt events keep flowing. The completion
    // wakes the loop; the timer bounds each pass all the same.
    QTimer pass;
    pass.start(kWaitPassMs);
    const bool canBlock = QAbstractEventDispatcher::instance() != nullptr;
    while (!completion->TakeDone())
    {
        if (canBlock)
        {
            loop->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
        else
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return completion->Ran();
}

IQtHostCallback* QtGUIThread::PostLocked(QEvent* event)
{
    IQtHostCallback* const callback = m_worker->Callback();
    if (callback)
    {
        callback->AddRef();
    }
    HandOverEvent(event);
    QCoreApplication::postEvent(m_worker, event);
    return callback;
}

void QtGUIThread::TellWorkPosted(IQtHostCallback* callback)
{
    if (callback)
    {
        callback->OnWorkPosted();
        callback->Release();
    }
}

void QtGUIThread::WakeIfBlocking()
{
    std::lock_guard lock(m_postMutex);
    if (m_wakeSlot)
    {
        m_wakeSlot->WakeIfBlocking();
    }
}

void QtGUIThread::WakeUp()
{
    IQtHostCallback* callback = nullptr;
    {
        std::lock_guard lock(m_postMutex);
        if (!m_accepting || !m_worker)
        {
            return;
        }
        // An event the worker ignores: posting it is what wakes the thread.
        callback = PostLocked(new QEvent(QEvent::User));
    }
    TellWorkPosted(callback);
}

void SetAppIcon(QtGUIThread& gui, const QString& iconPath)
{
    QImage image;
    if (iconPath.isEmpty())
    {
        const std::optional<IconBits> icon = LoadExecutableIcon();
        if (!icon)
        {
            return;
        }
        image = IconToPixmap(*icon);
        if (image.isNull())
        {
            return;
        }
    }
    gui.SendWorkerEvent(std::make_unique<SetAppIconEvt>(iconPath, std::move(image)));
}

}  // namespace qthost
