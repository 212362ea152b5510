// Feature subsets of the merged package resolved against its feature tree, and what a part does
// with them.
#include <gtest/gtest.h>

#include "config/ObjectErrors.h"
#include "model/CFeatureSubsetTable.h"
#include "model/FeaturesFixture.h"

namespace
{

using namespace featurestest;

// Gives the SQL that adds the subset CoreAll, holding CoreMain and CoreExtra, to the fixture's
// package. The flags choose whether the feature table has its Attributes column and whether a
// second subset names a feature that the tree lacks.
std::vector<std::string> SubsetTables(bool withAttributes, bool withMissing)
{
    std::vector<std::string> q = {
        "CREATE TABLE `ZTFeatureSubsetProduct` (`FeatureSubset` CHAR(72) NOT NULL, `SubsetName` CHAR(64), "
        "`ProductCode` CHAR(38) PRIMARY KEY `FeatureSubset`)",
        Insert("ZTFeatureSubsetProduct", "`FeatureSubset`, `SubsetName`, `ProductCode`",
               "'CoreAll', 'All of Core', '{8A000000-0000-0000-0000-000000000001}'"),
    };
    if (withAttributes)
    {
        q.push_back(
            "CREATE TABLE `ZTFeatureSubsetFeature` (`FeatureSubset_` CHAR(72) NOT NULL, `Feature_` CHAR(38) "
            "NOT NULL, `Attributes` SHORT NOT NULL PRIMARY KEY `FeatureSubset_`, `Feature_`, `Attributes`)");
        // Attributes is part of the primary key, so CoreMain can stand in the subset twice, with 1
        // and with 5; the resolve test expects the 1 to win.
        for (const char* row :
             {"'CoreAll', 'CoreMain', 1", "'CoreAll', 'CoreMain', 5", "'CoreAll', 'CoreExtra', 2"})
        {
            q.push_back(Insert("ZTFeatureSubsetFeature", "`FeatureSubset_`, `Feature_`, `Attributes`", row));
        }
    }
    else
    {
        q.push_back(
            "CREATE TABLE `ZTFeatureSubsetFeature` (`FeatureSubset_` CHAR(72) NOT NULL, `Feature_` CHAR(38) "
            "NOT NULL PRIMARY KEY `FeatureSubset_`, `Feature_`)");
        for (const char* row : {"'CoreAll', 'CoreMain'", "'CoreAll', 'CoreExtra'"})
        {
            q.push_back(Insert("ZTFeatureSubsetFeature", "`FeatureSubset_`, `Feature_`", row));
        }
    }
    if (withMissing)
    {
        // Broken has another product code than CoreAll, so a test can tell that the part reported
        // with the missing feature is that of the failing subset.
        q.push_back(Insert("ZTFeatureSubsetProduct", "`FeatureSubset`, `SubsetName`, `ProductCode`",
                           "'Broken', 'Broken', '{8A000000-0000-0000-0000-000000000002}'"));
        q.push_back(
            withAttributes
                ? Insert("ZTFeatureSubsetFeature", "`FeatureSubset_`, `Feature_`, `Attributes`",
                         "'Broken', 'Nowhere', 0")
                : Insert("ZTFeatureSubsetFeature", "`FeatureSubset_`, `Feature_`", "'Broken', 'Nowhere'"));
    }
    return q;
}

// Turns members into a map by feature key, so that expected lists can be written as text instead
// of pointers. Members hold a feature once, so no entry overwrites another.
std::map<std::u16string, int> Keyed(const CFeatureSubsetDependency::Members& members)
{
    std::map<std::u16string, int> keyed;
    for (const auto& [feature, attributes] : members)
    {
        keyed[feature->GetKey()] = attributes;
    }
    return keyed;
}

// Asking for a subset of a table that cannot serve it yet raises UninitializedObject saying why.
void ExpectUninitialized(CFeatureSubsetTable& table, CPart& part, const char16_t* reason)
{
    try
    {
        // If this call returns, FAIL records the failure and leaves the helper. An exception of
        // another type is not caught here and fails the calling test.
        table.GetSubset(part, u"CoreAll");
        FAIL() << "no error";
    }
    catch (const UninitializedObject& error)
    {
        EXPECT_NE(std::u16string(error.GetDebugMessage()).find(reason), std::u16string::npos);
    }
}

// The feature environment with the subset tables, its tree populated, the subsets read and then
// resolved against it.
struct ResolvedSubsets
{
    // The order matters: Populate makes the features that the subsets are matched with, and Read
    // loads the rows before Resolve works on them. The result and the missing features are kept,
    // so that a test can check a failure as well as a success.
    ResolvedSubsets(bool withAttributes, bool withMissing)
        : env(true, SubsetTables(withAttributes, withMissing))
    {
        env.Populate();
        table = &env.env.distribution.GetFeatureSubsetTable();
        table->Read(env.env.distribution, env.env.distribution.GetDatabase());
        resolved = table->Resolve(env.env.distribution, missing);
    }

