/*
 * Tests the product-level installer wrapper against a product store seeded once for the suite,
 * then the GUID and short-name helpers on their own. The fixture's tests read the two seeded
 * products through one shared instance; the only reconfiguration goes to a code that was never
 * seeded, so the tests do not depend on their order. Raised errors are caught and compared by
 * code, while enumerations and installer results are checked through return values.
 */
#include "msi/MsiInstaller.h"

#include <filesystem>

#include "files/PathMapping.h"
#include "msi/ProductStore.h"
#include "msi/WrapperTestSupport.h"

namespace
{

using wrappertest::CatchMsiError;
using wrappertest::Describe;
using wrappertest::Text;
using namespace winplatform::msi;

// The codes are well-formed and differ only in their last two digits. kUnknown is never seeded, so
// it serves both as an unknown product and as an unknown upgrade code.
const char16_t kFirst[] = u"{5D0C2A11-7E3B-4F60-9A21-3B4C5D6E7F01}";
const char16_t kSecond[] = u"{5D0C2A11-7E3B-4F60-9A21-3B4C5D6E7F02}";
const char16_t kUpgrade[] = u"{5D0C2A11-7E3B-4F60-9A21-3B4C5D6E7F10}";
const char16_t kUnknown[] = u"{5D0C2A11-7E3B-4F60-9A21-3B4C5D6E7FFF}";
const char16_t kPatchA[] = u"{5D0C2A11-7E3B-4F60-9A21-3B4C5D6E7F21}";
const char16_t kPatchB[] = u"{5D0C2A11-7E3B-4F60-9A21-3B4C5D6E7F22}";

// Two installed products of one upgrade code; the first with two patches and a long name.
class MsiAccessInstaller : public testing::Test
{
protected:
    // Runs once before the first test of the suite, so the tests must leave the seeded products as
    // they find them.
    static void SetUpTestSuite()
    {
        SeededProduct first;
        first.productCode = kFirst;
        first.upgradeCode = kUpgrade;
        // 300 characters would overrun a buffer of MAX_PATH (260), so the name comes back whole
        // only if the read copes with longer values.
        first.productName = std::u16string(300, u'N');
        first.versionString = u"3.1.7";
        first.patches = {{kPatchA, u":RTM.1;:#RTM.1", u"C:\\Windows\\Installer\\a.msp", u"A"},
                         {kPatchB, std::u16string(600, u'T'), u"C:\\Windows\\Installer\\b.msp", u"B"}};
        ASSERT_EQ(SeedProduct(first), ERROR_SUCCESS);
        // This product gets neither a version string nor patches; the tests for an empty property
        // and for a product without patches rely on that.
        SeededProduct second;
        second.productCode = kSecond;
        second.upgradeCode = kUpgrade;
        second.productName = u"Second";
        ASSERT_EQ(SeedProduct(second), ERROR_SUCCESS);
    }

