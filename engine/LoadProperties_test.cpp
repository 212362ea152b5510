// The session properties the load sets, the detailed log's facts of the run and the caching mode.
#include <gtest/gtest.h>

#include "engine/LoadFixture.h"
#include "msi/MsiDatabase.h"
#include "msi/MsiRecord.h"
#include "msi/MsiView.h"
#include "sysinfo/ZTDistributionInfo.h"
#include "sysinfo/ZTDistributionList.h"

using namespace loadtest;

namespace
{

// Records an installed distribution under the fixture's own GUID, which is what lets the load
// recognise it as this one. Only the package GUID tells the records of one test apart, so each
// call needs a different one.
void SeedInstalledDistribution(const WCHAR* package, const WCHAR* version, const WCHAR* title)
{
    ZTDistributionInfo record;
    record.SetDistributionGUID(u"{E1D00000-0000-0000-0000-000000000001}");
    record.SetDistPackageGUID(package);
    record.SetDistributionLanguage(u"1033");
    record.SetDistributionVersion(version);
    record.SetTitle(title);
    record.Write();
}

}  // namespace

TEST(EngineLoadProperties, InstallerVersionNumberKeepsTwoDigitsOfMinorAndOneOfBuild)
{
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"15.0.0.0", u"1500"}, {u"15.5.1.0", u"1551"}, {u"15.12.3.9", u"1593"},
        {u"0.0.0.0", u"0"},     {u"2.10.10", u"299"},   {u"1.1", u"110"},
    };
    for (const auto& [version, number] : cases)
    {
        EXPECT_EQ(Narrow(CDistribution::ComputeInstallerVersionNumber(version)), Narrow(number))
            << Narrow(version);
    }
}

TEST(EngineLoadProperties, InstalledVersionIsTheHighestAndItsFirstTitle)
{
    SeedInstalledDistribution(u"{P1}", u"1.0.0.0", u"One");
    SeedInstalledDistribution(u"{P2}", u"2.0.0.0", u"Two first");
    SeedInstalledDistribution(u"{P3}", u"2.0.0.0", u"Two second");
    // Comes after the records are written and before the load, so that the load works from a list
    // that includes them.
    ZTDistributionList::Release();
    LoadFixture fixture({.parts = 1});
    fixture.CommandLine({u"/q", u"/acceptlicenses", u"yes", u"/prop", u"BOTHPROP=command"});
    fixture.Load();
    EXPECT_EQ(Narrow(fixture.Property(u"ZTTHISDISTRIBUTIONDETECTED")), "YES");
    EXPECT_EQ(Narrow(fixture.Property(u"ZTTHISDISTRIBUTIONINSTALLEDVERSION")), "2.0.0.0");
    EXPECT_EQ(Narrow(fixture.Property(u"ZTTHISDISTRIBUTIONINSTALLEDTITLE")), "Two first");
    EXPECT_EQ(Narrow(fixture.Property(u"ZTTHISDISTRIBUTIONSAMEVERSIONDETECTED")), "YES");
    // The command line over MergedProperties, which is over the package.
    EXPECT_EQ(Narrow(fixture.Property(u"BOTHPROP")), "command");
    // The package holds "package", [MergedProperties] holds "merged" and the command line does not
    // name it, so the middle source wins.
    EXPECT_EQ(Narrow(fixture.Property(u"MERGEDPROP")), "merged");
    EXPECT_EQ(Narrow(fixture.Property(u"ZTRUNNINGINMERGED")), "1");
    EXPECT_EQ(Narrow(fixture.Property(u"ZTTAVODISTTITLE")), "Load Test Distribution");
    // Compared as UTF-16, because Narrow would make paths that differ only in non-ASCII characters
    // look alike.
    EXPECT_EQ(fixture.Property(u"ZTTAVODISTROOT"), fixture.folder.Root());
    EXPECT_EQ(Narrow(fixture.Property(u"ZTTAVOINSTALLERVERSIONNUMERIC")),
              Narrow(fixture.distribution.GetInstallerVersionNumber()));
    EXPECT_EQ(Narrow(fixture.Property(u"ZTINTERNETCONNECTEDTOMICROSOFT")), "YES");
    // INSTALLLEVEL is the run's level once the costing is over.
    EXPECT_EQ(Narrow(fixture.Property(u"INSTALLLEVEL")), "3");
    EXPECT_EQ(Narrow(fixture.host.detail[u"type"]), "ZT");
    EXPECT_EQ(Narrow(fixture.host.detail[u"launcher"]), "User");
    EXPECT_EQ(fixture.host.detail[u"path"], fixture.folder.Root());
    EXPECT_EQ(fixture.host.detail[u"end"], u"1");
}

