// The fatal-error and restart dialogs, run modally as the installer runs them.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "machine/Machine.h"
#include "user/TestDriver.h"
#include "wizard/CFatalErrorDialog.h"
#include "wizard/CRebootDialog.h"
#include "wizard/WizardResources.h"
#include "wizard/WizardTestSupport.h"

namespace td = winplatform::testdriver;

namespace
{

// Looks at the dialog once it is laid out, then closes it.
class ProbedErrorDialog : public CFatalErrorDialog
{
public:
    using CFatalErrorDialog::CFatalErrorDialog;
    // Must be set before DoModal; calling an empty std::function throws.
    std::function<void(ProbedErrorDialog&)> probe;

    // The base class goes first so that the controls are filled and placed when the probe looks.
    // EndDialog during initialisation makes DoModal return IDOK without waiting for a user.
    BOOL OnInitDialog() override
    {
        const BOOL result = CFatalErrorDialog::OnInitDialog();
        probe(*this);
        EndDialog(IDOK);
        return result;
    }
};

// The whole restart log as text, or an empty string when there is no log yet.
std::string RebootRecords()
{
    std::ifstream file(winplatform::Machine::Current().RecordsDir() / "reboot.log");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

TEST(WizardFrameFatalError, TheIconStyleChoosesTheIconAndWhereTheTextStarts)
{
    CWinApp app(u"FatalError");
    TestHost host;
    // 16, 32, 48 and 64 are the four message box icon styles. 0 asks for no icon, and 80 matches
    // none of the four, so it must behave like 0.
    const struct
    {
        int style;
        bool icon;
    } cases[] = {{16, true}, {32, true}, {48, true}, {64, true}, {0, false}, {80, false}};
    for (const auto& c : cases)
    {
        ProbedErrorDialog dialog(nullptr, c.style);
        dialog.SetTitle(u"Setup Error");
        dialog.SetMessage(u"The installation cannot go on.");
        dialog.SetDetails(u"first line\nsecond line");
        dialog.probe = [&](ProbedErrorDialog& shown)
        {
            CWnd* icon = shown.GetDlgItem(IDC_FATAL_ICON);
            EXPECT_EQ((icon->GetStyle() & WS_VISIBLE) != 0, c.icon) << c.style;
            // MapDialogRect turns 7 dialog units into pixels for the dialog's font; the right
            // member then holds the horizontal margin.
            RECT margin{0, 0, 7, 7};
            shown.MapDialogRect(&margin);
            RECT iconRect{};
            // GetWindowRect answers in screen coordinates, while the message rectangle is in
            // client ones.
            icon->GetWindowRect(&iconRect);
            shown.ScreenToClient(&iconRect);
            // With an icon the text starts one margin to its right, without one it starts at the
            // margin itself.
            EXPECT_EQ(shown.GetMessageRect().left, c.icon ? iconRect.right + margin.right : margin.right)
                << c.style;
            EXPECT_EQ(shown.GetIconStyle(), c.icon ? c.style : 0);
            CStringW caption;
            shown.GetWindowText(caption);
            EXPECT_TRUE(std::u16string(caption.GetString()) == u"Setup Error");
            CStringW details;
            shown.GetDlgItemText(IDC_FATAL_DETAILS, details);
            // An edit control breaks lines only at a carriage return and line feed pair, so the
            // details' bare line feed has to gain its partner.
            EXPECT_TRUE(std::u16string(details.GetString()) == u"first line\r\nsecond line")
                << "bare line feeds";
            CStringW button;
            shown.GetDlgItemText(IDC_FATAL_DETAILS_BUTTON, button);
            EXPECT_TRUE(std::u16string(button.GetString()) == u"&Details >>");
        };
        EXPECT_EQ(dialog.DoModal(), IDOK);
    }
    // A pair that is already complete isn't doubled, and a line feed at the very start stays bare.
    EXPECT_TRUE(WithCarriageReturns(u"\na\nb\r\nc") == u"\na\r\nb\r\nc");
}

TEST(WizardFrameFatalError, ALongMessageWrapsAtLeastThreeQuartersAsWideAsHigh)
{
    CWinApp app(u"FatalError");
    TestHost host;
    ProbedErrorDialog dialog(nullptr, MB_ICONEXCLAMATION);
    std::u16string message;
    // 60 times 16 characters make a message of 960, too long for one line.
    for (int i = 0; i < 60; ++i)
    {
        message += u"words that wrap ";
    }
    dialog.SetMessage(message);
    dialog.probe = [](ProbedErrorDialog& shown)
    {
        const RECT& rect = shown.GetMessageRect();
        // Cross-multiplied to stay in whole numbers: 300 wide by 400 high is just enough, as 300 *
        // 4 equals 400 * 3.
        EXPECT_GE((rect.right - rect.left) * 4, (rect.bottom - rect.top) * 3);
        EXPECT_GT(rect.bottom - rect.top, 20) << "several lines";
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);
}

TEST(WizardFrameFatalError, CtrlShiftDOpensTheDetailsEvenWithoutTheButton)
{
    CWinApp app(u"FatalError");
    TestHost host;
    CFatalErrorDialog dialog(nullptr, MB_ICONHAND);
    dialog.SetTitle(u"No Button");
    dialog.SetMessage(u"Something failed.");
    dialog.SetDetails(u"the details");
    dialog.EnableDetails(false);
    // Written by the user thread and read only after join, so no lock is needed.
    int grewBy = 0;
    bool buttonHidden = false;
    // DoModal holds this thread in its message loop until the dialog closes, so a second thread
    // plays the user.
    std::thread user(
        [&]
        {
            // "#32770" is the window class Windows gives to dialogs; the title picks out this one.
            HWND box = td::WaitFor({u"#32770", u"No Button"});
            ASSERT_NE(box, nullptr);
            buttonHidden = !td::IsVisible(GetDlgItem(box, IDC_FATAL_DETAILS_BUTTON));
            RECT before{};
            GetWindowRect(box, &before);
            td::PressKey(box, 'D', td::kControl | td::kShift);
            // The dialog has to finish handling the key before it is measured again.
            td::Settle(box);
            RECT after{};
            GetWindowRect(box, &after);
            grewBy = (after.bottom - after.top) - (before.bottom - before.top);
            td::Click(GetDlgItem(box, IDOK));
        });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    user.join();
    EXPECT_TRUE(buttonHidden);
    EXPECT_GT(grewBy, 0);
    EXPECT_TRUE(dialog.AreDetailsShown());
}

TEST(WizardFrameReboot, RestartAndShutDownEndTheWizardWith1641AndLaterKeepsTheCode)
{
    CWinApp app(u"Reboot");
    TestHost host;
    host.enabled = {2};
    host.rebootNeeded = true;
    // The result is the frame's exit code: 1641 is Windows Installer's code for a restart that has
    // been started, and 0 is the code left unchanged. An empty host title makes the dialog's
    // caption fall back to "Restart"; a null record means nothing may be logged.
    const struct
    {
        const char* name;
        int button;
        std::u16string title;
        int result;
        const char* record;
    } cases[] = {
        {"restart", IDC_REBOOT_RESTART, u"Test Distribution", 1641, "ExitWindowsEx reboot"},
        {"shut down", IDC_SHUT_DOWN, u"", 1641, "ExitWindowsEx shutdown"},
        {"later", IDCANCEL, u"Later Title", 0, nullptr},
    };
    for (const auto& c : cases)
    {
        host.title = c.title;
        CTopDialog frame;
        app.m_pMainWnd = &frame;
        ASSERT_TRUE(frame.Create());
        frame.ShowStartPage();
        // The log grows over the rounds, so its length now marks where this round's records begin.
        const std::string recordsBefore = RebootRecords();
        std::u16string prompt;
        std::thread user(
            [&]
            {
                HWND box =
                    td::WaitFor({u"#32770", c.title.empty() ? u"Restart" : c.title, -1, nullptr, true});
                ASSERT_NE(box, nullptr) << c.name;
                // Read before the click, which closes the box and takes its controls away.
                prompt = td::Text(GetDlgItem(box, IDC_REBOOT_TEXT));
                td::Click(GetDlgItem(box, c.button));
            });
        // Returns only after the user thread has clicked, so that thread is started first and
        // joined afterwards.
        frame.PromptReboot();
        user.join();
        EXPECT_EQ(frame.GetResultCode(), c.result) << c.name;
        EXPECT_TRUE(
            prompt.starts_with(u"You must restart your computer to complete this operation.\r\n\r\nIf you"))
            << c.name;
        const std::string added = RebootRecords().substr(recordsBefore.size());
        if (c.record != nullptr)
        {
            EXPECT_NE(added.find(c.record), std::string::npos) << c.name << ": " << added;
        }
        else
        {
            EXPECT_TRUE(added.empty()) << added;
        }
        app.m_pMainWnd = nullptr;  // no quit for the next round's loop
        frame.DestroyWindow();
    }
}
