/*
 * Checks the msi.dll queries for products, features, patches and components against registry data
 * that the tests write themselves. The fixture seeds two installed products and one advertised
 * product through SeedProduct, and its tests read them back through the Msi...W functions. Some
 * tests then add, replace or delete single registry values, to reach layouts that SeededProduct
 * cannot express. The GUID conversions are tested without the fixture; the later tests rely on
 * them to build key names and component lists. The last test uses no seeded data and compares the
 * addresses msi.dll exports.
 */
#include "ProductStore.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "files/PathMapping.h"
#include "libloaderapi.h"
#include "msi.h"
#include "testsupport/TempDir.h"
#include "winreg.h"

using namespace winplatform::msi;

namespace
{

// Stored in upper case on purpose: the queries and ExpandGuid hand codes out in upper case, and
// the tests compare them as plain strings.
const char16_t kSuiteA[] = u"{6F330B47-2577-43AD-9095-1861BA25889B}";
const char16_t kSuiteB[] = u"{0C1E3F7A-88B2-4E1D-A9F0-3B5C7D9E1F24}";
const char16_t kViewer[] = u"{D2A4C6E8-1357-4B9D-8F0E-2468ACE13579}";
const char16_t kSuiteUpgrade[] = u"{A0B1C2D3-E4F5-4061-8293-A4B5C6D7E8F9}";
const char16_t kViewerUpgrade[] = u"{11111111-2222-4333-8444-555555555555}";
const char16_t kPatch1[] = u"{AAAAAAAA-0000-4000-8000-000000000001}";
const char16_t kPatch2[] = u"{AAAAAAAA-0000-4000-8000-000000000002}";
// A component with two clients, kSuiteA and kSuiteB. Their key paths differ: the first names a
// file the fixture creates, the second a file that does not exist.
const char16_t kShared[] = u"{BBBBBBBB-0000-4000-8000-00000000000A}";
const char16_t kRegistryOnly[] = u"{BBBBBBBB-0000-4000-8000-00000000000B}";
const char16_t kOnSource[] = u"{BBBBBBBB-0000-4000-8000-00000000000C}";
// Well formed but never seeded, so it serves as the unknown product, upgrade code, patch and
// component alike. A query given it must get past the argument checks and fail, or come up empty,
// at the lookup.
const char16_t kNotInstalled[] = u"{99999999-8888-4777-8666-555555555555}";

// Writes one value as Windows Installer lays it out, creating its key.
void SetRegistryValue(HKEY root, const std::u16string& path, const char16_t* name, DWORD type,
                      const std::u16string& text, DWORD number = 0)
{
    // A failed ASSERT in a helper returns from the helper only, not from the calling test, so the
    // test goes on and its later expectations fail as well.
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
    // REG_DWORD stores number and ignores text; other types store text and ignore number. The size
    // is in bytes and includes the terminating null, so "1.0" takes (3 + 1) * 2 = 8 bytes.
    if (type == REG_DWORD)
        RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
    else
        RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
}

// Ends in a backslash so that a SID can follow directly: S-1-5-18 for the machine's products, a
// user's own SID for per-user ones. The header's UserData constants are fixed to S-1-5-18.
const std::u16string kUserData = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\";

std::u16string Packed(const char16_t* code)
{
    // value() throws for a malformed code, so a mistyped constant fails the test at once instead
    // of writing to or reading from a key that no product has.
    return PackGuid(code).value();
}

std::u16string InfoOf(const char16_t* product, const char16_t* property, UINT* rc)
{
    // The marker text shows whether the call wrote to the buffer: after an error it must still be
    // there, while a property that is merely not set replaces it with an empty string.
    char16_t buffer[256] = u"untouched";
    DWORD size = std::size(buffer);
    *rc = MsiGetProductInfoW(product, property, buffer, &size);
    return buffer;
}

// Two installed products sharing an upgrade code, and one only advertised, without a VersionString.
class MsiProductStore : public ::testing::Test
{
protected:
    // Runs before each test of the fixture. A fatal failure in here keeps the test body from
    // running, so the tests can rely on the three products being present.
    void SetUp() override
    {
        SeededProduct a;
        a.productCode = kSuiteA;
        a.upgradeCode = kSuiteUpgrade;
        a.packageCode = u"{12345678-9ABC-4DEF-8123-456789ABCDEF}";
        a.productName = u"Suite";
        a.versionString = u"1.0.4";
        a.publisher = u"Maker";
        a.installLocation = u"C:\\Program Files\\Suite\\";
        // The two transforms lists differ in length for PatchesOfAProduct: 14 characters fit its
        // first buffer of 256, while 300 do not and force a second call.
        a.patches = {{kPatch1, u":RTM.1;:#RTM.1", u"C:\\Windows\\Installer\\1a2b.msp", u"Fix one"},
                     {kPatch2, std::u16string(300, u'T'), u"C:\\Windows\\Installer\\3c4d.msp", u"Fix two"}};
        // The stream is a temporary, so the file is written and closed by the end of this
        // statement. It has to exist because MsiGetComponentPathW answers LOCAL for this key path
        // and ABSENT for one whose file is missing.
        std::ofstream(dir_.Path() / "app.exe") << "x";
        appPath_ = winplatform::WindowsPathFor(dir_.Path() / "app.exe");
        a.components = {{kShared, appPath_}};
        // Neither feature lists components. Main still counts as local, and Extras is absent
        // because of its recorded state, not because its list is empty.
        a.features = {{u"Main", u"", INSTALLSTATE_LOCAL}, {u"Extras", u"Main", INSTALLSTATE_ABSENT}};
        SeededProduct b;
        b.productCode = kSuiteB;
        b.upgradeCode = kSuiteUpgrade;
        // Package code and publisher are left out here, so that ProductInfoValuesAndErrors can ask
        // an installed product for properties that have no value.
        b.productName = u"Suite Two";
        // A build number above 255 shows that the build takes the low 16 bits of the packed
        // version, not just 8.
        b.versionString = u"2.1.300";
        // One component for each kind of key path: a local file that is missing, a registry key
        // and a path on the source. No feature of this product lists kShared, so its missing file
        // has no bearing on the states of Tools and Settings.
        b.components = {{kShared, u"Z:\\no\\such\\app.exe"},
                        {kRegistryOnly, u"02:SOFTWARE\\Suite\\Setting"},
                        {kOnSource, u"01\\bin\\tool.exe"}};
        // Both features share kRegistryOnly, so the difference in their states comes from
        // kOnSource alone: it makes Tools a SOURCE feature while Settings stays LOCAL.
        b.features = {{u"Tools", u"", INSTALLSTATE_LOCAL, {kRegistryOnly, kOnSource}},
                      {u"Settings", u"", INSTALLSTATE_LOCAL, {kRegistryOnly}}};
        SeededProduct c;
        c.productCode = kViewer;
        c.upgradeCode = kViewerUpgrade;
        c.productName = u"Viewer";
        c.installed = false;
        // The state is left at its default, LOCAL, yet the feature is reported as ADVERTISED,
        // because the product itself is not installed.
        c.features = {{u"Core", u""}};
        for (const SeededProduct* p : {&a, &b, &c})
            ASSERT_EQ(ERROR_SUCCESS, SeedProduct(*p));
    }

