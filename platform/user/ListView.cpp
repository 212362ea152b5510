// The list view in report mode: columns, items with sub-item texts, images, states and data; one
// selection with LVN_ITEMCHANGING/LVN_ITEMCHANGED, inserting and deleting with their notifications,
// column widths sized to their texts, rectangles and hit tests, keyboard, mouse, and label editing
// in an edit box that ends with LVN_ENDLABELEDITW.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "user/CommonControls.h"
#include "user/ControlState.h"

namespace winplatform
{

namespace
{

constexpr int kColumnMargin = 12;  // what autosizing adds to the widest text
// Separates the state image from the small icon, and insets a cell's text on both sides when
// painting.
constexpr int kIconGap = 2;
constexpr int kEditId = 1;
// Ends label editing, keeping the text (the list's own message).
constexpr UINT kEndEditMessage = WM_USER + 0x7F00;

// A column's place in the vector is its place on screen, while subItem says which of an item's
// texts it shows. The two are kept apart, so inserting or deleting a column moves no texts inside
// the items.
struct Column
{
    int format = LVCFMT_LEFT;
    int width = 0;
    std::u16string text;
    int subItem = 0;
};

// One row. texts grows only as far as the highest sub-item stored, so it can be shorter than the
// number of columns; TextOf covers the gap. state holds LVIS_ bits, with the state image's number
// in the bits of LVIS_STATEIMAGEMASK.
struct Item
{
    std::vector<std::u16string> texts;  // by sub-item
    int image = 0;
    UINT state = 0;
    LPARAM data = 0;
    int indent = 0;
};

// What one list window remembers between messages. The image lists and the font are borrowed: they
// are stored and handed back, and no code here destroys them.
struct ListState
{
    std::vector<Column> columns;
    std::vector<Item> items;
    HIMAGELIST normalImages = nullptr;
    HIMAGELIST smallImages = nullptr;
    HIMAGELIST stateImages = nullptr;
    HFONT font = nullptr;
    HWND header = nullptr;
    HWND edit = nullptr;
    // The row whose label is being edited, -1 for none. BeginEdit and EndEdit set it together with
    // edit, so one is meaningful only with the other.
    int editing = -1;
    // The first row shown. RowTop and HitTest both count from it, so painting and clicking agree
    // on where a row is.
    int top = 0;
    // The item that last gained the selection, or whatever LVM_SETSELECTIONMARK stored; -1 for
    // none. Inserting and deleting rows shifts it so that it stays with its item.
    int selectionMark = -1;
    DWORD extended = 0;
    // CLR_DEFAULT stands for the system's window colour, which is looked up at each use instead of
    // being copied here.
    COLORREF background = CLR_DEFAULT;

