// One seeded machine with every kind of record: each list read from it equals a table written by
// hand.
#include <stdexcept>
#include <vector>

#include "sysinfo/LegacyTables.h"
#include "sysinfo/SysinfoTestSupport.h"
#include "sysinfo/SystemInfoErrors.h"
#include "sysinfo/ZTSystemInfo.h"

namespace
{

using namespace sysinfotest;
using winplatform::msi::SeededProduct;
using winplatform::msi::SeedProduct;

// The prefix ends ten digits into the last group, so the suffix must be two characters to complete
// a GUID of 38 characters with its braces. Tests rely on that length when they change the case of
// one digit.
std::u16string Code(const char16_t* suffix)
{
    return std::u16string(u"{00000000-0000-0000-0000-0000000000") + suffix + u"}";
}

// E1 and E2 are also seeded into the product store by SetUp, one installed and one advertised, and
// E3 is left out of it on purpose. The empty second part of E1 is there to be dropped: the
// products test expects E1 to have one part. The table has static storage because
// UseLegacyProducts keeps only its address.
const std::vector<LegacyProductRow> kLegacyProducts = {
    {u"{00000000-0000-0000-0000-0000000000E1}",
     u"{00000000-0000-0000-0000-0000000000FE}",
     u"5.0",
     u"Old installed",
     1,
     u"1033",
     {u"{00000000-0000-0000-0000-0000000000E1}", u""},
     1},
    {u"{00000000-0000-0000-0000-0000000000E2}",
     u"{00000000-0000-0000-0000-0000000000FE}",
     u"5.1",
     u"Old advertised",
     2,
     u"1031",
     {u"{00000000-0000-0000-0000-0000000000E2}", u"{00000000-0000-0000-0000-0000000000E4}"},
     2},
    {u"{00000000-0000-0000-0000-0000000000E3}",
     u"{00000000-0000-0000-0000-0000000000FE}",
     u"5.2",
     u"Old gone",
     1,
     u"1033",
     {u"{00000000-0000-0000-0000-0000000000E3}"},
     1},
};

// Both rows depend on the family F1, which is Base, the part B1. Only the row of E1 should show up
// in the dependency list, since E3 is unknown to the store. The tests read "9.0" back as the
// maximum version and "OldMain" as the feature.
const std::vector<LegacyDependentRow> kLegacyDependents = {
    {u"{00000000-0000-0000-0000-0000000000E1}",
     u"{00000000-0000-0000-0000-0000000000FE}",
     u"5.0",
     u"1033",
     {{u"{00000000-0000-0000-0000-0000000000F1}", u"", u"9.0", u"", u"OldMain", u"", 0, u""}}},
    {u"{00000000-0000-0000-0000-0000000000E3}",
     u"{00000000-0000-0000-0000-0000000000FE}",
     u"5.2",
     u"1033",
     {{u"{00000000-0000-0000-0000-0000000000F1}", u"", u"", u"", u"GoneMain", u"", 0, u""}}},
};

// Registry text wants a dword as eight hex digits, so 0x100 becomes 00000100. The ninth character
// of the buffer holds the terminating zero.
std::string Hex8(DWORD value)
{
    char text[9];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(value));
    return text;
}

// Builds the machine that the tests below read, from three sources that overlap on purpose:
// registry records from machine.reg, products in the installer store, and the two legacy tables.
// What a test expects often depends on a code being in one source and missing from another, so a
// new record can change the counts and positions in several tests.
class SysinfoMachine : public ListsTest
{
protected:
    void SetUp() override
    {
        ListsTest::SetUp();
        winplatform::SeedRegistry(ReadFile(TestData("machine.reg")));
        // The flag chooses where the package keeps its subset names: the joined one answers to
        // "Joined name", the plain one to "SubsetKey".
        m_joined = SubsetPackage(m_builder, true);
        m_plain = SubsetPackage(m_builder, false);
        // Only B7 and B1 get a cached package. B2 is not in the store at all, which is how the
        // subset test gets a part without one.
        Seed(Code(u"B7"), u"Subsets", m_joined.windowsPath, true);
        Seed(Code(u"B1"), u"Base", m_plain.windowsPath, true);
        // B8 has no record in the parts registry, so it can become a part only by way of the
        // store.
        Seed(Code(u"B8"), u"Newcomer", u"", true);
        Seed(Code(u"E1"), u"Old installed", u"", true);
        // Not installed stands for advertised here. The product is still known to the store, which
        // is enough for its legacy row to be listed.
        Seed(Code(u"E2"), u"Old advertised", u"", false);
        UseLegacyProducts(&kLegacyProducts);
        UseLegacyDependents(&kLegacyDependents);
    }
    void TearDown() override
    {
        // The tables are reached through process-wide pointers, and null puts the built-in ones
        // back. Without this, later tests in the same program would still see the rows above.
        UseLegacyProducts(nullptr);
        UseLegacyDependents(nullptr);
        ListsTest::TearDown();
    }

