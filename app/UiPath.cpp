// The run with a user interface: the wizard frame, the load on its own thread behind it with its
// progress, and the frame's modal loop whose end is the run's exit code.
#include <map>
#include <mutex>

#include "app/AppWizardHost.h"
#include "app/ApplicationErrors.h"
#include "app/ArdoWorkerThread.h"
#include "app/CArdoInstallerApp.h"
#include "config/PartInfo.h"
#include "msi/InstallerError.h"
#include "toolbox/MasterWindowPlacement.h"
#include "wizard/CDiskCostDlg.h"
#include "wizard/CEndDialog.h"
#include "wizard/CFatalErrorDialog.h"
#include "wizard/CNestedInstallerDialog.h"
#include "wizard/CTopDialog.h"
#include "wizard/CWelcomeDialog.h"
#include "wizard/PageRegistry.h"
#include "wizard/WizardMessages.h"

namespace
{

constexpr const char* SourceFile = "ArdoInstaller";
constexpr UINT kProgressTimerPeriod = 500;
// A thread message to the main thread: start (wParam 1) or stop (0) the progress timer there, as
// the timer belongs to the thread that pumps.
constexpr UINT kProgressTimerRequest = WM_APP + 0x102;

// The running progress timers: identifier to application, at most one each.
std::mutex g_timersLock;
// A timer without a window gets its identifier from SetTimer, and the callback is told little more
// than that, so the map leads from the identifier back to the application.
std::map<UINT_PTR, CArdoInstallerApp*> g_timers;

CArdoInstallerApp* FindTimerOwner(UINT_PTR id)
{
    std::lock_guard lock(g_timersLock);
    const auto found = g_timers.find(id);
    return found != g_timers.end() ? found->second : nullptr;
}

void CALLBACK ProgressTimerProc(HWND, UINT, UINT_PTR id, DWORD)
{
    CArdoInstallerApp* app = FindTimerOwner(id);
    // A tick already in the queue can still arrive after KillTimer; its identifier is then no
    // longer listed.
    if (app == nullptr)
    {
        return;
    }
    const double t = app->CountProgressTimerTick();
    // Fewer messages per tick as the count grows: tick 1 gives just under 5 and so 4, tick 80
    // gives 500 / 200 = 2.5 and so 2, tick 200 gives 0.69 and so 0, which the next step raises to
    // 1 so that progress goes on.
    int ticks = static_cast<int>(500.0 / (t * t * 0.015625 + 100.0));
    if (ticks == 0)
    {
        ticks = 1;
    }
    for (int i = 0; i < ticks; ++i)
    {
        CArdoInstallerApp::PostLoadProgress(app, 2);
    }
}

// Starts or stops the timer of this application on the calling thread.
void SetTimerHere(CArdoInstallerApp& app, bool start)
{
    // Held over both the search and the change, as the map is shared. Starting a running timer or
    // stopping an absent one falls through both branches.
    std::lock_guard lock(g_timersLock);
    auto registered = g_timers.begin();
    while (registered != g_timers.end() && registered->second != &app)
    {
        ++registered;
    }
    if (start && registered == g_timers.end())
    {
        if (const UINT_PTR id = SetTimer(nullptr, 0, kProgressTimerPeriod, &ProgressTimerProc))
        {
            g_timers.emplace(id, &app);
        }
    }
    else if (!start && registered != g_timers.end())
    {
        // Must run on the thread that started the timer, since a timer without a window belongs to
        // its thread.
        KillTimer(nullptr, registered->first);
        g_timers.erase(registered);
    }
}

int StartPageFor(const CArdoCmdLine& cmdLine, CArdoInstallerApp& app, int frameDefault)
{
    // Modify goes ahead of the interface level: with both set, the feature tree opens.
    if (cmdLine.m_bModify)
    {
        return eFeatureTree;
    }
    switch (cmdLine.m_nUILevel)
    {
        case eUILevelBasic:
        case eUILevelBasicNoModal:
        case eUILevelLinked:
        case eUILevelBasicThenFull:
            return eProgress;
        case eUILevelLinkedCustom:
            return app.GetFirstEnabledPage();
        default:
            return frameDefault;
    }
}

}  // namespace

int CArdoInstallerApp::CountProgressTimerTick()
{
    std::lock_guard lock(m_progressLock);
    return ++m_progressTimerTicks;
}

HWND CArdoInstallerApp::GetMainWindow()
{
    return AfxSafeHwnd(m_pMainWnd);
}

