// The wizard frame on the window manager, with test pages in place of the installer's own.
#include <gtest/gtest.h>

#include "user/TestDriver.h"
#include "wizard/CWelcomeDialog.h"
#include "wizard/WizardMessages.h"
#include "wizard/WizardResources.h"
#include "wizard/WizardTestSupport.h"

namespace td = winplatform::testdriver;

// One map for the whole process, built on first use so that the order of static initialisation
// does not matter. SetUp empties it, or one test's settings would leak into the next.
std::map<int, PageBehaviour>& Behaviours()
{
    static std::map<int, PageBehaviour> behaviours;
    return behaviours;
}

namespace
{

// Defines one global factory object per page id, so the pages exist before any test starts. Page 3
// gets none, and SetUp leaves it disabled to match.
#define TEST_PAGE(n) \
    CNestedInstallerDialogFactory<n, TestPage> g_page##n(4, u"Test", new CConfigInfo::DialogInfoFactory())
TEST_PAGE(2);
TEST_PAGE(4);
TEST_PAGE(5);
TEST_PAGE(6);
TEST_PAGE(7);
TEST_PAGE(8);
TEST_PAGE(9);
TEST_PAGE(10);
TEST_PAGE(11);
TEST_PAGE(12);
TEST_PAGE(13);
TEST_PAGE(14);
TEST_PAGE(15);
TEST_PAGE(16);
TEST_PAGE(17);
TEST_PAGE(18);

class WizardFrame : public ::testing::Test
{
protected:
    // Enables pages 2 and 4 to 18. Page 1 stays disabled, so a new frame shows no page until
    // ShowStartPage is called.
    void SetUp() override
    {
        Behaviours().clear();
        for (int page = 2; page <= 18; ++page)
        {
            if (page != 3)
            {
                host.enabled.insert(page);
            }
        }
    }
    // One test calls this itself to start over, so it must cope with a frame that is already gone.
    void TearDown() override
    {
        if (frame)
        {
            frame->DestroyWindow();
        }
        frame.reset();
    }
    // Makes the frame as the application does: the main window, modeless from its template.
    CTopDialog& MakeFrame()
    {
        frame = std::make_unique<CTopDialog>();
        // The message translation used in Key goes through the application's main window, so the
        // frame has to be registered as such.
        app.m_pMainWnd = frame.get();
        EXPECT_TRUE(frame->Create());
        frame->ShowWindow(SW_SHOW);
        return *frame;
    }
    // Next as the button does it.
    void PressNext() { frame->SendMessage(WM_COMMAND, MAKEWPARAM(3, BN_CLICKED), 0); }
    // Sent straight to the frame, so it gets through even when the button is disabled. A test that
    // cares about the button's state must ask IsControlEnabled.
    void PressBack() { frame->SendMessage(WM_COMMAND, MAKEWPARAM(1000, BN_CLICKED), 0); }
    // A key pressed where the focus is, through the application's message translation.
    void Key(WORD virtualKey, UINT modifiers = 0)
    {
        // A failed assertion leaves only this helper, not the test that called it.
        ASSERT_TRUE(td::PressKey(frame->m_hWnd, virtualKey, modifiers));
        MSG pending{};
        while (PeekMessageW(&pending, nullptr, 0, 0, PM_REMOVE))
        {
            // PreTranslateMessage has to see each message first, as in the real message loop;
            // accelerators, Tab, Enter and Escape are handled there and would be lost with
            // dispatching alone. The queue is drained so that the effects are complete on return.
            if (!AfxGetApp()->PreTranslateMessage(&pending))
            {
                TranslateMessage(&pending);
                DispatchMessageW(&pending);
            }
        }
    }

    // Members are destroyed in reverse order, so the application and host outlive the frame that
    // uses them.
    CWinApp app{u"Frame"};
    TestHost host;
    std::unique_ptr<CTopDialog> frame;
};

}  // namespace

