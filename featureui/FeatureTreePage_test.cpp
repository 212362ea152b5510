// The feature tree page in the wizard's frame, on the feature tests' real distribution: what it
// shows for the selected feature, the frame buttons it adds, its side dialogs and the folder kept
// while recording a spec file.
#include "featureui/CArdoInstallerDlg.h"

#include "config/CSpecFileProcessor.h"
#include "config/LinkedDistributionInfo.h"
#include "featureui/CFeatureBrokenDepDlg.h"
#include "featureui/CFeatureDebugDlg.h"
#include "featureui/CFeatureDependenciesDlg.h"
#include "featureui/FeatureStatePresentation.h"
#include "featureui/FeatureUiResources.h"
#include "featureui/FeatureUiTestSupport.h"
#include "testsupport/TempDir.h"

#include <commdlg.h>
#include <mbctype.h>
#include "wizard/CByteSizeFormatter.h"
#include "wizard/WizardResources.h"
#include "wizard/WizardTestSupport.h"

namespace
{

using namespace featureuitest;

// The host hands out plain pointers that the tests swap at will; it owns neither object. Both
// start null, and SetUp supplies the distribution, so a test changes them only when it needs
// another setup.
class PageHost : public TestHost
{
public:
    CDistribution* GetDistribution() override { return distribution; }
    CConfigInfo* GetConfig() override { return config; }
    bool ValidateDirectoryRestrictions(const WCHAR* property, const WCHAR* folder, std::u16string& error,
                                       bool apply) override
    {
        // The refusal text and the verdict come from the real distribution, so folder checks in
        // these tests follow its rules. A distribution must be set when this is reached.
        return distribution->ValidateDirectoryRestrictions(property, folder, error, apply);
    }
    CDistribution* distribution = nullptr;
    CConfigInfo* config = nullptr;
};

// Fixture for the page inside a real frame. A test prepares the host and the distribution first,
// then calls Show, and then acts through the helpers. Work on windows goes through ui.Do, while
// waiting for dialogs and menus stays outside it.
class FeaturePagesTreePage : public FeatureUiTest
{
protected:
    void SetUp() override
    {
        host.distribution = &env.env.distribution;
        // 7 is the number under which Show opens the feature tree page, so the page has to be
        // among the enabled ones.
        host.enabled = {7};
    }
    void TearDown() override
    {
        ui.Do(
            [&]
            {
                // A test may end before it made a frame. Where there is one, its window is
                // destroyed before the C++ object that receives its messages is released.
                if (frame)
                {
                    frame->DestroyWindow();
                }
                frame.reset();
            });
    }
    // Windows Installer resolves the features' folders once the costing ran.
    void Cost()
    {
        MsiSmartPtr<MsiSession> session = env.env.distribution.GetSession();
        // Windows Installer needs these three actions in this order: CostFinalize works out the
        // target folders from what the first two prepared. Tests that need a resolved folder call
        // this before Show.
        for (const WCHAR* action : {u"CostInitialize", u"FileCost", u"CostFinalize"})
        {
            session->DoAction(action);
        }
    }
    // Builds the frame, opens page 7 in it and returns that page. Spec-file mode, install level
    // and costing have to be settled before the call, because the page is created here. The
    // reference is of use only as long as the frame exists.
    CArdoInstallerDlg& Show()
    {
        ui.Do(
            [&]
            {
                frame = std::make_unique<CTopDialog>();
                // Set before Create, so that code asking for the application's main window during
                // creation already finds this frame.
                app.m_pMainWnd = frame.get();
                ASSERT_TRUE(frame->Create());
                frame->ShowWindow(SW_SHOW);
                ASSERT_TRUE(frame->ShowPage(7));
            });
        // The cast gives null when no page is current or when the current one is of another class.
        auto* page = dynamic_cast<CArdoInstallerDlg*>(frame->GetCurrentPage());
        EXPECT_NE(page, nullptr);
        return *page;
    }
    std::string Text(CArdoInstallerDlg& page, int id)
    {
        return Narrow(driver::Text(page.GetDlgItem(id)->m_hWnd));
    }
    // An id of 0 means that the page added no such button. It yields an empty text, so a
    // comparison with a caption fails normally instead of looking up a control that does not
    // exist.
    std::string ButtonText(UINT id) { return id ? Narrow(driver::Text(frame->GetDlgItem(id)->m_hWnd)) : ""; }
    void SelectFeature(CArdoInstallerDlg& page, const char16_t* key)
    {
        // The selection is made in the tree itself, so the page's own handling of a selection
        // change runs and may refuse the move. Use Selected afterwards to learn where the
        // selection ended up.
        ui.Do([&] { page.GetTree().SelectItem(page.GetTree().FindFeatureItem(&env.Feature(key))); });
    }
    void Type(CArdoInstallerDlg& page, const char16_t* text)
    {
        // This changes the text but moves no focus, so the accepted folder stays as it was until
        // LeaveEdit or a change of selection.
        ui.Do([&] { page.SetDlgItemText(CArdoInstallerDlg::DirectoryId, text); });
    }
    // The edit loses the focus, as when the user tabs away.
    void LeaveEdit(CArdoInstallerDlg& page)
    {
        // The notification code travels in the high word of wParam and the control id in the low
        // word. Sending it directly makes the result independent of which window really has the
        // focus.
        ui.Do([&]
              { page.SendMessage(WM_COMMAND, MAKEWPARAM(CArdoInstallerDlg::DirectoryId, EN_KILLFOCUS)); });
    }
    // Asks the tree rather than the page, which shows whether a refused move really left the old
    // item selected. The cast relies on the tree's items being feature items; the result is null
    // when nothing is selected.
    CFeature* Selected(CArdoInstallerDlg& page)
    {
        CFeature* feature = nullptr;
        ui.Do(
            [&]
            {
                auto* item = static_cast<CFeatureTreeCtrlItem*>(page.GetTree().GetSelectedItem());
                feature = item ? item->GetFeature() : nullptr;
            });
        return feature;
    }
    void Command(CArdoInstallerDlg& page, UINT id)
    {
        // SendMessage returns after the command was handled, so its effect can be checked at once.
        // A command that opens a modal dialog must be posted instead, or the call would not return
        // until that dialog is closed.
        ui.Do([&] { page.SendMessage(WM_COMMAND, id); });
    }

