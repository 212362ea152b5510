// The tab control: tabs with texts, images and data in one row, each as wide as its text; the
// current tab changed by the program quietly and by the user with notifications; the display area
// below the row for TCM_ADJUSTRECT.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "user/CommonControls.h"
#include "user/ControlState.h"

namespace winplatform
{

namespace
{

constexpr int kTabPadding = 6;  // each side of a tab's text
constexpr int kFrame = 4;       // the display area's border

// One tab as the program described it through TCITEMW. The defaults are what a field keeps when
// the insertion's mask does not name it.
struct Tab
{
    std::u16string text;
    int image = -1;
    LPARAM data = 0;
    DWORD state = 0;
};

// The tabs in display order, with the selection as indexes into them. current is -1 when no tab is
// selected, and focus moves together with it in every message that changes either. Inserting and
// deleting have to shift both, or they would point at a different tab.
struct TabState
{
    std::vector<Tab> tabs;
    int current = -1;
    int focus = -1;
    HFONT font = nullptr;
    HIMAGELIST images = nullptr;

    bool Valid(int index) const { return index >= 0 && index < static_cast<int>(tabs.size()); }
};

// The height follows the control's font, with 8 pixels added. Hit testing, painting and
// TCM_ADJUSTRECT all build on this, so they agree on where the row ends.
int RowHeight(const TabState& state)
{
    return ControlFontMetrics(state.font).height + 8;
}

// Positions are not stored but added up from the widths of all tabs to the left, so a changed text
// moves the later tabs at once. With text widths 30 and 50, tab 0 spans 2 to 44 and tab 1 spans 44
// to 106. The index must be valid, since it is used unchecked.
RECT TabRect(const TabState& state, int index)
{
    const TextMetrics metrics = ControlFontMetrics(state.font);
    int left = 2;
    for (int at = 0; at < index; ++at)
    {
        left += TextWidth(metrics, state.tabs[static_cast<size_t>(at)].text) + 2 * kTabPadding;
    }
    const int width = TextWidth(metrics, state.tabs[static_cast<size_t>(index)].text) + 2 * kTabPadding;
    return RECT{left, 2, left + width, 2 + RowHeight(state)};
}

// Copies just the fields named in the mask, so TCM_SETITEMW can change one and leave the others.
// Insertion uses it on a fresh Tab.
void Store(Tab& tab, const TCITEMW& item)
{
    if (item.mask & TCIF_TEXT)
    {
        tab.text = item.pszText ? std::u16string(item.pszText) : std::u16string();
    }
    if (item.mask & TCIF_IMAGE)
    {
        tab.image = item.iImage;
    }
    if (item.mask & TCIF_PARAM)
    {
        tab.data = item.lParam;
    }
    if (item.mask & TCIF_STATE)
    {
        // Only the bits in dwStateMask change: state 3 with mask 1 and a new value of 0 becomes 2.
        tab.state = (tab.state & ~item.dwStateMask) | (item.dwState & item.dwStateMask);
    }
}

// The user's change of the current tab: TCN_SELCHANGING may refuse it.
void ChooseTab(HWND control, TabState& state, int index)
{
    // Callers rely on this check: a click beside the tabs arrives as -1, and the arrow keys step
    // to -1 or one past the last tab without testing it.
    if (!state.Valid(index) || index == state.current)
    {
        return;
    }
    NMHDR header{};
    // The parent may do anything while it handles the notification, including destroying the
    // control or deleting tabs. The window is therefore tested before the state is read again, and
    // the index is validated a second time.
    if (NotifyParent(control, TCN_SELCHANGING, header) || !IsWindow(control) || !state.Valid(index))
    {
        return;
    }
    state.current = state.focus = index;
    InvalidateRect(control, nullptr, TRUE);
    // Sent last, with the new tab already current, so the parent can ask for it; nothing here
    // touches the state afterwards.
    NotifyParent(control, TCN_SELCHANGE, header);
}

// Returns the index of the tab under the point, or -1, and fills in the flags. PtInRect leaves out
// the right edge, so where two tabs meet the point belongs to the right one.
int HitTest(const TabState& state, TCHITTESTINFO* info)
{
    if (!info)
    {
        return -1;
    }
    for (int index = 0; index < static_cast<int>(state.tabs.size()); ++index)
    {
        const RECT rect = TabRect(state, index);
        if (PtInRect(&rect, info->pt))
        {
            info->flags = TCHT_ONITEMLABEL;
            return index;
        }
    }
    info->flags = TCHT_NOWHERE;
    return -1;
}

void Paint(HWND control, const TabState& state)
{
    PAINTSTRUCT paint{};
    const HDC hdc = BeginPaint(control, &paint);
    RECT client{};
    GetClientRect(control, &client);
    // A system colour's index plus one, cast to HBRUSH, is the Windows convention for that
    // colour's brush.
    FillRect(hdc, &client, reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_3DFACE + 1)));
    RECT display = client;
    // The same height as the bottom of the rectangles from TabRect, so the tabs stand directly on
    // the display area's frame.
    display.top = RowHeight(state) + 2;
    DrawEdge(hdc, &display, EDGE_RAISED, BF_RECT);
    const HGDIOBJ oldFont = SelectObject(hdc, state.font ? state.font : GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(hdc, TRANSPARENT);
    for (int index = 0; index < static_cast<int>(state.tabs.size()); ++index)
    {
        RECT rect = TabRect(state, index);
        if (index != state.current)
        {
            // Tabs other than the current one start 2 pixels lower, which makes the current one
            // stand out.
            rect.top += 2;
        }
        // There is no bottom edge, so a tab is open towards the display area.
        DrawEdge(hdc, &rect, EDGE_RAISED, BF_LEFT | BF_TOP | BF_RIGHT);
        const std::u16string& text = state.tabs[static_cast<size_t>(index)].text;
        DrawTextW(hdc, text.c_str(), static_cast<int>(text.size()), &rect,
                  DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    }
    SelectObject(hdc, oldFont);
    EndPaint(control, &paint);
}

LRESULT TabControlMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, TabState& state)
{
    switch (Msg)
    {
        case TCM_GETITEMCOUNT:
            return static_cast<LRESULT>(state.tabs.size());
        case TCM_INSERTITEMW:
        {
            const auto* item = reinterpret_cast<const TCITEMW*>(lParam);
            if (!item || static_cast<int>(wParam) < 0)
            {
                return -1;
            }
            // An index past the end appends: 99 with three tabs inserts at 3. Negative values were
            // turned away above.
            const int index = std::min(static_cast<int>(wParam), static_cast<int>(state.tabs.size()));
            Tab tab;
            Store(tab, *item);
            state.tabs.insert(state.tabs.begin() + index, std::move(tab));
            // When no tab is current, tab 0 becomes it, wherever the new one went. Otherwise the
            // same tab stays current: inserting at 0 while 0 is current moves current to 1. The
            // parent is not notified in either case.
            if (state.current < 0)
            {
                state.current = state.focus = 0;
            }
            else if (state.current >= index)
            {
                ++state.current;
                state.focus = state.current;
            }
            InvalidateRect(hWnd, nullptr, TRUE);
            return index;
        }
        case TCM_SETITEMW:
        case TCM_GETITEMW:
        {
            auto* item = reinterpret_cast<TCITEMW*>(lParam);
            if (!item || !state.Valid(static_cast<int>(wParam)))
            {
                return FALSE;
            }
            Tab& tab = state.tabs[wParam];
            if (Msg == TCM_SETITEMW)
            {
                Store(tab, *item);
                InvalidateRect(hWnd, nullptr, TRUE);
                return TRUE;
            }
            if (item->mask & TCIF_TEXT)
            {
                CopyText(tab.text, item->pszText, item->cchTextMax);
            }
            if (item->mask & TCIF_IMAGE)
            {
                item->iImage = tab.image;
            }
            if (item->mask & TCIF_PARAM)
            {
                item->lParam = tab.data;
            }
            if (item->mask & TCIF_STATE)
            {
                // Only the bits that the caller asked about in dwStateMask are reported.
                item->dwState = tab.state & item->dwStateMask;
            }
            return TRUE;
        }
        case TCM_DELETEITEM:
        {
            const int index = static_cast<int>(wParam);
            if (!state.Valid(index))
            {
                return FALSE;
            }
            state.tabs.erase(state.tabs.begin() + index);
            // Deleting the current tab leaves none selected; its neighbour is not chosen instead.
            // Deleting an earlier one shifts the index so that the same tab stays current: with
            // current 2, deleting tab 0 gives 1.
            if (state.current == index)
            {
                state.current = -1;
            }
            else if (state.current > index)
            {
                --state.current;
            }
            state.focus = state.current;
            InvalidateRect(hWnd, nullptr, TRUE);
            return TRUE;
        }
        case TCM_DELETEALLITEMS:
            state.tabs.clear();
            state.current = state.focus = -1;
            InvalidateRect(hWnd, nullptr, TRUE);
            return TRUE;
        case TCM_GETCURSEL:
            return state.current;
        case TCM_SETCURSEL:
        {
            const int index = static_cast<int>(wParam);
            if (!state.Valid(index))
            {
                return -1;
            }
            InvalidateRect(hWnd, nullptr, TRUE);
            state.focus = index;
            // Returns the tab that was current before, or -1 if there was none. No notification is
            // sent, unlike in ChooseTab.
            return std::exchange(state.current, index);
        }
        case TCM_GETCURFOCUS:
            return state.focus;
        case TCM_SETCURFOCUS:
            if (state.Valid(static_cast<int>(wParam)))
            {
                // Moving the focus also selects the tab, and an invalid index changes nothing.
                state.focus = state.current = static_cast<int>(wParam);
                InvalidateRect(hWnd, nullptr, TRUE);
            }
            return 0;
        case TCM_GETROWCOUNT:
            return 1;
        case TCM_GETITEMRECT:
            if (auto* rect = reinterpret_cast<RECT*>(lParam); rect && state.Valid(static_cast<int>(wParam)))
            {
                *rect = TabRect(state, static_cast<int>(wParam));
                return TRUE;
            }
            return FALSE;
        case TCM_HITTEST:
            return HitTest(state, reinterpret_cast<TCHITTESTINFO*>(lParam));
        case TCM_ADJUSTRECT:
            if (auto* rect = reinterpret_cast<RECT*>(lParam))
            {
                // The row, its 2 pixel offset and the frame together. If the font's height is 16,
                // the row is 24 and top is 30, so a window of {0, 0, 300, 200} has the display
                // area {4, 30, 296, 196}.
                const int top = RowHeight(state) + 2 + kFrame;
                // A nonzero wParam goes from a display area to the window around it, and zero goes
                // the other way. Both use the same amounts, so one undoes the other exactly.
                const int sign = wParam ? -1 : 1;
                rect->left += sign * kFrame;
                rect->right -= sign * kFrame;
                rect->top += sign * top;
                rect->bottom -= sign * kFrame;
            }
            return 0;
        case WM_SETFONT:
            state.font = reinterpret_cast<HFONT>(wParam);
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(state.font);
        case WM_GETDLGCODE:
            return DLGC_WANTARROWS | DLGC_WANTCHARS;  // letters are not mnemonics here
        case WM_KEYDOWN:
            if (wParam == VK_LEFT || wParam == VK_RIGHT)
            {
                // With no current tab, the right arrow goes from -1 to tab 0. At either end the
                // step leaves the valid range and ChooseTab ignores it.
                ChooseTab(hWnd, state, state.current + (wParam == VK_LEFT ? -1 : 1));
            }
            return 0;
        case WM_LBUTTONDOWN:
        {
            // The casts to short keep the sign, as coordinates can be negative while the mouse is
            // outside the client area.
            TCHITTESTINFO hit{POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))},
                              0};
            ChooseTab(hWnd, state, HitTest(state, &hit));
            return 0;
        }
        case WM_PAINT:
            Paint(hWnd, state);
            return 0;
        default:
            return DefWindowProcW(hWnd, Msg, wParam, lParam);
    }
}

}  // namespace

LRESULT CALLBACK TabControlProcedure(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    return RunWithControlState<TabState>(hWnd, Msg, wParam, lParam, TabControlMessage);
}

}  // namespace winplatform
