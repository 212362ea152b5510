// The progress page without an install: Windows Installer's messages played into its handler, the
// install thread's questions sent to it, and its cancel, on this thread's windows.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <stdexcept>

#include "config/CLinkedDistribution.h"
#include "engine/InstallMessages.h"
#include "msi.h"
#include "testsupport/TempDir.h"
#include "testsupport/packages/PackageBuilder.h"
#include "toolbox/TavoAutoPlay.h"
#include "user/MessageBox.h"
#include "user/TestDriver.h"
#include "wizard/CProgressDialog.h"
#include "wizard/CommonControlsVersion.h"
#include "wizard/InstallProgressText.h"
#include "wizard/WizardMessages.h"
#include "wizard/WizardResources.h"
#include "wizard/WizardTestSupport.h"

namespace td = winplatform::testdriver;

namespace
{

// Installs item 1 of 2 unless a test says otherwise.
class TestProgressPage : public CProgressDialog
{
public:
    // The page is built under the id of the real progress page, so the handlers under test are
    // CProgressDialog's own; just the three overrides below stand in for the application.
    TestProgressPage(CTopDialog* frame) : CProgressDialog(eProgress, frame) {}
    // Public so that a test can swap in another item; the page asks for it again at the next
    // INSTALLMESSAGE_INITIALIZE.
    InstallItem item{true, 1, 2, u"Currently installing A.  Part 1 of 2."};

protected:
    InstallItem DescribeCurrentItem() override { return item; }
    int CountItems() override { return item.count; }
    // With no engine here the page gets null, or an exception on request. That exception starts
    // inside the worker's body, where GuardingHost counts it.
    CDistribution* Distribution() override
    {
        if (installThrows)
        {
            throw std::runtime_error("the install failed");
        }
        return nullptr;
    }

public:
    bool installThrows = false;
};

// The application's worker threads report what escapes them; so do these.
class GuardingHost : public TestHost
{
public:
    const LOGFONTW* GetDialogLogFont() override { return &dialogFont; }
    LOGFONTW dialogFont{-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, u"MS Sans Serif"};
    // Runs the body on a real thread behind a catch-all, since an exception leaving a thread
    // procedure would end the whole process. An escape raises the counter in this host, so the
    // host must outlive the threads it starts.
    HANDLE StartWorkerThread(UINT (*body)(LPVOID), LPVOID context) override
    {
        struct Start
        {
            UINT (*body)(LPVOID);
            LPVOID context;
            std::atomic<int>* escaped;
        };
        // On the heap because this method can return before the new thread has read it; the thread
        // frees it.
        auto* start = new Start{body, context, &escaped};
        return CreateThread(
            nullptr, 0,
            [](LPVOID parameter) -> DWORD
            {
                // Copied and freed before the body runs, so a body that throws leaves no
                // allocation behind.
                const Start copy = *static_cast<Start*>(parameter);
                delete static_cast<Start*>(parameter);
                try
                {
                    return copy.body(copy.context);
                }
                catch (...)
                {
                    ++*copy.escaped;
                    return static_cast<DWORD>(-1);
                }
            },
            start, 0, nullptr);
    }
    std::atomic<int> escaped{0};
};

// Holds one frame with the progress page on it, both on the test's thread. Messages sent from a
// test therefore run the handlers directly, and their effects can be checked on the next line.
class WizardInstallProgress : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Page 16 is the test's own: the frame shows no page of the registry after it.
        host.enabled = {1};
        frame = std::make_unique<CTopDialog>();
        app.m_pMainWnd = frame.get();
        ASSERT_TRUE(frame->Create());
        page = new TestProgressPage(frame.get());
        ASSERT_TRUE(page->Create());
    }
    // The page goes first because it was built on the frame. A test that destroys the page itself
    // sets the pointer to null to skip this step.
    void TearDown() override
    {
        if (page != nullptr)
        {
            page->DestroyWindow();
            delete page;
        }
        frame->DestroyWindow();
    }
    int Handle(UINT type, const std::u16string& text)
    {
        return page->HandleInstallMessage(type, text.c_str());
    }
    int Progress(const std::u16string& text) { return Handle(INSTALLMESSAGE_PROGRESS, text); }
    // One item spans 1000000 on this bar, so a run of two items ends at 2000000.
    int OverallPosition()
    {
        return static_cast<int>(page->GetDlgItem(IDC_PROGRESS_OVERALL_BAR)->SendMessage(PBM_GETPOS));
    }
    int ActionPosition()
    {
        return static_cast<int>(page->GetDlgItem(IDC_PROGRESS_ACTION_BAR)->SendMessage(PBM_GETPOS));
    }
    std::u16string Text(int id) { return td::Text(page->GetDlgItem(id)->m_hWnd); }
    // Plays the install thread's question about a failed part. The question may live on the stack
    // because SendMessage returns after the handler is done with it.
    LRESULT PartError(int code, const std::u16string& name = u"Part A")
    {
        InstallErrorQuestion question{name, false};
        return page->SendMessage(WM_INSTALL_PART_ERROR, static_cast<WPARAM>(code),
                                 reinterpret_cast<LPARAM>(&question));
    }
    // The answer has to be lined up before the call: the box is modal, and waiting for a click
    // would block the test.
    bool ConfirmCancelWith(int answer)
    {
        td::AnswerNextMessageBox(answer);
        return page->ConfirmCancel();
    }

    CWinApp app{u"Progress"};
    GuardingHost host;
    // Declared after the application and the host, so it is destroyed before them.
    std::unique_ptr<CTopDialog> frame;
    TestProgressPage* page = nullptr;
};

}  // namespace

