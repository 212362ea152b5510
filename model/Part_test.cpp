// The part model's decisions and its upgrade analysis against products seeded in the machine's
// store.
#include <gtest/gtest.h>

#include "engine/CDistribution.h"
#include "model/CPart.h"
#include "model/CPatch.h"
#include "model/PartErrors.h"
#include "model/PartUpgrade.h"
#include "msi/ProductStore.h"

// Fills the fields population would fill.
class PartTestAccess
{
public:
    // The part keeps a plain pointer to the distribution, so the distribution has to outlive it.
    // The code serves both as the part's own product code and as the key of the distribution's
    // lookups.
    static std::shared_ptr<CPart> Make(CDistribution& distribution, const std::u16string& name,
                                       const std::u16string& code)
    {
        auto part = std::make_shared<CPart>();
        part->m_distribution = &distribution;
        part->m_productName = name;
        part->m_productCode = code;
        distribution.AddPart(part, code);
        return part;
    }
    // ResolveCorePart uses this list up: the core part test finds GetPartProductCodes null
    // afterwards, so the codes have to be set before resolving.
    static void SetCodes(CPart& part, std::vector<std::u16string> codes)
    {
        part.m_partProductCodes = std::make_unique<std::vector<std::u16string>>(std::move(codes));
    }
    // Lists the part as its own member, as a core part is after claiming itself, so the cache size
    // can be taken without ResolveCorePart. A second call would list it twice.
    static void SetCache(CPart& part, const std::u16string& productId,
                         std::vector<CPart::PartFileRecord> files)
    {
        part.m_productId = productId;
        part.m_partFiles = std::move(files);
        part.m_memberParts.push_back(&part);
    }
    // The flag is set even for an empty list, so a caller that wants an ordinary part must not
    // call this at all.
    static void SetOutside(CPart& part, std::vector<int> preferences)
    {
        part.m_isOutsideInstaller = true;
        for (int preference : preferences)
        {
            OutsideInstallCommand command;
            command.OrderPreference = preference;
            part.m_outsideCommands.push_back(command);
        }
    }
    static void SetIdentity(CPart& part, const std::u16string& upgrade, const std::u16string& package,
                            const std::u16string& version, LANGID language)
    {
        part.m_upgradeCode = upgrade;
        part.m_packageCode = package;
        part.m_productVersion = version;
        part.m_language = language;
    }
    static void Analyse(CPart& part, const CPart::UpgradeTable& table) { part.AnalyseUpgrades(table, true); }
};