TEST_F(WizardFrame, WalksThePagesInRegistryOrderAndEndsAfterTheLast)
{
    CTopDialog& top = MakeFrame();
    EXPECT_EQ(top.GetCurrentPageId(), 0) << "page 1 is not enabled";
    // The window is laid out in the reference font's units (its frame scaled with it).
    RECT client{};
    top.GetClientRect(&client);
    RECT units{0, 0, 385, 258};
    top.MapDialogRectScaled(&units);
    EXPECT_NEAR(client.right, units.right, 4);
    EXPECT_NEAR(client.bottom, units.bottom, 8);
    // A horizontal dialog unit is a quarter of the average character width. With 8-pixel
    // characters 385 units make 385 * 8 / 4 = 770 pixels, and the reference font has to stay below
    // that.
    EXPECT_LT(units.right, MulDiv(385, 8, 4)) << "smaller than the system font's layout";
    CStringW caption;
    top.GetWindowText(caption);
    EXPECT_TRUE(std::u16string(caption.GetString()) == u"Test Distribution");

    // Without a page, Next and Back do nothing.
    PressNext();
    PressBack();
    EXPECT_EQ(top.GetCurrentPageId(), 0);

    top.ShowStartPage();
    std::vector<int> visited{top.GetCurrentPageId()};
    EXPECT_FALSE(top.IsControlEnabled(CTopDialog::BackId)) << "nothing to go back to";
    // The history is empty on the first page, so even an explicit request leaves Back disabled.
    top.EnableBack(true);
    EXPECT_FALSE(top.IsControlEnabled(CTopDialog::BackId));
    // The limit of 20 ends the loop if the wizard never does; the 16 enabled pages need fewer
    // presses.
    for (int step = 0; step < 20 && top.IsWindowVisible(); ++step)
    {
        PressNext();
        // The last press closes the window but leaves the current id at 18, which would otherwise
        // be recorded twice.
        if (top.IsWindowVisible())
        {
            visited.push_back(top.GetCurrentPageId());
        }
    }
    EXPECT_EQ(visited, (std::vector<int>{2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}));
    EXPECT_FALSE(top.IsWindowVisible()) << "the wizard ended after page 18";
    // No install result arrived, and ending with -1 keeps the initial 0.
    EXPECT_EQ(top.GetResultCode(), 0);
}

TEST_F(WizardFrame, PagesThatAreDisabledHiddenOrRefuseAreSkipped)
{
    host.enabled.erase(4);
    host.hidden.insert(5);
    Behaviours()[6].display = false;
    Behaviours()[8].next = false;  // the page keeps the wizard on it
    CTopDialog& top = MakeFrame();
    top.ShowStartPage();
    ASSERT_EQ(top.GetCurrentPageId(), 2);
    PressNext();
    // From page 2 the search passes 4 (disabled), 5 (hidden) and 6 (declines by itself) and stops
    // at 7.
    EXPECT_EQ(top.GetCurrentPageId(), 7);
    PressNext();
    EXPECT_EQ(top.GetCurrentPageId(), 8);
    EXPECT_TRUE(top.IsControlEnabled(CTopDialog::BackId));
    PressNext();
    EXPECT_EQ(top.GetCurrentPageId(), 8);
    EXPECT_TRUE(top.IsControlEnabled(3)) << "Next keeps its state after a refusal";
    EXPECT_TRUE(top.GetCurrentPage()->IsWindowEnabled());
    // Pages passed over are not recorded, and 8 is missing because a refused Next never reaches
    // Navigate, where the current page is pushed.
    EXPECT_EQ(top.GetHistory(), (std::vector<int>{2, 7}));
}

