// The warning before an install about parts whose newer installed version is missing what it
// depends on, over a machine whose product store and installer records are seeded.
#include <gtest/gtest.h>

#include "engine/LoadFixture.h"
#include "msi/ProductStore.h"
#include "registry/RegistrySeed.h"
#include "sysinfo/ZTSystemInfo.h"

using namespace loadtest;

namespace
{

// Each byte becomes one UTF-16 unit, which is right only for ASCII; the codes, names and versions
// passed in here are all ASCII.
std::u16string Wide(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

// The prefix already holds ten of the last group's twelve digits, so Two must add exactly two
// characters to complete the code. The present target's code ends in 98, so it can't clash with
// numbers 1 to 5.
std::string InstalledCode(int n)
{
    return "{E1A00000-0000-0000-0000-0000000000" + Two(n) + "}";
}

// ASSERT_EQ leaves only this function when seeding fails, and the calling test runs on with the
// failure recorded. The function has to return void for that macro to compile.
void SeedInstalled(const std::string& code, const std::string& upgradeCode, const std::string& version)
{
    winplatform::msi::SeededProduct product;
    product.productCode = Wide(code);
    product.upgradeCode = Wide(upgradeCode);
    product.packageCode = u"{E1A00000-0000-0000-0000-0000000000FF}";
    product.productName = u"Installed " + Wide(code);
    product.versionString = Wide(version);
    // The dependency record names this same feature in its "Feature_" value, so the two spellings
    // must stay equal.
    product.features = {{u"Main", u""}};
    ASSERT_EQ(winplatform::msi::SeedProduct(product), ERROR_SUCCESS);
}

// The installed product's registered dependency record: one target of `attributes` on the upgrade
// code, needed by its feature Main.
std::string Dependent(const std::string& code, const std::string& targetUpgradeCode, int attributes,
                      const std::string& infocode)
{
    const std::string key =
        "[HKEY_LOCAL_MACHINE\\Software\\Velmora\\Common\\Installer\\Dependencies\\" + code + "]\n";
    // The key ends in "]" and a line break, so dropping two characters reopens it for the Target
    // subkey. Seven zeros stand before the number, so attributes must be a single digit: 8 becomes
    // dword:00000008.
    std::string text = key + "\"Version\"=\"3.0.0\"\n\n" + key.substr(0, key.size() - 2) + "\\Target]\n" +
                       "\"UpgradeCode\"=\"" + targetUpgradeCode + "\"\n\"Feature_\"=\"Main\"\n" +
                       "\"Attributes\"=dword:0000000" + std::to_string(attributes) + "\n";
    // An empty code leaves the value out altogether instead of writing a blank one; product 2
    // relies on this.
    if (!infocode.empty())
    {
        text += "\"Infocode\"=\"" + infocode + "\"\n";
    }
    return text + "\n";
}

}  // namespace

// Products 1 to 5 are seeded under the upgrade codes UpgradeCode(1) to UpgradeCode(5). The sixth
// part gets no installed product, so it stands for a part with nothing to compare.
TEST(EngineLoadNewerVersions, OnlyANewerVersionMissingARegisteredDependencyIsWarnedAbout)
{
    // No product is seeded under this upgrade code, which is what makes a target that names it
    // missing.
    const std::string missing = "{E1E00000-0000-0000-0000-000000000099}";
    const std::string present = "{E1E00000-0000-0000-0000-000000000098}";
    const std::string presentCode = "{E1A00000-0000-0000-0000-000000000098}";
    // The parts are 2.0.0. 1: newer, a registered target missing, with an info code; 2: the same
    // without one; 3: the same version; 4: newer, its target installed; 5: newer, the target not
    // registered.
    const struct
    {
        const char* version;
        std::string target;
        int attributes;
        const char* infocode;
    } installed[] = {
        {"3.0.0", missing, 8, "NEWER42"},      {"3.0.0", missing, 8, ""},
        {"2.0.0", missing, 8, "SAME"},         {"3.0.0", present, 8, "MET"},
        {"3.0.0", missing, 0, "UNREGISTERED"},
    };
    std::string records = "Windows Registry Editor Version 5.00\n\n";
    // Numbering starts at 1 to match the part names such as "Part 01", hence the n - 1 when
    // indexing the table.
    for (int n = 1; n <= 5; ++n)
    {
        SeedInstalled(InstalledCode(n), UpgradeCode(n), installed[n - 1].version);
        records += Dependent(InstalledCode(n), installed[n - 1].target, installed[n - 1].attributes,
                             installed[n - 1].infocode);
    }
    // The present target goes into the product store and also under the installer's Parts key,
    // with the same code, version and upgrade code in both.
    SeedInstalled(presentCode, present, "1.0.0");
    records += "[HKEY_LOCAL_MACHINE\\Software\\Velmora\\Common\\Installer\\Parts\\" + presentCode +
               "]\n\"ProductName\"=\"Present\"\n\"ProductLanguage\"=\"1033\"\n\"ProductVersion\"=\"1.0.0\"\n"
               "\"UpgradeCode\"=\"" +
               present + "\"\n";
    winplatform::SeedRegistry(records, true);
    ZTSystemInfo::ReleaseAllLists();

    LoadFixture fixture({.parts = 6});
    fixture.CommandLine({u"/q", u"/acceptlicenses", u"yes"});
    fixture.Load();
    // The expected 6 equals the number of parts, not the number of warnings, which is two here.
    EXPECT_EQ(fixture.distribution.CheckForNewerVersions(), 6);

    const std::string log = fixture.LogText();
    const std::string warning = " cannot install because a newer version already exists on the system.";
    EXPECT_NE(
        log.find("WARNING: Part 01" + warning +
                 " The installed newer version has missing dependencies and may not function as "
                 "expected. If any products depending on Part 01 are installed from this installer, "
                 "they also may not function as expected.  Visit https://www.example.com/info and enter "
                 "NEWER42 for more information."),
        std::string::npos)
        << log;
    // The line break straight after "expected. " shows that no sentence about an info code follows
    // for part 2.
    EXPECT_NE(
        log.find("depending on Part 02 are installed from this installer, they also may not function as "
                 "expected. \r\n"),
        std::string::npos);
    // Each of these parts misses one condition for the warning; the streamed name tells which one
    // failed.
    for (const char* quiet : {"Part 03", "Part 04", "Part 05", "Part 06"})
    {
        EXPECT_EQ(log.find(std::string("WARNING: ") + quiet + warning), std::string::npos) << quiet;
    }
    ZTSystemInfo::ReleaseAllLists();
}