    SmartPtr<MsiInstaller> m_installer = MsiInstaller::GetInstance();
};

TEST_F(MsiAccessInstaller, OneProcessWideInstance)
{
    EXPECT_EQ(MsiInstaller::GetInstance().get(), m_installer.get());
    EXPECT_EQ(m_installer->GetHandle(), 0u);
    EXPECT_EQ(Describe(*m_installer), "Global MsiInstaller Object");
}

TEST_F(MsiAccessInstaller, ProductStatesPassThroughButInvalidArgument)
{
    EXPECT_EQ(m_installer->QueryProductState(kFirst), INSTALLSTATE_DEFAULT);
    EXPECT_EQ(m_installer->QueryProductState(kUnknown), INSTALLSTATE_UNKNOWN);
    // A malformed code is an invalid argument and raises, whereas the well-formed but unseeded
    // code above is an ordinary answer.
    EXPECT_EQ(CatchMsiError([&] { m_installer->QueryProductState(u"not a guid"); }).GetErrorCode(),
              ERROR_INVALID_PARAMETER);
}

TEST_F(MsiAccessInstaller, ProductInfoWholeOrRaised)
{
    MsiOmegaString value;
    m_installer->GetProductInfo(value, kFirst, u"ProductName");
    EXPECT_EQ(Text(value), std::string(300, 'N'));
    m_installer->GetProductInfo(value, kFirst, u"VersionString");
    EXPECT_EQ(Text(value), "3.1.7");
    EXPECT_EQ(
        CatchMsiError([&] { m_installer->GetProductInfo(value, kUnknown, u"ProductName"); }).GetErrorCode(),
        ERROR_UNKNOWN_PRODUCT);
    EXPECT_EQ(
        CatchMsiError([&] { m_installer->GetProductInfo(value, kSecond, u"NoSuchProperty"); }).GetErrorCode(),
        ERROR_UNKNOWN_PROPERTY);
    // Both failed calls must leave the output alone: it still holds the version read before them.
    EXPECT_EQ(Text(value), "3.1.7");
    // A property the product lacks is empty, as Windows answers, and raises nothing.
    m_installer->GetProductInfo(value, kSecond, u"VersionString");
    // The text held "3.1.7" until this call, so an empty result shows that the output was
    // overwritten and not merely skipped.
    EXPECT_EQ(Text(value), "");
}

TEST_F(MsiAccessInstaller, RelatedProductsUntilNoMore)
{
    std::vector<std::string> found;
    MsiOmegaString product;
    for (DWORD index = 0; m_installer->EnumRelatedProducts(kUpgrade, index, product); ++index)
    {
        found.push_back(Text(product));
    }
    // Sorted because the order in which related products are enumerated is not part of what is
    // tested.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{wrappertest::Narrow(kFirst), wrappertest::Narrow(kSecond)}));
    MsiOmegaString none;
    // With two related products the valid indexes are 0 and 1, so 2 is the first one past the end;
    // the output stays empty.
    EXPECT_FALSE(m_installer->EnumRelatedProducts(kUpgrade, 2, none));
    EXPECT_TRUE(none.empty());
    EXPECT_FALSE(m_installer->EnumRelatedProducts(kUnknown, 0, none));
}

TEST_F(MsiAccessInstaller, PatchesIncludingLongTransformLists)
{
    MsiOmegaString patch;
    ASSERT_TRUE(m_installer->EnumPatches(kFirst, 0, patch));
    EXPECT_EQ(Text(patch), wrappertest::Narrow(kPatchA));
    // 600 characters of transforms: the buffer grows until they fit.
    ASSERT_TRUE(m_installer->EnumPatches(kFirst, 1, patch));
    EXPECT_EQ(Text(patch), wrappertest::Narrow(kPatchB));
    // Three ways to get false: an index past the two patches, an unseeded product, and an
    // installed product with no patches.
    EXPECT_FALSE(m_installer->EnumPatches(kFirst, 2, patch));
    EXPECT_FALSE(m_installer->EnumPatches(kUnknown, 0, patch));
    EXPECT_FALSE(m_installer->EnumPatches(kSecond, 0, patch));
}

TEST_F(MsiAccessInstaller, ConfigureProductReturnsInstallerResults)
{
    // An unknown product yields 1605, a positive result, so it arrives as the return value and not
    // as an exception.
    const UINT result = m_installer->ConfigureProduct(kUnknown, 0, INSTALLSTATE_DEFAULT, nullptr);
    EXPECT_EQ(result, static_cast<UINT>(ERROR_UNKNOWN_PRODUCT));
}

TEST(MsiAccessGuids, BracedAndIdentifierForms)
{
    MsiOmegaString guid;
    NewGuidString(guid);
    const std::string braced = Text(guid);
    // 32 hexadecimal digits, 4 hyphens and 2 braces make 38 characters.
    ASSERT_EQ(braced.size(), 38u);
    EXPECT_EQ(braced.front(), '{');
    EXPECT_EQ(braced.back(), '}');
    EXPECT_EQ(braced.find_first_not_of("{}-0123456789ABCDEF"), std::string::npos) << braced;
    EXPECT_TRUE(IsBracedGuid(guid.c_str()));

    // A fixed input makes the result exact: 38 characters lose their braces, and the 4 hyphens
    // become underscores, leaving 36.
    MsiOmegaString identifier(u"{01234567-89AB-CDEF-0123-456789ABCDEF}");
    GuidToIdentifier(identifier);
    EXPECT_EQ(Text(identifier), "01234567_89AB_CDEF_0123_456789ABCDEF");

    MsiOmegaString fresh;
    MsiOmegaString other;
    NewGuidIdentifier(fresh);
    NewGuidIdentifier(other);
    EXPECT_EQ(fresh.length(), 36u);
    EXPECT_EQ(Text(fresh).find_first_not_of("_0123456789ABCDEF"), std::string::npos);
    EXPECT_NE(Text(fresh), Text(other));
}

TEST(MsiAccessShortFileName, LeavesSpecialNamesAndCleansUp)
{
    WCHAR temp[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH, temp);
    ASSERT_GT(length, 0u);
    // std::filesystem works on host paths, so the Windows-style temporary path is translated
    // before its entries are counted.
    const std::filesystem::path hostTemp = *winplatform::HostPathFor(std::u16string(temp, length));
    // Each call walks the folder afresh, so comparing the counts before and after reveals a
    // temporary folder left behind.
    const auto entries = [&]
    {
        return std::distance(std::filesystem::directory_iterator(hostTemp),
                             std::filesystem::directory_iterator());
    };
    const auto before = entries();

    // The first four must come back unchanged, as none is a plain file name; "readme.txt" already
    // fits 8.3 with 6 and 3 characters.
    const std::pair<const WCHAR*, const char*> cases[] = {{u".", "."},
                                                          {u"..", ".."},
                                                          {u"", ""},
                                                          {u"..\\escape.txt", "..\\escape.txt"},
                                                          {u"readme.txt", "readme.txt"}};
    for (const auto& [name, expected] : cases)
    {
        MsiOmegaString text(name);
        ShortFileName(text);
        EXPECT_EQ(Text(text), expected);
    }
    EXPECT_EQ(entries(), before);
    // A file that climbed out of a subfolder of the temporary folder would change the count above;
    // this looks one level higher.
    EXPECT_FALSE(std::filesystem::exists(hostTemp.parent_path() / "escape.txt"));
}

}  // namespace