// Walks one item through its phases. The first reset opens a phase from 0 to 300000, the second
// one from 300000 to 900000. A position is the phase's start plus its width times the share done,
// so 5 of 10 ticks in the first phase give 150000.
TEST_F(WizardInstallProgress, ProgressMessagesMoveTheBarsWithinThePhaseWindows)
{
    ASSERT_EQ(Handle(INSTALLMESSAGE_INITIALIZE, u""), 1);
    EXPECT_EQ(Text(IDC_PROGRESS_PART_LINE), u"Currently installing A.  Part 1 of 2.");
    EXPECT_EQ(Text(IDC_PROGRESS_OVERALL_LABEL), u"Overall Progress: 0% Complete");
    // Each row: the message, then the overall and action bars' positions after it.
    const struct
    {
        UINT type;
        const char16_t* text;
        int overall;
        int action;
    } rows[] = {
        {INSTALLMESSAGE_PROGRESS, u"1: 0 2: 10 3: 0 4: 0 ", 0, 0},  // reset: phase 1 (0.3)
        {INSTALLMESSAGE_ACTIONDATA, u"1: x", 0, 0},                 // no action info yet
        {INSTALLMESSAGE_PROGRESS, u"1: 2 2: 5 ", 150000, 5},        // report: 5 of 10
        {INSTALLMESSAGE_PROGRESS, u"1: 1 2: 1 3: 1 ", 150000, 5},   // info: one tick a message
        {INSTALLMESSAGE_ACTIONDATA, u"1: file", 180000, 6},
        {INSTALLMESSAGE_PROGRESS, u"1: 3 2: 10 ", 180000, 6},        // 10 more ticks: 20
        {INSTALLMESSAGE_ACTIONDATA, u"1: file", 188571, 7},          // the rest spread over 14
        {INSTALLMESSAGE_PROGRESS, u"1: 0 2: 100 3: 0 ", 188571, 0},  // phase 2 (0.6)
        {INSTALLMESSAGE_PROGRESS, u"1: 2 2: 200 ", 900000, 100},     // clamped at 0.9 of the item
        {INSTALLMESSAGE_PROGRESS, u"1: 0 2: 50 3: 1 ", 900000, 50},  // rollback: full, counts down
        {INSTALLMESSAGE_PROGRESS, u"1: 2 2: 10 ", 780000, 40},
        {INSTALLMESSAGE_PROGRESS, u"1: 2 2: 100 ", 300000, 0},       // never below the phase's start
        {INSTALLMESSAGE_PROGRESS, u"1: 0 2: 10 3: 1 ", 300000, 10},  // second rollback: phase 1
        {INSTALLMESSAGE_PROGRESS, u"1: 2 2: 5 ", 150000, 5},
    };
    // The rows build on each other, so their order matters. At 6 of 10 ticks, 10 more raise the
    // total to 20 without moving the bar. The next tick then covers 1/14 of the 120000 left in the
    // phase, which is 8571 and gives 188571.
    for (const auto& row : rows)
    {
        Handle(row.type, row.text);
        // During a rollback the ticks count down: with 40 of 50 left the overall bar stands at
        // 300000 + 600000 * 40 / 50 = 780000.
        EXPECT_EQ(OverallPosition(), row.overall)
            << std::string(row.text, row.text + std::char_traits<char16_t>::length(row.text));
        EXPECT_EQ(ActionPosition(), row.action)
            << std::string(row.text, row.text + std::char_traits<char16_t>::length(row.text));
    }
    // 150000 of 2000000 is 7.5 percent, and the label drops the fraction.
    EXPECT_EQ(Text(IDC_PROGRESS_OVERALL_LABEL), u"Overall Progress: 7% Complete");
}

