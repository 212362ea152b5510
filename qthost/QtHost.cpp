#include "QtHost.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QWidget>

#include <dlfcn.h>

#include <condition_variable>

#include "CustomQtUIThread.h"
#include "EventFilters.h"
#include "LocaleData.h"
#include "ProcessState.h"
#include "QtGUIThread.h"
#include "QtUIThreadWorker.h"
#include "ThreadIdentity.h"
#include "WorkerEvents.h"

namespace qthost
{
namespace
{

constexpr int kThreadEndTimeoutMs = 30000;

// The lifecycle lock: the instance pointer and the phase of the instance. Neither is freed at
// exit before the instance, which is constructed after them.
std::mutex gLifecycleMutex;
std::condition_variable gLifecycleChanged;
QtHost* gInstance = nullptr;
std::atomic<DispatcherEventFilter*> gAbandonedFilter{nullptr};

}  // namespace

QtHost& QtHost::Acquire(IUnknown* hostObject)
{
    std::unique_lock lock(gLifecycleMutex);
    if (!gInstance)
    {
        static QtHost instance;
        gInstance = &instance;
    }
    QtHost& host = *gInstance;
    // The own Qt GUI thread can never start Qt again from inside its application: the start
    // would wait for that application to end.
    const bool onOwnQtThread = CustomQtUIThread::IsOwnThread();
    for (;;)
    {
        if (host.m_phase == Phase::ShutdownPending)
        {
            // Nothing of it has begun: the object simply stays up for the new reference.
            host.m_phase = Phase::Running;
        }
        if (host.m_phase == Phase::Running || host.m_phase == Phase::Stopped)
        {
            break;
        }
        if (onOwnQtThread ||
            (host.m_stoppingQtThreadId != 0 && host.m_stoppingQtThreadId == CurrentThreadId()))
        {
            // The start or shutdown in progress needs this very thread: it cannot wait for it, so
            // it takes the object as it is, as a GetQtHost without host object would.
            host.AddRef();
            return host;
        }
        gLifecycleChanged.wait(lock);
    }
    if (host.m_phase == Phase::Stopped && (hostObject || !host.m_everStarted) && !onOwnQtThread)
    {
        host.m_phase = Phase::Starting;
        host.m_everStarted = true;
        lock.unlock();
        try
        {
            host.StartUp(hostObject);
        }
        catch (...)
        {
            lock.lock();
            host.m_phase = Phase::Stopped;
            gLifecycleChanged.notify_all();
            throw;
        }
        lock.lock();
        host.m_phase = Phase::Running;
        gLifecycleChanged.notify_all();
    }
    host.AddRef();
    return host;
}

QtHost::~QtHost()
{
    // Process exit with the object still held: Qt may be half gone already, so the Qt GUI thread
    // only stops running, and nothing is handed back to a run-time that may be gone too.
    std::lock_guard lock(gLifecycleMutex);
    std::shared_ptr<QtGUIThread> gui;
    {
        std::lock_guard fields(m_mutex);
        gui = std::move(m_guiThread);
        // Still installed in a dispatcher that is left as it is: kept, and reachable, for good.
        gAbandonedFilter.store(m_dispatcherFilter.release());
        m_hostObject = nullptr;
    }
    if (gui)
    {
        gui->Abandon();
    }
    // An idle own Qt GUI thread ends too, rather than being cut off in the middle of exit.
    CustomQtUIThread::EndProcessThreadAtExit(kThreadEndTimeoutMs);
    gInstance = nullptr;
}

void QtHost::LastOutsideReferenceGone()
{
    std::unique_lock lock(gLifecycleMutex);
    // A GetQtHost may have come in between; only the last outside release shuts down.
    if (m_refCount.load() != 1 || m_phase != Phase::Running)
    {
        return;
    }
    const std::shared_ptr<QtGUIThread> gui = GuiThread();
    if (gui && gui->OnHostThread() && !gui->OnQtGUIThread())
    {
        // Only the UI thread may end the application it made, and it may be waiting for this
        // very thread: the shutdown goes to it, and this thread goes on.
        m_phase = Phase::ShutdownPending;
        lock.unlock();
        gui->WakeUp();
        return;
    }
    ShutDownUnlocked(lock);
}

bool QtHost::RunPendingShutdownHere()
{
    std::unique_lock lock(gLifecycleMutex);
    if (m_phase != Phase::ShutdownPending)
    {
        return false;
    }
    const std::shared_ptr<QtGUIThread> gui = GuiThread();
    if (gui && !gui->OnQtGUIThread())
    {
        return false;
    }
    ShutDownUnlocked(lock);
    return true;
}

void QtHost::ShutDownUnlocked(std::unique_lock<std::mutex>& lock)
{
    m_phase = Phase::Stopping;
    m_stoppingQtThreadId = Process().qtGUIThreadId.load();
    lock.unlock();
    ShutDown();
    lock.lock();
    m_phase = Phase::Stopped;
    m_stoppingQtThreadId = 0;
    gLifecycleChanged.notify_all();
}

void QtHost::StartUp(IUnknown* hostObject)
{
    ProcessState& state = Process();
    DWORD unknown = 0;
    state.loaderUIThreadId.compare_exchange_strong(unknown, CurrentThreadId());

    // A Qt core library built by the run-time's maker may ask to keep its mutexes usable while
    // statics are destroyed; Debian's does not export the call.
    using OpenMutexes = void (*)();
    if (void* const qtCore = dlopen("libQt5Core.so.5", RTLD_LAZY | RTLD_NOLOAD))
    {
        if (auto* const openMutexes =
                reinterpret_cast<OpenMutexes>(dlsym(qtCore, "ZTQtOpenMutexesDuringStaticDestruction")))
        {
            openMutexes();
        }
        dlclose(qtCore);
    }

    IQtHostCallback* callback = nullptr;
    if (hostObject)
    {
        hostObject->QueryInterface(IID_IQtHostCallback, reinterpret_cast<void**>(&callback));
    }
    std::shared_ptr<QtGUIThread> gui = QtGUIThread::Start(callback);

    auto filter = std::make_unique<DispatcherEventFilter>();
    DispatcherEventFilter* const rawFilter = filter.get();
    gui->SendWorkerEvent(std::make_unique<CallEvt>(
        [rawFilter] { QAbstractEventDispatcher::instance()->installNativeEventFilter(rawFilter); }));
    SetAppIcon(*gui, QString());

    if (hostObject)
    {
        hostObject->AddRef();
    }
    if (callback)
    {
        callback->Release();
    }
    std::lock_guard lock(m_mutex);
    m_guiThread = std::move(gui);
    m_dispatcherFilter = std::move(filter);
    m_hostObject = hostObject;
}

void QtHost::ShutDown()
{
    std::shared_ptr<QtGUIThread> gui;
    std::unique_ptr<DispatcherEventFilter> filter;
    IUnknown* hostObject = nullptr;
    {
        std::lock_guard lock(m_mutex);
        gui = std::move(m_guiThread);
        filter = std::move(m_dispatcherFilter);
        hostObject = m_hostObject;
        m_hostObject = nullptr;
    }
    if (hostObject)
    {
        Process().loaderUIThreadId.store(0);
        hostObject->Release();
    }
    if (gui)
    {
        DispatcherEventFilter* const rawFilter = filter.get();
        gui->SendWorkerEvent(std::make_unique<CallEvt>(
            [rawFilter] { QAbstractEventDispatcher::instance()->removeNativeEventFilter(rawFilter); }));
        gui->Stop();
    }
}

std::shared_ptr<QtGUIThread> QtHost::GuiThread() const
{
    std::lock_guard lock(m_mutex);
    return m_guiThread;
}

IQtHostCallback* QtHost::Callback() const
{
    IUnknown* hostObject = nullptr;
    {
        std::lock_guard lock(m_mutex);
        hostObject = m_hostObject;
        if (hostObject)
        {
            hostObject->AddRef();
        }
    }
    IQtHostCallback* callback = nullptr;
    if (hostObject)
    {
        hostObject->QueryInterface(IID_IQtHostCallback, reinterpret_cast<void**>(&callback));
        hostObject->Release();
    }
    return callback;
}

namespace
{

// Releases a callback reference at the end of a scope.
struct CallbackRef
{
    IQtHostCallback* callback;
    ~CallbackRef()
    {
        if (callback)
        {
            callback->Release();
        }
    }
};

}  // namespace

STDMETHODIMP QtHost::QueryInterface(REFIID iid, void** object)
{
    if (!object)
    {
        return E_POINTER;
    }
    if (iid == IID_IUnknown || iid == IID_IQtHost || iid == IID_IQtHost2)
    {
        AddRef();
        *object = static_cast<IQtHost2*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) QtHost::AddRef()
{
    return static_cast<ULONG>(++m_refCount);
}

STDMETHODIMP_(ULONG) QtHost::Release()
{
    const LONG count = --m_refCount;
    if (count == 1)
    {
        LastOutsideReferenceGone();
    }
    return static_cast<ULONG>(count);
}

STDMETHODIMP QtHost::CreateWidget(QtWidgetFactory factory, QWidget** widget)
{
    const std::shared_ptr<QtGUIThread> gui = GuiThread();
    if (!gui)
    {
        return E_FAIL;
    }
    if (!widget)
    {
        return E_POINTER;
    }
    *widget = nullptr;
    if (!factory)
    {
        return E_INVALIDARG;
    }
    QWidget* created = nullptr;
    QPointer<QWidget> guard;
    if (!gui->SendWorkerEvent(std::make_unique<CreateWidgetEvt>(factory, &created, &guard)) || !created)
    {
        return E_FAIL;
    }
    gui->SendWorkerEvent(std::make_unique<InstallEventFilterEvt>(std::move(guard)));
    *widget = created;
    return S_OK;
}

STDMETHODIMP QtHost::GetDropTarget(HWND window, IQtDropTarget** target)
{
    if (!target)
    {
        return E_POINTER;
    }
    *target = nullptr;
    const std::shared_ptr<QtGUIThread> gui = GuiThread();
    if (!gui)
    {
        return E_FAIL;
    }
    IQtDropTarget* found = nullptr;
    gui->SendWorkerEvent(std::make_unique<CallEvt>(
        [window, &found]
        {
            for (QWidget* widget = QWidget::find(reinterpret_cast<WId>(window)); widget;
                 widget = widget->parentWidget())
            {
                if (auto* const dropTarget = dynamic_cast<IQtDropTarget*>(widget))
                {
                    dropTarget->AddRef();
                    found = dropTarget;
                    return;
                }
            }
        }));
    *target = found;
    return found ? S_OK : E_FAIL;
}

STDMETHODIMP QtHost::IsQtGUIThread(BOOL* isQtGUIThread)
{
    if (!isQtGUIThread)
    {
        return E_POINTER;
    }
    const ProcessState& state = Process();
    const DWORD loader = state.loaderUIThreadId.load();
    const DWORD qtGui = state.qtGUIThreadId.load();
    if (!GuiThread() || (loader == qtGui && qtGui != 0))
    {
        *isQtGUIThread = FALSE;
    }
    else
    {
        *isQtGUIThread = qtGui != 0 && CurrentThreadId() == qtGui ? TRUE : FALSE;
    }
    return S_OK;
}

STDMETHODIMP QtHost::GetSwitchingState(DWORD* state)
{
    if (!state)
    {
        return E_POINTER;
    }
    *state = Process().switchingState.load();
    return S_OK;
}

STDMETHODIMP_(DWORD) QtHost::SwitchingThreads(DWORD threadId)
{
    return RecordSwitchingThreads(threadId);
}

STDMETHODIMP QtHost::SetEventHooks(QtDispatcherEventHook dispatcherHook, QtAppEventHook appHook)
{
    const QCoreApplication* const application = QCoreApplication::instance();
    if (!application || application->thread() != QThread::currentThread())
    {
        return E_UNEXPECTED;
    }
    ProcessState& state = Process();
    state.dispatcherHook.store(dispatcherHook);
    state.appHook.store(appHook);
    return S_OK;
}

STDMETHODIMP_(BOOL) QtHost::ProcessQtEvents(BOOL wait)
{
    if (RunPendingShutdownHere())
    {
        return FALSE;
    }
    const std::shared_ptr<QtGUIThread> gui = GuiThread();
    // A dispatcher only ever runs on its own thread; from any other thread there is nothing to do.
    if (!gui || !gui->OnQtGUIThread())
    {
        return FALSE;
    }
    QAbstractEventDispatcher* const dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher)
    {
        return FALSE;
    }
    QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents;
    if (wait)
    {
        flags |= QEventLoop::WaitForMoreEvents;
    }
    const bool processed = dispatcher->processEvents(flags);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // What woke the wait may have been a shutdown handed to this thread.
    RunPendingShutdownHere();
    return processed ? TRUE : FALSE;
}

STDMETHODIMP_(void) QtHost::WakeQtGUIThread()
{
    const std::shared_ptr<QtGUIThread> gui = GuiThread();
    if (gui)
    {
        gui->WakeIfBlocking();
    }
}

STDMETHODIMP_(DWORD) QtHost::GetWindowKind(HWND window)
{
    const std::shared_ptr<QtGUIThread> gui = GuiThread();
    if (!gui)
    {
        return QTHOST_WINDOW_NONE;
    }
    DWORD kind = QTHOST_WINDOW_NONE;
    gui->SendWorkerEvent(std::make_unique<CallEvt>(
        [window, &kind]
        {
            const QWidget* const widget = QWidget::find(reinterpret_cast<WId>(window));
            if (!widget)
            {
                return;
            }
            const unsigned type = static_cast<unsigned>(widget->windowType());
            kind = (type & 3) == 3 ? (QTHOST_WINDOW_QT | QTHOST_WINDOW_DIALOG) : QTHOST_WINDOW_QT;
            if (widget->parent() && (type & 3) == 0)
            {
                kind |= QTHOST_WINDOW_CHILD;
            }
        }));
    return kind;
}

STDMETHODIMP QtHost::InstallLocaleData(LPCWSTR fileName, QObject* parent)
{
    const CallbackRef callback{Callback()};
    return qthost::InstallLocaleData(GuiThread().get(), callback.callback, fileName, parent);
}

STDMETHODIMP QtHost::RemoveLocaleData(LPCWSTR fileName, QObject* parent)
{
    const CallbackRef callback{Callback()};
    return qthost::RemoveLocaleData(GuiThread().get(), callback.callback, fileName, parent);
}

STDMETHODIMP QtHost::GetLanguage(QString* language)
{
    const CallbackRef callback{Callback()};
    if (!callback.callback)
    {
        return E_NOINTERFACE;
    }
    if (!language)
    {
        return E_POINTER;
    }
    return callback.callback->GetLanguage(language);
}

}  // namespace qthost

extern "C" HRESULT GetQtHost(IQtHost2** qtHost, IUnknown* hostObject)
{
    if (!qtHost)
    {
        return E_FAIL;
    }
    try
    {
        *qtHost = &qthost::QtHost::Acquire(hostObject);
        return S_OK;
    }
    catch (...)
    {
        *qtHost = nullptr;
        return E_FAIL;
    }
}

extern "C" DWORD SwitchingThreads(DWORD threadId)
{
    return qthost::RecordSwitchingThreads(threadId);
}
