// The installation type page over a package session: the types it offers, the install level the
// chosen one applies, its vote on the feature tree page, a type preselected and hidden, a click on
// an icon, and the answers recorded in a generated spec file.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "config/CSpecFileProcessor.h"
#include "config/PageConfigs.h"
#include "engine/CDistribution.h"
#include "model/PartsFixture.h"
#include "msi/MsiSession.h"
#include "user/TestDriver.h"
#include "wizard/CInstallationTypeDialog.h"
#include "wizard/WizardResources.h"
#include "wizard/WizardTestSupport.h"

namespace
{

namespace driver = winplatform::testdriver;

std::string Narrow(const std::u16string& text)
{
    return std::string(text.begin(), text.end());
}

// Gives the page the fixture's distribution and a spec file of its own. The distribution is not
// owned here and stays null until SetUp fills it in.
class TypeHost : public TestHost
{
public:
    CDistribution* GetDistribution() override { return distribution; }
    CSpecFileProcessor* GetSpecFileProcessor() override { return &spec; }
    CDistribution* distribution = nullptr;
    CSpecFileProcessor spec;
};

// The name doubles as the label, so the tests can use "Complete" both to select a type and to find
// it in the recorded answers.
InstallTypeRecord Type(const char16_t* name, int level, bool custom, const char16_t* icon)
{
    InstallTypeRecord type;
    type.name = name;
    type.label = name;
    type.text = std::u16string(u"What ") + name + u" installs.";
    type.icon.Assign(icon);
    type.installLevel = level;
    type.custom = custom;
    return type;
}

// Show builds a frame whose one enabled page is the installation type page. Tests set up `host`
// and `types` before calling it, because a hidden page is dealt with while the frame tries to show
// it.
class WizardChoiceInstallType : public ::testing::Test
{
protected:
    void SetUp() override
    {
        package = partstest::MergedPackage(builder, false);
        distribution.SetSession(MsiSession::OpenPackage(package.windowsPath.c_str()));
        host.distribution = &distribution;
        auto info = std::make_unique<CConfigInfo::InstallTypeDialogInfo>(nullptr, u"InstallationType");
        info->AddInstallType(Type(u"Typical", 3, false, MAKEINTRESOURCEW(237)));
        info->AddInstallType(Type(u"Complete", 1000, false, MAKEINTRESOURCEW(236)));
        info->AddInstallType(Type(u"Custom", 0, true, MAKEINTRESOURCEW(503)));
        // Kept as a plain pointer before ownership moves to the host, so a test can still
        // preselect or hide a type. It is valid as long as the host holds the configuration.
        types = info.get();
        host.configurations[eInstallationType] = std::move(info);
    }
    void TearDown() override
    {
        if (frame)
        {
            // Cleared first, so the application does not go on pointing at a window that is being
            // destroyed.
            app.m_pMainWnd = nullptr;
            frame->DestroyWindow();
        }
    }
    CInstallationTypeDialog* Show()
    {
        host.enabled = {eInstallationType};
        frame = std::make_unique<CTopDialog>();
        app.m_pMainWnd = frame.get();
        EXPECT_TRUE(frame->Create());
        frame->ShowWindow(SW_SHOW);
        // Null when the frame did not show the page, which is the expected answer for a hidden
        // one.
        return frame->ShowPage(eInstallationType)
                   ? dynamic_cast<CInstallationTypeDialog*>(frame->GetCurrentPage())
                   : nullptr;
    }
    std::string Level()
    {
        std::u16string level;
        distribution.GetProperty(u"INSTALLLEVEL", level);
        return Narrow(level);
    }
    static void Choose(CInstallationTypeDialog& page, size_t index)
    {
        for (size_t i = 0; i < page.GetItems().size(); ++i)
        {
            // Setting one button's check does not clear the others, so each is set. No click is
            // sent, which means OnNext has to work from the state of the buttons.
            page.GetItems()[i]->label.SetCheck(i == index ? BST_CHECKED : BST_UNCHECKED);
        }
    }
    static bool VoteOnTree(CInstallationTypeDialog& page)
    {
        bool show = false;
        // The return value says whether the page has a say about the other page, and `show`
        // carries its vote. It does for the feature tree and does not for the confirmation page.
        EXPECT_TRUE(page.DecideDisplayOf(eFeatureTree, show));
        bool other = true;
        EXPECT_FALSE(page.DecideDisplayOf(eConfirmStart, other));
        return show;
    }

    // The order of the members matters: the frame is declared last and so destroyed first, while
    // the host, distribution and application it works with still exist.
    CWinApp app{u"Types"};
    TypeHost host;
    testsupport::PackageBuilder builder;
    testsupport::Package package;
    CDistribution distribution;
    CConfigInfo::InstallTypeDialogInfo* types = nullptr;
    std::unique_ptr<CTopDialog> frame;
};

}  // namespace

