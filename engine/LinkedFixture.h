#pragma once
// The linked-distribution tests' distribution: the install tests' distribution with one linked
// distribution, "Linked One", in folder "linked", where a test places the stand-in slave (a
// program that records its command line and ends as LINKED_SLAVE_MODE tells it).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "engine/InstallFixture.h"

namespace linkedtest
{

inline constexpr char kSlaveGuid[] = "{9F000000-0000-0000-0000-000000000001}";

inline std::string Narrow(const std::u16string& text)
{
    return std::string(text.begin(), text.end());
}

class LinkedRunFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string ini =
            std::string("[Linked Distributions]\r\nLD=\r\n[LD]\r\nTitle=Linked One\r\nGUID=") + kSlaveGuid +
            "\r\nPath=linked\r\nProperties=A,B,C\r\n";
        env = std::make_unique<installtest::InstallEnvironment>(ini, std::vector<std::string>{}, false);
        env->config.cmdLine.m_nUILevel = eUILevelFull;
        env->host.logFile = env->folder.Root() + u"setup.log";
        env->distribution.SetProperty(u"A", u"x");
        env->distribution.SetProperty(u"B", u"a,b");
        env->distribution.SetProperty(u"C", u"q\"v");
        slaveLog = env->folder.Path() / "slave.log";
        slaveIds = env->folder.Path() / "ids.txt";
        SetEnvironmentVariableW(u"LINKED_SLAVE_LOG", testsupport::ZPath(slaveLog).c_str());
        SetEnvironmentVariableW(u"LINKED_SLAVE_IDS", testsupport::ZPath(slaveIds).c_str());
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

    std::unique_ptr<installtest::InstallEnvironment> env;
    std::filesystem::path slaveLog;
    // Where a respawned slave writes its thread and process id once it runs.
    std::filesystem::path slaveIds;
};

}  // namespace linkedtest
