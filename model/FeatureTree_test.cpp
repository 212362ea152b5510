// The feature tree of a real merged package: population against the installed-product store, the
// errors of bad packages, fake features and their costs, and the part action the features give.
#include <gtest/gtest.h>

#include "config/CSpecFileProcessor.h"
#include "machine/Machine.h"
#include "model/CZtDependencyRow.h"
#include "model/FeatureErrors.h"
#include "model/FeatureQueries.h"
#include "model/FeaturesFixture.h"
#include "model/PartErrors.h"
#include "model/PartUpgrade.h"

namespace
{

using namespace featurestest;

// Converts unit by unit without any encoding, which is enough for the plain ASCII keys and product
// names of the fixture.
std::string Narrow(const std::u16string& text)
{
    return std::string(text.begin(), text.end());
}

// One line per feature in tree order: indentation by depth, key, type, Display, Level, current and
// installed state, valid states, the part's product name.
std::string Dump(CFeatureTree& tree)
{
    std::ostringstream out;
    for (CFeature* feature = tree.GetRoot(); feature != nullptr; feature = feature->GetNextInTree())
    {
        // Depth is the number of parents above the feature: CoreMain has Tools above it, so its
        // depth is 1 and its line starts with two spaces.
        int depth = 0;
        for (CFeature* up = feature->GetParent(); up != nullptr; up = up->GetParent())
        {
            ++depth;
        }
        out << std::string(depth * 2, ' ') << Narrow(feature->GetKey()) << " type=" << feature->GetType()
            << " display=" << feature->GetDisplay() << " level=" << feature->GetLevel()
            << " current=" << feature->GetCurrentStateField() << " installed=" << feature->GetInstalledState()
            << " valid=" << feature->GetValidStates() << " part="
            << (feature->GetPart() != nullptr ? Narrow(feature->GetPart()->GetProductName()) : "-") << "\n";
    }
    return out.str();
}

// Asks for the valid states of the whole tree. The answer depends on whether costing has run, so a
// test that runs the costing has to call this again before it reads them.
void QueryAllValidStates(CFeatureTree& tree)
{
    for (CFeature* feature = tree.GetRoot(); feature != nullptr; feature = feature->GetNextInTree())
    {
        feature->QueryValidStates();
    }
}

class FeaturesTree : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { SeedInstalledProducts(); }
};

