/*
 * Picks the licences that concern the current selection, shows their texts and keeps Next disabled
 * until the user accepts. ShouldDisplay builds m_shown; when the page becomes visible, OnShowing
 * decides whether PrepareLicenses must load the first text and build the tabs. Tab changes then
 * load the other texts into the same rich edit control. OnNext records checksums by licence type
 * in the distribution, but only when a linked distribution is marked to run. m_shown holds plain
 * pointers into the configuration, which must outlive them.
 */
#include "wizard/CLicenseDialog.h"

#include "config/DistributionInfo.h"
#include "config/LinkedDistributionInfo.h"
#include "engine/CDistribution.h"
#include "model/CPart.h"
#include "model/CPatch.h"
#include "toolbox/ChecksumFile.h"
#include "toolbox/FormatWString.h"
#include "toolbox/StrictPath.h"
#include "toolbox/TextConversions.h"
#include "toolbox/ini/IniReader.h"
#include "wizard/CTopDialog.h"
#include "wizard/PageRegistry.h"
#include "wizard/WizardHost.h"
#include "wizard/WizardResources.h"

namespace
{

CNestedInstallerDialogFactory<eLicense, CLicenseDialog> g_licensePage(
    20, u"License", new CConfigInfo::LicenseDialogInfoFactory());
CNestedInstallerDialogFactory<eLicense2, CLicenseDialog> g_secondLicensePage(
    20, u"License2", new CConfigInfo::LicenseDialogInfoFactory());
// The second and third pages are registered under the same name; ShouldDisplay tells them apart by
// page id and takes a different list for each.
CNestedInstallerDialogFactory<eLicense3, CLicenseDialog> g_thirdLicensePage(
    20, u"License2", new CConfigInfo::LicenseDialogInfoFactory());

bool HasLicense(const std::vector<std::u16string>& eulas, const std::u16string& type)
{
    for (const std::u16string& eula : eulas)
    {
        if (eula == type)
        {
            return true;
        }
    }
    return false;
}

// A part selected for install, else an installable patch, names the licence type.
bool IsLicenseWanted(CDistribution& distribution, const std::u16string& type)
{
    for (size_t i = 0; i < distribution.GetPartCount(); ++i)
    {
        CPart* part = distribution.GetPart(i);
        if (part->IsSelectedForInstall() && HasLicense(part->GetEulas(), type))
        {
            return true;
        }
    }
    for (size_t i = 0; i < distribution.GetPatchCount(); ++i)
    {
        CPatch* patch = distribution.GetPatch(i);
        if (patch->IsInstallable() && HasLicense(patch->GetEulas(), type))
        {
            return true;
        }
    }
    return false;
}

struct FileStream
{
    HANDLE file;
};

// LoadLicenseFile hands this to the rich edit control. Zero bytes given end the stream and the
// return value 0 reports no error, so a failed read ends the text at what was read before.
DWORD CALLBACK ReadLicenseFile(DWORD_PTR cookie, LPBYTE buffer, LONG asked, LONG* given)
{
    const auto* stream = reinterpret_cast<const FileStream*>(cookie);
    DWORD read = 0;
    if (!ReadFile(stream->file, buffer, static_cast<DWORD>(asked), &read, nullptr))
    {
        read = 0;
    }
    *given = static_cast<LONG>(read);
    return 0;
}

}  // namespace

CLicenseDialog::CLicenseDialog(int page, CTopDialog* frame)
    : CNestedInstallerDialog(IDD_LICENSE_PAGE, page, frame)
{
}

CLicenseDialog::~CLicenseDialog()
{
    if (m_noticeFont != nullptr)
    {
        DeleteObject(m_noticeFont);
    }
}

UINT CLicenseDialog::GetTitleId()
{
    return IDS_LICENSE_TITLE;
}

UINT CLicenseDialog::GetSubtitleId()
{
    return IDS_LICENSE_SUBTITLE;
}

CConfigInfo::LicenseDialogInfo* CLicenseDialog::LicenseConfiguration() const
{
    return dynamic_cast<CConfigInfo::LicenseDialogInfo*>(GetConfiguration());
}

