// The load of a whole distribution: population from the configuration and the thirteen steps of
// the initialisation, over a configuration file, an identity file and a merged package built at
// test time.
#include <gtest/gtest.h>

#include <regex>

#include "engine/LoadFixture.h"
#include "model/CFeature.h"
#include "model/CFeatureTree.h"
#include "model/CPart.h"
#include "sysinfo/ZTDistributionInfo.h"
#include "toolbox/OperationAborted.h"
#include "toolbox/Utilities.h"

using namespace loadtest;

namespace
{

// The step names in the order the log shows their Start lines.
std::vector<std::string> StartedSteps(const std::string& log)
{
    std::vector<std::string> steps;
    const std::regex line(R"(\*\*\*Progress Info\*\*\* (?:Start: Calling|Entering) method (\w+)\. )");
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
    {
        steps.push_back((*it)[1]);
    }
    return steps;
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    {
        ++n;
    }
    return n;
}

}  // namespace

TEST(EngineLoadInitialize, RunsThirteenStepsInOrderWithTheirCallbacks)
{
    LoadFixture fixture;
    fixture.CommandLine({u"/q", u"/acceptlicenses", u"yes"});
    fixture.Load();

    // Population: once at the start and after parts 0, 10 and 20; then 4, one per step, 3.
    std::vector<int> expected = {1, 1, 1, 1, 4};
    expected.insert(expected.end(), 13, 1);
    expected.push_back(3);
    EXPECT_EQ(fixture.callbacks, expected);
    EXPECT_EQ(fixture.distribution.GetPartCount(), static_cast<size_t>(kPartCount));

    const std::string log = fixture.LogText();
    const std::vector<std::string> steps = {
        "StartMSIService",          "SetPropertyValues",        "UpdateSystemWideLoggingInInitialization",
        "ResolveCoreParts",         "RunCostingActions",        "ValidateZTPathDirAndSysFolderProps",
        "ValidateFeatureTree",      "PopulateZtDependencyInfo", "PopulateZtMissingSoftDependencyInfo",
        "SetInitialInstallLevel",   "ResolveDependencies",      "FindBrokenDependencies",
        "ProcessMiscellaneousTasks"};
    EXPECT_EQ(StartedSteps(log), steps);
    EXPECT_EQ(Count(log, "***Progress Info*** End: Calling method "), 12u);
    EXPECT_EQ(Count(log, "***Progress Info*** Exiting method RunCostingActions. "), 1u);
    EXPECT_NE(log.find("***Progress Info*** Exiting CDistribution::Initialize. "), std::string::npos);

    // The costing ran the sequence up to InstallValidate, which ends it without running.
    EXPECT_NE(log.find("Start: Calling action CostInitialize. "), std::string::npos);
    EXPECT_NE(log.find("Start: Calling action CostFinalize. "), std::string::npos);
    EXPECT_EQ(log.find("Calling action LaunchConditions. "), std::string::npos);
    EXPECT_EQ(log.find("Calling action InstallValidate. "), std::string::npos);
    EXPECT_EQ(log.find("Calling action InstallInitialize. "), std::string::npos);
    // The type-51 path action ran in the costing and satisfied the paths check.
    EXPECT_NE(fixture.Property(u"ZTPUBAPPDATADIR"), u"");
    EXPECT_EQ(fixture.host.cancelled, 0);
    EXPECT_EQ(fixture.Property(u"INSTALLLEVEL"), u"3");

    // The registry record: one entry per part, visible (the tree page is used, features shown).
    ZTDistributionInfo* record = fixture.distribution.GetDistributionRecord();
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->GetPartCount(), static_cast<size_t>(kPartCount));
    EXPECT_EQ(record->GetPart(0).GetPartOfVisibleProduct(), 1);
    EXPECT_EQ(Narrow(record->GetDistributionGUID()), kDistributionGuid);
    EXPECT_EQ(Narrow(record->GetDistributionVersion()), "2.0.0.0");
    EXPECT_EQ(Narrow(record->GetTitle()), "Load Test Distribution");
    EXPECT_EQ(fixture.distribution.GetVolumes().size(), 1u);
}

