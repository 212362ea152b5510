// The combo box as a drop-down list: texts with their data, one of them chosen. The chosen text is
// the window's text; Up and Down (and F4-less keyboard use) choose the neighbour and tell the
// parent with CBN_SELCHANGE, as a choice from the drop-down would. Nothing is dropped down here.
#include <string>
#include <vector>

#include "user/CommonControls.h"
#include "user/ControlState.h"
#include "user/Window.h"

namespace winplatform
{

namespace
{

// Answers the combo box messages from a ComboState that belongs to the window and reaches Handle
// with each message. Insertion and deletion adjust `selected` so that it stays with its item, and
// Choose sets it for CB_SETCURSEL and the arrow keys, then asks for a repaint. Text queries and
// painting read the chosen item straight from the list, so the window keeps no second copy of its
// text here.
struct ComboItem
{
    std::u16string text;
    LPARAM data = 0;
};

struct ComboState
{
    std::vector<ComboItem> items;
    // Either -1 for no choice or a valid index into `items`. Text queries and painting test only
    // for a negative value, so code that removes or shifts items must correct this in the same
    // step.
    int selected = -1;

    // WPARAM is unsigned, so -1 arrives as the largest value and this one comparison refuses it
    // too.
    bool Valid(WPARAM index) const { return index < items.size(); }
};

// `notify` is true for a choice by key and false for CB_SETCURSEL, so a program setting the choice
// does not get its own change reported back.
void Choose(HWND combo, ComboState& state, int index, bool notify)
{
    state.selected = index;
    InvalidateRect(combo, nullptr, TRUE);
    if (notify)
    {
        NotifyParent(combo, static_cast<WORD>(CBN_SELCHANGE));
    }
}

LRESULT Insert(ComboState& state, WPARAM at, LPARAM text)
{
    // Both -1 and an index past the end append: with 3 items, 9 becomes 3.
    const size_t index = at == static_cast<WPARAM>(-1) || at > state.items.size() ? state.items.size() : at;
    // The item holds its own copy of the text, and a null pointer is stored as an empty text.
    state.items.insert(state.items.begin() + static_cast<std::ptrdiff_t>(index),
                       ComboItem{text ? reinterpret_cast<LPCWSTR>(text) : u"", 0});
    // An item at or behind the insertion point moves back by one: with 1 chosen, inserting at 0
    // makes it 2. No choice (-1) is below any index and stays.
    if (state.selected >= static_cast<int>(index))
    {
        ++state.selected;
    }
    return static_cast<LRESULT>(index);
}

LRESULT Handle(HWND combo, UINT message, WPARAM wParam, LPARAM lParam, ComboState& state)
{
    switch (message)
    {
        case CB_ADDSTRING:
            return Insert(state, static_cast<WPARAM>(-1), lParam);
        case CB_INSERTSTRING:
            return Insert(state, wParam, lParam);
        case CB_DELETESTRING:
            if (!state.Valid(wParam))
            {
                return CB_ERR;
            }
            state.items.erase(state.items.begin() + static_cast<std::ptrdiff_t>(wParam));
            // Deleting the chosen item leaves no choice; deleting one before it moves the choice
            // down, so 1 becomes 0 when item 0 goes.
            if (state.selected == static_cast<int>(wParam))
            {
                state.selected = -1;
            }
            else if (state.selected > static_cast<int>(wParam))
            {
                --state.selected;
            }
            return static_cast<LRESULT>(state.items.size());
        case CB_RESETCONTENT:
            state.items.clear();
            state.selected = -1;
            return 0;
        case CB_GETCOUNT:
            return static_cast<LRESULT>(state.items.size());
        case CB_GETCURSEL:
            return state.selected;
        case CB_SETCURSEL:
            // -1 clears the choice and answers CB_ERR, as an index that is not there does.
            if (!state.Valid(wParam))
            {
                Choose(combo, state, -1, false);
                return CB_ERR;
            }
            Choose(combo, state, static_cast<int>(wParam), false);
            return static_cast<LRESULT>(wParam);
        case CB_GETLBTEXTLEN:
            return state.Valid(wParam) ? static_cast<LRESULT>(state.items[wParam].text.size()) : CB_ERR;
        case CB_GETLBTEXT:
        {
            if (!state.Valid(wParam) || !lParam)
            {
                return CB_ERR;
            }
            const std::u16string& text = state.items[wParam].text;
            // The message carries no buffer size, so the caller must provide room for the length
            // from CB_GETLBTEXTLEN plus the terminator.
            std::copy(text.begin(), text.end(), reinterpret_cast<LPWSTR>(lParam));
            reinterpret_cast<LPWSTR>(lParam)[text.size()] = 0;
            return static_cast<LRESULT>(text.size());
        }
        case CB_GETITEMDATA:
            return state.Valid(wParam) ? state.items[wParam].data : CB_ERR;
        case CB_SETITEMDATA:
            if (!state.Valid(wParam))
            {
                return CB_ERR;
            }
            state.items[wParam].data = lParam;
            return TRUE;
        case CB_FINDSTRINGEXACT:
        {
            const std::u16string_view wanted = lParam ? reinterpret_cast<LPCWSTR>(lParam) : u"";
            const size_t count = state.items.size();
            // The search starts behind wParam and wraps round, so that item is compared last: with
            // 3 items and wParam 1 the order is 2, 0, 1. An index of -1 or past the end starts at
            // 0.
            const size_t start = wParam == static_cast<WPARAM>(-1) || wParam >= count ? 0 : wParam + 1;
            for (size_t step = 0; step < count; ++step)
            {
                const size_t index = (start + step) % count;
                // Compares whole texts without regard to case.
                if (lstrcmpiW(state.items[index].text.c_str(), std::u16string(wanted).c_str()) == 0)
                {
                    return static_cast<LRESULT>(index);
                }
            }
            return CB_ERR;
        }
        case WM_GETTEXTLENGTH:
            return state.selected >= 0 ? static_cast<LRESULT>(state.items[state.selected].text.size()) : 0;
        case WM_GETTEXT:
        {
            const std::u16string text = state.selected >= 0 ? state.items[state.selected].text : u"";
            CopyText(text, reinterpret_cast<LPWSTR>(lParam), static_cast<int>(wParam));
            // Answers the characters copied without the terminator: "All" with room for 2 gives 1.
            // Zero room is handled apart because wParam - 1 would wrap round.
            return wParam ? static_cast<LRESULT>(std::min(text.size(), static_cast<size_t>(wParam - 1))) : 0;
        }
        case WM_GETDLGCODE:
            return DLGC_WANTARROWS | DLGC_WANTCHARS;  // letters are not mnemonics here
        case WM_KEYDOWN:
        {
            const int last = static_cast<int>(state.items.size()) - 1;
            int next = state.selected;
            if (wParam == VK_UP || wParam == VK_LEFT)
            {
                // Without a choice this gives max(0, -2), so Up picks the first item, as Down does
                // with -1 + 1.
                next = std::max(0, state.selected - 1);
            }
            else if (wParam == VK_DOWN || wParam == VK_RIGHT)
            {
                next = std::min(last, state.selected + 1);
            }
            // At either end `next` equals the choice, so nothing is repainted or reported. The
            // test of `last` matters for an empty list, where Up would otherwise choose item 0.
            if (last >= 0 && next != state.selected)
            {
                Choose(combo, state, next, true);
            }
            return 0;
        }
        case WM_LBUTTONDOWN:
            SetFocus(combo);
            return 0;
        case WM_PAINT:
        {
            PAINTSTRUCT paint{};
            const HDC hdc = BeginPaint(combo, &paint);
            RECT client{};
            GetClientRect(combo, &client);
            // FillRect accepts a system colour index plus one in place of a brush handle.
            FillRect(hdc, &client, reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1)));
            if (state.selected >= 0)
            {
                const std::u16string& text = state.items[state.selected].text;
                // Indented only after the fill, so the background still covers the full width.
                client.left += 2;
                SetBkMode(hdc, TRANSPARENT);
                DrawTextW(hdc, text.c_str(), static_cast<int>(text.size()), &client,
                          DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
            }
            EndPaint(combo, &paint);
            return 0;
        }
        default:
            return DefWindowProcW(combo, message, wParam, lParam);
    }
}

}  // namespace

// The state pointer lives in the window's extra bytes, so the class must be registered with at
// least sizeof(LONG_PTR) of them.
LRESULT CALLBACK ComboBoxProcedure(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    return RunWithControlState<ComboState>(hWnd, Msg, wParam, lParam, Handle);
}

}  // namespace winplatform
