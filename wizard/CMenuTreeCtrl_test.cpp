// The menu tree control on a plain derived control: item objects, the special positions, menus
// dropped by mouse and keys, command routing and the image refresh.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "user/TestDriver.h"
#include "user/TestDriverControls.h"
#include "wizard/CMenuTreeCtrl.h"
#include "wizard/MenuTreeTestThread.h"

namespace
{

namespace driver = winplatform::testdriver;

// Shared trace of callbacks and deletions. Items, menus and the tree append to it as they run, and
// the tests compare it line by line, so the order of the entries counts as much as their content.
std::vector<std::string> g_log;

// An item that logs its own deletion and each request for pictures. It starts dirty, so the first
// unforced refresh asks it.
class TestItem : public CMenuTreeCtrlItem
{
public:
    TestItem(CMenuTreeCtrl* tree, std::string name) : CMenuTreeCtrlItem(tree), name(std::move(name)) {}
    ~TestItem() override { g_log.push_back("delete " + name); }
    BOOL IsDirty() override { return dirty; }
    void ClearDirty() override { dirty = false; }
    // Answers picture 1 for both states, while SetUp inserts the items with picture 0. A test can
    // therefore tell that a refresh really reached the tree view.
    BOOL GetImages(int& image, int& selected) override
    {
        g_log.push_back("images " + name);
        image = selected = 1;
        return TRUE;
    }
    CMenuTreeCtrlMenu* CreateMenu(CMenuTreeCtrl* tree) override;

