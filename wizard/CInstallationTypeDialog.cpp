/*
 * Offers the configured installation types as radio buttons with icons and descriptions, and turns
 * the choice into an install level on the distribution. ShouldDisplay takes the configured default
 * and, if the page is hidden, applies it at once; otherwise OnInitDialog builds one item per
 * configured type and OnNext applies the checked one. m_selected is the link between these steps:
 * an index valid for both the configuration's types and m_items, with -1 for no choice.
 * DecideDisplayOf uses it to show the feature tree only for custom types.
 */
#include "wizard/CInstallationTypeDialog.h"

#include "config/CLinkedDistribution.h"
#include "config/CSpecFileProcessor.h"
#include "config/LinkedDistributionInfo.h"
#include "config/PageConfigs.h"
#include "engine/CDistribution.h"
#include "toolbox/ResourceModule.h"
#include "wizard/CTopDialog.h"
#include "wizard/PageRegistry.h"
#include "wizard/WizardHost.h"
#include "wizard/WizardResources.h"

// Constructing this global ties the page class to its section name and configuration factory.
// OnNext writes its answers under the same section name.
CNestedInstallerDialogFactory<eInstallationType, CInstallationTypeDialog> g_installationTypePage(
    4, u"InstallationType", new CConfigInfo::InstallTypeDialogInfoFactory());

namespace
{

constexpr int kLeft = 50;
constexpr int kTopMargin = 5;
constexpr int kRightMargin = 50;
constexpr int kBottomMargin = 5;
constexpr int kGap = 2;
constexpr int kIconSize = 48;

// One check-box glyph of the system's bitmap of them (four columns, three rows).
SIZE GlyphSize()
{
    // Worked out on the first call and then kept. If the bitmap cannot be loaded or read, 13 by 13
    // stands; a bitmap of 52 by 39 would give the same.
    static SIZE size = []
    {
        SIZE glyph{13, 13};
        if (HBITMAP boxes = LoadBitmapW(nullptr, MAKEINTRESOURCEW(32759)))
        {
            BITMAP facts{};
            if (GetObjectW(boxes, sizeof facts, &facts) != 0)
            {
                glyph = SIZE{facts.bmWidth / 4, facts.bmHeight / 3};
            }
            DeleteObject(boxes);
        }
        return glyph;
    }();
    return size;
}

// Null when there is no configuration for the page or it has another type; callers must check.
CConfigInfo::InstallTypeDialogInfo* TypeConfiguration()
{
    return dynamic_cast<CConfigInfo::InstallTypeDialogInfo*>(
        GetWizardHost().GetDialogInfo(eInstallationType));
}

}  // namespace

CInstallationTypeDialog::CInstallationTypeDialog(int page, CTopDialog* frame)
    : CNestedInstallerDialog(IDD_INSTALLATION_TYPE_PAGE, page, frame)
{
}

// The icons were loaded without LR_SHARED, so the page owns them and has to destroy them.
CInstallationTypeDialog::~CInstallationTypeDialog()
{
    for (const auto& item : m_items)
    {
        if (item->icon != nullptr)
        {
            DestroyIcon(item->icon);
        }
    }
}

UINT CInstallationTypeDialog::GetTitleId()
{
    return IDS_INSTALL_TYPE_TITLE;
}

UINT CInstallationTypeDialog::GetSubtitleId()
{
    return IDS_INSTALL_TYPE_SUBTITLE;
}

void CInstallationTypeDialog::InitSpecFileHelp()
{
    if (CSpecFileGenHelpDlg* help = GetSpecFileHelp())
    {
        help->SetCheckBoxText(LoadWizardString(IDS_SPEC_HELP_HIDE_TYPE));
    }
}

