// Population of every part of the merged package against products seeded in the machine's store.
#include <gtest/gtest.h>

#include <fstream>

#include "machine/Machine.h"
#include "model/PartUpgrade.h"
#include "model/PartsFixture.h"
#include "msi/ProductStore.h"
#include "toolbox/Utilities.h"

namespace
{

using namespace partstest;
using winplatform::msi::SeededProduct;
using winplatform::msi::SeedProduct;

// Language is fixed at 1033 and patches stay empty; a caller that needs patches adds them to the
// result.
SeededProduct Installed(const char16_t* code, const char16_t* upgrade, const char16_t* package,
                        const char16_t* version)
{
    SeededProduct product;
    product.productCode = code;
    product.upgradeCode = upgrade;
    product.packageCode = package;
    product.productName = u"Installed";
    product.versionString = version;
    product.language = 1033;
    return product;
}

// Seeds five installed products once for the whole suite. The tests share them, so changing a
// seeded version or code can change the expected states in more than one test.
class PartsPopulation : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        SeededProduct core = Installed(kCore, kCoreUpgrade, kCorePackage, u"2.0.0");
        // This single patch is behind the patch count of 1 expected for Core.
        core.patches = {
            {u"{8D000000-0000-0000-0000-000000000001}", u":RTM.1", u"C:\\Windows\\Installer\\p.msp", u"Fix"}};
        ASSERT_EQ(SeedProduct(core), ERROR_SUCCESS);
        // Older than the packaged member, so AnalyseUpgrades fills the member's alternate state
        // and leaves its product state at -1.
        ASSERT_EQ(SeedProduct(Installed(kMember, kMemberUpgrade, u"{8D000000-0000-0000-0000-0000000000B2}",
                                        u"1.5.0")),
                  ERROR_SUCCESS);
        ASSERT_EQ(SeedProduct(Installed(u"{8D000000-0000-0000-0000-000000000003}", kRemovedUpgrade,
                                        u"{8D000000-0000-0000-0000-0000000000B3}", u"1.0.0")),
                  ERROR_SUCCESS);
        // The installed baseline provider. Its product code is the one the baseline test expects,
        // which is why that part has a real product state and not -1.
        ASSERT_EQ(SeedProduct(Installed(u"{8A000000-0000-0000-0000-000000000007}",
                                        u"{8A000000-0000-0000-0000-0000000000F7}",
                                        u"{8B000000-0000-0000-0000-000000000007}", u"2.1.0")),
                  ERROR_SUCCESS);
        // Counterpart to the kRemovedUpgrade product: this one is installed too, but Core must not
        // list its package for removal.
        ASSERT_EQ(SeedProduct(Installed(u"{8D000000-0000-0000-0000-000000000004}", kKeptUpgrade,
                                        u"{8D000000-0000-0000-0000-0000000000B4}", u"1.0.0")),
                  ERROR_SUCCESS);
    }
};

