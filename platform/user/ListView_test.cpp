// The list view in report mode: columns and sub-items, autosizing, single selection with its
// notifications, inserting and deleting, hit tests and label editing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commctrl.h"
#include "windows.h"

namespace
{

// One notification flattened into plain values. The structure behind lParam belongs to the sender
// and lasts only for the call, so the test keeps copies, text included.
struct Notice
{
    UINT code = 0;
    int item = -1;
    UINT newState = 0;
    UINT oldState = 0;
    UINT changed = 0;
    LPARAM data = 0;
    std::u16string text;  // LVN_ENDLABELEDITW: the new text, "<null>" when cancelled
};

// Filled by ParentProcedure in the order of arrival. The tests compare positions and counts in it,
// so they clear it before each step they want to measure alone.
std::vector<Notice> g_notices;
// What the parent returns for LVN_ITEMCHANGING: 0 lets the change happen, non-zero keeps the old
// state.
LRESULT g_changingAnswer = 0;
// What the parent returns for LVN_ENDLABELEDITW: TRUE takes the new label, FALSE refuses it.
LRESULT g_endEditAnswer = TRUE;

LRESULT CALLBACK ParentProcedure(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_NOTIFY)
    {
        return DefWindowProcW(hWnd, message, wParam, lParam);
    }
    // Each notification structure starts with an NMHDR, so the code can be read first and the full
    // type chosen from it.
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    switch (header->code)
    {
        case LVN_ITEMCHANGING:
        case LVN_ITEMCHANGED:
        case LVN_INSERTITEM:
        case LVN_DELETEITEM:
        case LVN_DELETEALLITEMS:
        {
            const auto* info = reinterpret_cast<const NMLISTVIEW*>(lParam);
            g_notices.push_back({header->code,
                                 info->iItem,
                                 info->uNewState,
                                 info->uOldState,
                                 info->uChanged,
                                 info->lParam,
                                 {}});
            // Only the "changing" notice asks a question; the others are reports, and 0 is
            // returned for them.
            return header->code == LVN_ITEMCHANGING ? g_changingAnswer : 0;
        }
        case LVN_ENDLABELEDITW:
        {
            const auto* info = reinterpret_cast<const NMLVDISPINFOW*>(lParam);
            // The three zeros stand for newState, oldState and changed, which a label edit does
            // not have. A null text is stored as "<null>" so that a cancelled edit differs from
            // one that left an empty label.
            g_notices.push_back({header->code, info->item.iItem, 0, 0, 0, info->item.lParam,
                                 info->item.pszText ? std::u16string(info->item.pszText) : u"<null>"});
            return g_endEditAnswer;
        }
        default:
            return 0;
    }
}

