/*
 * Walks an installer through numbered pages hosted in one frame window. Commands reach OnCommand,
 * which offers them to the current page first; Next and Back then ask that page's consent in
 * NextOrBack, and Navigate looks for a page that ShowPage will accept. Accepted pages are kept
 * until the destructor, so what they hold survives going back and forth. The visited list leads
 * Back, gives earlier pages a vote on later ones, and tells EnableBack whether there is anywhere
 * to go. The exit code gathers in m_result, which EndWizard(-1) passes on as it stands.
 */
#include "wizard/CTopDialog.h"

#include "toolbox/ResourceModule.h"
#include "wizard/CNestedInstallerDialog.h"
#include "wizard/CRebootDialog.h"
#include "wizard/CWelcomeDialog.h"
#include "wizard/WizardHost.h"
#include "wizard/WizardMessages.h"
#include "wizard/WizardResources.h"

UINT g_spawnMessage = 0;

namespace
{

// Must equal the size of m_pages. Page ids start at 1, so page 18 lives at index 17.
constexpr int kPageCount = 18;

// Pages that never appear while a spec file is generated: those that install or ask for licences.
bool IsSkippedInSpecFileGeneration(int page)
{
    switch (page)
    {
        case 4:
        case 10:
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
        case 16:
        case 17:
            return true;
        default:
            return false;
    }
}

// Consulted only while a spec file is generated; an ordinary suite run is not filtered by it.
bool IsSkippedInSuite(int page)
{
    return page == 2 || page == 5 || page == 6 || page == 18;
}

bool IsCaptionArea(UINT hitTest)
{
    return hitTest == HTCAPTION || hitTest == HTSYSMENU || hitTest == HTMINBUTTON || hitTest == HTMAXBUTTON ||
           hitTest == HTCLOSE;
}

}  // namespace

CTopDialog::CTopDialog(CWnd* parent) : CBaseDialog(TemplateId, parent)
{
    g_spawnMessage = RegisterWindowMessageW(SpawnMessageName);
    m_icon = LoadIconW(GetCurrentResourceModule(), MAKEINTRESOURCEW(IDI_SETUP));
    // Auto-reset and initially unsignalled: each successful wait uses the signal up.
    m_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_accelerators = LoadAcceleratorsW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_WIZARD_ACCELERATORS));
}

CTopDialog::~CTopDialog()
{
    DestroyAddedButtons();
    for (CNestedInstallerDialog*& page : m_pages)
    {
        if (page != nullptr)
        {
            // The window goes while the object is still whole, so messages sent during destruction
            // still reach the page's own overrides.
            page->DestroyWindow();
            delete page;
            page = nullptr;
        }
    }
    m_current = nullptr;
    // -1 means OnActivateFrame never changed the system-wide timeout, so there is nothing to put
    // back.
    if (m_savedLockTimeout != -1)
    {
        SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0,
                              reinterpret_cast<PVOID>(static_cast<UINT_PTR>(m_savedLockTimeout)), 0);
    }
    if (m_event != nullptr)
    {
        CloseHandle(m_event);
    }
}

BOOL CTopDialog::OnInitDialog()
{
    CBaseDialog::OnInitDialog();
    SetWindowText(GetWizardHost().GetDistributionTitle().c_str());
    if (HMENU menu = ::GetSystemMenu(m_hWnd, FALSE))
    {
        ::EnableMenuItem(menu, SC_MAXIMIZE, MF_BYCOMMAND | MF_GRAYED);
    }
    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_icon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_icon));
    // The result is ignored on purpose of the flow: if the welcome page is refused, m_current
    // stays null and the id 0 until ShowStartPage finds a page.
    ShowPage(eWelcome);
    return TRUE;
}

// Asks in a fixed order: the host's settings, the votes of visited pages, the spec file rules, and
// last the page itself. The first refusal settles it.
bool CTopDialog::CanShowPage(int page, CNestedInstallerDialog* object)
{
    WizardHost& host = GetWizardHost();
    if (!host.IsDialogEnabled(page) || host.IsDialogHidden(page))
    {
        return false;
    }
    // Without a vote the page is shown. The history runs from oldest to newest and each vote
    // overwrites the one before, so if page 2 votes no on page 6 and page 4 then votes yes, page 6
    // appears.
    bool show = true;
    for (const int visited : m_history)
    {
        CNestedInstallerDialog* voter =
            visited >= 1 && visited <= kPageCount ? m_pages[visited - 1] : nullptr;
        bool vote = true;
        if (voter != nullptr && voter->DecideDisplayOf(page, vote))
        {
            show = vote;
        }
    }
    if (!show)
    {
        return false;
    }
    if (host.IsSpecFileGenerationMode() && (IsSkippedInSpecFileGeneration(page) ||
                                            (host.IsRunningInSuite() && page != 1 && IsSkippedInSuite(page))))
    {
        return false;
    }
    return object->ShouldDisplay();
}