BOOL CInstallationTypeDialog::OnInitDialog()
{
    GlyphSize();
    CNestedInstallerDialog::OnInitDialog();
    if (CWnd* cancel = GetFrame()->GetDlgItem(IDCANCEL))
    {
        // Borrowed from the frame's Cancel button, so the page must not delete it.
        m_font = reinterpret_cast<HFONT>(cancel->SendMessage(WM_GETFONT));
    }
    CConfigInfo::InstallTypeDialogInfo* info = TypeConfiguration();
    const size_t count = info != nullptr ? info->GetCount() : 0;
    for (size_t index = 0; index < count; ++index)
    {
        const InstallTypeRecord& type = info->GetInstallType(index);
        // Held by pointer because MFC ties each window handle to the address of its CWnd; the
        // controls must not move when m_items grows.
        auto item = std::make_unique<TypeItem>();
        // Points into the configuration, which has to outlive the page's items.
        item->type = &type;
        item->description.Create(type.text.c_str(), WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this,
                                 static_cast<UINT>(-1));
        item->icon = static_cast<HICON>(
            LoadImageW(GetCurrentResourceModule(), type.icon.Get(), IMAGE_ICON, kIconSize, kIconSize, 0));
        // Only the first button starts a group, so all of them form one set in which a click on
        // one clears the others.
        item->label.Create(
            type.label.c_str(),
            WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTORADIOBUTTON | (index == 0 ? WS_GROUP : 0),
            CRect(0, 0, 0, 0), this, 0);
        for (CWnd* control : {static_cast<CWnd*>(&item->description), static_cast<CWnd*>(&item->label)})
        {
            control->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_font), TRUE);
            AddScaledWindow(control->m_hWnd);
        }
        m_items.push_back(std::move(item));
    }
    int total = 0;
    for (const auto& item : m_items)
    {
        // A trial layout at y 0, where each item's bottom equals its height, to get the total
        // before the real positions are known.
        LayOutItem(*item, 0, 0);
        total += item->bottom;
    }
    RECT client{};
    GetClientRect(&client);
    int banner = 0;
    HBITMAP bitmap = nullptr;
    RECT target{};
    RECT source{};
    if (GetBitmapCount(GetConfiguration()) > 0 && GetBitmap(GetConfiguration(), 0, &bitmap, &target, &source))
    {
        banner = target.bottom;
    }
    // Centres the items in the space below the banner. With a client height of 300, a banner of 50
    // and items of 200 in total, they start at (300 + 50 - 10 - 200) / 2 = 70. With items of 400
    // the result is -30, so they start right under the banner at 55.
    int y = (client.bottom + banner - kTopMargin - kBottomMargin - total) / 2;
    if (y < kTopMargin)
    {
        y = kTopMargin + banner;
    }
    for (const auto& item : m_items)
    {
        LayOutItem(*item, kLeft, y);
        y = item->bottom;
    }
    if (!m_items.empty() && m_selected == -1)
    {
        // Without a configured default the first type is chosen.
        m_selected = 0;
    }
    if (m_selected >= 0 && m_selected < static_cast<int>(m_items.size()))
    {
        m_items[static_cast<size_t>(m_selected)]->label.SetCheck(BST_CHECKED);
    }
    return TRUE;
}

// Places one item with its top at y and records in it where PaintExtra draws the icon and
// separator and where the next item can start. Needs m_font and the created controls.
void CInstallationTypeDialog::LayOutItem(TypeItem& item, int x, int y)
{
    RECT client{};
    GetClientRect(&client);
    const int right = client.right - kRightMargin;
    const HDC dc = ::GetDC(m_hWnd);
    const HGDIOBJ previous = SelectObject(dc, m_font);
    CStringW label;
    item.label.GetWindowText(label);
    SIZE text{};
    GetTextExtentPoint32W(dc, label.GetString(), label.GetLength(), &text);
    // The text width alone would cut the label off; the button's glyph and a gap of 7 pixels are
    // added.
    item.label.MoveWindow(CRect(x, y, x + text.cx + GlyphSize().cx + 7, y + text.cy), FALSE);
    CRect placed;
    item.label.GetWindowRect(&placed);
    ScreenToClient(&placed);
    item.iconRect = RECT{x, placed.bottom, x + kIconSize, placed.bottom + kIconSize};
    // The separator continues from the label's right edge to the page margin, at half the label's
    // height.
    const int middle = placed.top + (placed.bottom - placed.top) / 2;
    item.separatorFrom = POINT{placed.right, middle};
    item.separatorTo = POINT{right, middle};
    CStringW description;
    item.description.GetWindowText(description);
    RECT measured{x + kIconSize + kGap, placed.bottom + kGap, right, placed.bottom + kGap};
    DrawTextW(dc, description.GetString(), description.GetLength(), &measured, DT_CALCRECT | DT_WORDBREAK);
    // DT_CALCRECT may have narrowed the rectangle to the longest line; the control gets the full
    // width back and keeps only the measured height.
    measured.right = right;
    item.description.SetWindowPos(nullptr, measured.left, measured.top, measured.right - measured.left,
                                  measured.bottom - measured.top, SWP_NOZORDER | SWP_NOACTIVATE);
    // The taller of icon and description decides. With the label ending at 20, the icon ends at
    // 68; a description 60 high starts at 22 and ends at 82, so the item ends at 82.
    item.bottom = std::max<int>(placed.bottom + kIconSize, measured.bottom);
    SelectObject(dc, previous);
    ::ReleaseDC(m_hWnd, dc);
}

