// The feature item menus: which choices a feature gets, and how an entry is measured and drawn.
#include "featureui/FeatureItemMenus.h"

#include "featureui/CFeatureTreeCtrl.h"
#include "featureui/FeatureUiResources.h"

namespace
{

// One possible line of the MSI feature menu. The greyed value ends up both in the menu flags and
// in the entry, where DrawItem reads it.
struct MenuRow
{
    UINT id;
    UINT icon;  // 0: a separator
    int greyed;
};

// The order here is the order on screen, and a row's index is also its slot in m_entries.
// Separators have ids too, but only so that Fill can decide on each of them; they are appended
// with id 0.
constexpr MenuRow kMenuRows[CMsiFeatureMenu::kRows] = {
    {32772, 156, 0}, {32773, 160, 0}, {32774, 0, 0},   {32775, 157, 0}, {32776, 161, 0}, {32777, 0, 0},
    {32778, 158, 0}, {32779, 162, 0}, {32780, 0, 0},   {32781, 159, 0}, {32782, 0, 0},   {32783, 154, 0},
    {32784, 154, 1}, {33047, 156, 0}, {33048, 160, 0}, {33049, 172, 0}, {33050, 249, 0}, {33051, 287, 0},
    {33052, 288, 0}, {33045, 504, 0}, {33046, 507, 0},
};

// Icons are loaded 32 pixels wide, so text starting at 34 leaves a gap of two.
constexpr int kTextLeft = 34;
constexpr int kTextTop = 1;
constexpr int kIconRoom = 43;
constexpr int kRowPadding = 6;

CStringW Text(UINT id)
{
    CStringW text;
    text.LoadString(id);
    return text;
}

}  // namespace

// ---- the common part ----

CFeatureTreeCtrlMenu::CFeatureTreeCtrlMenu(CMenuTreeCtrl* tree) : CMenuTreeCtrlMenu(tree)
{
    // cbSize has to be set before the call, or Windows rejects the structure. If the call fails,
    // m_font stays empty and measuring and drawing both use the font already in their device
    // context.
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
    {
        m_font.CreateFontIndirect(&metrics.lfMenuFont);
    }
}

bool CFeatureTreeCtrlMenu::IsSpecFileGenerationMode() const
{
    // The cast is unchecked: the tree handed to the constructor must be a CFeatureTreeCtrl.
    return static_cast<const CFeatureTreeCtrl*>(m_tree)->IsSpecFileGenerationMode();
}

HICON CFeatureTreeCtrlMenu::LoadStateIcon(UINT id)
{
    // Loaded without LR_SHARED, so the caller owns the icon and Release has to destroy it.
    return static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_ICON, 32, 16, 0));
}

void CFeatureTreeCtrlMenu::Release(FeatureMenuEntry& entry)
{
    if (entry.icon)
    {
        DestroyIcon(entry.icon);
    }
    // Resetting the entry also clears the icon handle, so a second Release does nothing. No two
    // entries may hold the same handle.
    entry = FeatureMenuEntry{};
}

// The menu item stores the address of the entry, which comes back as itemData in MeasureItem and
// DrawItem. The entry must therefore stay where it is for as long as the menu exists.
void CFeatureTreeCtrlMenu::Append(FeatureMenuEntry& entry, UINT id)
{
    AppendMenu(entry.flags | MF_OWNERDRAW, id, reinterpret_cast<LPCWSTR>(&entry));
}

int CFeatureTreeCtrlMenu::Build()
{
    // The old menu goes first: its items point to entries that Fill is about to release, and the
    // object must be free to take a new handle. When Fill appends nothing, the empty menu is
    // destroyed again and 0 is returned.
    DestroyMenu();
    if (!CreatePopupMenu())
    {
        return 0;
    }
    if (Fill() == 0)
    {
        DestroyMenu();
        return 0;
    }
    return 1;
}