bool CLicenseDialog::ShowsEveryLicense() const
{
    CDistribution* distribution = GetWizardHost().GetDistribution();
    // With no distribution the result is true, and this also keeps ShouldDisplay from going on to
    // IsLicenseWanted with a null pointer.
    return distribution == nullptr || distribution->HasNoLicenseTypes() || distribution->HasNoLicenseTables();
}

bool CLicenseDialog::ShouldDisplay()
{
    // Kept for OnShowing, which prepares the page anew when the list has changed. Call this once
    // per visit: a second call would copy the new list here too and hide the change.
    m_previous = m_shown;
    m_shown.clear();
    const CConfigInfo::LicenseDialogInfo* configuration = LicenseConfiguration();
    CDistribution* distribution = GetWizardHost().GetDistribution();
    if (configuration == nullptr)
    {
        return false;
    }
    const auto& candidates =
        GetPageId() == eLicense3 ? configuration->GetAlone() : configuration->GetTogether();
    const bool every = ShowsEveryLicense();
    for (const auto& license : candidates)
    {
        if (every || IsLicenseWanted(*distribution, license->GetTypeName()))
        {
            m_shown.push_back(license.get());
        }
    }
    return !m_shown.empty();
}

void CLicenseDialog::InitWizardButtons()
{
    CTopDialog* frame = GetFrame();
    // Follows the stored answer, so coming back to an unchanged list finds Next enabled if the
    // licences were accepted.
    frame->EnableNext(m_selection == 0, true);
    frame->EnableBack(true);
    frame->EnableCancel(true);
    frame->SetNextText(IDS_NEXT);
    frame->SetBackText(IDS_BACK);
    frame->SetCancelText(IDS_CANCEL);
}

void CLicenseDialog::DoDataExchange(CDataExchange* pDX)
{
    CNestedInstallerDialog::DoDataExchange(pDX);
    // DDX_Radio counts from the first button of the group, so IDC_LICENSE_ACCEPT has to start the
    // group and IDC_LICENSE_DECLINE has to follow it for 0 and 1 to keep their meaning.
    DDX_Radio(pDX, IDC_LICENSE_ACCEPT, m_selection);
}

BOOL CLicenseDialog::OnInitDialog()
{
    m_text.SubclassDlgItem(IDC_LICENSE_TEXT, this);
    CNestedInstallerDialog::OnInitDialog();
    ::SetFocus(::GetDlgItem(m_hWnd, IDC_LICENSE_DECLINE));
    // FALSE tells the dialog manager that the focus is already set; after TRUE it would move the
    // focus itself.
    return FALSE;
}

BOOL CLicenseDialog::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const UINT id = LOWORD(wParam);
    if ((id == IDC_LICENSE_ACCEPT || id == IDC_LICENSE_DECLINE) && HIWORD(wParam) == BN_CLICKED)
    {
        // A radio button can report a click merely on receiving the focus, which OnInitDialog
        // gives it. While the page is hidden such a click must not change the answer or the Next
        // button.
        if (IsWindowVisible())
        {
            m_selection = id == IDC_LICENSE_ACCEPT ? 0 : 1;
            GetFrame()->EnableNext(m_selection == 0, false);
        }
        return TRUE;
    }
    return CNestedInstallerDialog::OnCommand(wParam, lParam);
}

BOOL CLicenseDialog::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header != nullptr && header->idFrom == IDC_LICENSE_TABS && header->code == TCN_SELCHANGE)
    {
        OnTabChange();
        *pResult = 0;
        return TRUE;
    }
    return CNestedInstallerDialog::OnNotify(wParam, lParam, pResult);
}

BEGIN_MESSAGE_MAP(CLicenseDialog, CNestedInstallerDialog)
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

HBRUSH CLicenseDialog::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    const HBRUSH brush = CNestedInstallerDialog::OnCtlColor(pDC, pWnd, nCtlColor);
    if (nCtlColor == CTLCOLOR_STATIC && pWnd && pWnd->m_hWnd == ::GetDlgItem(m_hWnd, IDC_LICENSE_BETA))
    {
        pDC->SetTextColor(RGB(255, 0, 0));  // the beta notice
    }
    return brush;
}