// Three resets use up the item's span with 0.3, 0.6 and the remaining 0.1. A report after the
// fourth finds a phase without width, so the bar rests on the item's end whatever the tick count.
TEST_F(WizardInstallProgress, AFourthResetWeighsNothingAndTheLabelStopsAt99)
{
    Handle(INSTALLMESSAGE_INITIALIZE, u"");
    for (int reset = 0; reset < 4; ++reset)
    {
        Progress(u"1: 0 2: 10 3: 0 ");
    }
    Progress(u"1: 2 2: 5 ");
    EXPECT_EQ(OverallPosition(), 1000000) << "the end of the part's span";
    Handle(INSTALLMESSAGE_TERMINATE, u"");
    EXPECT_EQ(OverallPosition(), 1000000);

    // The second item starts where the first one ended: 1000000 of 2000000 is 50 percent.
    page->item = {true, 2, 2, u"Currently installing B.  Part 2 of 2."};
    Handle(INSTALLMESSAGE_INITIALIZE, u"");
    EXPECT_EQ(OverallPosition(), 1000000);
    EXPECT_EQ(Text(IDC_PROGRESS_OVERALL_LABEL), u"Overall Progress: 50% Complete");
    // The end message alone fills the rest of the item's span. The bar reaches its full 2000000
    // while the label is held at 99 percent.
    Handle(INSTALLMESSAGE_TERMINATE, u"");
    EXPECT_EQ(OverallPosition(), 2000000);
    EXPECT_EQ(Text(IDC_PROGRESS_OVERALL_LABEL), u"Overall Progress: 99% Complete");
}

TEST_F(WizardInstallProgress, UnreadableProgressIsAnsweredZeroAndMovesNothing)
{
    Handle(INSTALLMESSAGE_INITIALIZE, u"");
    Progress(u"1: 0 2: 10 3: 0 ");
    Progress(u"1: 2 2: 5 ");
    // Empty text, a first field other than 1, a value that is no number and a field numbered 0.
    // The 5 of 10 ticks set up above must survive them.
    for (const char16_t* text : {u"", u"5: 1 2: 3 ", u"1: x 2: 3 ", u"0: 2 "})
    {
        EXPECT_EQ(Progress(text), 0);
    }
    EXPECT_EQ(OverallPosition(), 150000);
    EXPECT_EQ(ActionPosition(), 5);
}

