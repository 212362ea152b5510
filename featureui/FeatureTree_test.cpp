// The feature tree control on the feature tests' real distribution: the items it shows, their
// expansion, the notifications to the page, and what an item command refreshes.
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>

#include "featureui/FeatureUiResources.h"
#include "featureui/FeatureUiTestSupport.h"
#include "featureui/PictureCache.h"
#include "wizard/WizardTestSupport.h"

namespace
{

using namespace featureuitest;

UINT StateOf(HWND tree, HTREEITEM item, UINT mask)
{
    return static_cast<UINT>(SendMessageW(tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), mask));
}

class FeatureUiTree : public FeatureUiTest
{
};

TEST_F(FeatureUiTree, ShowsFeaturesInPreOrderAndHiddenSubtreesOnlyWhenAsked)
{
    Load();
    const std::vector<std::string> shown = Texts();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "Secret title"), 0);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "SecretKid title"), 0)
        << "a visible child of a hidden feature";
    EXPECT_EQ(Handle(u"SecretKid"), nullptr);
    // Pre-order: every item follows its parent and precedes the parent's next sibling.
    std::vector<std::string> expected;
    for (CFeature* f = tree.GetRoot(); f; f = f->GetNextInTree())
    {
        // IsHidden(false) also holds for SecretKid, whose own row is not hidden but whose parent
        // Secret is, so the filter drops the whole subtree without tracking depth.
        if (!f->IsHidden(false))
        {
            expected.push_back(Narrow(f->GetTitle()));
        }
    }
    EXPECT_EQ(shown, expected);

    // Shown hidden: every feature, the hidden ones in bold.
    ui.Do([&] { ASSERT_TRUE(control.SetShowHidden(TRUE)); });
    std::vector<std::string> all;
    std::vector<std::string> bold;
    for (CFeature* f = tree.GetRoot(); f; f = f->GetNextInTree())
    {
        all.push_back(Narrow(f->GetTitle()));
        if (f->IsHidden(false))
        {
            bold.push_back(all.back());
        }
    }
    EXPECT_EQ(Texts(), all);
    std::vector<std::string> shownBold;
    for (const HTREEITEM item : driver::TreeItems(control.m_hWnd))
    {
        if (StateOf(control.m_hWnd, item, TVIS_BOLD) == TVIS_BOLD)
        {
            shownBold.push_back(Narrow(driver::TreeItemText(control.m_hWnd, item)));
        }
    }
    EXPECT_EQ(shownBold.size(), bold.size());
    EXPECT_EQ(shownBold, bold);
    // Were no feature hidden, both bold lists would be empty and equal; these two lines make sure
    // the comparison had something to compare.
    EXPECT_NE(std::find(bold.begin(), bold.end(), "Secret title"), bold.end());
    EXPECT_NE(std::find(bold.begin(), bold.end(), "SecretKid title"), bold.end());
}

TEST_F(FeatureUiTree, AnOddDisplayValueStartsExpandedAnEvenOneCollapsed)
{
    Load();
    EXPECT_EQ(StateOf(control.m_hWnd, Handle(u"Odd"), TVIS_EXPANDED), static_cast<UINT>(TVIS_EXPANDED));
    EXPECT_EQ(StateOf(control.m_hWnd, Handle(u"Tools"), TVIS_EXPANDED), 0u);
}

TEST_F(FeatureUiTree, LoadingScrollsToTheFirstItemAndTheLeftEdge)
{
    // Starts from a position other than 0, so that the 0 read after Load shows a reset. The range
    // is set first because Windows clamps a position to the range.
    ui.Do(
        [&]
        {
            control.SetScrollRange(SB_HORZ, 0, 200, FALSE);
            control.SetScrollPos(SB_HORZ, 40, FALSE);
        });
    Load();
    EXPECT_EQ(control.GetScrollPos(SB_HORZ), 0);
    EXPECT_EQ(TreeView_GetNextItem(control.m_hWnd, nullptr, TVGN_FIRSTVISIBLE),
              TreeView_GetRoot(control.m_hWnd));
}

