/*
 * Runs the product-notification check on a worker thread and shows its progress and outcome on a
 * wizard page. OnShowPage starts the thread with the page's window handle, and the WM_NOTIFICATION
 * messages that reach GuardedWindowProc drive the handlers that switch the view and the frame's
 * buttons. The distribution holds what the check found: the title, the subtitle, OnNext and the
 * final state of Next are all read from it. m_checking is true from the started message until the
 * finish or until Back.
 */
#include "wizard/CPhoneHomeDialog.h"

#include "config/CArdoCmdLine.h"
#include "config/ConfigHost.h"
#include "engine/CDistribution.h"
#include "engine/InstallMessages.h"
#include "shellapi.h"
#include "toolbox/ResourceModule.h"
#include "wizard/CTopDialog.h"
#include "wizard/PageRegistry.h"
#include "wizard/WizardHost.h"
#include "wizard/WizardResources.h"

namespace
{

CNestedInstallerDialogFactory<ePhoneHome, CPhoneHomeDialog> g_phoneHomePage(
    20, u"PhoneHome", new CConfigInfo::DialogInfoFactory());

constexpr UINT_PTR kProgressTimer = 1;
// OnCheckStatus compares the message's parameter with these values. One without a constant, such
// as 2, leaves the current view standing.
constexpr long kStatusSuccess = 0;
constexpr long kStatusInProgress = 1;
constexpr long kStatusUnreachable = 3;
constexpr long kStatusServerError = 4;
constexpr long kStatusUnknownError = 5;

// What the notification thread needs, copied so that it never touches the page object.
struct CheckContext
{
    // Borrowed, not owned: the distribution has to outlive the thread.
    CDistribution* distribution;
    HWND page;
    HWND results;
};

UINT NotificationThread(LPVOID context)
{
    // The thread owns the context from here on and frees it however it leaves. OnShowPage deletes
    // it only when no thread was started.
    const std::unique_ptr<CheckContext> check(static_cast<CheckContext*>(context));
    const NotificationLists lists = check->distribution->CheckForNotifications(check->page);
    // The texts go straight to the results control by its handle. The page makes that control
    // visible later, on a success status with notifications found.
    check->distribution->ShowNotifications(lists, check->results);
    check->distribution->LogNotifications(lists);
    return 0;
}

bool StartsWithNoCase(const std::u16string& text, const char16_t* prefix)
{
    const std::u16string start(prefix);
    return text.size() >= start.size() && _wcsnicmp(text.c_str(), start.c_str(), start.size()) == 0;
}

bool IsCriticalConfirmedOnCommandLine()
{
    CConfigInfo* config = GetWizardHost().GetConfig();
    // Without a configuration nothing counts as confirmed, and OnNext asks the user.
    return config != nullptr && config->GetHost().GetCmdLine().m_bConfirmCriticalWarnings;
}

}  // namespace

CPhoneHomeDialog::CPhoneHomeDialog(int page, CTopDialog* frame)
    : CNestedInstallerDialog(IDD_PHONE_HOME_PAGE, page, frame)
{
}

bool CPhoneHomeDialog::IsOpenableLink(const std::u16string& link, std::u16string& target)
{
    // The text comes from the notification server and the installer runs elevated: only web
    // addresses open, never a file, a share or another program's scheme.
    if (StartsWithNoCase(link, u"http://") || StartsWithNoCase(link, u"https://"))
    {
        target = link;
        return true;
    }
    if (StartsWithNoCase(link, u"www."))
    {
        target = u"http://" + link;
        return true;
    }
    // An earlier value in the caller's string must not pass for the target of a refused link.
    target.clear();
    return false;
}

bool CPhoneHomeDialog::ShouldDisplay()
{
    CDistribution* distribution = GetWizardHost().GetDistribution();
    return distribution != nullptr && distribution->IsNotificationPageEnabled();
}

