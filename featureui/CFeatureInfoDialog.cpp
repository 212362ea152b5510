/*
 * Shows the texts that the distribution attaches to its features on two wizard pages, and on one
 * of them also the choice about notifications. ShouldDisplay collects the entries and the fatal
 * flag; the texts, titles and buttons are then built from that shared state, so it has to run
 * before the page is shown. OnShowPage fills the rich edit control and marks the rows as
 * displayed. PrepareDisplay does the same duty for runs that cache the texts or do not show the
 * page, and ends the run on a fatal entry. OnNext stores the notification choice.
 */
#include "featureui/CFeatureInfoDialog.h"

#include "config/CSpecFileProcessor.h"
#include "config/PartInfo.h"
#include "config/PhoneHomeInfo.h"
#include "featureui/ExtraFeatureText.h"
#include "model/CFeature.h"
#include "model/CFeatureTree.h"
#include "msi/InstallerError.h"
#include "msi/MsiDatabase.h"
#include "msi/MsiRecord.h"
#include "msi/MsiSession.h"
#include "msi/MsiView.h"
#include "richedit.h"
#include "shellapi.h"
#include "toolbox/Language.h"
#include "toolbox/Utilities.h"
#include "wizard/CTopDialog.h"
#include "wizard/PageRegistry.h"
#include "wizard/RichText.h"
#include "wizard/WizardHost.h"
#include "wizard/WizardResources.h"