LRESULT CLicenseDialog::GuardedWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
        case WM_SHOWWINDOW:
        {
            const LRESULT result = CNestedInstallerDialog::GuardedWindowProc(message, wParam, lParam);
            if (wParam != 0)
            {
                OnShowing();
            }
            return result;
        }
        default:
            return CNestedInstallerDialog::GuardedWindowProc(message, wParam, lParam);
    }
}

// If the list is the same as on the last visit, the answer and the loaded text stay; when every
// licence is shown, the page is prepared each time. The focus goes to the button of the current
// answer, so that a click caused by the focus would not alter that answer.
void CLicenseDialog::OnShowing()
{
    const bool every = ShowsEveryLicense();
    if (every || m_shown != m_previous)
    {
        PrepareLicenses();
        m_selection = 1;
        if (!every)
        {
            CheckDlgButton(IDC_LICENSE_ACCEPT, BST_UNCHECKED);
            CheckDlgButton(IDC_LICENSE_DECLINE, BST_CHECKED);
            InitWizardButtons();
        }
    }
    ::SetFocus(::GetDlgItem(m_hWnd, m_selection == 1 ? IDC_LICENSE_DECLINE : IDC_LICENSE_ACCEPT));
}

void CLicenseDialog::PrepareLicenses()
{
    if (!m_shown.empty())
    {
        SetLicenseNotice(*m_shown.front());
        LoadLicenseFile(m_shown.front()->GetTextFile());
    }
    m_currentTab = 0;

    CConfigInfo* config = GetWizardHost().GetConfig();
    if (config != nullptr && config->GetDistributionInfo() != nullptr &&
        config->GetDistributionInfo()->IsBeta())
    {
        ::ShowWindow(::GetDlgItem(m_hWnd, IDC_LICENSE_BETA), SW_SHOW);
        if (m_noticeFont == nullptr)
        {
            LOGFONTW font{};
            if (const LOGFONTW* dialog = GetWizardHost().GetDialogLogFont())
            {
                font = *dialog;
            }
            else
            {
                GetObjectW(GetWizardHost().GetDialogFont(), sizeof font, &font);
            }
            font.lfWeight = FW_BOLD;
            m_noticeFont = CreateFontIndirectW(&font);
        }
        ::SendMessageW(::GetDlgItem(m_hWnd, IDC_LICENSE_BETA), WM_SETFONT,
                       reinterpret_cast<WPARAM>(m_noticeFont), TRUE);
    }

    const size_t count = m_shown.size();
    if (count < 2)
    {
        SetDlgItemText(IDC_LICENSE_ACCEPT, LoadWizardString(IDS_LICENSE_ACCEPT).c_str());
        SetDlgItemText(IDC_LICENSE_DECLINE, LoadWizardString(IDS_LICENSE_DECLINE).c_str());
        // m_moved means that the text was shrunk to make room for tabs on an earlier visit;
        // without tabs it gets its full rectangle back.
        if (m_moved)
        {
            m_text.MoveWindow(&m_textRect, TRUE);
            m_text.ShowWindow(SW_SHOW);
            m_moved = false;
        }
        DestroyTabs();
        return;
    }

    std::u16string accept;
    // Three licences, for example, format the caption with 3 and get tabs 0 to 2, which match the
    // indices in m_shown.
    FormatWString(accept, LoadWizardString(IDS_LICENSE_ACCEPT_ALL).c_str(), static_cast<int>(count));
    SetDlgItemText(IDC_LICENSE_ACCEPT, accept.c_str());
    SetDlgItemText(IDC_LICENSE_DECLINE, LoadWizardString(IDS_LICENSE_DECLINE_ALL).c_str());
    // Measured only while the text has its full size. Measuring again after it moved into the tabs
    // would store the smaller rectangle, and the text would shrink further.
    if (!m_moved)
    {
        ::GetWindowRect(m_text.m_hWnd, &m_textRect);
        ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&m_textRect), 2);
    }
    // Captions and number of tabs may differ from the last visit, so the control is built again;
    // OnNotify recognises it by its fixed id.
    DestroyTabs();
    m_tabs = ::CreateWindowExW(
        0, WC_TABCONTROLW, u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, m_textRect.left, m_textRect.top,
        m_textRect.right - m_textRect.left, m_textRect.bottom - m_textRect.top, m_hWnd,
        reinterpret_cast<HMENU>(static_cast<UINT_PTR>(IDC_LICENSE_TABS)), nullptr, nullptr);
    ::SendMessageW(m_tabs, WM_SETFONT, reinterpret_cast<WPARAM>(GetWizardHost().GetDialogFont()), FALSE);
    for (size_t i = 0; i < count; ++i)
    {
        // TCITEMW wants a writable buffer. The tab control copies the text, so the local string
        // may end with the loop pass.
        std::u16string caption = m_shown[i]->GetTabCaption();
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = caption.data();
        TabCtrl_InsertItem(m_tabs, static_cast<int>(i), &item);
    }
    ::SetWindowPos(m_tabs, m_text.m_hWnd, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // The tab control now lies behind the text in the z-order and does not cover it.
    // TCM_ADJUSTRECT with FALSE turns the window rectangle into the display area inside the tabs,
    // where the text goes. If it was moved on an earlier visit, it is already there.
    if (!m_moved)
    {
        RECT display = m_textRect;
        ::SendMessageW(m_tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&display));
        ::SetWindowPos(m_text.m_hWnd, nullptr, display.left, display.top, display.right - display.left,
                       display.bottom - display.top, SWP_NOZORDER | SWP_SHOWWINDOW);
        m_moved = true;
    }
}