    // Has to outlive the queries of a test, since the key path of kSuiteA's component points into
    // this directory.
    testsupport::TempDir dir_;
    // The Windows form of app.exe's path. It is what the registry records, and
    // MsiGetComponentPathW must return it unchanged.
    std::u16string appPath_;

    static std::u16string Info(const char16_t* product, const char16_t* property, UINT* rc)
    {
        char16_t buffer[256] = u"untouched";
        // Counts characters, not bytes, and includes room for the terminating null; the call
        // replaces it with the length of the value.
        DWORD size = std::size(buffer);
        *rc = MsiGetProductInfoW(product, property, buffer, &size);
        return buffer;
    }
};

TEST(MsiProductStoreGuids, PackAndUnpackAsWindows)
{
    const auto packed = PackGuid(u"{6F330B47-2577-43AD-9095-1861BA25889B}");
    ASSERT_TRUE(packed);
    // The first three groups are reversed as a whole, 6F330B47 to 74B033F6, 2577 to 7752 and 43AD
    // to DA34. In the last two groups the digits of each byte swap places, so 9095 becomes 0959
    // and 1861 becomes 8116.
    EXPECT_EQ(u"74B033F67752DA3409598116AB5288B9", *packed);
    EXPECT_EQ(u"{6F330B47-2577-43AD-9095-1861BA25889B}", UnpackGuid(*packed).value());
    // Lower-case input packs to the same upper-case text, so one product cannot end up under two
    // spellings of its key.
    EXPECT_EQ(*packed, PackGuid(u"{6f330b47-2577-43ad-9095-1861ba25889b}").value());

    // In turn: empty, no braces, no closing brace, a G among the digits, a digit where the first
    // hyphen belongs, and a character after the closing brace.
    for (const std::u16string_view bad :
         {u"", u"6F330B47-2577-43AD-9095-1861BA25889B", u"{6F330B47-2577-43AD-9095-1861BA25889B",
          u"{6F330B47-2577-43AD-9095-1861BA25889G}", u"{6F330B4702577-43AD-9095-1861BA25889B}",
          u"{6F330B47-2577-43AD-9095-1861BA25889B}x"})
        EXPECT_FALSE(PackGuid(bad)) << std::string(bad.begin(), bad.end());
    // One digit short, and then the right length with a Z that is not hexadecimal.
    EXPECT_FALSE(UnpackGuid(u"74B033F67752DA3409598116AB5288B"));
    EXPECT_FALSE(UnpackGuid(u"74B033F67752DA3409598116AB5288BZ"));
}

// The compressed form lists four little-endian numbers, each in five base-85 digits, the lowest first.
TEST(MsiProductStoreGuids, CompressAndExpandAsWindows)
{
    // '!' stands for 0 and '$' for 1. The value 0x55 is 85, which gives digit 0 and then digit 1,
    // hence "!$!!!". In the last row the final byte is the highest of its number, 0x01000000 =
    // 16777216, whose digits from the lowest are 1, 9, 27, 27 and 0: "$,CC!".
    const struct
    {
        const char16_t* braced;
        const char16_t* compressed;
    } cases[] = {
        {u"{00000000-0000-0000-0000-000000000000}", u"!!!!!!!!!!!!!!!!!!!!"},
        {u"{00000001-0000-0000-0000-000000000000}", u"$!!!!!!!!!!!!!!!!!!!"},
        {u"{00000055-0000-0000-0000-000000000000}", u"!$!!!!!!!!!!!!!!!!!!"},
        {u"{00000000-0001-0000-0000-000000000000}", u"!!!!!$!!!!!!!!!!!!!!"},
        {u"{00000000-0000-0000-0100-000000000000}", u"!!!!!!!!!!$!!!!!!!!!"},
        {u"{00000000-0000-0000-0000-000000000001}", u"!!!!!!!!!!!!!!!$,CC!"},
    };
    for (const auto& c : cases)
    {
        // value_or turns a refused conversion into a readable mismatch; calling value() would
        // throw and end the remaining cases.
        EXPECT_EQ(CompressGuid(c.braced).value_or(u"?"), c.compressed);
        EXPECT_EQ(ExpandGuid(c.compressed).value_or(u"?"), c.braced);
    }
    // Round trips over ordinary codes use many more digits than the table above, and would show a
    // wrong character in either direction's alphabet.
    for (const char16_t* code : {kSuiteA, kSuiteB, kViewer, kSuiteUpgrade, kShared})
        EXPECT_EQ(ExpandGuid(CompressGuid(code).value()).value(), code);
    EXPECT_FALSE(CompressGuid(u"{6F330B47-2577-43AD-9095-1861BA25889}"));
    // Two of these have a wrong length, and the third contains a quotation mark, which is not a
    // digit. The last has valid digits only, but five '~' make 85^5 - 1 = 4437053124, more than
    // the 4294967295 that 32 bits hold.
    for (const std::u16string_view bad :
         {u"", u"!!!!!!!!!!!!!!!!!!!", u"!!!!!!!!!!!!!!!!!!!\"", u"~~~~~!!!!!!!!!!!!!!!"})
        EXPECT_FALSE(ExpandGuid(bad)) << std::string(bad.begin(), bad.end());
}

TEST_F(MsiProductStore, ProductStates)
{
    // An installed product answers DEFAULT rather than LOCAL; LOCAL is an answer for features and
    // components.
    EXPECT_EQ(INSTALLSTATE_DEFAULT, MsiQueryProductStateW(kSuiteA));
    EXPECT_EQ(INSTALLSTATE_DEFAULT, MsiQueryProductStateW(u"{6f330b47-2577-43ad-9095-1861ba25889b}"));
    EXPECT_EQ(INSTALLSTATE_ADVERTISED, MsiQueryProductStateW(kViewer));
    EXPECT_EQ(INSTALLSTATE_UNKNOWN, MsiQueryProductStateW(kNotInstalled));
    // Null and texts that are not 38 characters long are bad arguments. The last two miss that
    // length by one and by two: a doubled closing brace makes 39, missing braces make 36.
    for (const char16_t* bad :
         {static_cast<const char16_t*>(nullptr), u"", u"Suite", u"{6F330B47-2577-43AD-9095-1861BA25889B}}",
          u"6F330B47-2577-43AD-9095-1861BA25889B"})
        EXPECT_EQ(INSTALLSTATE_INVALIDARG, MsiQueryProductStateW(bad));
    // A text of a GUID's length that is none is simply no product.
    EXPECT_EQ(INSTALLSTATE_UNKNOWN, MsiQueryProductStateW(u"{6F330B47-2577-43AD-9095-1861BA25889X}"));
    EXPECT_EQ(INSTALLSTATE_UNKNOWN,
              MsiQueryFeatureStateW(u"{6F330B47-2577-43AD-9095-1861BA25889X}", u"Main"));
}

TEST_F(MsiProductStore, ProductInfoValuesAndErrors)
{
    struct Case
    {
        const char16_t* product;
        const char16_t* property;
        UINT rc;
        // What the buffer must hold afterwards, on failure too: "untouched" means that the call
        // must not have written to it.
        std::u16string value;
    };
    // Some answers do not come straight from a field set in SetUp: the language is the default of
    // SeededProduct, and both name properties go back to productName. The advertised product knows
    // its ProductName but not its VersionString, which belongs to the installed data.
    const Case cases[] = {
        {kSuiteA, INSTALLPROPERTY_VERSIONSTRING, ERROR_SUCCESS, u"1.0.4"},
        {kSuiteB, u"VersionString", ERROR_SUCCESS, u"2.1.300"},
        {kSuiteB, u"Version", ERROR_SUCCESS, std::u16string(u"33620268")},  // 2 << 24 | 1 << 16 | 300
        {kSuiteA, u"ProductName", ERROR_SUCCESS, u"Suite"},
        {kSuiteA, u"InstalledProductName", ERROR_SUCCESS, u"Suite"},
        {kSuiteA, u"PackageCode", ERROR_SUCCESS, u"{12345678-9ABC-4DEF-8123-456789ABCDEF}"},
        {kSuiteA, u"Language", ERROR_SUCCESS, u"1033"},
        {kSuiteA, u"Publisher", ERROR_SUCCESS, u"Maker"},
        {kSuiteA, u"InstallLocation", ERROR_SUCCESS, u"C:\\Program Files\\Suite\\"},
        {kViewer, u"ProductName", ERROR_SUCCESS, u"Viewer"},
        // Not set (empty, as Windows answers), installed-only on an advertised product, and names
        // Windows does not know.
        {kSuiteB, u"Publisher", ERROR_SUCCESS, u""},
        {kSuiteB, u"HelpLink", ERROR_SUCCESS, u""},
        {kSuiteB, u"PackageCode", ERROR_SUCCESS, u""},
        {kSuiteB, u"Transforms", ERROR_SUCCESS, u""},
        {kSuiteA, u"AssignmentType", ERROR_SUCCESS, u"1"},
        {kViewer, u"VersionString", ERROR_UNKNOWN_PROPERTY, u"untouched"},
        {kSuiteA, u"DisplayVersion", ERROR_UNKNOWN_PROPERTY, u"untouched"},
        {kSuiteA, u"", ERROR_UNKNOWN_PROPERTY, u"untouched"},
        {kNotInstalled, u"ProductName", ERROR_UNKNOWN_PRODUCT, u"untouched"},
        {u"{6F330B47}", u"ProductName", ERROR_INVALID_PARAMETER, u"untouched"},
        {nullptr, u"ProductName", ERROR_INVALID_PARAMETER, u"untouched"},
        {kSuiteA, nullptr, ERROR_INVALID_PARAMETER, u"untouched"},
    };
    for (const Case& c : cases)
    {
        UINT rc = 0;
        const std::u16string value = Info(c.product, c.property, &rc);
        // A string cannot be built from a null pointer, so the null case gets a printable name for
        // the failure message.
        const std::u16string what = c.property ? c.property : u"(null)";
        EXPECT_EQ(c.rc, rc) << std::string(what.begin(), what.end());
        EXPECT_EQ(c.value, value) << std::string(what.begin(), what.end());
    }
}

// The extended form answers the machine's installs as the plain one does, adds "State", and knows
// no per-user product.
TEST_F(MsiProductStore, ProductInfoByContext)
{
    const auto infoEx = [](const char16_t* product, const char16_t* sid, MSIINSTALLCONTEXT context,
                           const char16_t* property, std::u16string* value)
    {
        char16_t buffer[64] = u"untouched";
        DWORD size = std::size(buffer);
        const UINT rc = MsiGetProductInfoExW(product, sid, context, property, buffer, &size);
        *value = buffer;
        // value has been assigned before the return, on errors too, so the caller can check what a
        // failing call left in the buffer.
        return rc;
    };
    std::u16string value;
    EXPECT_EQ(ERROR_SUCCESS, infoEx(kSuiteB, nullptr, MSIINSTALLCONTEXT_MACHINE, u"VersionString", &value));
    EXPECT_EQ(u"2.1.300", value);
    EXPECT_EQ(ERROR_SUCCESS, infoEx(kSuiteA, nullptr, MSIINSTALLCONTEXT_MACHINE, u"State", &value));
    // States come back as decimal text: 5 is INSTALLSTATE_DEFAULT and 1 is
    // INSTALLSTATE_ADVERTISED, matching what MsiQueryProductStateW gives for the same products.
    EXPECT_EQ(u"5", value);
    EXPECT_EQ(ERROR_SUCCESS, infoEx(kViewer, nullptr, MSIINSTALLCONTEXT_MACHINE, u"State", &value));
    EXPECT_EQ(u"1", value);
    EXPECT_EQ(ERROR_SUCCESS, infoEx(kSuiteB, nullptr, MSIINSTALLCONTEXT_MACHINE, u"Publisher", &value));
    EXPECT_EQ(u"", value);
    EXPECT_EQ(ERROR_UNKNOWN_PROPERTY,
              infoEx(kSuiteB, nullptr, MSIINSTALLCONTEXT_MACHINE, u"DisplayVersion", &value));
    EXPECT_EQ(ERROR_UNKNOWN_PRODUCT,
              infoEx(kNotInstalled, nullptr, MSIINSTALLCONTEXT_MACHINE, u"ProductName", &value));
    // The product exists, but only for the machine, so the lookup must not fall back from the
    // user's context to the machine's.
    EXPECT_EQ(ERROR_UNKNOWN_PRODUCT,
              infoEx(kSuiteA, nullptr, MSIINSTALLCONTEXT_USERUNMANAGED, u"ProductName", &value));
    // The machine context takes no SID, and the context must be a single one, not the ALL
    // combination. Both are bad arguments although the product exists.
    EXPECT_EQ(ERROR_INVALID_PARAMETER,
              infoEx(kSuiteA, u"S-1-5-21-1-2-3-1001", MSIINSTALLCONTEXT_MACHINE, u"ProductName", &value));
    EXPECT_EQ(ERROR_INVALID_PARAMETER,
              infoEx(kSuiteA, nullptr, MSIINSTALLCONTEXT_ALL, u"ProductName", &value));
    // Refers to the last call only, because every call of infoEx starts with a new buffer and
    // overwrites value.
    EXPECT_EQ(u"untouched", value);
}

// On input the size is the capacity including the terminating null; on output it is the length
// without it. A caller must therefore add one to the reported length before asking again.
TEST_F(MsiProductStore, ProductInfoBufferProtocol)
{
    // "2.1.300" is 7 characters.
    DWORD size = 0;
    // A null buffer asks for the length alone and succeeds even with a size of 0; with both
    // pointers null, the call only tells whether the property can be read.
    EXPECT_EQ(ERROR_SUCCESS, MsiGetProductInfoW(kSuiteB, u"VersionString", nullptr, &size));
    EXPECT_EQ(7u, size);
    EXPECT_EQ(ERROR_SUCCESS, MsiGetProductInfoW(kSuiteB, u"VersionString", nullptr, nullptr));

    char16_t buffer[16];
    // With no null left in the buffer, the string comparison below holds only if the call
    // terminates its truncated text itself.
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    // Room for six characters and the null, so "2.1.300" is cut to "2.1.30" while the full length
    // of 7 is reported.
    size = 7;
    EXPECT_EQ(ERROR_MORE_DATA, MsiGetProductInfoW(kSuiteB, u"VersionString", buffer, &size));
    EXPECT_EQ(7u, size);
    EXPECT_EQ(u"2.1.30", std::u16string(buffer));

    buffer[0] = u'#';
    // With no capacity there is no room even for the null, so the first character must keep its
    // '#'.
    size = 0;
    EXPECT_EQ(ERROR_MORE_DATA, MsiGetProductInfoW(kSuiteB, u"VersionString", buffer, &size));
    EXPECT_EQ(7u, size);
    EXPECT_EQ(u'#', buffer[0]);

    // The smallest capacity that succeeds: 7 characters and the null.
    size = 8;
    EXPECT_EQ(ERROR_SUCCESS, MsiGetProductInfoW(kSuiteB, u"VersionString", buffer, &size));
    EXPECT_EQ(7u, size);
    EXPECT_EQ(u"2.1.300", std::u16string(buffer));

    // A buffer without a size is refused, since the call could not know how much it may write.
    EXPECT_EQ(ERROR_INVALID_PARAMETER, MsiGetProductInfoW(kSuiteB, u"VersionString", buffer, nullptr));
}

TEST_F(MsiProductStore, EnumeratesProductsAndRelatedProducts)
{
    char16_t code[MAX_GUID_CHARS + 1];
    // A set, because the order in which registry keys are enumerated is not part of what is
    // tested.
    std::set<std::u16string> all;
    DWORD i = 0;
    for (; MsiEnumProductsW(i, code) == ERROR_SUCCESS; ++i)
        all.insert(code);
    // The loop ends on any error, so the same index is asked once more to make sure that it
    // stopped at the end of the list.
    EXPECT_EQ(ERROR_NO_MORE_ITEMS, MsiEnumProductsW(i, code));
    EXPECT_EQ((std::set<std::u16string>{kSuiteA, kSuiteB, kViewer}), all);
    EXPECT_EQ(ERROR_INVALID_PARAMETER, MsiEnumProductsW(0, nullptr));

    // A value left behind for a product no longer in the store takes no index.
    HKEY upgrade = nullptr;
    const std::u16string upgradePath =
        std::u16string(kClassesInstallerKey) + u"\\UpgradeCodes\\" + PackGuid(kSuiteUpgrade).value();
    ASSERT_EQ(ERROR_SUCCESS,
              RegOpenKeyExW(HKEY_LOCAL_MACHINE, upgradePath.c_str(), 0, KEY_ALL_ACCESS, &upgrade));
    const std::u16string stale = PackGuid(kNotInstalled).value();
    // Two bytes are the terminating null of an empty string. The product is named by the value's
    // name, in packed form, and not by its data.
    ASSERT_EQ(ERROR_SUCCESS,
              RegSetValueExW(upgrade, stale.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(u""), 2));
    RegCloseKey(upgrade);

    // Index 0, 1, 2... is asked until the first failure, which must be the end of the list. If the
    // stale value took an index, the enumeration would either return kNotInstalled or break off
    // with another error.
    const auto related = [&](const char16_t* upgradeCode)
    {
        std::set<std::u16string> found;
        DWORD index = 0;
        UINT rc;
        while ((rc = MsiEnumRelatedProductsW(upgradeCode, 0, index, code)) == ERROR_SUCCESS)
        {
            found.insert(code);
            ++index;
        }
        EXPECT_EQ(ERROR_NO_MORE_ITEMS, rc);
        return found;
    };
    EXPECT_EQ((std::set<std::u16string>{kSuiteA, kSuiteB}), related(kSuiteUpgrade));
    EXPECT_EQ((std::set<std::u16string>{kViewer}), related(kViewerUpgrade));
    // An upgrade code that no product has is an empty list, not an error.
    EXPECT_TRUE(related(kNotInstalled).empty());

    // The second argument is reserved and must be 0.
    EXPECT_EQ(ERROR_INVALID_PARAMETER, MsiEnumRelatedProductsW(kSuiteUpgrade, 1, 0, code));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, MsiEnumRelatedProductsW(u"{A0B1C2D3}", 0, 0, code));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, MsiEnumRelatedProductsW(kSuiteUpgrade, 0, 0, nullptr));
}