TEST_F(PartsPopulation, EveryPartOfTheMergedPackage)
{
    PartsEnvironment env;
    auto core = env.Populate(u"Core");
    auto member = env.Populate(u"Member");
    auto languages = env.Populate(u"Languages");
    auto neutral = env.Populate(u"Neutral");
    auto absent = env.Populate(u"Absent", false);

    struct Row
    {
        const char* name;
        const CPart* part;
        LANGID language;
        int productState, alternateState, versionMode, languageMode, upgradeMode;
        bool allowed, visible, outside, rvk;
        size_t patches;
    };
    // The two state columns follow the branches of AnalyseUpgrades: Core takes the first, Member
    // the older-version branch, and Languages and Neutral the last, where both stay -1. Languages
    // is the part with uniquifier RVK100, the only value that sets the rvk flag.
    const Row rows[] = {
        {"Core", core.get(), 1033, INSTALLSTATE_DEFAULT, -1, 3, 1, 2, true, true, false, false, 1},
        {"Member", member.get(), 1033, -1, INSTALLSTATE_DEFAULT, 2, 1, 3, true, true, false, false, 0},
        {"Languages", languages.get(), 1033, -1, -1, 0, 0, 0, true, true, false, true, 0},
        {"Neutral", neutral.get(), 0, -1, -1, 0, 0, 0, true, false, true, false, 0},
    };
    for (const Row& r : rows)
    {
        const CPart::UpgradeInfo& info = *r.part->GetUpgradeInfo();
        EXPECT_EQ(r.part->GetLanguage(), r.language) << r.name;
        EXPECT_EQ(r.part->GetProductState(), r.productState) << r.name;
        EXPECT_EQ(r.part->GetAlternateProductState(), r.alternateState) << r.name;
        EXPECT_EQ(info.GetVersionMode(), r.versionMode) << r.name;
        EXPECT_EQ(info.GetLanguageMode(), r.languageMode) << r.name;
        EXPECT_EQ(info.GetUpgradeMode(), r.upgradeMode) << r.name;
        EXPECT_EQ(info.IsInstallAllowed(), r.allowed) << r.name;
        EXPECT_EQ(r.part->IsArpVisible(), r.visible) << r.name;
        EXPECT_EQ(r.part->IsOutsideInstaller(), r.outside) << r.name;
        EXPECT_EQ(r.part->IsRvkDevicePart(), r.rvk) << r.name;
        EXPECT_EQ(r.part->GetInstalledPatches().size(), r.patches) << r.name;
        // MSISize is column 7 and NumberFiles column 9 of the summary row, so these two values
        // also show that the optional columns are read from the right places.
        EXPECT_EQ(r.part->GetMsiSize(), 4096) << r.name;
        EXPECT_EQ(r.part->GetNumberFiles(), 34) << r.name;
    }
    // Uniquifiers "1" and "" read the plain names; any other is appended after a dot.
    EXPECT_TRUE(core->GetSkip271DepCode());
    EXPECT_TRUE(member->GetSkip271DepCode());
    EXPECT_FALSE(neutral->GetSkip271DepCode());

    // The member's older version is replaced by the member itself (minor upgrade).
    ASSERT_EQ(member->GetUpgradeInfo()->GetReplacedPartCount(), 1u);
    EXPECT_EQ(member->GetUpgradeInfo()->GetReplacedPart(0).ProductCode, kMember);

    // Removing parts: the row whose Remove is "all" is used; "xALL" and a detect-only row are not.
    ASSERT_EQ(core->GetRemovingParts().size(), 1u);
    // The argument is a package code, not a product code: the one ending in B3 belongs to the
    // product seeded with kRemovedUpgrade, the one ending in B4 to kKeptUpgrade.
    EXPECT_TRUE(core->RemovesPackage(u"{8D000000-0000-0000-0000-0000000000B3}"));
    EXPECT_FALSE(core->RemovesPackage(u"{8D000000-0000-0000-0000-0000000000B4}"));

    // Labels keep their row order, so DISK1 is also the first label. A part without labels makes
    // GetFirstVolumeLabel return false.
    EXPECT_EQ(core->GetVolumeLabels(), (std::vector<std::u16string>{u"DISK1", u"DISK2"}));
    std::u16string label;
    EXPECT_TRUE(core->GetFirstVolumeLabel(label));
    EXPECT_EQ(label, u"DISK1");
    EXPECT_FALSE(member->GetFirstVolumeLabel(label));

    // Core data: the core part's cache information and files; the member claims nothing.
    EXPECT_EQ(core->GetCacheSubFolder().GetString(), u"Core 2.0");
    // A relative path two folders deep gives two ".." steps.
    EXPECT_EQ(core->GetSourceSubFolder().GetString(), u"..\\..");
    EXPECT_TRUE(core->IsCacheByDefault());
    // Files are read only while bit 4 of the cache attributes is clear. The Attributes value 1
    // checked below also needs a ZTPartFile table with at least five columns; with fewer it would
    // be 0.
    ASSERT_EQ(core->GetPartFiles().size(), 2u);
    EXPECT_EQ(core->GetPartFiles()[0].Path.GetString(), u"core.msi");
    EXPECT_EQ(core->GetPartFiles()[1].Attributes, 1);
    EXPECT_TRUE(member->GetPartFiles().empty());

    std::vector<std::u16string> conflicts;
    // Only the four populated parts are resolved. They share one conflicts list, which must still
    // be empty after the last of them.
    for (const auto& part : {core, member, languages, neutral})
    {
        part->ResolveCorePart(env.distribution, conflicts);
    }
    EXPECT_TRUE(conflicts.empty());
    EXPECT_EQ(member->GetCorePart(), core.get());
    // ZTPRODUCTORDERCATEGORY of the core part, in any case, for the core part and its member.
    core->SetOrderCategory();
    member->SetOrderCategory();
    languages->SetOrderCategory();
    EXPECT_EQ(core->GetOrderCategory(), 0);
    EXPECT_EQ(member->GetOrderCategory(), 0);
    EXPECT_EQ(languages->GetOrderCategory(), 7);

    // Not in ZTSummaryProduct: only the identity, and the lists were never built.
    EXPECT_EQ(absent->GetProductCode(), kAbsent);
    // Populate returned before AnalyseUpgrades for this part, so there is no list to hand out and
    // the accessor throws.
    EXPECT_THROW(absent->GetRelatedParts(), ZTInstallerError::IInstallerError);
    // The absent part is not counted. Costing through Windows Installer stays off because the cost
    // table is present.
    EXPECT_EQ(env.distribution.GetPartCount(), 4u);
    EXPECT_FALSE(env.distribution.IsMsiCosting());
}