    // Members are destroyed in reverse order, so a frame still alive at that point would go before
    // the host and the application object.
    CWinApp app{u"Features"};
    PageHost host;
    std::unique_ptr<CTopDialog> frame;
};

TEST_F(FeaturePagesTreePage, ShowsTheFirstFeatureWithItsTextsFolderAndTheFrameButtons)
{
    CArdoInstallerDlg& page = Show();
    // No test code has selected anything yet, so a feature here proves that the page picks one
    // itself on opening.
    CFeature* first = page.GetSelectedFeature();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Text(page, CArdoInstallerDlg::DescriptionId), Narrow(first->GetDescription()));
    EXPECT_EQ(Text(page, CArdoInstallerDlg::ActionId),
              Narrow(std::u16string(ActionText(*first).GetString())));
    EXPECT_EQ(Text(page, CArdoInstallerDlg::DirectoryLabelId), "Directory for " + Narrow(first->GetTitle()));
    EXPECT_EQ(ButtonText(page.GetDiskCostButton()), "&Disk Cost");
    EXPECT_EQ(ButtonText(page.GetRestoreDefaultsButton()), "R&estore Feature Defaults");
    // With this style the selected item stays marked while the focus is elsewhere, for instance in
    // the folder edit.
    EXPECT_TRUE(page.GetTree().GetStyle() & TVS_SHOWSELALWAYS);
    // Both side dialogs exist as soon as the page is open, but stay hidden until their commands
    // are given.
    ASSERT_NE(page.GetDependentsDialog(), nullptr);
    EXPECT_FALSE(driver::IsVisible(page.GetDependentsDialog()->m_hWnd));
    EXPECT_FALSE(driver::IsVisible(page.GetBrokenDependenciesDialog()->m_hWnd));

    // Another item: its texts, and the folder of a feature that has one.
    SelectFeature(page, u"CoreMain");
    EXPECT_EQ(page.GetSelectedFeature(), &env.Feature(u"CoreMain"));
    EXPECT_EQ(Text(page, CArdoInstallerDlg::DirectoryLabelId),
              "Directory for " + Narrow(env.Feature(u"CoreMain").GetTitle()));
    std::u16string folder;
    env.Feature(u"CoreMain").GetDirectoryValue(folder);
    EXPECT_EQ(Text(page, CArdoInstallerDlg::DirectoryId), Narrow(folder));
    // Selecting a feature also resets the accepted folder, which is the value a later bad entry
    // falls back to.
    EXPECT_EQ(Narrow(page.GetAcceptedDirectory()), Narrow(folder));
}

