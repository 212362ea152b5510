/*
 * Shows the progress of a load that runs elsewhere and reports by window messages.
 * GuardedWindowProc sends range, step, tick and done messages to the handlers, which drive the
 * progress bar. The flag m_loaded ties the parts together: until it is set, the page paints an
 * extra waiting text, keeps Next disabled and lets a confirmed cancel stop the load. OnLoaded sets
 * it, repaints and, if so configured, moves to the next page.
 */
#include "wizard/CWelcomeDialog.h"

#include "config/PageConfigs.h"
#include "toolbox/Version.h"
#include "wizard/CTopDialog.h"
#include "wizard/CommonControlsVersion.h"
#include "wizard/WizardHost.h"
#include "wizard/WizardMessages.h"
#include "wizard/WizardResources.h"

void CWelcomeDialog::SetCommonControlsVersion(WORD major, WORD minor)
{
    ::SetCommonControlsVersion(major, minor);
}

CWelcomeDialog::CWelcomeDialog(int page, CTopDialog* frame)
    : CNestedInstallerDialog(IDD_WELCOME_PAGE, page, frame)
{
}

bool CWelcomeDialog::AutoAdvance() const
{
    const auto* info = dynamic_cast<const CConfigInfo::WelcomeDialogInfo*>(GetConfiguration());
    return info != nullptr && info->GetAutoAdvance();
}

size_t CWelcomeDialog::GetTextCount(CConfigInfo::DialogInfo* configuration)
{
    // While loading, the waiting text takes the index just after the configured ones: with three
    // of those the count is 4 and GetText answers index 3 itself. Once m_loaded is set the count
    // falls back to 3 and the text is no longer painted.
    return CNestedInstallerDialog::GetTextCount(configuration) + (m_loaded ? 0 : 1);
}

bool CWelcomeDialog::GetText(CConfigInfo::DialogInfo* configuration, size_t index,
                             const LOGFONTW& defaultFont, std::u16string& text, RECT& rect, LOGFONTW& font,
                             UINT& format, COLORREF& colour)
{
    if (!m_loaded && index == CNestedInstallerDialog::GetTextCount(configuration))
    {
        text = m_waitText;
        rect = GetWaitTextRect();
        font = defaultFont;
        format = DT_CENTER;
        colour = GetSysColor(COLOR_WINDOWTEXT);
        return true;
    }
    return CNestedInstallerDialog::GetText(configuration, index, defaultFont, text, rect, font, format,
                                           colour);
}

void CWelcomeDialog::InitWizardButtons()
{
    CTopDialog* frame = GetFrame();
    // Uses m_loaded rather than false, so Next is enabled if the buttons are set up again after
    // the load.
    frame->EnableNext(m_loaded, true);
    frame->EnableBack(false);
    frame->EnableCancel(true);
    frame->SetNextText(IDS_NEXT);
    frame->SetBackText(IDS_BACK);
    frame->SetCancelText(IDS_CANCEL);
}

bool CWelcomeDialog::ConfirmCancel()
{
    // The base class asks first; a refusal leaves the load running.
    if (!CNestedInstallerDialog::ConfirmCancel())
    {
        return false;
    }
    if (!m_loaded)
    {
        GetWizardHost().CancelLoad();
    }
    return true;
}

BOOL CWelcomeDialog::OnInitDialog()
{
    CNestedInstallerDialog::OnInitDialog();
    // Binds the control to m_progress; the messages and moves below need its window.
    m_progress.SubclassDlgItem(IDC_WELCOME_PROGRESS, this);
    const auto* info = dynamic_cast<const CConfigInfo::WelcomeDialogInfo*>(GetConfiguration());
    if (info != nullptr)
    {
        m_progress.SendMessage(PBM_SETBKCOLOR, 0, static_cast<LPARAM>(info->GetProgressColour()));
        // A distribution without an InitProgress rectangle keeps the template's bar, which the
        // layout pass has placed already; a bar of no size would show no progress at all.
        RECT place = info->GetProgressRect();
        if (!IsRectEmpty(&place))
        {
            MapDialogRectScaled(&place);
            m_progress.MoveWindow(&place, TRUE);
            AddScaledWindow(m_progress.m_hWnd);
        }
    }
    m_progress.ShowWindow(SW_SHOW);

    m_waitText = LoadWizardString(IDS_WELCOME_WAIT);
    if (AutoAdvance())
    {
        // Undone in OnLoaded, before the page is left.
        GetFrame()->ShowNextBack(false);
    }
    return TRUE;
}