// Without the cost table both cost values end at 0, whether the row has seven fields or nine with
// the update pair, and SetNoComponentCostTable switches the distribution's costing.
TEST_F(PartsPopulation, WithoutCostColumnsTheDistributionCostsThroughWindowsInstaller)
{
    PartsEnvironment env(false);
    auto core = env.Populate(u"Core");
    EXPECT_EQ(core->GetNumberFiles(), 0);
    EXPECT_EQ(core->GetRollbackCostIn4KB(), 0);
    EXPECT_TRUE(env.distribution.IsMsiCosting());
}

TEST_F(PartsPopulation, DirectoriesAndPropertiesKeepTheCommonValues)
{
    PartsEnvironment env;
    auto core = env.Populate(u"Core");
    // Set before the call, because CollectKind copies the common maps first and then leaves those
    // names alone.
    env.distribution.GetCommonDirectories()[u"SHAREDDIR"] = u"D:\\Common\\";
    env.distribution.GetCommonProperties()[u"COMMONPROP"] = u"common value";
    core->CollectDirectoriesAndProperties(env.distribution.GetSession(),
                                          env.distribution.GetCommonDirectories(),
                                          env.distribution.GetCommonProperties());
    const CPart::NameValueMap& directories = core->GetDirectoryMap();
    EXPECT_EQ(directories.at(u"SHAREDDIR"), u"D:\\Common\\");
    // One lower-case letter is enough to keep a name out, so privateDir here and privateProp below
    // are skipped without asking the session.
    EXPECT_EQ(directories.count(u"privateDir"), 0u);
    const CPart::NameValueMap& properties = core->GetPropertyMap();
    // Comes from the session through the two-call read: 12 characters reported, then a buffer of
    // 13.
    EXPECT_EQ(properties.at(u"PUBLICPROP"), u"public value");
    EXPECT_EQ(properties.at(u"COMMONPROP"), u"common value");
    EXPECT_EQ(properties.count(u"privateProp"), 0u);
}

// The user language is passed in, so the results do not depend on the machine's own setting.
TEST(PartsLanguage, TheUsersLanguageANeutralOfItsPrimaryOrZeroElseTheFirst)
{
    struct Case
    {
        const char16_t* list;
        LANGID user;
        LANGID expected;
    };
    // User 2057 is primary 9, sublanguage 2. 1033 has sublanguage 1, so it is returned only as the
    // first entry, while 9 has sublanguage 0 and matches ahead of 1031. "Intel" gives no entries
    // and therefore 0; "Intel;" gives one empty entry, which also parses to 0.
    const Case cases[] = {
        {u"Intel;1031,1033", 1033, 1033},
        {u"Intel;1031", 1033, 1031},
        {u"Intel;0", 1033, 0},
        {u"Intel;1033", 2057, 1033},
        {u"Intel;9,1031", 2057, 9},
        {u"Intel", 1033, 0},
        {u"Intel;", 1033, 0},
    };
    for (const Case& c : cases)
    {
        // The message copies the first five characters, so a list added to the table must have at
        // least that many.
        EXPECT_EQ(ChoosePartLanguage(c.list, c.user), c.expected)
            << std::string(c.list, c.list + 5) << " " << c.user;
    }
}