TEST_F(FeaturePagesTreePage, DiskCostShowsTheVolumesWithoutDetailsAndTheUserStaysOnThePage)
{
    CArdoInstallerDlg& page = Show();
    CDistribution::VolumeSpace shortVolume;
    // C: needs 3000 bytes and has 1000, so it is 2000 short. That shortage must not keep the user
    // from returning to the page.
    shortVolume.Required = 3000;
    shortVolume.Free = 1000;
    CDistribution::VolumeSpace unknownVolume;
    unknownVolume.Required = 10;
    // The largest 64-bit value marks the free space as unknown, and the row then reads "Unable to
    // determine." instead of a number.
    unknownVolume.Free = ~0ull;
    int fills = 0;
    page.SetDiskCostSource(
        [&](CDiskCostDlg::VolumeSpaceMap& volumes)
        {
            // Counts how often the page asks for figures. Two openings must give 2, which shows
            // that the volumes are fetched anew for each opening and not kept from the first.
            ++fills;
            volumes = {{u"C:\\", shortVolume}, {u"D:\\", unknownVolume}};
        });

    // Closed by its button with a short volume (the dialog ends with 112), then by the window's close.
    for (const bool byButton : {true, false})
    {
        ASSERT_TRUE(driver::Click(frame->GetDlgItem(page.GetDiskCostButton())->m_hWnd));
        const HWND dialog = driver::WaitFor({.text = u"Disk Usage", .visibleOnly = true});
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(driver::Settle(dialog));
        // The dialog is modal to the frame: the frame is disabled while it is open and must be
        // enabled again after either way of closing.
        EXPECT_FALSE(IsWindowEnabled(frame->m_hWnd));
        const HWND list = GetDlgItem(dialog, IDC_DISK_LIST);
        ASSERT_EQ(driver::ListItemCount(list), 2);
        EXPECT_EQ(Narrow(driver::ListItemText(list, 0, 0)), "C:\\");
        // The expected text comes from the shared formatter, so the check does not depend on how
        // it writes separators or units.
        EXPECT_EQ(driver::ListItemText(list, 0, 2), GetByteSizeFormatter().Format(int64_t{3000}));
        EXPECT_EQ(Narrow(driver::ListItemText(list, 1, 0)), "D:\\");
        EXPECT_EQ(Narrow(driver::ListItemText(list, 1, 1)), "Unable to determine.");
        // Opened from the page the dialog never widens: no explanation and nothing but Close.
        EXPECT_FALSE(driver::IsVisible(GetDlgItem(dialog, IDC_DISK_MESSAGE)));
        EXPECT_FALSE(driver::IsVisible(GetDlgItem(dialog, IDC_DISK_RETURN)));
        EXPECT_EQ(Narrow(driver::Text(GetDlgItem(dialog, IDCANCEL))), "&Close");

        if (byButton)
        {
            ASSERT_TRUE(driver::Click(GetDlgItem(dialog, IDCANCEL)));
        }
        else
        {
            // Posted, so the test goes on to wait for the dialog to vanish instead of being held
            // inside its closing.
            PostMessageW(dialog, WM_CLOSE, 0, 0);
        }
        ASSERT_TRUE(driver::WaitUntilGone(dialog));
        ASSERT_TRUE(driver::Settle(frame->m_hWnd));
        EXPECT_EQ(frame->GetCurrentPage(), &page) << byButton;
        EXPECT_TRUE(driver::IsVisible(page.m_hWnd));
        EXPECT_TRUE(IsWindowEnabled(frame->m_hWnd));
        EXPECT_TRUE(driver::IsEnabled(frame->GetDlgItem(page.GetDiskCostButton())->m_hWnd));
    }
    EXPECT_EQ(fills, 2);
}