class ListView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_notices.clear();
        g_changingAnswer = 0;
        g_endEditAnswer = TRUE;
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = ParentProcedure;
        wc.lpszClassName = u"ListParent";
        // The class outlives the fixture, so for later tests in the same process it is already
        // registered. The result is not checked for that reason; a real failure shows up as a null
        // list below.
        RegisterClassExW(&wc);
        parent = CreateWindowExW(0, u"ListParent", u"", WS_OVERLAPPEDWINDOW, 0, 0, 500, 400, nullptr, nullptr,
                                 nullptr, nullptr);
        // LVS_EDITLABELS is what lets the label test open an editor, and LVS_SINGLESEL is what
        // makes one selection replace another.
        list = Make(LVS_REPORT | LVS_SINGLESEL | LVS_EDITLABELS);
        ASSERT_NE(list, nullptr);
        AddColumn(list, 0, u"Volume", 60);
        AddColumn(list, 1, u"Disk size", 50);
        AddColumn(list, 2, u"Required", 50);
        const char16_t* rows[][3] = {{u"C:", u"100 GB", u"12 MB"}, {u"D:", u"2 TB", u"0 KB"}};
        for (int row = 0; row < 2; ++row)
        {
            LVITEMW item{};
            item.mask = LVIF_TEXT | LVIF_PARAM;
            item.iItem = row;
            item.pszText = const_cast<LPWSTR>(rows[row][0]);
            // The data is 100 for "C:" and 101 for "D:", numbers that cannot be mistaken for the
            // row indexes 0 and 1 in a notice.
            item.lParam = 100 + row;
            ASSERT_EQ(ListView_InsertItem(list, &item), row);
            for (int sub = 1; sub < 3; ++sub)
            {
                // LVM_SETITEMTEXTW takes the row from wParam, so the structure carries only the
                // column and the text and needs no mask.
                LVITEMW text{};
                text.iSubItem = sub;
                text.pszText = const_cast<LPWSTR>(rows[row][sub]);
                ASSERT_TRUE(SendMessageW(list, LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&text)));
            }
        }
        // Filling the list has already sent notices. They are dropped here so that a test sees
        // only what it causes itself.
        g_notices.clear();
    }
    // Destroying the parent takes its child windows along, both the fixture's list and a further
    // one that a test made with Make.
    void TearDown() override { DestroyWindow(parent); }

    // Tests depend on this size: the column widths are expected to add up to 300, and a click at y
    // = 190 must fall inside the window but below the rows. For a child window the menu argument
    // is its control id.
    HWND Make(DWORD style) const
    {
        return CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | WS_VISIBLE | style, 0, 0, 300, 200, parent,
                               reinterpret_cast<HMENU>(9), nullptr, nullptr);
    }
    // The function returns void because ASSERT_EQ leaves it with a plain return. A failure here is
    // recorded but does not by itself stop the caller.
    static void AddColumn(HWND target, int at, const char16_t* text, int width)
    {
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        column.pszText = const_cast<LPWSTR>(text);
        column.cx = width;
        column.iSubItem = at;
        ASSERT_EQ(ListView_InsertColumn(target, at, &column), at);
    }
    // The buffer starts zeroed, so a read that writes nothing comes back as an empty string. It
    // holds 63 characters and the terminator.
    std::u16string Text(int item, int subItem = 0) const
    {
        char16_t buffer[64] = {};
        LVITEMW info{};
        info.iSubItem = subItem;
        info.pszText = buffer;
        info.cchTextMax = 64;
        SendMessageW(list, LVM_GETITEMTEXTW, item, reinterpret_cast<LPARAM>(&info));
        return buffer;
    }
    // The mask always names both bits, so a bit missing from `state` is cleared rather than left
    // alone; passing 0 would remove selection and focus.
    void Select(int item, UINT state = LVIS_SELECTED | LVIS_FOCUSED) const
    {
        LVITEMW info{};
        info.state = state;
        info.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageW(list, LVM_SETITEMSTATE, item, reinterpret_cast<LPARAM>(&info));
    }

    HWND parent = nullptr;
    HWND list = nullptr;
};

}  // namespace