TEST(EngineLoadProperties, NoInstalledDistributionAndAnOfflineMachine)
{
    // Set before the fixture is loaded, since the property is expected to show the machine's state
    // during the load.
    winplatform::Machine::Current().SetSetting("System", "InternetConnected", "0");
    LoadFixture fixture({.parts = 1});
    fixture.CommandLine({u"/q", u"/acceptlicenses", u"yes"});
    fixture.Load();
    // Holds only while the machine has no installed record with the fixture's GUID, so this test
    // must not seed one.
    EXPECT_EQ(Narrow(fixture.Property(u"ZTTHISDISTRIBUTIONDETECTED")), "NO");
    EXPECT_EQ(Narrow(fixture.Property(u"ZTTHISDISTRIBUTIONINSTALLEDVERSION")), "");
    EXPECT_EQ(Narrow(fixture.Property(u"ZTTHISDISTRIBUTIONSAMEVERSIONDETECTED")), "NO");
    EXPECT_EQ(Narrow(fixture.Property(u"ZTINTERNETCONNECTEDTOMICROSOFT")), "NO");
}

TEST(EngineLoadProperties, SilentModePropertyAtLevelsZeroAndOneOnly)
{
    // "/q" and "/qb" set the property to 1, while the trailing minus of "/qb-" is enough to leave
    // it empty. The arguments reach the parser without their slash, as "q", "qb" and "qb-".
    const std::pair<std::vector<std::u16string>, const char*> cases[] = {
        {{u"/q", u"/acceptlicenses", u"yes"}, "1"},
        {{u"/qb", u"/acceptlicenses", u"yes"}, "1"},
        {{u"/qb-", u"/acceptlicenses", u"yes"}, ""},
    };
    for (const auto& [args, expected] : cases)
    {
        // A new fixture for each case, since parsed switches and session properties would
        // otherwise carry over into the next one.
        LoadFixture fixture({.parts = 1});
        fixture.CommandLine(args);
        fixture.Load();
        EXPECT_EQ(Narrow(fixture.Property(u"ZTRUNNINGINSILENTMODE")), expected) << Narrow(args[0]);
    }
}

TEST(EngineLoadProperties, DetailedLogNamesDeviceBuildsAndTheUninstallerFirst)
{
    // Both build properties are present, so the expected type "RVK" also shows that this one is
    // asked about before the OEM one.
    LoadFixture fixture(
        {.parts = 1,
         .queries = {"INSERT INTO `Property` (`Property`, `Value`) VALUES ('ZTRVKBUILTDIST', '0')",
                     "INSERT INTO `Property` (`Property`, `Value`) VALUES ('ZTOEMBUILTDIST', '1')",
                     "INSERT INTO `Property` (`Property`, `Value`) VALUES ('ZTRUNNINGINTAVOSUITE', '1')",
                     "INSERT INTO `Property` (`Property`, `Value`) VALUES ('ZTTAVOSUITEVERSION', '9.1')"}});
    // The uninstaller passes the maintenance flag as a property: step 3 runs before the costing
    // step sets it for "tree".
    fixture.CommandLine({u"/q", u"/acceptlicenses", u"yes", u"/prop", u"ZTRUNNINGINMAINTENANCEMODE=1"});
    fixture.Load();
    EXPECT_EQ(Narrow(fixture.host.detail[u"type"]), "RVK");
    EXPECT_EQ(Narrow(fixture.host.detail[u"launcher"]), "TavoUninstaller");
    EXPECT_TRUE(fixture.distribution.IsRVKBuiltDist());  // "0" counts
    EXPECT_TRUE(fixture.distribution.IsRunningInTavoSuite());
    EXPECT_EQ(Narrow(fixture.distribution.GetSuiteVersion()), "9.1");
}

