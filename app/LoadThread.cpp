// The load of the distribution, its progress and its cancel.
#include <combaseapi.h>

#include "app/CArdoInstallerApp.h"
#include "app/SystemServices.h"
#include "toolbox/OperationAborted.h"
#include "toolbox/Utilities.h"

namespace
{

constexpr const char* SourceFile = "ArdoInstaller";
// The share of the progress range set aside for timed ticks: type 2 counts up to it, and type 3
// posts whatever is left of it.
constexpr int kTimedTicks = 350;

}  // namespace

// Runs the load and turns an abort into ERROR_OPERATION_ABORTED as the return value, with the exit
// line still logged. Other exceptions pass on to the caller.
UINT CArdoInstallerApp::LoadThread(LPVOID application)
{
    auto& app = *static_cast<CArdoInstallerApp*>(application);
    app.Log(16, 0) << u"***Progress Info*** Entering CArdoInstallerApp::LoadThread. "
                   << TavoToolbox::GetTimeString() << ArdoLogOStream::flush;
    // True only when this call initialized COM here, so that CoUninitialize below is paired with a
    // successful initialization and never undoes a caller's.
    const bool ownCom = app.m_loadInThread && SUCCEEDED(InitializeCom(nullptr, COINIT_MULTITHREADED));
    UINT result = 0;
    try
    {
        app.LoadPackage();
    }
    catch (const OperationAborted&)
    {
        result = ERROR_OPERATION_ABORTED;
    }
    catch (...)
    {
        // The exception leaves the function from here, so the timer and COM have to be undone
        // before the rethrow; the code after the try block is not reached.
        app.SetProgressTimer(false);
        if (ownCom)
        {
            CoUninitialize();
        }
        throw;
    }
    if (ownCom)
    {
        CoUninitialize();
    }
    app.Log(16, 0) << u"***Progress Info*** Exiting CArdoInstallerApp::LoadThread. "
                   << TavoToolbox::GetTimeString() << ArdoLogOStream::flush;
    return result;
}

void CArdoInstallerApp::LoadPackage()
{
    // Holds m_loadRunning true for the length of the load. The destructor clears it on a throw as
    // well, so CancelLoad does not take a failed load for a running one.
    struct Running
    {
        std::atomic<bool>& flag;
        explicit Running(std::atomic<bool>& f) : flag(f) { flag.store(true); }
        ~Running() { flag.store(false); }
    } running(m_loadRunning);
    // The configuration comes first, because progress type 0 computes its range from the part
    // count.
    m_config->Populate();
    PostLoadProgress(this, 0);
    m_distribution->PopulateFromIniInfo(*m_config, &CArdoInstallerApp::PostLoadProgress, this);
    m_distribution->Initialize(&CArdoInstallerApp::PostLoadProgress, this);
    m_specFile.ApplySpecFile(*this);
    // A cancel during the steps above is only a request flag; the throw makes it the aborted
    // result of LoadThread.
    if (m_distribution->IsAbortRequested())
    {
        throw OperationAborted(SourceFile, 834, u"CArdoInstallerApp::LoadPackage",
                               u"Initialization aborted.");
    }
}

void CArdoInstallerApp::CancelLoad()
{
    if (m_loadRunning.load())
    {
        m_distribution->RequestAbort();
        // The mutex belongs to the main thread, which took it; a cancel on the load thread leaves
        // the release to the main thread once the load has ended.
        if (std::this_thread::get_id() == m_mainThread)
        {
            ReleaseSingleInstanceMutex();
        }
        else
        {
            m_mutexReleasePending.store(true);
        }
    }
    SetResult(1602);
}

void CArdoInstallerApp::ReleaseMutexAfterCancelledLoad()
{
    // The exchange reads and clears the flag in one step, so one pending request leads to one
    // release at most.
    if (m_mutexReleasePending.exchange(false))
    {
        ReleaseSingleInstanceMutex();
    }
}

void CArdoInstallerApp::PostLoadProgress(void* application, int type)
{
    auto& app = *static_cast<CArdoInstallerApp*>(application);
    const HWND window = app.m_progressWindow;
    if (window == nullptr)
    {
        return;
    }
    std::unique_lock lock(app.m_progressLock);
    switch (type)
    {
        case 0:
            app.m_progressLower = 0;
            // One unit for every ten parts, rounded down, plus the timed share and 3: 45 parts
            // give 4 + 350 + 3 = 357.
            app.m_progressRange = static_cast<int>(app.m_config->GetPartCount() / 10) + kTimedTicks + 3;
            PostMessageW(window, WM_USER + 11, static_cast<WPARAM>(app.m_progressLower),
                         static_cast<LPARAM>(app.m_progressRange));
            PostMessageW(window, WM_USER + 14, 1, 0);
            break;
        case 1:
            PostMessageW(window, WM_USER + 13, 0, 0);
            break;
        case 2:
            // From tick 351 on, each tick also widens the range by one, for example from 357 to
            // 358, so late ticks don't use up the units left for other steps.
            if (++app.m_progressTicks > kTimedTicks)
            {
                ++app.m_progressRange;
                PostMessageW(window, WM_USER + 11, static_cast<WPARAM>(app.m_progressLower),
                             static_cast<LPARAM>(app.m_progressRange));
            }
            PostMessageW(window, WM_USER + 13, 0, 0);
            break;
        case 3:
            // Posts the timed ticks that did not come: after 100 ticks, 250 more messages. The
            // lock is then dropped before the timer hook is called.
            for (; app.m_progressTicks < kTimedTicks; ++app.m_progressTicks)
            {
                PostMessageW(window, WM_USER + 13, 0, 0);
            }
            lock.unlock();
            app.SetProgressTimer(false);
            break;
        case 4:
            app.m_progressTimerTicks = 0;
            app.m_progressTicks = 0;
            lock.unlock();
            app.SetProgressTimer(true);
            break;
        case 5:
            PostMessageW(window, WM_USER + 15, 0, reinterpret_cast<LPARAM>(AfxSafeHwnd(app.m_pMainWnd)));
            break;
        default:
            break;
    }
}

void CArdoInstallerApp::SetProgressTimer(bool start)
{
    // The timer belongs to the wizard's load; without a user interface nothing moves a bar.
    if (m_progressTimerHook != nullptr)
    {
        m_progressTimerHook(*this, start);
    }
}