void CLicenseDialog::DestroyTabs()
{
    if (m_tabs != nullptr)
    {
        ::DestroyWindow(m_tabs);
        m_tabs = nullptr;
    }
}

void CLicenseDialog::OnTabChange()
{
    const int selected = static_cast<int>(::SendMessageW(m_tabs, TCM_GETCURSEL, 0, 0));
    // TCM_GETCURSEL gives -1 when no tab is selected, hence the range test. Choosing the current
    // tab again keeps the text and its scroll position.
    if (selected != m_currentTab && selected >= 0 && static_cast<size_t>(selected) < m_shown.size())
    {
        m_currentTab = selected;
        LoadLicenseFile(m_shown[static_cast<size_t>(selected)]->GetTextFile());
        SetLicenseNotice(*m_shown[static_cast<size_t>(selected)]);
    }
    ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void CLicenseDialog::SetLicenseNotice(const CConfigInfo::LicenseInfo& license)
{
    const CConfigInfo::LicenseDialogInfo* configuration = LicenseConfiguration();
    std::u16string notice;
    // If either setting is on, the notice stays empty, and setting it below clears what an earlier
    // licence left.
    if (configuration != nullptr && !configuration->IsSingleAgreementPage() &&
        !configuration->IsLicenseRequiredByTextDisabled())
    {
        const UINT id = license.IsThirdParty() ? IDS_LICENSE_THIRD_PARTY_NOTICE : IDS_LICENSE_OURS_NOTICE;
        TavoToolbox::FormatMessageString(notice, LoadWizardString(id).c_str(),
                                         GetWizardHost().GetDistributionTitle().c_str());
    }
    SetDlgItemText(IDC_LICENSE_NOTICE, notice.c_str());
}

// Tries until the file opens or the user confirms cancelling. Retry, and Cancel without
// confirmation, both go round the loop again; a confirmed cancel ends the wizard with 1602.
void CLicenseDialog::LoadLicenseFile(const std::u16string& path)
{
    for (;;)
    {
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE)
        {
            m_text.LimitText(30000000);
            FileStream stream{file};
            // StreamIn returns only when the streaming is over, so the pointer to the local stream
            // stays valid for as long as the callback uses it. SF_RTF alone replaces the whole
            // former content.
            EDITSTREAM editStream{reinterpret_cast<DWORD_PTR>(&stream), 0, ReadLicenseFile};
            m_text.StreamIn(SF_RTF, editStream);
            CloseHandle(file);
            const int first = m_text.GetFirstVisibleLine();
            if (first > 0)
            {
                m_text.LineScroll(-first);
            }
            return;
        }
        std::u16string text;
        TavoToolbox::FormatMessageString(text, LoadWizardString(IDS_CANNOT_OPEN_FILE).c_str(), path.c_str());
        const int answer = ::MessageBoxW(m_hWnd, text.c_str(), LoadWizardString(IDS_ERROR).c_str(),
                                         MB_RETRYCANCEL | MB_ICONEXCLAMATION | MB_SETFOREGROUND);
        if (answer == IDCANCEL && ConfirmCancel())
        {
            GetFrame()->EndWizard(1602);
            return;
        }
    }
}