TEST_F(ListView, ColumnsSubItemsAndAutosize)
{
    EXPECT_EQ(ListView_GetItemCount(list), 2);
    EXPECT_EQ(Text(1, 0), u"D:");
    EXPECT_EQ(Text(0, 2), u"12 MB");
    EXPECT_EQ(Text(0, 5), u"") << "a column that is not there reads empty";
    LVITEMW data{};
    data.mask = LVIF_PARAM;
    data.iItem = 1;
    // Unlike the text messages, LVM_GETITEMW finds the row through iItem in the structure, and
    // wParam stays 0.
    ASSERT_TRUE(SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&data)));
    EXPECT_EQ(data.lParam, 101);

    // Autosize fits the widest text; with the header, the header's text counts too, and the last
    // column fills the rest of the client area.
    ASSERT_TRUE(ListView_SetColumnWidth(list, 1, LVSCW_AUTOSIZE));
    // The width that fits "100 GB" and "2 TB", kept to compare with the width after a longer text
    // is stored.
    const int fitted = ListView_GetColumnWidth(list, 1);
    LVITEMW longer{};
    longer.iSubItem = 1;
    longer.pszText = const_cast<LPWSTR>(u"100 GB and then some");
    SendMessageW(list, LVM_SETITEMTEXTW, 0, reinterpret_cast<LPARAM>(&longer));
    ASSERT_TRUE(ListView_SetColumnWidth(list, 1, LVSCW_AUTOSIZE));
    EXPECT_GT(ListView_GetColumnWidth(list, 1), fitted);
    ListView_SetColumnWidth(list, 0, LVSCW_AUTOSIZE);
    const int narrow = ListView_GetColumnWidth(list, 0);
    ListView_SetColumnWidth(list, 0, LVSCW_AUTOSIZE_USEHEADER);
    EXPECT_GT(ListView_GetColumnWidth(list, 0), narrow) << "\"Volume\" is wider than \"C:\"";
    // Being last, this column should take what the other two leave: 300 minus their widths,
    // whatever the font makes of them.
    ASSERT_TRUE(ListView_SetColumnWidth(list, 2, LVSCW_AUTOSIZE_USEHEADER));
    EXPECT_EQ(ListView_GetColumnWidth(list, 0) + ListView_GetColumnWidth(list, 1) +
                  ListView_GetColumnWidth(list, 2),
              300);
    // The columns are 0 to 2, so 3 is the first index that does not exist.
    EXPECT_FALSE(ListView_SetColumnWidth(list, 3, 10));

    // The header is a window of its own, absent with LVS_NOCOLUMNHEADER; rows start below it.
    const HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(GetParent(header), list);
    EXPECT_EQ(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0), 3);
    const HWND bare = Make(LVS_REPORT | LVS_NOCOLUMNHEADER);
    EXPECT_EQ(SendMessageW(bare, LVM_GETHEADER, 0, 0), 0);
    AddColumn(bare, 0, u"only", 100);
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.pszText = const_cast<LPWSTR>(u"x");
    ListView_InsertItem(bare, &item);
    // On entry `left` says which rectangle is wanted; the message then overwrites the whole
    // structure with the answer.
    RECT withHeader{.left = LVIR_BOUNDS, .top = 0, .right = 0, .bottom = 0};
    RECT without{.left = LVIR_BOUNDS, .top = 0, .right = 0, .bottom = 0};
    SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&withHeader));
    SendMessageW(bare, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&without));
    EXPECT_EQ(without.top, 0);
    RECT headerRect{};
    GetClientRect(header, &headerRect);
    // The header's client height is the offset of the first row, so nothing here depends on a
    // fixed header height.
    EXPECT_EQ(withHeader.top, headerRect.bottom);
}

TEST_F(ListView, SingleSelectionNotifiesWithStatesAndData)
{
    Select(0);
    // Selection and focus change together in one request, which must give one pair of notices and
    // not a pair for each bit.
    ASSERT_EQ(g_notices.size(), 2u);
    EXPECT_EQ(g_notices[0].code, LVN_ITEMCHANGING);
    EXPECT_EQ(g_notices[1].code, LVN_ITEMCHANGED);
    EXPECT_EQ(g_notices[1].item, 0);
    EXPECT_EQ(g_notices[1].newState, static_cast<UINT>(LVIS_SELECTED | LVIS_FOCUSED));
    EXPECT_EQ(g_notices[1].oldState, 0u);
    EXPECT_EQ(g_notices[1].changed, static_cast<UINT>(LVIF_STATE));
    EXPECT_EQ(g_notices[1].data, 100);

    g_notices.clear();
    Select(1);
    // The first item gives up selection and focus before the second takes them.
    std::vector<std::pair<int, UINT>> changed;
    // The "changing" notices are skipped, which leaves just the completed changes in their order.
    for (const Notice& notice : g_notices)
    {
        if (notice.code == LVN_ITEMCHANGED)
        {
            changed.emplace_back(notice.item, notice.newState);
        }
    }
    EXPECT_EQ(changed, (std::vector<std::pair<int, UINT>>{{0, 0}, {1, LVIS_SELECTED | LVIS_FOCUSED}}));
    // Starting from -1 searches from before the first item, so row 0 is included.
    EXPECT_EQ(ListView_GetNextItem(list, -1, LVNI_SELECTED), 1);
    EXPECT_EQ(SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0), 1);

    // A non-zero answer to LVN_ITEMCHANGING keeps the state.
    g_changingAnswer = 1;
    // Item 1 is selected at this point. The parent refuses the change, so asking for item 0 must
    // leave item 1 selected.
    Select(0);
    EXPECT_EQ(ListView_GetNextItem(list, -1, LVNI_SELECTED), 1);
    g_changingAnswer = 0;

    // Clicks select; a click on nothing clears.
    RECT label{.left = LVIR_LABEL, .top = 0, .right = 0, .bottom = 0};
    SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&label));
    SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(label.left + 2, label.top + 2));
    EXPECT_EQ(ListView_GetNextItem(list, -1, LVNI_SELECTED), 0);
    // The click gave item 0 the focus as well, and the arrow key moves from there to item 1.
    SendMessageW(list, WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(ListView_GetNextItem(list, -1, LVNI_SELECTED), 1);
    SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 190));
    EXPECT_EQ(ListView_GetNextItem(list, -1, LVNI_SELECTED), -1);

    LVHITTESTINFO hit{};
    // Column 0 is 60 wide and column 1 is 50, so a point 70 to the right of the label's start is
    // meant to land in column 1 of the first row.
    hit.pt = POINT{label.left + 70, label.top + 2};
    EXPECT_EQ(SendMessageW(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), -1)
        << "past the label without full-row selection";
    // wParam is the mask of style bits to change and lParam their new values.
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    EXPECT_EQ(SendMessageW(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 0);
    EXPECT_EQ(hit.iSubItem, 1);
}