// Compares the populated tree with a written dump, then follows the placeholder of an installed
// dependent, the valid states before and after costing, and the folder of a feature.
TEST_F(FeaturesTree, PopulatesToTheWrittenDumpAndCostingDecidesTheValidStates)
{
    FeaturesEnvironment env;
    CFeatureTree& tree = env.Populate();
    QueryAllValidStates(tree);
    // A valid mask has the bit 1 << state for each allowed state. 62 is 2+4+8+16+32, states 1 to
    // 5, so nothing is ruled out before costing; the 12 of Outside is 4+8, absent and local.
    // Siblings come by rising Display, but the placeholder with Display 0 stands last.
    EXPECT_EQ(Dump(tree),
              "Apps type=1 display=2 level=1 current=2 installed=2 valid=62 part=-\n"
              "  Fake1 type=1 display=1 level=1 current=2 installed=2 valid=62 part=-\n"
              "Tools type=1 display=4 level=1 current=2 installed=2 valid=62 part=-\n"
              "  CoreMain type=0 display=2 level=1 current=3 installed=2 valid=62 part=Core\n"
              "  CoreExtra type=0 display=6 level=3 current=2 installed=2 valid=62 part=Core\n"
              "Linked type=2 display=8 level=5 current=2 installed=2 valid=62 part=Member\n"
              "Outside type=4 display=10 level=1 current=2 installed=2 valid=12 part=Neutral\n"
              "InstalledProd0 type=3 display=0 level=1 current=2 installed=2 valid=8 part=-\n");

    // An installed product that depends on a part of this package gets a feature of its own in the
    // tree, titled with the product's name.
    CFeature& placeholder = env.Feature(u"InstalledProd0");
    EXPECT_EQ(placeholder.GetTitle(), u"Dependent Tool");
    EXPECT_EQ(placeholder.GetDescription(),
              std::u16string(u"Placeholder for dependencies from installed product ") + kDependent);
    // Restriction 3 keeps the placeholder local, which matches its mask of 8 in the dump, 1 << 3.
    // Its attributes 24 are 16 + 8, Windows Installer's bits that disallow absent and advertise.
    EXPECT_EQ(placeholder.GetStateRestriction(), 3);
    EXPECT_EQ(placeholder.GetAttributes(), 24);
    // Population also adds a dependency row that leads from the placeholder to the upgrade code of
    // Core, under the condition 1, which is true. The installed product's need is thus expressed
    // like that of any feature.
    ASSERT_EQ(env.env.distribution.GetDependencyRows().size(), 1u);
    const CZtDependencyRow& row = *env.env.distribution.GetDependencyRows()[0];
    EXPECT_EQ(row.GetFeature(), u"InstalledProd0");
    EXPECT_EQ(row.GetUpgradeCode(), partstest::kCoreUpgrade);
    EXPECT_EQ(row.GetCondition(), u"1");
    EXPECT_EQ(row.GetAttributes(), 0x100);

    // The Core part knows its two features; the transitive row came with its attributes.
    EXPECT_EQ(env.Feature(u"CoreMain").GetPart()->GetFeatures().size(), 2u);
    EXPECT_TRUE(env.Feature(u"CoreExtra").IsTransitive());
    EXPECT_TRUE(env.Feature(u"CoreExtra").HasTransitiveAttributeAncestor());

    // Windows Installer's selection answers once the costing ran.
    MsiSmartPtr<MsiSession> session = env.env.distribution.GetSession();
    // Windows Installer needs these standard actions in this order, and its answers about feature
    // states are available after CostFinalize.
    for (const WCHAR* action : {u"CostInitialize", u"FileCost", u"CostFinalize"})
    {
        session->DoAction(action);
    }
    QueryAllValidStates(tree);
    // Tests the local and absent bits together and leaves the others open. The next check shows
    // that the 62 from before costing has been replaced.
    EXPECT_EQ(env.Feature(u"CoreMain").GetValidStates() & (8 | 4), 8 | 4);
    EXPECT_NE(env.Feature(u"CoreMain").GetValidStates(), 62);
    // The outside installer's feature keeps its 12, so the costing does not decide its states.
    EXPECT_EQ(env.Feature(u"Outside").GetValidStates(), 12);

    // Folders: the session's path of Directory_; a change goes to the session and the detailed log.
    CFeature& main = env.Feature(u"CoreMain");
    std::u16string folder;
    ASSERT_TRUE(main.GetDirectoryValue(folder));
    // Compares just the last five characters, the folder name and its backslash, because what
    // stands before them depends on the machine.
    EXPECT_EQ(folder.substr(folder.size() - 5), u"Core\\");
    main.SetTargetDirectory(u"D:\\Elsewhere\\");
    // Setting the same folder again is no change: the log holds one entry after two calls.
    main.SetTargetDirectory(u"D:\\Elsewhere\\");
    ASSERT_EQ(env.host.detailedLog.size(), 1u);
    EXPECT_EQ(env.host.detailedLog[0], u"CoreMain|INSTALLDIR|D:\\Elsewhere\\");
    ASSERT_TRUE(main.GetDirectoryValue(folder));
    EXPECT_EQ(folder, u"D:\\Elsewhere\\");
    std::u16string none;
    // Apps has no folder of its own, which is reported by false and not by an exception.
    EXPECT_FALSE(env.Feature(u"Apps").GetDirectoryValue(none));
}