namespace
{

using winplatform::msi::SeededProduct;
using winplatform::msi::SeedProduct;

// Cluster sizes 0 and 1 mean no rounding. With 4096 the empty file still takes one whole cluster,
// and the large one takes 524,288 clusters. The file with attribute 1 adds nothing; counted, it
// would make the unrounded sum 2147483100.
TEST(PartsModel, ProductCacheSizeRoundsToClustersIn64Bits)
{
    CDistribution distribution;
    distribution.SetProductCacheMode(2);
    auto part = PartTestAccess::Make(distribution, u"Core", u"{00000000-0000-0000-0000-000000000001}");
    CPart::PartFileRecord empty;
    CPart::PartFileRecord large;
    large.FileSize = 2147483000;
    CPart::PartFileRecord excluded;
    excluded.FileSize = 100;
    excluded.Attributes = 1;
    PartTestAccess::SetCache(*part, u"Core", {empty, large, excluded});
    struct Case
    {
        int cluster;
        long long expected;
    };
    // 2,147,483,000 rounded up to 4096 is 2,147,483,648: past the 32-bit range.
    const Case cases[] = {{0, 2147483000}, {1, 2147483000}, {4096, 4096 + 2147483648LL}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(part->GetProductCacheSize(c.cluster), c.expected) << "cluster " << c.cluster;
    }
    // Under mode 0 the size drops to 0 although the file records are still there.
    distribution.SetProductCacheMode(0);
    EXPECT_FALSE(part->IsProductCacheNeeded());
    EXPECT_EQ(part->GetProductCacheSize(4096), 0);
}

// The parts resolve one after the other, and the first claim on a member stands. First claims
// itself and Member; Second asks for the same Member later, gets no members and stays its own core
// part. The code that belongs to no part yields neither a member nor a conflict.
TEST(PartsModel, CorePartsClaimMembersAndReportASecondClaimer)
{
    CDistribution distribution;
    auto first = PartTestAccess::Make(distribution, u"First", u"{00000000-0000-0000-0000-0000000000A1}");
    auto second = PartTestAccess::Make(distribution, u"Second", u"{00000000-0000-0000-0000-0000000000A2}");
    auto member = PartTestAccess::Make(distribution, u"Member", u"{00000000-0000-0000-0000-0000000000A3}");
    PartTestAccess::SetCodes(*first, {first->GetProductCode(), member->GetProductCode(), u"{unknown}"});
    PartTestAccess::SetCodes(*second, {member->GetProductCode()});
    std::vector<std::u16string> conflicts;
    first->ResolveCorePart(distribution, conflicts);
    second->ResolveCorePart(distribution, conflicts);
    member->ResolveCorePart(distribution, conflicts);
    EXPECT_EQ(first->GetCorePart(), first.get());
    EXPECT_EQ(member->GetCorePart(), first.get());
    EXPECT_EQ(second->GetCorePart(), second.get());
    EXPECT_EQ(first->GetMemberParts(), (std::vector<CPart*>{first.get(), member.get()}));
    EXPECT_TRUE(second->GetMemberParts().empty());
    EXPECT_EQ(first->GetPartProductCodes(), nullptr);
    // ASSERT rather than EXPECT, because the next check reads element 0 and must not run on an
    // empty list.
    ASSERT_EQ(conflicts.size(), 1u);
    EXPECT_EQ(conflicts[0],
              u"Member {00000000-0000-0000-0000-0000000000A3}\n"
              u"is claimed by the following core parts:\n"
              u"   First {00000000-0000-0000-0000-0000000000A1}\n"
              u"   Second {00000000-0000-0000-0000-0000000000A2}\n");
}

TEST(PartsModel, OrderCategoriesOfPartsWithoutCoreValue)
{
    struct Case
    {
        std::vector<int> outside;  // empty: an ordinary part
        std::u16string upgradeCode;
        int expected;
    };
    // For outside installers the order preferences decide: a negative one gives 6 even after a 0,
    // a positive one gives 8, a lone 0 gives 7. For ordinary parts the known upgrade code gives 0,
    // but its letter case counts: the same code in lower case falls to 7, like a part without a
    // code.
    const Case cases[] = {
        {{0, -1}, u"", 6},
        {{1}, u"", 8},
        {{0}, u"", 7},
        {{}, u"{5B0CB826-E499-4E6B-94F0-75B6327ED934}", 0},
        {{}, u"{5b0cb826-e499-4e6b-94f0-75b6327ed934}", 7},
        {{}, u"", 7},
    };
    int index = 0;
    for (const Case& c : cases)
    {
        // The cases register their part under the same product code, so each needs a distribution
        // of its own.
        CDistribution distribution;
        auto part = PartTestAccess::Make(distribution, u"P", u"{00000000-0000-0000-0000-0000000000B1}");
        if (!c.outside.empty())
        {
            PartTestAccess::SetOutside(*part, c.outside);
        }
        PartTestAccess::SetIdentity(*part, c.upgradeCode, u"", u"1.0", 1033);
        part->SetOrderCategory();
        EXPECT_EQ(part->GetOrderCategory(), c.expected) << "case " << index++;
    }
}

// Product starts each record with this code, and both tests that seed products overwrite it before
// they call SeedProduct.
const char16_t kUpgrade[] = u"{6A000000-0000-0000-0000-0000000000F0}";
const char16_t kOwn[] = u"{6A000000-0000-0000-0000-000000000001}";

// The installed flag and the patch list keep the defaults of SeededProduct; withPatch and
// advertised change them on the returned record.
SeededProduct Product(const char16_t* code, const char16_t* package, const char16_t* version, DWORD language)
{
    SeededProduct product;
    product.productCode = code;
    product.upgradeCode = kUpgrade;
    product.packageCode = package;
    product.productName = u"Installed";
    product.versionString = version;
    product.language = language;
    return product;
}

// One upgrade code per case keeps the seeded products of the cases apart.
struct UpgradeCase
{
    const char* name;
    std::vector<SeededProduct> installed;
    std::u16string ownVersion;
    bool replacesOwnFamily;  // an upgrade row over every version of the own upgrade code
    // In the cases below the version mode is 0 with nothing installed, 2 for an older, 3 for an
    // equal and 5 for a newer product. Upgrade mode 0 goes either with nothing to replace or with
    // a refusal.
    int versionMode, languageMode, upgradeMode;
    bool allowed;
    size_t related;
    bool deviceBuilt = false;  // a distribution of the device framework's builder
};

TEST(PartsUpgrade, ModesFromSeededProducts)
{
    const char16_t* own = kOwn;
    // Same code, package and version as the case without patches. The one patch turns a refusal
    // with upgrade mode 0 into an allowed install with mode 2.
    SeededProduct withPatch = Product(own, u"{7C000000-0000-0000-0000-000000000004}", u"2.0.0", 1033);
    withPatch.patches = {{u"{6A000000-0000-0000-0000-0000000000E1}", u":RTM.1", u"C:\\p.msp", u"Fix"}};
    SeededProduct advertised = Product(u"{6A000000-0000-0000-0000-000000000009}",
                                       u"{7C000000-0000-0000-0000-000000000006}", u"1.0.0", 1033);
    // An advertised product does not count as installed: its case expects the result of a fresh
    // machine, with no related part.
    advertised.installed = false;
    // The three numbers are the version, language and upgrade modes. Version 0.9.0 under the own
    // code against 1.0.0 gives 2, 1, 3; version 0.5.0 under another code, with the family row,
    // gives 2, 0, 1.
    std::vector<UpgradeCase> cases = {
        {"fresh", {}, u"1.0.0", false, 0, 0, 0, true, 0},
        {"reinstall",
         {Product(own, u"{7C000000-0000-0000-0000-000000000001}", u"1.0.0", 1033)},
         u"1.0.0",
         false,
         3,
         1,
         2,
         true,
         1},
        {"other language replaced",
         {Product(own, u"{7C000000-0000-0000-0000-000000000002}", u"1.0.0", 1031)},
         u"1.0.0",
         false,
         3,
         3,
         0,
         false,
         1},
        {"same package other code",
         {Product(u"{6A000000-0000-0000-0000-000000000002}", u"{7C000000-0000-0000-0000-000000000001}",
                  u"1.0.0", 1033)},
         u"1.0.0",
         false,
         3,
         1,
         5,
         false,
         1},
        {"older replaced (minor upgrade)",
         {Product(own, u"{7C000000-0000-0000-0000-000000000003}", u"0.9.0", 1033)},
         u"1.0.0",
         false,
         2,
         1,
         3,
         true,
         1},
        {"newer without patches",
         {Product(own, u"{7C000000-0000-0000-0000-000000000004}", u"2.0.0", 1033)},
         u"1.0.0",
         false,
         5,
         1,
         0,
         false,
         1},
        {"newer with patches", {withPatch}, u"1.0.0", false, 5, 1, 2, true, 1},
        {"other product major upgrade",
         {Product(u"{6A000000-0000-0000-0000-000000000003}", u"{7C000000-0000-0000-0000-000000000005}",
                  u"0.5.0", 1033)},
         u"1.0.0",
         true,
         2,
         0,
         1,
         true,
         1},
        {"advertised only", {advertised}, u"1.0.0", false, 0, 0, 0, true, 0},
        {"other product of the same version",
         {Product(u"{6A000000-0000-0000-0000-00000000000A}", u"{7C000000-0000-0000-0000-000000000008}",
                  u"1.0.0", 1033)},
         u"1.0.0",
         true,
         3,
         1,
         1,
         true,
         1},
        {"other product of the same version, device framework build",
         {Product(u"{6A000000-0000-0000-0000-00000000000B}", u"{7C000000-0000-0000-0000-000000000009}",
                  u"1.0.0", 1033)},
         u"1.0.0",
         true,
         3,
         1,
         4,
         true,
         1,
         true},
    };
    constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";
    // Each case takes one digit of kHexDigits, and a seventeenth would read the closing null. The
    // eleven cases use 0 to A; B already begins the product code of the version fallback test.
    ASSERT_LE(cases.size(), 16u);
    int index = 0;
    for (UpgradeCase& c : cases)
    {
        WCHAR upgrade[64] = {};
        swprintf_s(upgrade, 64, u"{6A000000-0000-0000-0000-0000000001%02d}", index);
        for (SeededProduct& product : c.installed)
        {
            product.upgradeCode = upgrade;
            // Positions 1 and 2 are the first two digits after the brace: in case 1 the leading 6A
            // becomes 61. The own code gets the same change below, so a product seeded under kOwn
            // still matches its part.
            product.productCode.replace(1, 2, u"6" + std::u16string(1, kHexDigits[index]));
            // The analysis looks products up in the store, so seeding comes first; a failed write
            // ends the test here instead of showing up as wrong modes.
            ASSERT_EQ(SeedProduct(product), ERROR_SUCCESS) << c.name;
        }
        std::u16string ownCode = kOwn;
        ownCode.replace(1, 2, u"6" + std::u16string(1, kHexDigits[index]));
        CDistribution distribution;
        if (c.deviceBuilt)
        {
            // This property is what turns the other product of the same version from upgrade mode
            // 1 into mode 4.
            distribution.SetProperty(u"ZTRVKBUILTDIST", u"1");
        }
        auto part = PartTestAccess::Make(distribution, u"Own", ownCode);
        // The reinstall case and the case of the same package under another code seed this package
        // code too; the other seeded products carry different ones.
        PartTestAccess::SetIdentity(*part, upgrade, u"{7C000000-0000-0000-0000-000000000001}", c.ownVersion,
                                    1033);
        CPart::UpgradeTable table(*part);
        if (c.replacesOwnFamily)
        {
            CPart::UpgradeTable::Row row;
            row.UpgradeCode = upgrade;
            row.IsOwnUpgradeCode = true;
            table.AddRow(row);
        }
        PartTestAccess::Analyse(*part, table);
        const CPart::UpgradeInfo& info = *part->GetUpgradeInfo();
        EXPECT_EQ(info.GetVersionMode(), c.versionMode) << c.name;
        EXPECT_EQ(info.GetLanguageMode(), c.languageMode) << c.name;
        EXPECT_EQ(info.GetUpgradeMode(), c.upgradeMode) << c.name;
        EXPECT_EQ(info.IsInstallAllowed(), c.allowed) << c.name;
        EXPECT_EQ(part->GetRelatedParts().size(), c.related) << c.name;
        // A device build replaces the installed product of its own version; others only older ones.
        EXPECT_EQ(info.ReplacesOlderVersion(), c.versionMode == 2 || c.deviceBuilt) << c.name;
        ++index;
    }
}

// Windows Installer also keeps the version as a packed 32-bit number: 8 bits major, 8 bits minor,
// 16 bits build. 10.11.3085 is 0x0A0B0C0D there. No fourth field fits, so the text read back ends
// in .0.
TEST(PartsUpgrade, VersionFallsBackToThePackedNumber)
{
    SeededProduct product = Product(u"{6B000000-0000-0000-0000-000000000001}",
                                    u"{7C000000-0000-0000-0000-000000000007}", u"10.11.3085", 1033);
    product.upgradeCode = u"{6B000000-0000-0000-0000-0000000000F0}";
    ASSERT_EQ(SeedProduct(product), ERROR_SUCCESS);
    // SeedProduct writes the version text too; without it Windows Installer answers an empty text.
    HKEY key = nullptr;
    const std::u16string path = std::u16string(winplatform::msi::kUserDataProductsKey) + u"\\" +
                                *winplatform::msi::PackGuid(product.productCode) + u"\\InstallProperties";
    // Needs write access under HKEY_LOCAL_MACHINE. ASSERT ends the test if the key does not open,
    // so the delete is not tried on a null handle.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
    RegDeleteValueW(key, u"DisplayVersion");
    RegCloseKey(key);
    EXPECT_EQ(ReadInstalledVersion(product.productCode.c_str()), u"10.11.3085.0");
}

TEST(PartsUpgrade, RowTestsAndReplacement)
{
    CPart::UpgradeTable::Row row;
    row.VersionMin = 0x0001000000000000ull;  // 1.0.0.0
    // A version takes 16 bits per field, so 1.0 equals the minimum exactly and stays outside until
    // MinInclusive is set. 65535.1 has the top bit set: a signed comparison would place it below
    // the minimum.
    EXPECT_FALSE(row.IsVersionInRange(u"1.0"));
    EXPECT_TRUE(row.IsVersionInRange(u"65535.1"));
    row.MinInclusive = true;
    EXPECT_TRUE(row.IsVersionInRange(u"1.0"));
    // An empty language list accepts any language. A filled one accepts its members, and
    // LanguagesExclusive turns that round, so 1031 then passes because it is not listed.
    EXPECT_TRUE(row.IsLanguageMatch(1031));
    row.Languages = {1033};
    EXPECT_TRUE(row.IsLanguageMatch(1033));
    EXPECT_FALSE(row.IsLanguageMatch(1031));
    row.LanguagesExclusive = true;
    EXPECT_TRUE(row.IsLanguageMatch(1031));
}

TEST(PartsModel, LookupsOfTheDistributionAndTheErrorsTheyRaise)
{
    CDistribution distribution;
    auto part = PartTestAccess::Make(distribution, u"P", u"{00000000-0000-0000-0000-0000000000C1}");
    EXPECT_EQ(&distribution.GetPartByProductCode(u"{00000000-0000-0000-0000-0000000000C1}"), part.get());
    try
    {
        distribution.GetPartByProductCode(u"{none}");
        // FAIL returns from the test function, so a lookup that comes back without throwing does
        // not go on to the next checks.
        FAIL();
    }
    catch (const ZTInstallerError::IInstallerError& error)
    {
        EXPECT_EQ(std::u16string(error.GetDebugMessage()),
                  u"class CPart object lookup by ProductCode failed to find object {none}");
    }
    try
    {
        distribution.GetPatchByProductIdAndCode(u"Id", u"{none}");
        FAIL();
    }
    catch (const ZTInstallerError::IInstallerError& error)
    {
        EXPECT_EQ(std::u16string(error.GetDebugMessage()),
                  u"class CPatch object lookup by ProductId, ProductCode failed to find object Id, {none}");
    }
    const Mult3rdPartyFeatures features("Part.cpp", 616, u"Tools", u"{T}");
    EXPECT_EQ(std::u16string(features.GetUserMessage()),
              u"Part developer error: Multiple 3rd Party Installer features were found in Tools ({T}).");
    // The found volume comes before the expected one in the arguments: 1, 2 reads as expected 2,
    // found 1.
    const IncorrectVolume volume("Part.cpp", 0, u"disk2\\b.msi", u"D:\\", 1, 2);
    EXPECT_EQ(std::u16string(volume.GetDebugMessage()),
              u"While looking for disk2\\b.msi, expected volume 2 to be at D:\\.  Found volume 1");
}

TEST(PartsModel, ListsRaiseBeforePopulation)
{
    // A part that was not populated throws from these getters instead of giving an empty list,
    // which a caller could take for nothing found. EXPECT_THROW also accepts types derived from
    // the named one.
    CPart part;
    EXPECT_THROW(part.GetRelatedParts(), ZTInstallerError::IInstallerError);
    EXPECT_THROW(part.GetRemovingParts(), ZTInstallerError::IInstallerError);
    EXPECT_THROW(part.GetInstalledPatches(), ZTInstallerError::IInstallerError);
}

}  // namespace