TEST_F(MsiProductStore, FeaturesAndTheirStates)
{
    char16_t feature[MAX_FEATURE_CHARS + 1];
    char16_t parent[MAX_FEATURE_CHARS + 1];
    std::set<std::pair<std::u16string, std::u16string>> features;
    DWORD i = 0;
    for (; MsiEnumFeaturesW(kSuiteA, i, feature, parent) == ERROR_SUCCESS; ++i)
        features.insert({feature, parent});
    // The parent buffer is optional, whereas a null feature buffer is refused further down.
    EXPECT_EQ(ERROR_NO_MORE_ITEMS, MsiEnumFeaturesW(kSuiteA, i, feature, nullptr));
    // Absent features are enumerated too. Extras must report its parent as plain "Main", without
    // the kAbsentFeatureMark that precedes the name in the registry value.
    EXPECT_EQ((std::set<std::pair<std::u16string, std::u16string>>{{u"Main", u""}, {u"Extras", u"Main"}}),
              features);
    EXPECT_EQ(ERROR_UNKNOWN_PRODUCT, MsiEnumFeaturesW(kNotInstalled, 0, feature, parent));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, MsiEnumFeaturesW(u"Suite", 0, feature, parent));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, MsiEnumFeaturesW(kSuiteA, 0, nullptr, parent));

    struct Case
    {
        const char16_t* product;
        const char16_t* feature;
        INSTALLSTATE state;
    };
    // The last name has 39 characters, one more than MAX_FEATURE_CHARS, and is refused for its
    // length. A shorter name that does not exist is merely unknown.
    const Case cases[] = {
        {kSuiteA, u"Main", INSTALLSTATE_LOCAL},
        {kSuiteA, u"Extras", INSTALLSTATE_ABSENT},
        {kSuiteB, u"Tools", INSTALLSTATE_SOURCE},  // one of its components runs from the source
        {kSuiteB, u"Settings", INSTALLSTATE_LOCAL},
        {kSuiteA, u"Nothing", INSTALLSTATE_UNKNOWN},
        {kViewer, u"Core", INSTALLSTATE_ADVERTISED},
        {kNotInstalled, u"Main", INSTALLSTATE_UNKNOWN},
        {u"{6F330B47}", u"Main", INSTALLSTATE_INVALIDARG},
        {kSuiteA, u"", INSTALLSTATE_UNKNOWN},  // no feature, not a bad argument
        {kSuiteA, nullptr, INSTALLSTATE_INVALIDARG},
        {kSuiteA, u"AFeatureNameLongerThanThirtyEightCharss", INSTALLSTATE_INVALIDARG},
    };
    // The message prints one 'x' for each character of the feature's name, which avoids converting
    // it and copes with null.
    for (const Case& c : cases)
        EXPECT_EQ(c.state, MsiQueryFeatureStateW(c.product, c.feature))
            << std::string(c.feature ? std::u16string_view(c.feature).size() : 0, 'x');
}