void CFeatureTreeCtrlMenu::MeasureItem(LPMEASUREITEMSTRUCT measure)
{
    const auto* entry = reinterpret_cast<const FeatureMenuEntry*>(measure->itemData);
    if (!entry)
    {
        return;
    }
    if (entry->flags & MF_SEPARATOR)
    {
        measure->itemHeight = static_cast<UINT>(GetSystemMetrics(SM_CYMENU) / 2);
        measure->itemWidth = 0;
        return;
    }
    // A measure request brings no device context, so one for the screen is made. It needs the same
    // font as DrawItem, or the width would not fit the drawn text.
    const HDC display = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
    const HGDIOBJ old = m_font.m_hObject ? SelectObject(display, m_font.m_hObject) : nullptr;
    CStringW text = entry->text;
    RECT rect{};
    DrawTextExW(display, text.GetBuffer(), text.GetLength(), &rect, DT_CALCRECT, nullptr);
    text.ReleaseBuffer();
    if (old)
    {
        SelectObject(display, old);
    }
    DeleteDC(display);
    // Windows adds the width of a check mark to owner-drawn items, so it is taken off here. With
    // text 100 wide and a check mark of 15, this reports 128 and the item becomes 143 wide.
    measure->itemWidth =
        static_cast<UINT>(rect.right - rect.left + kIconRoom - GetSystemMetrics(SM_CXMENUCHECK));
    measure->itemHeight = static_cast<UINT>(rect.bottom - rect.top + kRowPadding);
}

void CFeatureTreeCtrlMenu::DrawItem(LPDRAWITEMSTRUCT draw)
{
    const auto* entry = reinterpret_cast<const FeatureMenuEntry*>(draw->itemData);
    if (!entry)
    {
        return;
    }
    const HDC dc = draw->hDC;
    RECT rect = draw->rcItem;
    if (entry->flags & MF_SEPARATOR)
    {
        RECT line = rect;
        line.top = (rect.top + rect.bottom) / 2;
        DrawEdge(dc, &line, EDGE_ETCHED, BF_TOP);
        return;
    }
    // Either source makes the row inactive, which keeps it from being highlighted. Only the
    // entry's own value selects the disabled look of text and icon further down.
    const bool inactive = entry->greyed || (draw->itemState & (ODS_GRAYED | ODS_DISABLED));
    const bool selected = draw->itemState & ODS_SELECTED;
    // The background colour is set along with the fill so that text drawn over it has no
    // differently coloured box behind it.
    auto fill = [&](int color)
    {
        SetBkColor(dc, GetSysColor(color));
        FillRect(dc, &rect, GetSysColorBrush(color));
    };
    // A selected, active row is highlighted. When the selection leaves a row, it arrives with
    // ODA_SELECT but without ODS_SELECTED and gets its normal colours back. Everything else, such
    // as the first full drawing, keeps the text colour of the device context.
    if (selected && (draw->itemAction & (ODA_DRAWENTIRE | ODA_SELECT)) && !inactive)
    {
        fill(COLOR_HIGHLIGHT);
        SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    }
    else if (!selected && (draw->itemAction & ODA_SELECT) && !inactive)
    {
        fill(COLOR_BTNFACE);
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    }
    else
    {
        fill(COLOR_BTNFACE);
    }
    const UINT state = entry->greyed ? DSS_DISABLED : DSS_NORMAL;
    const HGDIOBJ old = m_font.m_hObject ? SelectObject(dc, m_font.m_hObject) : nullptr;
    // A length of 0 makes DrawStateW measure the null-terminated string itself.
    DrawStateW(dc, nullptr, nullptr, reinterpret_cast<LPARAM>(entry->text.GetString()), 0,
               rect.left + kTextLeft, rect.top + kTextTop, 0, 0, DST_TEXT | state);
    if (old)
    {
        SelectObject(dc, old);
    }
    if (entry->icon)
    {
        DrawStateW(dc, nullptr, nullptr, reinterpret_cast<LPARAM>(entry->icon), 0, rect.left, rect.top, 0, 0,
                   DST_ICON | state);
    }
}

// ---- MSI features ----

CMsiFeatureMenu::CMsiFeatureMenu(CMenuTreeCtrl* tree) : CFeatureTreeCtrlMenu(tree)
{
    for (const MenuRow& row : kMenuRows)
    {
        // Commands of both modes are registered, whichever mode is on; separators send no command
        // and are skipped.
        if (row.icon)
        {
            tree->AddCommandId(row.id);
        }
    }
}

