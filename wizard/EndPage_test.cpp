// The end page over a frame whose install ended with a given result: the result text, the link
// buttons and the browser, the check box's layouts and what it does when the wizard ends, and the
// spec file's record of its default.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "config/CSpecFileProcessor.h"
#include "config/ConfigTestSupport.h"
#include "config/PageConfigs.h"
#include "engine/CDistribution.h"
#include "engine/InstallFixture.h"
#include "machine/Machine.h"
#include "user/TestDriver.h"
#include "wizard/CEndDialog.h"
#include "wizard/MenuTreeTestThread.h"
#include "wizard/WizardMessages.h"
#include "wizard/WizardTestSupport.h"

namespace td = winplatform::testdriver;

namespace
{

std::string Narrow(const std::u16string& text)
{
    return std::string(text.begin(), text.end());
}

// Hands the wizard the distribution and the spec file processor. The distribution is borrowed from
// the fixture, while the processor belongs to this host and so stays the same across several
// frames in one test.
class EndHost : public TestHost
{
public:
    CDistribution* GetDistribution() override { return distribution; }
    CSpecFileProcessor* GetSpecFileProcessor() override { return &specFile; }
    CDistribution* distribution = nullptr;
    CSpecFileProcessor specFile;
};

// Returns the whole log as one string, so tests search it for an address. If the file cannot be
// opened the result is empty, which reads as nothing launched.
std::string ShellRecords()
{
    std::ifstream file(winplatform::Machine::Current().RecordsDir() / "shell.log");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The restart prompt: the dialog with a Shut Down button.
HWND WaitForRestartPrompt()
{
    // The prompt is recognised by its button's control ID, and the button's parent is the dialog
    // itself. Callers must check for null before they click in it.
    HWND shutDown = td::WaitFor({.id = 1083, .visibleOnly = true});
    return shutDown != nullptr ? GetParent(shutDown) : nullptr;
}

void UnregisterHtml()
{
    // The result is not checked, so it does not matter whether the key was there before.
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes\\.html");
}

void RegisterHtml(const std::u16string& value)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes\\.html", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // Writes the key's default value. The size is in bytes and includes the terminator: "htmlfile"
    // takes (8 + 1) * 2 = 18.
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(key);
}

// Clicks and waits until the click has been handled.
void Click(HWND window)
{
    td::Click(window);
    td::Settle(window);
}

// Holds a wizard frame that is created and destroyed on the ui thread, because a window can be
// destroyed only by the thread that made it. A test first fills the configuration with the Add
// methods, then calls Show with an install result, and then clicks from its own thread. The frame
// refers to the host and the distribution through the wizard, so it has to be gone before they
// are, which TearDown takes care of.
class WizardInstallEndPage : public ::testing::Test
{
protected:
    WizardInstallEndPage()
    {
        distribution.SetInstallContext(config, installHost);
        host.enabled = {18};
        host.distribution = &distribution;
        auto info = std::make_unique<CConfigInfo::EndDialogInfo>(nullptr, u"End");
        // This text is what the page is expected to draw as its title when the install succeeded.
        info->AddTextCtrl(u"All done", RECT{10, 10, 300, 30}, nullptr, nullptr, 0, nullptr);
        auto readme = std::make_unique<TextCtrlInfo>();
        readme->SetText(u"Read me first");
        readme->SetRect(RECT{7, 43, 377, 100});
        readme->SetValid(true);
        info->SetReadme(std::move(readme));
        // The first text belongs to a failed install and the second to a cancelled one.
        info->SetExitTexts(u"Something went wrong.", u"You stopped it.");
        // The raw pointer is taken before ownership moves to the host. It stays usable as long as
        // the host keeps this configuration, and the Add methods write through it.
        end = info.get();
        host.configurations[18] = std::move(info);
    }
    void TearDown() override { Close(); }
    // May be called again when no frame is left, so a test can close between its cases and
    // TearDown still runs it. The window is destroyed before its object is released.
    void Close()
    {
        ui.Do(
            [&]
            {
                if (frame)
                {
                    frame->DestroyWindow();
                }
                frame.reset();
            });
    }
    // For RunProgram the target is the name of an entry added with AddExecute, for OpenAddress it
    // is the address to open.
    void AddCheckbox(ButtonInfo::ActionKind kind, bool checked, const std::u16string& target)
    {
        auto box = std::make_unique<CheckboxInfo>();
        box->SetText(u"Do it now");
        box->SetAction(kind, target);
        box->SetDefaultState(checked);
        end->SetCheckbox(1033, std::move(box));
    }
    void AddLink(const std::u16string& text, const std::u16string& target)
    {
        auto button = std::make_unique<ButtonInfo>();
        button->SetText(text);
        button->SetAction(ButtonInfo::OpenAddress, target);
        end->AddButton(std::move(button));
    }
    // Adds an entry of the kind that runs after the end page. The tests do not look for a started
    // process but at the items recorded by installHost.
    void AddExecute(const std::u16string& name, int checkState)
    {
        CustomExecuteInfo entry;
        entry.Name = name;
        entry.CommandLine = u"Z:\\missing\\" + name + u".exe";
        entry.Kind = CustomExecuteInfo::PostEndDialog;
        entry.CheckBoxState = checkState;
        entry.IgnoreErrors = true;
        distribution.GetCustomExecutes().push_back(entry);
    }
    CEndDialog& Show(int result)
    {
        ui.Do(
            [&]
            {
                frame = std::make_unique<CTopDialog>();
                app.m_pMainWnd = frame.get();
                EXPECT_TRUE(frame->Create());
                frame->ShowWindow(SW_SHOW);
                // The result must reach the frame before the page is shown, since the page picks
                // its title and text by it. SendMessage returns after the frame has handled it.
                frame->SendMessage(WM_ARDO_INSTALL_RESULT, static_cast<WPARAM>(result));
                EXPECT_TRUE(frame->ShowPage(18));
            });
        // The page belongs to the frame, so the returned reference is good only until Close.
        auto* page = dynamic_cast<CEndDialog*>(frame->GetCurrentPage());
        EXPECT_NE(page, nullptr);
        return *page;
    }
    HWND FrameButton(int id) { return frame->GetDlgItem(id)->m_hWnd; }
    HWND Checkbox(CEndDialog& page) { return page.GetDlgItem(CEndDialog::CheckboxId)->m_hWnd; }
    // The wizard is to go on with Next: only that button of the three is enabled. IDOK + 2, which
    // is 3, is the ID of Next.
    bool NextLayout()
    {
        return td::IsEnabled(FrameButton(IDOK + 2)) && !td::IsEnabled(FrameButton(IDCANCEL)) &&
               !td::IsEnabled(FrameButton(CTopDialog::BackId));
    }
    bool FinishLayout()
    {
        // DM_GETDEFID returns the default button's ID in the low word and a flag in the high word,
        // hence the mask. Finish has the ID IDCANCEL and must be the default as well as enabled.
        return !td::IsEnabled(FrameButton(IDOK + 2)) && td::IsEnabled(FrameButton(IDCANCEL)) &&
               (frame->SendMessage(DM_GETDEFID) & 0xFFFF) == IDCANCEL;
    }