TEST_F(FeatureUiTree, SelectionChangesReachTheParentWithTheirFeatures)
{
    // The frame hands the tree view's notification to the control through ReflectLastMsg, and the
    // control sends its own 1026 or 1025 from within that call. The frame logs tree changing or
    // tree changed only after the call returns unhandled, which is why the numbered line comes
    // first in each pair.
    Load();
    ASSERT_TRUE(driver::ClickTreeItem(control.m_hWnd, Handle(u"Tools")));
    ASSERT_TRUE(driver::Settle(control.m_hWnd));
    ASSERT_TRUE(driver::ClickTreeItem(control.m_hWnd, Handle(u"Odd")));
    ASSERT_TRUE(driver::Settle(control.m_hWnd));
    // Each notification carries its features; the tree view's own follows, as the answer was 0.
    EXPECT_EQ(frame.log, (std::vector<std::string>{"1026 - Tools", "tree changing", "1025 - Tools",
                                                   "tree changed", "1026 Tools Odd", "tree changing",
                                                   "1025 Tools Odd", "tree changed"}));

    // A refusal keeps the selection, and the parent never sees the tree view's own notification.
    frame.log.clear();
    frame.refuse = 1;
    ASSERT_TRUE(driver::ClickTreeItem(control.m_hWnd, Handle(u"Tools")));
    ASSERT_TRUE(driver::Settle(control.m_hWnd));
    EXPECT_EQ(frame.log, (std::vector<std::string>{"1026 Odd Tools"}));
    EXPECT_EQ(driver::SelectedTreeItem(control.m_hWnd), Handle(u"Odd"));
}

TEST_F(FeatureUiTree, ReloadingWhileAnItemIsSelectedForwardsNothingFromTheFill)
{
    Load();
    ui.Do([&] { control.SelectItem(control.FindFeatureItem(&env.Feature(u"Odd"))); });
    frame.log.clear();
    Load();
    // The old items' removal may announce the lost selection; the fill itself announces nothing.
    for (const std::string& line : frame.log)
    {
        // A selection made during the fill would start from no feature and give a line such as
        // 1026 - Odd, with the dash between two spaces.
        EXPECT_EQ(line.find(" - "), std::string::npos) << line;
        EXPECT_NE(line.substr(line.size() - 2), " -") << "only the removal: " << line;
    }
}