TEST_F(FeaturePagesTreePage, SideDialogsShowForTheSelectedFeatureAndNothingWithoutOne)
{
    CArdoInstallerDlg& page = Show();
    // Selecting null clears the selection. The assertion that follows makes sure the two commands
    // really meet an empty selection.
    ui.Do([&] { page.GetTree().SelectItem(nullptr); });
    ASSERT_EQ(page.GetTree().GetSelectedItem(), nullptr);
    Command(page, kCmdShowDependents);
    Command(page, kCmdShowBroken);
    EXPECT_FALSE(driver::IsVisible(page.GetDependentsDialog()->m_hWnd));
    EXPECT_FALSE(driver::IsVisible(page.GetBrokenDependenciesDialog()->m_hWnd));

    SelectFeature(page, u"CoreMain");
    Command(page, kCmdShowDependents);
    EXPECT_TRUE(driver::IsVisible(page.GetDependentsDialog()->m_hWnd));
    EXPECT_EQ(page.GetDependentsDialog()->GetFeature(), &env.Feature(u"CoreMain"));
    Command(page, kCmdShowBroken);
    EXPECT_TRUE(driver::IsVisible(page.GetBrokenDependenciesDialog()->m_hWnd));
    EXPECT_EQ(page.GetBrokenDependenciesDialog()->GetFeature(), &env.Feature(u"CoreMain"));
}

TEST_F(FeaturePagesTreePage, TheDebugDialogOpensOnceAtTheTopLeftAndHiddenFeaturesToggle)
{
    CArdoInstallerDlg& page = Show();
    // The command is given by its number: 32785 brings up the debug dialog, and 32786 below
    // switches the hidden features on and off.
    Command(page, 32785);
    CFeatureDebugDlg* debug = page.GetDebugDialog();
    ASSERT_NE(debug, nullptr);
    EXPECT_TRUE(driver::IsVisible(debug->m_hWnd));
    CRect place;
    debug->GetWindowRect(&place);
    EXPECT_EQ(place.TopLeft(), CPoint(0, 0));
    // The dialog is hidden, not destroyed, so the second command has to show the same object
    // again. The pointer comparison would reveal a second dialog.
    ui.Do([&] { debug->ShowWindow(SW_HIDE); });
    Command(page, 32785);
    EXPECT_EQ(page.GetDebugDialog(), debug);
    EXPECT_TRUE(driver::IsVisible(debug->m_hWnd));

    // Secret has no tree item at first; the first toggle adds one and the second removes it.
    EXPECT_EQ(Handle(u"Secret"), nullptr);
    Command(page, 32786);
    EXPECT_NE(page.GetTree().FindFeatureItem(&env.Feature(u"Secret")), nullptr);
    Command(page, 32786);
    EXPECT_EQ(page.GetTree().FindFeatureItem(&env.Feature(u"Secret")), nullptr);
}

TEST_F(FeaturePagesTreePage, ASpecFileRecordingKeepsTheTypedFolderOverTheResolvedOne)
{
    // Both the feature texts' mode and the host's flag are switched before Show, so the page is
    // already recording when it opens.
    SpecFileMode(true);
    host.specFileGeneration = true;
    CArdoInstallerDlg& page = Show();
    // 0 stands for no button: a recording page adds none for disk cost.
    EXPECT_EQ(page.GetDiskCostButton(), 0u);
    // The help beside the page says what the answers mean.
    auto* help = page.GetSpecFileHelp();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(driver::IsVisible(help->m_hWnd));
    EXPECT_EQ(
        Narrow(driver::Text(help->GetDlgItem(1109)->m_hWnd)),
        "All features that might be visible are displayed above. A feature marked as Default will behave "
        "as in normal installation mode.\r\n\r\nLeave the directory location blank to use the default "
        "directory at installation.");
    SelectFeature(page, u"CoreMain");
    ui.Do([&] { page.SetDlgItemText(CArdoInstallerDlg::DirectoryId, u"C:\\Typed\\"); });
    // Moving to another feature is what stores the typed text with CoreMain. Coming back must then
    // show it in place of the folder Windows Installer resolved.
    SelectFeature(page, u"Apps");
    EXPECT_EQ(Narrow(env.Feature(u"CoreMain").GetSpecFileDirectory()), "C:\\Typed\\");
    SelectFeature(page, u"CoreMain");
    EXPECT_EQ(Text(page, CArdoInstallerDlg::DirectoryId), "C:\\Typed\\");
}

