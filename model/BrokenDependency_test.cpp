// Broken dependencies: records of installed products that a part's upgrade would break, and the
// distribution's search for them over the installed-product registry.
#include <gtest/gtest.h>

#include "model/CBrokenDependency.h"
#include "model/FeaturesFixture.h"
#include "model/PartUpgrade.h"
#include "sysinfo/ZTPartInfo.h"
#include "testsupport/RegistryValues.h"

namespace
{

using namespace featurestest;

// Both products are seeded at version 1.0.0. kReplaced carries Core's upgrade code and lies
// between 0.1 and 2.0.0, so Core's upgrade replaces it; kBreaks has an upgrade code of its own,
// for which the tests expect no replacing part.
constexpr char16_t kReplaced[] = u"{8D000000-0000-0000-0000-000000000003}";
constexpr char16_t kBreaks[] = u"{8E000000-0000-0000-0000-000000000002}";

// Core replaces older versions of itself.
const std::vector<std::string> kReplacesOlderCore = {
    "INSERT INTO `ZTUpgradeProduct` (`ProductCode`, `UpgradeCode_`, `VersionMin_`, `VersionMax_`, "
    "`Language_`, "
    "`Attributes_`, `ActionProperty`, `Remove`, `PreventsInstall`) VALUES "
    "('{8A000000-0000-0000-0000-000000000001}', "
    "'{8A000000-0000-0000-0000-0000000000F1}', '0.1', '2.0.0', '', 256, 'OLDCORE', '', '0')"};

class SolverBrokenDependencies : public ::testing::Test
{
protected:
    // Core's upgrade replaces an installed product on which another installed product depends.
    static void SetUpTestSuite()
    {
        SeedInstalledProducts();
        winplatform::msi::SeededProduct replaced;
        replaced.productCode = kReplaced;
        replaced.upgradeCode = partstest::kCoreUpgrade;
        replaced.packageCode = u"{8D000000-0000-0000-0000-0000000000B3}";
        replaced.productName = u"Old Shared";
        replaced.versionString = u"1.0.0";
        ASSERT_EQ(winplatform::msi::SeedProduct(replaced), ERROR_SUCCESS);
        winplatform::msi::SeededProduct breaks;
        breaks.productCode = kBreaks;
        breaks.upgradeCode = u"{8E000000-0000-0000-0000-0000000000F2}";
        breaks.packageCode = u"{8E000000-0000-0000-0000-0000000000B2}";
        breaks.productName = u"Breaks";
        breaks.versionString = u"1.0.0";
        breaks.features = {{u"Needs", u"", INSTALLSTATE_LOCAL, {}}};
        ASSERT_EQ(winplatform::msi::SeedProduct(breaks), ERROR_SUCCESS);
        const std::u16string root = u"Software\\Velmora\\Common\\Installer\\";
        // The product is entered twice, once as a seeded MSI product and once under the Parts key;
        // package code, version and upgrade code are the same in both places.
        testsupport::WriteRegistryValues(root + u"Parts\\" + kReplaced,
                                         {{u"ProductName", u"Old Shared"},
                                          {u"PackageCode", u"{8D000000-0000-0000-0000-0000000000B3}"},
                                          {u"ProductLanguage", u"1033"},
                                          {u"ProductVersion", u"1.0.0"},
                                          {u"UpgradeCode", partstest::kCoreUpgrade}});
        testsupport::WriteRegistryValues(
            root + u"Dependencies\\" + kBreaks,
            {{u"UpgradeCode", u"{8E000000-0000-0000-0000-0000000000F2}"}, {u"Version", u"1.0.0"}});
        // The dependency goes by upgrade code, not product code: Breaks needs a product with
        // Core's upgrade code from 1.0 to 1.5, which Old Shared satisfies at 1.0.0. Feature_ names
        // the feature Needs that is seeded above as installed locally.
        testsupport::WriteRegistryValues(root + u"Dependencies\\" + kBreaks + u"\\Shared",
                                         {{u"UpgradeCode", partstest::kCoreUpgrade},
                                          {u"Feature_", u"Needs"},
                                          {u"VersionMin", u"1.0"},
                                          {u"VersionMax", u"1.5"}},
                                         {{u"Attributes", 0x100}, {u"ConditionEval", 1}});
    }
};

TEST_F(SolverBrokenDependencies, RecordsResolveThroughTheirReplacingParts)
{
    FeaturesEnvironment env(true, kReplacesOlderCore);
    env.Populate();
    CPart& core = *env.Feature(u"CoreMain").GetPart();
    // Without a replaced product AddDependency would find no part for any row, and the cases below
    // would fail for the wrong reason.
    ASSERT_GE(core.GetUpgradeInfo()->GetReplacedPartCount(), 1u);
    // A product of Core's own upgrade code that Core replaces, and one that nothing replaces.
    ZTPartInfo upgraded(kReplaced, u"", u"1033", u"Old", u"1.0.0", partstest::kCoreUpgrade);
    ZTPartInfo stranded(kBreaks, u"", u"1033", u"Breaks", u"1.0.0",
                        u"{8E000000-0000-0000-0000-0000000000F2}");

    const struct
    {
        const char* name;
        std::vector<ZTPartInfo*> rows;
        int extraAction;  // CoreExtra's action; current 2
        // Independent of the selection: the part is found when the row is added, so this is true
        // in the second case even though Core is not selected.
        bool allHaveParts;
        bool resolved;
    } cases[] = {
        {"no rows", {}, 2, true, true},
        {"replacing part not selected", {&upgraded}, 2, true, false},
        {"replacing part selected", {&upgraded}, 3, true, true},
        {"a row without a replacing part", {&upgraded, &stranded}, 3, false, false},
    };
    for (const auto& c : cases)
    {
        // Action 3 on CoreExtra is enough to make Core selected for install, which is what
        // resolves the upgraded row; with 2 the same row stays open.
        env.Feature(u"CoreExtra").SetActionState(c.extraAction);
        // Each case gets a new record, because rows added in one case would otherwise count in the
        // next.
        CBrokenDependency record(&core);
        for (ZTPartInfo* dependent : c.rows)
        {
            record.AddDependency(dependent, env.env.distribution);
        }
        EXPECT_EQ(record.GetRowCount(), c.rows.size()) << c.name;
        EXPECT_EQ(record.AllRowsHaveParts(), c.allHaveParts) << c.name;
        // With no rows the loop has nothing to reject, hence true. In the last case Core resolves
        // the first row, but the second has no part, and one open row is enough for false.
        EXPECT_EQ(record.IsResolved(), c.resolved) << c.name;
    }
}

TEST_F(SolverBrokenDependencies, TheDistributionAttachesThemToThePartsFeatures)
{
    FeaturesEnvironment env(true, kReplacesOlderCore);
    env.Populate();
    CDistribution& distribution = env.env.distribution;
    EXPECT_EQ(distribution.GetDependencyListEntry(partstest::kCoreUpgrade, 0),
              env.Feature(u"CoreMain").GetPart());
    // The null after the last entry is what ends the search in AddDependency.
    EXPECT_EQ(distribution.GetDependencyListEntry(partstest::kCoreUpgrade, 1), nullptr);
    distribution.FindBrokenDependencies();
    ASSERT_EQ(distribution.GetBrokenDependencyCount(), 1u);
    CBrokenDependency& record = *distribution.GetBrokenDependency(0);
    ASSERT_EQ(record.GetRowCount(), 1u);
    EXPECT_EQ(std::u16string(record.GetRowDependency(0)->GetProductCode()), kBreaks);
    // No part lists Breaks among the products it replaces, so the row is kept with an empty part
    // list.
    EXPECT_EQ(record.GetPartCount(0), 0u);
    CFeature& extra = env.Feature(u"CoreExtra");
    ASSERT_EQ(extra.GetBrokenDependencyCount(), 1u);
    EXPECT_FALSE(extra.AllBrokenDependenciesHaveParts());
    EXPECT_EQ(extra.GetUnresolvedBrokenDependencyCount(), 0u);  // absent
    extra.SetActionState(3);
    // Once CoreExtra is no longer absent the record counts, and selecting further parts cannot
    // bring the number back to 0, because its one row has no part that could resolve it.
    EXPECT_EQ(extra.GetUnresolvedBrokenDependencyCount(), 1u);
}

}  // namespace