bool CArdoInstallerApp::ShowFatalError(HWND owner, const std::u16string& caption,
                                       const std::u16string& message, const std::u16string& details)
{
    CFatalErrorDialog dialog(owner != nullptr ? CWnd::FromHandle(owner) : nullptr, MB_ICONEXCLAMATION);
    dialog.SetTitle(caption);
    dialog.SetMessage(message);
    dialog.SetDetails(details);
    dialog.EnableDetails(!details.empty());
    // DoModal answers -1 when the dialog could not be created, so false means the user saw
    // nothing.
    return dialog.DoModal() != -1;
}

void CArdoInstallerApp::SetPageBusyCursor(HWND page, bool busy)
{
    // Looks in the framework's permanent map alone; a handle without an object there gives null,
    // and the cursor stays as it is.
    const auto* nested = dynamic_cast<const CNestedInstallerDialog*>(CWnd::FromHandlePermanent(page));
    if (nested != nullptr && nested->GetFrame() != nullptr)
    {
        nested->GetFrame()->SetBusyCursor(busy ? LoadCursorW(nullptr, IDC_WAIT) : nullptr);
    }
}

int CArdoInstallerApp::RunDiskSpaceDialog(HWND page)
{
    const int level = m_cmdLine.m_nUILevel;
    if (level == eUILevelSilent || level == eUILevelBasicNoModal || m_distribution == nullptr)
    {
        return -1;
    }
    // The leading :: picks the free function, which the member of the same name hides.
    return ::RunDiskSpaceDialog(page, *m_distribution);
}

int CArdoInstallerApp::GetEndPageCheckboxState(HWND dialog)
{
    const auto* end = dynamic_cast<const CEndDialog*>(CWnd::FromHandlePermanent(dialog));
    return end != nullptr ? end->GetCheckboxState() : -1;
}

// Takes the window side down on the thread that made it; a second call finds the pointers cleared
// and does nothing more. The order matters: the timer stops first, borrowed pointers to the frame
// are dropped before it is freed, and the host is unregistered before it is destroyed.
void CArdoInstallerApp::DestroyFrame()
{
    SetTimerHere(*this, false);
    if (m_frame != nullptr)
    {
        if (m_pMainWnd == m_frame.get())
        {
            m_pMainWnd = nullptr;
        }
        m_progressWindow = nullptr;
        m_frame->DestroyWindow();
        m_frame.reset();
    }
    if (m_wizardHost != nullptr)
    {
        SetWizardHost(nullptr);
        m_wizardHost.reset();
    }
}