void CInstallationTypeDialog::PaintExtra(CDC* dc)
{
    const HDC hdc = dc->GetSafeHdc();
    for (const auto& item : m_items)
    {
        if (item->icon != nullptr)
        {
            // Zero width and height without DI_DEFAULTSIZE draw the icon at the size it was loaded
            // with.
            DrawIconEx(hdc, item->iconRect.left, item->iconRect.top, item->icon, 0, 0, 0, nullptr, DI_NORMAL);
        }
        // A highlight line with a shadow line one pixel above it gives the separator an etched
        // look.
        for (const auto& [colour, offset] :
             {std::pair{COLOR_BTNHIGHLIGHT, 0}, std::pair{COLOR_BTNSHADOW, -1}})
        {
            const HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(colour));
            const HGDIOBJ previous = SelectObject(hdc, pen);
            MoveToEx(hdc, item->separatorFrom.x, item->separatorFrom.y + offset, nullptr);
            LineTo(hdc, item->separatorTo.x, item->separatorTo.y + offset);
            // A pen must not be deleted while it is selected, so the previous one goes back first.
            SelectObject(hdc, previous);
            DeleteObject(pen);
        }
    }
}

// Sets the level first so that the dependency check works on the new selection, then passes the
// type's custom flag to each linked distribution. Without a distribution nothing happens.
void CInstallationTypeDialog::ApplyType(const InstallTypeRecord& type)
{
    CDistribution* distribution = GetWizardHost().GetDistribution();
    if (distribution == nullptr)
    {
        return;
    }
    BeginBusy();
    distribution->SetInstallLevel(type.installLevel, false, false);
    distribution->FindBrokenDependencies();
    if (CConfigInfo* config = GetWizardHost().GetConfig())
    {
        if (CConfigInfo::LinkedDistributionInfo* linked = config->GetLinkedDistributionInfo())
        {
            for (size_t index = 0; index < linked->GetCount(); ++index)
            {
                linked->GetLinkedDistribution(index).m_installLevelGiven = type.custom;
            }
        }
    }
    EndBusy();
}

// Not a plain query: it resets m_selected to the configured default, and for a hidden page it does
// the work that OnNext would do. A page without a default is shown even if configured as hidden,
// since someone has to choose.
bool CInstallationTypeDialog::ShouldDisplay()
{
    CConfigInfo::InstallTypeDialogInfo* info = TypeConfiguration();
    if (info == nullptr)
    {
        return true;
    }
    m_selected = info->GetSelectedIndex();
    if (!info->IsHidden() || m_selected == -1)
    {
        return true;
    }
    const InstallTypeRecord& type = info->GetInstallType(static_cast<size_t>(m_selected));
    // A level of 0 means the type sets none, so the distribution keeps its current level.
    if (type.installLevel != 0)
    {
        ApplyType(type);
    }
    if (!type.custom)
    {
        if (CSpecFileProcessor* spec = GetWizardHost().GetSpecFileProcessor())
        {
            // Only custom types let the user pick features, so the feature tree is hidden as well.
            spec->AddHiddenPage(eFeatureTree);
        }
        if (CDistribution* distribution = GetWizardHost().GetDistribution())
        {
            distribution->CheckDiskSpace(m_hWnd);
        }
    }
    return false;
}

