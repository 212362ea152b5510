// "Feature Peek" on the feature tests' real distribution: the rows it shows for a feature, and its
// layout when the user resizes it.
#include "featureui/CFeatureDebugDlg.h"
#include "featureui/FeatureUiTestSupport.h"
#include "model/PartUpgrade.h"
#include "toolbox/SystemUtilities.h"
#include "wizard/WizardTestSupport.h"

namespace
{

using namespace featureuitest;

// Runs the dialog on the distribution alone, and a test hands it features directly. It is created
// after the base set-up and destroyed before the base is torn down.
class FeaturePagesDebug : public FeatureUiTest
{
protected:
    void SetUp() override
    {
        FeatureUiTest::SetUp();
        ASSERT_TRUE(dialog.Create());
    }
    void TearDown() override
    {
        dialog.DestroyWindow();
        FeatureUiTest::TearDown();
    }
    // "name=value" per row.
    std::vector<std::string> Rows()
    {
        std::vector<std::string> rows;
        CListCtrl& list = dialog.GetPropertyList();
        for (int i = 0; i < list.GetItemCount(); ++i)
        {
            rows.push_back(Narrow(std::u16string(list.GetItemText(i, 0).GetString())) + "=" +
                           Narrow(std::u16string(list.GetItemText(i, 1).GetString())));
        }
        return rows;
    }
    std::string Text(int id)
    {
        CStringW text;
        dialog.GetDlgItemText(id, text);
        return Narrow(std::u16string(text.GetString()));
    }
    // The control's rectangle in the dialog's client coordinates, so places taken before and after
    // a resize can be compared directly.
    CRect Place(int id)
    {
        CRect rect;
        dialog.GetDlgItem(id)->GetWindowRect(&rect);
        dialog.ScreenToClient(&rect);
        return rect;
    }