// Each refusal returns before the current page is touched, so after false the old page is still on
// screen and still current. PrepareDisplay runs before the question, hence also for a page that is
// then refused.
bool CTopDialog::ShowPage(int page)
{
    if (page < 1 || page > kPageCount)
    {
        delete CreatePage(page, this);  // raises for the unknown id
        return false;
    }
    // A reference into m_pages: assigning it below is what keeps the page for later visits. A
    // refused new page leaves the slot null and is built afresh when next asked for.
    CNestedInstallerDialog*& slot = m_pages[page - 1];
    if (slot == nullptr)
    {
        CNestedInstallerDialog* made = CreatePage(page, this);
        if (made == nullptr)
        {
            return false;  // a page this program does not build
        }
        made->PrepareDisplay();
        if (!CanShowPage(page, made))
        {
            delete made;
            return false;
        }
        made->Create();
        slot = made;
    }
    else
    {
        slot->PrepareDisplay();
        if (!CanShowPage(page, slot))
        {
            return false;
        }
    }
    // The added buttons belong to the page being left. They must go before OnShowPage runs, so
    // that the new page's own buttons start again at the first id.
    DestroyAddedButtons();
    if (m_current != nullptr)
    {
        // Saves the controls' contents into the page's members before it is hidden. The return
        // value is not checked, so failed validation does not hold up the change.
        m_current->UpdateData(TRUE);
        m_current->ShowWindow(SW_HIDE);
        m_current->OnHidePage();
    }
    // Set before the page's callbacks run, so that code called from OnShowPage already finds the
    // new page and id as current.
    m_current = slot;
    m_currentId = page;
    m_current->UpdateData(FALSE);
    m_current->LayOut();
    m_current->ShowWindow(SW_SHOWNA);
    m_current->OnShowPage();
    return true;
}

// Starts at m_startPage and moves on until a page accepts. If none does, the master window is
// told; with no master, the frame simply stays without a page.
void CTopDialog::ShowStartPage()
{
    if (m_startPage == m_currentId)
    {
        return;
    }
    for (int page = m_startPage; page != 0; page = NextPage(page))
    {
        if (ShowPage(page))
        {
            return;
        }
    }
    SendToMaster(WM_ARDO_PART_ERROR, 0, 0);
}

void CTopDialog::Navigate(bool forward)
{
    if (forward)
    {
        // Pushed before the search so that the page being left has a vote on its successors. Id 0
        // means no page was shown and would be no target for Back.
        if (m_currentId != 0)
        {
            m_history.push_back(m_currentId);
        }
        for (int page = NextPage(m_currentId); page != 0; page = NextPage(page))
        {
            // A page may end the wizard while it is being asked. Without the m_ended test the loop
            // would go on to show further pages or end the wizard a second time.
            if (ShowPage(page) || m_ended)
            {
                return;
            }
        }
        // No page is left. The stored code stands, for example 3010 if an install result message
        // brought it.
        EndWizard(-1);
        if (GetWizardHost().IsSpecFileGenerationMode())
        {
            GetWizardHost().FinishSpecFileGeneration();
        }
        return;
    }
    if (m_history.empty())
    {
        return;
    }
    // Removed before ShowPage, so that an EnableBack call made while the page appears sees the
    // shortened history and disables Back on the first page. The entry is gone even if the page
    // refuses.
    const int page = m_history.back();
    m_history.pop_back();
    ShowPage(page);
}

// Goes through every page built, not only the current one, because work started by an earlier page
// may still be running.
void CTopDialog::WaitForBackgroundWork()
{
    for (CNestedInstallerDialog* page : m_pages)
    {
        if (page != nullptr)
        {
            page->WaitForBackgroundWork();
        }
    }
}

void CTopDialog::OnNext()
{
    NextOrBack(true);
}