    // Version, language and package code are the same for each product seeded here, so a test can
    // tell a text that came from the store (language 1031) from one that came from the registry.
    // ASSERT_EQ needs a function that returns void, and a failure leaves Seed but not its caller.
    static void Seed(const std::u16string& code, const std::u16string& name, const std::u16string& package,
                     bool installed, const std::u16string& upgradeCode = u"",
                     std::vector<winplatform::msi::SeededFeature> features = {})
    {
        SeededProduct product;
        product.productCode = code;
        product.upgradeCode = upgradeCode;
        product.features = std::move(features);
        product.productName = name;
        product.packageCode = Code(u"C8");
        product.versionString = u"8.0.0";
        product.language = 1031;
        product.localPackage = package;
        product.installed = installed;
        ASSERT_EQ(SeedProduct(product), ERROR_SUCCESS);
    }

    // The part must be listed already, because the result is handed back as a reference. The check
    // is an EXPECT since ASSERT cannot be used in a function that returns a value.
    static ZTPartInfo& Part(const char16_t* suffix)
    {
        ZTPartInfo* part = ZTPartList::Instance().FindPart(Code(suffix).c_str());
        EXPECT_NE(part, nullptr) << Utf8(suffix);
        return *part;
    }

    // Keeps the order of the products, so a comparison with a list of names checks the order as
    // well.
    static std::vector<std::string> ProductNames(const std::vector<ZTProductInfo*>& products)
    {
        std::vector<std::string> names;
        for (const ZTProductInfo* product : products)
        {
            names.push_back(Utf8(product->GetName()));
        }
        return names;
    }

    testsupport::PackageBuilder m_builder;
    testsupport::Package m_joined;
    testsupport::Package m_plain;
};