    TestHost host;
    CFeatureDebugDlg dialog{env.env.distribution};
};

TEST_F(FeaturePagesDebug, AFeatureWithItsPartShowsEveryRowInOrder)
{
    CFeature& main = env.Feature(u"CoreMain");
    // The state and the dependent must be in place before SetFeature, which fills the rows from
    // them.
    main.SetActionState(INSTALLSTATE_LOCAL);
    AddDependent(u"CoreMain", u"CoreExtra");
    dialog.SetFeature(&main);
    EXPECT_EQ(Text(1062), "CoreMain title");
    EXPECT_EQ(Text(1063), "CoreMain");
    EXPECT_EQ(Text(1064), std::to_string(env.env.distribution.GetCurrentInstallLevel()));
    // Values that depend on the distribution or the machine are read from the model, so the test
    // pins the captions, the order and the fixed values.
    std::u16string directory;
    main.GetDirectoryValue(directory);
    const CPart::UpgradeInfo* info = main.GetPart()->GetUpgradeInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(Rows(), (std::vector<std::string>{
                          "Original Key=" + Narrow(main.GetPackageName()),
                          "Parent=Tools",
                          "Description=",
                          "Display=2",
                          "Hidden=False",
                          "Level=1",
                          "Directory=INSTALLDIR",
                          "Directory Value=" + Narrow(directory),
                          "Action State=Local",
                          "Current State=Local",
                          "Last User Req.=" + Narrow(GetInstallStateName(main.GetLastUserRequest())),
                          "Transitive=False",
                          "Part=" + Narrow(main.GetPart()->GetProductName()),
                          "Part State=" + Narrow(GetInstallStateName(main.GetPart()->GetProductState())),
                          "Part Upgrade Mode=" + Narrow(UpgradeModeText(info->GetUpgradeMode())),
                          "Part Version Mode=" + Narrow(VersionModeText(info->GetVersionMode())),
                          "Part Language Mode=" + Narrow(LanguageModeText(info->GetLanguageMode())),
                          "Selected Dependencies=",
                          "Dependents=CoreExtra",
                      }));
}

TEST_F(FeaturePagesDebug, ATopLevelFakeFeatureHasNoParentNoPartAndWhileRecordingItsSpecFileState)
{
    CFeature& fake = env.Feature(u"Fake1");
    // While recording, one more row appears at index 8 and moves the rest down: Action State from
    // 8 to 9, Part from 12 to 13.
    SpecFileMode(true);
    fake.SetSpecFileState(CFeature::kDefault);
    dialog.SetFeature(&env.Feature(u"Tools"));
    const std::vector<std::string> tools = Rows();
    EXPECT_EQ(tools[1], "Parent=<Root>");
    dialog.SetFeature(&fake);
    const std::vector<std::string> rows = Rows();
    ASSERT_GE(rows.size(), 12u);
    EXPECT_EQ(rows[8], "Specfile Output State=Default");
    EXPECT_EQ(rows[9].substr(0, 13), "Action State=");
    EXPECT_EQ(rows[13], "Part=<No Part>");
    EXPECT_EQ(rows[14], "Selected Dependencies=");
    EXPECT_EQ(rows[15], "Dependents=");
    // Of the 19 rows of a feature with a part, the four on the part's state and modes are missing,
    // which leaves 15, and the recording row makes 16.
    EXPECT_EQ(rows.size(), 16u) << "no part rows without a part";
    SpecFileMode(false);
    // Setting the feature again fills the rows anew; the recording row is gone, leaving 15.
    dialog.SetFeature(&fake);
    EXPECT_EQ(Rows().size(), 15u);

    // No feature: the dialog keeps what it shows.
    dialog.SetFeature(nullptr);
    EXPECT_EQ(Text(1063), "Fake1");
    EXPECT_EQ(Rows().size(), 15u);
}

TEST_F(FeaturePagesDebug, UpgradeAnalysisTextsAndTheirEnds)
{
    // Each row pairs a text function with an index and the text it must return. For two functions
    // the rows probe the last valid index and the first one past it: 5 and 6 for the version mode,
    // 3 and 4 for the language mode. A negative index gives the same placeholder.
    const struct
    {
        const WCHAR* (*text)(int);
        int index;
        const char* expected;
    } cases[] = {
        {UpgradeModeText, 0, "Fresh Install"},
        {UpgradeModeText, 5, "Differing parts have identical package codes!"},
        {UpgradeModeText, 7, "<Invalid Variable>"},
        {VersionModeText, 0, "No other verison"},
        {VersionModeText, 5, "Higher version installed (exclusive)"},
        {VersionModeText, 6, "<Invalid Variable>"},
        {LanguageModeText, 3, "Other language(s) installed (exclusive)"},
        {LanguageModeText, 4, "<Invalid Variable>"},
        {LanguageModeText, -1, "<Invalid Variable>"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Narrow(c.text(c.index)), c.expected) << c.index;
    }
}

TEST_F(FeaturePagesDebug, ResizingKeepsCloseCentredAtTheBottomAndStretchesTheRest)
{
    // The places are taken before the resize, as the expectations below are offsets from them.
    // Control 2 is Close, 1061 the property list, and 1062 to 1064 show the title, key and level.
    CRect client;
    dialog.GetClientRect(&client);
    const CRect close = Place(2);
    const CRect list = Place(1061);
    const CRect group = Place(1065);
    const CRect title = Place(1062);
    const CRect level = Place(1064);
    CRect window;
    dialog.GetWindowRect(&window);
    // SWP_NOMOVE makes the two zeros count for nothing, so the window grows by 100 and 60 where it
    // stands.
    dialog.SetWindowPos(nullptr, 0, 0, window.Width() + 100, window.Height() + 60, SWP_NOMOVE | SWP_NOZORDER);
    CRect grown;
    dialog.GetClientRect(&grown);
    // The whole growth in width must reach the client area, or the offsets of 100 below would not
    // hold.
    ASSERT_EQ(grown.Width(), client.Width() + 100);
    const CRect movedClose = Place(2);
    EXPECT_EQ(movedClose.Size(), close.Size());
    EXPECT_EQ(movedClose.left, (grown.Width() - close.Width()) / 2);
    // Close keeps its distance from the bottom edge, so it moves down by the growth in height.
    EXPECT_EQ(grown.bottom - movedClose.bottom, client.bottom - close.bottom);
    EXPECT_EQ(Place(1061), CRect(list.left, list.top, list.right + 100, list.bottom + 60));
    // The group widens but keeps its height, unlike the list above.
    EXPECT_EQ(Place(1065), CRect(group.left, group.top, group.right + 100, group.bottom));
    EXPECT_EQ(Place(1062).right, title.right + 100);
    EXPECT_EQ(Place(1063).right, title.right + 100) << "the title edit's margin for all three";
    EXPECT_EQ(Place(1064), CRect(level.left, level.top, title.right + 100, level.bottom));
}

}  // namespace
