// The tree view: navigation over a small tree, the caret and its vetoable notifications, deleting,
// expanding, the layout seen through rectangles and hit tests, keyboard and mouse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "commctrl.h"
#include "windows.h"

namespace
{

// Drives a real tree view control through its messages and checks what it answers and what it
// tells its parent. The fixture builds a parent window and a six-item tree for each test;
// ParentProcedure turns WM_NOTIFY messages into Notice records in g_notices and answers with the
// two global values that let a test refuse a caret change or a click. A test acts through the
// TreeView macros or raw messages, then compares item texts, states, rectangles and the recorded
// notices. Because the recorder is global, SetUp resets it and tests clear it again before a step
// whose notices they count.
struct Notice
{
    UINT code = 0;
    HTREEITEM oldItem = nullptr;
    HTREEITEM newItem = nullptr;
    LPARAM oldData = 0;
    UINT action = 0;
};

// Holds the notices in order of arrival, so an index into it also asserts the order. It is global
// because a window procedure gets no pointer to the fixture.
std::vector<Notice> g_notices;
// Returned for TVN_SELCHANGINGW: 0 lets the caret move, non-zero vetoes it.
LRESULT g_selChangingAnswer = 0;
// Returned for NM_CLICK: non-zero tells the tree that the parent has dealt with the click, so the
// caret stays.
LRESULT g_clickAnswer = 0;

// Records a notice before answering it, so a vetoed change still shows up in g_notices. Messages
// other than WM_NOTIFY go to DefWindowProcW.
LRESULT CALLBACK ParentProcedure(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NOTIFY)
    {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        // Other codes carry smaller or different structures behind the NMHDR, so only the code is
        // kept and the remaining fields stay at their null defaults.
        Notice notice{header->code};
        if (header->code == TVN_SELCHANGINGW || header->code == TVN_SELCHANGEDW ||
            header->code == TVN_DELETEITEMW || header->code == TVN_ITEMEXPANDINGW ||
            header->code == TVN_ITEMEXPANDEDW)
        {
            // The cast is valid only for the codes tested above: their structure is an
            // NMTREEVIEWW, which begins with the NMHDR.
            const auto* info = reinterpret_cast<const NMTREEVIEWW*>(lParam);
            notice = Notice{header->code, info->itemOld.hItem, info->itemNew.hItem, info->itemOld.lParam,
                            info->action};
        }
        // Focus notices depend on window activation rather than on the step under test, and would
        // upset the exact sizes and indexes the tests check.
        if (header->code != NM_SETFOCUS && header->code != NM_KILLFOCUS)
        {
            g_notices.push_back(notice);
        }
        if (header->code == TVN_SELCHANGINGW)
        {
            return g_selChangingAnswer;
        }
        if (header->code == NM_CLICK)
        {
            return g_clickAnswer;
        }
        return 0;
    }
    return DefWindowProcW(hWnd, message, wParam, lParam);
}

// A parent with a tree view:
//   A
//     A1
//     A2
//       A2a
//   B
//   C
// with A expanded; each item's data is its place in that list (1..6).
class TreeView : public ::testing::Test
{
protected:
    // Leaves the same starting state for each test: A expanded, A2 collapsed, no caret and no
    // recorded notices. The visible rows are therefore A, A1, A2, B, C.
    void SetUp() override
    {
        g_notices.clear();
        g_selChangingAnswer = 0;
        g_clickAnswer = 0;
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = ParentProcedure;
        wc.lpszClassName = u"TreeParent";
        // The result is ignored on purpose: the class is not unregistered in TearDown, so a later
        // test in the same process gets 0 here and uses the class already registered.
        RegisterClassExW(&wc);
        parent = CreateWindowExW(0, u"TreeParent", u"", WS_OVERLAPPEDWINDOW, 0, 0, 400, 400, nullptr, nullptr,
                                 nullptr, nullptr);
        // Without a border style the client area is the full 200 by 100, which the hit test points
        // and the scrolling limits rely on. For a child window the menu argument is its id, here
        // 42.
        tree = CreateWindowExW(
            0, WC_TREEVIEWW, u"",
            WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS, 0, 0,
            200, 100, parent, reinterpret_cast<HMENU>(42), nullptr, nullptr);
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs with a null
        // tree.
        ASSERT_NE(tree, nullptr);
        a = Insert(u"A", TVI_ROOT, 1);
        a1 = Insert(u"A1", a, 2);
        a2 = Insert(u"A2", a, 3);
        a2a = Insert(u"A2a", a2, 4);
        b = Insert(u"B", TVI_ROOT, 5);
        c = Insert(u"C", TVI_ROOT, 6);
        TreeView_Expand(tree, a, TVE_EXPAND);
        // Drops the notices from building and expanding, so a test can count from zero.
        g_notices.clear();
    }
    // Destroying the parent destroys its child, the tree, as well.
    void TearDown() override { DestroyWindow(parent); }