    std::string name;
    bool dirty = true;
    bool emptyMenu = false;
};

class TestMenu : public CMenuTreeCtrlMenu
{
public:
    TestMenu(CMenuTreeCtrl* tree, bool empty) : CMenuTreeCtrlMenu(tree), m_empty(empty) {}
    ~TestMenu() override { g_log.push_back("menu gone"); }
    // The popup handle is made before m_empty is looked at, so an "empty" menu still owns a real
    // menu without entries. The 0 returned tells the control not to show it.
    int Build() override
    {
        if (!CreatePopupMenu() || m_empty)
        {
            return 0;
        }
        // The three ids take three routes: 700 is registered and accepted, 701 is registered but
        // OnItemCommand declines it, and 702 is not registered at all.
        AppendMenu(MF_STRING, 700, u"Handled");
        AppendMenu(MF_STRING, 701, u"Declined");
        AppendMenu(MF_STRING, 702, u"Unregistered");
        return 1;
    }

private:
    bool m_empty;
};

// Defined down here because it needs the complete TestMenu. Each call makes a new menu, whose
// deletion shows up in the log as "menu gone".
CMenuTreeCtrlMenu* TestItem::CreateMenu(CMenuTreeCtrl* tree)
{
    return new TestMenu(tree, emptyMenu);
}

class TestTree : public CMenuTreeCtrl
{
public:
    TestTree()
    {
        AddCommandId(700);
        AddCommandId(701);
    }
    // The window has to go while the object is still a TestTree: deleting the tree items calls
    // DeleteItem, which is pure virtual in the base and can no longer be reached once this
    // destructor has finished. After TearDown the window is already gone and the call does
    // nothing.
    ~TestTree() override { DestroyWindow(); }

protected:
    // The data pointer is read as a C string that names the item. The name "refused" yields null,
    // which drives InsertItem down its failure path.
    CMenuTreeCtrlItem* CreateItem(void* data) override
    {
        const std::string name = static_cast<const char*>(data);
        return name == "refused" ? nullptr : new TestItem(this, name);
    }
    void DeleteItem(CMenuTreeCtrlItem* item) override { delete item; }
    // Logs before it decides, so a declined command leaves a trace too. A null item is written as
    // "-".
    BOOL OnItemCommand(UINT id, CMenuTreeCtrlItem* item) override
    {
        g_log.push_back("command " + std::to_string(id) + " " +
                        (item ? static_cast<TestItem*>(item)->name : "-"));
        return id == 700;
    }
    afx_msg void OnDeclined() { g_log.push_back("base 701"); }
    afx_msg void OnUnregistered() { g_log.push_back("base 702"); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TestTree, CMenuTreeCtrl)
ON_COMMAND(701, &TestTree::OnDeclined)
ON_COMMAND(702, &TestTree::OnUnregistered)
END_MESSAGE_MAP()

// The tree's parent: refuses selection changes when asked to.
class Frame : public CWnd
{
public:
    bool refuse = false;

protected:
    // A non-zero result to this notification makes the tree view keep its old selection.
    afx_msg void OnChanging(NMHDR*, LRESULT* result) { *result = refuse ? 1 : 0; }
    DECLARE_MESSAGE_MAP()
};

// 1001 must match the control id given to the tree in SetUp, or the notification never reaches
// OnChanging.
BEGIN_MESSAGE_MAP(Frame, CWnd)
ON_NOTIFY(TVN_SELCHANGINGW, 1001, &Frame::OnChanging)
END_MESSAGE_MAP()

class FeatureUiMenuTree : public ::testing::Test
{
protected:
    // The windows are made on the UI thread because a window belongs to the thread that creates
    // it. An ASSERT inside the lambda leaves only the lambda, so the check of b afterwards is what
    // stops the test when the setup broke off early.
    void SetUp() override
    {
        g_log.clear();
        ui.Do(
            [&]
            {
                ASSERT_TRUE(frame.CreateEx(0, nullptr, u"Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 500,
                                           400, nullptr, nullptr));
                ASSERT_TRUE(tree.Create(WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_LINESATROOT,
                                        CRect(0, 0, 300, 300), &frame, 1001));
                a = tree.InsertItem(u"A", 0, 0, 0, 0, const_cast<char*>("A"), CMenuTreeCtrl::Root,
                                    CMenuTreeCtrl::Last);
                // C goes under A before B is added, which gives the pre-order A, C, B that the
                // tests expect. A is expanded below so that C is visible and can be clicked.
                c = tree.InsertItem(u"C", 0, 0, 0, 0, const_cast<char*>("C"), a, CMenuTreeCtrl::Last);
                b = tree.InsertItem(u"B", 0, 0, 0, 0, const_cast<char*>("B"), CMenuTreeCtrl::Root,
                                    CMenuTreeCtrl::Last);
                tree.Expand(a, TVE_EXPAND);
            });
        ASSERT_NE(b, nullptr);
    }
    // DestroyWindow works only on the thread that owns the window, hence the trip through ui. The
    // child goes before its parent.
    void TearDown() override
    {
        ui.Do(
            [&]
            {
                tree.DestroyWindow();
                frame.DestroyWindow();
            });
    }
    HTREEITEM Handle(CMenuTreeCtrlItem* item) { return item->GetHandle(); }
    // The log once it holds `lines` lines (the chosen command arrives after the menu closed), read
    // on the window thread.
    std::vector<std::string> LogOf(size_t lines)
    {
        std::vector<std::string> copy;
        // Polls up to 200 times with a pause of 10 ms, so about two seconds plus the settling
        // time. When the lines do not come, the log is returned as it stands and the caller's
        // comparison shows what was there.
        for (int i = 0; i < 200; ++i)
        {
            driver::Settle(tree.m_hWnd);
            ui.Do([&] { copy = g_log; });
            if (copy.size() >= lines)
            {
                break;
            }
            Sleep(10);
        }
        return copy;
    }
    void Focus()
    {
        ui.Do([&] { tree.SetFocus(); });
    }
    // The menu shown within a short wait, or null.
    HMENU MenuAfter(DWORD wait = 2000) { return driver::WaitForPopupMenu(wait); }

