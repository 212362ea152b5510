// Patches and transforms on real packages: a patch made from a changed package carries the new file
// in a cabinet of its own; applied, it is cached, listed and used again by a repair; removed with
// the product, nothing of it stays.
#include <gtest/gtest.h>

#include <memory>

#include "msi/install/InstallTestSupport.h"
#include "msiquery.h"
#include "testsupport/packages/PackageBuilder.h"

namespace
{

using namespace installtest;

const std::u16string kProduct = u"{6B1F0A30-2C4D-4E5F-8A9B-0C1D2E3F4001}";
// A braced GUID is 38 characters long, so the tests read a patch code into WCHAR[39], the last
// place being for the terminator.
const std::u16string kPatchCode = u"{6B1F0A30-2C4D-4E5F-8A9B-0C1D2E3F4201}";
const std::u16string kInstallDir = u"C:\\Program Files (x86)\\Install Sample\\";
const std::string kPatchedCore = "core.txt as the patch brings it\n";

// The base package and the patch are built once and shared by the suite. Each test therefore
// records the machine's state first and compares with it at the end; anything a test left
// installed would upset the ones that run after it.
class MsiPatch : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_builder = std::make_unique<testsupport::PackageBuilder>();
        s_base = std::make_unique<testsupport::Package>(
            s_builder->FromWxs(fs::path(ZT_INSTALL_TESTDATA) / "install.wxs"));
        // The changed package: core.txt at a sequence past the base's media, in "#patch.cab".
        const fs::path sources = s_builder->Folder() / "patch-sources";
        // The source is named by its File table key, not by the installed name core.txt, because
        // files in a cabinet are matched by that key.
        WriteFile(sources / "CoreTxt", kPatchedCore);
        const fs::path cabinet = s_builder->Cabinet({sources / "CoreTxt"}, "patch.cab");
        // Sequence 3 ties the file to the new Media row, whose LastSequence is 3, and the leading
        // # says the cabinet is a stream inside the package. FileSize is computed from the new
        // text (32 bytes), so it follows when kPatchedCore is edited.
        const testsupport::Package changed = s_builder->WithCabinet(
            s_builder->WithQueries(
                *s_base,
                {"UPDATE `File` SET `Sequence` = 3, `FileSize` = " + std::to_string(kPatchedCore.size()) +
                     " WHERE `File` = 'CoreTxt'",
                 "INSERT INTO `Media` (`DiskId`, `LastSequence`, `Cabinet`) VALUES (2, 3, '#patch.cab')",
                 "UPDATE `Property` SET `Value` = '1.2.4' WHERE `Property` = 'ProductVersion'",
                 // The new file's hash is not the old one's (none: the dates decide).
                 "DELETE FROM `MsiFileHash` WHERE `File_` = 'CoreTxt'"}),
            cabinet, "patch.cab");
        // The patch is made from the difference between the two packages, so whatever the queries
        // above change is what it carries. The changed package itself is not installed by the
        // tests.
        s_patch = std::make_unique<testsupport::Package>(s_builder->Patch(*s_base, changed, kPatchCode));
    }
    static void TearDownTestSuite()
    {
        // Reverse order of creation: the packages go before the builder that made them.
        s_patch.reset();
        s_base.reset();
        s_builder.reset();
    }

    // Reads the installed file from disk at every call, so a test can compare it before and after
    // a step.
    static std::string Core() { return ReadFile(Host(kInstallDir + u"core.txt")); }

    static std::unique_ptr<testsupport::PackageBuilder> s_builder;
    static std::unique_ptr<testsupport::Package> s_base;
    static std::unique_ptr<testsupport::Package> s_patch;
};

std::unique_ptr<testsupport::PackageBuilder> MsiPatch::s_builder;
std::unique_ptr<testsupport::Package> MsiPatch::s_base;
std::unique_ptr<testsupport::Package> MsiPatch::s_patch;