TEST_F(FeaturesTree, AnswerFileRestrictionsSurviveTheSixtyFourBitOnlyQuestion)
{
    // Core is a 64-bit-only part: on this 64-bit machine that question answers true, not excluded.
    FeaturesEnvironment env;
    // The file gives states by name, Absent for 2 and Source for 4. A feature listed under
    // FeatureDisallowAbsent needs no value and ends with restriction 3, local.
    env.env.folder.Write(
        "answers.ini",
        "[Features]\r\nCoreMain=Absent\r\nTools=Source\r\n[FeatureDisallowAbsent]\r\nCoreExtra\r\n");
    CSpecFileProcessor spec(env.env.config.get());
    spec.LoadSpecFileInfo((env.env.folder.Root() + u"answers.ini").c_str());
    // Handed to the host before Populate, so the answer file is there while the tree is built.
    env.host.spec = &spec;
    env.Populate();
    EXPECT_EQ(env.Feature(u"CoreMain").GetStateRestriction(), 2);
    EXPECT_EQ(env.Feature(u"Tools").GetStateRestriction(), 4);
    EXPECT_EQ(env.Feature(u"CoreExtra").GetStateRestriction(), 3);
    EXPECT_FALSE(env.Feature(u"CoreExtra").IsAbsentAllowed());
    // Being set to Absent is not the same as being barred from it: CoreMain may be absent,
    // CoreExtra may not.
    EXPECT_TRUE(env.Feature(u"CoreMain").IsAbsentAllowed());
    // -1 means no restriction; the answer file does not mention Apps.
    EXPECT_EQ(env.Feature(u"Apps").GetStateRestriction(), -1);
}