// The section's UpgradeCode selects the rows and its version picks one of them, here the row named
// Base 2.
TEST_F(PartsPopulation, BaselineProviderFromTheRowOfItsVersion)
{
    PartsEnvironment env;
    CPart base;
    ASSERT_TRUE(base.PopulateCfxBaseProviderPart(env.distribution.GetDatabase(), env.distribution,
                                                 env.BaselineSection(u"Base")));
    EXPECT_EQ(base.GetProductCode(), u"{8A000000-0000-0000-0000-000000000007}");
    EXPECT_EQ(base.GetProductName(), u"Base 2");
    EXPECT_EQ(base.GetPackageCode(), u"{8B000000-0000-0000-0000-000000000007}");
    EXPECT_EQ(base.GetLanguage(), 1033);
    EXPECT_EQ(base.GetVolumeLabels(), (std::vector<std::u16string>{u"BASEDISK"}));
    // The baseline path does not set m_productId, so it keeps its initial empty value.
    EXPECT_TRUE(base.GetProductId().empty());
    EXPECT_FALSE(base.IsArpVisible());
    // The seeded product has this product code, and the same-or-newer branch of AnalyseUpgrades
    // queries its state.
    EXPECT_EQ(base.GetProductState(), INSTALLSTATE_DEFAULT);
    EXPECT_EQ(base.GetUpgradeInfo()->GetUpgradeMode(), 2);
    // No removing parts for a baseline provider.
    EXPECT_THROW(base.GetRemovingParts(), ZTInstallerError::IInstallerError);
}

// No row pairs the section's UpgradeCode with its version, so the fetch loop runs out with a null
// row and the load is aborted.
TEST_F(PartsPopulation, ABaselineSectionWithoutItsRowEndsTheLoad)
{
    PartsEnvironment env;
    CPart base;
    EXPECT_THROW(base.PopulateCfxBaseProviderPart(env.distribution.GetDatabase(), env.distribution,
                                                  env.BaselineSection(u"BadBase")),
                 ZTInstallerError::IInstallerError);
    // Besides the exception, the abort must be counted exactly once as a cancellation.
    EXPECT_EQ(env.cancelled, 1);
    std::ifstream in(winplatform::Machine::Current().RecordsDir() / "messagebox.log");
    std::string last;
    // Keeps only the last line, so message boxes logged earlier do not affect the check.
    for (std::string line; std::getline(in, line);)
    {
        last = line;
    }
    // The tabs on both sides make the match cover the whole title and the whole message, up to the
    // UpgradeCode at its end.
    EXPECT_NE(
        last.find("\tDistribution Error\tInstallation aborted. Baseline provider section in setup.ini file "
                  "contains incorrect information about provider with UpgradeCode "
                  "{8A000000-0000-0000-0000-0000000000F7}\t"),
        std::string::npos)
        << last;
}

// The builder version is the first thing Populate checks, so the load ends before the summary
// query and before a member is set.
TEST_F(PartsPopulation, AnOldBuilderEndsTheLoad)
{
    PartsEnvironment env(true, false);
    // Fetches the section alone and calls Populate on a bare CPart, so that the exception can be
    // checked on that call.
    CConfigInfo::PartInfo& section = env.Section(u"Core");
    CPart part;
    EXPECT_THROW(part.Populate(env.distribution.GetDatabase(), env.distribution, section),
                 ZTInstallerError::IInstallerError);
    EXPECT_EQ(env.cancelled, 1);
}

}  // namespace