TEST(EngineLoadInitialize, AnAbortBeforeTheStartStillRunsTheFirstStep)
{
    LoadFixture fixture({.parts = 1});
    fixture.CommandLine({u"/q", u"/acceptlicenses", u"yes"});
    fixture.Populate();
    fixture.distribution.RequestAbort();
    EXPECT_THROW(fixture.distribution.Initialize(&LoadFixture::Record, &fixture), OperationAborted);
    EXPECT_EQ(fixture.callbacks.back(), 1);
    const std::string log = fixture.LogText();
    EXPECT_EQ(StartedSteps(log), std::vector<std::string>{"StartMSIService"});
    EXPECT_EQ(log.find("End: Calling method StartMSIService"), std::string::npos);
}

// "&" and "!" before a feature key stand for its action and installed states; unknown keys and
// quoted literals stay as written.
TEST(EngineLoadInitialize, ConditionsSubstituteFeatureStatesOutsideLiterals)
{
    LoadFixture fixture;
    fixture.CommandLine({u"/q", u"/acceptlicenses", u"yes"});
    fixture.Load();
    CDistribution& d = fixture.distribution;
    auto state = [&](const WCHAR* key, bool action)
    {
        CFeature* feature = d.FindFeature(key);
        const std::string number =
            std::to_string(action ? feature->GetActionState() : feature->GetCurrentState());
        return std::u16string(number.begin(), number.end());
    };
    d.SetProperty(u"LITERAL", u"&F01");
    const struct
    {
        std::u16string condition;
        int result;
    } cases[] = {
        {u"&F01=" + state(u"F01", true), 1},
        {u"&F01.Sub_A=" + state(u"F01.Sub_A", true), 1},
        {u"&F02=" + state(u"F02", true) + u" AND !F02=" + state(u"F02", false), 1},
        {u"!F02=99", 0},
        {u"LITERAL=\"&F01\"", 1},
        {u"&Unknown=3", 0},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(d.EvaluateCondition(c.condition.c_str()), c.result) << Narrow(c.condition);
    }
}

TEST(EngineLoadInitialize, OnlyThePlainLogSwitchDumpsTheFeatureStates)
{
    for (const bool plain : {true, false})
    {
        LoadFixture fixture;
        fixture.CommandLine({u"/q", u"/acceptlicenses", u"yes", plain ? u"/log" : u"/l*v", u"C:\\setup.log"});
        fixture.Load();
        const std::string log = fixture.LogText();
        EXPECT_EQ(Count(log, "***Start: Feature States***"), plain ? 1u : 0u);
        EXPECT_EQ(Count(log, "***End: Feature States***"), plain ? 1u : 0u);
        EXPECT_EQ(Count(log, "TavoInstaller: F01.Sub_A\r\n"), plain ? 1u : 0u);
        EXPECT_EQ(Count(log, "\t\t\tAction State: "),
                  plain ? fixture.distribution.GetFeatureTree()->GetFeatureCount() : 0u);
    }
}

namespace
{

// The first step starts the Windows Installer service on systems before Vista and leaves it alone
// on later ones. The system's version is read once per process, as it cannot change under a run:
// where an earlier test of this process fixed another version the case is skipped (ctest runs each
// test in a process of its own).
void ExpectInstallerServiceAfterLoadOn(int version)
{
    winplatform::Machine& machine = winplatform::Machine::Current();
    machine.SetSetting("Windows", "MajorVersion", std::to_string(version / 100));
    machine.SetSetting("Windows", "MinorVersion", std::to_string(version % 100));
    if (TavoToolbox::GetWindowsVersion() != version)
    {
        GTEST_SKIP() << "an earlier test of this process fixed another system version";
    }
    LoadFixture fixture({.parts = 1});
    fixture.CommandLine({u"/q", u"/acceptlicenses", u"yes"});
    fixture.Load();
    const SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    const SC_HANDLE service = OpenServiceW(manager, u"MSIServer", SERVICE_QUERY_STATUS);
    SERVICE_STATUS status{};
    EXPECT_TRUE(QueryServiceStatus(service, &status));
    EXPECT_EQ(status.dwCurrentState == SERVICE_RUNNING, version < 600);
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
}

}  // namespace

TEST(EngineLoadInitialize, TheInstallerServiceIsStartedOnWindowsXp)
{
    ExpectInstallerServiceAfterLoadOn(501);
}

TEST(EngineLoadInitialize, TheInstallerServiceIsLeftAloneOnWindows10)
{
    ExpectInstallerServiceAfterLoadOn(1000);
}