void CTopDialog::OnBack()
{
    NextOrBack(false);
}

// Locks both buttons and the page while the page decides, so that a second click handled during a
// long OnNext cannot start another change.
void CTopDialog::NextOrBack(bool forward)
{
    // Navigate replaces m_current, so the page asked is remembered here to be re-enabled at the
    // end. The pointer stays valid because pages live until the destructor.
    CNestedInstallerDialog* asked = m_current;
    if (asked == nullptr)
    {
        return;  // nothing to ask during a load without a page
    }
    const bool nextEnabled = IsControlEnabled(NextId);
    const bool backEnabled = IsControlEnabled(BackId);
    if (CWnd* next = GetDlgItem(NextId))
    {
        next->EnableWindow(FALSE);
    }
    if (CWnd* back = GetDlgItem(BackId))
    {
        back->EnableWindow(FALSE);
    }
    asked->EnableWindow(FALSE);
    if (forward ? asked->OnNext() : asked->OnBack())
    {
        Navigate(forward);
    }
    else
    {
        // Only a refusal restores the saved states; doing so after Navigate would overwrite what
        // the newly shown page set for its own buttons.
        if (CWnd* next = GetDlgItem(NextId))
        {
            next->EnableWindow(nextEnabled);
        }
        if (CWnd* back = GetDlgItem(BackId))
        {
            back->EnableWindow(backEnabled);
        }
    }
    // Needed even when the page is hidden by now, or it would come back disabled when Back returns
    // to it.
    asked->EnableWindow(TRUE);
}

// Gives the page its OnHidePage call, so that it can undo changes to the frame, then tells the
// master while the window handle is still valid.
void CTopDialog::EndWizard(int code)
{
    if (m_current != nullptr)
    {
        m_current->OnHidePage();
    }
    SendToMaster(WM_ARDO_SLAVE_ENDED, 0, reinterpret_cast<LPARAM>(m_hWnd));
    if (code != -1)
    {
        m_result = code;
    }
    m_ended = true;
    EndDialog(m_result);
}

void CTopDialog::OnCancel()
{
    // The page may veto the cancel. Without a page nobody is asked and the wizard ends at once.
    if (m_current != nullptr && !m_current->ConfirmCancel())
    {
        return;
    }
    SendToMaster(WM_ARDO_SLAVE_ENDED, 0, reinterpret_cast<LPARAM>(m_hWnd));
    m_result = 1602;
    EndDialog(1602);
}

void CTopDialog::PromptReboot()
{
    WizardHost& host = GetWizardHost();
    if (!host.ShouldReboot())
    {
        return;
    }
    CRebootDialog prompt(nullptr);
    const std::u16string title = host.GetDistributionTitle();
    if (!title.empty())
    {
        prompt.SetTitle(title);
    }
    const INT_PTR answer = prompt.DoModal();
    // Any other answer leaves the stored result and the frame as they are.
    if (answer == IDC_REBOOT_RESTART || answer == IDC_SHUT_DOWN)
    {
        m_result = 1641;
        EndDialog(1641);
    }
}

// The id follows from the count: with two buttons present the next is 5002, and a seventh would be
// 5006, past the last id, so 0 comes back. This holds because buttons are removed from the end,
// all together.
UINT CTopDialog::AddButton(const std::u16string& caption)
{
    const UINT id = FirstCustomButtonId + static_cast<UINT>(m_buttons.size());
    if (id > LastCustomButtonId)
    {
        return 0;
    }
    CWnd* anchor = m_buttons.empty() ? GetDlgItem(BackId) : m_buttons.back().get();
    if (anchor == nullptr)
    {
        return 0;
    }
    auto button = std::make_unique<CButton>();
    // Created invisible and without a size; both follow once the caption has been measured in the
    // anchor's font.
    if (!button->Create(caption.c_str(), WS_CHILD | WS_GROUP | WS_TABSTOP, RECT{}, this, id))
    {
        return 0;
    }
    const auto font = reinterpret_cast<HFONT>(anchor->SendMessage(WM_GETFONT));
    button->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    HDC dc = ::GetDC(m_hWnd);
    const HGDIOBJ previous = SelectObject(dc, font != nullptr ? font : GetStockObject(DEFAULT_GUI_FONT));
    SIZE extent{};
    GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &extent);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    // The text width plus one average character as padding. With 40 and 6 the button is 46 wide;
    // next to an anchor at 300 it starts at 300 - 5 - 46 = 249 and ends 5 pixels short of it.
    POINT width{extent.cx + metrics.tmAveCharWidth, 0};
    LPtoDP(dc, &width, 1);
    // The earlier font has to be selected back before the device context is released.
    SelectObject(dc, previous);
    ::ReleaseDC(m_hWnd, dc);
    RECT place{};
    anchor->GetWindowRect(&place);
    ScreenToClient(&place);
    // Tab order follows window order. Placing the button behind the anchor's predecessor puts it
    // just ahead of the anchor, matching its position on the left.
    const HWND before = ::GetWindow(anchor->m_hWnd, GW_HWNDPREV);
    button->SetWindowPos(before != nullptr ? CWnd::FromHandle(before) : nullptr, place.left - 5 - width.x,
                         place.top, width.x, place.bottom - place.top,
                         SWP_NOACTIVATE | SWP_SHOWWINDOW | (before != nullptr ? 0 : SWP_NOZORDER));
    m_buttons.push_back(std::move(button));
    return id;
}