TEST_F(FeaturesTree, TheMakersTablesShapeTheFeatures)
{
    // These statements add or replace tables in the package before it is populated. Rows come in
    // pairs that differ in one point, such as a true and a false condition, so that the checks
    // below show which column decides.
    const std::vector<std::string> extra = {
        "CREATE TABLE `ZTFeatureDisplay` (`Feature_` CHAR(38) NOT NULL, `Condition` CHAR(255) NOT NULL, "
        "`Display` "
        "SHORT, `Attributes` LONG PRIMARY KEY `Feature_`, `Condition`)",
        Insert("ZTFeatureDisplay", "`Feature_`, `Condition`, `Display`, `Attributes`", "'Apps', '1', 7, 0"),
        Insert("ZTFeatureDisplay", "`Feature_`, `Condition`, `Display`, `Attributes`", "'Apps', '1=1', 9, 0"),
        Insert("ZTFeatureDisplay", "`Feature_`, `Condition`, `Display`, `Attributes`",
               "'Apps', '(((', 11, 0"),
        Insert("ZTFeatureDisplay", "`Feature_`, `Condition`, `Display`, `Attributes`", "'Tools', '1', 13, 1"),
        "CREATE TABLE `ZTDisableDirectoryBrowse` (`Feature_` CHAR(38) NOT NULL, `Condition` CHAR(255) "
        "PRIMARY KEY "
        "`Feature_`)",
        Insert("ZTDisableDirectoryBrowse", "`Feature_`, `Condition`", "'CoreMain', '1'"),
        Insert("ZTDisableDirectoryBrowse", "`Feature_`, `Condition`", "'CoreExtra', '0'"),
        "CREATE TABLE `Condition` (`Feature_` CHAR(38) NOT NULL, `Level` SHORT NOT NULL, `Condition` "
        "CHAR(255) "
        "PRIMARY KEY `Feature_`, `Level`)",
        Insert("Condition", "`Feature_`, `Level`, `Condition`", "'CoreExtra', 7, '1'"),
        Insert("Condition", "`Feature_`, `Level`, `Condition`", "'Apps', 0, '1'"),
        "DROP TABLE `ZTFeatureTransitive`",
        "CREATE TABLE `ZTFeatureTransitive` (`Feature_` CHAR(38) NOT NULL PRIMARY KEY `Feature_`)",
        Insert("ZTFeatureTransitive", "`Feature_`", "'CoreMain'"),
        "CREATE TABLE `ZTFeatureTransitiveAttributes` (`Feature_` CHAR(38) NOT NULL, `Attributes` SHORT "
        "PRIMARY KEY "
        "`Feature_`)",
        Insert("ZTFeatureTransitiveAttributes", "`Feature_`, `Attributes`", "'CoreMain', 1"),
        "DROP TABLE `ZT3rdPartyInstallFakeFeature`",
        "CREATE TABLE `ZT3rdPartyInstallFakeFeature` (`Reference` CHAR(72) NOT NULL, `LocalCondition` "
        "CHAR(255), "
        "`SourceCondition` CHAR(255), `AdvertiseCondition` CHAR(255), `LocalCmd` CHAR(255), `SourceCmd` "
        "CHAR(255), "
        "`AdvertiseCmd` CHAR(255), `RemoveCmd` CHAR(255), `CurrentLocalCondition` CHAR(255), "
        "`CurrentSourceCondition` CHAR(255), `CurrentAdvertisedCondition` CHAR(255) PRIMARY KEY `Reference`)",
        Insert("ZT3rdPartyInstallFakeFeature",
               "`Reference`, `LocalCondition`, `LocalCmd`, `SourceCmd`, `CurrentLocalCondition`",
               "'OUT', '1', 'setup.exe /q', 'setup.exe /s', '1'"),
    };
    FeaturesEnvironment env(true, extra);
    env.Populate();

    // Later true rows win; a syntax error is logged and skipped; attribute 1 only flags.
    CFeature& apps = env.Feature(u"Apps");
    // For Apps the condition 1 gives Display 7, then 1=1 gives 9. The row with ((( would give 11,
    // but it cannot be evaluated, so 9 stays.
    apps.ApplyDisplayConditions();
    EXPECT_EQ(apps.GetDisplay(), 9);
    EXPECT_FALSE(apps.HasDisplayConditionFlag());
    CFeature& tools = env.Feature(u"Tools");
    tools.ApplyDisplayConditions();
    // Tools keeps the 4 of its Feature row. With attribute 1 the 13 in the row is not taken over
    // and just the flag is set.
    EXPECT_EQ(tools.GetDisplay(), 4);
    EXPECT_TRUE(tools.HasDisplayConditionFlag());
    EXPECT_NE(
        env.env.LogText().find("ERROR! Feature: Apps Condition: ((( The conditional expression has a syntax "
                               "error in the ZTFeatureDisplay table"),
        std::string::npos);

    // Both features have a row in the table; the conditions 1 and 0 make the difference.
    EXPECT_TRUE(env.Feature(u"CoreMain").IsDirectoryBrowseDisabled());
    EXPECT_FALSE(env.Feature(u"CoreExtra").IsDirectoryBrowseDisabled());

    env.Feature(u"CoreExtra").ApplyConditionLevels();
    // The true condition replaces the level 3 from the Feature table with 7.
    EXPECT_EQ(env.Feature(u"CoreExtra").GetLevel(), 7);
    apps.ApplyConditionLevels();
    EXPECT_EQ(apps.GetLevel(), 0);
    // A Level-0 feature is made visible only by a Condition row with a level.
    int display = 0;
    // Apps does have a Condition row, but the level in it is 0, so the row could not make the
    // feature visible and the answer is false.
    EXPECT_FALSE(env.env.distribution.FeatureHasConditions(apps, &display));
    EXPECT_TRUE(env.env.distribution.FeatureHasConditions(env.Feature(u"CoreExtra"), &display));
    // The display handed back is the one from the Feature table, as in the dump of the plain
    // package.
    EXPECT_EQ(display, 6);

    // The old transitive layout has no condition (always true); the attributes table adds the flag.
    CFeature& main = env.Feature(u"CoreMain");
    EXPECT_TRUE(main.IsTransitive());
    EXPECT_TRUE(main.IsTransitiveConditionTrue());
    EXPECT_TRUE(main.HasTransitiveAttributeAncestor());
    // The table was dropped and made anew with CoreMain alone, so CoreExtra has lost the mark that
    // it has in the plain package.
    EXPECT_FALSE(env.Feature(u"CoreExtra").IsTransitive());

    // The newer outside-installer layout: installed now, and the true local condition means remove.
    CFeature& outside = env.Feature(u"Outside");
    // State 3 comes from CurrentLocalCondition, which is 1 in the inserted row. In the plain
    // package the same feature is at 2.
    EXPECT_EQ(outside.GetCurrentStateField(), 3);
    EXPECT_EQ(outside.GetActionState(), 2);
    EXPECT_EQ(outside.GetDisplay(), 0);
    // The row has a local and a source command but none for advertise or remove, so the valid
    // states are 1 << 3 and 1 << 4.
    EXPECT_EQ(outside.GetValidStates(), 8 | 16);
    // 5 is Windows Installer's INSTALLSTATE_DEFAULT, the state of an installed product.
    EXPECT_EQ(outside.GetProductState(), 5);
}

