// The test driver clicks tree and list items on a window thread of their own, as the mouse would.
#include <gtest/gtest.h>

#include <future>

#include "commctrl.h"
#include "user/TestDriver.h"
#include "user/TestDriverControls.h"
#include "windows.h"

namespace
{

namespace driver = winplatform::testdriver;

// Runs a frame with a tree and a list on a second thread and drives both from the test thread,
// checking what each click or key changed. RunFrame builds the controls, fulfils the promise and
// pumps messages, which is what lets the driver's queries be answered. Frame stores the newly
// selected tree item in this variable on the window thread; the test reads it only after Settle,
// when the click has been handled. A posted WM_CLOSE ends the pump, and the test then waits for
// the thread.
HTREEITEM g_clickedWithTheCaret = nullptr;

LRESULT CALLBACK Frame(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The code is checked before the cast because other notifications carry other structures
    // behind the same lParam.
    if (message == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == TVN_SELCHANGEDW)
    {
        g_clickedWithTheCaret = reinterpret_cast<NMTREEVIEWW*>(lParam)->itemNew.hItem;
    }
    if (message == WM_CLOSE)
    {
        // Makes GetMessageW return 0, which ends the loop in RunFrame.
        PostQuitMessage(0);
    }
    return DefWindowProcW(hWnd, message, wParam, lParam);
}

// A frame with a tree (Parent > Child, Other) and a two-item list, pumped until closed.
void RunFrame(std::promise<void>& ready)
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Frame;
    wc.lpszClassName = u"DriverFrame";
    RegisterClassExW(&wc);
    const HWND frame = CreateWindowExW(0, u"DriverFrame", u"Driven", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                       600, 400, nullptr, nullptr, nullptr, nullptr);
    // Top-level items get an expand button only with TVS_LINESATROOT beside TVS_HASBUTTONS; the
    // test's click on Parent's button depends on both.
    const HWND tree =
        CreateWindowExW(0, WC_TREEVIEWW, u"", WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_LINESATROOT, 0, 0,
                        250, 300, frame, reinterpret_cast<HMENU>(1), nullptr, nullptr);
    // Clicking an item's icon needs an image list to take the size from.
    const HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 1, 1);
    TreeView_SetImageList(tree, images, TVSIL_NORMAL);
    TVINSERTSTRUCTW insert{};
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT;
    insert.hParent = TVI_ROOT;
    insert.item.pszText = const_cast<LPWSTR>(u"Parent");
    // The returned handle becomes the next parent, so Child goes under Parent; hParent must be set
    // back to the root before Other is inserted.
    insert.hParent = TreeView_InsertItem(tree, &insert);
    insert.item.pszText = const_cast<LPWSTR>(u"Child");
    TreeView_InsertItem(tree, &insert);
    insert.hParent = TVI_ROOT;
    insert.item.pszText = const_cast<LPWSTR>(u"Other");
    TreeView_InsertItem(tree, &insert);

    const HWND list =
        CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL, 300, 0, 250,
                        300, frame, reinterpret_cast<HMENU>(2), nullptr, nullptr);
    LVCOLUMNW column{};
    column.mask = LVCF_WIDTH;
    column.cx = 200;
    ListView_InsertColumn(list, 0, &column);
    for (const char16_t* text : {u"first", u"second"})
    {
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        // The current count as index appends: 0 for the first text, 1 for the second.
        item.iItem = ListView_GetItemCount(list);
        item.pszText = const_cast<LPWSTR>(text);
        ListView_InsertItem(list, &item);
    }
    // Signalled only once both controls are filled, so the test cannot search a half-built frame.
    ready.set_value();
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
    {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    DestroyWindow(frame);
    // A tree view does not destroy its normal image list, so its creator does.
    ImageList_Destroy(images);
}

}  // namespace

TEST(TestDriverControls, ClicksTreeAndListItemsWhereTheUserWould)
{
    std::promise<void> ready;
    // The async policy forces a real thread; a deferred call would not start before get(), and the
    // wait below would never end.
    auto ui = std::async(std::launch::async, [&] { RunFrame(ready); });
    ready.get_future().wait();
    const HWND frame = driver::WaitFor({.className = u"DriverFrame", .text = u"Driven"});
    const HWND tree = driver::Find({.className = u"SysTreeView32", .within = frame});
    const HWND list = driver::Find({.className = u"SysListView32", .within = frame});
    ASSERT_NE(tree, nullptr);
    ASSERT_NE(list, nullptr);

    // Counts Child too, although its parent is still collapsed.
    EXPECT_EQ(driver::TreeItems(tree).size(), 3u);
    const HTREEITEM parent = driver::FindTreeItem(tree, u"Parent");
    const HTREEITEM child = driver::FindTreeItem(tree, u"Child");
    const HTREEITEM other = driver::FindTreeItem(tree, u"Other");
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(driver::FindTreeItem(tree, u"Missing"), nullptr);
    EXPECT_FALSE(driver::ClickTreeItem(tree, child)) << "hidden under a collapsed parent";

    ASSERT_TRUE(driver::ClickTreeItem(tree, parent, driver::TreeItemPart::Button));
    // The expansion must be handled before Child is clicked, since until then Child has no
    // rectangle to click.
    ASSERT_TRUE(driver::Settle(tree));
    ASSERT_TRUE(driver::ClickTreeItem(tree, child));
    ASSERT_TRUE(driver::Settle(tree));
    EXPECT_EQ(driver::SelectedTreeItem(tree), child);
    // PressKey sends to the thread's focus window, so the arrow key below relies on the click
    // having moved the focus here.
    EXPECT_EQ(driver::FocusOf(tree), tree);
    ASSERT_TRUE(driver::ClickTreeItem(tree, other, driver::TreeItemPart::Icon));
    ASSERT_TRUE(driver::Settle(tree));
    EXPECT_EQ(driver::SelectedTreeItem(tree), other);
    EXPECT_EQ(g_clickedWithTheCaret, other);
    // The visible order is Parent, Child, Other, so Up from Other reaches Child; with Parent
    // collapsed it would reach Parent.
    ASSERT_TRUE(driver::PressKey(tree, VK_UP));
    ASSERT_TRUE(driver::Settle(tree));
    EXPECT_EQ(driver::TreeItemText(tree, driver::SelectedTreeItem(tree)), u"Child");

    EXPECT_EQ(driver::ListItemCount(list), 2);
    EXPECT_EQ(driver::FindListItem(list, u"second"), 1);
    ASSERT_TRUE(driver::ClickListItem(list, 1));
    ASSERT_TRUE(driver::Settle(list));
    EXPECT_EQ(driver::SelectedListItem(list), 1);
    EXPECT_EQ(driver::ListItemText(list, driver::SelectedListItem(list)), u"second");
    // The list holds indexes 0 and 1, so the request for item 5's rectangle fails and nothing is
    // clicked.
    EXPECT_FALSE(driver::ClickListItem(list, 5));

    PostMessageW(frame, WM_CLOSE, 0, 0);
    // Waits for the window thread, which holds a reference to the local promise.
    ui.get();
}