void CTopDialog::DestroyAddedButtons()
{
    while (!m_buttons.empty())
    {
        m_buttons.back()->DestroyWindow();
        m_buttons.pop_back();
    }
}

void CTopDialog::EnableNext(bool enable, bool focus)
{
    CWnd* next = GetDlgItem(NextId);
    if (next == nullptr)
    {
        return;
    }
    next->EnableWindow(enable);
    if (enable)
    {
        // Makes Enter press Next. WM_NEXTDLGCTL is used for the focus because, unlike a bare
        // SetFocus, it also keeps the default button's border right.
        SendMessage(DM_SETDEFID, NextId);
        if (focus)
        {
            SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(next->m_hWnd), TRUE);
        }
    }
}

void CTopDialog::EnableBack(bool enable)
{
    if (CWnd* back = GetDlgItem(BackId))
    {
        // A page cannot enable Back while there is nothing to go back to.
        back->EnableWindow(enable && !m_history.empty());
    }
}

void CTopDialog::EnableCancel(bool enable)
{
    if (CWnd* cancel = GetDlgItem(IDCANCEL))
    {
        cancel->EnableWindow(enable);
    }
}

void CTopDialog::ShowNextBack(bool show)
{
    for (const int id : {NextId, BackId})
    {
        if (CWnd* button = GetDlgItem(id))
        {
            button->ShowWindow(show ? SW_SHOW : SW_HIDE);
        }
    }
}

void CTopDialog::SetNextText(const std::u16string& text)
{
    SetDlgItemText(NextId, text.c_str());
}
void CTopDialog::SetNextText(UINT id)
{
    SetNextText(LoadWizardString(id));
}
void CTopDialog::SetBackText(const std::u16string& text)
{
    SetDlgItemText(BackId, text.c_str());
}
void CTopDialog::SetBackText(UINT id)
{
    SetBackText(LoadWizardString(id));
}
void CTopDialog::SetCancelText(const std::u16string& text)
{
    SetDlgItemText(IDCANCEL, text.c_str());
}
void CTopDialog::SetCancelText(UINT id)
{
    SetCancelText(LoadWizardString(id));
}

void CTopDialog::EnableControl(int id, bool enable)
{
    CWnd* control = GetDlgItem(id);
    if (control == nullptr)
    {
        return;
    }
    control->EnableWindow(enable);
    if (enable)
    {
        SendMessage(DM_SETDEFID, static_cast<WPARAM>(id));
        SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control->m_hWnd), TRUE);
    }
}

// A missing control counts as disabled.
bool CTopDialog::IsControlEnabled(int id) const
{
    CWnd* control = GetDlgItem(id);
    return control != nullptr && control->IsWindowEnabled();
}

void CTopDialog::BeginBusy()
{
    SetBusyCursor(LoadCursorW(nullptr, IDC_WAIT));
}

void CTopDialog::SetBusyCursor(HCURSOR cursor)
{
    m_busyCursor = cursor;
    UpdateCursor();
}

void CTopDialog::EndBusy()
{
    m_busyCursor = nullptr;
    // Input queued during the busy period is handled only later; DropsInput relies on this time to
    // tell it from fresh input.
    m_endOfBusy = GetTickCount();
    UpdateCursor();
}