TEST_F(WizardChoiceInstallType, TypicalAppliesItsLevelAndSkipsTheTreeWhileCustomAppliesNothing)
{
    CInstallationTypeDialog* page = Show();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->GetItems().size(), 3u);
    EXPECT_EQ(page->GetItems()[0]->label.GetCheck(), BST_CHECKED) << "the first type by default";
    EXPECT_EQ(Narrow(driver::Text(page->GetItems()[1]->description.m_hWnd)), "What Complete installs.");
    EXPECT_NE(page->GetItems()[2]->icon, nullptr);
    // Items stack downwards, each icon below its label and left of its description.
    for (size_t index = 1; index < 3; ++index)
    {
        EXPECT_GE(page->GetItems()[index]->iconRect.top, page->GetItems()[index - 1]->bottom);
    }

    // 77 is a level that none of the types has, so it shows whether OnNext wrote one.
    distribution.SetProperty(u"INSTALLLEVEL", u"77");
    Choose(*page, 0);
    EXPECT_TRUE(page->OnNext());
    EXPECT_EQ(Level(), "3");
    EXPECT_FALSE(VoteOnTree(*page));

    Choose(*page, 2);
    // Typical's 3 was applied above, so the marker is put back before Custom is tried.
    distribution.SetProperty(u"INSTALLLEVEL", u"77");
    EXPECT_TRUE(page->OnNext());
    EXPECT_EQ(Level(), "77") << "Custom leaves the level to the feature tree page";
    EXPECT_TRUE(VoteOnTree(*page));

    Choose(*page, 1);
    EXPECT_TRUE(page->OnNext());
    EXPECT_EQ(Level(), "1000");

    // The arrow keys move the choice from type to type, past the descriptions between them.
    SetFocus(page->GetItems()[1]->label.m_hWnd);
    MSG down{page->GetItems()[1]->label.m_hWnd, WM_KEYDOWN, VK_DOWN, 0, GetTickCount() + 1, {}};
    // Handed to the page directly, as no message loop runs here. Both focus and check must move
    // from Complete to Custom.
    EXPECT_TRUE(page->PreTranslateMessage(&down));
    EXPECT_EQ(GetFocus(), page->GetItems()[2]->label.m_hWnd);
    EXPECT_EQ(page->GetItems()[2]->label.GetCheck(), BST_CHECKED);
}

TEST_F(WizardChoiceInstallType, APreselectedHiddenTypeIsAppliedWithoutThePage)
{
    ASSERT_TRUE(types->SelectByLabel(u"Complete"));
    types->SetHidden(true);
    // The page is not shown, yet its level is applied. The feature tree page is switched off too,
    // since Complete is not a custom type.
    EXPECT_EQ(Show(), nullptr);
    EXPECT_EQ(Level(), "1000");
    EXPECT_TRUE(host.spec.IsPageDisabled(eFeatureTree));
}

TEST_F(WizardChoiceInstallType, AClickOnAnotherTypesIconSelectsItAndMarksTheSelectionChanged)
{
    CInstallationTypeDialog* page = Show();
    ASSERT_NE(page, nullptr);
    const auto click = [&](size_t index)
    {
        const RECT& icon = page->GetItems()[index]->iconRect;
        // Sent to the page and not to an icon window, at a point 10 pixels in from the icon's
        // corner, so the page has to find the type from its rectangles.
        page->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(icon.left + 10, icon.top + 10));
    };
    // Starts from a cleared flag so that just the clicks below can set it.
    distribution.ClearFeatureSelectionChanged();
    click(0);
    EXPECT_FALSE(distribution.IsFeatureSelectionChanged()) << "the selected type's own icon";
    click(2);
    EXPECT_TRUE(distribution.IsFeatureSelectionChanged());
    EXPECT_EQ(page->GetSelection(), 2);
    EXPECT_EQ(page->GetItems()[2]->label.GetCheck(), BST_CHECKED);
    // The page itself has to clear the old button when an icon is clicked.
    EXPECT_EQ(page->GetItems()[0]->label.GetCheck(), BST_UNCHECKED);
}

TEST_F(WizardChoiceInstallType, AGeneratedSpecFileGetsTheTypeAndWhetherToHideThePage)
{
    // Set before Show, so that the page comes up with the extra controls for recording.
    host.specFileGeneration = true;
    WCHAR temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    // GetTempPathW ends its result with a backslash, so the name can follow directly. The full
    // path matters below, because the profile functions look for a bare file name in the Windows
    // folder.
    const std::u16string path = std::u16string(temp) + u"types.ini";
    host.spec.CreateOutputFile(path.c_str());
    CInstallationTypeDialog* page = Show();
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->GetSpecFileHelp(), nullptr);
    // Ticking this box is what becomes HideDialog=1 in the file.
    page->GetSpecFileHelp()->CheckDlgButton(IDC_SPEC_HELP_CHECK, BST_CHECKED);
    Choose(*page, 1);
    distribution.SetProperty(u"INSTALLLEVEL", u"77");
    EXPECT_TRUE(page->OnNext());
    EXPECT_EQ(Level(), "77") << "nothing applied while recording";
    WCHAR value[64] = {};
    // The default "?" tells a key that was not written from one with an empty value.
    GetPrivateProfileStringW(u"InstallationType", u"DefaultRadioButton", u"?", value, 64, path.c_str());
    EXPECT_EQ(Narrow(value), "Complete");
    GetPrivateProfileStringW(u"InstallationType", u"HideDialog", u"?", value, 64, path.c_str());
    EXPECT_EQ(Narrow(value), "1");
}