TEST_F(MsiProductStore, PatchesOfAProduct)
{
    // The caller's way: start at 256 characters and double the reported length on ERROR_MORE_DATA.
    const auto patchAt = [](const char16_t* product, DWORD index, std::u16string* transforms, int* calls)
    {
        char16_t code[100] = u"";
        DWORD length = 256;
        std::u16string buffer(length, u'\0');
        UINT rc;
        *calls = 0;
        while ((rc = MsiEnumPatchesW(product, index, code, buffer.data(), &length)) == ERROR_MORE_DATA &&
               ++*calls < 5)
            buffer.assign(length *= 2, u'\0');
        ++*calls;
        *transforms = buffer.c_str();
        return std::make_pair(rc, std::u16string(code));
    };
    std::u16string transforms;
    int calls = 0;
    EXPECT_EQ(std::make_pair(UINT(ERROR_SUCCESS), std::u16string(kPatch1)),
              patchAt(kSuiteA, 0, &transforms, &calls));
    EXPECT_EQ(u":RTM.1;:#RTM.1", transforms);
    EXPECT_EQ(1, calls);
    EXPECT_EQ(std::make_pair(UINT(ERROR_SUCCESS), std::u16string(kPatch2)),
              patchAt(kSuiteA, 1, &transforms, &calls));
    EXPECT_EQ(std::u16string(300, u'T'), transforms);
    EXPECT_EQ(2, calls);
    EXPECT_EQ(UINT(ERROR_NO_MORE_ITEMS), patchAt(kSuiteA, 2, &transforms, &calls).first);
    // An installed product without patches ends at index 0 just as an exhausted list does; only a
    // product that is not there gives ERROR_UNKNOWN_PRODUCT.
    EXPECT_EQ(UINT(ERROR_NO_MORE_ITEMS), patchAt(kSuiteB, 0, &transforms, &calls).first);
    EXPECT_EQ(UINT(ERROR_UNKNOWN_PRODUCT), patchAt(kNotInstalled, 0, &transforms, &calls).first);
    EXPECT_EQ(UINT(ERROR_INVALID_PARAMETER), patchAt(u"{AAAA}", 0, &transforms, &calls).first);

    // A short transforms buffer reports the length and leaves the patch code alone.
    char16_t code[MAX_GUID_CHARS + 1] = u"";
    char16_t small[10];
    DWORD length = std::size(small);
    EXPECT_EQ(ERROR_MORE_DATA, MsiEnumPatchesW(kSuiteA, 0, code, small, &length));
    // The length of ":RTM.1;:#RTM.1" without its null, although the buffer holds only 10.
    EXPECT_EQ(14u, length);
    EXPECT_EQ(u"", std::u16string(code));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, MsiEnumPatchesW(kSuiteA, 0, code, small, nullptr));

    char16_t path[260];
    DWORD size = std::size(path);
    // A patch is looked up by its own code, without naming a product.
    EXPECT_EQ(ERROR_SUCCESS, MsiGetPatchInfoW(kPatch2, u"LocalPackage", path, &size));
    EXPECT_EQ(u"C:\\Windows\\Installer\\3c4d.msp", std::u16string(path));
    size = std::size(path);
    // The seeded patch does have a display name, but this call does not offer it as a property.
    EXPECT_EQ(ERROR_UNKNOWN_PROPERTY, MsiGetPatchInfoW(kPatch2, u"DisplayName", path, &size));
    EXPECT_EQ(ERROR_UNKNOWN_PRODUCT, MsiGetPatchInfoW(kNotInstalled, u"LocalPackage", path, &size));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, MsiGetPatchInfoW(u"{AAAA}", u"LocalPackage", path, &size));
}