TEST_F(ListView, InsertingAndDeletingNotify)
{
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = 1;
    item.pszText = const_cast<LPWSTR>(u"E:");
    item.lParam = 102;
    // Inserting at 1 pushes "D:" from row 1 to row 2, so the data in row order becomes 100, 102,
    // 101.
    ASSERT_EQ(ListView_InsertItem(list, &item), 1);
    ASSERT_FALSE(g_notices.empty());
    EXPECT_EQ(g_notices[0].code, LVN_INSERTITEM);
    EXPECT_EQ(g_notices[0].item, 1);
    EXPECT_EQ(Text(2), u"D:");
    LVFINDINFOW find{};
    find.flags = LVFI_STRING;
    // The stored text is "E:", so a match shows that the search ignores case.
    find.psz = u"e:";
    EXPECT_EQ(SendMessageW(list, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)), 1);

    g_notices.clear();
    ASSERT_TRUE(ListView_DeleteAllItems(list));
    std::vector<LPARAM> deleted;
    for (const Notice& notice : g_notices)
    {
        if (notice.code == LVN_DELETEITEM)
        {
            deleted.push_back(notice.data);
        }
    }
    EXPECT_EQ(g_notices.front().code, LVN_DELETEALLITEMS);
    // The items are reported in row order, each with its own data, which is how an owner can free
    // what lParam refers to.
    EXPECT_EQ(deleted, (std::vector<LPARAM>{100, 102, 101}));
    EXPECT_EQ(ListView_GetItemCount(list), 0);
    EXPECT_FALSE(ListView_DeleteItem(list, 0));
}

TEST_F(ListView, LabelEditingEndsWithTheParentsAnswer)
{
    const HWND edit = ListView_EditLabel(list, 1);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(reinterpret_cast<HWND>(SendMessageW(list, LVM_GETEDITCONTROL, 0, 0)), edit);
    SetWindowTextW(edit, u"Data");
    // The key goes straight to the edit control. Return must commit the text and destroy that
    // control before SendMessageW comes back, which the next check relies on.
    SendMessageW(edit, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_FALSE(IsWindow(edit));
    // Starting the edit also asks the parent, but ParentProcedure answers unlisted codes with 0
    // without recording them, so one notice remains.
    ASSERT_EQ(g_notices.size(), 1u);
    EXPECT_EQ(g_notices[0].code, LVN_ENDLABELEDITW);
    EXPECT_EQ(g_notices[0].text, u"Data");
    EXPECT_EQ(g_notices[0].data, 101);
    EXPECT_EQ(Text(1), u"Data");

    // Refused by the parent, or cancelled with Escape: the text stays.
    g_notices.clear();
    g_endEditAnswer = FALSE;
    HWND again = ListView_EditLabel(list, 1);
    SetWindowTextW(again, u"Refused");
    SendMessageW(again, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_EQ(Text(1), u"Data");
    // Accepting again here makes the Escape the only possible reason for the text to stay in the
    // next step.
    g_endEditAnswer = TRUE;
    again = ListView_EditLabel(list, 1);
    SetWindowTextW(again, u"Dropped");
    SendMessageW(again, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(Text(1), u"Data");
    // One notice from the refused edit and one from the cancelled edit.
    ASSERT_EQ(g_notices.size(), 2u);
    EXPECT_EQ(g_notices[1].text, u"<null>");
}