TEST(EngineLoadProperties, PathsRequestsGetTemporaryRowsOnce)
{
    LoadFixture fixture({.parts = 1});
    fixture.CommandLine({u"/q", u"/acceptlicenses", u"yes"});
    fixture.Load();
    MsiSmartPtr<MsiView> view =
        fixture.distribution.GetDatabase()->OpenView(u"SELECT `Property_` FROM `ZTPathsRequested`");
    view->Execute();
    std::vector<std::string> names;
    // Fetch gives a null pointer after the last row, which ends the loop.
    while (MsiSmartPtr<MsiRecord> row = view->Fetch())
    {
        MsiOmegaString name;
        row->GetString(name, 1);
        names.push_back(Narrow(name.c_str()));
    }
    // The query has no ORDER BY, so the rows are sorted here before they are compared with a fixed
    // list.
    std::sort(names.begin(), names.end());
    // ZTPUBAPPDATADIR comes from the fixture's own table; the other five names are added by the
    // load. Comparing the whole list also catches a name that is added twice or one that is not
    // expected.
    EXPECT_EQ(names, (std::vector<std::string>{"CRUXDETECTED", "GVDETECTED", "GVDETECTED64",
                                               "VERIFEXDETECTED", "ZTPRODUCTCACHEDIR", "ZTPUBAPPDATADIR"}));

    // Without the table the load must leave it out, not create it to hold its requests.
    LoadFixture plain({.parts = 1, .withPaths = false});
    plain.CommandLine({u"/q", u"/acceptlicenses", u"yes"});
    plain.Load();
    EXPECT_FALSE(plain.distribution.GetDatabase()->TableExists(u"ZTPathsRequested"));
}

TEST(EngineLoadProperties, CachingModeFromTheSwitchesAndTheDevelopmentEnvironment)
{
    struct Case
    {
        std::vector<std::u16string> args;
        bool environment;
        int mode;
    };
    // Read the rows in pairs. Without a switch the environment decides between 0 and 1. An enable
    // or once switch gives 2 without an environment, and disable gives 1 even with one. In the
    // sixth row "/cacheProductInstallers no" beats enable and gives 0, and in the last row "yes"
    // alone gives 2.
    const Case cases[] = {
        {{}, false, 0},  // stored default 3, none detected
        {{}, true, 1},   // stored default 3, detected
        {{u"/installCache:enable"}, false, 2},
        {{u"/installCache:disable"}, true, 1},
        {{u"/installCache:once"}, false, 2},
        {{u"/installCache:enable", u"/cacheProductInstallers", u"no"}, false, 0},
        {{u"/cacheProductInstallers", u"yes"}, false, 2},
    };
    for (const Case& c : cases)
    {
        FixtureOptions options{.parts = 1};
        if (c.environment)
        {
            // The development environment is played by a property in the package itself, so
            // nothing has to be installed on the machine.
            options.queries.push_back(
                "INSERT INTO `Property` (`Property`, `Value`) VALUES ('GVDETECTED', 'yes')");
        }
        LoadFixture fixture(options);
        std::vector<std::u16string> args = {u"/q", u"/acceptlicenses", u"yes"};
        // The case's own switches come after the common ones, so for cases with switches the last
        // of them is also the one marked as the end of the command line.
        args.insert(args.end(), c.args.begin(), c.args.end());
        fixture.CommandLine(args);
        fixture.Load();
        EXPECT_EQ(fixture.distribution.GetProductCacheMode(), c.mode)
            << (c.args.empty() ? "" : Narrow(c.args[0])) << " " << c.environment;
    }
}

// The package's DOINSTALLVALIDATE asks for Windows Installer's costing unless the command line
// chose the cost table; without it only the command line can ask for it.
TEST(EngineLoadProperties, CostingModeFromThePackageAndTheCostSwitch)
{
    // The last row is the one that proves the order: the package asks for Windows Installer's
    // costing, but "/cost:tavo" still gives false. A null option means the switch is not given at
    // all.
    const struct
    {
        bool validate;
        const char16_t* option;
        bool msiCosting;
    } cases[] = {
        {false, nullptr, false},
        {false, u"/cost:msi", true},
        {true, nullptr, true},
        {true, u"/cost:tavo", false},
    };
    for (const auto& c : cases)
    {
        // parts is not set, so this test runs with the default 25 parts, unlike the others here.
        LoadFixture fixture(
            {.wxsExtra = c.validate ? "    <Property Id=\"DOINSTALLVALIDATE\" Value=\"1\" />\n" : ""});
        std::vector<std::u16string> args = {u"/q", u"/acceptlicenses", u"yes"};
        if (c.option != nullptr)
        {
            args.push_back(c.option);
        }
        fixture.CommandLine(args);
        // Populate is enough, because the costing mode is already settled before Initialize; the
        // costing itself is not run.
        fixture.Populate();
        EXPECT_EQ(fixture.distribution.IsMsiCosting(), c.msiCosting)
            << c.validate << " " << (c.option != nullptr ? Narrow(c.option) : "");
    }
}