TEST_F(FeatureUiTree, ACommandRefreshesOnlyTheReportedItemsAndTheirAncestorsThenTellsTheParent)
{
    Load();
    // Makes the later switch to absent a real change of state; choosing absent for a feature that
    // already was absent would test nothing.
    ASSERT_TRUE(Choose(u"CoreMain", kCmdLocal));
    ASSERT_EQ(env.Feature(u"CoreMain").GetActionState(), INSTALLSTATE_LOCAL);
    // Mark every picture, so that a repainted item shows.
    constexpr int kUntouched = 999;
    ui.Do(
        [&]
        {
            for (const HTREEITEM item : driver::TreeItems(control.m_hWnd))
            {
                TVITEMW set{};
                set.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
                set.hItem = item;
                set.iImage = set.iSelectedImage = kUntouched;
                TreeView_SetItem(control.m_hWnd, &set);
            }
        });
    std::map<CFeature*, int> before;
    for (CFeature* f = tree.GetRoot(); f; f = f->GetNextInTree())
    {
        before[f] = f->GetActionState();
    }
    frame.log.clear();
    ASSERT_TRUE(Choose(u"CoreMain", kCmdAbsent));
    EXPECT_EQ(env.Feature(u"CoreMain").GetActionState(), INSTALLSTATE_ABSENT);

    // The solver reports the features it changed and every blocked one: their items and their
    // ancestors' are repainted, no other.
    std::set<std::string> reported;
    for (CFeature* f = tree.GetRoot(); f; f = f->GetNextInTree())
    {
        if (f->GetActionState() != before[f] || f->IsBlocked())
        {
            // Starts at the feature itself and climbs to the root; ancestors shared by several
            // features collapse in the set. Titles serve as keys, so two shown items with the same
            // title could not be told apart.
            for (CFeature* up = f; up; up = up->GetParent())
            {
                reported.insert(Narrow(up->GetTitle()));
            }
        }
    }
    EXPECT_TRUE(reported.count("CoreMain title") && reported.count("Tools title"));
    std::vector<std::string> repainted;
    std::vector<std::string> expected;
    for (const HTREEITEM item : driver::TreeItems(control.m_hWnd))
    {
        TVITEMW get{};
        get.mask = TVIF_IMAGE;
        get.hItem = item;
        TreeView_GetItem(control.m_hWnd, &get);
        const std::string text = Narrow(driver::TreeItemText(control.m_hWnd, item));
        if (get.iImage != kUntouched)
        {
            repainted.push_back(text);
        }
        // Taken from the items rather than from the set, so a reported feature that is hidden and
        // has no item is not expected, and the order matches that of repainted.
        if (reported.count(text))
        {
            expected.push_back(text);
        }
    }
    EXPECT_EQ(repainted, expected);
    // Rules out a full refresh, which would also satisfy the comparison above if every shown
    // feature had been reported.
    EXPECT_LT(repainted.size(), driver::TreeItems(control.m_hWnd).size());
    EXPECT_EQ(frame.log, (std::vector<std::string>{"1027 CoreMain"}));

    // A command the item does not carry out changes nothing: no refresh, no notice.
    frame.log.clear();
    ui.Do(
        [&]
        {
            control.RefreshItemImages(FALSE);
            // DispatchItemCommand is expected to return TRUE even though no notice follows, so its
            // result says nothing about whether a state changed.
            EXPECT_TRUE(
                control.DispatchItemCommand(control.FindFeatureItem(&env.Feature(u"CoreMain")), kCmdNetwork));
        });
    EXPECT_TRUE(frame.log.empty());
}

TEST_F(FeatureUiTree, ShowDependentsAndBrokenDependenciesReachTheParentAsCommands)
{
    AddDependent(u"CoreMain", u"OddKid");
    Break(u"CoreMain");
    Load();
    // Selects before the log is cleared, because the change of selection writes lines of its own.
    // Choose selects the same item again, which the tree view does not announce.
    Select(u"CoreMain");
    frame.log.clear();
    ASSERT_TRUE(Choose(u"CoreMain", kCmdShowDependents));
    ASSERT_TRUE(Choose(u"CoreMain", kCmdShowBroken));
    ASSERT_TRUE(driver::Settle(frame.m_hWnd));
    EXPECT_EQ(frame.log, (std::vector<std::string>{"command " + std::to_string(kCmdShowDependents),
                                                   "command " + std::to_string(kCmdShowBroken)}));
}

// A tree on the test's own thread, whose handler of WM_APP throws what the test sets.
class ThrowingTree : public CFeatureTreeCtrl
{
public:
    // Must be set before WM_APP is sent: calling an empty std::function throws
    // std::bad_function_call, which would pass for the error under test.
    std::function<void()> thrower;

protected:
    LRESULT GuardedWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_APP)
        {
            thrower();
            // Reached only when the thrower returns normally. The test expects 0 instead, which
            // shows that the exception was caught above this call.
            return 7;
        }
        return CFeatureTreeCtrl::GuardedWindowProc(message, wParam, lParam);
    }
};

// The code of the quit the barrier posted, or -12345 when it posted none.
int TakeQuit()
{
    MSG message{};
    int code = -12345;
    // Empties the thread's queue without dispatching anything, so a second call finds no earlier
    // quit and the code is not carried into the next case.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
    {
        if (message.message == WM_QUIT)
        {
            code = static_cast<int>(message.wParam);
        }
    }
    return code;
}