    // Adds one item with text and data and returns its handle. With the default TVI_LAST the call
    // order is the sibling order; TVI_FIRST or a sibling's handle places the item elsewhere.
    HTREEITEM Insert(const char16_t* text, HTREEITEM under, LPARAM data, HTREEITEM after = TVI_LAST)
    {
        TVINSERTSTRUCTW insert{};
        insert.hParent = under;
        insert.hInsertAfter = after;
        insert.item.mask = TVIF_TEXT | TVIF_PARAM;
        insert.item.pszText = const_cast<LPWSTR>(text);
        insert.item.lParam = data;
        return TreeView_InsertItem(tree, &insert);
    }
    std::u16string Text(HTREEITEM item) const
    {
        char16_t buffer[64] = {};
        TVITEMW info{};
        info.mask = TVIF_TEXT;
        info.hItem = item;
        info.pszText = buffer;
        info.cchTextMax = 64;
        return TreeView_GetItem(tree, &info) ? std::u16string(buffer) : u"<none>";
    }
    std::u16string Caret() const
    {
        const HTREEITEM item = TreeView_GetSelection(tree);
        return item ? Text(item) : u"<none>";
    }

public:
    // These members must be public: the tests form pointers such as &TreeView::a, and C++ does not
    // let a derived test class name a protected member that way.
    HWND parent = nullptr;
    HWND tree = nullptr;
    HTREEITEM a{}, a1{}, a2{}, a2a{}, b{}, c{};
};

}  // namespace

TEST_F(TreeView, EveryNavigationCode)
{
    // One query: the relation asked for, the item it starts from and the text expected. The start
    // is a pointer to member, so the table can name an item without holding its handle; a null one
    // passes a null item.
    struct Case
    {
        UINT code;
        HTREEITEM TreeView::*from;
        const char16_t* expected;
    };
    HTREEITEM TreeView::*none = nullptr;
    // Gives the caret and the drop highlight different items, so the last two rows of the table
    // can tell TVGN_CARET (A2) from TVGN_DROPHILITE (B).
    TreeView_SelectItem(tree, a2);
    TreeView_Select(tree, b, TVGN_DROPHILITE);
    const Case cases[] = {
        {TVGN_ROOT, none, u"A"},
        {TVGN_NEXT, &TreeView::a, u"B"},
        {TVGN_NEXT, &TreeView::c, u"<none>"},
        {TVGN_PREVIOUS, &TreeView::a2, u"A1"},
        {TVGN_PREVIOUS, &TreeView::a, u"<none>"},
        {TVGN_PARENT, &TreeView::a2a, u"A2"},
        {TVGN_PARENT, &TreeView::b, u"<none>"},
        {TVGN_CHILD, &TreeView::a, u"A1"},
        {TVGN_CHILD, &TreeView::a1, u"<none>"},
        {TVGN_CHILD, none, u"A"},
        {TVGN_FIRSTVISIBLE, none, u"A"},
        {TVGN_NEXTVISIBLE, &TreeView::a2, u"B"},  // A2 is collapsed: A2a does not show
        {TVGN_NEXTVISIBLE, &TreeView::a2a, u"<none>"},
        {TVGN_PREVIOUSVISIBLE, &TreeView::b, u"A2"},
        {TVGN_PREVIOUSVISIBLE, &TreeView::a, u"<none>"},
        {TVGN_LASTVISIBLE, none, u"C"},
        {TVGN_DROPHILITE, none, u"B"},
        {TVGN_CARET, none, u"A2"},
    };
    for (const Case& test : cases)
    {
        const HTREEITEM from = test.from ? this->*test.from : nullptr;
        const HTREEITEM found = TreeView_GetNextItem(tree, from, test.code);
        EXPECT_EQ(found ? Text(found) : u"<none>", test.expected) << "code " << test.code;
    }
    // The count covers hidden items too: five visible rows plus A2a under the collapsed A2.
    EXPECT_EQ(TreeView_GetCount(tree), 6u);
    EXPECT_EQ(SendMessageW(tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(b), TVIS_DROPHILITED),
              TVIS_DROPHILITED);

    // An item of another tree is refused everywhere.
    const HWND other =
        CreateWindowExW(0, WC_TREEVIEWW, u"", WS_CHILD, 0, 0, 10, 10, parent, nullptr, nullptr, nullptr);
    TVINSERTSTRUCTW insert{};
    insert.hParent = TVI_ROOT;
    insert.hInsertAfter = TVI_LAST;
    const HTREEITEM stranger = TreeView_InsertItem(other, &insert);
    ASSERT_NE(stranger, nullptr);
    EXPECT_EQ(TreeView_GetNextItem(tree, stranger, TVGN_NEXT), nullptr);
    EXPECT_EQ(Text(stranger), u"<none>");
    EXPECT_FALSE(TreeView_SelectItem(tree, stranger));
    EXPECT_FALSE(TreeView_DeleteItem(tree, stranger));
    EXPECT_FALSE(TreeView_Expand(tree, stranger, TVE_EXPAND));
    insert.hParent = stranger;
    // A foreign handle is refused as a parent as well; the count of 1 below shows that the other
    // tree was not changed by the attempts.
    EXPECT_EQ(TreeView_InsertItem(tree, &insert), nullptr);
    EXPECT_EQ(TreeView_GetCount(other), 1u);
    DestroyWindow(other);
}