    // Notifications run the parent's code, which may delete items in the meantime. That is why
    // several functions ask this again after notifying, although they had already checked the same
    // index.
    bool Valid(int index) const { return index >= 0 && index < static_cast<int>(items.size()); }
};

DWORD StyleOf(HWND list)
{
    return static_cast<DWORD>(GetWindowLongPtrW(list, GWL_STYLE));
}

// Returns a reference in both cases: to the stored text, or to one shared empty string for a
// sub-item that was never set. The reference into an item lasts only until that item's texts or
// the item vector change.
const std::u16string& TextOf(const Item& item, int subItem)
{
    static const std::u16string empty;
    return subItem >= 0 && subItem < static_cast<int>(item.texts.size())
               ? item.texts[static_cast<size_t>(subItem)]
               : empty;
}

// Storing sub-item 3 in an item with one text grows it to four, with 1 and 2 left empty. A
// negative sub-item is ignored. LPSTR_TEXTCALLBACKW is a marker and not a readable pointer, so it
// must be caught before the string is built; it and null both store an empty text.
void StoreText(Item& item, int subItem, LPCWSTR text)
{
    if (subItem < 0)
    {
        return;
    }
    if (item.texts.size() <= static_cast<size_t>(subItem))
    {
        item.texts.resize(static_cast<size_t>(subItem) + 1);
    }
    item.texts[static_cast<size_t>(subItem)] =
        text && text != LPSTR_TEXTCALLBACKW ? std::u16string(text) : std::u16string();
}

// No list, or a failed query, counts as images of size 0, so the layout code needs no separate
// case for missing images.
SIZE ImageSize(HIMAGELIST list)
{
    int cx = 0;
    int cy = 0;
    return list && ImageList_GetIconSize(list, &cx, &cy) ? SIZE{cx, cy} : SIZE{0, 0};
}

TextMetrics Metrics(const ListState& state)
{
    return ControlFontMetrics(state.font);
}

// The tallest of text and images decides, and all rows share the result. With a font height of 13
// and 16 pixel images this is max(17, 17, 17) = 17; without images their terms shrink to 1. It is
// at least 1 as long as the font height is not negative, which matters because RowsShown and
// HitTest divide by it.
int ItemHeight(const ListState& state)
{
    return std::max({Metrics(state).height + 4, static_cast<int>(ImageSize(state.smallImages).cy) + 1,
                     static_cast<int>(ImageSize(state.stateImages).cy) + 1});
}

// 0 without a header, so rows then start at the top of the client area. All vertical positions go
// through this, including the size PlaceHeader gives the header window.
int HeaderHeight(HWND list, const ListState& state)
{
    return (StyleOf(list) & LVS_NOCOLUMNHEADER) ? 0 : Metrics(state).height + 7;
}

// Counts whole rows only: a client height of 200 with a header of 20 and rows of 17 gives 180 / 17
// = 10. It never goes below 1, even in a window too small for a row, so that scrolling and paging
// still move.
int RowsShown(HWND list, const ListState& state)
{
    RECT client{};
    GetClientRect(list, &client);
    return std::max(1, (static_cast<int>(client.bottom) - HeaderHeight(list, state)) / ItemHeight(state));
}

// Adds up the widths to the left of column. For widths 100, 50 and 80, column 2 starts at 150.
// Passing the number of columns gives the total width, 230, which callers use as the right edge of
// a row.
int ColumnLeft(const ListState& state, int column)
{
    int left = 0;
    for (int at = 0; at < column && at < static_cast<int>(state.columns.size()); ++at)
    {
        left += state.columns[static_cast<size_t>(at)].width;
    }
    return left;
}

// Negative or under the header for rows scrolled off above top, and past the client area for rows
// below it; the caller decides what is visible.
int RowTop(HWND list, const ListState& state, int index)
{
    return HeaderHeight(list, state) + (index - state.top) * ItemHeight(state);
}

// The parts of item's first column: state image, small icon, label.
struct RowParts
{
    RECT stateIcon{};
    RECT icon{};
    RECT label{};
    RECT bounds{};
};

// Lays the parts out from left to right: indent, state image, gap, icon, label. With 16 pixel
// images in both lists, an indent of 1 and a first column of 120, the state image spans 16 to 32,
// the icon 34 to 50 and the label 50 to 120. An invalid index is allowed and counts as having no
// indent, which SetColumnWidth relies on for an empty list.
RowParts PartsOf(HWND list, const ListState& state, int index)
{
    RowParts parts;
    const int top = RowTop(list, state, index);
    const int bottom = top + ItemHeight(state);
    const int firstWidth = state.columns.empty() ? 0 : state.columns.front().width;
    // Indent is counted in widths of a small image, so it has no effect without a small image
    // list.
    int x = state.Valid(index)
                ? state.items[static_cast<size_t>(index)].indent * ImageSize(state.smallImages).cx
                : 0;
    const SIZE stateSize = ImageSize(state.stateImages);
    parts.stateIcon = RECT{x, top, x + stateSize.cx, bottom};
    x += stateSize.cx;
    const SIZE iconSize = ImageSize(state.smallImages);
    const int iconLeft = state.smallImages ? x + kIconGap : x;
    parts.icon = RECT{iconLeft, top, iconLeft + iconSize.cx, bottom};
    // A first column narrower than its images gives an empty label and not one with its right edge
    // left of its left edge.
    parts.label =
        RECT{parts.icon.right, top, std::max(static_cast<int>(parts.icon.right), firstWidth), bottom};
    parts.bounds = RECT{0, top, ColumnLeft(state, static_cast<int>(state.columns.size())), bottom};
    return parts;
}

// Returns the parent's answer. What it means depends on the code: a refusal for LVN_ITEMCHANGING,
// a wish for no further notifications for LVN_DELETEALLITEMS, and nothing for the codes whose
// callers drop it.
LRESULT NotifyItem(HWND list, UINT code, int index, int subItem, UINT newState, UINT oldState, UINT changed,
                   LPARAM data)
{
    NMLISTVIEW info{};
    info.iItem = index;
    info.iSubItem = subItem;
    info.uNewState = newState;
    info.uOldState = oldState;
    info.uChanged = changed;
    info.lParam = data;
    return NotifyParent(list, code, info.hdr);
}

// Changes an item's state as LVM_SETITEMSTATE does: LVN_ITEMCHANGING may refuse, LVN_ITEMCHANGED
// follows. One selection at most with LVS_SINGLESEL; one focused item always.
bool ChangeState(HWND list, ListState& state, int index, UINT value, UINT mask)
{
    if (!state.Valid(index))
    {
        return false;
    }
    Item& item = state.items[static_cast<size_t>(index)];
    const UINT old = item.state;
    // Only bits in mask may change. With a focused item (1), value 2 and mask 2 give 3, so it is
    // selected and keeps the focus; the same value with mask 3 gives 2, so it loses the focus.
    const UINT wanted = (old & ~mask) | (value & mask);
    if (wanted == old)
    {
        // Nothing to change is a success and sends no notification, so setting the same state
        // twice is silent.
        return true;
    }
    // The parent is asked before anything is touched, so a refusal leaves both this item and the
    // others as they were. The index is checked again because the parent may have deleted items
    // while answering.
    if (NotifyItem(list, LVN_ITEMCHANGING, index, 0, wanted, old, LVIF_STATE, item.data) ||
        !state.Valid(index))
    {
        return false;
    }
    // Others give up what only one may hold.
    for (int other = 0; other < static_cast<int>(state.items.size()); ++other)
    {
        if (other == index)
        {
            continue;
        }
        // Only a bit this item is gaining is taken from others. Focus is exclusive in any list,
        // selection only with LVS_SINGLESEL.
        UINT drop = 0;
        if ((wanted & ~old & LVIS_FOCUSED))
        {
            drop |= LVIS_FOCUSED;
        }
        if ((wanted & ~old & LVIS_SELECTED) && (StyleOf(list) & LVS_SINGLESEL))
        {
            drop |= LVIS_SELECTED;
        }
        if (state.items[static_cast<size_t>(other)].state & drop)
        {
            // The nested call only clears bits, so it gains nothing, finds nothing to drop and
            // goes no deeper. It sends the other item's own notifications, which therefore reach
            // the parent before this item's LVN_ITEMCHANGED.
            ChangeState(list, state, other, 0, drop);
        }
    }
    if (!state.Valid(index))
    {
        return false;
    }
    // Looks the item up anew instead of using the reference taken above: the notifications may
    // have changed the vector, and a reference into it does not survive that.
    state.items[static_cast<size_t>(index)].state = wanted;
    if (wanted & ~old & LVIS_SELECTED)
    {
        state.selectionMark = index;
    }
    InvalidateRect(list, nullptr, TRUE);
    NotifyItem(list, LVN_ITEMCHANGED, index, 0, wanted, old, LVIF_STATE,
               state.items[static_cast<size_t>(index)].data);
    return true;
}

// Scrolls as little as possible: up so that index becomes the first row, or down so that it
// becomes the last. With 10 rows shown and top at 0, index 12 moves top to 3, showing rows 3 to
// 12. An index already in view leaves top alone unless the clamp corrects it.
void EnsureVisible(HWND list, ListState& state, int index)
{
    const int shown = RowsShown(list, state);
    if (index < state.top)
    {
        state.top = index;
    }
    else if (index >= state.top + shown)
    {
        state.top = index - shown + 1;
    }
    // Keeps the last page full: with 15 items and 10 rows shown, top goes no further than 5. With
    // fewer items than rows it is 0.
    state.top = std::clamp(state.top, 0, std::max(0, static_cast<int>(state.items.size()) - shown));
    InvalidateRect(list, nullptr, TRUE);
}

// Returns the index the item really got, which can differ from the one asked for, or -1 on
// failure. Only a whole item can be inserted, so a sub-item other than 0 is refused; sub-item
// texts are set afterwards.
int InsertItem(HWND list, ListState& state, const LVITEMW* info)
{
    if (!info || info->iSubItem != 0)
    {
        return -1;
    }
    Item item;
    if (info->mask & LVIF_TEXT)
    {
        StoreText(item, 0, info->pszText);
    }
    if (info->mask & LVIF_IMAGE)
    {
        item.image = info->iImage;
    }
    if (info->mask & LVIF_PARAM)
    {
        item.data = info->lParam;
    }
    if (info->mask & LVIF_INDENT)
    {
        item.indent = info->iIndent;
    }
    // Held back and not stored in the item, because the state has to go through ChangeState once
    // the item is in the list. That way focus and single selection are taken from others and the
    // parent is notified.
    const UINT initial = (info->mask & LVIF_STATE) ? info->state & info->stateMask : 0;
    // Positions past the end append, so a caller may pass a very large index to add at the end.
    int index = std::clamp(info->iItem, 0, static_cast<int>(state.items.size()));
    const DWORD style = StyleOf(list);
    if (style & (LVS_SORTASCENDING | LVS_SORTDESCENDING))
    {
        const bool descending = style & LVS_SORTDESCENDING;
        // A sorted list ignores the requested position. The walk stops at the first item that
        // belongs after the new one, ignoring case: in ascending order, inserting "B" into "a",
        // "c" stops at "c" and gives index 1. An equal text does not stop it, so equal items stay
        // in the order they were added. This expects the items already there to be in order.
        index = 0;
        while (index < static_cast<int>(state.items.size()))
        {
            const int order = CompareStringOrdinal(TextOf(state.items[static_cast<size_t>(index)], 0).c_str(),
                                                   -1, TextOf(item, 0).c_str(), -1, TRUE);
            if (descending ? order == CSTR_LESS_THAN : order == CSTR_GREATER_THAN)
            {
                break;
            }
            ++index;
        }
    }
    state.items.insert(state.items.begin() + index, std::move(item));
    // Both remembered rows move down with their items. The value -1 for none is below any index
    // and stays as it is.
    if (state.selectionMark >= index)
    {
        ++state.selectionMark;
    }
    if (state.editing >= index)
    {
        ++state.editing;
    }
    InvalidateRect(list, nullptr, TRUE);
    NotifyItem(list, LVN_INSERTITEM, index, 0, 0, 0, 0, 0);
    if (initial && state.Valid(index))
    {
        ChangeState(list, state, index, initial, initial);
    }
    return index;
}

void EndEdit(HWND list, ListState& state, bool keep);

// The order matters: the edit box goes first, then the parent is told while the item can still be
// read, and only then is the item erased. Its data is passed along so that the parent can release
// what it stands for.
BOOL DeleteItem(HWND list, ListState& state, int index)
{
    if (!state.Valid(index))
    {
        return FALSE;
    }
    if (state.editing == index)
    {
        // The new text is dropped, since its row is about to disappear and the index would then
        // name the next item.
        EndEdit(list, state, false);
    }
    NotifyItem(list, LVN_DELETEITEM, index, 0, 0, 0, 0, state.items[static_cast<size_t>(index)].data);
    if (!state.Valid(index))
    {
        return FALSE;
    }
    state.items.erase(state.items.begin() + index);
    if (state.selectionMark == index)
    {
        state.selectionMark = -1;
    }
    else if (state.selectionMark > index)
    {
        --state.selectionMark;
    }
    // Fewer items may leave top beyond the last full page; pulling it back avoids blank rows at
    // the bottom while items are hidden above.
    state.top =
        std::clamp(state.top, 0, std::max(0, static_cast<int>(state.items.size()) - RowsShown(list, state)));
    InvalidateRect(list, nullptr, TRUE);
    return TRUE;
}

// Items stay in place while the parent is notified of each, so indexes in those notifications are
// the ones it knows. They are cleared together at the end. WM_DESTROY comes through here as well,
// which gives the parent the same chance to release item data when the window goes.
BOOL DeleteAllItems(HWND list, ListState& state)
{
    if (state.editing >= 0)
    {
        EndEdit(list, state, false);
    }
    // A parent answering TRUE to LVN_DELETEALLITEMS wants no LVN_DELETEITEM for each.
    const bool each = !NotifyItem(list, LVN_DELETEALLITEMS, -1, 0, 0, 0, 0, 0);
    if (each)
    {
        for (int index = 0; index < static_cast<int>(state.items.size()); ++index)
        {
            NotifyItem(list, LVN_DELETEITEM, index, 0, 0, 0, 0, state.items[static_cast<size_t>(index)].data);
        }
    }
    state.items.clear();
    state.top = 0;
    state.selectionMark = -1;
    InvalidateRect(list, nullptr, TRUE);
    return TRUE;
}

// Writes only the fields named in mask, and of the state only the bits in stateMask. Image, data,
// state and indent belong to the whole row and come back the same for any sub-item.
BOOL GetItem(const ListState& state, LVITEMW* info)
{
    if (!info || !state.Valid(info->iItem))
    {
        return FALSE;
    }
    const Item& item = state.items[static_cast<size_t>(info->iItem)];
    if (info->mask & LVIF_TEXT)
    {
        CopyText(TextOf(item, info->iSubItem), info->pszText, info->cchTextMax);
    }
    if (info->mask & LVIF_IMAGE)
    {
        info->iImage = item.image;
    }
    if (info->mask & LVIF_PARAM)
    {
        info->lParam = item.data;
    }
    if (info->mask & LVIF_STATE)
    {
        info->state = item.state & info->stateMask;
    }
    if (info->mask & LVIF_INDENT)
    {
        info->iIndent = item.indent;
    }
    return TRUE;
}

// Changes the fields first and reports them in a single LVN_ITEMCHANGED, then handles state on its
// own. The result is TRUE unless the index is bad or the state change was refused; in the latter
// case the other fields have still been stored.
BOOL SetItem(HWND list, ListState& state, const LVITEMW* info)
{
    if (!info || !state.Valid(info->iItem) || info->iSubItem < 0)
    {
        return FALSE;
    }
    Item& item = state.items[static_cast<size_t>(info->iItem)];
    UINT changed = 0;
    if (info->mask & LVIF_TEXT)
    {
        StoreText(item, info->iSubItem, info->pszText);
        changed |= LVIF_TEXT;
    }
    // Image, data and indent exist once per row, so they are accepted only through sub-item 0. A
    // sub-item can change just its text.
    if (info->iSubItem == 0)
    {
        if (info->mask & LVIF_IMAGE)
        {
            item.image = info->iImage;
            changed |= LVIF_IMAGE;
        }
        if (info->mask & LVIF_PARAM)
        {
            item.data = info->lParam;
            changed |= LVIF_PARAM;
        }
        if (info->mask & LVIF_INDENT)
        {
            item.indent = info->iIndent;
        }
    }
    InvalidateRect(list, nullptr, TRUE);
    if (changed)
    {
        NotifyItem(list, LVN_ITEMCHANGED, info->iItem, info->iSubItem, 0, 0, changed, item.data);
    }
    // State goes through ChangeState and not straight into the item, so that LVN_ITEMCHANGING is
    // asked and the rules for focus and selection hold.
    if ((info->mask & LVIF_STATE) && info->iSubItem == 0)
    {
        return ChangeState(list, state, info->iItem, info->state, info->stateMask);
    }
    return TRUE;
}

// The start itself is never returned: from 4 with LVNI_ABOVE it looks at 3, 2, 1, 0. A negative
// start begins at the first item, or at the last when going up. Without LVNI_SELECTED or
// LVNI_FOCUSED every item matches, so the direct neighbour is returned; with both, an item must
// have both.
int NextItem(const ListState& state, int start, UINT flags)
{
    const int count = static_cast<int>(state.items.size());
    const UINT wanted = flags & (LVNI_SELECTED | LVNI_FOCUSED);
    const int step = (flags & LVNI_ABOVE) ? -1 : 1;
    for (int index = start < 0 ? (step > 0 ? 0 : count - 1) : start + step; index >= 0 && index < count;
         index += step)
    {
        if ((state.items[static_cast<size_t>(index)].state & wanted) == wanted)
        {
            return index;
        }
    }
    return -1;
}

// Searches by data with LVFI_PARAM, otherwise by the text of the first column, ignoring case.
// Returns -1 when nothing matches.
int FindItem(const ListState& state, int start, const LVFINDINFOW* find)
{
    if (!find)
    {
        return -1;
    }
    const int count = static_cast<int>(state.items.size());
    const int first = start < 0 ? 0 : start + 1;
    // At most one look at each item, beginning after start. With LVFI_WRAP, 5 items and a start of
    // 3, the order is 4, 0, 1, 2, 3, so the start comes last and can still be found. Without
    // wrapping the search ends at the last item.
    for (int step = 0; step < count; ++step)
    {
        const int index = first + step;
        if (index >= count && !(find->flags & LVFI_WRAP))
        {
            break;
        }
        const Item& item = state.items[static_cast<size_t>(index % count)];
        if (find->flags & LVFI_PARAM)
        {
            if (item.data == find->lParam)
            {
                return index % count;
            }
            continue;
        }
        if (!find->psz)
        {
            return -1;
        }
        const std::u16string_view wanted(find->psz);
        const std::u16string& text = TextOf(item, 0);
        // For a partial match only the beginning of the item's text is compared, as long as the
        // wanted text: "re" finds "Readme". Items shorter than the wanted text are skipped,
        // because cutting to the shorter length must not let "R" match "re".
        const int length = (find->flags & LVFI_PARTIAL)
                               ? static_cast<int>(std::min(wanted.size(), text.size()))
                               : static_cast<int>(text.size());
        if ((find->flags & LVFI_PARTIAL) && text.size() < wanted.size())
        {
            continue;
        }
        if (CompareStringOrdinal(text.c_str(), length, wanted.data(), static_cast<int>(wanted.size()),
                                 TRUE) == CSTR_EQUAL)
        {
            return index % count;
        }
    }
    return -1;
}

int TextWidthOf(const ListState& state, std::u16string_view text)
{
    return TextWidth(Metrics(state), text);
}

// Takes a width in pixels or one of the two negative autosize codes. Other negative widths become
// 0, so ColumnLeft never decreases from one column to the next.
BOOL SetColumnWidth(HWND list, ListState& state, int column, int width)
{
    if (column < 0 || column >= static_cast<int>(state.columns.size()))
    {
        return FALSE;
    }
    Column& target = state.columns[static_cast<size_t>(column)];
    if (width == LVSCW_AUTOSIZE || width == LVSCW_AUTOSIZE_USEHEADER)
    {
        int widest = 0;
        for (const Item& item : state.items)
        {
            widest = std::max(widest, TextWidthOf(state, TextOf(item, target.subItem)));
        }
        // Text in the first column starts after the images, so their right edge is added. Row 0
        // stands for all rows here. With a widest text of 80 and an icon ending at 34, the column
        // becomes 80 + 34 + 12 = 126.
        if (column == 0)
        {
            const RowParts parts = PartsOf(list, state, 0);
            widest += parts.icon.right;
        }
        int fitted = widest + kColumnMargin;
        // Here the column's title has to fit too, with the same margin as the items' texts.
        if (width == LVSCW_AUTOSIZE_USEHEADER)
        {
            fitted = std::max(fitted, TextWidthOf(state, target.text) + kColumnMargin);
            if (column == static_cast<int>(state.columns.size()) - 1)
            {
                // The last column fills what is left of the client area.
                RECT client{};
                GetClientRect(list, &client);
                fitted = std::max(fitted, static_cast<int>(client.right) - ColumnLeft(state, column));
            }
        }
        width = fitted;
    }
    target.width = std::max(width, 0);
    InvalidateRect(list, nullptr, TRUE);
    return TRUE;
}

// Returns the position the column got, or -1. A position past the end appends. Fields missing from
// mask fall back to left aligned, width 0 and an empty title.
int InsertColumn(HWND list, ListState& state, int at, const LVCOLUMNW* info)
{
    if (!info || at < 0)
    {
        return -1;
    }
    Column column;
    column.format = (info->mask & LVCF_FMT) ? info->fmt : LVCFMT_LEFT;
    column.width = (info->mask & LVCF_WIDTH) ? std::max(info->cx, 0) : 0;
    if ((info->mask & LVCF_TEXT) && info->pszText)
    {
        column.text = info->pszText;
    }
    const int index = std::min(at, static_cast<int>(state.columns.size()));
    // Without an explicit sub-item the column shows the texts at its own position. Columns moved
    // to the right by the insertion keep the subItem they had.
    column.subItem = (info->mask & LVCF_SUBITEM) ? info->iSubItem : index;
    state.columns.insert(state.columns.begin() + index, std::move(column));
    InvalidateRect(list, nullptr, TRUE);
    return index;
}

// Fills only what mask names, so a mask of 0 merely asks whether the column exists.
// HeaderProcedure counts columns that way.
BOOL GetColumn(const ListState& state, int at, LVCOLUMNW* info)
{
    if (!info || at < 0 || at >= static_cast<int>(state.columns.size()))
    {
        return FALSE;
    }
    const Column& column = state.columns[static_cast<size_t>(at)];
    if (info->mask & LVCF_FMT)
    {
        info->fmt = column.format;
    }
    if (info->mask & LVCF_WIDTH)
    {
        info->cx = column.width;
    }
    if (info->mask & LVCF_TEXT)
    {
        CopyText(column.text, info->pszText, info->cchTextMax);
    }
    if (info->mask & LVCF_SUBITEM)
    {
        info->iSubItem = column.subItem;
    }
    if (info->mask & LVCF_ORDER)
    {
        info->iOrder = at;
    }
    return TRUE;
}

BOOL SetColumn(HWND list, ListState& state, int at, const LVCOLUMNW* info)
{
    if (!info || at < 0 || at >= static_cast<int>(state.columns.size()))
    {
        return FALSE;
    }
    Column& column = state.columns[static_cast<size_t>(at)];
    if (info->mask & LVCF_FMT)
    {
        column.format = info->fmt;
    }
    if (info->mask & LVCF_WIDTH)
    {
        // Goes through the function for widths so that the autosize codes work here as well and
        // negative values are cut off.
        SetColumnWidth(list, state, at, info->cx);
    }
    if (info->mask & LVCF_TEXT)
    {
        column.text = info->pszText ? info->pszText : u"";
    }
    if (info->mask & LVCF_SUBITEM)
    {
        column.subItem = info->iSubItem;
    }
    InvalidateRect(list, nullptr, TRUE);
    return TRUE;
}

BOOL ItemRect(HWND list, const ListState& state, int index, RECT* rect)
{
    if (!rect || !state.Valid(index))
    {
        return FALSE;
    }
    const RowParts parts = PartsOf(list, state, index);
    // The caller puts the code of the wanted part in rect->left, and the whole rectangle is then
    // overwritten with the answer. An unknown code returns FALSE and leaves it untouched.
    switch (rect->left)
    {
        case LVIR_ICON:
            *rect = parts.icon;
            break;
        case LVIR_LABEL:
            *rect = parts.label;
            break;
        // From the icon to the end of the first column, leaving out the indent and the state
        // image.
        case LVIR_SELECTBOUNDS:
            *rect = RECT{parts.icon.left, parts.bounds.top, parts.label.right, parts.bounds.bottom};
            break;
        case LVIR_BOUNDS:
            *rect = parts.bounds;
            break;
        default:
            return FALSE;
    }
    return TRUE;
}

// Works on client coordinates and fills info even on a miss, with iItem -1 and flags telling where
// the point was. The return value is the row, or -1.
int HitTest(HWND list, const ListState& state, LVHITTESTINFO* info)
{
    if (!info)
    {
        return -1;
    }
    info->iItem = -1;
    info->iSubItem = 0;
    RECT client{};
    GetClientRect(list, &client);
    const POINT pt = info->pt;
    info->flags = 0;
    if (pt.x < 0)
    {
        info->flags |= LVHT_TOLEFT;
    }
    else if (pt.x >= client.right)
    {
        info->flags |= LVHT_TORIGHT;
    }
    if (pt.y < HeaderHeight(list, state))
    {
        info->flags |= LVHT_ABOVE;
    }
    else if (pt.y >= client.bottom)
    {
        info->flags |= LVHT_BELOW;
    }
    // Outside the item area the flags can combine, such as above and to the right. The header
    // counts as above. No row is looked for, so the division below sees only points under the
    // header.
    if (info->flags)
    {
        return -1;
    }
    // With a header of 20, rows of 17 and top at 3, y = 60 gives (60 - 20) / 17 = 2, plus 3 is row
    // 5.
    const int index = (pt.y - HeaderHeight(list, state)) / ItemHeight(state) + state.top;
    if (!state.Valid(index))
    {
        info->flags = LVHT_NOWHERE;
        return -1;
    }
    const RowParts parts = PartsOf(list, state, index);
    // Without full row selection only the first column can be hit; a point in the other columns,
    // in the indent or in the gap before the icon is a miss. With it, all of these count as the
    // label.
    const bool fullRow = state.extended & LVS_EX_FULLROWSELECT;
    if (pt.x >= parts.stateIcon.left && pt.x < parts.stateIcon.right)
    {
        info->flags = LVHT_ONITEMSTATEICON;
    }
    else if (pt.x >= parts.icon.left && pt.x < parts.icon.right)
    {
        info->flags = LVHT_ONITEMICON;
    }
    else if ((pt.x >= parts.label.left && pt.x < parts.label.right) ||
             (fullRow && pt.x >= 0 && pt.x < parts.bounds.right))
    {
        info->flags = LVHT_ONITEMLABEL;
    }
    else
    {
        info->flags = LVHT_NOWHERE;
        return -1;
    }
    // Going from the right, the first column that starts at or before the point contains it: with
    // widths 100, 50 and 80, x = 120 passes column 2 (150) and stops at column 1 (100). The result
    // is the column's position, not its subItem.
    for (int column = static_cast<int>(state.columns.size()) - 1; column >= 0; --column)
    {
        if (pt.x >= ColumnLeft(state, column))
        {
            info->iSubItem = column;
            break;
        }
    }
    info->iItem = index;
    return index;
}

// Used for both keys and clicks. The old selection is cleared before the new one is set, so the
// parent sees the deselection first. With LVS_SINGLESEL the loop is left out because ChangeState
// does that work itself.
void SelectOnly(HWND list, ListState& state, int index)
{
    if (!(StyleOf(list) & LVS_SINGLESEL))
    {
        for (int other = 0; other < static_cast<int>(state.items.size()); ++other)
        {
            if (other != index && (state.items[static_cast<size_t>(other)].state & LVIS_SELECTED))
            {
                ChangeState(list, state, other, 0, LVIS_SELECTED);
            }
        }
    }
    if (state.Valid(index))
    {
        ChangeState(list, state, index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        EnsureVisible(list, state, index);
    }
}

// The edit box of label editing ends with Enter (kept), Escape (dropped) or losing the focus (kept).
LRESULT CALLBACK LabelEditProcedure(HWND edit, UINT message, WPARAM wParam, LPARAM lParam)
{
    // BeginEdit put the box's original procedure here; all messages not handled below go on to it.
    const auto previous = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(edit, GWLP_USERDATA));
    const HWND list = GetParent(edit);
    switch (message)
    {
        case WM_GETDLGCODE:
            // In a dialog, Enter and Escape would otherwise go to the default and cancel buttons
            // and not to this box.
            return DLGC_WANTALLKEYS | CallWindowProcW(previous, edit, message, wParam, lParam);
        case WM_KEYDOWN:
            if (wParam == VK_RETURN || wParam == VK_ESCAPE)
            {
                // Sent, not posted, so the box is already destroyed when this returns. The message
                // must therefore not be passed on to the previous procedure.
                SendMessageW(list, wParam == VK_RETURN ? kEndEditMessage : LVM_CANCELEDITLABEL, 0, 0);
                return 0;
            }
            break;
        case WM_CHAR:
            // The characters that belong to the Enter and Escape key presses are swallowed, as the
            // edit control has no use for them.
            if (wParam == u'\r' || wParam == 0x1B)
            {
                return 0;
            }
            break;
        case WM_KILLFOCUS:
            // Posted, because ending the edit destroys this box, which should not happen in the
            // middle of its own focus change. The handle goes along so that the list can ignore
            // the message if this box has ended by the time it arrives.
            PostMessageW(list, kEndEditMessage, 0, reinterpret_cast<LPARAM>(edit));
            break;
        default:
            break;
    }
    return CallWindowProcW(previous, edit, message, wParam, lParam);
}

// Returns the new edit box, or null when the index is bad, the parent refuses or the window cannot
// be created. Only one label is edited at a time, so an edit under way is finished first and its
// text offered to the parent.
HWND BeginEdit(HWND list, ListState& state, int index)
{
    if (!state.Valid(index))
    {
        return nullptr;
    }
    if (state.editing >= 0)
    {
        EndEdit(list, state, true);
    }
    NMLVDISPINFOW begin{};
    begin.item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_STATE;
    begin.item.iItem = index;
    // A copy, because the notification needs a writable buffer and the item's own text must not be
    // changed through it.
    std::u16string text = TextOf(state.items[static_cast<size_t>(index)], 0);
    begin.item.pszText = text.data();
    begin.item.lParam = state.items[static_cast<size_t>(index)].data;
    begin.item.state = state.items[static_cast<size_t>(index)].state;
    if (NotifyParent(list, LVN_BEGINLABELEDITW, begin.hdr) || !state.Valid(index))
    {
        return nullptr;
    }
    const RowParts parts = PartsOf(list, state, index);
    const RECT& label = parts.label;
    state.editing = index;
    // The text is read from the item again, so a change the parent made during the notification
    // shows up in the box.
    state.edit = CreateWindowExW(0, u"Edit", TextOf(state.items[static_cast<size_t>(index)], 0).c_str(),
                                 WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, label.left, label.top,
                                 label.right - label.left, label.bottom - label.top, list,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(kEditId)), nullptr, nullptr);
    if (!state.edit)
    {
        state.editing = -1;
        return nullptr;
    }
    SendMessageW(state.edit, WM_SETFONT, reinterpret_cast<WPARAM>(state.font), FALSE);
    // The inner call installs LabelEditProcedure and returns the procedure it replaced; the outer
    // one keeps that in the box's user data, where LabelEditProcedure looks for it.
    SetWindowLongPtrW(
        state.edit, GWLP_USERDATA,
        SetWindowLongPtrW(state.edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(LabelEditProcedure)));
    SendMessageW(state.edit, EM_SETSEL, 0, -1);
    SetFocus(state.edit);
    return state.edit;
}

// Closes the box and tells the parent, for Enter, Escape, lost focus, a deleted row or a new edit.
// With keep false the text is dropped. Does nothing when no edit is under way.
void EndEdit(HWND list, ListState& state, bool keep)
{
    if (state.editing < 0 || !state.edit)
    {
        return;
    }
    // Both fields are cleared before anything else happens. Moving the focus, destroying the box
    // and notifying the parent can all lead back here, and a nested call then finds no edit and
    // returns.
    const HWND edit = std::exchange(state.edit, nullptr);
    const int index = std::exchange(state.editing, -1);
    // One character more than the length leaves room for the terminating null; the second resize
    // cuts the string to what was really copied. "abc" needs 4 characters and ends up as 3. This
    // has to come before the box is destroyed.
    std::u16string text(static_cast<size_t>(GetWindowTextLengthW(edit)) + 1, u'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(edit, text.data(), static_cast<int>(text.size()))));
    // Only if the box still has the focus: when the user went to another window, the focus stays
    // there.
    if (GetFocus() == edit)
    {
        SetFocus(list);
    }
    DestroyWindow(edit);
    if (!state.Valid(index))
    {
        return;
    }
    NMLVDISPINFOW end{};
    end.item.mask = LVIF_TEXT | LVIF_PARAM;
    end.item.iItem = index;
    // A null text tells the parent that editing was cancelled, and in that case its answer cannot
    // store anything.
    end.item.pszText = keep ? text.data() : nullptr;
    end.item.cchTextMax = static_cast<int>(text.size()) + 1;
    end.item.lParam = state.items[static_cast<size_t>(index)].data;
    // A non-zero answer takes the new text.
    if (NotifyParent(list, LVN_ENDLABELEDITW, end.hdr) && keep && state.Valid(index))
    {
        StoreText(state.items[static_cast<size_t>(index)], 0, text.c_str());
        InvalidateRect(list, nullptr, TRUE);
    }
}

// The parent hears of the key before the list acts on it, and may destroy the window or empty the
// list in reply, which ends the handling here. Movement is relative to the focused item, with
// focus at -1 when there is none.
void OnKey(HWND list, ListState& state, WPARAM key)
{
    NMLVKEYDOWN info{};
    info.wVKey = static_cast<WORD>(key);
    NotifyParent(list, LVN_KEYDOWN, info.hdr);
    if (!IsWindow(list) || state.items.empty())
    {
        return;
    }
    const int focus = NextItem(state, -1, LVNI_FOCUSED);
    const int last = static_cast<int>(state.items.size()) - 1;
    // One row less than a page, so that a row from the old page stays in view: 10 rows shown move
    // the focus by 9.
    const int page = std::max(1, RowsShown(list, state) - 1);
    switch (key)
    {
        case VK_UP:
            SelectOnly(list, state, std::max(focus - 1, 0));
            break;
        case VK_DOWN:
            SelectOnly(list, state, focus < 0 ? 0 : std::min(focus + 1, last));
            break;
        case VK_HOME:
            SelectOnly(list, state, 0);
            break;
        case VK_END:
            SelectOnly(list, state, last);
            break;
        case VK_PRIOR:
            SelectOnly(list, state, std::max(focus - page, 0));
            break;
        case VK_NEXT:
            SelectOnly(list, state, std::min(std::max(focus, 0) + page, last));
            break;
        case VK_F2:
            if ((StyleOf(list) & LVS_EDITLABELS) && focus >= 0)
            {
                BeginEdit(list, state, focus);
            }
            break;
        default:
            break;
    }
}

// Reacts to the press, not the release. The selection is changed before the parent gets NM_CLICK
// or NM_DBLCLK, so its handler can read the new selection from the list.
void OnButtonDown(HWND list, ListState& state, LPARAM at, bool doubleClick)
{
    if (GetFocus() != list)
    {
        SetFocus(list);
    }
    LVHITTESTINFO hit{};
    // The halves are signed: 0xFFFF is -1, a point left of or above the client area, and not
    // 65535.
    hit.pt = POINT{static_cast<short>(LOWORD(at)), static_cast<short>(HIWORD(at))};
    const int index = HitTest(list, state, &hit);
    if (index >= 0)
    {
        SelectOnly(list, state, index);
    }
    else
    {
        // A click beside the items clears the selection, but the mask leaves the focus on its
        // item, so the keyboard continues from there.
        for (int other = 0; other < static_cast<int>(state.items.size()); ++other)
        {
            ChangeState(list, state, other, 0, LVIS_SELECTED);
        }
    }
    if (IsWindow(list))
    {
        NMHDR header{};
        NotifyParent(list, doubleClick ? NM_DBLCLK : NM_CLICK, header);
    }
}

// Draws from back to front: background, then for each row its images, the selection band and the
// texts.
void Paint(HWND list, ListState& state)
{
    PAINTSTRUCT paint{};
    const HDC hdc = BeginPaint(list, &paint);
    RECT client{};
    GetClientRect(list, &client);
    const COLORREF background =
        state.background == CLR_DEFAULT ? GetSysColor(COLOR_WINDOW) : state.background;
    const HBRUSH brush = CreateSolidBrush(background);
    FillRect(hdc, &client, brush);
    DeleteObject(brush);
    const HGDIOBJ oldFont = SelectObject(hdc, state.font ? state.font : GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(hdc, TRANSPARENT);
    const bool focused = GetFocus() == list;
    // Without the focus a selection is hidden unless LVS_SHOWSELALWAYS is set; it is then drawn in
    // the grey of 3D faces with normal text.
    const bool showSelection = focused || (StyleOf(list) & LVS_SHOWSELALWAYS);
    for (int index = state.top; index < static_cast<int>(state.items.size()); ++index)
    {
        const RowParts parts = PartsOf(list, state, index);
        // Rows only go down from here, so the first one starting below the client area ends the
        // loop. A row cut off by the bottom edge is still drawn, although RowsShown does not count
        // it.
        if (parts.bounds.top >= client.bottom)
        {
            break;
        }
        const Item& item = state.items[static_cast<size_t>(index)];
        if (state.stateImages && (item.state & LVIS_STATEIMAGEMASK))
        {
            ImageList_Draw(state.stateImages, static_cast<int>((item.state & LVIS_STATEIMAGEMASK) >> 12), hdc,
                           parts.stateIcon.left, parts.stateIcon.top, ILD_TRANSPARENT);
        }
        if (state.smallImages)
        {
            ImageList_Draw(state.smallImages, item.image, hdc, parts.icon.left, parts.icon.top,
                           ILD_TRANSPARENT);
        }
        const bool selected = (item.state & LVIS_SELECTED) && showSelection;
        if (selected)
        {
            RECT band = (state.extended & LVS_EX_FULLROWSELECT) ? parts.bounds : parts.label;
            // FillRect accepts a system colour number plus one in place of a brush, so there is
            // nothing to create or delete.
            FillRect(hdc, &band,
                     reinterpret_cast<HBRUSH>(
                         static_cast<INT_PTR>((focused ? COLOR_HIGHLIGHT : COLOR_3DFACE) + 1)));
        }
        SetTextColor(hdc, GetSysColor(selected && focused ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        for (size_t column = 0; column < state.columns.size(); ++column)
        {
            const Column& info = state.columns[column];
            // The first column's text starts after the images, the others at the column's left
            // edge. The right edge is where the next column begins.
            RECT cell{column == 0 ? parts.label.left : ColumnLeft(state, static_cast<int>(column)),
                      parts.bounds.top, ColumnLeft(state, static_cast<int>(column) + 1), parts.bounds.bottom};
            InflateRect(&cell, -kIconGap, 0);
            const std::u16string& text = TextOf(item, info.subItem);
            const UINT align = info.format == LVCFMT_RIGHT    ? DT_RIGHT
                               : info.format == LVCFMT_CENTER ? DT_CENTER
                                                              : 0;
            DrawTextW(hdc, text.c_str(), static_cast<int>(text.size()), &cell,
                      DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS | align);
        }
    }
    SelectObject(hdc, oldFont);
    EndPaint(list, &paint);
}

// Spans the header over the client width. Its height depends on the font, so this runs after
// WM_SETFONT as well as on creation and on WM_SIZE. Lists without a header have nothing to place.
void PlaceHeader(HWND list, ListState& state)
{
    if (!state.header)
    {
        return;
    }
    RECT client{};
    GetClientRect(list, &client);
    SetWindowPos(state.header, nullptr, 0, 0, client.right, HeaderHeight(list, state),
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// Any kind other than small or state goes to the normal images. The previous list is returned to
// the caller, with whom it stays to destroy it or not.
HIMAGELIST SetImageList(HWND list, ListState& state, WPARAM which, HIMAGELIST images)
{
    HIMAGELIST* slot = which == LVSIL_SMALL   ? &state.smallImages
                       : which == LVSIL_STATE ? &state.stateImages
                                              : &state.normalImages;
    const HIMAGELIST previous = std::exchange(*slot, images);
    InvalidateRect(list, nullptr, TRUE);
    return previous;
}

}  // namespace

// The header above the columns: a window of its own that the list places and sizes; its items are
// the list's columns.
LRESULT CALLBACK HeaderProcedure(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    if (Msg == HDM_GETITEMCOUNT)
    {
        LVCOLUMNW column{};
        int count = 0;
        // Asks the parent list for columns 0, 1, 2 and so on until it answers FALSE, which makes
        // the count always match the list. The empty mask means nothing is copied.
        while (SendMessageW(GetParent(hWnd), LVM_GETCOLUMNW, static_cast<WPARAM>(count),
                            reinterpret_cast<LPARAM>(&column)))
        {
            ++count;
        }
        return count;
    }
    return DefWindowProcW(hWnd, Msg, wParam, lParam);
}

namespace
{

// Unpacks each message and hands it to the functions above. Indexes are cast to int so that -1
// arrives as -1 and is caught by the range checks or taken as "from the start".
LRESULT ListViewMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, ListState& state)
{
    switch (Msg)
    {
        case WM_CREATE:
            if (!(StyleOf(hWnd) & LVS_NOCOLUMNHEADER))
            {
                state.header = CreateWindowExW(0, WC_HEADERW, u"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, hWnd,
                                               nullptr, nullptr, nullptr);
                PlaceHeader(hWnd, state);
            }
            return 0;
        case WM_DESTROY:
            // Done while the window still exists, so that the notifications about the deleted
            // items can be sent.
            DeleteAllItems(hWnd, state);
            return DefWindowProcW(hWnd, Msg, wParam, lParam);
        case LVM_GETITEMCOUNT:
            return static_cast<LRESULT>(state.items.size());
        case LVM_INSERTITEMW:
            return InsertItem(hWnd, state, reinterpret_cast<const LVITEMW*>(lParam));
        case LVM_DELETEITEM:
            return DeleteItem(hWnd, state, static_cast<int>(wParam));
        case LVM_DELETEALLITEMS:
            return DeleteAllItems(hWnd, state);
        case LVM_GETITEMW:
            return GetItem(state, reinterpret_cast<LVITEMW*>(lParam));
        case LVM_SETITEMW:
            return SetItem(hWnd, state, reinterpret_cast<const LVITEMW*>(lParam));
        case LVM_GETITEMTEXTW:
        {
            auto* info = reinterpret_cast<LVITEMW*>(lParam);
            if (!info || !state.Valid(static_cast<int>(wParam)))
            {
                return 0;
            }
            CopyText(TextOf(state.items[wParam], info->iSubItem), info->pszText, info->cchTextMax);
            // The length is measured in the caller's buffer, so it reports what arrived there and
            // not how long the stored text is.
            return info->pszText && info->cchTextMax > 0
                       ? static_cast<LRESULT>(std::char_traits<char16_t>::length(info->pszText))
                       : 0;
        }
        case LVM_SETITEMTEXTW:
        {
            const auto* info = reinterpret_cast<const LVITEMW*>(lParam);
            if (!info)
            {
                return FALSE;
            }
            // A fresh structure with only the text in its mask: the caller fills in just sub-item
            // and text for this message, so its other fields are not looked at.
            LVITEMW change{};
            change.mask = LVIF_TEXT;
            change.iItem = static_cast<int>(wParam);
            change.iSubItem = info->iSubItem;
            change.pszText = info->pszText;
            return SetItem(hWnd, state, &change);
        }
        case LVM_SETITEMSTATE:
        {
            const auto* info = reinterpret_cast<const LVITEMW*>(lParam);
            if (!info)
            {
                return FALSE;
            }
            // An index of -1 means all items. Each is asked and notified separately, and the
            // answer is TRUE even if the parent refused some.
            if (static_cast<int>(wParam) == -1)
            {
                for (int index = 0; index < static_cast<int>(state.items.size()); ++index)
                {
                    ChangeState(hWnd, state, index, info->state, info->stateMask);
                }
                return TRUE;
            }
            return ChangeState(hWnd, state, static_cast<int>(wParam), info->state, info->stateMask);
        }
        case LVM_GETITEMSTATE:
            return state.Valid(static_cast<int>(wParam))
                       ? state.items[wParam].state & static_cast<UINT>(lParam)
                       : 0;
        case LVM_GETSELECTEDCOUNT:
            return std::count_if(state.items.begin(), state.items.end(),
                                 [](const Item& item) { return (item.state & LVIS_SELECTED) != 0; });
        case LVM_GETNEXTITEM:
            return NextItem(state, static_cast<int>(wParam), LOWORD(lParam));
        case LVM_FINDITEMW:
            return FindItem(state, static_cast<int>(wParam), reinterpret_cast<const LVFINDINFOW*>(lParam));
        case LVM_INSERTCOLUMNW:
            return InsertColumn(hWnd, state, static_cast<int>(wParam),
                                reinterpret_cast<const LVCOLUMNW*>(lParam));
        case LVM_DELETECOLUMN:
            if (static_cast<int>(wParam) < 0 || wParam >= state.columns.size())
            {
                return FALSE;
            }
            // Only the column goes; the items keep their texts, and the remaining columns their
            // subItem.
            state.columns.erase(state.columns.begin() + static_cast<int>(wParam));
            InvalidateRect(hWnd, nullptr, TRUE);
            return TRUE;
        case LVM_GETCOLUMNW:
            return GetColumn(state, static_cast<int>(wParam), reinterpret_cast<LVCOLUMNW*>(lParam));
        case LVM_SETCOLUMNW:
            return SetColumn(hWnd, state, static_cast<int>(wParam),
                             reinterpret_cast<const LVCOLUMNW*>(lParam));
        case LVM_GETCOLUMNWIDTH:
            return wParam < state.columns.size() ? state.columns[wParam].width : 0;
        case LVM_SETCOLUMNWIDTH:
            // The width comes in the low word and is read as signed: 0xFFFF becomes -1, which is
            // LVSCW_AUTOSIZE.
            return SetColumnWidth(hWnd, state, static_cast<int>(wParam), static_cast<short>(LOWORD(lParam)));
        case LVM_GETHEADER:
            return reinterpret_cast<LRESULT>(state.header);
        case LVM_GETIMAGELIST:
            return reinterpret_cast<LRESULT>(wParam == LVSIL_SMALL   ? state.smallImages
                                             : wParam == LVSIL_STATE ? state.stateImages
                                                                     : state.normalImages);
        case LVM_SETIMAGELIST:
            return reinterpret_cast<LRESULT>(
                SetImageList(hWnd, state, wParam, reinterpret_cast<HIMAGELIST>(lParam)));
        case LVM_GETITEMRECT:
            return ItemRect(hWnd, state, static_cast<int>(wParam), reinterpret_cast<RECT*>(lParam));
        case LVM_HITTEST:
            return HitTest(hWnd, state, reinterpret_cast<LVHITTESTINFO*>(lParam));
        case LVM_ENSUREVISIBLE:
            if (!state.Valid(static_cast<int>(wParam)))
            {
                return FALSE;
            }
            EnsureVisible(hWnd, state, static_cast<int>(wParam));
            return TRUE;
        case LVM_GETTOPINDEX:
            return state.top;
        case LVM_GETCOUNTPERPAGE:
            return RowsShown(hWnd, state);
        case LVM_GETSELECTIONMARK:
            return state.selectionMark;
        case LVM_SETSELECTIONMARK:
            return std::exchange(state.selectionMark, static_cast<int>(lParam));
        case LVM_SETEXTENDEDLISTVIEWSTYLE:
        {
            // A mask of 0 means all bits are replaced. Otherwise the rest is kept: 0x21 with mask
            // 0x20 and value 0 becomes 0x01.
            const DWORD mask = wParam ? static_cast<DWORD>(wParam) : 0xFFFFFFFF;
            const DWORD previous = state.extended;
            state.extended = (previous & ~mask) | (static_cast<DWORD>(lParam) & mask);
            InvalidateRect(hWnd, nullptr, TRUE);
            return previous;
        }
        case LVM_GETEXTENDEDLISTVIEWSTYLE:
            return state.extended;
        case LVM_SETBKCOLOR:
            state.background = static_cast<COLORREF>(lParam);
            InvalidateRect(hWnd, nullptr, TRUE);
            return TRUE;
        case LVM_GETBKCOLOR:
            return state.background == CLR_DEFAULT ? GetSysColor(COLOR_WINDOW) : state.background;
        case LVM_EDITLABELW:
            return reinterpret_cast<LRESULT>(BeginEdit(hWnd, state, static_cast<int>(wParam)));
        case LVM_GETEDITCONTROL:
            return reinterpret_cast<LRESULT>(state.edit);
        case LVM_CANCELEDITLABEL:
            EndEdit(hWnd, state, false);
            return 0;
        case kEndEditMessage:
            // Enter (lParam 0), or the edit box losing the focus (lParam: that box, if still the one).
            if (!lParam || reinterpret_cast<HWND>(lParam) == state.edit)
            {
                EndEdit(hWnd, state, true);
            }
            return 0;
        case WM_SETFONT:
            state.font = reinterpret_cast<HFONT>(wParam);
            PlaceHeader(hWnd, state);
            if (LOWORD(lParam))
            {
                InvalidateRect(hWnd, nullptr, TRUE);
            }
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(state.font);
        case WM_GETDLGCODE:
            // In a dialog this keeps the arrow keys for moving through the items instead of moving
            // to the next control.
            return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case WM_KEYDOWN:
            OnKey(hWnd, state, wParam);
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            OnButtonDown(hWnd, state, lParam, Msg == WM_LBUTTONDBLCLK);
            return 0;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            FocusChanged(hWnd, Msg);
            return 0;
        case WM_SIZE:
            PlaceHeader(hWnd, state);
            return DefWindowProcW(hWnd, Msg, wParam, lParam);
        case WM_PAINT:
            Paint(hWnd, state);
            return 0;
        default:
            return DefWindowProcW(hWnd, Msg, wParam, lParam);
    }
}

}  // namespace

// The window procedure itself holds nothing; the ListState that ListViewMessage works on is
// supplied by RunWithControlState.
LRESULT CALLBACK ListViewProcedure(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    return RunWithControlState<ListState>(hWnd, Msg, wParam, lParam, ListViewMessage);
}

}  // namespace winplatform