// The window under the pointer is asked to choose its cursor again, so that the change shows
// without the mouse being moved.
void CTopDialog::UpdateCursor()
{
    SetCursor(m_busyCursor != nullptr ? m_busyCursor : LoadCursorW(nullptr, IDC_ARROW));
    POINT point{};
    GetCursorPos(&point);
    if (HWND under = WindowFromPoint(point))
    {
        ::SendMessageW(under, WM_SETCURSOR, reinterpret_cast<WPARAM>(under),
                       MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    }
}

CWelcomeDialog* CTopDialog::GetWelcomePage() const
{
    return m_currentId == eWelcome ? dynamic_cast<CWelcomeDialog*>(m_current) : nullptr;
}

// Not a mere query: a true answer resets the event, so the next call gives false until another
// signal arrives.
bool CTopDialog::IsEventSignalled() const
{
    return WaitForSingleObject(m_event, 0) == WAIT_OBJECT_0;
}

// The signal is set in the frame's window procedure, which cannot run while its own thread blocks
// here. On that thread only a signal already set can be seen.
bool CTopDialog::WaitForEvent(DWORD milliseconds) const
{
    return WaitForSingleObject(m_event, milliseconds) == WAIT_OBJECT_0;
}

void CTopDialog::FlashIfNotForeground()
{
    HWND foreground = ::GetForegroundWindow();
    if (foreground != nullptr && ::GetAncestor(foreground, GA_ROOT) == m_hWnd)
    {
        return;
    }
    FLASHWINFO flash{sizeof(FLASHWINFO), m_hWnd, FLASHW_ALL, 5, 0};
    if (!::FlashWindowEx(&flash))
    {
        ::FlashWindow(m_hWnd, TRUE);
    }
}

// Waits until the master has handled the message; without a master the message is dropped.
void CTopDialog::SendToMaster(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (HWND master = GetWizardHost().GetMasterWindow())
    {
        ::SendMessageW(master, message, wParam, lParam);
    }
}

bool CTopDialog::DropsInput(const MSG& message) const
{
    if (!IsInputDroppedWhileBusy(message, *this))
    {
        return false;
    }
    CWnd* cancel = GetDlgItem(IDCANCEL);
    return cancel == nullptr || message.hwnd != cancel->m_hWnd;
}

BOOL CTopDialog::PreTranslateMessage(MSG* pMsg)
{
    // Comes before the accelerators, or a shortcut pressed while busy would still turn into a
    // command.
    if (DropsInput(*pMsg))
    {
        return TRUE;
    }
    if (m_accelerators != nullptr && TranslateAcceleratorW(m_hWnd, m_accelerators, pMsg))
    {
        return TRUE;
    }
    return CBaseDialog::PreTranslateMessage(pMsg);
}

BOOL CTopDialog::OnCommand(WPARAM wParam, LPARAM lParam)
{
    if (m_current != nullptr && m_current->m_hWnd != nullptr)
    {
        // The flag is up only during this synchronous call. A nonzero answer means the page took
        // the command, and the frame then does nothing more with it.
        m_forwarding = true;
        const LRESULT handled = m_current->SendMessage(WM_COMMAND, wParam, lParam);
        m_forwarding = false;
        if (handled != 0)
        {
            return TRUE;
        }
    }
    const UINT id = LOWORD(wParam);
    if (id == NextId)
    {
        OnNext();
        return TRUE;
    }
    if (id == BackId)
    {
        OnBack();
        return TRUE;
    }
    if (id >= FirstCustomButtonId && id <= LastCustomButtonId)
    {
        if (m_current != nullptr)
        {
            m_current->OnCustomButton(id);
        }
        return TRUE;
    }
    if (id == IDCANCEL)
    {
        OnCancel();
        return TRUE;
    }
    if (id == IDOK)
    {
        return TRUE;  // Enter without a default button ends nothing
    }
    return CBaseDialog::OnCommand(wParam, lParam);
}

void CTopDialog::OnActivateFrame(UINT state)
{
    if (state == WA_INACTIVE)
    {
        return;
    }
    // The control may have been destroyed while the frame was inactive, hence the IsWindow test.
    if (m_savedFocus != nullptr && ::IsWindow(m_savedFocus))
    {
        ::SetFocus(m_savedFocus);
    }
    if (m_savedDefault != 0)
    {
        const LRESULT current = SendMessage(DM_GETDEFID);
        const int currentDefault = HIWORD(current) == DC_HASDEFID ? LOWORD(current) : 0;
        // Changing the default id alone may not redraw the buttons. If Next (3) was saved and Back
        // (1000) is default now, Next gets the heavy border and Back loses it, so only one shows.
        SendMessage(DM_SETDEFID, static_cast<WPARAM>(m_savedDefault));
        if (CWnd* button = GetDlgItem(m_savedDefault))
        {
            button->SendMessage(BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
        }
        if (currentDefault != 0 && currentDefault != m_savedDefault)
        {
            if (CWnd* previous = GetDlgItem(currentDefault))
            {
                previous->SendMessage(BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
            }
        }
    }
    if (!m_activatedOnce)
    {
        m_activatedOnce = true;
        // Done on activation because Windows allows this change only to a process that may take
        // the foreground. Nothing is changed unless the old value could be read for the
        // destructor.
        DWORD timeout = 0;
        if (SystemParametersInfoW(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &timeout, 0))
        {
            m_savedLockTimeout = static_cast<int>(timeout);
            SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, nullptr, 0);
        }
    }
}

void CTopDialog::PaintMinimised()
{
    // BeginPaint and EndPaint validate the window; without them WM_PAINT would keep coming.
    PAINTSTRUCT paint{};
    HDC dc = ::BeginPaint(m_hWnd, &paint);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    RECT client{};
    GetClientRect(&client);
    const int width = GetSystemMetrics(SM_CXICON);
    const int height = GetSystemMetrics(SM_CYICON);
    DrawIcon(dc, (client.right - width + 1) / 2, (client.bottom - height + 1) / 2, m_icon);
    ::EndPaint(m_hWnd, &paint);
}

LRESULT CTopDialog::GuardedWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The number is known only at run time, so it cannot be a case label. The zero test keeps
    // WM_NULL, whose number is 0, from being taken for it.
    if (g_spawnMessage != 0 && message == g_spawnMessage)
    {
        m_spawnLParam = lParam;
        m_spawnWParam = wParam;
        return 0;
    }
    switch (message)
    {
        case WM_PAINT:
            if (IsIconic())
            {
                PaintMinimised();
                return 0;
            }
            break;
        case WM_QUERYDRAGICON:
            return reinterpret_cast<LRESULT>(m_icon);
        case WM_SIZE:
        {
            // The base class goes first, so the page is laid out after it has handled the new
            // size. A minimised frame has no useful client area.
            const LRESULT result = CBaseDialog::GuardedWindowProc(message, wParam, lParam);
            if (wParam != SIZE_MINIMIZED && m_current != nullptr)
            {
                m_current->LayOut();
            }
            return result;
        }
        case WM_SETCURSOR:
        {
            CWnd* cancel = GetDlgItem(IDCANCEL);
            const bool overCancel = cancel != nullptr && reinterpret_cast<HWND>(wParam) == cancel->m_hWnd;
            // Cancel and the caption keep their normal cursor while busy. Returning TRUE stops the
            // window under the pointer from setting its own.
            if (m_busyCursor != nullptr && !overCancel && !IsCaptionArea(LOWORD(lParam)))
            {
                SetCursor(m_busyCursor);
                return TRUE;
            }
            break;
        }
        case WM_ACTIVATE:
            if (LOWORD(wParam) == WA_INACTIVE)
            {
                // Recorded before the base class handles the deactivation; on activation the order
                // is reversed, so that the restored focus and default button have the last word.
                m_savedFocus = ::GetFocus();
                const LRESULT defaultId = SendMessage(DM_GETDEFID);
                m_savedDefault = HIWORD(defaultId) == DC_HASDEFID ? LOWORD(defaultId) : 0;
                return CBaseDialog::GuardedWindowProc(message, wParam, lParam);
            }
            else
            {
                const LRESULT result = CBaseDialog::GuardedWindowProc(message, wParam, lParam);
                OnActivateFrame(LOWORD(wParam));
                return result;
            }
        case WM_ARDO_INSTALL_RESULT:
            m_result = static_cast<int>(wParam);
            return 0;
        case WM_ARDO_SIGNAL_FRAME:
            SetEvent(m_event);
            return 0;
        default:
            break;
    }
    return CBaseDialog::GuardedWindowProc(message, wParam, lParam);
}
