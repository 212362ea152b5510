// Linked distributions: the slave's command line, and the launch loop with real slave processes
// (a stand-in installer that records its command line and ends as it is told).
#include <gtest/gtest.h>

#include "config/LinkedDistributionInfo.h"
#include "engine/LinkedCommandLine.h"
#include "engine/LinkedFixture.h"

namespace
{

using installtest::InstallEnvironment;
using linkedtest::Narrow;

// Compares the whole line, which also fixes the order of the switches. The values hold a space, a
// comma, a quote and a final backslash, the characters that could split an argument or end it
// early.
TEST(EngineInstallLinked, CommandLineQuotesEveryValueSoNoneAddsSwitches)
{
    LinkedCommandLine command;
    command.Program = u"D:\\Linked\\setup.exe";
    command.LevelChosen = true;
    command.Level = 10;
    // The handle is written in hex without a prefix, so 0x1a2b appears as 1a2b.
    command.Master = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1a2b));
    command.LogSwitch = u"l*v";
    command.LogFile = u"C:\\Logs\\setup log.txt";
    command.SpecFile = u"C:\\Temp\\answers.spec";
    // In D only the last backslash is doubled, because it stands before the closing quote; the one
    // after C: stays single.
    command.Properties = {{u"A", u"x"}, {u"B", u"a,b"}, {u"C", u"q\"v"}, {u"D", u"C:\\dir\\"}};
    command.Licences = {{u"E", u"0123abcd"}};
    command.PassLicences = true;
    EXPECT_EQ(Narrow(command.Build()),
              "\"D:\\Linked\\setup.exe\" /linkedcustom /level 10 /masterHwnd 1a2b /l*v+ \"C:\\Logs\\setup "
              "log.txt\" "
              "\"C:\\Temp\\answers.spec\" /prop A=\"x\",B=\"a\\,b\",C=\"q\\\"v\",D=\"C:\\dir\\\\\", "
              "/disableEULAs \"E:0123abcd\"");

    // A log switch with "+" keeps it; no level when none was chosen; old slaves get no licences.
    command.LevelChosen = false;
    // A null master and empty texts or maps leave out their switches altogether. The licences are
    // still filled here, so it is PassLicences alone that removes them.
    command.Master = nullptr;
    command.LogSwitch = u"l+";
    command.SpecFile.clear();
    command.Properties.clear();
    command.PassLicences = false;
    EXPECT_EQ(Narrow(command.Build()),
              "\"D:\\Linked\\setup.exe\" /linkedcustom /l+ \"C:\\Logs\\setup log.txt\"");
}

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class EngineInstallLinkedRun : public linkedtest::LinkedRunFixture
{
};

TEST_F(EngineInstallLinkedRun, SlaveGetsTheMastersLogPropertiesAndLicencesWhenNewEnough)
{
    PlaceSlave(LINKED_SLAVE_2610);
    // The slave reads its orders from the environment, which it inherits because CreateProcessW is
    // given no environment block. The variable must therefore be set before Install.
    SetEnvironmentVariableW(u"LINKED_SLAVE_MODE", u"exit 0");
    env->distribution.AddAcceptedLicenseChecksum(u"E", u"0123abcd");

    EXPECT_EQ(env->Install(), 0);
    // There is no /masterHwnd, since this run has no window to pass on, and no /level. The line
    // break at the end belongs to the slave's record and is cut off before the search in the
    // master's log.
    const std::string expected =
        "\"" + Narrow(env->folder.Root()) + "linked\\setup.exe\" /linkedcustom /l*v+ \"" +
        Narrow(env->folder.Root()) +
        "setup.log\" /prop A=\"x\",B=\"a\\,b\",C=\"q\\\"v\", /disableEULAs \"E:0123abcd\"\n";
    EXPECT_EQ(SlaveLog(), expected);
    EXPECT_NE(env->LogText().find("***Launching slave distribution with the following commandline: \"" +
                                  expected.substr(0, expected.size() - 1) + "\""),
              std::string::npos);
    // The system-wide logs close before the first slave and open again after the last.
    EXPECT_EQ(env->host.events, (std::vector<std::string>{"unload", "reload"}));
}

