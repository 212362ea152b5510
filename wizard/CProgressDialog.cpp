/*
 * Runs the installation on a worker thread and shows its progress, errors and media prompts.
 * OnShowPage starts InstallThreadProc; progress comes back through HandleInstallMessage, while
 * part errors, prompts, linked installations and the result arrive as window messages in
 * GuardedWindowProc. m_pauseEvent holds the progress handler while the cancel question is open,
 * and m_cancelPending makes it answer cancel afterwards. Each way to the end goes through
 * OnInstallResult, which acts once, hands the result to the frame and moves the wizard on. The
 * page object is the thread's context, so it has to outlive the thread.
 */
#include "wizard/CProgressDialog.h"

#include <array>
#include <cmath>

#include "engine/CDistribution.h"
#include "engine/InstallMessages.h"
#include "model/CPart.h"
#include "model/CPatch.h"
#include "toolbox/TavoAutoPlay.h"
#include "toolbox/TavoOutput.h"
#include "toolbox/Utilities.h"
#include "wizard/CMediaPromptDlg.h"
#include "wizard/CTopDialog.h"
#include "wizard/CommonControlsVersion.h"
#include "wizard/InstallProgressText.h"
#include "wizard/PageRegistry.h"
#include "wizard/WizardHost.h"
#include "wizard/WizardMessages.h"
#include "wizard/WizardResources.h"