TEST_F(TreeView, ItemsKeepTextImagesStatesAndOrder)
{
    const HTREEITEM first = Insert(u"first", TVI_ROOT, 7, TVI_FIRST);
    // A sibling's handle as the insertion point puts the new item right behind it, so the roots
    // now run first, A, after A, B, C.
    const HTREEITEM middle = Insert(u"after A", TVI_ROOT, 8, a);
    EXPECT_EQ(TreeView_GetRoot(tree), first);
    EXPECT_EQ(TreeView_GetNextSibling(tree, a), middle);
    TVITEMW item{};
    item.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_STATE;
    item.hItem = b;
    item.iImage = 3;
    item.iSelectedImage = 4;
    // TVIS_SELECTED is put in both state and mask to show that setting an item's state cannot
    // select it: the read below must come back without that bit.
    item.state = TVIS_BOLD | INDEXTOSTATEIMAGEMASK(2) | TVIS_SELECTED;
    item.stateMask = TVIS_BOLD | TVIS_STATEIMAGEMASK | TVIS_SELECTED;
    ASSERT_TRUE(TreeView_SetItem(tree, &item));
    TVITEMW read{};
    read.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_STATE | TVIF_PARAM | TVIF_CHILDREN;
    read.hItem = b;
    // Asks for all the low state bits, so an unexpected one would make the comparison fail.
    read.stateMask = 0xFFFF;
    ASSERT_TRUE(TreeView_GetItem(tree, &read));
    EXPECT_EQ(read.iImage, 3);
    EXPECT_EQ(read.iSelectedImage, 4);
    EXPECT_EQ(read.state, static_cast<UINT>(TVIS_BOLD | INDEXTOSTATEIMAGEMASK(2)))
        << "the caret's bit belongs to the caret";
    // The data set at insertion survives, because the mask given to TreeView_SetItem did not name
    // TVIF_PARAM.
    EXPECT_EQ(read.lParam, 5);
    EXPECT_EQ(read.cChildren, 0);
    read.hItem = a;
    ASSERT_TRUE(TreeView_GetItem(tree, &read));
    // cChildren is a yes or no flag, not a count: A has two children and still answers 1.
    EXPECT_EQ(read.cChildren, 1);
    EXPECT_EQ(read.state & TVIS_EXPANDED, static_cast<UINT>(TVIS_EXPANDED));

    // A text longer than the buffer is cut with its terminator.
    char16_t small[3] = {u'x', u'x', u'x'};
    TVITEMW text{};
    text.mask = TVIF_TEXT;
    text.hItem = middle;
    text.pszText = small;
    // The size counts the terminator: of "after A" two characters fit, and the third place, filled
    // with x beforehand, must become 0.
    text.cchTextMax = 3;
    ASSERT_TRUE(TreeView_GetItem(tree, &text));
    EXPECT_EQ(std::u16string(small), u"af");
}