void CLicenseDialog::PaintExtra(CDC* /*dc*/)
{
    // The font is null until the beta notice has been prepared. FALSE asks for no redraw, since
    // one requested while painting would lead to another paint.
    if (m_noticeFont != nullptr)
    {
        ::SendMessageW(::GetDlgItem(m_hWnd, IDC_LICENSE_BETA), WM_SETFONT,
                       reinterpret_cast<WPARAM>(m_noticeFont), FALSE);
    }
}

// Each return gives true: the record serves the linked distributions, and missing data for it does
// not hold the user on the page.
bool CLicenseDialog::OnNext()
{
    CConfigInfo* config = GetWizardHost().GetConfig();
    CDistribution* distribution = GetWizardHost().GetDistribution();
    if (config == nullptr || distribution == nullptr || config->GetDistributionInfo() == nullptr)
    {
        return true;
    }
    bool anyLinked = false;
    if (CConfigInfo::LinkedDistributionInfo* linked = config->GetLinkedDistributionInfo())
    {
        for (size_t i = 0; i < linked->GetCount() && !anyLinked; ++i)
        {
            anyLinked = linked->GetLinkedDistribution(i).m_run;
        }
    }
    if (!anyLinked)
    {
        return true;
    }
    std::u16string listName;
    try
    {
        TavoToolbox::IniReader idFile(config->GetDistributionInfo()->GetIdFilePath().c_str());
        listName = idFile.FindSection(u"Volume Id").GetValue(u"MD5ChecksumFile");
    }
    catch (...)
    {
        // No identity file or no list named there: nothing is recorded.
        return true;
    }
    const std::u16string rootText = distribution->GetCurrentRootPath();
    std::u16string listPath = config->GetDistributionInfo()->GetVolumeRootPath(rootText.c_str());
    // The list name is joined directly to this path, so the slash has to be there first.
    TavoToolbox::AppendLastSlash(listPath);
    const TavoToolbox::ChecksumFile checksums(TavoToolbox::StrictPath((listPath + listName).c_str(), 0));
    const TavoToolbox::StrictPath root(rootText.c_str(), TavoToolbox::StrictPath::Directory);
    // Leaving the second page starts the record afresh, dropping entries from an earlier pass; the
    // third page adds to it without clearing.
    if (GetPageId() == eLicense2)
    {
        distribution->ClearAcceptedLicenseChecksums();
    }
    for (const CConfigInfo::LicenseInfo* license : m_shown)
    {
        const std::u16string file = license->GetTextFile();
        // A type already recorded is skipped, so of two licences of one type the first counts.
        if (file.empty() || distribution->GetAcceptedLicenseChecksums().count(license->GetTypeName()) != 0)
        {
            continue;
        }
        std::u16string digest;
        try
        {
            TavoToolbox::StrictPath relative;
            // The checksum is looked up by the path relative to the distribution's root: with the
            // root D:\Setup, the text D:\Setup\Docs\eula.rtf is sought as Docs\eula.rtf.
            TavoToolbox::StrictPath(file.c_str(), 0).GetRelativePath(root, relative);
            checksums.GetEntryMd5(relative, digest);
        }
        catch (...)
        {
            // A text outside the distribution's folder has no entry.
            digest.clear();
        }
        // An empty digest is recorded as well, so the licence type is passed on even when no
        // checksum was found.
        distribution->AddAcceptedLicenseChecksum(license->GetTypeName(), digest);
    }
    return true;
}