// Before a cancel the kinds of message have their own answers. Afterwards the same action data and
// info messages return IDCANCEL, which is how Windows Installer is told to stop, until
// WM_INSTALL_CANCELLED clears the pending state.
TEST_F(WizardInstallProgress, HandlerAnswersByKindAndCancelsOncePending)
{
    EXPECT_EQ(Handle(INSTALLMESSAGE_INFO, u"1: info"), 0);
    EXPECT_EQ(Handle(INSTALLMESSAGE_COMMONDATA, u"1: 0 2: 1033 "), 1);
    EXPECT_EQ(Handle(INSTALLMESSAGE_FILESINUSE, u""), 0);
    EXPECT_EQ(Handle(INSTALLMESSAGE_ERROR, u"1: 1722 2: Fail"), IDOK) << "no box without buttons";
    // The driver may still hold a box from earlier, so the check looks for this error's number
    // instead of expecting no box.
    EXPECT_FALSE(td::LastMessageBox().has_value() &&
                 td::LastMessageBox()->text.find(u"1722") != std::u16string::npos);
    Handle(INSTALLMESSAGE_ACTIONSTART, u"Action 12:00:01: InstallFiles. Copying new files");
    EXPECT_EQ(Text(IDC_PROGRESS_ACTION_TEXT), u"Copying new files");

    // Answering No leaves nothing pending, so action data is still answered with 1.
    EXPECT_FALSE(ConfirmCancelWith(IDNO));
    EXPECT_FALSE(page->IsCancelPending());
    EXPECT_EQ(Handle(INSTALLMESSAGE_ACTIONDATA, u"1: x"), 1);
    EXPECT_FALSE(ConfirmCancelWith(IDYES)) << "the frame never ends the wizard itself";
    EXPECT_TRUE(page->IsCancelPending());
    EXPECT_EQ(Handle(INSTALLMESSAGE_ACTIONDATA, u"1: x"), IDCANCEL);
    EXPECT_EQ(Handle(INSTALLMESSAGE_INFO, u"1: info"), IDCANCEL);
    td::AnswerNextMessageBox(IDOK);
    // The pending cancel does not turn this answer into IDCANCEL, because the box offers nothing
    // but OK. MB_OK is 0, so the icon flag is the one bit added to the bare message type.
    EXPECT_EQ(Handle(INSTALLMESSAGE_WARNING | MB_OK | MB_ICONWARNING, u"Note"), IDOK) << "an OK-only box";
    // A second cancel asks nothing.
    td::AnswerNextMessageBox(IDYES);
    EXPECT_FALSE(page->ConfirmCancel());
    // Replaces the IDYES set above, which the second cancel had no box to use on.
    td::AnswerNextMessageBox(0);

    EXPECT_EQ(page->SendMessage(WM_INSTALL_CANCELLED, 0, 0), 1);
    EXPECT_FALSE(page->IsCancelPending());
    EXPECT_EQ(page->GetEndReason(), 1032);
}

// No error message came before the first failure, so the question uses its short wording. The
// user's answer is the result of the message and also settles the end reason: 1031 after Yes, 1027
// after No.
TEST_F(WizardInstallProgress, PartErrorsAskTheUser)
{
    Handle(INSTALLMESSAGE_INITIALIZE, u"");
    td::AnswerNextMessageBox(IDYES);
    EXPECT_EQ(PartError(1603), IDYES);
    EXPECT_EQ(td::LastMessageBox()->text, u"The \"Part A\" installation has failed.\n\nContinue?");
    EXPECT_EQ(td::LastMessageBox()->caption, u"Error");
    EXPECT_EQ(page->GetEndReason(), 1031);

    // An error message without buttons shows no box, but its text is kept and quoted in the next
    // question.
    Handle(INSTALLMESSAGE_ERROR, u"1: 1722 2: Fail 3: the action failed");
    td::AnswerNextMessageBox(IDNO);
    EXPECT_EQ(PartError(1603), IDNO);
    EXPECT_EQ(
        td::LastMessageBox()->text,
        u"The \"Part A\" installation has failed with the following error:\n\n1: 1722 2: Fail 3: the action "
        u"failed \n\nContinue?");
    EXPECT_EQ(page->GetEndReason(), 1027);
}

// 1618 is ERROR_INSTALL_ALREADY_RUNNING. Three reports are answered with a retry without asking;
// the fourth shows the box and uses the prepared IDRETRY. The second round shows that the count
// starts again once the user has chosen to retry.
TEST_F(WizardInstallProgress, AnotherInstallerRunningIsRetriedThreeTimesBeforeAsking)
{
    for (int round = 0; round < 2; ++round)
    {
        td::AnswerNextMessageBox(IDRETRY);
        for (int retry = 0; retry < 3; ++retry)
        {
            EXPECT_EQ(PartError(1618), IDRETRY);
        }
        EXPECT_EQ(PartError(1618), IDRETRY);
        // Searching backwards from position 0 makes this a prefix check, so the rest of the
        // wording is left open.
        EXPECT_EQ(td::LastMessageBox()->text.rfind(u"Another installer is currently running.", 0), 0u);
    }
    EXPECT_EQ(page->GetEndReason(), 1031);
    td::AnswerNextMessageBox(0);
}

TEST_F(WizardInstallProgress, ALinkedFrameWithoutPagesEndsWithoutABox)
{
    // Code 0 comes without a question: lParam is null, so the handler has to take this path before
    // it reads a part's name.
    EXPECT_EQ(page->SendMessage(WM_INSTALL_PART_ERROR, 0, 0), 0);
    EXPECT_EQ(page->GetEndReason(), 1027);
}