// Checks three ways to start on the item that does not install: a level above the run's, a
// maintenance run and the host's reset text. In the last two the item changes at ResetRequest and
// not during population.
TEST_F(FeaturesTree, LinkedMenusStartOnTheirNotInstalledItemWhenAsked)
{
    FeaturesEnvironment env(true, {"UPDATE `Feature` SET `Level`=20 WHERE `Feature`='Linked'"});
    env.Populate();
    CFeature::LinkedDistFakeFeature& menu = env.Feature(u"Linked").GetLinkedDistFakeFeature();
    EXPECT_EQ(menu.InitialItem, 1);  // Level 20 above the run's 10
    env.Feature(u"Linked").ResetRequest();
    // The reset goes back to the initial item, which is already the one that does not install.
    EXPECT_EQ(menu.SelectedItem, 1);

    FeaturesEnvironment maintenance;
    maintenance.host.maintenance = true;
    maintenance.Populate();
    CFeature& linked = maintenance.Feature(u"Linked");
    // Level 5 lies within the run's 10, so population picks item 0 even in maintenance; the reset
    // below then moves to item 1.
    EXPECT_EQ(linked.GetLinkedDistFakeFeature().SelectedItem, 0);
    linked.ResetRequest();
    EXPECT_EQ(linked.GetLinkedDistFakeFeature().SelectedItem, 1);
    EXPECT_EQ(linked.GetActionState(), 2);
    // The choice also reaches the configuration's record, so the linked distribution will not be
    // run.
    EXPECT_FALSE(maintenance.host.linked.at(u"LD1").m_run);

    // The run-wide reset text does the same; empty, the initial item stands.
    FeaturesEnvironment text;
    text.Populate();
    CFeature& plain = text.Feature(u"Linked");
    plain.ResetRequest();
    EXPECT_EQ(plain.GetLinkedDistFakeFeature().SelectedItem, 0);
    // Nothing but this text changes between the two resets, so it alone accounts for the other
    // item.
    text.host.resetText = u"reset";
    plain.ResetRequest();
    EXPECT_EQ(plain.GetLinkedDistFakeFeature().SelectedItem, 1);
}

TEST_F(FeaturesTree, FindsByKeyAndByPackageNameAndProduct)
{
    FeaturesEnvironment env;
    CFeatureTree& tree = env.Populate();
    EXPECT_EQ(tree.FindFeature(u"CoreExtra")->GetKey(), u"CoreExtra");
    EXPECT_EQ(tree.FindFeatureByNameAndProduct(u"CoreMain", partstest::kCore), &env.Feature(u"CoreMain"));
    // CoreMain exists but belongs to the product of Core. This search answers null when nothing
    // fits, while FindFeature throws.
    EXPECT_EQ(tree.FindFeatureByNameAndProduct(u"CoreMain", partstest::kMember), nullptr);
    try
    {
        tree.FindFeature(u"coremain");
        FAIL() << "keys compare exactly";
    }
    catch (const ObjectNotFound& error)
    {
        // The error carries a fixed line number and file name. Both are part of what is checked
        // here, so they must stay as they are when the tree's code moves.
        EXPECT_EQ(error.GetLine(), 332);
        EXPECT_STREQ(reinterpret_cast<const char*>(error.GetFile()), "FeatureTree");
    }
}