namespace
{

// One class serves both page ids. IsPage8 separates them in the code below: the notification
// controls and the fatal handling belong to one page only.
CNestedInstallerDialogFactory<eFeatureInfo1, CFeatureInfoDialog> g_productsPage(
    4, u"FeatureInfo1", new CConfigInfo::DialogInfoFactory());
CNestedInstallerDialogFactory<eFeatureInfo, CFeatureInfoDialog> g_configurationPage(
    20, u"FeatureInfo", new CConfigInfo::DialogInfoFactory());

constexpr UINT kNotificationNote = 26;
constexpr UINT kTitle = 118;
constexpr UINT kProductsSubtitle = 119;
constexpr UINT kConfigurationSubtitle = 120;
constexpr UINT kFatalTitle = 121;
constexpr UINT kFatalSubtitleOne = 122;
constexpr UINT kFatalSubtitleMany = 123;
constexpr UINT kSaveFile = 164;
constexpr UINT kNotificationChoice = 302;
constexpr UINT kPrivacyPolicy = 303;
constexpr UINT kSpecHelpShowCheckbox = 313;
constexpr UINT kPrivacyPolicyAddress = 5019;

// Bits of an entry's Attributes, tested with a mask because they combine: 5 is a fatal entry whose
// texts are RTF.
constexpr int kFatal = 1;
constexpr int kRtf = 4;
// How far the notification controls move when the information text shows or hides.
constexpr int kNotificationShift = 130;

// The merged part holds the distribution's own tables; a distribution without one uses its session.
CConfigInfo::PartInfo* MergedPart()
{
    CConfigInfo* config = GetWizardHost().GetConfig();
    return config != nullptr ? config->GetMergedPart() : nullptr;
}

// Both this and MergedSession can return an empty pointer, when there is neither a merged part nor
// a distribution, so callers test the result.
MsiSmartPtr<MsiDatabase> MergedDatabase()
{
    if (CConfigInfo::PartInfo* merged = MergedPart())
    {
        return merged->GetDatabase();
    }
    CDistribution* distribution = GetWizardHost().GetDistribution();
    return distribution != nullptr ? distribution->GetDatabase() : MsiSmartPtr<MsiDatabase>();
}

MsiSmartPtr<MsiSession> MergedSession()
{
    if (CConfigInfo::PartInfo* merged = MergedPart())
    {
        return merged->GetSession();
    }
    CDistribution* distribution = GetWizardHost().GetDistribution();
    return distribution != nullptr ? distribution->GetSession() : MsiSmartPtr<MsiSession>();
}

CConfigInfo::PhoneHomeInfo* PhoneHome()
{
    CConfigInfo* config = GetWizardHost().GetConfig();
    return config != nullptr ? config->GetPhoneHomeInfo() : nullptr;
}

bool HasNotificationLibrary()
{
    CConfigInfo::PhoneHomeInfo* info = PhoneHome();
    return info != nullptr && !info->GetLibPath().empty();
}

// The configuration's value, replaced by the spec file's when it gives one.
bool PhoneHomeSetting(bool configured, std::u16string (*answer)(const CSpecFileProcessor&))
{
    // An empty answer means that the spec file is silent, so "0" does override a configured true.
    // Text that does not start with a number is read by wcstol as 0, which means false.
    if (CSpecFileProcessor* spec = GetWizardHost().GetSpecFileProcessor())
    {
        const std::u16string given = answer(*spec);
        if (!given.empty())
        {
            return wcstol(given.c_str(), nullptr, 10) != 0;
        }
    }
    return configured;
}

std::u16string SpecVisible(const CSpecFileProcessor& spec)
{
    return spec.GetPhoneHomeVisible();
}

std::u16string SpecDefaultState(const CSpecFileProcessor& spec)
{
    return spec.GetPhoneHomeDefaultState();
}

// Reads the user's DPI from the registry. 96, the Windows default, stays in force if the key or
// value is missing or has another type.
int AppliedDpi()
{
    HKEY key = nullptr;
    DWORD dpi = 96;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Control Panel\\Desktop\\WindowMetrics", 0, KEY_READ, &key) ==
        ERROR_SUCCESS)
    {
        // Read into a separate variable, so a failed or wrongly typed query cannot disturb the
        // default.
        DWORD value = 0;
        DWORD size = sizeof value;
        DWORD type = 0;
        if (RegQueryValueExW(key, u"AppliedDPI", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
                ERROR_SUCCESS &&
            type == REG_DWORD)
        {
            dpi = value;
        }
        RegCloseKey(key);
    }
    return static_cast<int>(dpi);
}

void MoveControl(CWnd& parent, int id, int dy)
{
    HWND control = ::GetDlgItem(parent.m_hWnd, id);
    if (control == nullptr)
    {
        return;
    }
    // GetWindowRect answers in screen coordinates while SetWindowPos expects the parent's. Mapping
    // both corners in one call also keeps left and right in order in a mirrored window.
    RECT rect{};
    ::GetWindowRect(control, &rect);
    ::MapWindowPoints(nullptr, parent.m_hWnd, reinterpret_cast<POINT*>(&rect), 2);
    ::SetWindowPos(control, nullptr, rect.left, rect.top + dy, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Children before their parents, siblings in the tree's order.
void AppendPostOrder(CFeature* feature, std::vector<CFeature*>& order)
{
    for (CFeature* child = feature->GetFirstChild(); child != nullptr; child = child->GetNextSibling())
    {
        AppendPostOrder(child, order);
    }
    order.push_back(feature);
}

}  // namespace

CFeatureInfoDialog::CFeatureInfoDialog(int page, CTopDialog* frame)
    : CNestedInstallerDialog(TemplateId, page, frame)
{
    // The column lives with this run's database only; it may exist already or the table be missing.
    try
    {
        if (MsiSmartPtr<MsiDatabase> database = MergedDatabase())
        {
            // MarkEntriesDisplayed writes to this column, so it is added at construction, before a
            // method of the page can mark a row.
            database->OpenView(u"ALTER TABLE ZTExtraFeatureInfo ADD DisplayComplete SHORT TEMPORARY HOLD")
                ->Execute();
        }
    }
    catch (const MsiInstallerError&)
    {
    }
}

const WCHAR* CFeatureInfoDialog::SourceName() const
{
    return IsPage8() ? u"FeatureInfo" : u"FeatureInfo1";
}

void CFeatureInfoDialog::DoDataExchange(CDataExchange* pDX)
{
    CNestedInstallerDialog::DoDataExchange(pDX);
    // Only this page uses the check box. DDX_Check works on an int, hence the detour around the
    // bool member.
    if (IsPage8())
    {
        int checked = m_notificationChecked ? 1 : 0;
        DDX_Check(pDX, NotificationCheckId, checked);
        m_notificationChecked = checked != 0;
    }
}

BOOL CFeatureInfoDialog::OnInitDialog()
{
    m_text.SubclassDlgItem(TextId, this);
    m_text.SetAutoURLDetect(TRUE);
    // Without ENM_LINK the control would still underline detected addresses but send no EN_LINK,
    // and OnNotify would never see a click.
    m_text.SetEventMask(m_text.GetEventMask() | ENM_LINK);
    m_notificationCheck.SubclassDlgItem(NotificationCheckId, this);
    m_note.SubclassDlgItem(NotificationNoteId, this);
    m_privacyLink.SubclassDlgItem(PrivacyLinkId, this);
    CNestedInstallerDialog::OnInitDialog();
    if (IsPage8())
    {
        // The window has just been created with the template's layout, so the one-time adjustment
        // in ShowNotificationControls is due again.
        m_layoutAdjusted = false;
        m_showNotification = false;
        if (HasNotificationLibrary())
        {
            CConfigInfo::PhoneHomeInfo* info = PhoneHome();
            // info is not null here, because HasNotificationLibrary has already checked it.
            m_showNotification = PhoneHomeSetting(info->IsVisible(), SpecVisible);
            m_notificationChecked = PhoneHomeSetting(info->GetDefaultState(), SpecDefaultState);
            m_notificationCheck.SetCheck(m_notificationChecked ? BST_CHECKED : BST_UNCHECKED);
        }
    }
    return TRUE;
}

// Rebuilds the list from nothing on each call, so ShouldDisplay and PrepareDisplay can both call
// it without doubling entries. With no distribution, no texts or no feature tree the list stays
// empty.
void CFeatureInfoDialog::CollectEntries()
{
    m_entries.clear();
    CDistribution* distribution = GetWizardHost().GetDistribution();
    if (distribution == nullptr)
    {
        return;
    }
    CDistribution::ExtraFeatureInfoMap collected;
    distribution->CollectExtraFeatureInfo(GetPageId(), &collected);
    if (collected.empty() || distribution->GetFeatureTree() == nullptr)
    {
        return;
    }
    std::vector<CFeature*> order;
    // Covers every top level feature. A root A with children B and C contributes B, C, A, so a
    // parent's text follows those of its children.
    for (CFeature* root = distribution->GetFeatureTree()->GetRoot(); root != nullptr;
         root = root->GetNextSibling())
    {
        AppendPostOrder(root, order);
    }
    for (CFeature* feature : order)
    {
        // The map is looked up by feature key, so the page follows the tree's order and not the
        // map's. Texts whose key belongs to no feature in the tree are left out.
        const auto found = collected.find(feature->GetKey());
        if (found == collected.end())
        {
            continue;
        }
        for (CDistribution::ExtraFeatureInfo& info : found->second)
        {
            m_entries.emplace_back(feature, std::move(info));
        }
    }
}

void CFeatureInfoDialog::ApplyFatalFilter()
{
    // Reset on each call, since the title, the subtitle and the Next button all depend on it.
    m_fatal = false;
    if (!IsPage8())
    {
        return;
    }
    for (const Entry& entry : m_entries)
    {
        m_fatal = m_fatal || (entry.second.Attributes & kFatal) != 0;
    }
    if (m_fatal)
    {
        // One fatal entry pushes out all the others. Entries with attributes 0, 1 and 5 leave
        // those with 1 and 5, so the user sees just what stops the installation.
        std::erase_if(m_entries, [](const Entry& entry) { return (entry.second.Attributes & kFatal) == 0; });
    }
}

bool CFeatureInfoDialog::IsNotificationOptionVisible() const
{
    CConfigInfo::PhoneHomeInfo* info = PhoneHome();
    // Without a notification library there is no option to show, whatever Visible says.
    return info != nullptr && !info->GetLibPath().empty() && PhoneHomeSetting(info->IsVisible(), SpecVisible);
}

// Also refreshes m_entries and m_fatal, which the rest of the page reads. While a spec file is
// recorded the texts do not matter: the page appears only if there is a notification library whose
// choice can be recorded.
bool CFeatureInfoDialog::ShouldDisplay()
{
    CollectEntries();
    ApplyFatalFilter();
    if (GetWizardHost().IsSpecFileGenerationMode())
    {
        return HasNotificationLibrary();
    }
    return !m_entries.empty() || (IsPage8() && IsNotificationOptionVisible());
}

void CFeatureInfoDialog::PrepareDisplay()
{
    WizardHost& host = GetWizardHost();
    if (host.IsSpecFileGenerationMode())
    {
        return;
    }
    CollectEntries();
    const bool caching = host.IsCachingFeatureInfo();
    // A page the run does not show cannot stop the user: its fatal entries end the run here.
    const bool shown = host.IsDialogEnabled(GetPageId()) && !host.IsDialogHidden(GetPageId());
    // In an ordinary run that shows the page, filtering and marking are left to ShouldDisplay and
    // OnShowPage.
    if (!caching && shown)
    {
        return;
    }
    ApplyFatalFilter();
    if (caching)
    {
        // When caching, the entries go to the cache file and count as displayed even though no
        // page has shown them.
        WriteCacheFile();
        MarkEntriesDisplayed();
    }
    if (m_fatal && !shown)
    {
        host.Log(16,
                 std::u16string(u"There is a fatal ExtraFeatureInfo and there is not a dialog to stop the "
                                u"user. Canceling installer. ") +
                     TavoToolbox::GetTimeString() + u" ---");
        host.SetFatalExtraInfo();
        // 1603 is Windows Installer's code for a fatal error during installation.
        GetFrame()->EndWizard(1603);
    }
}

void CFeatureInfoDialog::WriteCacheFile()
{
    WizardHost& host = GetWizardHost();
    // Removes only the elements with this page's source name, so writing again replaces them and
    // the other page's elements remain. This happens even if there are no entries now.
    host.RemoveCacheFileElements(u"featureInfo", u"source", SourceName());
    for (const Entry& entry : m_entries)
    {
        const CDistribution::ExtraFeatureInfo& info = entry.second;
        const bool rtf = (info.Attributes & kRtf) != 0;
        std::vector<std::pair<std::u16string, std::u16string>> attributes;
        if (rtf)
        {
            attributes.emplace_back(u"isRtf", u"true");
        }
        // Formatting treats braces and square brackets as its own syntax, and RTF is full of
        // braces. So RTF text has only its property references expanded, while plain text is
        // formatted as a whole.
        const auto expand = [&](const std::u16string& text)
        {
            return rtf ? ExpandRtfPropertyReferences(
                             text, [this](const std::u16string& reference) { return FormatText(reference); })
                       : FormatText(text);
        };
        attributes.emplace_back(u"header", expand(info.Header));
        if ((info.Attributes & kFatal) != 0)
        {
            attributes.emplace_back(u"isFatal", u"true");
        }
        attributes.emplace_back(u"source", SourceName());
        host.AddCacheFileElement(u"featureInfo", attributes, expand(info.Info).c_str());
    }
    // Written once, after all entries have been added.
    host.WriteCacheFile();
}

void CFeatureInfoDialog::MarkEntriesDisplayed()
{
    // Marking is optional for the page: an installer error ends the loop, rows after it stay
    // unmarked, and the caller carries on.
    try
    {
        MsiSmartPtr<MsiDatabase> database = MergedDatabase();
        if (!database || m_entries.empty())
        {
            return;
        }
        // The installer takes an UPDATE's parameters for its SET columns first, then for WHERE: the
        // page id goes in as the first one, so each of the row's keys meets its own column.
        MsiSmartPtr<MsiView> view = database->OpenView(
            u"UPDATE ZTExtraFeatureInfo SET DisplayComplete=? WHERE Feature_=? AND Condition=? AND Header=?");
        // The view is opened once and executed for each entry with a fresh record of four
        // parameters.
        for (const Entry& entry : m_entries)
        {
            MsiSmartPtr<MsiRecord> record = MsiRecord::Create(4);
            record->SetInteger(1, GetPageId());
            record->SetString(2, entry.first->GetKey().c_str());
            record->SetString(3, entry.second.Condition.c_str());
            record->SetString(4, entry.second.Header.c_str());
            view->Execute(record);
        }
    }
    catch (const MsiInstallerError&)
    {
    }
}

std::u16string CFeatureInfoDialog::FormatText(const std::u16string& text)
{
    // Falls back to the text as it was given, both when there is no session and when the
    // formatting fails, so the user still gets the message with its references unresolved.
    try
    {
        if (MsiSmartPtr<MsiSession> session = MergedSession())
        {
            MsiOmegaString formatted;
            return std::u16string(session->Format(formatted, text.c_str()).c_str());
        }
    }
    catch (const MsiInstallerError&)
    {
    }
    return text;
}

std::u16string CFeatureInfoDialog::ExpandEntryText(const std::u16string& text, bool rtf, bool bold)
{
    // bold has no effect on plain text; FillText passes the weight to AppendRichEditText as a
    // format instead. For RTF the weight goes into the document built below.
    if (!rtf)
    {
        return FormatText(text);
    }
    const std::u16string expanded = ExpandRtfPropertyReferences(
        text, [this](const std::u16string& reference) { return FormatText(reference); });
    LOGFONTW font{};
    // Prefers the host's font description and otherwise reads it from the font handle, so RTF
    // entries are wrapped with the same font as the dialog.
    if (const LOGFONTW* dialogFont = GetWizardHost().GetDialogLogFont())
    {
        font = *dialogFont;
    }
    else
    {
        ::GetObjectW(GetWizardHost().GetDialogFont(), sizeof font, &font);
    }
    // Used for the point size if no device context can be obtained.
    int pixelsPerInch = 96;
    if (HDC dc = ::GetDC(m_hWnd))
    {
        pixelsPerInch = ::GetDeviceCaps(dc, LOGPIXELSY);
        ::ReleaseDC(m_hWnd, dc);
    }
    // The thread's language decides the code page given to the RTF document, so it should match
    // the language of the texts.
    const LANGID language = LANGIDFROMLCID(::GetThreadLocale());
    return WrapRtfDocument(expanded, font, RtfPointSize(font, pixelsPerInch),
                           TavoToolbox::GetAnsiCodePageForLanguage(language), language, bold);
}

void CFeatureInfoDialog::FillText()
{
    // Selecting everything and replacing it with nothing empties the control. Without this, coming
    // back to the page would append the texts a second time. Read-only mode is lifted only for
    // that step.
    m_text.SetReadOnly(FALSE);
    m_text.SetSel(0, -1);
    m_text.ReplaceSel(u"");
    m_text.SetReadOnly(TRUE);
    // Static, because the format is given the modifier's address.
    static const FontEffectModifier<CFE_BOLD> bold(true);
    RichTextFormat boldFormat;
    boldFormat.AddModifier(&bold);
    const RichTextFormat plainFormat;
    bool first = true;
    for (const Entry& entry : m_entries)
    {
        const bool rtf = (entry.second.Attributes & kRtf) != 0;
        const std::u16string header = ExpandEntryText(entry.second.Header, rtf, true) + u"\r";
        const std::u16string info = ExpandEntryText(entry.second.Info, rtf, false);
        // The separator goes between entries, not after the last. Two plain entries produce
        // "H1\rI1\r\rH2\rI2", which leaves one blank line between them.
        if (!first)
        {
            AppendRichEditText(m_text.m_hWnd, u"\r\r", boldFormat, false);
        }
        first = false;
        AppendRichEditText(m_text.m_hWnd, header, boldFormat, rtf);
        AppendRichEditText(m_text.m_hWnd, info, plainFormat, rtf);
    }
}

// Works on the entries that ShouldDisplay collected. The rows are marked here because this is the
// point at which the user gets to see them.
void CFeatureInfoDialog::OnShowPage()
{
    FillText();
    MarkEntriesDisplayed();
    const bool recording = GetWizardHost().IsSpecFileGenerationMode();
    if (IsPage8() && m_showNotification)
    {
        ShowNotificationControls();
    }
    if (IsPage8() && recording)
    {
        ShowSpecFileHelp();
    }
}

void CFeatureInfoDialog::ShowNotificationControls()
{
    for (const int id : {NotificationCheckId, PrivacyLinkId, NotificationNoteId})
    {
        ::ShowWindow(::GetDlgItem(m_hWnd, id), SW_SHOW);
    }
    m_notificationCheck.SetWindowText(LoadWizardString(kNotificationChoice).c_str());
    m_privacyLink.SetText(LoadWizardString(kPrivacyPolicy));
    m_note.SetText(LoadWizardString(kNotificationNote));
    m_note.SetFontBold(true);
    m_privacyLink.SetLink(true, LoadWizardString(kPrivacyPolicyAddress).c_str());

    // Done once per window. Repeating it on each return to the page would shrink the text and push
    // the link down again every time.
    if (!m_layoutAdjusted)
    {
        m_layoutAdjusted = true;
        RECT rect{};
        m_text.GetWindowRect(&rect);
        ScreenToClient(&rect);
        // Makes room for the notification controls, whose area depends on the DPI. The height is
        // held at 0 or more when it is passed on below.
        const int height = rect.bottom - NotificationAreaHeight(AppliedDpi());
        m_text.SetWindowPos(nullptr, rect.left, rect.top, rect.right - rect.left, height > 0 ? height : 0,
                            SWP_NOZORDER | SWP_NOACTIVATE);
        MoveControl(*this, PrivacyLinkId, 5);
    }

    const bool recording = GetWizardHost().IsSpecFileGenerationMode();
    // Reads the control's own style bit. IsWindowVisible would also answer no while a parent
    // window is hidden, and the controls would then be shifted wrongly.
    const bool visible = (m_text.GetStyle() & WS_VISIBLE) != 0;
    int shift = 0;
    // The controls move only when the text changes between shown and hidden. Hiding it moves them
    // up by 130 and showing it again moves them down by 130, so repeated visits do not add up.
    if (!visible && !m_entries.empty() && !recording)
    {
        m_text.ShowWindow(SW_SHOW);
        shift = kNotificationShift;
    }
    else if (visible && (m_entries.empty() || recording))
    {
        m_text.ShowWindow(SW_HIDE);
        shift = -kNotificationShift;
    }
    if (shift != 0)
    {
        for (const int id : {NotificationCheckId, NotificationNoteId, PrivacyLinkId})
        {
            MoveControl(*this, id, shift);
        }
    }
}

bool CFeatureInfoDialog::OnNext()
{
    // Brings the state of the check box into m_notificationChecked before it is stored below.
    UpdateData(TRUE);
    if (!IsPage8())
    {
        return true;
    }
    WizardHost& host = GetWizardHost();
    if (host.IsSpecFileGenerationMode())
    {
        if (CSpecFileProcessor* spec = host.GetSpecFileProcessor())
        {
            const CSpecFileGenHelpDlg* help = GetSpecFileHelp();
            // Clearing first means the section ends up with just the two values written here.
            // Visible comes from the check box of the spec file help window and is "0" when there
            // is no such window.
            spec->ClearSection(u"PhoneHome");
            spec->WriteValue(u"PhoneHome", u"DefaultState", m_notificationChecked ? u"1" : u"0");
            spec->WriteValue(u"PhoneHome", u"Visible", help != nullptr && help->IsChecked() ? u"1" : u"0");
        }
    }
    else if (CDistribution* distribution = host.GetDistribution())
    {
        // The choice decides whether the notification page shows at all; the user having
        // answered is what lets that page start its check.
        distribution->SetNotificationPageEnabled(m_notificationChecked);
        distribution->SetNotificationCheckRequested(true);
    }
    return true;
}

void CFeatureInfoDialog::OnCustomButton(UINT id)
{
    // m_saveButton is 0 while the page has no save button, so id 0 must not count as a match.
    if (id != 0 && id == m_saveButton)
    {
        SaveRichText(m_text.m_hWnd);
    }
}

UINT CFeatureInfoDialog::GetTitleId()
{
    return m_fatal ? kFatalTitle : kTitle;
}

// On the configuration page the fatal subtitle depends on the number of entries, which after
// ApplyFatalFilter are all fatal ones.
UINT CFeatureInfoDialog::GetSubtitleId()
{
    if (!IsPage8())
    {
        return kProductsSubtitle;
    }
    if (m_fatal)
    {
        return m_entries.size() > 1 ? kFatalSubtitleMany : kFatalSubtitleOne;
    }
    return kConfigurationSubtitle;
}

bool CFeatureInfoDialog::GetText(CConfigInfo::DialogInfo* configuration, size_t index,
                                 const LOGFONTW& defaultFont, std::u16string& text, RECT& rect,
                                 LOGFONTW& font, UINT& format, COLORREF& colour)
{
    // The base class supplies position, font and colour; only the wording of index 0 (title) and
    // index 1 (subtitle) is replaced. Loading it on each call lets it follow m_fatal. Other
    // indexes keep the base's text.
    if (!CNestedInstallerDialog::GetText(configuration, index, defaultFont, text, rect, font, format, colour))
    {
        return false;
    }
    if (index == 0)
    {
        m_title = LoadWizardString(GetTitleId());
        text = m_title;
    }
    else if (index == 1)
    {
        m_subtitle = LoadWizardString(GetSubtitleId());
        text = m_subtitle;
    }
    return true;
}

void CFeatureInfoDialog::InitWizardButtons()
{
    // The save button makes sense only with texts on the page, and recording hides them.
    const bool recording = GetWizardHost().IsSpecFileGenerationMode();
    // The frame removes added buttons whenever it shows a page.
    m_saveButton = !m_entries.empty() && !recording ? GetFrame()->AddButton(LoadWizardString(kSaveFile)) : 0;
    // A fatal entry blocks Next, so the user can get no further. While a spec file is recorded
    // Next stays available, because nothing is being installed on that path and the page must
    // still store its values.
    EnableNext(!(m_fatal && !recording), true);
}

void CFeatureInfoDialog::InitSpecFileHelp()
{
    if (CSpecFileGenHelpDlg* help = GetSpecFileHelp())
    {
        help->SetCheckBoxText(LoadWizardString(kSpecHelpShowCheckbox));
        // Starts out checked, so going on without touching it makes OnNext record Visible as "1".
        help->SendDlgItemMessage(IDC_SPEC_HELP_CHECK, BM_SETCHECK, BST_CHECKED);
    }
}

BOOL CFeatureInfoDialog::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header != nullptr && header->idFrom == TextId && header->code == EN_LINK)
    {
        const auto* link = reinterpret_cast<const ENLINK*>(lParam);
        // EN_LINK arrives for several mouse messages over a link, movement included; only the
        // release of the left button opens it. The range check skips an empty link text.
        if (link->msg == WM_LBUTTONUP && link->chrg.cpMax > link->chrg.cpMin)
        {
            CStringW target;
            m_text.GetTextRange(link->chrg.cpMin, link->chrg.cpMax, target);
            ::ShellExecuteW(m_hWnd, u"open", target, nullptr, nullptr, SW_SHOWNORMAL);
        }
        *pResult = 1;
        // The nonzero result tells the control that the message has been dealt with, for every
        // EN_LINK and not just for clicks.
        return TRUE;
    }
    return CNestedInstallerDialog::OnNotify(wParam, lParam, pResult);
}