TEST_F(FeaturePagesTreePage, ItemCommandsAndRestoreDefaultsMarkTheSelectionChangedAndRefreshTheTexts)
{
    CDistribution& distribution = env.env.distribution;
    distribution.SetInstallLevel(distribution.GetCurrentInstallLevel(), false, true);
    CArdoInstallerDlg& page = Show();
    CFeature& main = env.Feature(u"CoreMain");
    SelectFeature(page, u"CoreMain");
    // Read after the install level was applied, so this is the state that restoring the defaults
    // has to bring back at the end.
    const int before = main.GetActionState();
    const std::string sentence = Text(page, CArdoInstallerDlg::ActionId);

    // Cleared so that the flag can only be true later because of the menu choice. It is cleared
    // once more before the defaults are restored, for the same reason.
    distribution.ClearFeatureSelectionChanged();
    // The user's choice in the item's menu.
    ui.Do([&] { page.GetTree().SetFocus(); });
    // The space key opens the drop-down menu of the selected item, which is why the tree was given
    // the focus first.
    ASSERT_TRUE(driver::PressKey(page.GetTree().m_hWnd, VK_SPACE));
    ASSERT_NE(driver::WaitForPopupMenu(1000), nullptr);
    // Picks a command that is sure to differ from the present state: a feature that would be
    // installed locally is made absent, and one in any other state is made local.
    ASSERT_TRUE(
        driver::ChooseMenuItem(page.GetTree().m_hWnd, before == INSTALLSTATE_LOCAL ? kCmdAbsent : kCmdLocal));
    // The command is carried out some time after the menu closes, so the state is polled, 500
    // times with 5 ms between, about 2.5 seconds. The loop ends early once the state changes.
    for (int i = 0; i < 500 && main.GetActionState() == before; ++i)
    {
        Sleep(5);
    }
    ASSERT_TRUE(driver::Settle(page.m_hWnd));
    ASSERT_NE(main.GetActionState(), before);
    EXPECT_TRUE(distribution.IsFeatureSelectionChanged());
    EXPECT_NE(Text(page, CArdoInstallerDlg::ActionId), sentence);
    EXPECT_EQ(Text(page, CArdoInstallerDlg::ActionId), Narrow(std::u16string(ActionText(main).GetString())));

    distribution.ClearFeatureSelectionChanged();
    // Sent to the frame, because the restore button is one of the frame's buttons and not a
    // control of the page.
    ui.Do([&] { frame->SendMessage(WM_COMMAND, page.GetRestoreDefaultsButton()); });
    EXPECT_EQ(main.GetActionState(), before);
    EXPECT_TRUE(distribution.IsFeatureSelectionChanged());
    EXPECT_TRUE(frame->IsControlEnabled(static_cast<int>(page.GetRestoreDefaultsButton())));
    EXPECT_TRUE(frame->IsControlEnabled(3));  // Next
}

TEST_F(FeaturePagesTreePage, ARefusedFolderKeepsTheSelectionUnlessTheUserPutsThePreviousOneBack)
{
    Cost();
    CArdoInstallerDlg& page = Show();
    SelectFeature(page, u"CoreMain");
    const std::u16string resolved = page.GetAcceptedDirectory();
    // Without a resolved folder there would be no previous value to go back to, and the rest of
    // the test would prove nothing.
    ASSERT_FALSE(resolved.empty());

    // Leaving the edit takes a well-formed folder and keeps the last one for a bad one, unasked.
    Type(page, u"C:\\Elsewhere\\");
    LeaveEdit(page);
    EXPECT_EQ(Narrow(page.GetAcceptedDirectory()), "C:\\Elsewhere\\");
    Type(page, u"C:\\bad|folder");
    LeaveEdit(page);
    EXPECT_EQ(Narrow(page.GetAcceptedDirectory()), "C:\\Elsewhere\\");
    EXPECT_FALSE(driver::LastMessageBox().has_value());

    // Moving away asks; No keeps the item selected with the text marked for correction.
    driver::AnswerNextMessageBox(IDNO);
    SelectFeature(page, u"Apps");
    // The tree was told to select Apps, but after No it must still be on CoreMain.
    EXPECT_EQ(Selected(page), &env.Feature(u"CoreMain"));
    const auto asked = driver::LastMessageBox();
    ASSERT_TRUE(asked.has_value());
    EXPECT_NE(Narrow(asked->text).find("Reset path to previous value?"), std::string::npos);
    // The page has to be usable again once the question is answered, whichever answer was given.
    EXPECT_TRUE(page.IsWindowEnabled());

    // Yes puts the accepted folder back and the selection moves.
    driver::AnswerNextMessageBox(IDYES);
    SelectFeature(page, u"Apps");
    EXPECT_EQ(Selected(page), &env.Feature(u"Apps"));
    EXPECT_TRUE(page.IsWindowEnabled());
    SelectFeature(page, u"CoreMain");
    std::u16string folder;
    // Reads the folder from the feature itself, not from the edit, to show that the good folder
    // was stored and the bad one left no trace.
    env.Feature(u"CoreMain").GetDirectoryValue(folder);
    EXPECT_EQ(Narrow(folder), "C:\\Elsewhere\\");
}