// Follows one patch through its life: apply, list, cache, repair, apply again, remove. The steps
// build on each other, hence ASSERT where a failure would make the later checks meaningless.
TEST_F(MsiPatch, AnAppliedPatchChangesItsFileIsListedAndGoesWithTheProduct)
{
    const MachineState before = MachineState::Now();
    ASSERT_EQ(MsiInstallProductW(s_base->windowsPath.c_str(), u""), ERROR_SUCCESS);
    // Proves that the base install brought the unpatched text, so that the change seen further
    // down can only come from the patch.
    const std::string original = Core();
    ASSERT_EQ(original, ReadFile(fs::path(ZT_INSTALL_TESTDATA) / "files" / "core.txt"));

    // With no package named, the product to patch is found through the target list in the patch
    // itself.
    ASSERT_EQ(MsiApplyPatchW(s_patch->windowsPath.c_str(), nullptr, INSTALLTYPE_DEFAULT, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(Core(), kPatchedCore);
    EXPECT_EQ(ProductInfo(kProduct, u"VersionString"), u"1.2.4");
    WCHAR code[39] = {};
    WCHAR transforms[64] = {};
    // The length is read as the buffer's capacity and overwritten with the number of characters
    // returned, so it is set to 64 again before every later call.
    DWORD length = 64;
    ASSERT_EQ(MsiEnumPatchesW(kProduct.c_str(), 0, code, transforms, &length), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(code), kPatchCode);
    // Each item names a storage inside the patch, marked by the colon. By convention the one with
    // # holds the patch's own additions, such as its Media row, beside the transform that changes
    // the product.
    EXPECT_EQ(std::u16string(transforms), u":RTM.1;:#RTM.1");
    length = 64;
    // Index 0 was the patch, so index 1 has to be past the end: exactly one patch is recorded.
    EXPECT_EQ(MsiEnumPatchesW(kProduct.c_str(), 1, code, transforms, &length),
              static_cast<UINT>(ERROR_NO_MORE_ITEMS));
    WCHAR cached[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    ASSERT_EQ(MsiGetPatchInfoW(kPatchCode.c_str(), u"LocalPackage", cached, &size), ERROR_SUCCESS);
    EXPECT_TRUE(std::u16string(cached).starts_with(u"C:\\Windows\\Installer\\")) << ToUtf8(cached);
    // The cached copy must equal the patch file byte for byte, since later maintenance reads the
    // patch from there.
    EXPECT_EQ(ReadFile(Host(cached)), ReadFile(s_patch->path));

    // A repair after the file is lost brings back the patched file, from the cached patch.
    fs::remove(Host(kInstallDir + u"core.txt"));
    // Mode p reinstalls a file only when it is missing, which is why core.txt is deleted first; m,
    // u and s rewrite registry values and shortcuts.
    ASSERT_EQ(MsiConfigureProductExW(kProduct.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_DEFAULT,
                                     u"REINSTALL=ALL REINSTALLMODE=pmus"),
              ERROR_SUCCESS);
    EXPECT_EQ(Core(), kPatchedCore);
    // The same patch again changes nothing and is listed once.
    ASSERT_EQ(
        MsiApplyPatchW(s_patch->windowsPath.c_str(), kProduct.c_str(), INSTALLTYPE_SINGLE_INSTANCE, nullptr),
        ERROR_SUCCESS);
    // Index 1 still being past the end shows that the second application added no second record.
    length = 64;
    EXPECT_EQ(MsiEnumPatchesW(kProduct.c_str(), 1, code, transforms, &length),
              static_cast<UINT>(ERROR_NO_MORE_ITEMS));

    ASSERT_EQ(MsiConfigureProductW(kProduct.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT),
              ERROR_SUCCESS);
    // The path was read while the product was installed; after the removal it could no longer be
    // asked for.
    EXPECT_FALSE(fs::exists(Host(cached)));
    ExpectSameMachine(before, MachineState::Now());
}

// A major upgrade removes the older product as it is installed: its patch goes with it.
TEST_F(MsiPatch, AMajorUpgradeTakesTheOlderProductsPatchAway)
{
    const MachineState before = MachineState::Now();
    // Base and patch go in as one run here, with the PATCH value unquoted;
    // APatchOnTheFirstInstallsCommandLine uses the quoted form.
    ASSERT_EQ(MsiInstallProductW(s_base->windowsPath.c_str(), (u"PATCH=" + s_patch->windowsPath).c_str()),
              ERROR_SUCCESS);
    // A different ProductCode makes this another product rather than a reinstall of the first; the
    // Upgrade row below is what relates the two.
    const std::u16string newProduct = u"{6B1F0A30-2C4D-4E5F-8A9B-0C1D2E3F4202}";
    // The patched product reports version 1.2.4, which lies between 1.0.0 and 2.0.0 and is
    // therefore found. FindRelatedProducts at 200 has to run before RemoveExistingProducts at
    // 1450, because the second works from the product codes that the first puts into OLDVERSIONS.
    const testsupport::Package upgrade = s_builder->WithQueries(
        *s_base,
        {"UPDATE `Property` SET `Value` = '" + ToUtf8(newProduct) + "' WHERE `Property` = 'ProductCode'",
         "UPDATE `Property` SET `Value` = '2.0.0' WHERE `Property` = 'ProductVersion'",
         "INSERT INTO `Upgrade` (`UpgradeCode`, `VersionMin`, `VersionMax`, `Language`, `Attributes`, "
         "`ActionProperty`) VALUES ('{6B1F0A30-2C4D-4E5F-8A9B-0C1D2E3F4002}', '1.0.0', '2.0.0', '', 256, "
         "'OLDVERSIONS')",
         "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES "
         "('FindRelatedProducts', '', 200)",
         "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES "
         "('RemoveExistingProducts', '', 1450)"});
    ASSERT_EQ(MsiInstallProductW(upgrade.windowsPath.c_str(), u""), ERROR_SUCCESS);
    EXPECT_EQ(MsiQueryProductStateW(kProduct.c_str()), INSTALLSTATE_UNKNOWN);
    WCHAR cached[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    // Any error will do here: the point is that no cached package can be asked for once the
    // patch's product is gone.
    EXPECT_NE(MsiGetPatchInfoW(kPatchCode.c_str(), u"LocalPackage", cached, &size), ERROR_SUCCESS);
    ASSERT_EQ(MsiConfigureProductW(newProduct.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT),
              ERROR_SUCCESS);
    // Removing the new product must restore the very first state, so files or records left by the
    // older product or its patch would show up here.
    ExpectSameMachine(before, MachineState::Now());
}

// The package and its patch are installed in a single run. The result must match a patch applied
// later: the new file in place and the patch recorded under the product.
TEST_F(MsiPatch, APatchOnTheFirstInstallsCommandLine)
{
    const MachineState before = MachineState::Now();
    ASSERT_EQ(
        MsiInstallProductW(s_base->windowsPath.c_str(), (u"PATCH=\"" + s_patch->windowsPath + u"\"").c_str()),
        ERROR_SUCCESS);
    EXPECT_EQ(Core(), kPatchedCore);
    WCHAR code[39] = {};
    WCHAR transforms[64] = {};
    DWORD length = 64;
    EXPECT_EQ(MsiEnumPatchesW(kProduct.c_str(), 0, code, transforms, &length), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(code), kPatchCode);
    ASSERT_EQ(MsiConfigureProductW(kProduct.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT),
              ERROR_SUCCESS);
    ExpectSameMachine(before, MachineState::Now());
}

// Refusals come first, against a machine without the product and then with it; a patched install
// that fails half way comes last and has to roll back.
TEST_F(MsiPatch, PatchesThatCannotApplyChangeNothing)
{
    const MachineState before = MachineState::Now();
    const std::u16string missing = testsupport::ZPath(s_builder->Folder() / "no-such.msp");
    // Without the product installed, the patch has no target.
    EXPECT_EQ(MsiApplyPatchW(s_patch->windowsPath.c_str(), nullptr, INSTALLTYPE_DEFAULT, nullptr),
              static_cast<UINT>(ERROR_PATCH_TARGET_NOT_FOUND));
    ASSERT_EQ(MsiInstallProductW(s_base->windowsPath.c_str(), u""), ERROR_SUCCESS);
    // The reference for the refused calls: the base product installed, without a patch.
    const MachineState installed = MachineState::Now();
    // The rows cover, in order: no such file, a readable file that is a package but no patch, a
    // product code that is not installed, a single instance without a product code, no patch at
    // all, and a command line with an unclosed quote. Note that type stands before package here,
    // while MsiApplyPatchW takes them the other way round.
    const struct
    {
        const char16_t* patch;
        INSTALLTYPE type;
        const char16_t* package;
        const char16_t* commandLine;
        UINT expected;
    } cases[] = {
        {missing.c_str(), INSTALLTYPE_DEFAULT, nullptr, nullptr, ERROR_PATCH_PACKAGE_OPEN_FAILED},
        {s_base->windowsPath.c_str(), INSTALLTYPE_DEFAULT, nullptr, nullptr, ERROR_PATCH_PACKAGE_INVALID},
        {s_patch->windowsPath.c_str(), INSTALLTYPE_SINGLE_INSTANCE, u"{6B1F0A30-2C4D-4E5F-8A9B-0C1D2E3F4099}",
         nullptr, ERROR_PATCH_TARGET_NOT_FOUND},
        {s_patch->windowsPath.c_str(), INSTALLTYPE_SINGLE_INSTANCE, nullptr, nullptr,
         ERROR_INVALID_PARAMETER},
        {nullptr, INSTALLTYPE_DEFAULT, nullptr, nullptr, ERROR_INVALID_PARAMETER},
        {s_patch->windowsPath.c_str(), INSTALLTYPE_DEFAULT, nullptr, u"A=\"open", ERROR_INVALID_COMMAND_LINE},
    };
    // The patch path is added to a failure's message; the null row needs a text in its place.
    for (const auto& c : cases)
        EXPECT_EQ(MsiApplyPatchW(c.patch, c.package, c.type, c.commandLine), c.expected)
            << ToUtf8(c.patch ? c.patch : u"(null)");
    // PATCH= naming a file that is no patch stops the install before anything runs.
    EXPECT_EQ(MsiInstallProductW(s_base->windowsPath.c_str(), (u"PATCH=" + missing).c_str()),
              static_cast<UINT>(ERROR_PATCH_PACKAGE_OPEN_FAILED));
    // One comparison after the loop covers all the refused calls, so a difference here does not
    // tell which of them made it.
    ExpectSameMachine(installed, MachineState::Now());

    // A patched install that fails leaves neither the patch's file nor its records.
    const testsupport::Package failing = s_builder->WithQueries(
        *s_base, {"INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) "
                  "VALUES ('StopHere', 19, '', 'The install stops here.')",
                  "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) "
                  "VALUES ('StopHere', 'PATCH', 6590)"});
    // The product is removed first so that the failing package runs as a first install, not as
    // maintenance of the installed one.
    ASSERT_EQ(MsiConfigureProductW(kProduct.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT),
              ERROR_SUCCESS);
    // StopHere has the condition PATCH, so it ends the run only when a patch is given. Sequence
    // 6590 is late, just below the usual 6600 of InstallFinalize, so there is work to roll back.
    EXPECT_EQ(MsiInstallProductW(failing.windowsPath.c_str(), (u"PATCH=" + s_patch->windowsPath).c_str()),
              static_cast<UINT>(ERROR_INSTALL_FAILURE));
    ExpectSameMachine(before, MachineState::Now());
}

// A transform given at install time changes what is installed and has to keep its effect in later
// maintenance runs, even without its file.
TEST_F(MsiPatch, TransformsApplyAndAreKeptForMaintenance)
{
    const MachineState before = MachineState::Now();
    // One change shows in the product's registration and one in the registry, so both can be
    // checked. In the Registry table a value such as #11 is written as a DWORD.
    const testsupport::Package renamed = s_builder->WithQueries(
        *s_base,
        {"UPDATE `Property` SET `Value` = 'Install Sample (transformed)' WHERE `Property` = 'ProductName'",
         "UPDATE `Registry` SET `Value` = '#11' WHERE `Name` = 'Count'"});
    const testsupport::Package transform = s_builder->Transform(*s_base, renamed);
    // Keeps what follows the last backslash, so TRANSFORMS= gets a bare file name.
    const std::u16string name = transform.windowsPath.substr(transform.windowsPath.rfind(u'\\') + 1);
    // A relative name is found beside the package.
    ASSERT_EQ(transform.path.parent_path(), s_base->path.parent_path());
    ASSERT_EQ(MsiInstallProductW(s_base->windowsPath.c_str(), (u"TRANSFORMS=" + name).c_str()),
              ERROR_SUCCESS);
    EXPECT_EQ(ProductInfo(kProduct, u"ProductName"), u"Install Sample (transformed)");
    DWORD type = 0;
    std::string bytes;
    RegistryText(u"Software\\Velmora\\Install Sample", u"Count", type, bytes);
    // 11 is 0x0b, stored little-endian as 0b 00 00 00. The explicit length 4 is needed, as the
    // string would otherwise end at the first zero byte.
    EXPECT_EQ(bytes, std::string("\x0b\0\0\0", 4));

    // A repair of the product uses the transform it was installed with, though the file is gone.
    fs::remove(transform.path);
    // Mode a reinstalls every file whatever its state, so the repair goes through the whole
    // package again; without the transform the plain product name would come back.
    ASSERT_EQ(MsiConfigureProductExW(kProduct.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_DEFAULT,
                                     u"REINSTALL=ALL REINSTALLMODE=amus"),
              ERROR_SUCCESS);
    EXPECT_EQ(ProductInfo(kProduct, u"ProductName"), u"Install Sample (transformed)");
    // A list given by the caller takes the place of the recorded one, so the missing file is an
    // error although the product is installed.
    EXPECT_EQ(MsiInstallProductW(s_base->windowsPath.c_str(), u"TRANSFORMS=missing.mst"),
              static_cast<UINT>(ERROR_INSTALL_TRANSFORM_FAILURE));
    ASSERT_EQ(MsiConfigureProductW(kProduct.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT),
              ERROR_SUCCESS);
    ExpectSameMachine(before, MachineState::Now());
}

}  // namespace
