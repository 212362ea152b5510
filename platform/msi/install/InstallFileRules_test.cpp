// Which files an install lays over the ones already there (versions, hashes, dates and the
// REINSTALLMODE letters), and features run from the source or advertised.
#include <gtest/gtest.h>

#include <memory>

#include "fileapi.h"
#include "handleapi.h"
#include "msi/ProductStore.h"
#include "msi/install/FileVersionRules.h"
#include "msi/install/InstallTestSupport.h"
#include "msiquery.h"
#include "sysinfoapi.h"
#include "testsupport/packages/PackageBuilder.h"

namespace
{

using namespace installtest;
using winplatform::msi::ExistingFile;
using winplatform::msi::FileVersion;
using winplatform::msi::ParseFileVersion;
using winplatform::msi::ReplacesExistingFile;

// Calls the rule function directly on plain values, with no package and no install, so a failure
// here lies in the rules and not in the engine that gathers their inputs.
TEST(MsiFileRules, VersionsHashesDatesAndModeLetters)
{
    const FileVersion v1 = {1, 0, 0, 0}, v2 = {2, 0, 0, 0};
    // In each row `existing` holds the version of the file in place, whether its data was changed
    // since it was created, and whether its hash differs from the package's. Empty braces mean
    // there is none: no version, or no hash to compare. The rows pin the precedence: versions
    // decide first, then a hash, and the changed flag counts only when both are missing.
    const struct
    {
        const char* name;
        ExistingFile existing;
        std::optional<FileVersion> incoming;
        const char16_t* mode;
        bool replaced;
    } cases[] = {
        {"older version goes", {v1, false, {}}, v2, u"omus", true},
        {"same version stays", {v2, false, {}}, v2, u"omus", false},
        {"newer version stays", {v2, false, {}}, v1, u"omus", false},
        {"e takes the same version", {v2, false, {}}, v2, u"emus", true},
        {"d takes any other version", {v2, false, {}}, v1, u"dmus", true},
        {"a takes everything", {v2, true, {}}, v1, u"amus", true},
        {"p only fills what is missing", {v1, false, {}}, v2, u"pmus", false},
        {"no letter: the default rules", {v1, false, {}}, v2, u"", true},
        {"versioned over unversioned", {{}, true, {}}, v1, u"omus", true},
        {"unversioned never over versioned", {v1, false, {}}, {}, u"omus", false},
        {"the user's own data stays", {{}, true, {}}, {}, u"omus", false},
        {"an untouched file goes", {{}, false, {}}, {}, u"omus", true},
        {"an equal hash stays", {{}, false, false}, {}, u"omus", false},
        {"a different hash goes, dates aside", {{}, true, true}, {}, u"omus", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReplacesExistingFile(c.existing, c.incoming, c.mode), c.replaced) << c.name;

    // Missing trailing fields read as zero, so "7.1" equals 7.1.0.0.
    EXPECT_EQ(ParseFileVersion(u"1.2.3.4"), (FileVersion{1, 2, 3, 4}));
    EXPECT_EQ(ParseFileVersion(u"7.1"), (FileVersion{7, 1, 0, 0}));
    // Only "1033" may parse, since a single number is a valid version. The others fail for being
    // empty, not numeric, having an empty field, having five fields, or having a field over 65535
    // (70000).
    for (const char16_t* text : {u"", u"1033", u"CoreTxt", u"1..2", u"1.2.3.4.5", u"70000.1"})
        EXPECT_EQ(ParseFileVersion(text).has_value(), text == std::u16string_view(u"1033")) << ToUtf8(text);
}

// Product code and folder must match what install.wxs declares, because the tests query, remove
// and look for files by them.
const std::u16string kProduct = u"{6B1F0A30-2C4D-4E5F-8A9B-0C1D2E3F4001}";
const std::u16string kInstallDir = u"C:\\Program Files (x86)\\Install Sample\\";

// Building a package is shared work: the suite makes one base package, and each test derives its
// variants from it with WithQueries.
class MsiInstallRules : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_builder = std::make_unique<testsupport::PackageBuilder>();
        s_base = std::make_unique<testsupport::Package>(
            s_builder->FromWxs(fs::path(ZT_INSTALL_TESTDATA) / "install.wxs"));
    }
    static void TearDownTestSuite()
    {
        s_base.reset();
        s_builder.reset();
    }