// Pumps messages until a handle is signalled or the load is cancelled. A signalled handle i
// returns WAIT_OBJECT_0 + i; a cancel or quit returns count, the value the wait itself uses for
// messages, and sets result to 1602 or to the quit message's wParam. count can be at most
// MAXIMUM_WAIT_OBJECTS - 1, as the message queue takes one slot.
DWORD CArdoInstallerApp::WaitWithMessagePump(const HANDLE* handles, DWORD count, int& result)
{
    result = 0;
    for (;;)
    {
        MSG message{};
        // The queue is emptied before waiting, because the wait wakes for new messages and not for
        // those already seen.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        {
            if (message.message == WM_ARDO_CANCEL_LOAD || message.message == WM_QUIT)
            {
                CancelLoad();
                result = message.message == WM_QUIT ? static_cast<int>(message.wParam) : 1602;
                return count;
            }
            // Posted to the thread without a window, so DispatchMessageW would drop it.
            if (message.hwnd == nullptr && message.message == kProgressTimerRequest)
            {
                SetTimerHere(*this, message.wParam != 0);
                continue;
            }
            if (m_frame == nullptr || !m_frame->PreTranslateMessage(&message))
            {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
        const DWORD wait = MsgWaitForMultipleObjects(count, handles, FALSE, INFINITE, QS_ALLINPUT);
        if (wait != WAIT_OBJECT_0 + count)
        {
            return wait;
        }
    }
}

// Creates the frame, loads the distribution on a worker while this thread pumps messages, then
// runs the wizard. There are early exits between the steps: a result set by the end of the load
// wins, a failed load gives 1603, and the basic levels end before the start page if their checks
// do not pass.
int CArdoInstallerApp::RunWithUserInterface()
{
    // Stored before the hook is installed, as the hook compares against it.
    m_uiThreadId = GetCurrentThreadId();
    SetProgressTimerHook(
        [](CArdoInstallerApp& app, bool start)
        {
            if (GetCurrentThreadId() == app.m_uiThreadId)
            {
                SetTimerHere(app, start);
            }
            else
            {
                PostThreadMessageW(app.m_uiThreadId, kProgressTimerRequest, start ? 1 : 0, 0);
            }
        });
    m_wizardHost = std::make_unique<AppWizardHost>(*this);
    SetWizardHost(m_wizardHost.get());

    m_frame = std::make_unique<CTopDialog>(nullptr);
    m_pMainWnd = m_frame.get();
    if (!m_frame->Create(CTopDialog::TemplateId, nullptr))
    {
        const DWORD error = GetLastError();
        m_pMainWnd = nullptr;
        m_frame.reset();
        throw DlgCreateError(SourceFile, 358, u"TopDialog", error);
    }
    CTopDialog& frame = *m_frame;
    frame.SetStartPage(StartPageFor(m_cmdLine, *this, frame.GetStartPage()));

    const HWND master = m_cmdLine.m_hMasterWnd;
    if (master != nullptr)
    {
        // With a master window, progress is directed there and the frame's handle is announced to
        // it; without one, the welcome page takes the progress and the frame is shown at once.
        m_progressWindow = master;
        PostMessageW(master, WM_ARDO_SLAVE_FRAME, 0, reinterpret_cast<LPARAM>(frame.m_hWnd));
    }
    else if (CWelcomeDialog* welcome = frame.GetWelcomePage())
    {
        m_progressWindow = welcome->m_hWnd;
        frame.ShowWindow(SW_SHOW);
    }

    // Suspended until auto-delete is off, so the object and its handle outlast the thread and its
    // exit code can be read.
    CArdoWorkerThread* thread =
        CreateWorkerThread(&CArdoInstallerApp::LoadThread, this, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    if (thread == nullptr)
    {
        throw WindowsError(GetLastError(), u"CArdoInstallerApp::RunWithUserInterface");
    }
    thread->m_bAutoDelete = FALSE;
    thread->ResumeThread();
    const HANDLE loadThread = thread->m_hThread;
    int threadResult = 0;
    WaitWithMessagePump(&loadThread, 1, threadResult);
    // The distribution must outlive its load: after a cancel or a quit the pump goes on until the
    // load has noticed the abort and ended.
    while (WaitForSingleObject(loadThread, 0) == WAIT_TIMEOUT)
    {
        MSG message{};
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        {
            // Once the load has been cancelled a second request adds nothing, and the timer is
            // stopped after the loop, so these are discarded.
            if (message.message == WM_QUIT || message.message == WM_ARDO_CANCEL_LOAD ||
                (message.hwnd == nullptr && message.message == kProgressTimerRequest))
            {
                continue;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        MsgWaitForMultipleObjects(1, &loadThread, FALSE, INFINITE, QS_ALLINPUT);
    }
    // A stop request from the load may still be queued or have been discarded above.
    SetTimerHere(*this, false);
    ReleaseMutexAfterCancelledLoad();
    DWORD code = 0;
    GetExitCodeThread(loadThread, &code);
    delete thread;
    // -1 means no result has been set; another value takes precedence over the thread's exit code.
    if (GetResult() != -1)
    {
        return GetResult();
    }
    if (code != 0)
    {
        DestroyFrame();
        return 1603;
    }

    const int level = m_cmdLine.m_nUILevel;
    if (level == eUILevelBasic || level == eUILevelBasicNoModal || level == eUILevelBasicThenFull)
    {
        if (m_distribution->CollectExtraFeatureInfo(0, nullptr) > 0)
        {
            if (CConfigInfo::PartInfo* merged = m_config->GetMergedPart())
            {
                merged->CloseSession();
            }
            return 1603;
        }
        if (!CheckNotifications())
        {
            if (CConfigInfo::PartInfo* merged = m_config->GetMergedPart())
            {
                merged->CloseSession();
            }
            return -1;
        }
    }

    frame.ShowStartPage();
    if (master != nullptr)
    {
        MasterWindowPlacement placement;
        placement.Capture(GetTopLevelWindow(master), frame.m_hWnd);
        placement.Apply(true);
    }
    else if (!frame.IsWindowVisible())
    {
        // Needed when there was no welcome page for which the frame was shown before the load.
        frame.ShowWindow(SW_SHOW);
    }
    PostLoadProgress(this, 5);
    const int result = frame.RunModalLoop(0);
    // An install the cancel watchdog stopped waiting for still runs: the run is not torn down under it.
    frame.WaitForBackgroundWork();
    return result;
}
