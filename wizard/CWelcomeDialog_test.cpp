// The welcome page during the load: the progress bar's messages, the end of the load, and a cancel.
#include <gtest/gtest.h>

#include "config/PageConfigs.h"
#include "user/TestDriver.h"
#include "wizard/CWelcomeDialog.h"
#include "wizard/WizardMessages.h"
#include "wizard/WizardTestSupport.h"

namespace td = winplatform::testdriver;

namespace
{

// Each test builds a real frame around a TestHost and sends the load messages straight to the
// welcome page, so no load has to run. Members are destroyed in reverse order, which puts the
// frame before the host and the application.
class WizardFrameWelcome : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host.enabled = {1, 2};
        // Behaviours() is shared state outside the fixture, so entries from an earlier test are
        // cleared here.
        Behaviours().clear();
    }
    void TearDown() override
    {
        // The version is static and would leak into the following tests; 6.10 selects the 32-bit
        // range message.
        CWelcomeDialog::SetCommonControlsVersion(6, 10);
        if (frame)
        {
            frame->DestroyWindow();
        }
    }
    // Call it after setting the host's uiLevel or the controls version, as the tests below do. The
    // configuration is stored in the host before the frame is created, because the page reads it
    // while it initialises. A second call replaces the frame, so loops destroy the old window
    // first.
    CWelcomeDialog& MakeFrame(bool autoAdvance = false)
    {
        auto info = std::make_unique<CConfigInfo::WelcomeDialogInfo>(nullptr, u"Welcome");
        info->SetAutoAdvance(autoAdvance);
        host.configurations[1] = std::move(info);
        frame = std::make_unique<CTopDialog>();
        app.m_pMainWnd = frame.get();
        EXPECT_TRUE(frame->Create());
        frame->ShowWindow(SW_SHOW);
        CWelcomeDialog* welcome = frame->GetWelcomePage();
        EXPECT_NE(welcome, nullptr);
        return *welcome;
    }
    int Upper(CWelcomeDialog& page)
    {
        int low = 0;
        int high = 0;
        page.GetProgress().GetRange(low, high);
        return high;
    }

    CWinApp app{u"Welcome"};
    TestHost host;
    std::unique_ptr<CTopDialog> frame;
};

}  // namespace

TEST_F(WizardFrameWelcome, TheRangeTakesTheSixteenBitMessageBeforeComctl471)
{
    const struct
    {
        WORD major;
        WORD minor;
        // 70000 is 65536 + 4464, so the 16-bit message leaves 4464. Versions 4.70 and 4.71 stand
        // on either side of the switch.
        int upper;
    } cases[] = {{4, 70, 70000 & 0xFFFF}, {4, 71, 70000}, {6, 10, 70000}};
    for (const auto& c : cases)
    {
        CWelcomeDialog::SetCommonControlsVersion(c.major, c.minor);
        CWelcomeDialog& page = MakeFrame();
        page.SendMessage(WM_ARDO_LOAD_RANGE, 0, 70000);
        EXPECT_EQ(Upper(page), c.upper) << c.major << "." << c.minor;
        frame->DestroyWindow();
    }
}

TEST_F(WizardFrameWelcome, ATickNeverStepsPastTheUpperBound)
{
    CWelcomeDialog& page = MakeFrame();
    page.SendMessage(WM_ARDO_LOAD_RANGE, 0, 10);
    page.SendMessage(WM_ARDO_LOAD_STEP, 5);
    // Three units remain and the step is 5, so an unlimited tick would aim for 12.
    page.GetProgress().SetPos(7);
    page.SendMessage(WM_ARDO_LOAD_TICK);
    EXPECT_EQ(page.GetProgress().GetPos(), 10);
    // A full bar keeps its range.
    page.SendMessage(WM_ARDO_LOAD_RANGE, 0, 400);
    EXPECT_EQ(Upper(page), 10);
}

TEST_F(WizardFrameWelcome, TheEndOfTheLoadHidesTheWaitAndEnablesNextExceptInBasicModes)
{
    const struct
    {
        int level;
        // Whether Next, control 3, is enabled after the load at that level.
        bool next;
    } cases[] = {{4, true}, {1, false}, {32, false}};
    for (const auto& c : cases)
    {
        host.uiLevel = c.level;
        CWelcomeDialog& page = MakeFrame();
        EXPECT_FALSE(frame->IsControlEnabled(3));
        EXPECT_FALSE(frame->IsControlEnabled(CTopDialog::BackId));
        // The waiting text is looked up in what the page paints, before and after the load, so a
        // missing repaint would show up as well.
        auto texts = td::DrawnTexts(page.m_hWnd);
        EXPECT_NE(std::find(texts.begin(), texts.end(), u"Please wait while the installer initializes."),
                  texts.end());
        // The page ignores both parameters of this message; another test sends it without them.
        page.SendMessage(WM_ARDO_LOAD_DONE, 0, reinterpret_cast<LPARAM>(frame->m_hWnd));
        EXPECT_TRUE(page.IsLoaded());
        EXPECT_FALSE(page.GetProgress().IsWindowVisible());
        EXPECT_EQ(frame->IsControlEnabled(3), c.next) << c.level;
        texts = td::DrawnTexts(page.m_hWnd);
        EXPECT_EQ(std::find(texts.begin(), texts.end(), u"Please wait while the installer initializes."),
                  texts.end());
        frame->DestroyWindow();
    }
}

TEST_F(WizardFrameWelcome, AutoAdvanceHidesNextAndBackAndMovesOnWhenLoaded)
{
    CWelcomeDialog& page = MakeFrame(true);
    // Both buttons must be hidden while waiting, although the page will leave by itself.
    EXPECT_FALSE(frame->GetDlgItem(3)->IsWindowVisible());
    EXPECT_FALSE(frame->GetDlgItem(CTopDialog::BackId)->IsWindowVisible());
    page.SendMessage(WM_ARDO_LOAD_DONE);
    // The done message is handled within SendMessage, so the move to page 2 has already happened
    // here. Next must be visible again on that page.
    EXPECT_EQ(frame->GetCurrentPageId(), 2);
    EXPECT_TRUE(frame->GetDlgItem(3)->IsWindowVisible());
}

TEST_F(WizardFrameWelcome, CancelDuringTheLoadStopsItOnlyWhenConfirmed)
{
    MakeFrame();
    // The answer is queued before the command, since the message box opens inside SendMessage.
    td::AnswerNextMessageBox(IDNO);
    frame->SendMessage(WM_COMMAND, IDCANCEL);
    EXPECT_EQ(host.loadCancels, 0);
    EXPECT_TRUE(frame->IsWindowVisible());
    // The same frame is cancelled again: the refusal must leave it usable, and only the confirmed
    // cancel reaches the host, once, and sets the result code.
    td::AnswerNextMessageBox(IDYES);
    frame->SendMessage(WM_COMMAND, IDCANCEL);
    EXPECT_EQ(host.loadCancels, 1);
    EXPECT_EQ(frame->GetResultCode(), 1602);
}