TEST_F(FeaturePagesTreePage, BrowseAsksForAFolderUnderItsOwnTextsAndTakesTheChosenOne)
{
    Cost();
    CArdoInstallerDlg& page = Show();
    SelectFeature(page, u"CoreMain");
    // The folder has to exist for the chooser to accept it. It does no harm if another test has
    // already created it.
    CreateDirectoryW(u"C:\\Chosen", nullptr);
    // Remembered so that the last check can show that browsing leaves the C runtime's multibyte
    // code page as it was.
    const int codePage = _getmbcp();
    driver::HoldMessageBoxes(true);
    // Posted, not sent: the chooser is modal, and a sent message would return only after it
    // closed, so the test could never reach the lines that operate it.
    ui.Do([&] { page.PostMessage(WM_COMMAND, MAKEWPARAM(CArdoInstallerDlg::BrowseId, BN_CLICKED)); });
    const HWND chooser = driver::WaitFor({u"#32770", u"Select a folder", -1, nullptr, true});
    ASSERT_NE(chooser, nullptr);
    ASSERT_TRUE(driver::Settle(chooser));
    EXPECT_EQ(Narrow(driver::Text(GetDlgItem(chooser, IDOK))), "Select");
    EXPECT_NE(driver::Find({u"Static", u"Folder:", -1, chooser, true}), nullptr);
    EXPECT_NE(driver::Find({u"Static", u"Look in:", -1, chooser, true}), nullptr);
    // edt1 is the common dialog's edit for the name. The path goes in without a closing backslash,
    // and the page adds it: C:\Chosen becomes C:\Chosen\.
    SetWindowTextW(GetDlgItem(chooser, edt1), u"C:\\Chosen");
    ASSERT_TRUE(driver::Click(GetDlgItem(chooser, IDOK)));
    EXPECT_TRUE(driver::WaitUntilGone(chooser));
    driver::HoldMessageBoxes(false);
    ASSERT_TRUE(driver::Settle(page.m_hWnd));

    EXPECT_EQ(Text(page, CArdoInstallerDlg::DirectoryId), "C:\\Chosen\\");
    EXPECT_EQ(Narrow(page.GetAcceptedDirectory()), "C:\\Chosen\\");
    EXPECT_EQ(_getmbcp(), codePage);
}

