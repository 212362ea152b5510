// Linked distributions: the slave's command line, and the launch loop with real slave processes
// (a stand-in installer that records its command line and ends as it is told).
#include <gtest/gtest.h>

#include <fstream>

#include "config/LinkedDistributionInfo.h"
#include "engine/InstallFixture.h"
#include "engine/LinkedCommandLine.h"

namespace
{

using installtest::InstallEnvironment;

constexpr char kSlaveGuid[] = "{9F000000-0000-0000-0000-000000000001}";

std::string Narrow(const std::u16string& text)
{
    return std::string(text.begin(), text.end());
}

TEST(EngineInstallLinked, CommandLineQuotesEveryValueSoNoneAddsSwitches)
{
    LinkedCommandLine command;
    command.Program = u"D:\\Linked\\setup.exe";
    command.LevelChosen = true;
    command.Level = 10;
    command.Master = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1a2b));
    command.LogSwitch = u"l*v";
    command.LogFile = u"C:\\Logs\\setup log.txt";
    command.SpecFile = u"C:\\Temp\\answers.spec";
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
    command.Master = nullptr;
    command.LogSwitch = u"l+";
    command.SpecFile.clear();
    command.Properties.clear();
    command.PassLicences = false;
    EXPECT_EQ(Narrow(command.Build()),
              "\"D:\\Linked\\setup.exe\" /linkedcustom /l+ \"C:\\Logs\\setup log.txt\"");
}

// The distribution with one linked distribution in folder "linked" (the slave built as `version`).
class EngineInstallLinkedRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string ini =
            std::string("[Linked Distributions]\r\nLD=\r\n[LD]\r\nTitle=Linked One\r\nGUID=") + kSlaveGuid +
            "\r\nPath=linked\r\nProperties=A,B,C\r\n";
        env = std::make_unique<InstallEnvironment>(ini, std::vector<std::string>{}, false);
        env->config.cmdLine.m_nUILevel = eUILevelFull;
        env->host.logFile = env->folder.Root() + u"setup.log";
        env->distribution.SetProperty(u"A", u"x");
        env->distribution.SetProperty(u"B", u"a,b");
        env->distribution.SetProperty(u"C", u"q\"v");
        slaveLog = env->folder.Path() / "slave.log";
        SetEnvironmentVariableW(u"LINKED_SLAVE_LOG", testsupport::ZPath(slaveLog).c_str());
        SetEnvironmentVariableW(u"LINKED_SLAVE_IDS",
                                testsupport::ZPath(env->folder.Path() / "ids.txt").c_str());
    }
    void PlaceSlave(const char* program, const char* guid = kSlaveGuid)
    {
        std::filesystem::create_directories(env->folder.Path() / "linked");
        // A link, not a copy: the program finds the layer's libraries beside its real path.
        std::filesystem::create_symlink(program, env->folder.Path() / "linked" / "setup.exe");
        env->folder.Write("linked/ztdist.id",
                          std::string("[Volume Id]\r\nExePath=\\setup.exe\r\nDistributionGUID=") + guid +
                              "\r\nDistributionVersion=1.0\r\nVolume=1\r\n");
    }
    std::string SlaveLog()
    {
        std::ifstream in(slaveLog);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::unique_ptr<InstallEnvironment> env;
    std::filesystem::path slaveLog;
};

TEST_F(EngineInstallLinkedRun, SlaveGetsTheMastersLogPropertiesAndLicencesWhenNewEnough)
{
    PlaceSlave(LINKED_SLAVE_2610);
    SetEnvironmentVariableW(u"LINKED_SLAVE_MODE", u"exit 0");
    env->distribution.AddAcceptedLicenseChecksum(u"E", u"0123abcd");

    EXPECT_EQ(env->Install(), 0);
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

TEST_F(EngineInstallLinkedRun, AnOlderSlaveGetsNoLicences)
{
    PlaceSlave(LINKED_SLAVE_2609);
    SetEnvironmentVariableW(u"LINKED_SLAVE_MODE", u"exit 0");
    env->distribution.AddAcceptedLicenseChecksum(u"E", u"0123abcd");

    EXPECT_EQ(env->Install(), 0);
    EXPECT_EQ(SlaveLog().find("disableEULAs"), std::string::npos) << SlaveLog();
}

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
        e.host.rebootRequired = false;
        EXPECT_EQ(e.Install(), c.install) << Narrow(c.mode);
        EXPECT_EQ(e.host.rebootRequired, c.reboot) << Narrow(c.mode);
        SetUp();
        PlaceSlave(LINKED_SLAVE_2610);
    }
}

TEST_F(EngineInstallLinkedRun, AForeignDistributionIsRecordedWithTheErrorsCode)
{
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
        env->distribution.LaunchLinkedDistribution(info->GetLinkedDistribution(0),
                                                   env->folder.Root() + u"linked", nullptr, process);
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

TEST_F(EngineInstallLinkedRun, NoLinkedDistributionRunsBelowFullUiOrWithoutConfiguration)
{
    PlaceSlave(LINKED_SLAVE_2610);
    SetEnvironmentVariableW(u"LINKED_SLAVE_MODE", u"exit 3010");
    env->config.cmdLine.m_nUILevel = eUILevelSilent;
    EXPECT_EQ(env->Install(), 0);
    EXPECT_EQ(SlaveLog(), "");

    InstallEnvironment plain("", {}, false);
    EXPECT_EQ(plain.distribution.InstallLinkedDistributions(InstallModeSilent, InstallUiRecord()), 0);
    EXPECT_EQ(plain.host.events, std::vector<std::string>{"reload"});
}

}  // namespace