TEST_F(WizardInstallProgress, TheWatchdogEndsThePageOnceAndTheCancelStaysPending)
{
    ASSERT_FALSE(ConfirmCancelWith(IDYES));
    td::AnswerNextMessageBox(IDOK);
    // Sent by hand so that the test need not wait for the real timer. The wizard ends with 1602,
    // ERROR_INSTALL_USEREXIT, although the install thread has not reported back yet.
    page->SendMessage(WM_TIMER, CProgressDialog::WatchdogTimer, 0);
    EXPECT_EQ(td::LastMessageBox()->text, u"The installation has been aborted at your request.");
    EXPECT_TRUE(page->IsFinished());
    EXPECT_EQ(frame->GetResultCode(), 1602);
    // The install thread's own end comes later and changes nothing; it goes on being cancelled.
    page->SendMessage(WM_ARDO_INSTALL_RESULT, 0, 1031);
    EXPECT_EQ(frame->GetResultCode(), 1602);
    // The flag has to outlast the page's end, because the install thread learns of the cancel from
    // the answers to its messages.
    EXPECT_TRUE(page->IsCancelPending());
    EXPECT_EQ(Handle(INSTALLMESSAGE_ACTIONDATA, u"1: x"), IDCANCEL);
    EXPECT_EQ(page->SendMessage(WM_INSTALL_CANCELLED, 0, 0), 1);
    EXPECT_EQ(PartError(1603), IDCANCEL) << "no question after the wizard moved on";
}

TEST_F(WizardInstallProgress, AnInstallThatThrowsEndsThePageAsAFailure)
{
    // Set before the thread starts, since the flag is read from that thread.
    page->installThrows = true;
    ASSERT_EQ(page->StartInstallThread(), 0u);
    page->WaitForInstallThread();
    EXPECT_EQ(host.escaped.load(), 1) << "the error still reaches the thread's guard";
    // The thread is over, but messages it posted may still wait in this thread's queue. Draining
    // the queue lets the page handle the result before the checks.
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
    {
        DispatchMessageW(&message);
    }
    EXPECT_TRUE(page->IsFinished());
    EXPECT_EQ(frame->GetResultCode(), 1603);
    EXPECT_EQ(page->GetEndReason(), 1027);
}

// The action text is one line of the dialog font high once the page is made: the dialog's
// scaling comes before that height, not after it (descenders would be cut).
TEST_F(WizardInstallProgress, TheActionTextIsOneLineOfTheDialogFontHigh)
{
    RECT client{};
    ::GetClientRect(page->GetDlgItem(IDC_PROGRESS_ACTION_TEXT)->m_hWnd, &client);
    const HDC screen = ::GetDC(nullptr);
    // Takes the font's 11 as points: at 96 dots per inch, 11 * 96 / 72 gives 14 in whole numbers.
    const int line = 11 * GetDeviceCaps(screen, LOGPIXELSY) / 72;
    ::ReleaseDC(nullptr, screen);
    EXPECT_EQ(client.bottom, line);
}