TEST_F(FeaturesTree, BadPackagesStopThePopulationWithTheirExactTexts)
{
    // A case is the SQL or the host change that spoils the package, together with the full text
    // the user gets to see.
    struct Case
    {
        const char* name;
        std::vector<std::string> extra;
        bool dropLinked;
        std::u16string text;
    };
    // Fake1 may not own a component, so one FeatureComponents row is enough to spoil it. Neutral
    // already has Outside as its outside installer feature, so Outside2 is one too many. The last
    // case leaves the package alone and empties the host's list of linked distributions.
    const Case cases[] = {
        {"fake feature with a component",
         {Insert("FeatureComponents", "`Feature_`, `Component_`", "'Fake1', 'Main'")},
         false,
         u"Developer Error: Invalid fake feature. Fake1 has an associated component (has an entry in "
         u"FeatureComponents table), and cannot be a fake feature."},
        {"second outside-installer feature",
         {FeatureRowSql("Outside2", "", 12, 1),
          Insert("ZTFeatureProduct", "`Feature_`, `ProductCode`",
                 "'Outside2', '{8A000000-0000-0000-0000-000000000004}'")},
         false,
         u"Part developer error: Multiple 3rd Party Installer features were found in Neutral "
         u"({8A000000-0000-0000-0000-000000000004})."},
        {"linked distribution missing from the configuration",
         {},
         true,
         u"Unable to create linked distribution fake features."},
    };
    for (const Case& c : cases)
    {
        // Each case gets its own environment, because a population that stops halfway leaves a
        // tree that the next case must not meet.
        FeaturesEnvironment env(true, c.extra);
        if (c.dropLinked)
        {
            env.host.linked.clear();
        }
        try
        {
            env.Populate();
            // ADD_FAILURE records the failure and goes on, where FAIL would end the test and leave
            // the remaining cases unchecked.
            ADD_FAILURE() << c.name << ": no error";
        }
        catch (const ZTInstallerError::IInstallerError& error)
        {
            // The errors are caught by their common base, so a case is judged by its text and not
            // by its type.
            EXPECT_EQ(std::u16string(error.GetUserMessage()), c.text) << c.name;
        }
    }
}

// The flag given to the environment picks the costing: true uses the package's ZTComponentCost
// table, as the last check confirms, and false uses Windows Installer, as in the next test.
TEST_F(FeaturesTree, OutsideInstallerFeatureCostsThroughTheOwnCostTable)
{
    FeaturesEnvironment env(true);
    env.Populate();
    MsiSmartPtr<MsiDatabase> database = env.env.distribution.GetDatabase();
    // The join yields just components that belong to a feature and have a cost row. One row is
    // expected, the component that population adds for Outside.
    MsiSmartPtr<MsiView> rows = database->OpenView(
        u"SELECT Component.Component, FeatureComponents.Feature_, ZTComponentCost.FileCostsIn4KB, "
        u"ZTComponentCost.NumFiles FROM Component, FeatureComponents, ZTComponentCost WHERE "
        u"Component.Component=FeatureComponents.Component_ AND "
        u"ZTComponentCost.Component_=Component.Component");
    rows->Execute();
    MsiSmartPtr<MsiRecord> row = rows->Fetch();
    ASSERT_TRUE(row);
    // rfind with position 0 looks at the beginning alone, so 0 means that the name starts with
    // this text. What follows it is left open.
    EXPECT_EQ(featurequery::Text(row, 1).rfind(u"ZT3rdPartyInstall", 0), 0u);
    EXPECT_EQ(featurequery::Text(row, 2), u"Outside");
    // The cost is kept in units of 4 KB, rounded up: the 10000 bytes that the next test finds for
    // this feature are 2.44 units and become 3.
    EXPECT_EQ(row->GetInteger(3), 3);
    EXPECT_EQ(row->GetInteger(4), 1);
    EXPECT_FALSE(rows->Fetch());
    EXPECT_FALSE(env.env.distribution.IsMsiCosting());
}

