/*
 * Runs the distribution's programs for the moment before the end page without blocking the
 * wizard's window. Showing the page starts a timer for the bar and a worker thread that receives a
 * heap-allocated job. Progress comes back as window messages: one names the program that has
 * started, another stops the timer and moves the wizard forward. Nothing here touches the controls
 * from the worker, which only uses the window handle.
 */
#include "wizard/CEndExecuteDialog.h"

#include <memory>

#include "engine/CDistribution.h"
#include "engine/InstallMessages.h"
#include "wizard/CTopDialog.h"
#include "wizard/WindowErrorBarrier.h"
#include "wizard/WizardHost.h"
#include "wizard/WizardResources.h"

namespace
{

constexpr UINT_PTR BusyTimer = 1;
// At one step of 2 out of 100 every 300 ms, a full pass of the bar takes about 15 seconds.
constexpr UINT BusyTickMs = 300;

// Allocated by Start and owned by the worker once the thread has started.
struct EndExecuteJob
{
    CDistribution* distribution;
    HWND page;
};

// The programs' own end message never comes after an error: the worker reports the error and then
// moves the wizard on itself.
UINT RunEndExecutes(LPVOID context)
{
    // Taking ownership first frees the job on the normal and on the error path.
    const std::unique_ptr<EndExecuteJob> job(static_cast<EndExecuteJob*>(context));
    try
    {
        job->distribution->CustomExecute(CustomExecuteInfo::PreEndDialog, job->page);
        return 0;
    }
    catch (...)
    {
        const BarrierVerdict verdict = ClassifyCurrentError();
        GetWizardHost().ReportFatalError(verdict.title, verdict.details, true,
                                         verdict.details != u"No details available");
    }
    ::SendMessageW(job->page, WM_CUSTOM_EXECUTES_DONE, 0, 0);
    return static_cast<UINT>(-1);
}

}  // namespace

CEndExecuteDialog::CEndExecuteDialog(int page, CTopDialog* frame)
    : CNestedInstallerDialog(TemplateId, page, frame)
{
}

CEndExecuteDialog::~CEndExecuteDialog() = default;

void CEndExecuteDialog::DoDataExchange(CDataExchange* pDX)
{
    CNestedInstallerDialog::DoDataExchange(pDX);
    DDX_Control(pDX, ProgressId, m_progress);
}

BOOL CEndExecuteDialog::OnInitDialog()
{
    CNestedInstallerDialog::OnInitDialog();
    return TRUE;
}

// The page is left out when there is no distribution or when it counts no programs for this
// moment.
bool CEndExecuteDialog::ShouldDisplay()
{
    CDistribution* distribution = GetWizardHost().GetDistribution();
    return distribution != nullptr &&
           distribution->CountCustomExecutes(CustomExecuteInfo::PreEndDialog, false) != 0;
}

void CEndExecuteDialog::InitWizardButtons()
{
    GetFrame()->EnableNext(false, true);
    GetFrame()->EnableBack(false);
}

void CEndExecuteDialog::Start()
{
    m_timer = SetTimer(BusyTimer, BusyTickMs);
    // A busy indicator: 50 steps fill the bar, which then starts again from empty.
    m_progress.SetStep(2);
    m_progress.SendMessage(PBM_SETRANGE, 0, MAKELPARAM(0, 100));

    auto* job = new EndExecuteJob{GetWizardHost().GetDistribution(), m_hWnd};
    if (job->distribution == nullptr || !GetWizardHost().StartWorkerThread(&RunEndExecutes, job))
    {
        // The worker never took the job over, so it is freed here. The done message is posted, not
        // sent, because Start runs inside the handling of WM_SHOWWINDOW and navigation must wait
        // until that has returned.
        delete job;
        PostMessage(WM_CUSTOM_EXECUTES_DONE);
    }
}

void CEndExecuteDialog::OnExecuteStarted(const WCHAR* name)
{
    std::u16string text = LoadWizardString(IDS_CURRENTLY_EXECUTING);
    const size_t place = text.find(u"%1");
    if (place != std::u16string::npos)
    {
        // Only the first %1 is replaced, and a null name leaves its place empty.
        text.replace(place, 2, name != nullptr ? name : u"");
    }
    SetDlgItemText(RunningTextId, text.c_str());
}

void CEndExecuteDialog::OnExecutesDone()
{
    if (m_timer != 0)
    {
        KillTimer(m_timer);
        m_timer = 0;
    }
    GetFrame()->Navigate(true);
}

LRESULT CEndExecuteDialog::GuardedWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
        case WM_SHOWWINDOW:
        {
            // The base class finishes showing the page before any work starts; wParam is zero when
            // the page is being hidden, which starts nothing.
            const LRESULT result = CNestedInstallerDialog::GuardedWindowProc(message, wParam, lParam);
            if (wParam != 0)
            {
                Start();
            }
            return result;
        }
        case WM_TIMER:
            if (wParam == BusyTimer)
            {
                m_progress.StepIt();
                return 0;
            }
            break;
        case WM_CUSTOM_EXECUTE_STARTED:
            OnExecuteStarted(reinterpret_cast<const WCHAR*>(lParam));
            return 0;
        case WM_CUSTOM_EXECUTES_DONE:
            OnExecutesDone();
            return 0;
        default:
            break;
    }
    return CNestedInstallerDialog::GuardedWindowProc(message, wParam, lParam);
}