TEST_F(TreeView, CaretNotifiesAndAVetoKeepsTheOldItem)
{
    ASSERT_TRUE(TreeView_SelectItem(tree, a1));
    // One change gives exactly two notices, the question before it and the report after it. The
    // old item is null because SetUp leaves no caret.
    ASSERT_EQ(g_notices.size(), 2u);
    EXPECT_EQ(g_notices[0].code, TVN_SELCHANGINGW);
    EXPECT_EQ(g_notices[0].oldItem, nullptr);
    EXPECT_EQ(g_notices[0].newItem, a1);
    EXPECT_EQ(g_notices[1].code, TVN_SELCHANGEDW);
    EXPECT_EQ(g_notices[1].newItem, a1);
    EXPECT_EQ(SendMessageW(tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(a1), TVIS_SELECTED),
              TVIS_SELECTED);

    g_notices.clear();
    g_selChangingAnswer = 1;
    EXPECT_FALSE(TreeView_SelectItem(tree, b));
    // After a veto only the question was sent, with no TVN_SELCHANGEDW, and the caret is still on
    // A1.
    ASSERT_EQ(g_notices.size(), 1u);
    EXPECT_EQ(g_notices[0].oldItem, a1);
    EXPECT_EQ(g_notices[0].newItem, b);
    EXPECT_EQ(Caret(), u"A1");

    // Selecting a hidden item shows it; null clears the caret.
    g_selChangingAnswer = 0;
    // A2a sits under the collapsed A2, so the tree has to expand A2 for the caret to show.
    ASSERT_TRUE(TreeView_SelectItem(tree, a2a));
    EXPECT_EQ(SendMessageW(tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(a2), TVIS_EXPANDED),
              TVIS_EXPANDED);
    ASSERT_TRUE(TreeView_SelectItem(tree, nullptr));
    EXPECT_EQ(Caret(), u"<none>");
    EXPECT_EQ(SendMessageW(tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(a2a), TVIS_SELECTED), 0);

    // Collapsing over the caret moves it up to the collapsed item.
    TreeView_SelectItem(tree, a2a);
    // Collapsing A hides both A2 and A2a. The caret goes to A, the item collapsed, and not to its
    // nearer parent A2.
    ASSERT_TRUE(TreeView_Expand(tree, a, TVE_COLLAPSE));
    EXPECT_EQ(Caret(), u"A");
}

TEST_F(TreeView, DeletingNotifiesEveryItemOnceWithItsData)
{
    TreeView_SelectItem(tree, a2);
    // Selecting A2 has recorded notices of its own, which must not mix with those of the deletion.
    g_notices.clear();
    ASSERT_TRUE(TreeView_DeleteItem(tree, a2));
    std::vector<LPARAM> deleted;
    // Deleting the caret item also moves the caret, which may notify, so the loop picks out the
    // deletions alone.
    for (const Notice& notice : g_notices)
    {
        if (notice.code == TVN_DELETEITEMW)
        {
            deleted.push_back(notice.oldData);
        }
    }
    // A2a carries 4 and A2 carries 3. Children come first, so a program freeing its data can still
    // rely on the parent's while it handles a child's.
    EXPECT_EQ(deleted, (std::vector<LPARAM>{4, 3})) << "children first";
    EXPECT_EQ(Caret(), u"A1") << "the caret moves to a sibling";
    EXPECT_EQ(TreeView_GetCount(tree), 4u);

    g_notices.clear();
    ASSERT_TRUE(TreeView_DeleteAllItems(tree));
    deleted.clear();
    for (const Notice& notice : g_notices)
    {
        // Stricter than the loop above: clearing the whole tree may send nothing but deletions,
        // although the caret is on A1 at that moment.
        ASSERT_EQ(notice.code, TVN_DELETEITEMW);
        deleted.push_back(notice.oldData);
    }
    // Sorting leaves the order of this deletion open; only that each of the four remaining items
    // is reported once matters.
    std::sort(deleted.begin(), deleted.end());
    EXPECT_EQ(deleted, (std::vector<LPARAM>{1, 2, 5, 6}));
    EXPECT_EQ(TreeView_GetCount(tree), 0u);
    EXPECT_EQ(TreeView_GetRoot(tree), nullptr);
    EXPECT_EQ(Caret(), u"<none>");
}