namespace
{

// The top byte of a message type is its kind and the rest holds the message-box flags: 0x01000004
// splits into INSTALLMESSAGE_ERROR and MB_YESNO.
constexpr UINT kKindMask = 0xFF000000;
// OnWatchdog passes this code to OnPartError to reach its aborted branch.
constexpr UINT kUserAborted = 0x800403E3;

std::u16string Decimal(long long value)
{
    std::u16string text;
    const bool negative = value < 0;
    // The sign is removed in unsigned arithmetic, because negating the smallest long long would
    // overflow.
    unsigned long long magnitude =
        negative ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    // The loop body runs at least once, so 0 gives "0". For -45 the digits 5 and 4 go to the front
    // in turn, and the sign is added last.
    do
    {
        text.insert(text.begin(), static_cast<char16_t>(u'0' + magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    return negative ? u"-" + text : text;
}

// %1, %2 ... of a string-table text.
std::u16string Fill(UINT id, std::initializer_list<std::u16string> values)
{
    const std::u16string pattern = LoadWizardString(id);
    std::u16string text;
    // With the values 3 and 7, "%1 of %2" becomes "3 of 7". One digit is read, so "%12" is the
    // first value followed by a 2, and "%%" gives a single percent sign.
    for (size_t at = 0; at < pattern.size(); ++at)
    {
        if (pattern[at] == u'%' && at + 1 < pattern.size() && pattern[at + 1] >= u'1' &&
            pattern[at + 1] <= u'9')
        {
            const size_t index = static_cast<size_t>(pattern[at + 1] - u'1');
            // A placeholder without a value disappears from the text instead of being shown to the
            // user.
            if (index < values.size())
            {
                text += *(values.begin() + index);
            }
            ++at;
        }
        else if (pattern[at] == u'%' && at + 1 < pattern.size() && pattern[at + 1] == u'%')
        {
            text += u'%';
            ++at;
        }
        else
        {
            text += pattern[at];
        }
    }
    return text;
}

// printf-style %s and %d of a string-table text, in order.
std::u16string Format(UINT id, std::initializer_list<std::u16string> values)
{
    const std::u16string pattern = LoadWizardString(id);
    std::u16string text;
    auto next = values.begin();
    for (size_t at = 0; at < pattern.size(); ++at)
    {
        // Both placeholders take the next value as it comes, so numbers must already be strings.
        // Placeholders beyond the last value vanish, and values beyond the last placeholder are
        // ignored.
        if (pattern[at] == u'%' && at + 1 < pattern.size() &&
            (pattern[at + 1] == u's' || pattern[at + 1] == u'd'))
        {
            if (next != values.end())
            {
                text += *next++;
            }
            ++at;
        }
        else
        {
            text += pattern[at];
        }
    }
    return text;
}

// Registered in every UI mode but the quiet one.
CNestedInstallerDialogFactory<eProgress, CProgressDialog> g_progressPage(
    63, u"Progress", new CConfigInfo::DialogInfoFactory());

}  // namespace

CProgressDialog::CProgressDialog(int page, CTopDialog* frame)
    : CNestedInstallerDialog(TemplateId, page, frame)
{
    // Manual reset and set from the start: the progress handler passes freely until ConfirmCancel
    // resets the event.
    m_pauseEvent = CreateEventW(nullptr, TRUE, TRUE, nullptr);
}

CProgressDialog::~CProgressDialog()
{
    // The window is gone: whatever the install thread still sends fails at once, so it can end.
    if (m_thread != nullptr)
    {
        // The handler may be waiting on this event; without the signal the wait below might never
        // end. The wait comes before the handles are closed because the thread uses both the event
        // and this object.
        SetEvent(m_pauseEvent);
        WaitForSingleObject(m_thread, INFINITE);
        CloseHandle(m_thread);
    }
    if (m_pauseEvent != nullptr)
    {
        CloseHandle(m_pauseEvent);
    }
    // Gives back each suppression that AskForMedia took, one for one.
    for (; m_autoPlaySuppressions > 0; --m_autoPlaySuppressions)
    {
        TavoAutoPlay::EndSuppression();
    }
}

CDistribution* CProgressDialog::Distribution()
{
    return GetWizardHost().GetDistribution();
}

int CProgressDialog::CountItems()
{
    CDistribution* distribution = Distribution();
    return distribution == nullptr
               ? 0
               : distribution->GetInstallPartCount() + distribution->GetInstallablePatchCount();
}

CProgressDialog::InstallItem CProgressDialog::DescribeCurrentItem()
{
    InstallItem item;
    CDistribution* distribution = Distribution();
    if (distribution == nullptr)
    {
        return item;
    }
    item.count = CountItems();
    const std::u16string count = Decimal(item.count);
    if (CPart* part = distribution->GetCurrentPart())
    {
        item.known = true;
        item.index = distribution->GetCurrentPartNumber();
        // The OEM line carries no product name, so its first placeholder is the item number and
        // not the name.
        if (distribution->IsOEMBuiltDist())
        {
            item.partLine = Fill(IDS_INSTALLING_PART_OEM, {Decimal(item.index), count});
        }
        else
        {
            item.partLine = Fill(part->IsSelectedForInstall() ? IDS_INSTALLING_PART : IDS_UNINSTALLING_PART,
                                 {part->GetProductName(), Decimal(item.index), count});
        }
    }
    else if (CPatch* patch = distribution->GetCurrentPatch())
    {
        item.known = true;
        // Patches are numbered after the parts: with 3 parts and a current number of 2, the patch
        // is item 5.
        item.index = distribution->GetInstallPartCount() + distribution->GetCurrentPartNumber();
        item.partLine = Fill(IDS_INSTALLING_PATCH, {patch->GetProductName(), Decimal(item.index), count});
    }
    return item;
}

BOOL CProgressDialog::OnInitDialog()
{
    CNestedInstallerDialog::OnInitDialog();
    m_overallLabel.SubclassDlgItem(IDC_PROGRESS_OVERALL_LABEL, this);
    m_overallBar.SubclassDlgItem(IDC_PROGRESS_OVERALL_BAR, this);
    m_partLine.SubclassDlgItem(IDC_PROGRESS_PART_LINE, this);
    m_actionText.SubclassDlgItem(IDC_PROGRESS_ACTION_TEXT, this);
    m_actionBar.SubclassDlgItem(IDC_PROGRESS_ACTION_BAR, this);
    if (CWnd* frame = GetParent())
    {
        // The frame's title is kept as the caption of the boxes that ShowBox opens.
        CStringW text;
        frame->GetWindowText(text);
        m_caption = text.GetString();
    }
    UpdateOverallLabel(0);
    m_actionText.SetWindowText(u"");
    m_partLine.SetWindowText(u"");
    // The action text takes the dialog's font and scaling now, so that the height of one line of
    // the dialog font given below is not scaled again after this handler.
    ProcessNewChild(m_actionText.m_hWnd);
    // The action text is one line of the dialog font high.
    if (const LOGFONTW* font = GetWizardHost().GetDialogLogFont())
    {
        int height = font->lfHeight;
        // A negative height is taken as points and turned into pixels: -9 at 96 dots per inch
        // gives 9 * 96 / 72 = 12. A positive height is used as it is.
        if (height < 0)
        {
            HDC screen = ::GetDC(nullptr);
            height = -height * GetDeviceCaps(screen, LOGPIXELSY) / 72;
            ::ReleaseDC(nullptr, screen);
        }
        // The rectangle is read in screen coordinates and mapped as two points, because MoveWindow
        // expects a child's place in its parent's client area.
        RECT place{};
        ::GetWindowRect(m_actionText.m_hWnd, &place);
        ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&place), 2);
        m_actionText.MoveWindow(place.left, place.top, place.right - place.left, height, TRUE);
    }
    if (CDistribution* distribution = Distribution();
        distribution != nullptr && distribution->IsRefreshAgentRequested())
    {
        distribution->SetRefreshAgentRequested();
    }
    return TRUE;
}

void CProgressDialog::InitWizardButtons()
{
    CTopDialog* frame = GetFrame();
    // The user cannot leave the page by Next or Back while the installation runs. OnInstallResult
    // moves the wizard on itself.
    frame->EnableNext(false, false);
    frame->EnableBack(false);
    frame->EnableCancel(true);
    frame->SetNextText(IDS_NEXT);
    frame->SetBackText(IDS_BACK);
    frame->SetCancelText(IDS_CANCEL);
}

void CProgressDialog::OnShowPage()
{
    WizardHost& host = GetWizardHost();
    if (host.IsFatalExtraInfo())
    {
        host.Log(16, std::u16string(u"In CProgressDialog::OnShowMe(), a fatal extra info prevented the "
                                    u"installation thread from running. ") +
                         TavoToolbox::GetTimeString() + u" ---");
        return;
    }
    // Showing the page again must not start a second installation, whether the first is still
    // running or has ended.
    if (m_thread != nullptr || m_finished)
    {
        return;
    }
    const DWORD error = StartInstallThread();
    if (error != 0)
    {
        // Without a thread nothing would ever end the page: the run ends as a failed install.
        host.Log(2, u"Error: the installation thread could not be started (error " + Decimal(error) + u").");
        m_endReason = 1027;
        OnInstallResult(1603, 1027);
    }
}

DWORD CProgressDialog::StartInstallThread()
{
    // These are reset before the thread exists, since its first messages may already use them.
    m_overallPosition = 0;
    m_actionTotal = 0;
    m_itemIndex = 0;
    m_thread = GetWizardHost().StartWorkerThread(&CProgressDialog::InstallThreadProc, this);
    if (m_thread == nullptr)
    {
        // The error code is read before any other call can replace it. A code of 0 is turned into
        // a real error, because the caller takes 0 to mean that the thread started.
        const DWORD error = GetLastError();
        return error != 0 ? error : ERROR_NOT_ENOUGH_MEMORY;
    }
    return 0;
}

UINT CProgressDialog::InstallThreadProc(LPVOID context)
{
    auto* page = static_cast<CProgressDialog*>(context);
    const HWND window = page->m_hWnd;
    int result = 0;
    // Both ways out post the result instead of sending it. A send would wait for the window's
    // thread, which may itself be waiting in the destructor for this one to end.
    try
    {
        if (CDistribution* distribution = page->Distribution())
        {
            // The page travels as the context pointer and comes back in InstallProgressHandler,
            // which is static and has no object of its own.
            result = distribution->InstallWithUI(window, &CProgressDialog::InstallProgressHandler,
                                                 MessageFilter, page);
        }
    }
    catch (...)
    {
        // A failed install, never a success: the end page and the exit code must say so.
        page->m_endReason = 1027;
        ::PostMessageW(window, WM_ARDO_INSTALL_RESULT, 1603, 1027);
        throw;
    }
    ::PostMessageW(window, WM_ARDO_INSTALL_RESULT, static_cast<WPARAM>(result), page->m_endReason.load());
    return static_cast<UINT>(result);
}

bool CProgressDialog::IsInstallThreadRunning() const
{
    // A timeout of zero makes this a query that returns at once; a timeout result means that the
    // thread has not ended.
    return m_thread != nullptr && WaitForSingleObject(m_thread, 0) == WAIT_TIMEOUT;
}

void CProgressDialog::WaitForInstallThread()
{
    if (m_thread == nullptr)
    {
        return;
    }
    // A handler held by the pause event could not finish, so the event is set before the wait.
    SetEvent(m_pauseEvent);
    // WAIT_OBJECT_0 means that the thread has ended, and one more means that messages are waiting.
    // They must be dispatched here, because a message the install thread sends to this window
    // blocks it until this thread handles it. A failed wait ends the loop too.
    while (MsgWaitForMultipleObjects(1, &m_thread, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 + 1)
    {
        MSG message{};
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        {
            // A quit message is taken off the queue and not acted on, so that the wait lasts until
            // the thread has ended.
            if (message.message == WM_QUIT)
            {
                continue;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

int WINAPI CProgressDialog::InstallProgressHandler(LPVOID context, UINT type, LPCWSTR message)
{
    return static_cast<CProgressDialog*>(context)->HandleInstallMessage(type, message);
}

int CProgressDialog::ShowBox(const std::u16string& text, UINT flags)
{
    return ::MessageBoxW(m_hWnd, text.c_str(), m_caption.c_str(), flags);
}

int CProgressDialog::HandleInstallMessage(UINT type, const WCHAR* message)
{
    // While the cancel question is open the installation stops here, and it goes on when
    // ConfirmCancel sets the event again.
    WaitForSingleObject(m_pauseEvent, INFINITE);
    const UINT kind = type & kKindMask;
    const UINT flags = type & ~kKindMask;
    const std::u16string text = message != nullptr ? message : u"";
    int answer = 0;
    switch (kind)
    {
        case INSTALLMESSAGE_FATALEXIT:
        case INSTALLMESSAGE_USER:
        case INSTALLMESSAGE_OUTOFDISKSPACE:
            answer = ShowBox(text, flags | MB_SETFOREGROUND);
            break;
        case INSTALLMESSAGE_ERROR:
            // An error without box flags is only remembered. OnPartError adds the text to its
            // question if the part then fails with ERROR_INSTALL_FAILURE.
            if (flags == 0)
            {
                m_lastErrorText = text;
                answer = IDOK;
            }
            else
            {
                std::u16string name;
                if (CDistribution* distribution = Distribution())
                {
                    if (CPart* part = distribution->GetCurrentPart())
                    {
                        name = part->GetProductName();
                    }
                    else if (CPatch* patch = distribution->GetCurrentPatch())
                    {
                        name = patch->GetProductName();
                    }
                }
                answer = ShowBox(name + u":\n\n" + text, flags | MB_SETFOREGROUND);
            }
            break;
        case INSTALLMESSAGE_WARNING:
            answer = ShowBox(text, flags);
            break;
        case INSTALLMESSAGE_INFO:
        case INSTALLMESSAGE_RESOLVESOURCE:
            answer = 0;
            break;
        case INSTALLMESSAGE_ACTIONSTART:
            OnActionStart(text.c_str());
            answer = 1;
            break;
        case INSTALLMESSAGE_ACTIONDATA:
            OnActionData();
            answer = 1;
            break;
        case INSTALLMESSAGE_PROGRESS:
            answer = OnProgress(text.c_str());
            break;
        case INSTALLMESSAGE_COMMONDATA:
        case INSTALLMESSAGE_SHOWDIALOG:
            answer = 1;
            break;
        case INSTALLMESSAGE_INITIALIZE:
            OnInstallInitialize();
            answer = 1;
            break;
        case INSTALLMESSAGE_TERMINATE:
            OnInstallTerminate();
            answer = 1;
            break;
        default:
            answer = 0;
            break;
    }
    // A pending cancel replaces the answer, except for boxes whose button bits are 0 although
    // other flags are set. Flags of 0x30, an icon with just an OK button, keep their own answer;
    // 0x31, which adds a Cancel button, becomes IDCANCEL.
    if (m_cancelPending.load() && (flags == 0 || (flags & 7) != 0))
    {
        answer = IDCANCEL;
    }
    return answer;
}

void CProgressDialog::OnInstallInitialize()
{
    // Each item starts with a clean state. A remembered error text in particular must not show up
    // in the question about a later item.
    m_actionTotal = 0;
    m_phase = 0;
    m_forward = true;
    m_lastResetBackward = false;
    m_lastErrorText.clear();
    m_busyRetries = 0;
    const int count = CountItems();
    ::SendMessageW(m_overallBar.m_hWnd, PBM_SETRANGE32, 0, static_cast<LPARAM>(count) * UnitsPerItem);
    const InstallItem item = DescribeCurrentItem();
    if (item.known)
    {
        m_itemIndex = item.index;
        // Every item owns an equal stretch of the overall bar: item 3 begins after two full
        // stretches, at 2 * UnitsPerItem.
        m_overallPosition = static_cast<double>(m_itemIndex - 1) * UnitsPerItem;
        ::SendMessageW(m_overallBar.m_hWnd, PBM_SETPOS, static_cast<WPARAM>(m_overallPosition), 0);
        SetPartLineText(item.partLine);
    }
    else
    {
        SetPartLineText(u"");
    }
    SetActionText(u"");
    UpdateOverallLabel(static_cast<int>(m_overallPosition));
}

void CProgressDialog::OnInstallTerminate()
{
    // The bar goes to the end of the item's stretch even if its progress records stopped short of
    // it.
    const int end = m_itemIndex * UnitsPerItem;
    ::SendMessageW(m_overallBar.m_hWnd, PBM_SETPOS, static_cast<WPARAM>(end), 0);
    UpdateOverallLabel(end);
}

int CProgressDialog::OnProgress(const WCHAR* text)
{
    std::array<int, 4> field{};
    // A record that cannot be parsed changes nothing and is answered with 0.
    if (!ParseProgressRecord(text, field))
    {
        return 0;
    }
    const HWND bar = m_actionBar.m_hWnd;
    // This is the weight of the phase before the record is applied. A reset may change the phase,
    // so case 0 asks for the weight again.
    const double weight = PhaseWeight(m_phase);
    switch (field[0])
    {
        case 0:
        {
            m_actionTotal = field[1];
            const bool backward = field[2] != 0;
            // A forward reset opens the next phase. The first backward reset only turns the
            // direction round, and each further one in a row goes back a phase: from phase 2, two
            // backward resets lead to phase 1.
            if (!backward)
            {
                ++m_phase;
                m_forward = true;
            }
            else
            {
                if (m_lastResetBackward)
                {
                    --m_phase;
                }
                m_forward = false;
            }
            m_lastResetBackward = backward;
            const int step = static_cast<int>(::SendMessageW(bar, PBM_GETSTEP, 0, 0));
            ::SendMessageW(bar, PBM_SETRANGE32, 0, m_actionTotal);
            ::SendMessageW(bar, PBM_SETPOS, m_forward ? 0 : static_cast<WPARAM>(m_actionTotal), 0);
            // The overall bar's share of one step of the action bar. If an item had 1000 units, a
            // phase weight of 0.5, a step of 2 and a total of 100 would give 10. A total of 0
            // gives no movement and avoids the division.
            m_overallStep = m_actionTotal != 0 ? PhaseWeight(m_phase) * UnitsPerItem * step /
                                                     static_cast<double>(m_actionTotal)
                                               : 0;
            break;
        }
        case 1:
            // This record decides whether action data moves the bars. A third field of 0 turns
            // stepping off; otherwise the second field is the size of each step, negated while the
            // bar runs backward.
            if (field[2] == 0)
            {
                m_stepEnabled = false;
            }
            else
            {
                ::SendMessageW(bar, PBM_SETSTEP, static_cast<WPARAM>(m_forward ? field[1] : -field[1]), 0);
                m_overallStep = m_actionTotal != 0 ? weight * UnitsPerItem * field[1] / m_actionTotal : 0;
                if (!m_forward)
                {
                    m_overallStep = -m_overallStep;
                }
                m_stepEnabled = true;
            }
            break;
        case 2:
            if (m_actionTotal != 0)
            {
                // The ticks move the action bar directly, and the overall bar gets the same share
                // of the phase, cut to whole units.
                const int ticks = m_forward ? field[1] : -field[1];
                ::SendMessageW(bar, PBM_DELTAPOS, static_cast<WPARAM>(ticks), 0);
                AdvanceOverall(std::trunc(weight * UnitsPerItem * ticks / m_actionTotal));
            }
            break;
        case 3:
        {
            const int step = static_cast<int>(::SendMessageW(bar, PBM_GETSTEP, 0, 0));
            const int position = static_cast<int>(::SendMessageW(bar, PBM_GETPOS, 0, 0));
            m_actionTotal += field[1];
            ::SendMessageW(bar, PBM_SETRANGE32, 0, m_actionTotal);
            // More ticks were added, so what is left of the phase on the overall bar is spread
            // over the ticks still to come. With 400 units left, a step of 2, and position 60 of a
            // new total of 100, each step is worth 400 * 2 / 40 = 20.
            const double left =
                (m_itemIndex - 1 + CumulativePhaseWeight(m_phase)) * UnitsPerItem - m_overallPosition;
            const int ticksLeft = m_actionTotal - position;
            m_overallStep = ticksLeft != 0 ? left * step / ticksLeft : 0;
            break;
        }
        default:
            break;
    }
    return 1;
}

void CProgressDialog::OnActionData()
{
    // Action data counts only between a reset with a total and the end of stepping, so data
    // outside a measured phase moves neither bar.
    if (m_actionTotal != 0 && m_stepEnabled)
    {
        ::SendMessageW(m_actionBar.m_hWnd, PBM_STEPIT, 0, 0);
        AdvanceOverall(std::trunc(m_overallStep));
    }
}

void CProgressDialog::AdvanceOverall(double delta)
{
    m_overallPosition += delta;
    // The position is kept inside the current phase, so inexact tick counts cannot run into the
    // next phase or item. If an item had 1000 units and the phase lay between 0.2 and 0.9, item 2
    // would stay between 1200 and 1900.
    const double upper = (m_itemIndex - 1 + CumulativePhaseWeight(m_phase)) * UnitsPerItem;
    const double lower = (m_itemIndex - 1 + CumulativePhaseWeight(m_phase - 1)) * UnitsPerItem;
    if (m_overallPosition > upper)
    {
        m_overallPosition = upper;
    }
    else if (m_overallPosition < lower)
    {
        m_overallPosition = lower;
    }
    const int position = static_cast<int>(m_overallPosition);
    ::SendMessageW(m_overallBar.m_hWnd, PBM_SETPOS, static_cast<WPARAM>(position), 0);
    UpdateOverallLabel(position);
}

int CProgressDialog::OverallUpper()
{
    PBRANGE range{};
    ::SendMessageW(m_overallBar.m_hWnd, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    return range.iHigh;
}

void CProgressDialog::UpdateOverallLabel(int position)
{
    const int upper = OverallUpper();
    // The position is made a double before the division, which would otherwise give 0 for anything
    // below the end. A position of 1500 out of 4000 shows 37, and an empty range shows 0.
    int percent = upper > 0 ? static_cast<int>(static_cast<double>(position) / upper * 100.0) : 0;
    // The label stops at 99, so it does not claim completion while the page is still open.
    if (percent >= 100)
    {
        percent = 99;
    }
    ::SetWindowTextW(m_overallLabel.m_hWnd, Fill(IDS_OVERALL_PROGRESS, {Decimal(percent)}).c_str());
}

void CProgressDialog::OnActionStart(const WCHAR* text)
{
    const std::u16string_view whole(text);
    // This action gets a text of its own instead of the description taken from the message.
    if (whole.find(u"SxsUninstallCA") != std::u16string_view::npos)
    {
        SetActionText(LoadWizardString(IDS_UPGRADING_RUNTIME));
        return;
    }
    SetActionText(ExtractActionDescription(whole, TavoToolbox::GetOutputLanguage()));
}

void CProgressDialog::SetPartLineText(const std::u16string& text)
{
    ::SetWindowTextW(m_partLine.m_hWnd, text.c_str());
}

void CProgressDialog::SetActionText(const std::u16string& text)
{
    ::SetWindowTextW(m_actionText.m_hWnd, text.c_str());
}

bool CProgressDialog::ConfirmCancel()
{
    // A second cancel, or one after the end, is dropped without a question.
    if (m_cancelPending.load() || m_finished)
    {
        return false;
    }
    ResetEvent(m_pauseEvent);
    if (CNestedInstallerDialog::ConfirmCancel())
    {
        // The flag is set before the pause event, so a handler released below already sees it and
        // answers cancel. The timer limits how long the page waits for the installation to react.
        m_cancelPending = true;
        BeginBusy();
        SetTimer(WatchdogTimer, WatchdogMilliseconds, nullptr);
    }
    SetEvent(m_pauseEvent);
    // False even after a Yes: the wizard must not close yet. The page ends later, through the
    // installation's result or the watchdog.
    return false;
}

LRESULT CProgressDialog::OnPartError(int code, LPARAM record)
{
    // The message boxes below dispatch messages, timers included, so a running watchdog could
    // otherwise fire underneath an open question.
    KillTimer(WatchdogTimer);
    if (m_finished)
    {
        // The wizard has moved on: stop without asking.
        return IDCANCEL;
    }
    // OnWatchdog passes no record, so the pointer may be null, and the name is then empty.
    const auto* question = reinterpret_cast<const InstallErrorQuestion*>(record);
    const std::u16string name = question != nullptr ? question->Title : std::u16string();
    const UINT boxFlags = MB_ICONEXCLAMATION | MB_SETFOREGROUND;
    const std::u16string caption = LoadWizardString(IDS_ERROR);
    int answer = 0;
    if (code == ERROR_INSTALL_FAILURE)
    {
        const std::u16string text = m_lastErrorText.empty()
                                        ? Format(IDS_PART_FAILED, {name})
                                        : Format(IDS_PART_FAILED_WITH_TEXT, {name, m_lastErrorText});
        answer = ::MessageBoxW(m_hWnd, text.c_str(), caption.c_str(), MB_YESNO | boxFlags);
    }
    else if (code == ERROR_INSTALL_ALREADY_RUNNING)
    {
        // The first three times another installation is in the way, the page waits a second and
        // tries again unasked. After that the user decides, and the counter starts over, so Retry
        // brings three more silent attempts.
        if (m_busyRetries < 3)
        {
            ++m_busyRetries;
            Sleep(1000);
            return IDRETRY;
        }
        m_busyRetries = 0;
        answer = ::MessageBoxW(m_hWnd, LoadWizardString(IDS_INSTALLER_BUSY).c_str(), caption.c_str(),
                               MB_RETRYCANCEL | boxFlags);
    }
    else if (static_cast<UINT>(code) == kUserAborted)
    {
        ::MessageBoxW(m_hWnd, LoadWizardString(IDS_INSTALL_ABORTED).c_str(), caption.c_str(),
                      MB_OK | boxFlags);
        if (CDistribution* distribution = Distribution())
        {
            // After an abort the distribution has no custom programs left to run.
            distribution->GetCustomExecutes().clear();
        }
        answer = IDCANCEL;
    }
    else if (code == 0)
    {
        answer = 0;
    }
    else if (question != nullptr && question->RanProgram)
    {
        answer = ::MessageBoxW(m_hWnd, Format(IDS_PART_FAILED_WITH_CODE, {name, Decimal(code)}).c_str(),
                               caption.c_str(), MB_YESNO | boxFlags);
    }
    else
    {
        // The buffer starts empty, so a code without a system text still gives a valid string.
        WCHAR system[256] = {};
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(code), 0, system, 256, nullptr);
        answer = ::MessageBoxW(m_hWnd, Format(IDS_PART_FAILED_WITH_TEXT, {name, system}).c_str(),
                               caption.c_str(), MB_YESNO | boxFlags);
    }
    // Yes and Retry leave the end reason alone. After any other answer, the install thread finds
    // 1027 here when it posts its result.
    if (answer != IDYES && answer != IDRETRY)
    {
        m_endReason = 1027;
    }
    return answer;
}

LRESULT CProgressDialog::OnCancelArrived()
{
    KillTimer(WatchdogTimer);
    if (m_watchdogFired)
    {
        // The watchdog already ended the page; the cancel stays pending for the rest of the install.
        return 1;
    }
    EndBusy();
    // The cancel has been carried out, so the handler stops forcing its answer. The reason stored
    // next goes out with the thread's result.
    m_cancelPending = false;
    m_endReason = 1032;
    return 1;
}

void CProgressDialog::OnWatchdog()
{
    KillTimer(WatchdogTimer);
    EndBusy();
    // Set before the box opens: the box dispatches messages, and a cancel that arrives meanwhile
    // must take the early return in OnCancelArrived.
    m_watchdogFired = true;
    // The aborted branch answers IDCANCEL and so stores 1027 as the reason, which is why 1032 has
    // to be stored after this call.
    OnPartError(static_cast<int>(kUserAborted), 0);
    // Cancel pending stays set: the install thread goes on answering cancel until it ends, and the
    // application joins it before the run is torn down.
    m_endReason = 1032;
    OnInstallResult(ERROR_INSTALL_USEREXIT, 1032);
}

void CProgressDialog::OnInstallResult(WPARAM result, LPARAM reason)
{
    // The first result counts. After the watchdog has ended the page, the install thread still
    // posts its own result, and that one must not move the wizard a second time.
    if (m_finished)
    {
        return;
    }
    // Set before the frame is told, so that a call arriving while the frame handles the message
    // returns early.
    m_finished = true;
    KillTimer(WatchdogTimer);
    CTopDialog* frame = GetFrame();
    // The frame gets the result before it is told to leave the page.
    frame->SendMessage(WM_ARDO_INSTALL_RESULT, result, reason);
    frame->Navigate(true);
}

LRESULT CProgressDialog::OnMediaPrompt(WPARAM request, LPARAM answer)
{
    auto* wanted = reinterpret_cast<MediaPromptRequest*>(request);
    auto* reply = reinterpret_cast<MediaPromptAnswer*>(answer);
    const int result = wanted != nullptr ? AskForMedia(*wanted) : IDCANCEL;
    // The answer is given twice, as the message's return value and in the reply record. The record
    // is filled before the event is set, so a thread waiting on that event finds it complete.
    if (reply != nullptr)
    {
        reply->Answer = result;
        if (reply->Event != nullptr)
        {
            SetEvent(reply->Event);
        }
    }
    return result;
}

int CProgressDialog::AskForMedia(MediaPromptRequest& request)
{
    std::unique_ptr<CMediaPromptDlg> prompt;
    // A linked distribution is looked for from the current root path, while a further volume of
    // this one is described by the configuration.
    if (request.Linked != nullptr)
    {
        auto linked = std::make_unique<CLinkedCDPromptDlg>();
        CDistribution* distribution = Distribution();
        linked->SetLinkedDistribution(request.Linked, distribution != nullptr
                                                          ? distribution->GetCurrentRootPath()
                                                          : request.DefaultFolder);
        prompt = std::move(linked);
    }
    else
    {
        CConfigInfo* config = GetWizardHost().GetConfig();
        auto spanned = std::make_unique<CSpannedCDPromptDlg>();
        spanned->SetVolume(config != nullptr ? config->GetDistributionInfo() : nullptr, request.Volume,
                           request.DefaultFolder);
        prompt = std::move(spanned);
    }
    prompt->SetParentWindow(this);
    // If the medium is already there, its folder is used and no prompt appears.
    if (prompt->CheckMedia())
    {
        request.Folder = prompt->GetFolder();
        return IDOK;
    }
    // Held until the page goes: a disc inserted right after the prompt closes must not start AutoPlay.
    TavoAutoPlay::BeginSuppression();
    ++m_autoPlaySuppressions;
    CTopDialog* frame = GetFrame();
    if (frame != nullptr && frame->m_hWnd != nullptr)
    {
        // A minimised frame would hide the prompt, so it flashes five times to call the user.
        if (frame->IsIconic())
        {
            FLASHWINFO flash{sizeof(FLASHWINFO), frame->m_hWnd, FLASHW_ALL, 5, 0};
            ::FlashWindowEx(&flash);
        }
        else
        {
            frame->FlashIfNotForeground();
        }
    }
    if (prompt->DoModal() != IDOK)
    {
        return IDCANCEL;
    }
    request.Folder = prompt->GetFolder();
    return IDOK;
}

void CProgressDialog::OnLinkedStarted(LPARAM title)
{
    m_linkedRunning = true;
    m_overallLabel.ShowWindow(SW_HIDE);
    m_overallBar.ShowWindow(SW_HIDE);
    m_partLine.ShowWindow(SW_HIDE);
    // With a total of 0, action data no longer moves the bar, which now shows the linked
    // installation's progress.
    m_actionTotal = 0;
    const auto* name = reinterpret_cast<const WCHAR*>(title);
    SetActionText(Fill(IDS_LINKED_INITIALIZING, {name != nullptr ? std::u16string(name) : std::u16string()}));
    m_actionBar.SetPos(0);
    m_actionBar.SetRange(0, 100);
    // Remembered for WM_ARDO_SLAVE_FRAME, which brings the frame to the front only if it was there
    // when the linked installation started.
    m_frameWasForeground = ::GetForegroundWindow() == GetFrame()->m_hWnd;
}

void CProgressDialog::OnLinkedFinished()
{
    m_linkedRunning = false;
    // A placement exists only if WM_ARDO_SLAVE_ENDED captured one. It is applied once and then
    // dropped.
    if (m_linkedPlace != nullptr)
    {
        m_linkedPlace->Apply(true);
        m_linkedPlace.reset();
    }
}

LRESULT CProgressDialog::OnLinkedRange(WPARAM lower, LPARAM upper)
{
    int low = 0;
    int high = 0;
    m_actionBar.GetRange(low, high);
    // A bar that has reached its end keeps its range, and the answer is that range packed into two
    // words. A new range is answered with 0.
    if (m_actionBar.GetPos() >= high)
    {
        return MAKELRESULT(static_cast<WORD>(low), static_cast<WORD>(high));
    }
    if (CommonControlsTakeThirtyTwoBitRanges())
    {
        m_actionBar.SetRange32(static_cast<int>(lower), static_cast<int>(upper));
    }
    else
    {
        // Without 32-bit ranges both limits have to fit into 16 bits each.
        m_actionBar.SendMessage(PBM_SETRANGE, 0,
                                MAKELPARAM(static_cast<WORD>(lower), static_cast<WORD>(upper)));
    }
    return 0;
}

void CProgressDialog::OnLinkedTick()
{
    int low = 0;
    int high = 0;
    m_actionBar.GetRange(low, high);
    const int step = m_actionBar.GetStep();
    // StepIt would wrap to the start at the end of the range, so the step is cut to what is left:
    // at 95 of 100 a step of 10 becomes 5, and at the end it is 0.
    m_actionBar.SetStep(std::min(step, high - m_actionBar.GetPos()));
    m_actionBar.StepIt();
}

LRESULT CProgressDialog::OnRespawnIds(WPARAM threadId, LPARAM processId)
{
    LPARAM process = 0;
    WPARAM thread = 0;
    GetFrame()->GetSpawnData(process, thread);
    // Either output pointer may be null and is then skipped. The process id is also the return
    // value.
    if (auto* out = reinterpret_cast<DWORD*>(processId))
    {
        *out = static_cast<DWORD>(process);
    }
    if (auto* out = reinterpret_cast<DWORD*>(threadId))
    {
        *out = static_cast<DWORD>(thread);
    }
    return process;
}

BOOL CProgressDialog::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // The accelerator shows or hides the line that names the current part.
    if (LOWORD(wParam) == ID_ACCEL_PART_LINE)
    {
        m_partLine.ShowWindow(m_partLine.IsWindowVisible() ? SW_HIDE : SW_SHOW);
        return TRUE;
    }
    return CNestedInstallerDialog::OnCommand(wParam, lParam);
}

LRESULT CProgressDialog::GuardedWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
        case WM_INSTALL_PART_ERROR:
            return OnPartError(static_cast<int>(wParam), lParam);
        case WM_ARDO_INSTALL_RESULT:
            OnInstallResult(wParam, lParam);
            return 0;
        case WM_INSTALL_CANCELLED:
            return OnCancelArrived();
        case WM_ARDO_SLAVE_FRAME:
            if (m_frameWasForeground)
            {
                GetFrame()->SetForegroundWindow();
            }
            return 0;
        case WM_ARDO_LOAD_RANGE:
            return OnLinkedRange(wParam, lParam);
        case WM_ARDO_LOAD_TICK:
            OnLinkedTick();
            return 0;
        case WM_ARDO_LOAD_STEP:
            m_actionBar.SetStep(static_cast<int>(wParam));
            return 0;
        case WM_ARDO_LOAD_DONE:
            GetFrame()->ShowWindow(SW_HIDE);
            return 0;
        case WM_LINKED_STARTED:
            OnLinkedStarted(lParam);
            return 0;
        case WM_LINKED_FINISHED:
            OnLinkedFinished();
            return 0;
        case WM_LINKED_RESPAWN_IDS:
            return OnRespawnIds(wParam, lParam);
        case WM_ARDO_SLAVE_ENDED:
            // The placement is taken from both windows now and applied when WM_LINKED_FINISHED
            // arrives.
            m_linkedPlace = std::make_unique<MasterWindowPlacement>();
            m_linkedPlace->Capture(reinterpret_cast<HWND>(lParam), GetFrame()->m_hWnd);
            return 0;
        case WM_INSTALL_MEDIA_PROMPT:
            return OnMediaPrompt(wParam, lParam);
        case WM_INSTALL_CHECK_DISK_SPACE:
            // Without a distribution there is nothing to check, and the answer is 1.
            return Distribution() != nullptr ? Distribution()->CheckDiskSpace(m_hWnd) : 1;
        case WM_TIMER:
            if (wParam == WatchdogTimer)
            {
                OnWatchdog();
                return 0;
            }
            break;
        default:
            break;
    }
    return CNestedInstallerDialog::GuardedWindowProc(message, wParam, lParam);
}