TEST_F(MsiProductStore, ComponentClientsAndPaths)
{
    char16_t code[MAX_GUID_CHARS + 1];
    std::set<std::u16string> clients;
    DWORD i = 0;
    for (; MsiEnumClientsW(kShared, i, code) == ERROR_SUCCESS; ++i)
        clients.insert(code);
    EXPECT_EQ(ERROR_NO_MORE_ITEMS, MsiEnumClientsW(kShared, i, code));
    EXPECT_EQ((std::set<std::u16string>{kSuiteA, kSuiteB}), clients);
    // A component without a key is an error of its own here, unlike an upgrade code without one,
    // which gives an empty list.
    EXPECT_EQ(ERROR_UNKNOWN_COMPONENT, MsiEnumClientsW(kNotInstalled, 0, code));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, MsiEnumClientsW(u"{BBBB}", 0, code));

    HKEY sources = nullptr;
    // The source's type (n for a network path), its index in the source list and the folder. For
    // kOnSource the disk number "01" is dropped from "01\bin\tool.exe" and the rest is appended to
    // this folder.
    const std::u16string lastUsed = u"n;1;Z:\\media\\Suite";
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                                             (std::u16string(kClassesInstallerKey) + u"\\Products\\" +
                                              PackGuid(kSuiteB).value() + u"\\SourceList")
                                                 .c_str(),
                                             0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sources, nullptr));
    RegSetValueExW(sources, u"LastUsedSource", 0, REG_SZ, reinterpret_cast<const BYTE*>(lastUsed.c_str()),
                   static_cast<DWORD>((lastUsed.size() + 1) * sizeof(char16_t)));
    RegCloseKey(sources);

    struct Case
    {
        const char16_t* product;
        const char16_t* component;
        INSTALLSTATE state;
        std::u16string path;
    };
    // A missing file changes the state to ABSENT, but the recorded path is still returned. A
    // registry key path comes back as it was recorded. The advertised product is not among the
    // clients of kShared, hence UNKNOWN.
    const Case cases[] = {
        {kSuiteA, kShared, INSTALLSTATE_LOCAL, appPath_},
        {kSuiteB, kShared, INSTALLSTATE_ABSENT, u"Z:\\no\\such\\app.exe"},
        {kSuiteB, kRegistryOnly, INSTALLSTATE_LOCAL, u"02:SOFTWARE\\Suite\\Setting"},
        // below the folder the product was last installed from, which is not looked at
        {kSuiteB, kOnSource, INSTALLSTATE_SOURCE, u"Z:\\media\\Suite\\bin\\tool.exe"},
        {kViewer, kShared, INSTALLSTATE_UNKNOWN, u""},
        {kSuiteA, kNotInstalled, INSTALLSTATE_UNKNOWN, u""},
        {u"{AAAA}", kShared, INSTALLSTATE_INVALIDARG, u""},
        {kSuiteA, nullptr, INSTALLSTATE_INVALIDARG, u""},
    };
    for (const Case& c : cases)
    {
        char16_t path[260] = u"";
        DWORD size = std::size(path);
        EXPECT_EQ(c.state, MsiGetComponentPathW(c.product, c.component, path, &size));
        EXPECT_EQ(c.path, std::u16string(path));
    }

    char16_t small[4];
    DWORD size = std::size(small);
    // Too small a buffer replaces the component's state with MOREDATA, so a caller learns the
    // state only from a second call, or by passing no buffer at all as below.
    EXPECT_EQ(INSTALLSTATE_MOREDATA, MsiGetComponentPathW(kSuiteA, kShared, small, &size));
    EXPECT_EQ(appPath_.size(), size);
    EXPECT_EQ(INSTALLSTATE_LOCAL, MsiGetComponentPathW(kSuiteA, kShared, nullptr, nullptr));
}