TEST_F(FeatureUiTree, AnErrorInAHandlerIsReportedAndEndsTheRunWithItsCode)
{
    TestHost host;
    CWnd parent;
    // Parent and tree are created on the test's thread, so SendMessage calls the window procedure
    // directly and a quit posted by it lands in the queue that TakeQuit reads.
    ASSERT_TRUE(
        parent.CreateEx(0, nullptr, u"Barrier", WS_OVERLAPPEDWINDOW, 0, 0, 300, 300, nullptr, nullptr));
    ThrowingTree guarded;
    ASSERT_TRUE(guarded.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 300, 300), &parent, 1003));
    ASSERT_TRUE(guarded.Load(&tree));
    TakeQuit();

    // A linked distribution without its menu: opening the menu fails in the feature model.
    CFeature& linked = env.Feature(u"Linked");
    FeatureTestAccess::DropLinkedMenu(linked);
    LONG notFound = 0;
    try
    {
        // Asks the model directly for the failure the control will meet, so the expected exit code
        // is not written into the test. If nothing is thrown, notFound stays 0 and the test stops.
        linked.GetLinkedDistFakeFeature();
    }
    catch (const ArdoInstallerError& error)
    {
        notFound = error.GetErrorCode();
    }
    ASSERT_NE(notFound, 0);
    ASSERT_TRUE(guarded.SelectItem(guarded.FindFeatureItem(&linked)));
    EXPECT_EQ(guarded.SendMessage(WM_KEYDOWN, VK_SPACE), 0);
    ASSERT_EQ(host.reports.size(), 1u);
    EXPECT_TRUE(host.reports[0].showDetails);
    // The quit carries the error code negated: a code of 5 would end the run with -5.
    EXPECT_EQ(TakeQuit(), -notFound);

    const struct
    {
        const char* name;
        std::function<void()> thrower;
        // A standard exception quits with -1. For a thrown int the value stays at TakeQuit's
        // default: it is reported, but posts no quit.
        int quit;
    } cases[] = {
        {"standard error", [] { throw std::runtime_error("it broke"); }, -1},
        {"unknown", [] { throw 42; }, -12345},
    };
    for (const auto& c : cases)
    {
        host.reports.clear();
        guarded.thrower = c.thrower;
        EXPECT_EQ(guarded.SendMessage(WM_APP), 0) << c.name;
        EXPECT_EQ(host.reports.size(), 1u) << c.name;
        EXPECT_EQ(TakeQuit(), c.quit) << c.name;
        EXPECT_TRUE(IsWindow(guarded.m_hWnd)) << "the tree lives on after " << c.name;
    }
    guarded.DestroyWindow();
    parent.DestroyWindow();
}

TEST_F(FeatureUiTree, ASecondTreeInTheProcessComposesItsOwnPictures)
{
    // Two trees one after the other: the second's image list may live where the first's did.
    HIMAGELIST lists[2]{};
    for (int round = 0; round < 2; ++round)
    {
        ui.Do(
            [&]
            {
                auto tree2 = std::make_unique<CFeatureTreeCtrl>();
                ASSERT_TRUE(tree2->Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 300, 300), &frame, 1002));
                ASSERT_TRUE(tree2->Load(&tree));
                lists[round] = TreeView_GetImageList(tree2->m_hWnd, TVSIL_NORMAL);
                const int count = ImageList_GetImageCount(lists[round]);
                EXPECT_GT(count, 0);
                for (const HTREEITEM item : driver::TreeItems(tree2->m_hWnd))
                {
                    TVITEMW get{};
                    get.mask = TVIF_IMAGE;
                    get.hItem = item;
                    TreeView_GetItem(tree2->m_hWnd, &get);
                    // If the second list got the first one's address and the old pictures were
                    // still cached, an index such as 5 could be reused in a list holding only 3
                    // images.
                    EXPECT_LT(get.iImage, count)
                        << round << " " << Narrow(driver::TreeItemText(tree2->m_hWnd, item));
                }
            });
        // The destroyed control's list left no pictures behind.
        EXPECT_TRUE(PicturesOf(lists[round]).msi.empty());
        // PicturesOf inserts an empty entry when it finds none, so the check above may itself have
        // created one, which is removed here before the next round.
        DropPictures(lists[round]);
    }
}

}  // namespace