TEST_F(WizardFrame, BackToAPageNowRefusedKeepsTheCurrentPageAndDropsItsId)
{
    CTopDialog& top = MakeFrame();
    top.ShowStartPage();
    PressNext();
    PressNext();
    ASSERT_EQ(top.GetCurrentPageId(), 5);
    Behaviours()[4].display = false;
    // The history is 2, 4 at this point. Back takes 4 off before asking it, the page declines, and
    // 5 stays on screen. The second Back therefore goes to 2 without trying 4 again.
    PressBack();
    EXPECT_EQ(top.GetCurrentPageId(), 5);
    EXPECT_EQ(top.GetHistory(), (std::vector<int>{2}));
    PressBack();
    EXPECT_EQ(top.GetCurrentPageId(), 2);
    EXPECT_FALSE(top.IsControlEnabled(CTopDialog::BackId));
}

TEST_F(WizardFrame, OfTwoPagesVotingOnALaterOneTheLaterVisitedWins)
{
    // Page 6 gets no from 2 and then yes from 4, so it shows; page 7 gets no from 4 and yes from
    // 5, so it shows as well. Page 9 gets yes from 2 but no from 5 and is skipped, which makes the
    // sixth press land on 10.
    Behaviours()[2].votes[6] = false;
    Behaviours()[4].votes[6] = true;
    Behaviours()[4].votes[7] = false;
    Behaviours()[5].votes[7] = true;
    Behaviours()[2].votes[9] = true;
    Behaviours()[5].votes[9] = false;
    CTopDialog& top = MakeFrame();
    top.ShowStartPage();
    std::vector<int> visited;
    for (int step = 0; step < 6; ++step)
    {
        PressNext();
        visited.push_back(top.GetCurrentPageId());
    }
    EXPECT_EQ(visited, (std::vector<int>{4, 5, 6, 7, 8, 10}));
}

TEST_F(WizardFrame, SpecFileGenerationSkipsInstallingPagesAndWritesTheFileAtTheEnd)
{
    host.specFileGeneration = true;
    CTopDialog& top = MakeFrame();
    top.ShowStartPage();
    std::vector<int> visited{top.GetCurrentPageId()};
    while (top.IsWindowVisible() && visited.size() < 20)
    {
        PressNext();
        if (top.IsWindowVisible())
        {
            visited.push_back(top.GetCurrentPageId());
        }
    }
    // Page 4 and pages 10 to 17 are left out. The press on page 18 finds no successor, so the
    // wizard ends and the file is written, exactly once.
    EXPECT_EQ(visited, (std::vector<int>{2, 5, 6, 7, 8, 9, 18}));
    EXPECT_EQ(host.specFilesWritten, 1);

    host.inSuite = true;
    host.specFilesWritten = 0;
    // A new frame is needed because the old one has ended and still carries its history and pages.
    TearDown();
    CTopDialog& suite = MakeFrame();
    suite.ShowStartPage();
    EXPECT_EQ(suite.GetCurrentPageId(), 7) << "pages 2, 5, 6 and 18 go too inside a suite";
}

TEST_F(WizardFrame, TheSpecFileHelpWindowHangsBelowTheFrameUntilThePageHides)
{
    CTopDialog& top = MakeFrame();
    top.ShowStartPage();
    RECT before{};
    top.GetWindowRect(&before);
    top.GetCurrentPage()->ShowSpecFileHelp();
    auto* help = top.GetCurrentPage()->GetSpecFileHelp();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->IsWindowVisible());
    RECT helpRect{};
    help->GetWindowRect(&helpRect);
    RECT after{};
    top.GetWindowRect(&after);
    // The frame grows by exactly the height of the help window, whose top edge lies where the
    // frame used to end.
    EXPECT_EQ(after.bottom - before.bottom, helpRect.bottom - helpRect.top);
    EXPECT_EQ(helpRect.top, before.bottom);
    // Changing the page makes ShowPage call OnHidePage on the old one, which is what is under test
    // here.
    PressNext();
    top.GetWindowRect(&after);
    EXPECT_EQ(after.bottom, before.bottom) << "OnHidePage puts the frame back";
    EXPECT_FALSE(help->IsWindowVisible());
}