// Registrations written as Windows writes them, by other installers: installed needs
// WindowsInstaller = 1, UserData alone is enough, and values are read under Windows' names.
TEST_F(MsiProductStore, ReadsRegistrationsAsWindowsLaysThemOut)
{
    const char16_t kOnlyUserData[] = u"{C0000000-0000-4000-8000-000000000001}";
    const char16_t kNoMarker[] = u"{C0000000-0000-4000-8000-000000000002}";
    const std::u16string machine = kUserData + u"S-1-5-18\\Products\\";
    SetRegistryValue(HKEY_LOCAL_MACHINE, machine + Packed(kOnlyUserData) + u"\\InstallProperties",
                     u"WindowsInstaller", REG_DWORD, u"", 1);
    SetRegistryValue(HKEY_LOCAL_MACHINE, machine + Packed(kOnlyUserData) + u"\\InstallProperties",
                     u"DisplayVersion", REG_SZ, u"3.0.1");
    // Has a version but no WindowsInstaller value, so the only difference that matters between the
    // two products is that marker.
    SetRegistryValue(HKEY_LOCAL_MACHINE, machine + Packed(kNoMarker) + u"\\InstallProperties",
                     u"DisplayVersion", REG_SZ, u"1.0");
    EXPECT_EQ(INSTALLSTATE_DEFAULT, MsiQueryProductStateW(kOnlyUserData));
    EXPECT_EQ(INSTALLSTATE_ADVERTISED, MsiQueryProductStateW(kNoMarker));

    UINT rc = 0;
    // VersionString is the property's name and DisplayVersion the registry value behind it; asking
    // for "DisplayVersion" as a property fails, as ProductInfoValuesAndErrors shows.
    EXPECT_EQ(u"3.0.1", InfoOf(kOnlyUserData, u"VersionString", &rc));
    EXPECT_EQ(UINT(ERROR_SUCCESS), rc);
    EXPECT_EQ(u"", InfoOf(kOnlyUserData, u"ProductName", &rc));  // no advertised data: empty
    EXPECT_EQ(UINT(ERROR_SUCCESS), rc);
    char16_t state[8] = u"";
    DWORD size = std::size(state);
    EXPECT_EQ(UINT(ERROR_SUCCESS), MsiGetProductInfoExW(kOnlyUserData, nullptr, MSIINSTALLCONTEXT_MACHINE,
                                                        u"State", state, &size));
    EXPECT_EQ(u"5", std::u16string(state));

    // Value names and types: Assignment, the source list's PackageName, a PackageCode as a number
    // or as something that is no packed GUID.
    const std::u16string product = std::u16string(kClassesInstallerKey) + u"\\Products\\" + Packed(kSuiteB);
    // Replaces the "1" that kSuiteB would answer otherwise. Assignment is the value's name,
    // AssignmentType the property's.
    SetRegistryValue(HKEY_LOCAL_MACHINE, product, u"Assignment", REG_DWORD, u"", 0);
    SetRegistryValue(HKEY_LOCAL_MACHINE, product + u"\\SourceList", u"PackageName", REG_SZ, u"suite.msi");
    // A number is given out as decimal text without being treated as a packed code. Only a string
    // goes through unpacking, and one that cannot be unpacked makes the registration bad, as the
    // next write shows.
    SetRegistryValue(HKEY_LOCAL_MACHINE, product, u"PackageCode", REG_DWORD, u"", 42);
    EXPECT_EQ(u"0", InfoOf(kSuiteB, u"AssignmentType", &rc));
    EXPECT_EQ(u"suite.msi", InfoOf(kSuiteB, u"PackageName", &rc));
    EXPECT_EQ(u"42", InfoOf(kSuiteB, u"PackageCode", &rc));
    SetRegistryValue(HKEY_LOCAL_MACHINE, product, u"PackageCode", REG_SZ, u"not a packed code");
    InfoOf(kSuiteB, u"PackageCode", &rc);
    EXPECT_EQ(UINT(ERROR_BAD_CONFIGURATION), rc);

    // The extended form checks its context and the property's name before the product.
    size = std::size(state);
    // The product is unknown on purpose: ERROR_UNKNOWN_PRODUCT here would mean that the product
    // was looked up first. The plain form differs, answering ERROR_UNKNOWN_PROPERTY to an empty
    // name.
    EXPECT_EQ(UINT(ERROR_INVALID_PARAMETER),
              MsiGetProductInfoExW(kNotInstalled, nullptr, MSIINSTALLCONTEXT_MACHINE, u"", state, &size));
    EXPECT_EQ(UINT(ERROR_INVALID_PARAMETER),
              MsiGetProductInfoExW(kNotInstalled, nullptr, MSIINSTALLCONTEXT_NONE, u"State", state, &size));
}