    // A file put where core.txt goes before the install, changed an hour after it was created when
    // `byTheUser`.
    static void Plant(const std::string& bytes, bool byTheUser)
    {
        const std::u16string path = kInstallDir + u"core.txt";
        // Written before the times are set, because writing the contents would move the last write
        // time again.
        WriteFile(Host(path), bytes);
        FILETIME now = {};
        GetSystemTimeAsFileTime(&now);
        const uint64_t ticks = (uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
        // FILETIME counts units of 100 ns, so one hour is 3600 * 10,000,000 = 36,000,000,000
        // ticks.
        const uint64_t created = ticks - 36'000'000'000ull;
        // The first cast keeps the low 32 bits, the shift supplies the high ones; this undoes the
        // joining above.
        const FILETIME creation = {static_cast<DWORD>(created), static_cast<DWORD>(created >> 32)};
        const HANDLE file =
            CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        // The rules tell a user's file by its last write time differing from its creation time.
        // Equal times make the file count as untouched, now against an hour ago makes it changed.
        // The null leaves the last access time as it is.
        EXPECT_TRUE(SetFileTime(file, &creation, nullptr, byTheUser ? &now : &creation));
        CloseHandle(file);
    }

    static std::unique_ptr<testsupport::PackageBuilder> s_builder;
    static std::unique_ptr<testsupport::Package> s_base;
};

std::unique_ptr<testsupport::PackageBuilder> MsiInstallRules::s_builder;
std::unique_ptr<testsupport::Package> MsiInstallRules::s_base;

// The same rules seen through real installs: here the engine itself must read the version, hash
// and times of the planted file.
TEST_F(MsiInstallRules, AFileInPlaceIsReplacedAsTheRulesSay)
{
    const std::string packaged = ReadFile(fs::path(ZT_INSTALL_TESTDATA) / "files" / "core.txt");
    // Without its hash row the file can be judged only by its dates, which is what the "no hash"
    // cases need.
    const testsupport::Package withoutHash =
        s_builder->WithQueries(*s_base, {"DELETE FROM `MsiFileHash` WHERE `File_` = 'CoreTxt'"});
    // Gives the packaged text file a version in the File table alone. The planted file has none,
    // so the package's wins although the user changed it.
    const testsupport::Package versioned =
        s_builder->WithQueries(*s_base, {"UPDATE `File` SET `Version` = '1.0.0.0' WHERE `File` = 'CoreTxt'",
                                         "DELETE FROM `MsiFileHash` WHERE `File_` = 'CoreTxt'"});
    const struct
    {
        const char* name;
        // A reference, so the packages above must outlive this table.
        const testsupport::Package& package;
        bool byTheUser;
        const char16_t* commandLine;
        bool replaced;
    } cases[] = {
        {"the hash differs", *s_base, true, u"", true},
        {"no hash, untouched", withoutHash, false, u"", true},
        {"no hash, the user's", withoutHash, true, u"", false},
        {"no hash, the user's, mode a", withoutHash, true, u"REINSTALLMODE=amus", true},
        {"no hash, untouched, mode p", withoutHash, false, u"REINSTALLMODE=pmus", false},
        {"a version over an unversioned file", versioned, true, u"", true},
    };
    for (const auto& c : cases)
    {
        // Sets bytes and both times afresh, so whatever the previous round left at this path does
        // not matter.
        Plant("planted before the install\n", c.byTheUser);
        ASSERT_EQ(MsiInstallProductW(c.package.windowsPath.c_str(), c.commandLine), ERROR_SUCCESS) << c.name;
        EXPECT_EQ(ReadFile(Host(kInstallDir + u"core.txt")),
                  c.replaced ? packaged : "planted before the install\n")
            << c.name;
        // Removes the product so that the next case is a first install again and not a change of
        // an installed product.
        ASSERT_EQ(MsiConfigureProductW(kProduct.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT),
                  ERROR_SUCCESS);
    }
}

// Main's file stays on the source (the package's folder: an uncompressed layout there).
testsupport::Package RunnableFromTheSource(testsupport::PackageBuilder& builder,
                                           const testsupport::Package& base)
{
    // File attribute 8192 (0x2000) marks the file as uncompressed, so it is taken from the source
    // folder instead of a cabinet.
    const testsupport::Package uncompressed =
        builder.WithQueries(base, {"UPDATE `File` SET `Attributes` = 8192 WHERE `File` = 'CoreTxt'",
                                   // optional: it may run from the source (a local-only one may not)
                                   "UPDATE `Component` SET `Attributes` = 2 WHERE `Component` = 'Core'"});
    // The text differs from the packaged core.txt, so a test that finds it on the machine knows
    // the copy came from this layout.
    WriteFile(uncompressed.path.parent_path() / "Install Sample" / "core.txt", "core on the source\n");
    return uncompressed;
}

const std::u16string kCoreComponent = u"{6B1F0A30-2C4D-4E5F-8A9B-0C1D2E3F4011}";

// MsiGetComponentPathW's state and path of Main's component.
std::pair<INSTALLSTATE, std::u16string> CorePath()
{
    WCHAR path[MAX_PATH] = {};
    DWORD length = MAX_PATH;
    // `length` goes in as the buffer's size in characters and comes back as the path's length
    // without the terminator, which is what the string below is built from.
    const INSTALLSTATE state = MsiGetComponentPathW(kProduct.c_str(), kCoreComponent.c_str(), path, &length);
    return {state, std::u16string(path, length)};
}

TEST_F(MsiInstallRules, AddSourceRunsFromTheSourceAndAdvertiseInstallsNothing)
{
    const MachineState before = MachineState::Now();
    const testsupport::Package uncompressed = RunnableFromTheSource(*s_builder, *s_base);
    ASSERT_EQ(MsiInstallProductW(uncompressed.windowsPath.c_str(), u"ADDSOURCE=Main ADVERTISE=Extras"),
              ERROR_SUCCESS);
    EXPECT_FALSE(fs::exists(Host(kInstallDir + u"core.txt")));
    EXPECT_FALSE(fs::exists(Host(kInstallDir + u"data")));
    // Main's values are written; Extras' are not.
    DWORD type = 0;
    std::string bytes;
    EXPECT_EQ(RegistryText(u"Software\\Velmora\\Install Sample", u"Path", type, bytes), kInstallDir);
    EXPECT_EQ(RegistryText(u"Software\\Velmora\\Install Sample\\Extras", u"Items", type, bytes),
              u"<missing>");
    // The component's key path is its file below the source's root, after its disk's number; the
    // path answered is on the source.
    const std::u16string& package = uncompressed.windowsPath;
    // The +1 keeps the backslash: a package at C:\dir\a.msi gives C:\dir\Install Sample\core.txt.
    const std::u16string sourceFile =
        package.substr(0, package.rfind(u'\\') + 1) + u"Install Sample\\core.txt";
    // A GUID in braces takes 38 characters, plus the terminator.
    WCHAR client[39] = {};
    EXPECT_EQ(MsiEnumClientsW(kCoreComponent.c_str(), 0, client), ERROR_SUCCESS);
    // S-1-5-18 is the local system account, under which per-machine products are registered.
    // Components are keyed by packed GUID there, with one value per client product, named by its
    // packed product code.
    const std::u16string componentKey =
        u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Components\\" +
        *winplatform::msi::PackGuid(kCoreComponent);
    EXPECT_EQ(RegistryText(componentKey, winplatform::msi::PackGuid(kProduct)->c_str(), type, bytes),
              u"01\\Install Sample\\core.txt");
    EXPECT_EQ(CorePath(), std::make_pair(INSTALLSTATE_SOURCE, sourceFile));
    // Advertising Extras registers no client for its component, so the component is unknown to the
    // machine.
    EXPECT_EQ(MsiEnumClientsW(u"{6B1F0A30-2C4D-4E5F-8A9B-0C1D2E3F4012}", 0, client),
              static_cast<UINT>(ERROR_UNKNOWN_COMPONENT));
    // The product counts as installed even though none of its features is local.
    EXPECT_EQ(MsiQueryProductStateW(kProduct.c_str()), INSTALLSTATE_DEFAULT);
    EXPECT_EQ(MsiQueryFeatureStateW(kProduct.c_str(), u"Main"), INSTALLSTATE_SOURCE);
    EXPECT_EQ(MsiQueryFeatureStateW(kProduct.c_str(), u"Extras"), INSTALLSTATE_ADVERTISED);

    // Installing the advertised feature later lays it down; Main stays on the source.
    ASSERT_EQ(MsiConfigureProductExW(kProduct.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_DEFAULT,
                                     u"ADDLOCAL=Extras"),
              ERROR_SUCCESS);
    EXPECT_TRUE(fs::exists(Host(kInstallDir + u"data\\data.bin")));
    EXPECT_EQ(MsiQueryFeatureStateW(kProduct.c_str(), u"Extras"), INSTALLSTATE_LOCAL);
    EXPECT_EQ(MsiQueryFeatureStateW(kProduct.c_str(), u"Main"), INSTALLSTATE_SOURCE);
    EXPECT_FALSE(fs::exists(Host(kInstallDir + u"core.txt")));
    ASSERT_EQ(MsiConfigureProductW(kProduct.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT),
              ERROR_SUCCESS);
    // Removal has to undo both the source registration and the files added later; anything left
    // over shows as a difference from the first snapshot.
    ExpectSameMachine(before, MachineState::Now());
}

// A feature moved to the source and back, one change after another: each copies or removes the
// files, and the store answers where the feature and its component now are.
TEST_F(MsiInstallRules, FeaturesMoveBetweenTheSourceAndTheMachine)
{
    const MachineState before = MachineState::Now();
    const testsupport::Package uncompressed = RunnableFromTheSource(*s_builder, *s_base);
    const std::u16string& package = uncompressed.windowsPath;
    const std::u16string sourceFile =
        package.substr(0, package.rfind(u'\\') + 1) + u"Install Sample\\core.txt";
    const std::u16string localFile = kInstallDir + u"core.txt";
    // The order matters: each step starts from the state the one before it left, so a repair is
    // tried once from the source and once from the machine.
    const struct
    {
        const char* name;
        const char16_t* commandLine;  // nullptr: the first install
        INSTALLSTATE state;           // of the feature and of its component
    } steps[] = {
        {"first install from the source", nullptr, INSTALLSTATE_SOURCE},
        {"a change that names nothing keeps it there", u"", INSTALLSTATE_SOURCE},
        {"a repair keeps it there", u"REINSTALL=ALL", INSTALLSTATE_SOURCE},
        {"to the machine", u"ADDLOCAL=Main", INSTALLSTATE_LOCAL},
        {"back to the source", u"ADDSOURCE=Main", INSTALLSTATE_SOURCE},
        {"to the machine again, all of it", u"ADDLOCAL=ALL", INSTALLSTATE_LOCAL},
        {"a repair keeps it local", u"REINSTALL=ALL", INSTALLSTATE_LOCAL},
    };
    for (const auto& step : steps)
    {
        // Null and the empty string differ: null installs the package for the first time, while
        // u"" configures the installed product with no properties.
        const UINT rc = step.commandLine == nullptr
                            ? MsiInstallProductW(package.c_str(), u"ADDSOURCE=Main")
                            : MsiConfigureProductExW(kProduct.c_str(), INSTALLLEVEL_DEFAULT,
                                                     INSTALLSTATE_DEFAULT, step.commandLine);
        ASSERT_EQ(rc, ERROR_SUCCESS) << step.name;
        const bool local = step.state == INSTALLSTATE_LOCAL;
        EXPECT_EQ(MsiQueryFeatureStateW(kProduct.c_str(), u"Main"), step.state) << step.name;
        EXPECT_EQ(CorePath(), std::make_pair(step.state, local ? localFile : sourceFile)) << step.name;
        // Compares presence and contents at once: "<missing>" stands for no file, and the source's
        // text proves that a local copy was really laid down from there. Checking for the file
        // first avoids reading one that is not there.
        EXPECT_EQ(fs::exists(Host(localFile)) ? ReadFile(Host(localFile)) : "<missing>",
                  local ? "core on the source\n" : "<missing>")
            << step.name;
    }
    ASSERT_EQ(MsiConfigureProductW(kProduct.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT),
              ERROR_SUCCESS);
    ExpectSameMachine(before, MachineState::Now());
}

}  // namespace