BOOL CPhoneHomeDialog::OnInitDialog()
{
    m_results.SubclassDlgItem(IDC_PHONE_HOME_RESULTS, this);
    m_progress.SubclassDlgItem(IDC_PHONE_HOME_PROGRESS, this);
    CNestedInstallerDialog::OnInitDialog();
    if (HICON icon = LoadIconW(GetCurrentResourceModule(), MAKEINTRESOURCEW(IDI_PHONE_HOME_ERROR)))
    {
        ::SendDlgItemMessageW(m_hWnd, IDC_PHONE_HOME_ICON, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
    }
    // Detection marks addresses in the text as links, and ENM_LINK makes the control report mouse
    // actions on them. Without the mask OnNotify would get no EN_LINK and a click would do
    // nothing. The old mask is kept by or-ing the new bit in.
    m_results.SetAutoURLDetect(TRUE);
    m_results.SetEventMask(m_results.GetEventMask() | ENM_LINK);
    return TRUE;
}

void CPhoneHomeDialog::OnShowPage()
{
    CDistribution* distribution = GetWizardHost().GetDistribution();
    if (distribution == nullptr)
    {
        return;
    }
    // Both conditions must hold. The request is cleared before the thread starts, so returning to
    // the page starts no second check unless something requests one again.
    if (distribution->IsNotificationCheckRequested() && distribution->IsFeatureSelectionChanged())
    {
        distribution->SetNotificationCheckRequested(false);
        auto* context = new CheckContext{distribution, m_hWnd, m_results.m_hWnd};
        if (const HANDLE thread = GetWizardHost().StartWorkerThread(&NotificationThread, context))
        {
            // Closing the handle does not stop the thread; the page follows it through messages
            // alone.
            CloseHandle(thread);
        }
        else
        {
            delete context;
        }
    }
    // This also covers a return to the page after a check that found a fatal condition: no new
    // check runs then, and InitWizardButtons is empty here, so Next has to be disabled again.
    if (distribution->HasFatalNotification())
    {
        GetFrame()->EnableNext(false);
        ::SetFocus(::GetDlgItem(m_hWnd, IDC_PHONE_HOME_TEXT));
    }
}

bool CPhoneHomeDialog::OnNext()
{
    CDistribution* distribution = GetWizardHost().GetDistribution();
    // Next passes without a question when there is no distribution, no critical warning, or a
    // confirmation given on the command line.
    if (distribution == nullptr || !distribution->HasCriticalNotification() ||
        IsCriticalConfirmedOnCommandLine())
    {
        return true;
    }
    std::u16string caption(256, u'\0');
    // GetWindowTextW returns the number of characters copied without the terminator, so the resize
    // cuts the unused rest of the buffer. A title longer than 255 characters is shortened.
    caption.resize(static_cast<size_t>(
        ::GetWindowTextW(GetFrame()->m_hWnd, caption.data(), static_cast<int>(caption.size()))));
    const int answer = ::MessageBoxW(m_hWnd, LoadWizardString(IDS_CONFIRM_CRITICAL).c_str(), caption.c_str(),
                                     MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2);
    if (answer != IDYES)
    {
        return false;
    }
    // Once confirmed, the warning is cleared, so a later Next on this page asks nothing. An answer
    // of No leaves it in place and the question comes again.
    distribution->ClearCriticalNotification();
    return true;
}

bool CPhoneHomeDialog::OnBack()
{
    if (m_checking)
    {
        if (CDistribution* distribution = GetWizardHost().GetDistribution())
        {
            // This asks the check to stop but does not wait for the thread. The page leaves at
            // once, and OnCheckFinished ignores a finish that arrives when another page is
            // current.
            distribution->CancelNotificationCheck();
        }
        m_checking = false;
    }
    return true;
}

UINT CPhoneHomeDialog::GetTitleId()
{
    CDistribution* distribution = GetWizardHost().GetDistribution();
    return distribution != nullptr && distribution->WereNotificationsFound() ? IDS_PHONE_HOME_FOUND_TITLE
                                                                             : IDS_PHONE_HOME_TITLE;
}

UINT CPhoneHomeDialog::GetSubtitleId()
{
    CDistribution* distribution = GetWizardHost().GetDistribution();
    return distribution != nullptr && distribution->WereNotificationsFound() ? IDS_PHONE_HOME_FOUND_SUBTITLE
                                                                             : IDS_PHONE_HOME_SUBTITLE;
}

bool CPhoneHomeDialog::GetText(CConfigInfo::DialogInfo* configuration, size_t index,
                               const LOGFONTW& defaultFont, std::u16string& text, RECT& rect, LOGFONTW& font,
                               UINT& format, COLORREF& colour)
{
    if (!CNestedInstallerDialog::GetText(configuration, index, defaultFont, text, rect, font, format, colour))
    {
        return false;
    }
    // The first two configured texts are the title and subtitle. Their wording is replaced by the
    // one that fits the check's result, while the rectangle, font and colour stay as the base read
    // them from the configuration.
    if (index == 0)
    {
        text = LoadWizardString(GetTitleId());
    }
    else if (index == 1)
    {
        text = LoadWizardString(GetSubtitleId());
    }
    return true;
}

BOOL CPhoneHomeDialog::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header != nullptr && header->idFrom == IDC_PHONE_HOME_RESULTS && header->code == EN_LINK)
    {
        const auto* link = reinterpret_cast<const ENLINK*>(lParam);
        // A link reports several mouse messages; only the release of the left button opens it, so
        // one click opens it once. The range test drops an empty or reversed character range.
        if (link->msg == WM_LBUTTONUP && link->chrg.cpMax > link->chrg.cpMin)
        {
            OnLinkClicked(link->chrg);
        }
        *pResult = 0;
        return TRUE;
    }
    return CNestedInstallerDialog::OnNotify(wParam, lParam, pResult);
}