TEST_F(TreeView, ExpandingNotifiesUntilExpandedOnce)
{
    // A2 is used because it has not been expanded yet; SetUp has already expanded A, whose next
    // expansion would be silent.
    ASSERT_TRUE(TreeView_Expand(tree, a2, TVE_EXPAND));
    ASSERT_EQ(g_notices.size(), 2u);
    EXPECT_EQ(g_notices[0].code, TVN_ITEMEXPANDINGW);
    EXPECT_EQ(g_notices[0].action, static_cast<UINT>(TVE_EXPAND));
    EXPECT_EQ(g_notices[1].code, TVN_ITEMEXPANDEDW);
    EXPECT_EQ(TreeView_GetNextItem(tree, a2, TVGN_NEXTVISIBLE), a2a);
    EXPECT_FALSE(TreeView_Expand(tree, b, TVE_EXPAND)) << "no children";
    // The toggle collapses A2, so the next visible row after it is B again. Collapsing does not
    // make the tree forget that A2 was expanded once.
    ASSERT_TRUE(TreeView_Expand(tree, a2, TVE_TOGGLE));
    EXPECT_EQ(TreeView_GetNextItem(tree, a2, TVGN_NEXTVISIBLE), b);
    g_notices.clear();
    ASSERT_TRUE(TreeView_Expand(tree, a2, TVE_EXPAND));
    EXPECT_TRUE(g_notices.empty()) << "expanded once: the program's expand is silent";
}

TEST_F(TreeView, RectanglesHitTestsAndImageLists)
{
    const HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 1, 1);
    // The call returns the list set before, which is null for a new tree.
    EXPECT_EQ(TreeView_SetImageList(tree, images, TVSIL_NORMAL), nullptr);
    EXPECT_EQ(TreeView_GetImageList(tree, TVSIL_NORMAL), images);
    const int height = static_cast<int>(SendMessageW(tree, TVM_GETITEMHEIGHT, 0, 0));
    // A row must be tall enough for the 16 pixel images.
    EXPECT_GE(height, 16);
    const int indent = static_cast<int>(SendMessageW(tree, TVM_GETINDENT, 0, 0));

    // A1 is the second row, one level in below a root that has its own indent.
    RECT rect{};
    // TVM_GETITEMRECT takes the item's handle in the first bytes of the rectangle it fills, so the
    // handle must be copied in again before each call. TRUE asks for the label's rectangle, FALSE
    // for the whole row.
    std::memcpy(&rect, &a1, sizeof a1);
    ASSERT_TRUE(SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&rect)));
    EXPECT_EQ(rect.top, height);
    EXPECT_EQ(rect.bottom, 2 * height);
    // Two indents, one for the root level and one for A1's own, then the 16 pixel image and a gap
    // of 3 before the label.
    EXPECT_EQ(rect.left, 2 * indent + 16 + 3);
    EXPECT_GT(rect.right, rect.left);
    std::memcpy(&rect, &a2a, sizeof a2a);
    EXPECT_FALSE(SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&rect))) << "hidden";

    // A point, the part of the tree it should hit and the item expected there; a null member
    // pointer means no item.
    struct Case
    {
        POINT pt;
        UINT flags;
        HTREEITEM TreeView::*item;
    };
    HTREEITEM TreeView::*none = nullptr;
    // The x values follow from the label's left edge: 2 * indent + 4 is inside the image, + 22 is
    // past the 19 where the label starts. The point at y 95 needs the five visible rows to end by
    // then, so a row may be at most 19 high; y 150 lies under the 100 pixel client area.
    const Case cases[] = {
        {{2 * indent + 4, height + 2}, TVHT_ONITEMICON, &TreeView::a1},
        {{2 * indent + 22, height + 2}, TVHT_ONITEMLABEL, &TreeView::a1},
        {{150, height + 2}, TVHT_ONITEMRIGHT, &TreeView::a1},
        {{2, height + 2}, TVHT_ONITEMINDENT, &TreeView::a1},
        {{indent / 2, 2}, TVHT_ONITEMBUTTON, &TreeView::a},
        {{5, 95}, TVHT_NOWHERE, none},
        {{-1, 5}, TVHT_TOLEFT, none},
        {{5, 150}, TVHT_BELOW, none},
    };
    for (const Case& test : cases)
    {
        TVHITTESTINFO hit{};
        hit.pt = test.pt;
        const HTREEITEM found = TreeView_HitTest(tree, &hit);
        EXPECT_EQ(hit.flags, test.flags) << test.pt.x << "," << test.pt.y;
        EXPECT_EQ(found, test.item ? this->*test.item : nullptr) << test.pt.x << "," << test.pt.y;
    }
    // Detached before it is destroyed, so the tree does not keep the handle of a dead image list.
    TreeView_SetImageList(tree, nullptr, TVSIL_NORMAL);
    ImageList_Destroy(images);
}