CMsiFeatureMenu::~CMsiFeatureMenu()
{
    for (FeatureMenuEntry& entry : m_entries)
    {
        Release(entry);
    }
}

int CMsiFeatureMenu::Fill()
{
    CFeature* feature = GetFeature();
    const bool spec = IsSpecFileGenerationMode();
    // A blocked feature gets no menu, except in spec file mode, where its state does not matter.
    if (!feature || (!spec && feature->IsBlocked()))
    {
        return 0;
    }
    const bool local = feature->IsLocalValid();
    const bool source = feature->IsSourceValid();
    const bool absent = feature->IsAbsentAllowed();
    const bool advertise = feature->IsAdvertiseValid();
    // Selects between two pairs of source rows, 32775 and 32776 or 32778 and 32779, which never
    // appear together.
    const bool network = feature->IsExtraMenuOptionEnabled();
    const bool child = feature->HasVisibleChild();
    const int current = feature->GetCurrentState();
    // The mask adds up to 95 and leaves out bit 32. A nonzero count hides the advertise row and
    // swaps the absent row for its greyed twin.
    const bool dependents = feature->CountDependents(1 | 2 | 4 | 8 | 16 | 64) != 0;
    const bool broken = feature->GetUnresolvedBrokenDependencyCount() != 0;
    auto pick = [](bool leave, UINT leaveText, UINT installText) { return leave ? leaveText : installText; };

    int count = 0;
    for (int i = 0; i < kRows; ++i)
    {
        const MenuRow& row = kMenuRows[i];
        bool shown = false;
        UINT text = 0;
        UINT icon = row.icon;
        if (!spec)
        {
            switch (row.id)
            {
                case 32772:
                    shown = local;
                    text = pick(current == INSTALLSTATE_LOCAL, 243, 235);
                    break;
                case 32773:
                    shown = child && local;
                    text = pick(current == INSTALLSTATE_LOCAL, 244, 236);
                    break;
                case 32774:
                    // A separator needs something on both sides: a feature that is only local gets
                    // none, while one that may also be absent gets this one before the absent row.
                    shown = local && (source || advertise || absent);
                    break;
                case 32775:
                    shown = source && !network;
                    text = pick(current == INSTALLSTATE_SOURCE, 245, 237);
                    break;
                case 32776:
                    shown = child && source && !network;
                    text = pick(current == INSTALLSTATE_SOURCE, 246, 238);
                    break;
                case 32777:
                    shown = source && !network && (advertise || absent);
                    break;
                case 32778:
                    shown = source && network;
                    text = pick(current == INSTALLSTATE_SOURCE, 247, 239);
                    break;
                case 32779:
                    shown = child && source && network;
                    text = pick(current == INSTALLSTATE_SOURCE, 248, 240);
                    break;
                case 32780:
                    shown = source && network && (advertise || absent);
                    break;
                case 32781:
                    shown = advertise && !dependents;
                    text = pick(current == INSTALLSTATE_ADVERTISED, 249, 241);
                    break;
                case 32782:
                    shown = advertise && absent && !dependents;
                    break;
                case 32783:
                    shown = absent && !dependents;
                    text = current == INSTALLSTATE_ABSENT ? 250 : 242;
                    icon = current == INSTALLSTATE_ABSENT ? 249 : row.icon;
                    break;
                case 32784:
                    // Takes the place of 32783 when other features depend on this one: the choice
                    // stays visible but greyed.
                    shown = absent && dependents;
                    text = 250;
                    break;
                case 33045:
                    shown = dependents;
                    text = 273;
                    break;
                case 33046:
                    shown = broken;
                    text = 275;
                    break;
                default:
                    break;
            }
        }
        else
        {
            // Rows missing from this list stay hidden in spec file mode, all separators among
            // them. 33049 and 33045 have conditions; the others listed are always shown.
            static constexpr struct
            {
                UINT id;
                UINT text;
            } specTexts[] = {{33047, 286}, {33048, 6},  {33049, 7},  {33050, 8},
                             {33051, 10},  {33052, 11}, {33045, 273}};
            for (const auto& specText : specTexts)
            {
                if (specText.id == row.id)
                {
                    text = specText.text;
                    shown = row.id == 33049 ? absent && !dependents : row.id == 33045 ? dependents : true;
                }
            }
        }
        if (!shown)
        {
            continue;
        }
        // Indexed by table row, not by count, so hidden rows leave unused slots. Release frees the
        // icon from the previous time the row was shown.
        FeatureMenuEntry& entry = m_entries[static_cast<size_t>(i)];
        Release(entry);
        if (row.icon == 0)
        {
            // The flags are kept in the entry as well because MeasureItem and DrawItem recognise a
            // separator by them.
            entry.flags = MF_OWNERDRAW | MF_SEPARATOR;
            Append(entry, 0);
        }
        else
        {
            entry.text = Text(text);
            entry.icon = LoadStateIcon(icon);
            entry.greyed = row.greyed;
            entry.flags = MF_OWNERDRAW | (row.greyed ? MF_GRAYED : 0);
            Append(entry, row.id);
        }
        ++count;
    }
    return count;
}