TEST_F(FeaturesTree, OutsideInstallerFeatureCostsThroughWindowsInstaller)
{
    FeaturesEnvironment env(false);
    ASSERT_TRUE(env.env.distribution.IsMsiCosting());
    env.Populate();
    MsiSmartPtr<MsiDatabase> database = env.env.distribution.GetDatabase();
    // With Windows Installer's costing the size goes into the ReserveCost table, in bytes, on a
    // component that population adds. Its name is read from the row, as the cost query below needs
    // it.
    MsiSmartPtr<MsiView> reserve =
        database->OpenView(u"SELECT ReserveKey, Component_, ReserveLocal FROM ReserveCost");
    reserve->Execute();
    MsiSmartPtr<MsiRecord> row = reserve->Fetch();
    ASSERT_TRUE(row);
    const std::u16string component = featurequery::Text(row, 2);
    EXPECT_EQ(row->GetInteger(3), 10000);

    // The costing reads the temporary rows at FileCost.
    MsiSmartPtr<MsiSession> session = env.env.distribution.GetSession();
    for (const WCHAR* action : {u"CostInitialize", u"FileCost", u"CostFinalize"})
    {
        session->DoAction(action);
    }
    CDistribution::VolumeCostMap volumes;
    // Asks for the cost of this one component in state 3, local. The result 0 means success, and
    // without it the sum below would say nothing.
    ASSERT_EQ(env.env.distribution.AccumulateVolumeCosts(volumes, component.c_str(), 3,
                                                         CDistribution::GetEnumComponentCosts()),
              0u);
    // The costs come per volume and may be spread over more than one, so they are added up.
    long long total = 0;
    for (const auto& [volume, bytes] : volumes)
    {
        total += bytes;
    }
    EXPECT_GE(total, 10000);
    // Windows Installer may add to the bare 10000 bytes, for instance by rounding up to whole
    // clusters. The sum may therefore lie between 10000 and 75535.
    EXPECT_LT(total, 10000 + 64 * 1024);
}

TEST_F(FeaturesTree, AComponentOfTwoFeaturesTakesTheStrongerAction)
{
    // Gives the component Main, which CoreMain has already, to CoreExtra as well.
    FeaturesEnvironment env(true,
                            {Insert("FeatureComponents", "`Feature_`, `Component_`", "'CoreExtra', 'Main'")});
    CFeatureTree& tree = env.Populate();
    CFeature& main = env.Feature(u"CoreMain");    // current 3
    CFeature& extra = env.Feature(u"CoreExtra");  // current 2
    MsiSmartPtr<MsiDatabase> database = env.env.distribution.GetDatabase();
    // In 4/3 both features change, and local (3) beats source (4). In 2/4 one removes and the
    // other wants source, so 4 wins and the component stays. In 3/2 both keep their current state,
    // so the component has nothing to do, which is -1.
    const struct
    {
        int mainAction;
        int extraAction;
        int expected;
    } cases[] = {{4, 3, 3}, {2, 4, 4}, {3, 2, -1}};
    for (const auto& c : cases)
    {
        main.SetActionState(c.mainAction);
        extra.SetActionState(c.extraAction);
        // Declared inside the loop, so no result of the case before can pass for one of this case.
        int installed = 0;
        int state = 0;
        CFeature* owner = nullptr;
        tree.AddComponentCost(database, u"Main", u"", 0, installed, state, &owner);
        EXPECT_EQ(state, c.expected) << c.mainAction << "/" << c.extraAction;
        // The installed state does not depend on the chosen actions; it is 2 in each case, as for
        // both features in the dump.
        EXPECT_EQ(installed, 2);
        EXPECT_NE(owner, nullptr);
    }
}