// A feature is local only when every component it lists is registered for the product.
TEST_F(MsiProductStore, FeatureStatesOfIncompleteRegistrations)
{
    const std::u16string features = kUserData + u"S-1-5-18\\Products\\" + Packed(kSuiteB) + u"\\Features";
    const std::u16string registryOnly = CompressGuid(kRegistryOnly).value();
    const std::u16string unregistered = CompressGuid(kNotInstalled).value();
    const std::u16string classesFeatures =
        std::u16string(kClassesInstallerKey) + u"\\Features\\" + Packed(kSuiteB);
    // Component lists are compressed codes of 20 characters in a row, without separators. Gone has
    // 40 and splits into two codes. Broken has 25, leaving 5 over, and is bad even though its
    // first code is good. Garbage has the right length, but spaces are not base-85 digits.
    const std::pair<const char16_t*, std::u16string> lists[] = {
        {u"Gone", registryOnly + unregistered},  // a component without its key
        {u"Other", CompressGuid(kShared).value()},
        {u"Broken", registryOnly + u"short"},
        {u"Garbage", std::u16string(20, u' ')},
    };
    for (const auto& [name, list] : lists)
    {
        // The feature has to be published under Classes as well as listed under UserData. The
        // empty text means no parent, and without the absent mark its state is decided by the
        // component list.
        SetRegistryValue(HKEY_LOCAL_MACHINE, classesFeatures, name, REG_SZ, u"");
        SetRegistryValue(HKEY_LOCAL_MACHINE, features, name, REG_SZ, list);
    }
    // kShared lists kSuiteA and kSuiteB as clients; take this product's value away.
    HKEY clients = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                                           (kUserData + u"S-1-5-18\\Components\\" + Packed(kShared)).c_str(),
                                           0, KEY_ALL_ACCESS, &clients));
    // The component's key stays, with the value of kSuiteA, so this covers a component registered
    // for another product only; Gone covers one with no key at all.
    RegDeleteValueW(clients, Packed(kSuiteB).c_str());
    RegCloseKey(clients);
    EXPECT_EQ(INSTALLSTATE_ADVERTISED, MsiQueryFeatureStateW(kSuiteB, u"Gone"));
    EXPECT_EQ(INSTALLSTATE_ADVERTISED, MsiQueryFeatureStateW(kSuiteB, u"Other"));
    EXPECT_EQ(INSTALLSTATE_BADCONFIG, MsiQueryFeatureStateW(kSuiteB, u"Broken"));
    EXPECT_EQ(INSTALLSTATE_BADCONFIG, MsiQueryFeatureStateW(kSuiteB, u"Garbage"));
    // Added to the same product and left complete, it shows that a damaged feature does not affect
    // its neighbours.
    EXPECT_EQ(INSTALLSTATE_LOCAL, MsiQueryFeatureStateW(kSuiteB, u"Settings"));
}

