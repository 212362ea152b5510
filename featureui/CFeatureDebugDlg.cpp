// The feature debug dialog: its property rows and its layout when it is resized.
#include "featureui/CFeatureDebugDlg.h"

#include <string>

#include "model/CPart.h"
#include "model/PartUpgrade.h"
#include "toolbox/SystemUtilities.h"

namespace
{

// The value of IDCANCEL, so Esc and the window's close box send the same command as this button.
constexpr int kCloseButton = 2;
constexpr int kPropertyList = 1061;
constexpr int kTitleEdit = 1062;
constexpr int kKeyEdit = 1063;
constexpr int kLevelEdit = 1064;
constexpr int kFeatureGroup = 1065;

// N is deduced from the array, so a table can grow without touching the range check. Index -1,
// which SetFeature passes when a part has no upgrade analysis, gives the fallback text.
template <size_t N>
const WCHAR* TextAt(const WCHAR* const (&table)[N], int index)
{
    return index >= 0 && static_cast<size_t>(index) < N ? table[index] : u"<Invalid Variable>";
}

// The keys of the linked features, in list order, joined by ", ".
std::u16string Keys(const CFeature::LinkSet& links)
{
    // Two links with keys A and B give "A, B"; an empty set gives an empty text.
    std::u16string keys;
    for (const FeatureLink& link : links)
    {
        if (!keys.empty())
        {
            keys += u", ";
        }
        keys += link.feature->GetKey();
    }
    return keys;
}

}  // namespace

// The mode is used directly as the index, so the order of the texts is tied to the numbers the
// upgrade analysis returns: 0 is "Fresh Install", 3 is "Minor Upgrade". The two tables below work
// the same way.
const WCHAR* UpgradeModeText(int mode)
{
    static const WCHAR* const texts[] = {
        u"Fresh Install", u"Major Upgrade",        u"Reinstall",
        u"Minor Upgrade", u"RVK Dev Part Upgrade", u"Differing parts have identical package codes!"};
    return TextAt(texts, mode);
}

const WCHAR* VersionModeText(int mode)
{
    // "verison" as the window has always shown it.
    static const WCHAR* const texts[] = {u"No other verison",
                                         u"Lower version installed (non-exclusive)",
                                         u"Lower version installed (exclusive)",
                                         u"Same version installed",
                                         u"Higher version installed (non-exclusive)",
                                         u"Higher version installed (exclusive)"};
    return TextAt(texts, mode);
}

const WCHAR* LanguageModeText(int mode)
{
    static const WCHAR* const texts[] = {u"No other language", u"Same language installed",
                                         u"Other language(s) installed (non-exclusive)",
                                         u"Other language(s) installed (exclusive)"};
    return TextAt(texts, mode);
}

BEGIN_MESSAGE_MAP(CFeatureDebugDlg, CBaseDialog)
ON_WM_SIZE()
END_MESSAGE_MAP()

CFeatureDebugDlg::CFeatureDebugDlg(CDistribution& distribution, CWnd* parent)
    : CBaseDialog(TemplateId, parent), m_distribution(distribution)
{
}

// Measures how far the controls lie from the right and bottom edges while the template's layout is
// untouched; OnSize later rebuilds the positions from these margins. In a client area 400 wide, a
// group box ending at 390 gives a margin of 10.
BOOL CFeatureDebugDlg::OnInitDialog()
{
    CBaseDialog::OnInitDialog();
    CRect client;
    GetClientRect(&client);
    auto rectOf = [&](int id, CRect& rect)
    {
        // A control absent from the template leaves its margin at 0 instead of failing the dialog.
        CWnd* control = GetDlgItem(id);
        if (!control)
        {
            return false;
        }
        control->GetWindowRect(&rect);
        ScreenToClient(&rect);
        return true;
    };
    CRect rect;
    if (rectOf(kCloseButton, rect))
    {
        m_closeBottomMargin = client.bottom - rect.bottom;
    }
    if (rectOf(kFeatureGroup, rect))
    {
        m_groupRightMargin = client.right - rect.right;
    }
    if (rectOf(kTitleEdit, rect))
    {
        m_editRightMargin = client.right - rect.right;
    }
    CRect place;
    // The list's place is needed for its replacement. Without it m_properties gets no window, and
    // SetFeature then returns at its first check. FALSE does not close a dialog; it only tells
    // Windows not to set the default focus.
    if (!rectOf(kPropertyList, place))
    {
        return FALSE;
    }
    m_listRightMargin = client.right - place.right;
    m_listBottomMargin = client.bottom - place.bottom;
    // The template's control is replaced by one that m_properties creates with the same rectangle
    // and id. Keeping the id lets OnSize find the new list through GetDlgItem. The rectangle has
    // to be taken before the old window is destroyed.
    GetDlgItem(kPropertyList)->DestroyWindow();
    if (!m_properties.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT, place, this, kPropertyList))
    {
        return FALSE;
    }
    m_properties.InsertColumn(0, u"Property", LVCFMT_LEFT);
    m_properties.InsertColumn(1, u"Value", LVCFMT_LEFT);
    return TRUE;
}

void CFeatureDebugDlg::AddRow(LPCWSTR name, LPCWSTR text)
{
    // The count before the insertion is the index of the new last row, so rows appear in the order
    // of the calls.
    const int row = m_properties.GetItemCount();
    m_properties.InsertItem(row, name);
    m_properties.SetItemText(row, 1, text);
}

void CFeatureDebugDlg::AddBoolRow(LPCWSTR name, bool value)
{
    AddRow(name, value ? u"True" : u"False");
}