TEST_F(FeaturesTree, PartActionFollowsTheFeatures)
{
    FeaturesEnvironment env;
    env.Populate();
    CPart& core = *env.Feature(u"CoreMain").GetPart();
    CPart& neutral = *env.Feature(u"Outside").GetPart();
    // The part action follows the features only for a part that may be installed, so the table
    // below would mean nothing without this.
    ASSERT_TRUE(core.GetUpgradeInfo() != nullptr && core.GetUpgradeInfo()->IsInstallAllowed());
    // 3/2 leaves both features as they are and gives 2. 2/2 takes away CoreMain, the one feature
    // present, and gives 1. The other rows bring in a feature or move one to another installed
    // state and give 3; in 2/3 the added CoreExtra outweighs the removed CoreMain.
    const struct
    {
        int main;   // current 3
        int extra;  // current 2
        int expected;
    } cases[] = {{3, 2, 2}, {3, 3, 3}, {2, 2, 1}, {2, 3, 3}, {1, 2, 3}, {5, 2, 3}};
    for (const auto& c : cases)
    {
        env.Feature(u"CoreMain").SetActionState(c.main);
        env.Feature(u"CoreExtra").SetActionState(c.extra);
        // Cleared first, so that the action is worked out from the features and not kept from the
        // case before.
        core.SetPartAction(0);
        core.UpdatePartAction();
        EXPECT_EQ(core.GetPartAction(), c.expected) << c.main << "/" << c.extra;
    }
    // A forced install stays whatever the features say.
    core.SetPartAction(4);
    EXPECT_TRUE(core.IsSelectedForInstall());
    // Removing only an outside installer's fake feature is no removal.
    CFeature& outside = env.Feature(u"Outside");
    outside.SetActionState(2);
    // The question makes sense just for a part that may be installed, so the check is skipped when
    // Neutral has no such upgrade information.
    if (neutral.GetUpgradeInfo() != nullptr && neutral.GetUpgradeInfo()->IsInstallAllowed())
    {
        neutral.SetPartAction(0);
        EXPECT_FALSE(neutral.IsRemovingFeaturesOnly());
    }
    EXPECT_TRUE(core.HasVisibleFeature());
}

TEST_F(FeaturesTree, DecliningALinkedDistributionLiftsItsLevelAboveBothInstallLevels)
{
    FeaturesEnvironment env;
    env.Populate();
    CFeature& linked = env.Feature(u"Linked");
    CFeature::LinkedDistFakeFeature& menu = linked.GetLinkedDistFakeFeature();
    ASSERT_EQ(menu.GetItemCount(), 2u);
    EXPECT_EQ(menu.GetMenuItem(0).Title, u"Run");
    // The menu finds its items by these indexes: item 0 runs the linked distribution and item 1
    // leaves it out.
    EXPECT_EQ(menu.InstallItem, 0);
    EXPECT_EQ(menu.NotInstalledItem, 1);
    EXPECT_EQ(menu.InitialItem, 0);  // Level 5 within the run's 10
    // A reference to the host's own record, so the checks below see what the menu writes to it.
    CLinkedDistribution& record = env.host.linked.at(u"LD1");
    EXPECT_TRUE(record.m_run);

    // The host's level stays at 10. The new level is one above the higher of the two: max(3, 10) +
    // 1 = 11, max(10, 10) + 1 = 11 and max(100, 10) + 1 = 101. One above the current level alone
    // would give 4 in the first case, still within the run's 10.
    const struct
    {
        int current;
        int expected;
    } cases[] = {{3, 11}, {10, 11}, {100, 101}};
    for (const auto& c : cases)
    {
        // Set back to 5, because declining in the case before has raised the level.
        linked.SetLevel(5);
        env.env.distribution.SetCurrentInstallLevel(c.current);
        menu.SelectMenuItem(1);
        EXPECT_EQ(linked.GetLevel(), c.expected) << c.current;
        EXPECT_EQ(linked.GetActionState(), 2);
        EXPECT_FALSE(record.m_run);
    }
    // Choosing the run item again brings the level within the run's and runs without a level.
    menu.SelectMenuItem(0);
    // The level was 101 after the last case. At 1 it is within both install levels, so a later
    // comparison with either of them keeps the feature selected.
    EXPECT_EQ(linked.GetLevel(), 1);
    EXPECT_EQ(linked.GetActionState(), 3);
    EXPECT_TRUE(record.m_run);
    EXPECT_EQ(record.m_installLevel, 0);
    // The menu has the items 0 and 1, so 2 is the first index out of range; it throws instead of
    // returning an empty item.
    EXPECT_THROW(menu.GetMenuItem(2), ZTInstallerError::IInstallerError);
}

}  // namespace
