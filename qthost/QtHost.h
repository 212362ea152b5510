#pragma once
// The one process-wide QtHost object: started by the first GetQtHost, shut down whenever the last
// outside reference goes (its count falls back to 1, the instance's own), started again by a later
// GetQtHost with a host object, and destroyed at process exit.
//
// Start-up and shutdown are one state machine under one lock, which is never held while either
// runs: they wait on the Qt GUI thread, and that thread may itself be taking or dropping a
// reference. A start that meets a shutdown waits for it to finish, then starts afresh.
#include <atomic>
#include <memory>
#include <mutex>

#include "QtHostInterfaces.h"

namespace qthost
{

class DispatcherEventFilter;
class QtGUIThread;

class QtHost final : public IQtHost2
{
public:
    // The instance with one reference added; starts it as GetQtHost says.
    static QtHost& Acquire(IUnknown* hostObject);

    STDMETHOD(QueryInterface)(REFIID iid, void** object) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;

    STDMETHOD(CreateWidget)(QtWidgetFactory factory, QWidget** widget) override;
    STDMETHOD(GetDropTarget)(HWND window, IQtDropTarget** target) override;
    STDMETHOD(IsQtGUIThread)(BOOL* isQtGUIThread) override;
    STDMETHOD(GetSwitchingState)(DWORD* state) override;
    STDMETHOD_(DWORD, SwitchingThreads)(DWORD threadId) override;
    STDMETHOD(SetEventHooks)(QtDispatcherEventHook dispatcherHook, QtAppEventHook appHook) override;
    STDMETHOD_(BOOL, ProcessQtEvents)(BOOL wait) override;
    STDMETHOD_(void, WakeQtGUIThread)() override;
    STDMETHOD_(DWORD, GetWindowKind)(HWND window) override;
    STDMETHOD(InstallLocaleData)(LPCWSTR fileName, QObject* parent) override;
    STDMETHOD(RemoveLocaleData)(LPCWSTR fileName, QObject* parent) override;
    STDMETHOD(GetLanguage)(QString* language) override;

    QtHost() = default;
    ~QtHost();
    QtHost(const QtHost&) = delete;
    QtHost& operator=(const QtHost&) = delete;

private:
    enum class Phase
    {
        Stopped,
        Starting,
        Running,
        // The application lives on the host's UI thread and the last reference went on another
        // thread: the shutdown waits for the UI thread's next ProcessQtEvents or GetQtHost.
        ShutdownPending,
        Stopping,
    };

    void StartUp(IUnknown* hostObject);
    void ShutDown();
    // The count fell to 1: shuts down unless someone took a reference meanwhile.
    void LastOutsideReferenceGone();
    // On the application's thread, runs a pending shutdown; true when it did.
    bool RunPendingShutdownHere();
    // Runs ShutDown outside the lock and settles in Stopped.
    void ShutDownUnlocked(std::unique_lock<std::mutex>& lock);

    std::shared_ptr<QtGUIThread> GuiThread() const;
    // The host object's callback interface with a reference the caller releases; null without one.
    IQtHostCallback* Callback() const;

    std::atomic<LONG> m_refCount{1};

    // Guarded by the lifecycle lock (QtHost.cpp).
    Phase m_phase = Phase::Stopped;
    bool m_everStarted = false;
    DWORD m_stoppingQtThreadId = 0;  // the Qt GUI thread of a shutdown in progress

    mutable std::mutex m_mutex;  // guards the fields below against a concurrent shutdown
    std::shared_ptr<QtGUIThread> m_guiThread;
    std::unique_ptr<DispatcherEventFilter> m_dispatcherFilter;
    IUnknown* m_hostObject = nullptr;
};

}  // namespace qthost