TEST_F(WizardFrame, ATitleIdOfZeroPaintsNoTitleWhileTheSubtitleStays)
{
    Behaviours()[2].title = IDS_WELCOME_WAIT;
    Behaviours()[2].subtitle = IDS_CONFIRM_CANCEL;
    Behaviours()[4].subtitle = IDS_CONFIRM_CANCEL;
    CTopDialog& top = MakeFrame();
    top.ShowStartPage();
    // The index counts the texts a page really has. Page 2 has both, so its title is 0 and its
    // subtitle 1; page 4 has no title, which gives -1 and moves its subtitle to 0.
    EXPECT_EQ(top.GetCurrentPage()->GetTitleTextIndex(), 0);
    EXPECT_EQ(top.GetCurrentPage()->GetSubtitleTextIndex(), 1);
    auto texts = td::DrawnTexts(top.GetCurrentPage()->m_hWnd);
    EXPECT_NE(std::find(texts.begin(), texts.end(), u"Please wait while the installer initializes."),
              texts.end());
    PressNext();
    EXPECT_EQ(top.GetCurrentPage()->GetTitleTextIndex(), -1);
    EXPECT_EQ(top.GetCurrentPage()->GetSubtitleTextIndex(), 0);
    texts = td::DrawnTexts(top.GetCurrentPage()->m_hWnd);
    // Compares the whole list, so an empty string drawn in place of the title would fail too.
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"Are you sure you want to cancel?"}));
}

TEST_F(WizardFrame, AddedButtonsStopAtSixAndRestartAfterAPageChange)
{
    CTopDialog& top = MakeFrame();
    top.ShowStartPage();
    std::vector<UINT> ids;
    // The seventh round asks for id 5006, which lies past the last one, and gets 0.
    for (int i = 0; i < 7; ++i)
    {
        ids.push_back(top.AddButton(u"Extra"));
    }
    EXPECT_EQ(ids, (std::vector<UINT>{5000, 5001, 5002, 5003, 5004, 5005, 0}));
    RECT back{};
    top.GetDlgItem(CTopDialog::BackId)->GetWindowRect(&back);
    RECT first{};
    top.GetDlgItem(5000)->GetWindowRect(&first);
    // The first added button takes its place from Back: same top edge, 5 pixels to the left.
    EXPECT_EQ(first.right, back.left - 5);
    EXPECT_EQ(first.top, back.top);
    EXPECT_TRUE(top.GetDlgItem(5005)->IsWindowVisible());
    PressNext();
    EXPECT_EQ(top.GetDlgItem(5000), nullptr);
    // ShowPage destroyed the six buttons, so counting starts at 5000 again.
    EXPECT_EQ(top.AddButton(u"Again"), 5000u);
}