TEST_F(TreeView, KeyboardAndMouse)
{
    SetFocus(tree);
    // Sends the key straight to the tree, so its effect is complete when the call returns and no
    // message loop is needed.
    auto key = [this](WPARAM vk) { SendMessageW(tree, WM_KEYDOWN, vk, 0); };
    key(VK_DOWN);
    EXPECT_EQ(Caret(), u"A") << "the first key takes the first item";
    key(VK_DOWN);
    key(VK_DOWN);
    EXPECT_EQ(Caret(), u"A2");
    key(VK_RIGHT);
    EXPECT_EQ(TreeView_GetNextItem(tree, a2, TVGN_NEXTVISIBLE), a2a) << "Right expands";
    key(VK_RIGHT);
    EXPECT_EQ(Caret(), u"A2a") << "then goes to the first child";
    key(VK_LEFT);
    EXPECT_EQ(Caret(), u"A2") << "Left goes to the parent";
    key(VK_LEFT);
    EXPECT_EQ(TreeView_GetNextItem(tree, a2, TVGN_NEXTVISIBLE), b) << "then collapses";
    key(VK_END);
    EXPECT_EQ(Caret(), u"C");
    key(VK_HOME);
    EXPECT_EQ(Caret(), u"A");
    const auto keyNotices = std::count_if(g_notices.begin(), g_notices.end(),
                                          [](const Notice& notice) { return notice.code == TVN_KEYDOWN; });
    // One TVN_KEYDOWN for each key sent: three Down, two Right, two Left, End and Home, including
    // those that only expand or collapse.
    EXPECT_EQ(keyNotices, 9);
    // Finds the first completed caret change, the one the first Down caused.
    const auto byKeyboard = std::find_if(g_notices.begin(), g_notices.end(),
                                         [](const Notice& notice) { return notice.code == TVN_SELCHANGEDW; });
    ASSERT_NE(byKeyboard, g_notices.end());
    EXPECT_EQ(byKeyboard->action, static_cast<UINT>(TVC_BYKEYBOARD));

    // A click on B's label: NM_CLICK first, then the caret moves by mouse; a non-zero answer to
    // NM_CLICK keeps it.
    RECT rect{};
    std::memcpy(&rect, &b, sizeof b);
    ASSERT_TRUE(SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&rect)));
    g_notices.clear();
    // The point lies 3 right of and 2 below the corner of B's label, inside the text and not on
    // the button or the indent.
    SendMessageW(tree, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(rect.left + 3, rect.top + 2));
    ASSERT_GE(g_notices.size(), 3u);
    EXPECT_EQ(g_notices[0].code, NM_CLICK);
    EXPECT_EQ(g_notices[1].code, TVN_SELCHANGINGW);
    EXPECT_EQ(g_notices[1].action, static_cast<UINT>(TVC_BYMOUSE));
    EXPECT_EQ(Caret(), u"B");
    g_clickAnswer = 1;
    std::memcpy(&rect, &c, sizeof c);
    SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&rect));
    // With the answer at 1 the same click on C leaves the caret on B.
    SendMessageW(tree, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(rect.left + 3, rect.top + 2));
    EXPECT_EQ(Caret(), u"B");
    // A click on a button toggles without moving the caret.
    const int indent = static_cast<int>(SendMessageW(tree, TVM_GETINDENT, 0, 0));
    // Half an indent across in the top row is A's button. A collapses, so B follows it directly; B
    // is outside A, so the caret has no reason to move up.
    SendMessageW(tree, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(indent / 2, 2));
    EXPECT_EQ(TreeView_GetNextItem(tree, a, TVGN_NEXTVISIBLE), b);
    EXPECT_EQ(Caret(), u"B");
}