    FeaturesEnvironment env;
    // Points into env and is good only as long as this object lives.
    CFeatureSubsetTable* table = nullptr;
    std::vector<CFeatureSubsetTable::MissingFeature> missing;
    bool resolved = false;
};

class SolverSubsets : public ::testing::Test
{
protected:
    // Runs once before the first test of the suite, so the installed products are in the store
    // before an environment is built.
    static void SetUpTestSuite() { SeedInstalledProducts(); }
};

TEST_F(SolverSubsets, ResolveAgainstTheTreeWithTheirAttributes)
{
    // Both table layouts go through the same checks; only the expected attributes differ.
    for (const bool withAttributes : {true, false})
    {
        ResolvedSubsets run(withAttributes, false);
        FeaturesEnvironment& env = run.env;
        CFeatureSubsetTable& table = *run.table;
        ASSERT_TRUE(run.resolved);
        EXPECT_TRUE(run.missing.empty());
        CPart& core = *env.Feature(u"CoreMain").GetPart();
        // The first row of a feature keeps its attributes; two columns give 0.
        EXPECT_EQ(Keyed(*table.GetSubset(core, u"CoreAll")),
                  (withAttributes ? std::map<std::u16string, int>{{u"CoreExtra", 2}, {u"CoreMain", 1}}
                                  : std::map<std::u16string, int>{{u"CoreExtra", 0}, {u"CoreMain", 0}}));
        // The empty key is the whole part.
        EXPECT_EQ(Keyed(*table.GetSubset(core, u"")),
                  (std::map<std::u16string, int>{{u"CoreExtra", 0}, {u"CoreMain", 0}}));
        // A key followed by a dot and more text still finds its subset. A mere beginning of the
        // key, such as Core, does not, nor does a text with nothing before the dot.
        EXPECT_TRUE(core.HasFeatureSubset(u"CoreAll"));
        EXPECT_TRUE(core.HasFeatureSubset(u"CoreAll.1033"));
        EXPECT_FALSE(core.HasFeatureSubset(u"Core"));
        EXPECT_FALSE(core.HasFeatureSubset(u".CoreAll"));
        // A null key is a bad argument and throws an HRESULT, while a key that no subset has
        // throws ObjectNotFound from GetSubset.
        EXPECT_THROW(core.HasFeatureSubset(nullptr), HRESULT);
        EXPECT_THROW(table.GetSubset(core, u"Nope"), ObjectNotFound);
    }
}

TEST_F(SolverSubsets, AMissingFeatureLeavesTheTableUnresolved)
{
    ResolvedSubsets run(true, true);
    FeaturesEnvironment& env = run.env;
    CFeatureSubsetTable& table = *run.table;
    const std::vector<CFeatureSubsetTable::MissingFeature>& missing = run.missing;
    // One missing feature is enough: both features of CoreAll exist, yet the last check finds that
    // CoreAll cannot be had either.
    EXPECT_FALSE(run.resolved);
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].subset, u"Broken");
    EXPECT_EQ(missing[0].feature, u"Nowhere");
    EXPECT_EQ(missing[0].part->GetProductCode(), partstest::kMember);
    CPart& core = *env.Feature(u"CoreMain").GetPart();
    ExpectUninitialized(table, core, u"has not been initialized.");
}