TEST_F(WizardFrame, InputMadeWhileBusyIsDroppedExceptForCancel)
{
    CTopDialog& top = MakeFrame();
    top.ShowStartPage();
    HWND edit = top.GetCurrentPage()->GetDlgItem(10)->m_hWnd;
    HWND cancel = top.GetDlgItem(IDCANCEL)->m_hWnd;
    top.BeginBusy();
    // Built by hand so that its time can be chosen; the fifth value is the time at which the input
    // was made.
    MSG key{edit, WM_KEYDOWN, 'A', 0, GetTickCount(), {}};
    EXPECT_TRUE(top.DropsInput(key));
    EXPECT_TRUE(top.PreTranslateMessage(&key));
    // The page has to drop the key as well, since it may see a message before the frame does.
    EXPECT_TRUE(top.GetCurrentPage()->PreTranslateMessage(&key));
    MSG click{cancel, WM_LBUTTONDOWN, 0, 0, GetTickCount(), {}};
    EXPECT_FALSE(top.DropsInput(click)) << "Cancel always gets its input";
    // Taken before EndBusy, so that a message carrying it counts as made during the busy period
    // although it is handled later.
    const DWORD queued = GetTickCount();
    Sleep(5);
    top.EndBusy();
    MSG late{edit, WM_CHAR, 'a', 0, queued, {}};
    EXPECT_TRUE(top.DropsInput(late)) << "made during the busy period, handled after it";
    EXPECT_TRUE(top.GetCurrentPage()->PreTranslateMessage(&late));
    // One tick ahead, because the tick count may not have moved since EndBusy and an equal time
    // would prove nothing.
    MSG fresh{edit, WM_CHAR, 'a', 0, GetTickCount() + 1, {}};
    EXPECT_FALSE(top.DropsInput(fresh));
    EXPECT_FALSE(IsInputDroppedWhileBusy(fresh, top));
    // Painting is not input, so even a time from the busy period does not hold it back.
    MSG paint{edit, WM_PAINT, 0, 0, queued, {}};
    EXPECT_FALSE(IsInputDroppedWhileBusy(paint, top));
    // Typed for real after the busy period: the page's edit gets it.
    ASSERT_TRUE(td::Type(edit, u"ok"));
    MSG pending{};
    while (PeekMessageW(&pending, nullptr, 0, 0, PM_REMOVE))
    {
        if (!AfxGetApp()->PreTranslateMessage(&pending))
        {
            TranslateMessage(&pending);
            DispatchMessageW(&pending);
        }
    }
    EXPECT_TRUE(td::Text(edit) == u"ok");
}

TEST_F(WizardFrame, CancelAsksTheQuestionAndEndsWith1602OnlyOnYes)
{
    CTopDialog& top = MakeFrame();
    top.ShowStartPage();
    // The answer has to be arranged beforehand, because the message box blocks inside the
    // SendMessage call that opens it.
    td::AnswerNextMessageBox(IDNO);
    top.SendMessage(WM_COMMAND, IDCANCEL, 0);
    const auto box = td::LastMessageBox();
    ASSERT_TRUE(box.has_value());
    EXPECT_TRUE(box->text == u"Are you sure you want to cancel?");
    EXPECT_TRUE(box->caption == u"Test Distribution");
    EXPECT_EQ(box->type, 292u);
    EXPECT_TRUE(top.IsWindowVisible());
    // Escape inside a page goes to the frame's question too.
    td::AnswerNextMessageBox(IDYES);
    top.GetCurrentPage()->SendMessage(WM_COMMAND, IDCANCEL, 0);
    MSG message{};
    // Lets any message the page posted to the frame take effect before the outcome is checked.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
    {
        DispatchMessageW(&message);
    }
    EXPECT_FALSE(top.IsWindowVisible());
    EXPECT_EQ(top.GetResultCode(), 1602);
}

// Each page shown puts the focus on Next, so that Enter goes on.
TEST_F(WizardFrame, EachPageShownPutsTheFocusOnNextSoEnterGoesOn)
{
    CTopDialog& top = MakeFrame();
    top.ShowStartPage();
    const HWND next = top.GetDlgItem(CTopDialog::NextId)->m_hWnd;
    // NextOrBack disables the button while the page is asked, so its focus has to be put back
    // after every change; hence the check on two pages in a row.
    PressNext();
    ASSERT_EQ(top.GetCurrentPageId(), 4);
    EXPECT_EQ(GetFocus(), next) << "not Back, where Enter would go back";
    Key(VK_RETURN);
    ASSERT_EQ(top.GetCurrentPageId(), 5);
    EXPECT_EQ(GetFocus(), next);
}