TEST_F(SysinfoMachine, PartsListHoldsEveryRegisteredPartWithItsTexts)
{
    struct Row
    {
        std::u16string code;
        const char16_t* name;
        const char16_t* language;
        const char16_t* version;
        std::u16string upgradeCode;
    };
    // B4's version is a REG_DWORD and reads as empty; B9 has no values at all.
    const Row rows[] = {
        {Code(u"B1"), u"Base", u"1033", u"1.0.0", Code(u"F1")},
        {Code(u"B2"), u"Middle", u"1033", u"2.0.0", Code(u"F2")},
        {Code(u"B3"), u"Top", u"1033", u"3.0.0", Code(u"F3")},
        {Code(u"B4"), u"Extra", u"1033", u"", Code(u"F4")},
        {Code(u"B5"), u"Cycle one", u"1033", u"1.0.0", Code(u"F5")},
        {Code(u"B6"), u"Cycle two", u"1033", u"1.0.0", Code(u"F6")},
        {Code(u"B7"), u"Subsets", u"1041", u"1.5.0", Code(u"F7")},
        {Code(u"B9"), u"", u"", u"", u""},
    };
    // B8 is missing from the table although it is installed: the list starts from registry records
    // alone. B7 shows that registry texts are kept over those of the store, with version 1.5.0 and
    // language 1041 where the store has 8.0.0 and 1031.
    const ZTPartList& parts = ZTSystemInfo::GetParts();
    // Both calls must return the same object, since callers compare and keep pointers to its
    // parts.
    EXPECT_EQ(&parts, &ZTSystemInfo::GetParts());
    // An ASSERT, because the loop below uses the row number as an index into the list.
    ASSERT_EQ(parts.GetSize(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i)
    {
        const ZTPartInfo* part = parts.GetPart(i);
        SCOPED_TRACE(Utf8(rows[i].code));
        EXPECT_EQ(part->GetProductCode(), rows[i].code);
        EXPECT_EQ(std::u16string(part->GetProductName()), rows[i].name);
        EXPECT_EQ(std::u16string(part->GetProductLanguage()), rows[i].language);
        EXPECT_EQ(std::u16string(part->GetProductVersion()), rows[i].version);
        EXPECT_EQ(part->GetUpgradeCode(), rows[i].upgradeCode);
    }
    EXPECT_EQ(std::u16string(parts.GetPart(0)->GetPackageCode()), Code(u"C1"));
    // A missing package code reads as an empty text, not as null.
    EXPECT_EQ(std::u16string(parts.GetPart(1)->GetPackageCode()), u"");
    EXPECT_THROW(parts.GetPart(std::size(rows)), std::out_of_range);
    // Product codes are found exactly.
    std::u16string lower = Code(u"B1");
    lower.back() = u'}';
    // Third from the end is the first digit of the suffix, so B1 becomes b1. Parts differ here
    // from dependents and cached distributions, which are found whatever the case.
    lower[lower.size() - 3] = u'b';
    EXPECT_EQ(parts.FindPart(lower.c_str()), nullptr);
}

TEST_F(SysinfoMachine, ProductsListRegisteredThenPresentLegacyRows)
{
    struct Row
    {
        std::u16string key;
        const char16_t* name;
        int visible;
        int legacyKind;
        std::vector<std::u16string> parts;
    };
    // Visible: D2 0; D3 absent, so 1; D4 7 reads as 1; D5 holds it as REG_SZ, ignored; D6 0.
    // Legacy rows: E1 installed and E2 advertised are listed, E3 unknown to the store is not.
    const Row rows[] = {
        {Code(u"D2"), u"Middle Product", 0, 0, {Code(u"B2")}},
        {Code(u"D3"), u"Top Product", 1, 0, {Code(u"B3"), Code(u"B7")}},
        {Code(u"D4"), u"Extra Product", 1, 0, {Code(u"B4")}},
        {Code(u"D5"), u"No Parts", 1, 0, {}},
        {Code(u"D6"), u"Cycle Product", 0, 0, {Code(u"B5"), Code(u"B6")}},
        {Code(u"E1"), u"Old installed", 1, 1, {Code(u"E1")}},
        {Code(u"E2"), u"Old advertised", 2, 2, {Code(u"E2"), Code(u"E4")}},
    };
    ZTProductList& products = ZTSystemInfo::GetProducts();
    // Five registry records come first and two legacy rows follow. Later checks use these
    // positions: 1 is D3, 3 is D5, 5 is E1 and 6 is E2.
    ASSERT_EQ(products.GetSize(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i)
    {
        ZTProductInfo* product = products.GetProduct(i);
        SCOPED_TRACE(Utf8(rows[i].key));
        EXPECT_EQ(product->GetKey(), rows[i].key);
        EXPECT_EQ(std::u16string(product->GetName()), rows[i].name);
        EXPECT_EQ(product->GetVisible(), rows[i].visible);
        EXPECT_EQ(product->GetLegacyKind(), rows[i].legacyKind);
        ASSERT_EQ(product->GetPartCount(), rows[i].parts.size());
        for (size_t p = 0; p < rows[i].parts.size(); ++p)
        {
            EXPECT_EQ(product->GetPart(p), rows[i].parts[p]);
        }
        EXPECT_THROW(product->GetPart(rows[i].parts.size()), std::out_of_range);
        // Registry records have no upgrade code or language; legacy records no update texts.
        EXPECT_EQ(product->GetUpgradeCode() == nullptr, rows[i].legacyKind == 0);
        // Holds for both kinds of record: a legacy product gives an empty text here rather than
        // null.
        EXPECT_NE(product->GetZTUpdateProductVersion(), nullptr);
    }
    ZTProductInfo* top = products.GetProduct(1);
    EXPECT_EQ(std::u16string(top->GetZTUpdateProductCode()), Code(u"E3"));
    EXPECT_EQ(std::u16string(top->GetProductOrderCategory()), u"RVK");
    EXPECT_EQ(std::u16string(top->GetCompanyEnum()), u"");
    // Compares addresses: the product must resolve its part code to the very object in the parts
    // list, not to a copy.
    EXPECT_EQ(top->GetFirstPartInfo(), &Part(u"B3"));
    // A product without parts has no first part (it used to throw).
    EXPECT_EQ(products.GetProduct(3)->GetFirstPartInfo(), nullptr);
    // A part code nobody registered resolves to null, every time.
    EXPECT_EQ(products.GetProduct(5)->GetPartInfo(0), nullptr);
    // The repeated call makes sure that a failed lookup gives the same answer when it is asked
    // again.
    EXPECT_EQ(products.GetProduct(5)->GetPartInfo(0), nullptr);
    // B7 is the second part of D3, so the search must go past the first part of a product.
    EXPECT_EQ(products.FindProductOfPart(Code(u"B7").c_str()), top);
    // E4 is not a registered part. The product is still found, because the search compares the
    // codes a product lists and needs no part record.
    EXPECT_EQ(products.FindProductOfPart(Code(u"E4").c_str()), products.GetProduct(6));
}

TEST_F(SysinfoMachine, FeatureSubsetsComeFromTheCachedPackage)
{
    // With ZTFeatureSubsetProduct the joined SubsetName counts, not the key it joins on.
    ZTPartInfo& joined = Part(u"B7");
    // A null or empty subset name, tested below, means that no subset is asked for and therefore
    // counts as present.
    EXPECT_TRUE(joined.HasFeatureSubset(u"Joined name"));
    EXPECT_FALSE(joined.HasFeatureSubset(u"SubsetKey"));
    EXPECT_TRUE(joined.HasFeatureSubset(u""));
    EXPECT_TRUE(joined.HasFeatureSubset(nullptr));
    // Without it, the FeatureSubset column.
    EXPECT_TRUE(Part(u"B1").HasFeatureSubset(u"SubsetKey"));
    // The plain package has no join, so the joined name must be unknown to it.
    EXPECT_FALSE(Part(u"B1").HasFeatureSubset(u"Joined name"));
    // No cached package: every name is absent, and nothing is thrown.
    EXPECT_FALSE(Part(u"B2").HasFeatureSubset(u"SubsetKey"));
    // Without a store entry the package name is null, unlike the registry texts of a part, which
    // read as empty.
    EXPECT_EQ(Part(u"B2").GetPackageName(), nullptr);
}

TEST_F(SysinfoMachine, DependentsAndTheVisibleProductsTheyReach)
{
    // Base: Middle (registered), the installed but unregistered B8 (made a part from the store),
    // not BF (neither registered nor installed), then the built-in dependent E1.
    ZTPartInfo& base = Part(u"B1");
    // Dependents and their targets are paired by index: target i is the entry through which
    // dependent i needs this part.
    ASSERT_EQ(base.GetDependentCount(), 3u);
    EXPECT_EQ(base.GetDependent(0), &Part(u"B2"));
    EXPECT_EQ(base.GetDependentTarget(0)->GetKey(), u"OnBase");
    EXPECT_EQ(std::u16string(base.GetDependent(1)->GetProductCode()), Code(u"B8"));
    EXPECT_EQ(std::u16string(base.GetDependent(1)->GetProductName()), u"Newcomer");
    // The language comes from the value Seed gives each product, which shows that this part was
    // built from the store.
    EXPECT_EQ(std::u16string(base.GetDependent(1)->GetProductLanguage()), u"1031");
    // The new part joins the shared list, so a lookup by code now returns the same object. The
    // parts test, which resolves no dependents, does not see it.
    EXPECT_EQ(ZTPartList::Instance().FindPart(Code(u"B8").c_str()), base.GetDependent(1));
    EXPECT_EQ(std::u16string(base.GetDependent(2)->GetProductCode()), Code(u"E1"));
    EXPECT_EQ(std::u16string(base.GetDependentTarget(2)->GetFeature()), u"OldMain");
    EXPECT_THROW(base.GetDependent(3), std::out_of_range);
    // Subsets: only the target that names the joined subset.
    ZTPartInfo& subsets = Part(u"B7");
    // B7 takes its subset names from the joined package, so a target is counted only if its subset
    // is found there.
    ASSERT_EQ(subsets.GetDependentCount(), 1u);
    EXPECT_EQ(subsets.GetDependentTarget(0)->GetKey(), u"OnSubsets");

    struct Row
    {
        const char16_t* part;
        std::vector<std::string> products;
    };
    // Base reaches Top Product through the hidden Middle Product and stops there (Extra depends
    // on Top but is not reached), and the built-in Old installed through E1; a part of a visible
    // product names that product alone; a cycle of hidden parts ends with nothing.
    const Row rows[] = {
        {u"B1", {"Top Product", "Old installed"}},
        {u"B2", {"Top Product"}},
        {u"B3", {"Top Product"}},
        {u"B4", {"Extra Product"}},
        {u"B5", {}},
        {u"B9", {}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(Utf8(row.part));
        // Starts with a null entry to prove that the call replaces the contents of the vector.
        // Were the entry kept, ProductNames would read through it.
        std::vector<ZTProductInfo*> out = {nullptr};
        // The returned count must agree with the size of the list. For B1 that is 2: B2 belongs to
        // a hidden product and leads on to Top, E1 belongs to a visible one, and B8 adds nothing
        // as no listed product has it.
        EXPECT_EQ(Part(row.part).GetDependentProducts(out), row.products.size());
        EXPECT_EQ(ProductNames(out), row.products);
    }
    // B9 belongs to no product. As with unknown parts above, the second call checks that a
    // repeated search still gives null.
    EXPECT_EQ(Part(u"B9").GetRegisteredProduct(), nullptr);
    EXPECT_EQ(Part(u"B9").GetRegisteredProduct(), nullptr);
}

TEST_F(SysinfoMachine, DependencyTargetsAsRecorded)
{
    const ZTDependencyList& dependencies = ZTSystemInfo::GetDependencies();
    // B2, B3, B4, B5, B6, B8, BF from the registry, then the present legacy E1 (E3 is unknown).
    ASSERT_EQ(dependencies.GetSize(), 8u);
    // Seven registry records come first, so the one legacy row that is present has index 7.
    EXPECT_EQ(std::u16string(dependencies.GetDependent(7)->GetKey()), Code(u"E1"));
    // The index is signed, so the list has to refuse values below zero as well as those past the
    // end.
    EXPECT_THROW(dependencies.GetDependent(-1), std::out_of_range);
    EXPECT_THROW(dependencies.GetDependent(8), std::out_of_range);
    std::u16string lower = Code(u"B3");
    // The lookup must ignore case: b3 finds the dependent registered as B3, at index 1 right after
    // B2.
    lower[lower.size() - 3] = u'b';
    const int top = dependencies.FindDependent(lower.c_str());
    ASSERT_EQ(top, 1);
    const ZTDependentInfo* dependent = dependencies.GetDependent(top);
    ASSERT_EQ(dependent->GetTargetCount(), 3u);
    EXPECT_EQ(std::u16string(dependent->GetUpgradeCode()), Code(u"F3"));
    // A value that is not recorded reads as empty.
    EXPECT_EQ(std::u16string(dependent->GetVersion()), u"");
    EXPECT_EQ(std::u16string(dependent->GetRegisteredTargetInfocode()), u"INFO42");
    std::u16string upgradeLower = Code(u"F7");
    upgradeLower[upgradeLower.size() - 3] = u'f';
    // Targets are found by the upgrade code of the family they need, again without regard to case.
    // The result is a position to pass to GetTarget, or -1 when there is none.
    EXPECT_EQ(dependent->FindTarget(upgradeLower.c_str()), 1);
    EXPECT_EQ(dependent->FindTarget(u"{nothing}"), -1);
    EXPECT_THROW(dependent->GetTarget(3), std::out_of_range);
    const ZTDependencyTargetInfo* subsets = dependent->GetTarget(1);
    EXPECT_TRUE(subsets->IsRegistered());
    EXPECT_EQ(std::u16string(subsets->GetName()), u"Subsets");
    EXPECT_EQ(std::u16string(subsets->GetDepTargetProdCode()), u"");
    EXPECT_TRUE(subsets->GetConditionEval());
    // Not installed locally in the store, so not unsatisfied.
    EXPECT_FALSE(dependent->HasUnsatisfiedRegisteredTarget());

    // Dependent 0 is B2, and its first target is the one named OnBase, which needs Base.
    const ZTDependencyTargetInfo* onBase = dependencies.GetDependent(0)->GetTarget(0);
    EXPECT_TRUE(onBase->IsMinInclusive());
    EXPECT_EQ(std::u16string(onBase->GetFeature()), u"MiddleMain");
    ASSERT_EQ(onBase->GetLanguageCount(), 2u);
    EXPECT_EQ(onBase->GetLanguage(0), 1033);
    EXPECT_EQ(onBase->GetLanguage(1), 1041);
    // The valid indexes are 0 and 1, so 2 is the first that must be refused.
    EXPECT_THROW(onBase->GetLanguage(2), std::out_of_range);
    // Built-in rows keep their language text without a list.
    const ZTDependencyTargetInfo* legacy = dependencies.GetDependent(7)->GetTarget(0);
    EXPECT_EQ(std::u16string(legacy->GetVersionMax()), u"9.0");
    // The key is the name of the registry subkey a target was read from, so a built-in target has
    // none.
    EXPECT_EQ(legacy->GetKey(), u"");
}

TEST_F(SysinfoMachine, MatchesComparesFamilyVersionRangeAndLanguages)
{
    const char16_t* family = u"{FAMILY}";
    struct Row
    {
        const char16_t* min;
        const char16_t* max;
        const char16_t* languages;
        DWORD attributes;
        const char16_t* upgradeCode;
        const char16_t* version;
        LANGID language;
        bool matches;
    };
    const Row rows[] = {
        {u"1.0.0.0", u"", u"", 0, family, u"1.0.0.0", 1033, false},
        {u"1.0.0.0", u"", u"", 0, family, u"1.0.0.1", 1033, true},
        {u"1.0.0.0", u"", u"", 0x100, family, u"1.0.0.0", 1033, true},
        {u"", u"", u"", 0, family, u"65535.65535.65535.65534", 1033, true},
        {u"", u"2.0", u"", 0, family, u"2.0", 1033, false},
        {u"", u"2.0", u"", 0x200, family, u"2.0", 1033, true},
        {u"", u"", u"", 0, u"{family}", u"1.0", 1033, false},
        {u"", u"", u"1033, 1041", 0, family, u"1.0", 1041, true},
        {u"", u"", u"1033, 1041", 0, family, u"1.0", 1031, false},
        {u"", u"", u"1033, 1041", 0x400, family, u"1.0", 1033, false},
        {u"", u"", u"1033, 1041", 0x400, family, u"1.0", 1031, true},
    };
    for (const Row& row : rows)
    {
        const std::u16string key = u"T";
        // Each row goes through the registry and is read back by the constructor, so this also
        // covers how the texts and the attribute value are read, not only the comparison.
        winplatform::SeedRegistry(
            "[HKEY_LOCAL_MACHINE\\Software\\MatchCase]\n\"UpgradeCode\"=\"{FAMILY}\"\n"
            "\"VersionMin\"=\"" +
                Utf8(row.min) + "\"\n\"VersionMax\"=\"" + Utf8(row.max) + "\"\n\"Languages\"=\"" +
                Utf8(row.languages) + "\"\n\"Attributes\"=dword:" + Hex8(row.attributes) + "\n",
            true);
        // The target is given an open parent and the name of its subkey, so the key opened here is
        // one level above MatchCase.
        ZTSystemInfoUtil::RegKey parent;
        ASSERT_EQ(parent.Open(HKEY_LOCAL_MACHINE, u"Software"), ERROR_SUCCESS);
        const ZTDependencyTargetInfo target(parent.get(), u"MatchCase");
        // The row has no name of its own, so its values are printed to show which case failed.
        EXPECT_EQ(target.Matches(row.upgradeCode, row.version, row.language), row.matches)
            << Utf8(row.min) << " " << Utf8(row.max) << " " << Utf8(row.languages) << " " << row.attributes
            << " " << Utf8(row.version) << " " << row.language;
    }
}

TEST_F(SysinfoMachine, LanguagesSkipOnlyBlanksAfterAComma)
{
    struct Row
    {
        const char16_t* text;
        std::vector<LANGID> languages;
    };
    // An entry without a number adds nothing rather than a 0: a trailing comma, a doubled comma
    // and the text "x" are all passed over, and the numbers around them are kept. Both a space and
    // a tab may follow a comma.
    const Row rows[] = {
        {u"1033, 1041", {1033, 1041}},
        {u"1033,1041", {1033, 1041}},
        {u"1033,\t1041", {1033, 1041}},
        {u"1033,", {1033}},
        {u"1033, ", {1033}},
        {u"x, 1041", {1041}},
        {u"1033,,1041", {1033, 1041}},
        {u"", {}},
        {u"1033", {1033}},
    };
    for (const Row& row : rows)
    {
        EXPECT_EQ(ZTDependencyTargetInfo::ParseLanguages(row.text), row.languages) << Utf8(row.text);
    }
}

TEST_F(SysinfoMachine, SuitesCustomExecutesAndDistributionCache)
{
    // A single test reads three separate lists, since the seeded machine has just one record in
    // each.
    const ZTSuiteList& suites = ZTSystemInfo::GetSuites();
    ASSERT_EQ(suites.GetSize(), 1u);
    const ZTSuiteInfo* suite = suites.GetAt(0);
    EXPECT_EQ(suite->GetSuiteVersion(), u"1.0");
    // Index 3 gives three slots, the first two empty; Index 0xFFFFFFFF is not believed.
    ASSERT_EQ(suite->GetVolumeCount(), 3u);
    // A volume is stored at its index minus one, so Index 3 lands in slot 2 and the unused slots
    // keep index 0. Slots are made up to the highest index accepted, which is why a huge one must
    // not count.
    EXPECT_EQ(suite->GetVolume(0).index, 0u);
    EXPECT_EQ(suite->GetVolume(2).index, 3u);
    EXPECT_EQ(suite->GetVolume(2).label, u"DISC3");
    EXPECT_EQ(suite->GetVolume(2).type, 5u);
    EXPECT_THROW(suite->GetVolume(3), std::out_of_range);
    ASSERT_EQ(suite->GetDistributionCount(), 1u);
    const ZTSuiteInfo::Distribution& first = suite->GetDistribution(0);
    EXPECT_EQ(first.key, u"First");
    // The two lists run side by side: slot 1 pairs volume 5 with the path "second", and slot 0
    // holds the empty values of both.
    EXPECT_EQ(first.suiteVolumes, (std::vector<DWORD>{0, 5}));
    EXPECT_EQ(first.relativePaths, (std::vector<std::u16string>{u"", u"second"}));

    const ZTCustomExecuteList& executes = ZTSystemInfo::GetCustomExecutes();
    ASSERT_EQ(executes.GetSize(), 1u);
    const ZTCustomExecuteInfo* cleanup = executes.GetAt(0);
    EXPECT_EQ(cleanup->GetAttributes(), 0x11u);
    EXPECT_EQ(cleanup->GetCmdLine(), u"cleanup.exe /all");
    EXPECT_EQ(cleanup->GetConditionEval(), 0u);  // four bytes, whatever the type
    EXPECT_EQ(cleanup->GetCustomExecuteType(), 0u);
    EXPECT_EQ(cleanup->GetCondition(), u"");
    EXPECT_THROW(executes.GetAt(1), std::out_of_range);

    const ZTDistCacheList& cache = ZTSystemInfo::GetDistributionCache();
    ASSERT_EQ(cache.GetSize(), 1u);
    // Asks for a3 while the record is A3, and must get the same object the list holds at index 0.
    EXPECT_EQ(cache.Find(Code(u"a3").c_str()), cache.GetAt(0));
    EXPECT_EQ(cache.GetAt(0)->GetFullPath(), u"C:\\ProgramData\\Velmora\\DistCache\\A3");
    EXPECT_EQ(cache.GetAt(0)->GetDeleteOnUninstall(), 1u);
}

TEST_F(SysinfoMachine, RegisteredTargetsAskWhichInstalledPartsSatisfyThem)
{
    // Base is installed as the one product of its family; Top has the feature that carries its
    // registered target on Subsets installed locally, and Subsets is no related product yet.
    Seed(Code(u"B1"), u"Base", m_plain.windowsPath, true, Code(u"F1"));
    // The feature has to be installed locally for the target to count. Without it the dependent is
    // not reported as unsatisfied, as the test of recorded targets shows. Both products are seeded
    // before the questions below are asked of the store.
    Seed(Code(u"B3"), u"Top", u"", true, Code(u"F3"), {{u"TopMain", u"", INSTALLSTATE_LOCAL}});
    ZTDependencyList& dependencies = ZTSystemInfo::GetDependencies();
    ZTDependencyTargetInfo* onBase = dependencies.GetDependent(0)->GetTarget(0);
    // B1 now carries the upgrade code F1 in the store, which SetUp leaves empty, so it is found as
    // a member of the family that OnBase needs.
    ASSERT_EQ(onBase->GetSatisfyingPartCount(), 1u);
    EXPECT_EQ(onBase->GetSatisfyingPart(0), &Part(u"B1"));
    EXPECT_THROW(onBase->GetSatisfyingPart(1), std::out_of_range);
    // Dependent 1 is Top. Its registered target needs the family F7, and B7 was seeded without an
    // upgrade code, so no product in the store answers for it.
    EXPECT_TRUE(dependencies.GetDependent(1)->HasUnsatisfiedRegisteredTarget());
    EXPECT_FALSE(dependencies.GetDependent(0)->HasUnsatisfiedRegisteredTarget());  // no registered target
    // No registered target gives null here, not an empty text.
    EXPECT_EQ(dependencies.GetDependent(0)->GetRegisteredTargetInfocode(), nullptr);
}

TEST_F(SysinfoMachine, AddPartReturnsTheEqualRecordInsteadOfASecond)
{
    ZTPartList& parts = ZTSystemInfo::GetParts();
    const size_t before = parts.GetSize();
    ZTPartInfo* added = parts.AddPart(u"{NEW}", u"{PKG}", u"1033", u"New", u"1.0", u"{UP}");
    EXPECT_EQ(parts.AddPart(u"{NEW}", u"{PKG}", u"1033", u"New", u"1.0", u"{UP}"), added);
    // The records differ only in their version, yet a second one is made. A product code alone is
    // therefore no unique key in this list.
    EXPECT_NE(parts.AddPart(u"{NEW}", u"{PKG}", u"1033", u"New", u"1.1", u"{UP}"), added);
    // Three calls add two records, one for version 1.0 and one for 1.1.
    EXPECT_EQ(parts.GetSize(), before + 2);
    // EE was never seeded, so the store does not report it as installed. The call must return null
    // and leave the list as it was.
    EXPECT_EQ(parts.AddInstalledProduct(Code(u"EE").c_str(), u"{UP}"), nullptr);  // not installed
    EXPECT_EQ(parts.GetSize(), before + 2);
}

TEST_F(SysinfoMachine, DistributionCacheAddReplacesByKeyIgnoringCase)
{
    ZTDistCacheList& cache = ZTSystemInfo::GetDistributionCache();
    cache.Add({Code(u"A3").c_str(), u"C:\\Elsewhere", 0});
    // The record from the registry has the same key, so the new one takes its place and the count
    // stays at 1.
    ASSERT_EQ(cache.GetSize(), 1u);
    EXPECT_EQ(cache.GetAt(0)->GetFullPath(), u"C:\\Elsewhere");
    // Loading again must neither bring back the old folder nor list the record twice.
    cache.Load();
    EXPECT_EQ(cache.GetAt(0)->GetFullPath(), u"C:\\Elsewhere");
    EXPECT_EQ(cache.GetAt(0)->GetDeleteOnUninstall(), 0u);
    EXPECT_THROW(cache.GetAt(1), std::out_of_range);
    // Values of the wrong type leave an empty record, whose folder cannot be deleted.
    winplatform::SeedRegistry(
        R"([HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\Velmora\Common\Installer\DistributionCache\Odd]
"FullPath"=dword:00000001
"DeleteOnUninstall"="1"
)");
    cache.Load();
    const ZTDistCacheInfo* odd = cache.Find(u"odd");
    ASSERT_NE(odd, nullptr);
    // A number where text belongs reads as empty, and below it a text where a number belongs reads
    // as 0. The record stays listed all the same.
    EXPECT_EQ(odd->GetFullPath(), u"");
    EXPECT_EQ(odd->GetDeleteOnUninstall(), 0u);
    // A try block is used instead of EXPECT_THROW because the contents of the error are checked
    // too.
    try
    {
        odd->DeleteCacheFolder();
        // Reached only when the call returns without an error.
        FAIL() << "no error";
    }
    catch (const CTAVOUNIST_INVALID_OR_MISSING_OBJ_INFO& error)
    {
        // The position carried by the error is part of what is tested, so a change that makes it
        // report another line or file fails here.
        EXPECT_EQ(error.GetLine(), 138);
        EXPECT_STREQ(error.GetFile(), "ZTDistCacheInfo.cpp");
    }
    cache.ResetRegistry();
    // The reset must empty the list in memory as well, with no further Load.
    EXPECT_EQ(cache.GetSize(), 0u);
}

}  // namespace
