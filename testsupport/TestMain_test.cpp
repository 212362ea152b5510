#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace
{

constexpr const char* kReport = "ZT_TESTMAIN_REPORT";

// Says where its scratch folder is, then waits to be killed.
TEST(TestMainChild, ReportsItsScratchAndWaits)
{
    const char* report = std::getenv(kReport);
    if (!report)
    {
        GTEST_SKIP() << "runs only as the child of TestMain.AKilledChildLeavesItsFoldersInsideTheParents";
    }
    {
        std::ofstream(std::string(report) + ".part") << std::getenv("ZT_TEST_SCRATCH");
    }
    std::rename((std::string(report) + ".part").c_str(), report);
    ::pause();
}

// A test program a test starts and kills never runs its clean-up: its folders must lie inside
// the parent's, which the parent removes, not beside it in the temporary folder.
TEST(TestMain, AKilledChildLeavesItsFoldersInsideTheParents)
{
    const std::string parent = std::getenv("ZT_TEST_SCRATCH");
    const std::string report = parent + "/child-scratch";
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::setenv(kReport, report.c_str(), 1);
        ::execl("/proc/self/exe", "TestMain_test", "--gtest_filter=TestMainChild.ReportsItsScratchAndWaits",
                nullptr);
        ::_exit(127);
    }
    ASSERT_GT(child, 0);
    std::string childScratch;
    for (int i = 0; i < 3000 && childScratch.empty(); ++i)
    {
        std::ifstream(report) >> childScratch;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_FALSE(childScratch.empty());
    EXPECT_EQ(parent + "/", childScratch.substr(0, parent.size() + 1));
}

}  // namespace