// Keys typed in a page's controls work as in one dialog with the frame: Enter presses Next, Tab
// leaves the page for the frame's buttons and comes back, Escape asks the cancel question, and the
// buttons' mnemonics press them.
TEST_F(WizardFrame, KeysInAPageReachTheFramesButtons)
{
    CTopDialog& top = MakeFrame();
    top.ShowStartPage();
    PressNext();
    ASSERT_EQ(top.GetCurrentPageId(), 4);
    SetFocus(top.GetCurrentPage()->GetDlgItem(10)->m_hWnd);
    Key(VK_RETURN);
    ASSERT_EQ(top.GetCurrentPageId(), 5);
    EXPECT_TRUE(top.GetCurrentPage()->IsWindowVisible());

    const HWND edit = top.GetCurrentPage()->GetDlgItem(10)->m_hWnd;
    SetFocus(edit);
    Key(VK_TAB);
    EXPECT_EQ(GetFocus(), top.GetDlgItem(CTopDialog::BackId)->m_hWnd);
    Key(VK_TAB, td::kShift);
    EXPECT_EQ(GetFocus(), edit);

    // Answering No keeps the wizard open for the mnemonic checks that follow.
    td::AnswerNextMessageBox(IDNO);
    Key(VK_ESCAPE);
    const auto box = td::LastMessageBox();
    ASSERT_TRUE(box.has_value());
    EXPECT_TRUE(box->text == u"Are you sure you want to cancel?");
    EXPECT_EQ(top.GetCurrentPageId(), 5);
    EXPECT_TRUE(top.IsWindowVisible());

    // The buttons' marked letters with Alt: "&Next >>", "<< &Back".
    SetFocus(top.GetCurrentPage()->GetDlgItem(10)->m_hWnd);
    // Alt+N moves from 5 to 6 and records 5, which gives Alt+B a page to return to.
    Key('N', td::kAlt);
    EXPECT_EQ(top.GetCurrentPageId(), 6);
    Key('B', td::kAlt);
    EXPECT_EQ(top.GetCurrentPageId(), 5);
}

TEST_F(WizardFrame, TheInstallResultIsTheExitCodeUnlessAnotherComes)
{
    CTopDialog& top = MakeFrame();
    top.ShowStartPage();
    // Only the first parameter is kept as the result; the frame ignores the second.
    top.SendMessage(WM_ARDO_INSTALL_RESULT, 3010, 1031);
    top.EndWizard(-1);
    EXPECT_EQ(top.GetResultCode(), 3010);
    // A code other than -1 replaces the stored one. A second call works because ending hides the
    // modeless frame but leaves the object in place.
    top.EndWizard(1603);
    EXPECT_EQ(top.GetResultCode(), 1603);
}

TEST_F(WizardFrame, ALinkedSlaveTellsItsMasterWhenNoPageCanBeShownAndWhenItEnds)
{
    struct Master
    {
        static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
        {
            // Records the private messages by their distance from WM_USER and leaves system
            // messages, such as those sent on creation, to the default procedure.
            if (message >= WM_USER)
            {
                Seen().push_back({message - WM_USER, lParam});
                return 0;
            }
            return DefWindowProcW(window, message, wParam, lParam);
        }
        // The callback has no object to write to, and a local class cannot have static data
        // members, so the list lives inside a function.
        static std::vector<std::pair<UINT, LPARAM>>& Seen()
        {
            static std::vector<std::pair<UINT, LPARAM>> seen;
            return seen;
        }
    };
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &Master::Procedure;
    windowClass.lpszClassName = u"FrameTestMaster";
    RegisterClassW(&windowClass);
    host.master = CreateWindowExW(0, u"FrameTestMaster", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  nullptr, nullptr);
    // With every page disabled, the search from 16 fails on 16, 17 and 18 and then reports the
    // error to the master.
    host.enabled.clear();
    CTopDialog& top = MakeFrame();
    top.SetStartPage(16);
    top.ShowStartPage();
    top.EndWizard(0);
    // The order matters: first the failed start (3), then the end (23), which carries the frame's
    // window handle so that the master knows who ended.
    EXPECT_EQ(Master::Seen(),
              (std::vector<std::pair<UINT, LPARAM>>{{3, 0}, {23, reinterpret_cast<LPARAM>(top.m_hWnd)}}));
    DestroyWindow(host.master);
}