    CWinApp app{u"EndPage"};
    menutreetest::UiThread ui;
    installtest::InstallConfigHost configHost;
    CConfigInfo config{configHost};
    installtest::InstallFeatureHost features{configHost};
    installtest::InstallHost installHost{configHost, features};
    CDistribution distribution;
    EndHost host;
    CConfigInfo::EndDialogInfo* end = nullptr;
    std::unique_ptr<CTopDialog> frame;
};

}  // namespace

TEST_F(WizardInstallEndPage, TheResultChoosesTitleAndText)
{
    // These are Windows Installer results. 3010 and 1641 mean success with a restart needed or
    // already started, so they show the same page as 0. 1602 is a cancel by the user and 1603 a
    // fatal error.
    const struct
    {
        int result;
        const char* title;
        const char* text;
    } cases[] = {{0, "All done", "Read me first"},
                 {3010, "All done", "Read me first"},
                 {1641, "All done", "Read me first"},
                 {1602, "Installation Cancelled", "You stopped it."},
                 {1603, "Installation Failed", "Something went wrong."}};
    for (const auto& c : cases)
    {
        CEndDialog& page = Show(c.result);
        ASSERT_NE(page.GetResultText(), nullptr) << c.result;
        EXPECT_EQ(Narrow(td::Text(page.GetResultText())), c.text) << c.result;
        EXPECT_TRUE(td::IsVisible(page.GetResultText()));
        // The title is searched among the texts the page paints, not read from a control.
        const std::vector<std::u16string> drawn = td::DrawnTexts(page.m_hWnd);
        EXPECT_NE(std::find(drawn.begin(), drawn.end(), std::u16string(c.title, c.title + strlen(c.title))),
                  drawn.end())
            << c.result;
        EXPECT_EQ(Narrow(td::Text(FrameButton(IDCANCEL))), "&Finish");
        // -1 means that the page offers no check box, as opposed to 0 for unchecked and 1 for
        // checked.
        EXPECT_EQ(page.GetCheckboxState(), -1);
        // The next case builds a new frame, so this one has to be torn down on its own thread
        // first.
        Close();
    }
}