// ---- linked distributions ----

CLinkedDistFeatureMenu::CLinkedDistFeatureMenu(CMenuTreeCtrl* tree) : CFeatureTreeCtrlMenu(tree)
{
    for (UINT id = kCmdFirstLinkedItem; id <= 33043; ++id)
    {
        tree->AddCommandId(id);
    }
    // The mode is read once here, so the tree must already know it when this menu is constructed.
    if (IsSpecFileGenerationMode())
    {
        tree->AddCommandId(kCmdSpecDefault);
    }
}

CLinkedDistFeatureMenu::~CLinkedDistFeatureMenu()
{
    ReleaseAll();
}

void CLinkedDistFeatureMenu::ReleaseAll()
{
    for (FeatureMenuEntry& entry : m_entries)
    {
        // Icons are destroyed before clear drops the only handles to them.
        Release(entry);
    }
    m_entries.clear();
}

int CLinkedDistFeatureMenu::Fill()
{
    CFeature* feature = GetFeature();
    if (!feature || !feature->IsFakeType(CFeature::LinkedDistributionFeature))
    {
        return 0;
    }
    const CFeature::LinkedDistFakeFeature& linked = feature->GetLinkedDistFakeFeature();
    const bool spec = IsSpecFileGenerationMode();
    // Items beyond the limit are left out of the menu without notice.
    const size_t shown = std::min<size_t>(linked.GetItemCount(), kLinkedItemLimit);
    // Room for every entry appended below, the spec file's Default included, also without items.
    ReleaseAll();
    // Sized once, before the first Append, because growing the vector later could move entries
    // whose addresses the menu already holds. Three items in spec file mode make four slots.
    m_entries.resize(shown + (spec ? 1 : 0));
    int count = 0;
    for (size_t i = 0; i < shown; ++i)
    {
        FeatureMenuEntry& entry = m_entries[i];
        const int type = linked.GetMenuItemType(i);
        if (type == -1)
        {
            entry.flags = MF_OWNERDRAW | MF_SEPARATOR;
            Append(entry, 0);
        }
        else
        {
            static constexpr UINT icons[] = {249, 236, 237, 503};
            entry.text = linked.GetMenuItem(i).Title.c_str();
            // Types 0 to 3 pick an icon, for example 2 gives 237. Another type leaves the handle
            // null, and DrawItem then draws text only.
            entry.icon = type >= 0 && type <= 3 ? LoadStateIcon(icons[type]) : nullptr;
            entry.flags = MF_OWNERDRAW;
            // The id carries the item index: item 2 gets the first id plus 2. Separators use up an
            // index too, so subtracting the first id leads back to the right item.
            Append(entry, kCmdFirstLinkedItem + static_cast<UINT>(i));
        }
        ++count;
    }
    if (spec)
    {
        // The last slot, reserved above. For a linked distribution without items it is the only
        // entry, so the count is 1 and Build keeps the menu.
        FeatureMenuEntry& entry = m_entries[shown];
        entry.text = Text(10);
        entry.icon = LoadStateIcon(287);
        entry.flags = MF_OWNERDRAW;
        Append(entry, kCmdSpecDefault);
        ++count;
    }
    return count;
}