// The return value tells whether this page has a say at all, and for pages other than the feature
// tree show is left untouched. Without a valid selection the tree is shown.
bool CInstallationTypeDialog::DecideDisplayOf(int page, bool& show)
{
    if (page != eFeatureTree)
    {
        return false;
    }
    const bool valid = m_selected >= 0 && m_selected < static_cast<int>(m_items.size());
    show = !valid || m_items[static_cast<size_t>(m_selected)]->type->custom;
    return true;
}

// Reads the radio buttons back into m_selected, then either records the choice in the spec file or
// applies it to the distribution. False means that the disk space check did not pass.
bool CInstallationTypeDialog::OnNext()
{
    for (size_t index = 0; index < m_items.size(); ++index)
    {
        if (m_items[index]->label.GetCheck() == BST_CHECKED)
        {
            m_selected = static_cast<int>(index);
        }
    }
    if (m_items.empty() || m_selected < 0)
    {
        return true;
    }
    const InstallTypeRecord& type = *m_items[static_cast<size_t>(m_selected)]->type;
    WizardHost& host = GetWizardHost();
    if (host.IsSpecFileGenerationMode())
    {
        if (CSpecFileProcessor* spec = host.GetSpecFileProcessor())
        {
            // Clearing first removes an earlier HideDialog value, which is written again only if
            // the box is checked.
            spec->ClearSection(u"InstallationType");
            spec->WriteValue(u"InstallationType", u"DefaultRadioButton", type.name.c_str());
            if (GetSpecFileHelp() != nullptr && GetSpecFileHelp()->IsChecked())
            {
                spec->WriteValue(u"InstallationType", u"HideDialog", u"1");
            }
        }
        return true;
    }
    CDistribution* distribution = host.GetDistribution();
    if (type.installLevel != 0)
    {
        ApplyType(type);
    }
    else if (!type.custom && distribution != nullptr)
    {
        // A type that is neither custom nor has a level of its own falls back to the host's
        // install level.
        BeginBusy();
        distribution->SetInstallLevel(host.GetInstallLevel(), false, false);
        distribution->FindBrokenDependencies();
        EndBusy();
    }
    // With a custom type the features can still change on the feature tree page, so disk space is
    // not checked yet.
    if (type.custom || distribution == nullptr)
    {
        return true;
    }
    return distribution->CheckDiskSpace(m_hWnd) != 0;
}

// Makes a click on an icon act like a click on its radio button.
void CInstallationTypeDialog::OnIconClick(POINT point)
{
    for (size_t index = 0; index < m_items.size(); ++index)
    {
        if (!PtInRect(&m_items[index]->iconRect, point))
        {
            continue;
        }
        for (const auto& item : m_items)
        {
            // SetCheck does not clear the rest of the group as a real click does, so all buttons
            // are cleared by hand.
            item->label.SetCheck(BST_UNCHECKED);
        }
        m_items[index]->label.SetCheck(BST_CHECKED);
        // Clicking the icon of the type already selected does not count as a change.
        if (static_cast<int>(index) != m_selected)
        {
            m_selected = static_cast<int>(index);
            if (CDistribution* distribution = GetWizardHost().GetDistribution())
            {
                distribution->SetFeatureSelectionChanged();
            }
        }
        return;
    }
}

LRESULT CInstallationTypeDialog::GuardedWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_LBUTTONUP)
    {
        // The coordinates are signed 16-bit values; without the casts a negative one would become
        // a large positive one.
        OnIconClick(POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
    }
    const LRESULT result = CNestedInstallerDialog::GuardedWindowProc(message, wParam, lParam);
    if (message == WM_SHOWWINDOW && wParam != 0 && !m_items.empty())
    {
        // Once the base class has shown the page, the focus goes to the checked button. If none is
        // checked, as with a default outside the list, the first one is checked.
        TypeItem* focused = nullptr;
        for (const auto& item : m_items)
        {
            if (item->label.GetCheck() == BST_CHECKED)
            {
                focused = item.get();
                break;
            }
        }
        if (focused == nullptr)
        {
            focused = m_items.front().get();
            focused->label.SetCheck(BST_CHECKED);
        }
        // With TRUE as lParam, wParam is the handle of the control to focus; unlike SetFocus, this
        // message also keeps the dialog's default button right.
        SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(focused->label.m_hWnd), TRUE);
        if (GetWizardHost().IsSpecFileGenerationMode())
        {
            ShowSpecFileHelp();
        }
    }
    return result;
}