TEST_F(WizardInstallEndPage, LinkButtonsLineUpAndOpenTheirPagesInTheBrowser)
{
    AddLink(u"Support", u"https://example.test/support");
    AddLink(u"News", u"https://example.test/news");
    AddLink(u"A much longer caption than the button", u"https://example.test/long");
    CEndDialog& page = Show(0);
    const std::vector<HWND> buttons = page.GetLinkButtons();
    ASSERT_EQ(buttons.size(), 3u);
    // The first button's place is given in dialog units and scaled by the page, so the comparison
    // holds for the font and resolution in use.
    RECT first{30, 200, 80, 215};
    page.MapDialogRectScaled(&first);
    RECT previous{};
    for (size_t i = 0; i < buttons.size(); ++i)
    {
        RECT place{};
        GetWindowRect(buttons[i], &place);
        // GetWindowRect gives screen coordinates, while the expected place is relative to the
        // page. The count of 2 converts both corners.
        MapWindowPoints(nullptr, page.m_hWnd, reinterpret_cast<POINT*>(&place), 2);
        if (i == 0)
        {
            EXPECT_EQ(place.left, first.left);
            EXPECT_EQ(place.top, first.top);
        }
        else
        {
            // Each further button starts 15 pixels after the one before it, whatever that one's
            // width: a right edge at 100 puts the next left edge at 115.
            EXPECT_EQ(place.left, previous.right + 15) << i;
            EXPECT_EQ(place.top, previous.top) << i;
        }
        previous = place;
    }
    RECT longOne{};
    GetWindowRect(buttons[2], &longOne);
    EXPECT_GT(longOne.right - longOne.left, first.right - first.left);

    // Without a program for ".html" the user is told; the value is read whole, however long.
    UnregisterHtml();
    // The answer has to be arranged before the click, because the message box opens while the
    // click is being handled.
    td::AnswerNextMessageBox(IDOK);
    Click(buttons[0]);
    const auto box = td::LastMessageBox();
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(Narrow(box->text), "A Web Broswer could not be located.");
    EXPECT_EQ(Narrow(box->caption), ".html not defined");
    EXPECT_EQ(ShellRecords().find("example.test"), std::string::npos);

    RegisterHtml(u"VelmoraBrowser.HypertextDocument.Version.2");
    // Uses another address than the first click, so the record found can only come from this
    // button.
    Click(buttons[1]);
    EXPECT_NE(ShellRecords().find("open\thttps://example.test/news"), std::string::npos) << ShellRecords();
}

TEST_F(WizardInstallEndPage, ALaunchUrlBoxChoosesNextOrFinishAndOpensItsPageOnNext)
{
    RegisterHtml(u"htmlfile");
    AddCheckbox(ButtonInfo::OpenAddress, true, u"https://example.test/start");
    CEndDialog& page = Show(0);
    EXPECT_TRUE(td::IsVisible(Checkbox(page)));
    EXPECT_EQ(Narrow(td::Text(Checkbox(page))), "Do it now");
    EXPECT_EQ(page.GetCheckboxState(), 1);
    // A checked box leaves something to do after the page, so Next is offered. Unchecking it
    // leaves nothing and switches to Finish, and checking it again switches back.
    EXPECT_TRUE(NextLayout());
    Click(Checkbox(page));
    EXPECT_EQ(page.GetCheckboxState(), 0);
    EXPECT_TRUE(FinishLayout());
    Click(Checkbox(page));
    EXPECT_TRUE(NextLayout());

    host.rebootNeeded = true;
    HWND prompt = nullptr;
    // The prompt is modal and comes up while the Next click is being handled, and Click waits for
    // that handling to end. Another thread therefore has to dismiss the prompt, or the test would
    // stand still.
    std::thread closer(
        [&]
        {
            prompt = WaitForRestartPrompt();
            if (prompt != nullptr)
            {
                td::Click(GetDlgItem(prompt, IDCANCEL));
            }
        });
    Click(FrameButton(IDOK + 2));
    // The join also makes the other thread's write to prompt visible before it is checked below.
    closer.join();
    td::Settle(frame->m_hWnd);
    EXPECT_NE(prompt, nullptr) << "the restart prompt";
    EXPECT_NE(ShellRecords().find("https://example.test/start"), std::string::npos);
}

TEST_F(WizardInstallEndPage, AnUncheckedLaunchExeBoxSkipsItsProgram)
{
    AddCheckbox(ButtonInfo::RunProgram, true, u"Tool");
    // The entry has the same name as the box's target, which is what ties the two together.
    AddExecute(u"Tool", CustomExecuteInfo::Checked);
    CEndDialog& page = Show(0);
    ASSERT_TRUE(td::IsVisible(Checkbox(page)));
    EXPECT_TRUE(NextLayout());
    Click(Checkbox(page));
    // The program still runs after the page (unless unchecked), so Next stays.
    EXPECT_TRUE(NextLayout());
    Click(FrameButton(IDOK + 2));
    // Leaving the page carries the box's state over to the entry, which began as Checked. The run
    // after the page then passes it by, so nothing is recorded.
    EXPECT_EQ(distribution.GetCustomExecutes()[0].CheckBoxState, CustomExecuteInfo::Unchecked);
    EXPECT_TRUE(installHost.customExecuteItems.empty());
}

