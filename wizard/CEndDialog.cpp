/*
 * Presents the outcome of setup and starts what is to follow it. OnInitDialog creates the result
 * text, link buttons and check box, and caches what the distribution still has to run;
 * InitWizardButtons then chooses the frame's buttons from that, and a click on the check box
 * chooses them anew. Leaving goes through OnHidePage or ConfirmCancel, which open the address,
 * drop an unwanted program, offer the reboot and, in ConfirmCancel, end the wizard. While a spec
 * file is recorded, the page only collects the check box's default state. A null m_checkboxInfo
 * means throughout that there is no check box.
 */
#include "wizard/CEndDialog.h"

#include <algorithm>

#include "config/CSpecFileProcessor.h"
#include "config/PageConfigs.h"
#include "engine/CDistribution.h"
#include "shellapi.h"
#include "wizard/CEndExecuteDialog.h"
#include "wizard/CTopDialog.h"
#include "wizard/PageRegistry.h"
#include "wizard/WizardHost.h"
#include "wizard/WizardResources.h"

namespace
{

// Where a link button goes when the configuration does not place it, in dialog units.
constexpr RECT DefaultLinkButton{30, 200, 80, 215};
// In pixels, unlike the rectangle above: it is added after the conversion from dialog units.
constexpr int LinkButtonGap = 15;

// A null source window stands for the screen, and the rectangle is converted as two points, its
// top left and bottom right corners.
RECT WindowRectIn(HWND window, HWND parent)
{
    RECT rect{};
    ::GetWindowRect(window, &rect);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// The page before this one registers here too: setup reaches both through the end page.
CNestedInstallerDialogFactory<eEndExecute, CEndExecuteDialog> g_endExecutePage(
    61, u"EndExecute", new CConfigInfo::DialogInfoFactory());
CNestedInstallerDialogFactory<eEnd, CEndDialog> g_endPage(4, u"End", new CConfigInfo::EndDialogInfoFactory());

}  // namespace

CEndDialog::CEndDialog(int page, CTopDialog* frame) : CNestedInstallerDialog(TemplateId, page, frame) {}

CEndDialog::~CEndDialog()
{
    // The result text is a bare window handle with no object to own it. The page's window may
    // already have destroyed it as its child, hence the IsWindow test.
    if (m_resultText != nullptr && ::IsWindow(m_resultText))
    {
        ::DestroyWindow(m_resultText);
    }
}

UINT CEndDialog::GetTitleId()
{
    return IDS_END_TITLE;
}

UINT CEndDialog::GetSubtitleId()
{
    return IDS_END_SUBTITLE;
}

// Gives null both when there is no configuration and when it is of another type, so callers have
// to test the result.
CConfigInfo::EndDialogInfo* CEndDialog::EndConfiguration() const
{
    return dynamic_cast<CConfigInfo::EndDialogInfo*>(GetConfiguration());
}

CDistribution* CEndDialog::Distribution() const
{
    return GetWizardHost().GetDistribution();
}

bool CEndDialog::ShouldDisplay()
{
    if (!GetWizardHost().IsSpecFileGenerationMode())
    {
        return true;
    }
    // Recording a spec file, the page only serves its check box's default.
    CConfigInfo::EndDialogInfo* configuration = EndConfiguration();
    CheckboxInfo* checkbox = nullptr;
    if (configuration == nullptr || !configuration->GetCheckbox(checkbox) || checkbox == nullptr)
    {
        return false;
    }
    // Setting this here makes SetUpCheckbox skip its own search, including the test for a custom
    // execute, so that a recording shows the check box even if there is no program to run.
    m_checkboxInfo = checkbox;
    return true;
}

bool CEndDialog::GetText(CConfigInfo::DialogInfo* configuration, size_t index, const LOGFONTW& defaultFont,
                         std::u16string& text, RECT& rect, LOGFONTW& font, UINT& format, COLORREF& colour)
{
    if (!CNestedInstallerDialog::GetText(configuration, index, defaultFont, text, rect, font, format, colour))
    {
        return false;
    }
    // Only the first text, the title, depends on the outcome. Its place, font and colour stay as
    // the base class found them.
    if (index == 0 && !IsSuccessResult(GetFrame()->GetResultCode()))
    {
        text = m_failureTitle;
    }
    return true;
}

void CEndDialog::DoDataExchange(CDataExchange* pDX)
{
    CNestedInstallerDialog::DoDataExchange(pDX);
    DDX_Control(pDX, CheckboxId, m_checkbox);
}

BOOL CEndDialog::OnInitDialog()
{
    CNestedInstallerDialog::OnInitDialog();
    if (m_hWnd != nullptr)
    {
        CreateResultText();
        CreateLinkButtons();
        SetUpCheckbox();
    }
    // Any nonzero code gets a failure title, even one that counts as success; GetText uses the
    // title only when IsSuccessResult says no. 1602, the code for a cancel by the user, has its
    // own wording.
    const int result = GetFrame()->GetResultCode();
    if (result == 1602)
    {
        m_failureTitle = LoadWizardString(IDS_END_CANCELLED);
    }
    else if (result != 0)
    {
        m_failureTitle = LoadWizardString(IDS_END_FAILED);
    }
    if (CDistribution* distribution = Distribution())
    {
        // Counted once and kept for the button layout and for leaving the page.
        // PendingPostEndDialogExecutes counts afresh instead, so it can differ after the check
        // box's program was dropped.
        m_postEndDialogExecutes = distribution->CountPostEndDialogExecutes(false) != 0;
        m_plainPostEndDialogExecute = distribution->HasPlainPostEndDialogExecute();
    }
    return TRUE;
}

// The readme entry supplies the place for every outcome. Without one no text appears, not even
// after a failure.
void CEndDialog::CreateResultText()
{
    CConfigInfo::EndDialogInfo* configuration = EndConfiguration();
    TextCtrlInfo* readme = configuration != nullptr ? configuration->GetReadme() : nullptr;
    if (configuration == nullptr || readme == nullptr)
    {
        return;
    }
    RECT place = readme->GetRect();
    MapDialogRectScaled(&place);
    const int result = GetFrame()->GetResultCode();
    if (IsSuccessResult(result))
    {
        // Checked for success only, since the failure texts come from the configuration and borrow
        // nothing but the readme's rectangle.
        if (!readme->IsValid())
        {
            return;
        }
        // Styles to remove are applied last and win over added ones: a bit named in both ends up
        // cleared.
        const DWORD style =
            (WS_CHILD | readme->GetAddStyle() | ES_MULTILINE | ES_READONLY) & ~readme->GetRemoveStyle();
        m_resultText = readme->CreateControl(place, m_hWnd, style);
    }
    else
    {
        const std::u16string& text =
            result == 1602 ? configuration->GetUserExitText() : configuration->GetErrorExitText();
        m_resultText = ::CreateWindowExW(0, u"EDIT", text.c_str(), WS_CHILD | ES_MULTILINE | ES_READONLY,
                                         place.left, place.top, place.right - place.left,
                                         place.bottom - place.top, m_hWnd, nullptr, nullptr, nullptr);
        if (m_resultText != nullptr)
        {
            ::SendMessageW(m_resultText, WM_SETFONT, ::SendMessageW(m_hWnd, WM_GETFONT, 0, 0), TRUE);
            ::SendMessageW(m_resultText, EM_SETREADONLY, TRUE, 0);
        }
    }
    // The failure text is created without WS_VISIBLE, so it appears only through the ShowWindow
    // below.
    if (m_resultText != nullptr)
    {
        AddScaledWindow(m_resultText);
        ::ShowWindow(m_resultText, SW_SHOW);
    }
}

// Creates a push button per configured entry, sized to its text. The control id is 0 for each, so
// OnCommand has to tell them apart by window handle.
void CEndDialog::CreateLinkButtons()
{
    CConfigInfo::EndDialogInfo* configuration = EndConfiguration();
    if (configuration == nullptr)
    {
        return;
    }
    HFONT font = nullptr;
    // Borrowed from the frame's Cancel button so that the link buttons match it; it is not
    // released here.
    if (CWnd* cancel = GetFrame()->GetDlgItem(IDCANCEL))
    {
        font = reinterpret_cast<HFONT>(cancel->SendMessage(WM_GETFONT));
    }
    HWND previous = nullptr;
    ButtonInfo* entry = nullptr;
    for (size_t i = 0; configuration->GetButton(i, entry); ++i)
    {
        RECT place = entry->UsesDefaultRect() ? DefaultLinkButton : entry->GetRect();
        MapDialogRectScaled(&place);
        // Entries without a place of their own line up to the right of the button before them. If
        // that one ends at x 200 with its top at 400, the next starts at 200 + 15 = 215, top 400.
        // The first stays at the default place.
        if (entry->UsesDefaultRect() && previous != nullptr)
        {
            const RECT before = WindowRectIn(previous, m_hWnd);
            OffsetRect(&place, before.right + LinkButtonGap - place.left, before.top - place.top);
        }
        auto button = std::make_unique<CButton>();
        if (!button->Create(entry->GetText().c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                            place, this, 0))
        {
            // A button that could not be created leaves previous alone, so the row closes up
            // without a gap.
            continue;
        }
        if (font != nullptr)
        {
            button->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
        }
        // Wide and tall enough for its text in its font, from the same corner.
        HDC dc = ::GetDC(button->m_hWnd);
        // The device context does not take over the button's font by itself, and the text must be
        // measured in the font it is drawn in. The old font goes back before the context is
        // released.
        HGDIOBJ old = font != nullptr ? ::SelectObject(dc, font) : nullptr;
        SIZE text{};
        ::GetTextExtentPoint32W(dc, entry->GetText().c_str(), static_cast<int>(entry->GetText().size()),
                                &text);
        if (old != nullptr)
        {
            ::SelectObject(dc, old);
        }
        ::ReleaseDC(button->m_hWnd, dc);
        // The configured size is a minimum: a button 80 wide and 25 high whose text measures 90 by
        // 20 becomes 105 by 30.
        const int width = std::max<int>(place.right - place.left, text.cx + 15);
        const int height = std::max<int>(place.bottom - place.top, text.cy + 10);
        button->MoveWindow(place.left, place.top, width, height);
        AddScaledWindow(button->m_hWnd);
        previous = button->m_hWnd;
        // The map leads from handle to entry for OnCommand, while m_buttons keeps the CButton
        // objects alive, since destroying one would destroy its window. The handle is read before
        // the object is moved away.
        m_linkButtons[button->m_hWnd] = entry;
        m_buttons.push_back(std::move(button));
    }
}

std::vector<HWND> CEndDialog::GetLinkButtons() const
{
    std::vector<HWND> handles;
    for (const auto& button : m_buttons)
    {
        handles.push_back(button->m_hWnd);
    }
    return handles;
}

// Leaves m_checkboxInfo null, and the control as the template made it, when there is nothing to
// offer.
void CEndDialog::SetUpCheckbox()
{
    if (m_checkboxInfo == nullptr)
    {
        CConfigInfo::EndDialogInfo* configuration = EndConfiguration();
        CheckboxInfo* checkbox = nullptr;
        if (configuration == nullptr || !configuration->GetCheckbox(checkbox) || checkbox == nullptr)
        {
            return;
        }
        // A box for running a program makes sense only if the distribution has a custom execute
        // tied to it.
        if (checkbox->GetActionKind() == ButtonInfo::RunProgram)
        {
            CDistribution* distribution = Distribution();
            if (distribution == nullptr || !distribution->HasCheckboxCustomExecute())
            {
                return;
            }
        }
        m_checkboxInfo = checkbox;
    }
    m_checkbox.SetWindowText(m_checkboxInfo->GetText().c_str());
    m_checkbox.SetCheck(m_checkboxInfo->GetDefaultState() ? BST_CHECKED : BST_UNCHECKED);
    // With the default rectangle the control keeps its place from the dialog template.
    if (!m_checkboxInfo->UsesDefaultRect())
    {
        RECT place = m_checkboxInfo->GetRect();
        MapDialogRectScaled(&place);
        m_checkbox.MoveWindow(&place);
        AddScaledWindow(m_checkbox.m_hWnd);
    }
    m_checkbox.ShowWindow(SW_SHOW);
}

// -1 without a check box, otherwise 1 for checked and 0 for unchecked.
int CEndDialog::GetCheckboxState() const
{
    if (m_checkboxInfo == nullptr)
    {
        return -1;
    }
    return IsChecked() ? 1 : 0;
}

bool CEndDialog::IsChecked() const
{
    // The handle test lets this be asked before the page's window exists; the answer is then no.
    return m_checkbox.m_hWnd != nullptr && m_checkbox.GetCheck() == BST_CHECKED;
}

bool CEndDialog::IsCheckedLaunchUrl() const
{
    return m_checkboxInfo != nullptr && m_checkboxInfo->GetActionKind() == ButtonInfo::OpenAddress &&
           IsChecked();
}

// The opposite sense to the address case: the distribution runs the program with its other
// executes, so the page has to act only when the user cleared the box.
bool CEndDialog::IsUncheckedLaunchExe() const
{
    return m_checkboxInfo != nullptr && m_checkboxInfo->GetActionKind() == ButtonInfo::RunProgram &&
           !IsChecked();
}

int CEndDialog::PendingPostEndDialogExecutes() const
{
    CDistribution* distribution = Distribution();
    return distribution != nullptr ? distribution->CountPostEndDialogExecutes(false) : 0;
}

// OnHidePage and ConfirmCancel can both get here for one page; the flag makes sure the
// distribution is told at most once.
void CEndDialog::UncheckExecuteOnce()
{
    if (m_executeUnchecked)
    {
        return;
    }
    m_executeUnchecked = true;
    if (CDistribution* distribution = Distribution())
    {
        distribution->UncheckEndDialogExecute();
    }
}

// Works from the check box's default state; after that OnCommand lays the buttons out from its
// actual state.
void CEndDialog::InitWizardButtons()
{
    const bool launchUrlByDefault = m_checkboxInfo != nullptr &&
                                    m_checkboxInfo->GetActionKind() == ButtonInfo::OpenAddress &&
                                    m_checkboxInfo->GetDefaultState();
    LayOutButtons(m_postEndDialogExecutes || launchUrlByDefault);
}

// Offers Next when something is to run after the page, otherwise Cancel labelled Finish. A
// recording ignores runsAfterPage, so a checked address box still gives Finish there, but a plain
// post-end execute gives Next in either mode.
void CEndDialog::LayOutButtons(bool runsAfterPage)
{
    CTopDialog* frame = GetFrame();
    const bool recording = GetWizardHost().IsSpecFileGenerationMode();
    if ((!recording && runsAfterPage) || m_plainPostEndDialogExecute)
    {
        frame->EnableNext(true, true);
        frame->EnableBack(false);
        frame->EnableCancel(false);
    }
    else
    {
        frame->EnableNext(false, false);
        frame->EnableBack(false);
        frame->EnableCancel(true);
        // Enter finishes: Cancel, labelled Finish, becomes the default button.
        if (CWnd* next = frame->GetDlgItem(CTopDialog::NextId))
        {
            // Next gives up the default look first, so that two buttons are not drawn as default
            // at once.
            next->SendMessage(BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
        }
        if (CWnd* cancel = frame->GetDlgItem(IDCANCEL))
        {
            frame->SendMessage(DM_SETDEFID, IDCANCEL);
            cancel->SendMessage(BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
            frame->SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(cancel->m_hWnd), TRUE);
        }
    }
    frame->SetNextText(IDS_NEXT);
    frame->SetBackText(IDS_BACK);
    frame->SetCancelText(IDS_END_FINISH);
    // Has to follow both layouts, as each of them disables Back.
    if (recording)
    {
        frame->EnableBack(true);
    }
}

void CEndDialog::OnShowPage()
{
    GetFrame()->FlashIfNotForeground();
}

void CEndDialog::InitSpecFileHelp()
{
    if (CSpecFileGenHelpDlg* help = GetSpecFileHelp())
    {
        help->SetCheckBoxText(LoadWizardString(IDS_END_SPEC_HELP));
    }
}

void CEndDialog::OnHidePage()
{
    CNestedInstallerDialog::OnHidePage();
    // A recorded run installs nothing, so nothing runs after it either.
    if (GetWizardHost().IsSpecFileGenerationMode())
    {
        return;
    }
    CTopDialog* frame = GetFrame();
    // An address is opened when its box is checked, whereas a program is dropped when its box is
    // cleared. Dropping it has to come before CustomExecute below, which would otherwise still
    // find it.
    if (IsCheckedLaunchUrl())
    {
        OpenInBrowser(m_hWnd, m_checkboxInfo->GetActionTarget());
        // With executes still pending the reboot prompt waits until they have been started below,
        // so that a restart does not cut them off.
        if (PendingPostEndDialogExecutes() == 0)
        {
            frame->PromptReboot();
        }
    }
    else if (IsUncheckedLaunchExe())
    {
        UncheckExecuteOnce();
    }
    if (m_postEndDialogExecutes)
    {
        if (CDistribution* distribution = Distribution())
        {
            // The wizard is hidden before the executes start, and the reboot prompt comes after
            // CustomExecute has returned.
            frame->ShowWindow(SW_HIDE);
            distribution->CustomExecute(CustomExecuteInfo::PostEndDialog, m_hWnd);
            frame->PromptReboot();
        }
    }
}

// Returns false on every path, because it ends the wizard itself where that is wanted.
bool CEndDialog::ConfirmCancel()
{
    WizardHost& host = GetWizardHost();
    CTopDialog* frame = GetFrame();
    if (host.IsSpecFileGenerationMode())
    {
        CSpecFileGenHelpDlg* help = GetSpecFileHelp();
        // The state is written only if the user ticked the help window's own box, and before the
        // spec file is finished.
        if (help != nullptr && help->m_hWnd != nullptr && help->IsChecked())
        {
            if (CSpecFileProcessor* specFile = host.GetSpecFileProcessor())
            {
                specFile->WriteValue(u"Settings", u"EndDialogCheckboxDefaultState",
                                     IsChecked() ? u"1" : u"0");
            }
        }
        host.FinishSpecFileGeneration();
        frame->EndWizard(-1);
        return false;
    }
    if (IsUncheckedLaunchExe())
    {
        UncheckExecuteOnce();
    }
    // Ends at once unless an address is still to be opened or a plain execute is pending. One
    // pending execute that is not plain passes; a checked address box does not, and the base
    // class's question decides.
    if ((PendingPostEndDialogExecutes() == 0 || !m_plainPostEndDialogExecute) && !IsCheckedLaunchUrl())
    {
        // With post-end executes known since OnInitDialog, no reboot is offered here.
        if (!m_postEndDialogExecutes)
        {
            frame->PromptReboot();
        }
        frame->EndWizard(-1);
        return false;
    }
    if (CNestedInstallerDialog::ConfirmCancel())
    {
        frame->PromptReboot();
        frame->EndWizard(-1);
    }
    return false;
}

// The registry value only shows that some program is registered for .html. It is not used to start
// anything: the shell picks the handler for the target.
bool CEndDialog::OpenInBrowser(HWND owner, const std::u16string& target)
{
    HKEY key = nullptr;
    bool registered = false;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes\\.html", 0, KEY_READ, &key) == ERROR_SUCCESS)
    {
        // The whole value, however long its program identifier is.
        DWORD bytes = 0;
        // A query without a buffer returns just the size needed, in bytes.
        if (RegQueryValueExW(key, nullptr, nullptr, nullptr, nullptr, &bytes) == ERROR_SUCCESS && bytes > 1)
        {
            // One character more than the size calls for keeps the text terminated and covers an
            // odd size: 21 bytes give 10 + 1 = 11 characters, or 22 bytes.
            std::u16string value(bytes / sizeof(WCHAR) + 1, u'\0');
            // Passed in as the buffer's size and overwritten with the number of bytes read.
            DWORD read = bytes;
            registered = RegQueryValueExW(key, nullptr, nullptr, nullptr,
                                          reinterpret_cast<BYTE*>(value.data()), &read) == ERROR_SUCCESS &&
                         read > 1;
        }
        RegCloseKey(key);
    }
    if (!registered)
    {
        ::MessageBoxW(owner, u"A Web Broswer could not be located.", u".html not defined", MB_OK);
        return false;
    }
    ::ShellExecuteW(owner, u"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return true;
}

void CEndDialog::ForgetLinkButtons()
{
    // The buttons' windows go with the page's; their objects stay until the page object goes.
    m_linkButtons.clear();
}

BOOL CEndDialog::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const auto control = reinterpret_cast<HWND>(lParam);
    // Menu and accelerator commands carry no control handle and go straight to the base class.
    if (control != nullptr)
    {
        const auto link = m_linkButtons.find(control);
        if (link != m_linkButtons.end())
        {
            if (HIWORD(wParam) == BN_CLICKED && link->second->GetActionKind() == ButtonInfo::OpenAddress)
            {
                OpenInBrowser(m_hWnd, link->second->GetActionTarget());
            }
            // Every notification from a link button stops here, including those that open nothing,
            // so the base class never sees their id of 0.
            return TRUE;
        }
        if (LOWORD(wParam) == CheckboxId && HIWORD(wParam) == BN_CLICKED)
        {
            const bool launchUrl = m_checkboxInfo != nullptr &&
                                   m_checkboxInfo->GetActionKind() == ButtonInfo::OpenAddress && IsChecked();
            // With no post-end executes, checking an address box switches the frame from Finish to
            // Next, and clearing it switches back.
            LayOutButtons(m_postEndDialogExecutes || launchUrl);
            return TRUE;
        }
    }
    return CNestedInstallerDialog::OnCommand(wParam, lParam);
}

LRESULT CEndDialog::GuardedWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
        case WM_SHOWWINDOW:
        {
            // The base class goes first, so the help window is brought up after the page has
            // handled being shown.
            const LRESULT result = CNestedInstallerDialog::GuardedWindowProc(message, wParam, lParam);
            if (wParam != 0 && GetWizardHost().IsSpecFileGenerationMode())
            {
                ShowSpecFileHelp();
            }
            return result;
        }
        case WM_DESTROY:
        {
            const LRESULT result = CNestedInstallerDialog::GuardedWindowProc(message, wParam, lParam);
            // Windows may reuse the handle of a destroyed window, so a stale entry could later
            // match an unrelated control.
            ForgetLinkButtons();
            return result;
        }
        default:
            return CNestedInstallerDialog::GuardedWindowProc(message, wParam, lParam);
    }
}