void CFeatureDebugDlg::AddIntRow(LPCWSTR name, int value)
{
    // std::to_string yields only ASCII digits and perhaps a minus sign, so widening it character
    // by character is exact.
    const std::string digits = std::to_string(value);
    AddRow(name, std::u16string(digits.begin(), digits.end()).c_str());
}

void CFeatureDebugDlg::AddStateRow(LPCWSTR name, int state)
{
    AddRow(name, GetInstallStateName(state));
}

void CFeatureDebugDlg::SetFeature(CFeature* feature)
{
    if (!feature || !m_properties.m_hWnd)
    {
        return;
    }
    SetDlgItemText(kTitleEdit, feature->GetTitle().c_str());
    SetDlgItemText(kKeyEdit, feature->GetKey().c_str());
    // The install level is the distribution's current one, shown to be compared with the feature's
    // own "Level" row below.
    const std::string level = std::to_string(m_distribution.GetCurrentInstallLevel());
    SetDlgItemText(kLevelEdit, std::u16string(level.begin(), level.end()).c_str());

    // Each call rebuilds every row, so nothing of the previously shown feature stays behind.
    m_properties.DeleteAllItems();
    AddRow(u"Original Key", feature->GetPackageName().c_str());
    AddRow(u"Parent", feature->GetParent() ? feature->GetParent()->GetKey().c_str() : u"<Root>");
    AddRow(u"Description", feature->GetDescription().c_str());
    AddIntRow(u"Display", feature->GetDisplay());
    AddBoolRow(u"Hidden", feature->IsHidden(false));
    AddIntRow(u"Level", feature->GetLevel());
    AddRow(u"Directory", feature->GetDirectory().c_str());
    std::u16string directory;
    // A failed lookup may have left something in the string; clearing it makes the row appear
    // empty.
    if (!feature->GetDirectoryValue(directory))
    {
        directory.clear();
    }
    AddRow(u"Directory Value", directory.c_str());
    // This row exists only while a spec file is being recorded, so the positions of the rows after
    // it are not fixed.
    if (m_distribution.IsSpecFileGenerationMode())
    {
        AddStateRow(u"Specfile Output State", feature->GetSpecFileState());
    }
    AddStateRow(u"Action State", feature->GetActionState());
    AddStateRow(u"Current State", feature->GetCurrentState());
    AddStateRow(u"Last User Req.", feature->GetLastUserRequest());
    AddBoolRow(u"Transitive", feature->HasTransitiveAncestor() && feature->IsTransitiveChainInstalled());
    if (CPart* part = feature->GetPart())
    {
        AddRow(u"Part", part->GetProductName().c_str());
        AddStateRow(u"Part State", part->GetProductState());
        const CPart::UpgradeInfo* info = part->GetUpgradeInfo();
        // Without upgrade information all three modes are -1 and show as "<Invalid Variable>".
        AddRow(u"Part Upgrade Mode", UpgradeModeText(info ? info->GetUpgradeMode() : -1));
        AddRow(u"Part Version Mode", VersionModeText(info ? info->GetVersionMode() : -1));
        AddRow(u"Part Language Mode", LanguageModeText(info ? info->GetLanguageMode() : -1));
    }
    else
    {
        AddRow(u"Part", u"<No Part>");
    }
    AddRow(u"Selected Dependencies", Keys(feature->GetSelectedDependencies()).c_str());
    AddRow(u"Dependents", Keys(feature->GetDependents()).c_str());
    m_properties.SetColumnWidth(0, LVSCW_AUTOSIZE);
    // For the last column this width option also stretches the column over the rest of the list,
    // which the first column's option does not do.
    m_properties.SetColumnWidth(1, LVSCW_AUTOSIZE_USEHEADER);
}

void CFeatureDebugDlg::OnSize(UINT type, int cx, int cy)
{
    CBaseDialog::OnSize(type, cx, cy);
    if (type != SIZE_RESTORED)
    {
        return;
    }
    // Hands the control's rectangle, in client coordinates, to the callback for editing and moves
    // the control there. MoveWindow is told not to repaint; the single redraw at the end paints
    // all the moves at once.
    auto place = [&](int id, auto change)
    {
        CWnd* control = GetDlgItem(id);
        if (!control)
        {
            return;
        }
        CRect rect;
        control->GetWindowRect(&rect);
        ScreenToClient(&rect);
        change(rect);
        control->MoveWindow(&rect, FALSE);
    };
    // Keeps the button's size, centres it and holds its distance from the bottom. With cx 400 and
    // a width of 80 it spans 160 to 240; with cy 300 and a margin of 10 its bottom is at 290.
    place(kCloseButton,
          [&](CRect& rect)
          {
              const int width = rect.Width();
              const int height = rect.Height();
              rect.left = (cx - width) / 2;
              rect.right = rect.left + width;
              rect.bottom = cy - m_closeBottomMargin;
              rect.top = rect.bottom - height;
          });
    // Only the right and bottom edges move, so the list grows with the window from a fixed top
    // left corner.
    place(kPropertyList,
          [&](CRect& rect)
          {
              rect.right = cx - m_listRightMargin;
              rect.bottom = cy - m_listBottomMargin;
          });
    place(kFeatureGroup, [&](CRect& rect) { rect.right = cx - m_groupRightMargin; });
    // The margin was measured on the title edit alone, so all three edits end at the same right
    // edge.
    for (const int edit : {kTitleEdit, kKeyEdit, kLevelEdit})
    {
        place(edit, [&](CRect& rect) { rect.right = cx - m_editRightMargin; });
    }
    ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}
