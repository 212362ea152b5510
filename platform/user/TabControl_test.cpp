// The tab control: inserting, the current tab set quietly by the program and with notifications
// (one refusable) by the user, and the display area.
#include <gtest/gtest.h>

#include <vector>

#include "commctrl.h"
#include "windows.h"

namespace
{

// The notification codes in the order the parent received them. The test clears the list between
// steps, so that each comparison covers one action.
std::vector<UINT> g_codes;
// What the parent answers to TCN_SELCHANGING; a nonzero value refuses the change.
LRESULT g_changingAnswer = 0;

// The parent's window procedure. The control reports to its parent through WM_NOTIFY, so recording
// here shows which notifications went out and in which order.
LRESULT CALLBACK Parent(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NOTIFY)
    {
        const UINT code = reinterpret_cast<NMHDR*>(lParam)->code;
        g_codes.push_back(code);
        return code == TCN_SELCHANGING ? g_changingAnswer : 0;
    }
    return DefWindowProcW(hWnd, message, wParam, lParam);
}

}  // namespace

TEST(TabControl, InsertSelectNotifyAndAdjust)
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Parent;
    wc.lpszClassName = u"TabParent";
    RegisterClassExW(&wc);
    const HWND parent = CreateWindowExW(0, u"TabParent", u"", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr,
                                        nullptr, nullptr, nullptr);
    const HWND tabs = CreateWindowExW(0, WC_TABCONTROLW, u"", WS_CHILD | WS_VISIBLE, 0, 0, 300, 200, parent,
                                      nullptr, nullptr, nullptr);
    ASSERT_NE(tabs, nullptr);
    // An empty control has no current tab.
    EXPECT_EQ(TabCtrl_GetCurSel(tabs), -1);
    int next = 0;
    for (const char16_t* text : {u"General", u"Details", u"Files"})
    {
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = const_cast<LPWSTR>(text);
        EXPECT_EQ(TabCtrl_InsertItem(tabs, 99, &item), next++) << "past the end: appended";
    }
    EXPECT_EQ(TabCtrl_GetItemCount(tabs), 3);
    EXPECT_EQ(TabCtrl_GetCurSel(tabs), 0) << "the first tab inserted is current";
    // The return value is the tab that was current before, here the first one.
    EXPECT_EQ(TabCtrl_SetCurSel(tabs, 2), 0);
    // An invalid index fails and leaves tab 2 current, so the click on tab 1 further down is a
    // real change.
    EXPECT_EQ(TabCtrl_SetCurSel(tabs, 7), -1);
    EXPECT_TRUE(g_codes.empty()) << "the program's change is quiet";

    RECT second{};
    // The rectangle is asked for instead of assumed, because a tab's width depends on the font and
    // the text.
    ASSERT_TRUE(SendMessageW(tabs, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&second)));
    // Two pixels inside the tab's top left corner, in the control's client coordinates.
    SendMessageW(tabs, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(second.left + 2, second.top + 2));
    EXPECT_EQ(TabCtrl_GetCurSel(tabs), 1);
    // The question comes before the report, and each is sent once for one click.
    EXPECT_EQ(g_codes, (std::vector<UINT>{TCN_SELCHANGING, TCN_SELCHANGE}));
    g_codes.clear();
    g_changingAnswer = 1;
    // The right arrow would lead from tab 1 to tab 2, but the parent now refuses. The list
    // therefore holds the question and no TCN_SELCHANGE.
    SendMessageW(tabs, WM_KEYDOWN, VK_RIGHT, 0);
    EXPECT_EQ(TabCtrl_GetCurSel(tabs), 1) << "refused";
    EXPECT_EQ(g_codes, (std::vector<UINT>{TCN_SELCHANGING}));

    // The display area lies inside the window below the row, and back again.
    RECT area{0, 0, 300, 200};
    TabCtrl_AdjustRect(tabs, FALSE, &area);
    EXPECT_GT(area.top, second.bottom);
    EXPECT_GT(area.left, 0);
    TabCtrl_AdjustRect(tabs, TRUE, &area);
    const RECT whole{0, 0, 300, 200};
    // The comparison is exact, as both directions move each edge by the same amount.
    EXPECT_TRUE(EqualRect(&area, &whole));
    DestroyWindow(parent);
}