RECT CWelcomeDialog::GetWaitTextRect() const
{
    // Read where the bar is now: the layout pass may have moved it since the page was made.
    RECT bar{};
    ::GetWindowRect(m_progress.m_hWnd, &bar);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&bar), 2);
    // Two points make up the rectangle, now in client pixels; this turns it into dialog units. A
    // bar whose top is at 120 gives a text line from 110 to 120.
    MapPixelsToDialogUnits(&bar);
    return RECT{bar.left, bar.top - 10, bar.right, bar.top};
}

void CWelcomeDialog::OnRange(WPARAM lower, LPARAM upper)
{
    int low = 0;
    int high = 0;
    m_progress.GetRange(low, high);
    // A full bar ignores new ranges. The test for high != 0 lets a bar with the range 0 to 0
    // through, which would otherwise count as full at position 0.
    if (m_progress.GetPos() >= high && high != 0)
    {
        return;
    }
    if (CommonControlsTakeThirtyTwoBitRanges())
    {
        m_progress.SetRange32(static_cast<int>(lower), static_cast<int>(upper));
    }
    else
    {
        // This message carries both bounds in one LPARAM, 16 bits each, so an upper bound of 70000
        // arrives as 4464.
        m_progress.SendMessage(PBM_SETRANGE, 0,
                               MAKELPARAM(static_cast<WORD>(lower), static_cast<WORD>(upper)));
    }
}

void CWelcomeDialog::OnTick()
{
    // SetStep returns the previous step, so setting any value is a way to read it; the 10 is
    // replaced below. At position 7 of 10 with step 5, the smaller of 3 and 5 is set and the bar
    // stops at 10. Further ticks there step by 0.
    const int step = m_progress.SetStep(10);
    int low = 0;
    int high = 0;
    m_progress.GetRange(low, high);
    m_progress.SetStep(std::min(high - m_progress.GetPos(), step));
    m_progress.StepIt();
}

void CWelcomeDialog::OnLoaded()
{
    // Set before the repaint below, since GetTextCount reads it to drop the waiting text.
    m_loaded = true;
    m_progress.ShowWindow(SW_HIDE);
    // A hidden window still has its rectangle, so the text's place can be found after the bar is
    // hidden. It comes in dialog units and goes back to pixels for InvalidateRect.
    RECT wait = GetWaitTextRect();
    MapDialogRectScaled(&wait);
    ::InvalidateRect(m_hWnd, &wait, TRUE);
    ::UpdateWindow(m_hWnd);
    const bool autoAdvance = AutoAdvance();
    if (autoAdvance)
    {
        GetFrame()->ShowNextBack(true);
    }
    const int level = GetWizardHost().GetUILevel();
    // At levels 0, 1 and 32 Next is left as it was; automatic advance below does not depend on the
    // level.
    if (level != 0 && level != 1 && level != 32)
    {
        GetFrame()->EnableNext(true, true);
    }
    // Navigate acts on the frame, so it is called only while this page is the current one.
    if (autoAdvance && GetFrame()->GetCurrentPage() == this)
    {
        GetFrame()->Navigate(true);
    }
}

LRESULT CWelcomeDialog::GuardedWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
        case WM_ARDO_LOAD_RANGE:
            OnRange(wParam, lParam);
            return 0;
        case WM_ARDO_LOAD_STEP:
            m_progress.SetStep(static_cast<int>(wParam));
            return 0;
        case WM_ARDO_LOAD_TICK:
            OnTick();
            return 0;
        case WM_ARDO_LOAD_DONE:
            OnLoaded();
            return 0;
        default:
            return CNestedInstallerDialog::GuardedWindowProc(message, wParam, lParam);
    }
}