TEST_F(SolverSubsets, AnEntryReadAfterResolvingIsNotAvailable)
{
    FeaturesEnvironment env(true, SubsetTables(true, false));
    env.Populate();
    CDistribution& distribution = env.env.distribution;
    CFeatureSubsetTable& table = distribution.GetFeatureSubsetTable();
    std::vector<CFeatureSubsetTable::MissingFeature> missing;
    ASSERT_TRUE(table.Resolve(distribution, missing));
    // Reading again after a successful Resolve takes the subsets out of use until the next
    // Resolve. The reason text is not the one that a failed Resolve leaves.
    table.Read(distribution, distribution.GetDatabase());
    ExpectUninitialized(table, *env.Feature(u"CoreMain").GetPart(),
                        u"Resolve must be called before GetSubset is available.");
}

TEST_F(SolverSubsets, InstalledDependentsKeepTheirFeaturesLocal)
{
    ResolvedSubsets run(true, false);
    FeaturesEnvironment& env = run.env;
    ASSERT_TRUE(run.resolved);
    CPart& core = *env.Feature(u"CoreMain").GetPart();
    // CoreExtra is not installed, so its action state 3 shows that the call turned it on. The
    // second argument is the product name that the log line quotes.
    core.EnableFeaturesForInstalledDependents(u"CoreAll", u"Dependent Tool");
    EXPECT_EQ(env.Feature(u"CoreExtra").GetActionState(), 3);
    EXPECT_EQ(env.Feature(u"CoreMain").GetActionState(), 3);
    EXPECT_NE(
        env.env.LogText().find("Enabling feature CoreExtra in order not to break dependencies from installed "
                               "Dependent Tool. This feature cannot be disabled via drop-down menu."),
        std::string::npos);
    EXPECT_THROW(core.EnableFeaturesForInstalledDependents(nullptr, u"x"), HRESULT);
}

}  // namespace

namespace
{

TEST_F(SolverSubsets, ADeclinedLinkedDistributionStaysAbsentWhenItsSubsetIsPulledIn)
{
    // Puts Linked below Tools, so that a reset of the children of Tools reaches it.
    FeaturesEnvironment env(true, {"UPDATE `Feature` SET `Feature_Parent`='Tools' WHERE `Feature`='Linked'"});
    env.Populate();
    CDistribution& distribution = env.env.distribution;
    // Declining lifts the level of Linked to one above the higher of these two levels, here
    // max(10, 3) + 1 = 11. One above the chosen 3 would be 4, and the later reset to level 10
    // would then select the feature again.
    env.host.installLevel = 10;
    distribution.SetCurrentInstallLevel(3);  // an installation type chose level 3
    CFeature& linked = env.Feature(u"Linked");
    ASSERT_EQ(linked.GetParent(), &env.Feature(u"Tools"));
    linked.GetLinkedDistFakeFeature().SelectMenuItem(1);  // declined
    ASSERT_FALSE(env.host.linked.at(u"LD1").m_run);

    // A request pulls in the subset of Tools, whose own attribute 1 resets its children to the
    // run's level 10.
    env.Feature(u"Outside").AddDependency(CFeatureSubsetDependency({{&env.Feature(u"Tools"), 1}}, 0), 0);
    // The dependency's own attributes are 0, so it holds only with Tools requested local or
    // source. Requesting Outside therefore requests Tools too, and that sets off the reset of
    // Linked.
    env.Feature(u"Outside").RequestState(3, false, nullptr, nullptr);
    EXPECT_EQ(env.Feature(u"Tools").GetActionState(), 3);
    EXPECT_EQ(linked.GetActionState(), 2);
    EXPECT_FALSE(env.host.linked.at(u"LD1").m_run);
}

}  // namespace