    // Declared first and so destroyed last: the thread object outlives the frame and the tree.
    menutreetest::UiThread ui;
    Frame frame;
    TestTree tree;
    CMenuTreeCtrlItem* a = nullptr;
    CMenuTreeCtrlItem* b = nullptr;
    CMenuTreeCtrlItem* c = nullptr;
};

std::vector<std::u16string> Texts(HWND tree)
{
    std::vector<std::u16string> texts;
    for (const HTREEITEM item : driver::TreeItems(tree))
    {
        texts.push_back(driver::TreeItemText(tree, item));
    }
    return texts;
}

TEST_F(FeatureUiMenuTree, SpecialPositionsStandForTheTreeViewsOwnAndItemsKeepTheirObjects)
{
    EXPECT_EQ(CMenuTreeCtrl::HandleFromItem(nullptr), nullptr);
    EXPECT_EQ(CMenuTreeCtrl::HandleFromItem(CMenuTreeCtrl::Root), TVI_ROOT);
    EXPECT_EQ(CMenuTreeCtrl::HandleFromItem(CMenuTreeCtrl::First), TVI_FIRST);
    EXPECT_EQ(CMenuTreeCtrl::HandleFromItem(CMenuTreeCtrl::Last), TVI_LAST);
    EXPECT_EQ(CMenuTreeCtrl::HandleFromItem(CMenuTreeCtrl::Sort), TVI_SORT);
    // C stands between A and B because the walk visits a child right after its parent.
    EXPECT_EQ(Texts(tree.m_hWnd), (std::vector<std::u16string>{u"A", u"C", u"B"}));
    ui.Do(
        [&]
        {
            // First puts an item before the others; the object answers for its handle.
            CMenuTreeCtrlItem* first = tree.InsertItem(u"Z", 0, 0, 0, 0, const_cast<char*>("Z"),
                                                       CMenuTreeCtrl::Root, CMenuTreeCtrl::First);
            ASSERT_NE(first, nullptr);
            EXPECT_EQ(tree.GetRootItem(), first);
            EXPECT_EQ(tree.GetNextSiblingItem(first), a);
            EXPECT_EQ(tree.GetParentItem(c), a);
            EXPECT_EQ(tree.GetChildItem(a), c);
            EXPECT_EQ(tree.ItemFromHandle(nullptr), nullptr);
            EXPECT_EQ(static_cast<const char*>(c->GetData()), std::string("C"));
            // A refused object leaves the tree as it was.
            const UINT count = tree.GetCount();
            // The last argument but two is the data, "refused", so CreateItem returns null and
            // InsertItem must hand that null on.
            EXPECT_EQ(tree.InsertItem(u"R", 0, 0, 0, 0, const_cast<char*>("refused"), CMenuTreeCtrl::Root,
                                      CMenuTreeCtrl::Last),
                      nullptr);
            EXPECT_EQ(tree.GetCount(), count);
            // Deleting a tree item deletes its object and its children's.
            g_log.clear();
            // Takes C along with A. The log below shows the child's object deleted before the
            // parent's.
            EXPECT_TRUE(tree.DeleteTreeItem(a));
        });
    EXPECT_EQ(g_log, (std::vector<std::string>{"delete C", "delete A"}));
    EXPECT_EQ(Texts(tree.m_hWnd), (std::vector<std::u16string>{u"Z", u"B"}));
}

TEST_F(FeatureUiMenuTree, ALabelClickSelectsAndAnIconClickAlsoDropsTheMenuBelowTheText)
{
    // The label click must select B and stop there; the short wait for a menu has to run out.
    ASSERT_TRUE(driver::ClickTreeItem(tree.m_hWnd, Handle(b), driver::TreeItemPart::Label));
    ASSERT_TRUE(driver::Settle(tree.m_hWnd));
    EXPECT_EQ(driver::SelectedTreeItem(tree.m_hWnd), Handle(b));
    EXPECT_EQ(MenuAfter(300), nullptr);

    RECT text{};
    // Taken before the click, in the tree's client coordinates; the expected corner is worked out
    // from it below.
    ui.Do([&] { c->GetRect(&text, TRUE); });
    ASSERT_TRUE(driver::ClickTreeItem(tree.m_hWnd, Handle(c), driver::TreeItemPart::Icon));
    const HMENU menu = MenuAfter();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(driver::SelectedTreeItem(tree.m_hWnd), Handle(c));
    // The menu's window sits at the text's bottom left, 35 pixels further left.
    const HWND shown = driver::Find({u"#32768", u"", -1, nullptr, true});
    ASSERT_NE(shown, nullptr);
    RECT place{};
    GetWindowRect(shown, &place);
    // With a text rectangle whose left is 60 and bottom 32, the expected corner is (25, 32) in the
    // client area, then mapped to the screen to compare with the window rectangle.
    POINT corner{text.left - 35, text.bottom};
    ClientToScreen(tree.m_hWnd, &corner);
    EXPECT_EQ(place.left, corner.x);
    EXPECT_EQ(place.top, corner.y);
    ASSERT_TRUE(driver::ChooseMenuItem(tree.m_hWnd, 700));
    // The order matters: the menu object is deleted before the command reaches OnItemCommand.
    EXPECT_EQ(LogOf(2), (std::vector<std::string>{"menu gone", "command 700 C"}));
}

TEST_F(FeatureUiMenuTree, KeysDropTheSelectedItemsMenuAndNothingWithoutASelection)
{
    Focus();
    ASSERT_TRUE(driver::PressKey(tree.m_hWnd, VK_SPACE));
    ASSERT_TRUE(driver::Settle(tree.m_hWnd));
    EXPECT_EQ(MenuAfter(300), nullptr);
    ui.Do([&] { tree.SelectItem(b); });
    struct Key
    {
        WORD key;
        UINT modifiers;
    };
    // Alt+Down arrives as a system key message and the other two as ordinary key messages, so the
    // loop covers both key handlers of the control.
    for (const Key key : {Key{VK_SPACE, 0}, Key{VK_DOWN, driver::kControl}, Key{VK_DOWN, driver::kAlt}})
    {
        // Cleared in each round, so LogOf(2) waits for the lines of this key and not for those of
        // the one before.
        g_log.clear();
        ASSERT_TRUE(driver::PressKey(tree.m_hWnd, key.key, key.modifiers));
        ASSERT_NE(MenuAfter(), nullptr) << key.key << " " << key.modifiers;
        ASSERT_TRUE(driver::ChooseMenuItem(tree.m_hWnd, 700));
        EXPECT_EQ(LogOf(2), (std::vector<std::string>{"menu gone", "command 700 B"}));
    }
    // A plain Down moves the selection and shows nothing.
    ASSERT_TRUE(driver::PressKey(tree.m_hWnd, VK_UP));
    ASSERT_TRUE(driver::Settle(tree.m_hWnd));
    EXPECT_EQ(MenuAfter(300), nullptr);
    // A is expanded, so C is the visible item directly above B and Up from B lands on it.
    EXPECT_EQ(driver::SelectedTreeItem(tree.m_hWnd), Handle(c));
}

TEST_F(FeatureUiMenuTree, CommandsNotHandledAsItemCommandsReachTheBase)
{
    ui.Do([&] { tree.SelectItem(b); });
    g_log.clear();
    // Declined by OnItemCommand, and never registered: both go on to the control's own map.
    tree.SendMessage(WM_COMMAND, 701);
    // SendMessage returns only after the command was handled, so the log can be compared at once
    // without polling.
    tree.SendMessage(WM_COMMAND, 702);
    EXPECT_EQ(g_log, (std::vector<std::string>{"command 701 B", "base 701", "base 702"}));
    g_log.clear();
    ui.Do(
        [&]
        {
            // The ids are a set: adding 700 again leaves 700 and 701, and the count stays 2.
            EXPECT_EQ(tree.AddCommandId(700), 2u);  // already there
            // 702 is refused before OnItemCommand is asked, which is why the log below holds only
            // the line for 700. That line names C although B is selected: the item passed in
            // counts, not the selection.
            EXPECT_FALSE(tree.DispatchItemCommand(c, 702));
            EXPECT_TRUE(tree.DispatchItemCommand(c, 700));
            EXPECT_TRUE(tree.RemoveCommandId(700));
            EXPECT_FALSE(tree.RemoveCommandId(700));
        });
    EXPECT_EQ(g_log, (std::vector<std::string>{"command 700 C"}));
}

// Build returns 0, so the single log line must be the deletion of the menu, with no command after
// it.
TEST_F(FeatureUiMenuTree, AnEmptyMenuIsDeletedUnshown)
{
    ui.Do(
        [&]
        {
            static_cast<TestItem*>(b)->emptyMenu = true;
            tree.SelectItem(b);
            tree.SetFocus();
        });
    g_log.clear();
    ASSERT_TRUE(driver::PressKey(tree.m_hWnd, VK_SPACE));
    ASSERT_TRUE(driver::Settle(tree.m_hWnd));
    EXPECT_EQ(MenuAfter(300), nullptr);
    EXPECT_EQ(g_log, (std::vector<std::string>{"menu gone"}));
}

TEST_F(FeatureUiMenuTree, AnIconClickWhoseSelectionTheParentRefusedShowsNoMenu)
{
    ui.Do(
        [&]
        {
            // B is selected before the refusal is switched on, since the frame would turn down
            // this change as well.
            tree.SelectItem(b);
            frame.refuse = true;
        });
    ASSERT_TRUE(driver::ClickTreeItem(tree.m_hWnd, Handle(c), driver::TreeItemPart::Icon));
    ASSERT_TRUE(driver::Settle(tree.m_hWnd));
    // Neither the clicked item C nor the still selected B may drop its menu.
    EXPECT_EQ(MenuAfter(300), nullptr);
    EXPECT_EQ(driver::SelectedTreeItem(tree.m_hWnd), Handle(b));
}

TEST_F(FeatureUiMenuTree, RefreshAsksOnlyDirtyItemsInPreOrderUnlessForced)
{
    ui.Do(
        [&]
        {
            // All three items start dirty, so even the unforced refresh asks each of them. The log
            // has not been cleared since SetUp, so the exact match also shows that inserting asks
            // for no pictures.
            tree.RefreshItemImages(FALSE);
            EXPECT_EQ(g_log, (std::vector<std::string>{"images A", "images C", "images B"}));
            g_log.clear();
            static_cast<TestItem*>(c)->dirty = true;
            tree.RefreshItemImages(FALSE);
            EXPECT_EQ(g_log, (std::vector<std::string>{"images C"}));
            // Two checks in one: the item still points to its tree, and the refresh cleared its
            // dirty flag.
            EXPECT_FALSE(c->GetTree() != &tree || static_cast<TestItem*>(c)->dirty);
            int image = -1;
            int selected = -1;
            c->GetItemImages(image, selected);
            EXPECT_EQ(image, 1);
            g_log.clear();
            // No item is dirty by now, so the three requests can only come from the force flag.
            tree.RefreshItemImages(TRUE);
            EXPECT_EQ(g_log, (std::vector<std::string>{"images A", "images C", "images B"}));
        });
}

TEST_F(FeatureUiMenuTree, TheImageListIsThirtyTwoBySixteenAndTheTreesNormalList)
{
    ui.Do(
        [&]
        {
            const HIMAGELIST list = TreeView_GetImageList(tree.m_hWnd, TVSIL_NORMAL);
            // The tree view must use the very list the control owns, not a copy of it.
            EXPECT_EQ(list, tree.GetNormalImageList().m_hImageList);
            int cx = 0;
            int cy = 0;
            ASSERT_TRUE(ImageList_GetIconSize(list, &cx, &cy));
            EXPECT_EQ(cx, 32);
            EXPECT_EQ(cy, 16);
        });
}

}  // namespace