LRESULT CPhoneHomeDialog::GuardedWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
        case WM_NOTIFICATION_STARTED:
            OnCheckStarted();
            return 0;
        case WM_NOTIFICATION_STATUS:
            OnCheckStatus(lParam);
            return 0;
        case WM_NOTIFICATION_FINISHED:
            OnCheckFinished();
            return 0;
        case WM_NOTIFICATION_ERROR_TEXT:
            OnCheckErrorText(lParam);
            return 0;
        case WM_TIMER:
            // Timers with other ids go on to the base class.
            if (wParam == kProgressTimer)
            {
                // The bar wraps to its start after the end.
                m_progress.StepIt();
                return 0;
            }
            break;
        default:
            break;
    }
    return CNestedInstallerDialog::GuardedWindowProc(message, wParam, lParam);
}

void CPhoneHomeDialog::OnCheckStarted()
{
    m_checking = true;
    m_progress.SetPos(0);
    // Next and Cancel are blocked during the check. Back is left as it is, because it is the way
    // to cancel the check.
    GetFrame()->EnableNext(false, true);
    GetFrame()->EnableCancel(false);
    StartProgressTimer();
    ShowCheckingView();
}

void CPhoneHomeDialog::OnCheckStatus(LPARAM status)
{
    CDistribution* distribution = GetWizardHost().GetDistribution();
    switch (static_cast<long>(status))
    {
        case kStatusSuccess:
            // Success means only that the check was completed. Whether there is a list to show is
            // asked of the distribution.
            if (distribution != nullptr && distribution->WereNotificationsFound())
            {
                ShowResultsView();
            }
            else
            {
                ShowNoNotificationsView();
            }
            break;
        case kStatusInProgress:
            ShowCheckingView();
            break;
        case kStatusUnreachable:
            ShowErrorView(IDS_PHONE_HOME_UNREACHABLE);
            break;
        case kStatusServerError:
            ShowErrorView(IDS_PHONE_HOME_SERVER_ERROR);
            break;
        case kStatusUnknownError:
            ShowErrorView(IDS_PHONE_HOME_UNKNOWN_ERROR);
            break;
        default:
            break;
    }
    Redraw();
}

