// "Dependent Features" on the feature tests' real distribution: which features it lists for the
// selected one, its buttons, and what a row click and Deselect All do to the tree.
#include "featureui/CFeatureDependenciesDlg.h"
#include "featureui/FeatureUiTestSupport.h"
#include "wizard/WizardTestSupport.h"

namespace
{

using namespace featureuitest;

class FeaturePagesDependents : public FeatureUiTest
{
protected:
    void SetUp() override
    {
        FeatureUiTest::SetUp();
        Load();
        ui.Do([&] { ASSERT_TRUE(dialog.CreateHidden()); });
        ASSERT_FALSE(IsWindowVisible(dialog.m_hWnd)) << "created hidden";
    }
    void TearDown() override
    {
        ui.Do([&] { dialog.DestroyWindow(); });
        FeatureUiTest::TearDown();
    }
    // Fills the dialog for the feature and shows it, as the page does; the rows.
    std::vector<std::string> Show(const char16_t* key)
    {
        ui.Do(
            [&]
            {
                dialog.SetFeature(&env.Feature(key));
                dialog.ShowWindow(SW_SHOW);
            });
        std::vector<std::string> rows;
        const HWND list = dialog.GetList().m_hWnd;
        for (int i = 0; i < driver::ListItemCount(list); ++i)
        {
            rows.push_back(Narrow(driver::ListItemText(list, i)));
        }
        return rows;
    }
    // Makes the feature (to be installed) depend on CoreMain.
    void DependsOnMain(const char16_t* key) { AddDependent(u"CoreMain", key); }
    bool DeselectAllShown() { return IsWindowVisible(dialog.GetDlgItem(3)->m_hWnd) != FALSE; }
    CRect Place(int id)
    {
        CRect rect;
        dialog.GetDlgItem(id)->GetWindowRect(&rect);
        dialog.ScreenToClient(&rect);
        return rect;
    }

    TestHost host;
    CFeatureDependenciesDlg dialog{&control};
};

TEST_F(FeaturePagesDependents, ListsEachVisibleDependentOnceAsItsPathFromTheRoot)
{
    // Outside needs two features of the Tools subtree, CoreExtra one inside it; OddKid is hidden
    // and shows through its parent; Apps will not be installed.
    AddDependent(u"CoreMain", u"Outside");
    AddDependent(u"CoreExtra", u"Outside");
    AddDependent(u"CoreMain", u"CoreExtra");
    env.Feature(u"OddKid").SetDisplay(0);
    env.Feature(u"Odd").SetActionState(INSTALLSTATE_LOCAL);
    AddDependent(u"CoreMain", u"OddKid");
    AddDependent(u"CoreMain", u"Apps");
    env.Feature(u"Apps").SetActionState(INSTALLSTATE_ABSENT);
    // Rows follow the dependents' list order.
    EXPECT_EQ(Show(u"Tools"), (std::vector<std::string>{"Outside title", "Odd title"}));
    EXPECT_EQ(Narrow(dialog.GetDescription()),
              "The following features require the \"Tools title\" feature.  You may not deselect "
              "\"Tools title\" without first deselecting all of the features listed below.");
    EXPECT_EQ(Show(u"CoreMain"),
              (std::vector<std::string>{"Tools title -> CoreExtra title", "Outside title", "Odd title"}));
    EXPECT_FALSE(DeselectAllShown()) << "the hidden dependent is blocked";
}

TEST_F(FeaturePagesDependents, AnInstalledProductOrANoRemovalFeatureHidesDeselectAll)
{
    CFeature* placeholder = nullptr;
    for (CFeature* f = tree.GetRoot(); f; f = f->GetNextInTree())
    {
        placeholder = f->GetType() == CFeature::InstalledProductPlaceholder ? f : placeholder;
    }
    ASSERT_NE(placeholder, nullptr);
    placeholder->AddDependency(CFeatureSubsetDependency({{&env.Feature(u"CoreMain"), 0}}, 0), 0);
    AddDependent(u"CoreMain", u"Outside");
    EXPECT_EQ(Show(u"CoreMain"),
              (std::vector<std::string>{"Outside title", "Installed products not in this distribution."}));
    EXPECT_FALSE(DeselectAllShown());

    // Nothing listable: the system's own components.
    FeatureTestAccess::SetAttributes(env.Feature(u"CoreExtra"), 16);
    EXPECT_EQ(Show(u"CoreExtra"), (std::vector<std::string>{"Velmora system components"}));
    EXPECT_FALSE(DeselectAllShown()) << "absence not allowed";
    CRect client;
    dialog.GetClientRect(&client);
    const CRect close = Place(2);
    EXPECT_LE(std::abs(close.left + close.right - client.Width()), 1) << "Close centred";
}

TEST_F(FeaturePagesDependents, AnOemBuiltDistributionNamesSharedSupportComponents)
{
    env.env.distribution.SetProperty(u"ZTOEMBUILTDIST", u"1");
    EXPECT_EQ(Show(u"CoreExtra"), (std::vector<std::string>{"Shared support components"}));
}

TEST_F(FeaturePagesDependents, ARowSelectsItsFeatureAndDeselectAllRemovesTheFeatureAndHides)
{
    AddDependent(u"CoreMain", u"Outside");
    env.Feature(u"CoreMain").SetActionState(INSTALLSTATE_LOCAL);
    ASSERT_EQ(Show(u"CoreMain"), (std::vector<std::string>{"Outside title"}));
    // The pair is centred with a gap between the buttons, below the list that follows the text.
    EXPECT_TRUE(DeselectAllShown());
    CRect client;
    dialog.GetClientRect(&client);
    const CRect deselect = Place(3);
    const CRect close = Place(2);
    EXPECT_GT(close.left, deselect.right);
    EXPECT_LE(std::abs(deselect.right + close.left - client.Width()), 1);
    EXPECT_GT(Place(1057).top, dialog.GetDescriptionRect().bottom);
    ASSERT_TRUE(driver::ClickListItem(dialog.GetList().m_hWnd, 0));
    ASSERT_TRUE(driver::Settle(dialog.m_hWnd));
    EXPECT_EQ(driver::SelectedTreeItem(control.m_hWnd), Handle(u"Outside"));

    frame.log.clear();
    ASSERT_TRUE(driver::Click(dialog.GetDlgItem(3)->m_hWnd));
    ASSERT_TRUE(driver::Settle(dialog.m_hWnd));
    EXPECT_EQ(env.Feature(u"CoreMain").GetActionState(), INSTALLSTATE_ABSENT);
    EXPECT_FALSE(IsWindowVisible(dialog.m_hWnd));
    EXPECT_EQ(frame.log, (std::vector<std::string>{"1027 CoreMain"}));

    // No feature: nothing is filled.
    const int before = driver::ListItemCount(dialog.GetList().m_hWnd);
    int answer = -1;
    ui.Do([&] { answer = dialog.SetFeature(nullptr); });
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(driver::ListItemCount(dialog.GetList().m_hWnd), before);
}

}  // namespace