// For language 1033 the description follows the full stop after the action's name; for 2052 the
// ideographic full stop U+3002 takes that role, so the ASCII stop in the last row splits nothing.
// Text without its separator comes back whole, while a separator with nothing behind it gives an
// empty description.
TEST(WizardInstallProgressText, ActionDescriptions)
{
    const struct
    {
        const char16_t* text;
        LANGID language;
        const char16_t* description;
    } cases[] = {
        {u"Action 12:00:01: InstallFiles. Copying new files", 1033, u"Copying new files"},
        {u"Action 12:00:01: InstallFiles.", 1033, u""},
        {u"Action 12:00:01: ", 1033, u"Action 12:00:01: "},
        {u"Starting the install", 1033, u"Starting the install"},
        {u"Action 12:00:01: InstallFiles\u3002\u590d\u5236\u6587\u4ef6", 2052, u"\u590d\u5236\u6587\u4ef6"},
        {u"Action 12:00:01: InstallFiles. Copying", 2052, u"Action 12:00:01: InstallFiles. Copying"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(ExtractActionDescription(c.text, c.language), c.description)
            << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    }
}

TEST_F(WizardInstallProgress, ALinkedInstallerShowsItsLoadAndHandsItsPlaceBack)
{
    // Shown first, since the later check that the frame is hidden would otherwise prove nothing.
    frame->ShowWindow(SW_SHOW);
    const std::u16string title = u"Second";
    EXPECT_EQ(page->SendMessage(WM_LINKED_STARTED, 0, reinterpret_cast<LPARAM>(title.c_str())), 0);
    EXPECT_EQ(Text(IDC_PROGRESS_ACTION_TEXT), u"Initializing the Second distribution...");
    EXPECT_FALSE(td::IsVisible(page->GetDlgItem(IDC_PROGRESS_OVERALL_BAR)->m_hWnd));
    EXPECT_FALSE(td::IsVisible(page->GetDlgItem(IDC_PROGRESS_OVERALL_LABEL)->m_hWnd));

    // The linked load's range, ticks and step move the action bar, which never passes its end.
    page->SendMessage(WM_ARDO_LOAD_RANGE, 0, 30);
    page->SendMessage(WM_ARDO_LOAD_STEP, 20, 0);
    page->SendMessage(WM_ARDO_LOAD_TICK, 0, 0);
    EXPECT_EQ(ActionPosition(), 20);
    // Two steps of 20 would make 40, so this tick stops at the range's end of 30.
    page->SendMessage(WM_ARDO_LOAD_TICK, 0, 0);
    EXPECT_EQ(ActionPosition(), 30);
    // The bar stands at its end, so the new limit of 500 is not taken; the reply carries the
    // limits 0 and 30 in its low and high words.
    EXPECT_EQ(page->SendMessage(WM_ARDO_LOAD_RANGE, 0, 500), MAKELRESULT(0, 30))
        << "a full bar keeps its range";

    page->SendMessage(WM_ARDO_LOAD_DONE, 0, 0);
    EXPECT_FALSE(frame->IsWindowVisible());

    // The linked frame ends somewhere else; the master's frame takes that place, keeping its size.
    CWnd linked;
    ASSERT_TRUE(
        linked.CreateEx(0, u"#32770", u"linked", WS_POPUP | WS_VISIBLE, 300, 200, 100, 80, nullptr, 0));
    RECT before{};
    frame->GetWindowRect(&before);
    // The page gets a window handle, not a rectangle, so the linked window stays alive until the
    // frame has moved to 300, 200.
    page->SendMessage(WM_ARDO_SLAVE_ENDED, 0, reinterpret_cast<LPARAM>(linked.m_hWnd));
    page->SendMessage(WM_LINKED_FINISHED, 0, 0);
    RECT after{};
    frame->GetWindowRect(&after);
    EXPECT_EQ(after.left, 300);
    EXPECT_EQ(after.top, 200);
    EXPECT_EQ(after.right - after.left, before.right - before.left);
    EXPECT_TRUE(frame->IsWindowVisible());
    linked.DestroyWindow();

    // A respawned linked installer's identifiers, as it announced them to the frame.
    DWORD thread = 1;
    // Starting at 1 shows that the handler itself writes the 0 when no process has been announced.
    DWORD process = 1;
    EXPECT_EQ(page->SendMessage(WM_LINKED_RESPAWN_IDS, reinterpret_cast<WPARAM>(&thread),
                                reinterpret_cast<LPARAM>(&process)),
              0);
    EXPECT_EQ(process, 0u);
    // The announcement carries the thread in wParam and the process in lParam. The page later
    // returns the process as its result and fills in both variables.
    frame->SendMessage(RegisterWindowMessageW(SpawnMessageName), 77, 4242);
    EXPECT_EQ(page->SendMessage(WM_LINKED_RESPAWN_IDS, reinterpret_cast<WPARAM>(&thread),
                                reinterpret_cast<LPARAM>(&process)),
              4242);
    EXPECT_EQ(process, 4242u);
    EXPECT_EQ(thread, 77u);
}

// Before 4.71 the limit travels in a 16-bit half of the message, so 70000 arrives as 70000 - 65536
// = 4464; from 4.71 on it arrives whole.
TEST_F(WizardInstallProgress, ALinkedLoadsRangeTakesTheSixteenBitMessageBeforeComctl471)
{
    const struct
    {
        WORD major;
        WORD minor;
        int upper;
    } cases[] = {{0, 0, 70000 & 0xFFFF}, {4, 70, 70000 & 0xFFFF}, {4, 71, 70000}, {6, 10, 70000}};
    for (const auto& c : cases)
    {
        SetCommonControlsVersion(c.major, c.minor);
        // Moved back to 0 first, because a bar at its end keeps its old range and would spoil the
        // next case.
        page->GetDlgItem(IDC_PROGRESS_ACTION_BAR)->SendMessage(PBM_SETPOS, 0);
        page->SendMessage(WM_ARDO_LOAD_RANGE, 0, 70000);
        EXPECT_EQ(page->GetDlgItem(IDC_PROGRESS_ACTION_BAR)->SendMessage(PBM_GETRANGE, FALSE), c.upper)
            << c.major << "." << c.minor;
    }
    // The version is shared by the process, so it is set explicitly here and later tests do not
    // depend on which case comes last in the table.
    SetCommonControlsVersion(6, 10);
}

TEST_F(WizardInstallProgress, AMediaPromptIsAnsweredAtOnceWhenTheMediaIsThereElseByTheUser)
{
    testsupport::TempDir media{"media"};
    std::filesystem::create_directories(media.Path() / "linked");
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // page looks for it. Its GUID is the one given to the linked distribution below.
    std::ofstream(media.Path() / "linked" / "ztdist.id")
        << "[Volume Id]\r\nExePath=setup.exe\r\nDistributionGUID={9D000000-0000-0000-0000-0000000000B1}\r\n"
           "DistributionVersion=1.0\r\nVolume=1\r\n";
    CLinkedDistribution linked;
    linked.m_guid = u"{9D000000-0000-0000-0000-0000000000B1}";
    linked.m_idFile = u"ztdist.id";
    linked.m_path = u"linked";
    // The count is shared by the process, so the checks compare with its value at the start.
    const LONG depth = TavoAutoPlay::GetBeginCount();

    // There already: no window, the folder goes back to the install thread.
    MediaPromptRequest request;
    request.Linked = &linked;
    request.DefaultFolder = testsupport::ZPath(media.Path());
    MediaPromptAnswer answer;
    // A manual-reset event: a successful wait does not clear it, which is why it is reset by hand
    // before the second request.
    answer.Event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_EQ(page->SendMessage(WM_INSTALL_MEDIA_PROMPT, reinterpret_cast<WPARAM>(&request),
                                reinterpret_cast<LPARAM>(&answer)),
              IDOK);
    EXPECT_EQ(answer.Answer, IDOK);
    // The zero timeout demands that the event is already set when SendMessage returns.
    EXPECT_EQ(WaitForSingleObject(answer.Event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(request.Folder, testsupport::ZPath(media.Path() / "linked"));
    EXPECT_EQ(TavoAutoPlay::GetBeginCount(), depth);

    // Missing: the prompt shows over the page until the user cancels; AutoPlay stays suppressed
    // while the page lives.
    ResetEvent(answer.Event);
    linked.m_path = u"elsewhere";
    linked.m_diskPromptTitle = u"Linked Disc";
    // The second request blocks this thread inside the modal prompt, so another thread has to find
    // the window and cancel it. It also reports whether the prompt has an owner, and returns false
    // if no prompt turned up.
    auto user = std::async(std::launch::async,
                           []
                           {
                               HWND prompt = td::WaitFor({{}, u"Linked Disc", -1, nullptr, true});
                               const bool owned = prompt != nullptr && GetWindow(prompt, GW_OWNER) != nullptr;
                               if (prompt != nullptr)
                               {
                                   td::Click(GetDlgItem(prompt, IDCANCEL));
                               }
                               return owned;
                           });
    EXPECT_EQ(page->SendMessage(WM_INSTALL_MEDIA_PROMPT, reinterpret_cast<WPARAM>(&request),
                                reinterpret_cast<LPARAM>(&answer)),
              IDCANCEL);
    EXPECT_TRUE(user.get());
    EXPECT_EQ(answer.Answer, IDCANCEL);
    EXPECT_EQ(WaitForSingleObject(answer.Event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(TavoAutoPlay::GetBeginCount(), depth + 1);
    page->DestroyWindow();
    delete page;
    // Tells TearDown that the page is gone; it would otherwise destroy and delete it a second
    // time.
    page = nullptr;
    EXPECT_EQ(TavoAutoPlay::GetBeginCount(), depth);
    CloseHandle(answer.Event);
}