void CPhoneHomeDialog::OnCheckFinished()
{
    // The frame's buttons belong to whichever page is current, so a finish that arrives late must
    // not change them.
    if (GetFrame()->GetCurrentPage() != this)
    {
        return;
    }
    m_checking = false;
    if (m_timer != 0)
    {
        KillTimer(m_timer);
        m_timer = 0;
    }
    CDistribution* distribution = GetWizardHost().GetDistribution();
    if (distribution != nullptr && distribution->HasFatalNotification())
    {
        // With a fatal condition Next stays disabled, and the focus goes to the list that explains
        // why. Cancel is enabled in either case, so the user can still leave.
        m_results.SetFocus();
        GetFrame()->EnableNext(false, false);
    }
    else
    {
        GetFrame()->EnableNext(true, true);
    }
    GetFrame()->EnableCancel(true);
}

void CPhoneHomeDialog::OnCheckErrorText(LPARAM text)
{
    const WCHAR* message = reinterpret_cast<const WCHAR*>(text);
    // Id 0 switches the view without touching the text, which is then set from the message. The
    // pointer is read during this call, so the text has to stay valid until the handler returns.
    ShowErrorView(0);
    SetDlgItemText(IDC_PHONE_HOME_TEXT, message != nullptr ? message : u"");
    Redraw();
}

void CPhoneHomeDialog::OnLinkClicked(const CHARRANGE& range)
{
    CStringW text;
    m_results.GetTextRange(range.cpMin, range.cpMax, text);
    const std::u16string link(static_cast<const WCHAR*>(text));
    std::u16string target;
    if (IsOpenableLink(link, target))
    {
        ::ShellExecuteW(nullptr, u"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }
    else
    {
        GetWizardHost().Log(4, u"Notification link not opened (only web addresses open): " + link);
    }
}

void CPhoneHomeDialog::StartProgressTimer()
{
    // The bar moves 3 of 100 every 100 milliseconds, so one pass takes about 34 ticks, or 3.4
    // seconds. It shows activity, not a measured share of the work.
    m_timer = SetTimer(kProgressTimer, 100, nullptr);
    m_progress.SetStep(3);
    m_progress.SetRange32(0, 100);
}

void CPhoneHomeDialog::ShowControls(bool results, bool text, bool icon, bool progress)
{
    // Each view names the state of all four controls, so nothing of the view before it stays
    // visible.
    m_results.ShowWindow(results ? SW_SHOW : SW_HIDE);
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_PHONE_HOME_TEXT), text ? SW_SHOW : SW_HIDE);
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_PHONE_HOME_ICON), icon ? SW_SHOW : SW_HIDE);
    m_progress.ShowWindow(progress ? SW_SHOW : SW_HIDE);
}

void CPhoneHomeDialog::ShowResultsView()
{
    ShowControls(true, false, false, false);
}

void CPhoneHomeDialog::ShowCheckingView()
{
    SetDlgItemText(IDC_PHONE_HOME_TEXT, LoadWizardString(IDS_PHONE_HOME_CHECKING).c_str());
    ShowControls(false, true, false, true);
}

void CPhoneHomeDialog::ShowNoNotificationsView()
{
    SetDlgItemText(IDC_PHONE_HOME_TEXT, LoadWizardString(IDS_PHONE_HOME_NONE).c_str());
    ShowControls(false, true, false, false);
}

void CPhoneHomeDialog::ShowErrorView(UINT textId)
{
    if (textId != 0)
    {
        SetDlgItemText(IDC_PHONE_HOME_TEXT, LoadWizardString(textId).c_str());
    }
    ShowControls(false, true, true, false);
}

void CPhoneHomeDialog::Redraw()
{
    ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}