TEST_F(WizardInstallEndPage, ACheckedLaunchExeBoxRunsItsProgramWhenTheWizardEnds)
{
    AddCheckbox(ButtonInfo::RunProgram, true, u"Tool");
    AddExecute(u"Tool", CustomExecuteInfo::Checked);
    Show(0);
    Click(FrameButton(IDOK + 2));
    EXPECT_EQ(distribution.GetCustomExecutes()[0].CheckBoxState, CustomExecuteInfo::Checked);
    ASSERT_EQ(installHost.customExecuteItems.size(), 1u);
    // A recorded item begins with the entry's name and a bar. Comparing five characters leaves the
    // rest of the item open.
    EXPECT_EQ(Narrow(installHost.customExecuteItems[0]).substr(0, 5), "Tool|");
}

TEST_F(WizardInstallEndPage, ALaunchExeBoxWithoutItsProgramStaysHidden)
{
    // No entry named Tool is added, so the box has nothing to run. It stays hidden although its
    // default is checked, and the page falls back to Finish.
    AddCheckbox(ButtonInfo::RunProgram, true, u"Tool");
    CEndDialog& page = Show(0);
    EXPECT_FALSE(td::IsVisible(Checkbox(page)));
    EXPECT_EQ(page.GetCheckboxState(), -1);
    EXPECT_TRUE(FinishLayout());
}

TEST_F(WizardInstallEndPage, FinishWithARestartNeededShowsThePrompt)
{
    host.rebootNeeded = true;
    Show(0);
    HWND prompt = nullptr;
    // As with Next, Finish is not done until the prompt has closed, so the prompt is answered from
    // a second thread.
    std::thread closer(
        [&]
        {
            prompt = WaitForRestartPrompt();
            if (prompt != nullptr)
            {
                td::Click(GetDlgItem(prompt, IDCANCEL));
            }
        });
    Click(FrameButton(IDCANCEL));
    closer.join();
    td::Settle(frame->m_hWnd);
    EXPECT_NE(prompt, nullptr);
    // Finish shares the ID IDCANCEL with the wizard's cancel button, so the result is checked to
    // have stayed at the 0 passed to Show.
    EXPECT_EQ(frame->GetResultCode(), 0) << "Finish is no cancel";
}

TEST_F(WizardInstallEndPage, RecordingASpecFileKeepsTheBoxDefaultOnlyWhenAsked)
{
    host.specFileGeneration = true;
    {
        // This page is built without a frame and before AddCheckbox below, so it sees a
        // configuration with no box.
        CEndDialog probe(18, nullptr);
        EXPECT_FALSE(probe.ShouldDisplay()) << "without a check box the page is not shown";
    }
    AddCheckbox(ButtonInfo::OpenAddress, false, u"https://example.test/start");
    for (const bool helpChecked : {false, true})
    {
        // A new folder for each round keeps the first round's answers out of the second file.
        testsupport::TempDir folder("spec");
        const std::u16string path = testsupport::ZPath(folder.Path() / "answers.ini");
        // The output file has to be in place before the page is shown and finished.
        host.specFile.CreateOutputFile(path.c_str());
        CEndDialog& page = Show(0);
        ASSERT_NE(page.GetSpecFileHelp(), nullptr);
        HWND help = page.GetSpecFileHelp()->GetDlgItem(1108)->m_hWnd;
        EXPECT_EQ(
            Narrow(td::Text(help)),
            "Save the state of the checkbox above so that it becomes the default state at installation.");
        // While recording, the page ends with Finish, and the unchecked box agrees with that.
        EXPECT_TRUE(FinishLayout());
        // The box starts unchecked, so this click makes it checked. That is the state expected as
        // 1 in the file when the help box is ticked too.
        Click(Checkbox(page));
        if (helpChecked)
        {
            Click(help);
        }
        // The counter runs on across both rounds, so the test compares with the value just before
        // the click.
        const int written = host.specFilesWritten;
        Click(FrameButton(IDCANCEL));
        EXPECT_EQ(host.specFilesWritten, written + 1);
        WCHAR value[16] = {};
        // The default "none" tells a key that was not written from one written as 0.
        GetPrivateProfileStringW(u"Settings", u"EndDialogCheckboxDefaultState", u"none", value, 16,
                                 path.c_str());
        EXPECT_EQ(Narrow(value), helpChecked ? "1" : "none");
        // The box is checked at this point, yet its address must not be opened while a spec file
        // is being recorded.
        EXPECT_EQ(ShellRecords().find("example.test"), std::string::npos);
        Close();
    }
}