// A product another installer registered for the current user: its state, information, features and
// its share of a component the machine's products use too.
TEST_F(MsiProductStore, PerUserRegistrationsAreReadInTheirContext)
{
    const char16_t kUserProduct[] = u"{D0000000-0000-4000-8000-000000000001}";
    // Takes the place of S-1-5-18 in the UserData paths below, which stay under
    // HKEY_LOCAL_MACHINE. Only the advertised data goes to HKEY_CURRENT_USER, under a path without
    // "Classes".
    const std::u16string sid = u"S-1-5-21-3061185923-2719245160-1530451637-1001";
    const std::u16string classes = u"Software\\Microsoft\\Installer\\";
    SetRegistryValue(HKEY_CURRENT_USER, classes + u"Products\\" + Packed(kUserProduct), u"ProductName",
                     REG_SZ, u"Per-user tool");
    SetRegistryValue(HKEY_CURRENT_USER, classes + u"Features\\" + Packed(kUserProduct), u"Core", REG_SZ, u"");
    const std::u16string userData = kUserData + sid;
    const std::u16string properties =
        userData + u"\\Products\\" + Packed(kUserProduct) + u"\\InstallProperties";
    SetRegistryValue(HKEY_LOCAL_MACHINE, properties, u"WindowsInstaller", REG_DWORD, u"", 1);
    SetRegistryValue(HKEY_LOCAL_MACHINE, properties, u"DisplayVersion", REG_SZ, u"7.1");
    SetRegistryValue(HKEY_LOCAL_MACHINE, userData + u"\\Products\\" + Packed(kUserProduct) + u"\\Features",
                     u"Core", REG_SZ, CompressGuid(kShared).value());
    // The user's registrations have a Components branch of their own, so kShared now has clients
    // under two SIDs. The value's name is the packed product and its data the key path.
    SetRegistryValue(HKEY_LOCAL_MACHINE, userData + u"\\Components\\" + Packed(kShared),
                     Packed(kUserProduct).c_str(), REG_SZ, appPath_);

    // The plain queries name no context and must find the per-user product by themselves.
    EXPECT_EQ(INSTALLSTATE_DEFAULT, MsiQueryProductStateW(kUserProduct));
    UINT rc = 0;
    EXPECT_EQ(u"7.1", InfoOf(kUserProduct, u"VersionString", &rc));
    EXPECT_EQ(u"Per-user tool", InfoOf(kUserProduct, u"ProductName", &rc));
    char16_t value[64] = u"";
    DWORD size = std::size(value);
    EXPECT_EQ(UINT(ERROR_SUCCESS),
              MsiGetProductInfoExW(kUserProduct, nullptr, MSIINSTALLCONTEXT_USERUNMANAGED, u"VersionString",
                                   value, &size));
    EXPECT_EQ(u"7.1", std::u16string(value));
    size = std::size(value);
    // The same request that just succeeded for the user must fail for the machine, so the two
    // contexts are kept apart.
    EXPECT_EQ(UINT(ERROR_UNKNOWN_PRODUCT),
              MsiGetProductInfoExW(kUserProduct, nullptr, MSIINSTALLCONTEXT_MACHINE, u"VersionString", value,
                                   &size));
    EXPECT_EQ(INSTALLSTATE_LOCAL, MsiQueryFeatureStateW(kUserProduct, u"Core"));

    std::set<std::u16string> clients;
    char16_t code[MAX_GUID_CHARS + 1];
    for (DWORD i = 0; MsiEnumClientsW(kShared, i, code) == ERROR_SUCCESS; ++i)
        clients.insert(code);
    // Clients from the machine's branch and the user's branch form one list with continuous
    // indexes.
    EXPECT_EQ((std::set<std::u16string>{kSuiteA, kSuiteB, kUserProduct}), clients);
    char16_t path[260] = u"";
    size = std::size(path);
    EXPECT_EQ(INSTALLSTATE_LOCAL, MsiGetComponentPathW(kUserProduct, kShared, path, &size));
    EXPECT_EQ(appPath_, std::u16string(path));
}

TEST(MsiProductStoreExports, ByNameAndOrdinal)
{
    const HMODULE msi = LoadLibraryW(u"msi.dll");
    ASSERT_NE(nullptr, msi);
    struct Case
    {
        const char* name;
        WORD ordinal;  // 0: by name only
        // The functions have different signatures, so they are cast to one common pointer type for
        // comparison; nothing is called through it.
        void (*function)();
    };
    const Case cases[] = {
        {"MsiEnumFeaturesW", 43, reinterpret_cast<void (*)()>(&MsiEnumFeaturesW)},
        {"MsiGetProductInfoW", 70, reinterpret_cast<void (*)()>(&MsiGetProductInfoW)},
        {"MsiQueryFeatureStateW", 111, reinterpret_cast<void (*)()>(&MsiQueryFeatureStateW)},
        {"MsiQueryProductStateW", 113, reinterpret_cast<void (*)()>(&MsiQueryProductStateW)},
        {"MsiEnumRelatedProductsW", 205, reinterpret_cast<void (*)()>(&MsiEnumRelatedProductsW)},
        {"MsiEnumPatchesW", 181, reinterpret_cast<void (*)()>(&MsiEnumPatchesW)},
        {"MsiGetPatchInfoW", 179, reinterpret_cast<void (*)()>(&MsiGetPatchInfoW)},
        {"MsiEnumClientsW", 37, reinterpret_cast<void (*)()>(&MsiEnumClientsW)},
        {"MsiGetComponentPathW", 173, reinterpret_cast<void (*)()>(&MsiGetComponentPathW)},
        {"MsiEnumProductsW", 0, reinterpret_cast<void (*)()>(&MsiEnumProductsW)},
    };
    for (const Case& c : cases)
    {
        // The export must be the very function this program links to, not a wrapper with another
        // address.
        EXPECT_EQ(c.function, reinterpret_cast<void (*)()>(GetProcAddress(msi, c.name))) << c.name;
        if (c.ordinal != 0)
        {
            // GetProcAddress takes an ordinal in place of the name pointer when the upper bits are
            // zero, so 70 is passed as a pointer with the value 70.
            EXPECT_EQ(c.function, reinterpret_cast<void (*)()>(GetProcAddress(
                                      msi, reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(c.ordinal)))))
                << c.ordinal;
        }
    }
    FreeLibrary(msi);
}

}  // namespace