// The same set-up as the test before except for the slave's version, so the missing switch can
// only come from the version check.
TEST_F(EngineInstallLinkedRun, AnOlderSlaveGetsNoLicences)
{
    PlaceSlave(LINKED_SLAVE_2609);
    SetEnvironmentVariableW(u"LINKED_SLAVE_MODE", u"exit 0");
    env->distribution.AddAcceptedLicenseChecksum(u"E", u"0123abcd");

    EXPECT_EQ(env->Install(), 0);
    EXPECT_EQ(SlaveLog().find("disableEULAs"), std::string::npos) << SlaveLog();
}

// Each case runs a real slave that ends with the given code and checks both the install's return
// value and the host's reboot flag. 3010 and 1641 ask for a reboot, 1603 is a plain failure.
TEST_F(EngineInstallLinkedRun, SlaveResultsMergeIntoTheInstallsResult)
{
    struct Case
    {
        const char16_t* mode;
        int install;
        bool reboot;
    } cases[] = {
        {u"exit 3010", 3010, true},
        {u"exit 1641", 1641, true},
        {u"exit 1603", 1603, false},
        // A cancelled slave ends the loop; it is not the install's result.
        {u"exit 1602", 0, false},
    };
    PlaceSlave(LINKED_SLAVE_2610);
    for (const Case& c : cases)
    {
        SetEnvironmentVariableW(u"LINKED_SLAVE_MODE", c.mode);
        InstallEnvironment& e = *env;
        // Cleared before the run, so a true flag afterwards comes from this case's slave.
        e.host.rebootRequired = false;
        EXPECT_EQ(e.Install(), c.install) << Narrow(c.mode);
        EXPECT_EQ(e.host.rebootRequired, c.reboot) << Narrow(c.mode);
        // gtest calls SetUp once per test, not once per case, so it is called by hand here and the
        // slave is placed again for the next round.
        SetUp();
        PlaceSlave(LINKED_SLAVE_2610);
    }
}

TEST_F(EngineInstallLinkedRun, AForeignDistributionIsRecordedWithTheErrorsCode)
{
    // The id file is readable but carries another GUID, so the folder check fails at the
    // comparison and not at the file.
    PlaceSlave(LINKED_SLAVE_2610, "{00000000-0000-0000-0000-000000000000}");
    SetEnvironmentVariableW(u"LINKED_SLAVE_MODE", u"exit 0");
    // Not the expected media: the loop skips it without a window to ask.
    EXPECT_EQ(env->distribution.InstallLinkedDistributions(InstallModeSilent, InstallUiRecord()), 0);
    EXPECT_EQ(SlaveLog(), "");

    // Launched in a folder whose id file names another distribution: 12005.
    PROCESS_INFORMATION process = {};
    CConfigInfo::LinkedDistributionInfo* info = env->configInfo->GetLinkedDistributionInfo();
    ASSERT_NE(info, nullptr);
    try
    {
        // Calls the launch directly, past the loop's folder check, to reach the GUID check that
        // throws.
        env->distribution.LaunchLinkedDistribution(info->GetLinkedDistribution(0),
                                                   env->folder.Root() + u"linked", nullptr, process);
        // Reached only if no error was thrown, so a launch that succeeds cannot pass unnoticed.
        FAIL() << "launched";
    }
    catch (const ArdoInstallerError& error)
    {
        EXPECT_EQ(error.GetErrorCode(), 12005);
        EXPECT_NE(Narrow(error.GetUserMessage()).find("does not contain a valid source for Linked One"),
                  std::string::npos)
            << Narrow(error.GetUserMessage());
    }
}

// The slave would end with 3010, so a result of 0 together with an empty slave log shows that it
// was not started.
TEST_F(EngineInstallLinkedRun, NoLinkedDistributionRunsBelowFullUiOrWithoutConfiguration)
{
    PlaceSlave(LINKED_SLAVE_2610);
    SetEnvironmentVariableW(u"LINKED_SLAVE_MODE", u"exit 3010");
    env->config.cmdLine.m_nUILevel = eUILevelSilent;
    EXPECT_EQ(env->Install(), 0);
    EXPECT_EQ(SlaveLog(), "");

    // Without linked distributions the loop body does not run: nothing is unloaded, but the
    // closing reload still happens.
    InstallEnvironment plain("", {}, false);
    EXPECT_EQ(plain.distribution.InstallLinkedDistributions(InstallModeSilent, InstallUiRecord()), 0);
    EXPECT_EQ(plain.host.events, std::vector<std::string>{"reload"});
}

}  // namespace