TEST_F(FeaturePagesTreePage, NextWhileRecordingWritesTheAnswersThenTheDefaultsAndTheTypedFolders)
{
    testsupport::TempDir folder{"spec"};
    const std::u16string path = testsupport::ZPath(folder.Path() / "answers.ini");
    CSpecFileProcessor spec;
    spec.CreateOutputFile(path.c_str());
    // An entry left from an earlier pass. It is missing from the section expected below, so Next
    // must replace the whole section and not merely add to it.
    spec.WriteValue(u"Features", u"Stale", u"Local");
    env.host.spec = &spec;
    SpecFileMode(true);
    host.specFileGeneration = true;
    // Applied before the three states below, which would otherwise be overwritten. Features not
    // named there keep the default and are written with an empty value.
    env.env.distribution.ApplySpecFileFeatureDefaults();
    env.Feature(u"Fake1").SetSpecFileState(INSTALLSTATE_LOCAL);
    env.Feature(u"CoreExtra").SetSpecFileState(INSTALLSTATE_ABSENT);
    env.Feature(u"Apps").SetSpecFileState(INSTALLSTATE_NOTUSED);

    CArdoInstallerDlg& page = Show();
    SelectFeature(page, u"CoreMain");
    Type(page, u"C:\\Typed\\");
    bool next = false;
    ui.Do([&] { next = page.OnNext(); });
    EXPECT_TRUE(next);
    auto section = [&](const char16_t* name)
    {
        std::u16string text(4096, u'\0');
        // The section comes back as key=value strings, each ended by a null character, and the
        // length counts those nulls but not the final one. Turning them into semicolons gives text
        // that can be compared, such as "CoreMain=C:\Typed\;". A missing section gives an empty
        // text.
        const DWORD length = GetPrivateProfileSectionW(name, text.data(), 4096, path.c_str());
        text.resize(length);
        for (char16_t& c : text)
        {
            c = c == 0 ? u';' : c;
        }
        return Narrow(text);
    };
    // The three explicit answers come first, with NOTUSED written as NoChange, and the features
    // left at their default follow with nothing after the equals sign.
    EXPECT_EQ(section(u"Features"),
              "Apps=NoChange;Fake1=Local;CoreExtra=Absent;Odd=;OddKid=;Tools=;CoreMain=;Linked=;Outside=;");
    // Only CoreMain was given a folder, so the other features have no line here and will use their
    // default directory.
    EXPECT_EQ(section(u"Directories"), "CoreMain=C:\\Typed\\;");

    // Back, then through the feature again untouched and Next: the typed folder stays.
    bool back = false;
    ui.Do([&] { back = page.OnBack(); });
    EXPECT_TRUE(back);
    ui.Do([&] { ASSERT_TRUE(frame->ShowPage(7)); });
    SelectFeature(page, u"CoreMain");
    EXPECT_EQ(Text(page, CArdoInstallerDlg::DirectoryId), "C:\\Typed\\");
    ui.Do([&] { next = page.OnNext(); });
    EXPECT_EQ(section(u"Directories"), "CoreMain=C:\\Typed\\;");
    // The processor is a local object and is gone before TearDown destroys the frame, so the host
    // must let go of it here.
    env.host.spec = nullptr;
}

// While recording, a folder chosen with Browse is the feature's answer as a typed one is, and an
// untouched Back and Next keeps it.
TEST_F(FeaturePagesTreePage, BrowseWhileRecordingWritesTheChosenFolderToTheSpecFile)
{
    testsupport::TempDir folder{"spec"};
    const std::u16string path = testsupport::ZPath(folder.Path() / "answers.ini");
    CSpecFileProcessor spec;
    spec.CreateOutputFile(path.c_str());
    env.host.spec = &spec;
    SpecFileMode(true);
    host.specFileGeneration = true;
    env.env.distribution.ApplySpecFileFeatureDefaults();
    CreateDirectoryW(u"C:\\Chosen", nullptr);
    auto directories = [&]
    {
        std::u16string text(1024, u'\0');
        // The returned length cuts off the unused rest of the buffer; the nulls that remain each
        // end one entry and become semicolons.
        text.resize(GetPrivateProfileSectionW(u"Directories", text.data(), 1024, path.c_str()));
        std::replace(text.begin(), text.end(), u'\0', u';');
        return Narrow(text);
    };

    CArdoInstallerDlg& page = Show();
    SelectFeature(page, u"CoreMain");
    driver::HoldMessageBoxes(true);
    ui.Do([&] { page.PostMessage(WM_COMMAND, MAKEWPARAM(CArdoInstallerDlg::BrowseId, BN_CLICKED)); });
    const HWND chooser = driver::WaitFor({u"#32770", u"Select a folder", -1, nullptr, true});
    ASSERT_NE(chooser, nullptr);
    ASSERT_TRUE(driver::Settle(chooser));
    SetWindowTextW(GetDlgItem(chooser, edt1), u"C:\\Chosen");
    ASSERT_TRUE(driver::Click(GetDlgItem(chooser, IDOK)));
    EXPECT_TRUE(driver::WaitUntilGone(chooser));
    driver::HoldMessageBoxes(false);
    ASSERT_TRUE(driver::Settle(page.m_hWnd));
    // Choosing an existing folder must not lead to any report to the user.
    EXPECT_TRUE(host.reports.empty());
    EXPECT_EQ(Text(page, CArdoInstallerDlg::DirectoryId), "C:\\Chosen\\");

    bool next = false;
    ui.Do([&] { next = page.OnNext(); });
    EXPECT_TRUE(next);
    EXPECT_EQ(directories(), "CoreMain=C:\\Chosen\\;");

    bool back = false;
    ui.Do([&] { back = page.OnBack(); });
    EXPECT_TRUE(back);
    ui.Do([&] { ASSERT_TRUE(frame->ShowPage(7)); });
    SelectFeature(page, u"CoreMain");
    EXPECT_EQ(Text(page, CArdoInstallerDlg::DirectoryId), "C:\\Chosen\\");
    // The page now starts from the stored answer, and nothing is typed or browsed, so Next must
    // write the same single line again.
    ui.Do([&] { next = page.OnNext(); });
    EXPECT_EQ(directories(), "CoreMain=C:\\Chosen\\;");
    env.host.spec = nullptr;
}