TEST_F(TreeView, ScrollingKeepsTheFirstVisibleItem)
{
    // The tree shows 100 / height rows; six with A2 expanded.
    TreeView_Expand(tree, a2, TVE_EXPAND);
    // Asks for B, the fifth of six rows, as the top row, which may leave too few rows to fill the
    // window.
    ASSERT_TRUE(TreeView_Select(tree, b, TVGN_FIRSTVISIBLE));
    const HTREEITEM first = TreeView_GetNextItem(tree, nullptr, TVGN_FIRSTVISIBLE);
    const int shown = static_cast<int>(SendMessageW(tree, TVM_GETVISIBLECOUNT, 0, 0));
    // The last page stays full.
    const int expectedTop = std::max(0, 6 - shown);
    HTREEITEM expected = TreeView_GetRoot(tree);
    // Walks from the root to the row that should be on top. If five rows fit, 6 - 5 = 1 step leads
    // to A1; if all six fit, A stays on top.
    for (int i = 0; i < expectedTop; ++i)
    {
        expected = TreeView_GetNextItem(tree, expected, TVGN_NEXTVISIBLE);
    }
    EXPECT_EQ(first, expected);
    ASSERT_TRUE(TreeView_Select(tree, a, TVGN_FIRSTVISIBLE));
    EXPECT_EQ(TreeView_GetNextItem(tree, nullptr, TVGN_FIRSTVISIBLE), a);
    // Making C the caret scrolls it into view.
    TreeView_SelectItem(tree, c);
    RECT rect{};
    std::memcpy(&rect, &c, sizeof c);
    // FALSE asks for the whole row, which must lie inside the 100 pixel client area.
    ASSERT_TRUE(SendMessageW(tree, TVM_GETITEMRECT, FALSE, reinterpret_cast<LPARAM>(&rect)));
    EXPECT_GE(rect.top, 0);
    EXPECT_LE(rect.bottom, 100);

    // The wheel turns three rows a notch, as far as the last page: here two rows show of six.
    const int row = static_cast<int>(SendMessageW(tree, TVM_GETITEMHEIGHT, 0, 0));
    // Shrinks the tree to exactly two rows, so the highest top row is 6 - 2 = 4 whatever the row
    // height is.
    SetWindowPos(tree, nullptr, 0, 0, 200, 2 * row, SWP_NOMOVE | SWP_NOZORDER);
    ASSERT_TRUE(TreeView_Select(tree, a, TVGN_FIRSTVISIBLE));
    // The expected item for a scroll position: count visible rows below A, where 3 is A2a, 4 is B
    // and 1 is A1.
    const auto rowsDown = [&](int count)
    {
        HTREEITEM item = a;
        for (int i = 0; i < count; ++i)
        {
            item = TreeView_GetNextItem(tree, item, TVGN_NEXTVISIBLE);
        }
        return item;
    };
    // The wheel distance is a signed number in the high word, so the cast keeps its 16 bits; a
    // negative one scrolls down.
    SendMessageW(tree, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), 0);
    EXPECT_EQ(TreeView_GetNextItem(tree, nullptr, TVGN_FIRSTVISIBLE), rowsDown(3));
    SendMessageW(tree, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), 0);
    // A second notch would reach row 6 but stops at 4, the last full page.
    EXPECT_EQ(TreeView_GetNextItem(tree, nullptr, TVGN_FIRSTVISIBLE), rowsDown(4));
    SendMessageW(tree, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0);
    // Turning back starts from the stopped position, 4 - 3 = 1, and not from the 6 the two notches
    // add up to.
    EXPECT_EQ(TreeView_GetNextItem(tree, nullptr, TVGN_FIRSTVISIBLE), rowsDown(1));
}