TEST_F(FeaturePagesTreePage, WithNothingToInstallTheLicencesAndTheProgressAreLeftOut)
{
    CArdoInstallerDlg& page = Show();
    // Turns the page's answer into one of three words. The flag passed by reference counts only
    // when the call returns true; otherwise the page leaves the decision to others.
    auto decide = [&](int id)
    {
        bool show = true;
        bool decided = false;
        ui.Do([&] { decided = page.DecideDisplayOf(id, show); });
        return decided ? (show ? "show" : "hide") : "no opinion";
    };
    // Puts the whole tree into one situation: nothing installed now, and the given state
    // requested. Absent means there is nothing to do, local means everything is to be installed.
    auto everything = [&](int state)
    {
        for (CFeature* f = tree.GetRoot(); f; f = f->GetNextInTree())
        {
            FeatureTestAccess::SetCurrentState(*f, INSTALLSTATE_ABSENT);
            f->SetActionState(state);
        }
    };
    everything(INSTALLSTATE_ABSENT);
    for (const int id : {10, 11, 16})
    {
        EXPECT_STREQ(decide(id), "hide") << id;
    }
    // Page 15 is asked in the same situation as the three above, but the page leaves it alone.
    EXPECT_STREQ(decide(15), "no opinion");

    // While the selection may change, every question is answered anew.
    everything(INSTALLSTATE_LOCAL);
    EXPECT_STREQ(decide(11), "no opinion");

    // A run without page 7 keeps its first answers.
    host.enabled.clear();
    // Nothing is to be installed, just as when 16 was hidden above, yet with page 7 off the answer
    // no longer follows the changed states.
    everything(INSTALLSTATE_ABSENT);
    EXPECT_STREQ(decide(16), "no opinion");

    // A linked distribution to run brings its own licence and progress; the second licence page
    // still has nothing to show.
    env.env.folder.Write("linked.ini",
                         "[Linked Distributions]\r\nLD1=\r\n[LD1]\r\nTitle=Linked One\r\n"
                         "GUID={8D000000-0000-0000-0000-0000000000D1}\r\n");
    CConfigInfo config(env.env.host);
    config.SetIniFile(env.env.folder.Root().c_str(), u"linked.ini");
    try
    {
        config.PopulateDialogInfo();
    }
    catch (...)
    {
        // The test host registers no page; the linked distributions are read.
    }
    ASSERT_NE(config.GetLinkedDistributionInfo(), nullptr);
    ASSERT_EQ(config.GetLinkedDistributionInfo()->GetCount(), 1u);
    host.config = &config;
    // Page 7 is enabled again so that the questions below are answered from the present states.
    host.enabled = {7};
    everything(INSTALLSTATE_ABSENT);
    for (const auto& [id, answer] :
         {std::pair{10, "no opinion"}, std::pair{11, "hide"}, std::pair{16, "no opinion"}})
    {
        EXPECT_STREQ(decide(id), answer) << id;
    }
    // A linked distribution that is not going to run counts for nothing, so the first licence page
    // is hidden again.
    config.GetLinkedDistributionInfo()->GetLinkedDistribution(0).m_run = false;
    EXPECT_STREQ(decide(10), "hide");
    // The configuration is local to this test, while the host lives on until after TearDown.
    host.config = nullptr;
}

TEST_F(FeaturePagesTreePage, WithoutADistributionThePageIsNotShown)
{
    // The frame is built by hand below because Show insists that the page opens, and here the
    // refusal is the expected result.
    host.distribution = nullptr;
    ui.Do(
        [&]
        {
            frame = std::make_unique<CTopDialog>();
            app.m_pMainWnd = frame.get();
            ASSERT_TRUE(frame->Create());
            EXPECT_FALSE(frame->ShowPage(7));
        });
    // A refused page must not become current either; the frame itself remains and is destroyed in
    // TearDown as usual.
    EXPECT_EQ(frame->GetCurrentPage(), nullptr);
}

}  // namespace
