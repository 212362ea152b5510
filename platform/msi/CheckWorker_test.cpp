#include "msi/CheckWorker.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "msi/MsiTestSupport.h"
#include "msi/SafeOpen.h"
#include "testsupport/TempDir.h"
#include "testsupport/packages/PackageBuilder.h"

namespace
{

const std::filesystem::path kCorpus =
    std::filesystem::path(ZT_MSI_TESTDATA).parent_path() / "fuzz" / "msi_open_query";
const std::filesystem::path kGood = std::filesystem::path(ZT_MSI_TESTDATA) / "sample-package.msi";
const std::filesystem::path kCrashes[] = {kCorpus / "crashes" / "empty-table-name-1.msi",
                                          kCorpus / "crashes" / "heap-corruption-after-check.msi"};

// The check workers among this process's children.
std::vector<pid_t> Workers()
{
    std::vector<pid_t> out;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    {
        std::ifstream children(task.path() / "children");
        for (pid_t pid = 0; children >> pid;)
        {
            std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
            std::string name;
            if (comm >> name && name == "zt-msicheck")
            {
                out.push_back(pid);
            }
        }
    }
    return out;
}

// Damaged files (on which libmsi crashes) are refused in turn with good ones, all by one worker.
TEST(CheckWorker, OneWorkerAnswersEveryFileOfTheProcess)
{
    ASSERT_TRUE(winplatform::msi::HelperPasses(kGood, false));
    const std::vector<pid_t> workers = Workers();
    ASSERT_EQ(1u, workers.size());
    for (const auto& crash : kCrashes)
    {
        EXPECT_FALSE(winplatform::msi::HelperPasses(crash, false)) << crash;
        EXPECT_TRUE(winplatform::msi::HelperPasses(kGood, false));
    }
    EXPECT_FALSE(winplatform::msi::HelperPasses(kCorpus / "no-such-file.msi", false));
    EXPECT_EQ(workers, Workers());
}

TEST(CheckWorker, AKilledWorkerIsStartedAgain)
{
    ASSERT_TRUE(winplatform::msi::HelperPasses(kGood, false));
    const std::vector<pid_t> before = Workers();
    ASSERT_EQ(1u, before.size());
    ASSERT_EQ(0, ::kill(before[0], SIGKILL));
    EXPECT_TRUE(winplatform::msi::HelperPasses(kGood, false));
    EXPECT_FALSE(winplatform::msi::HelperPasses(kCrashes[0], false));
    const std::vector<pid_t> after = Workers();
    ASSERT_EQ(1u, after.size());
    EXPECT_NE(before, after);
}

// A forked copy of the caller must not talk over its parent's socket: their answers would mix.
TEST(CheckWorker, AForkedCallerAsksAWorkerOfItsOwn)
{
    ASSERT_TRUE(winplatform::msi::HelperPasses(kGood, false));
    const std::vector<pid_t> parents = Workers();
    const pid_t child = ::fork();
    if (child == 0)
    {
        bool right = true;
        for (int i = 0; i < 5; ++i)
        {
            right &= winplatform::msi::HelperPasses(kGood, false);
            right &= !winplatform::msi::HelperPasses(kCrashes[1], false);
        }
        right &= Workers().size() == 1 && Workers() != parents;
        ::_exit(right ? 0 : 1);
    }
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_TRUE(winplatform::msi::HelperPasses(kGood, false));
        EXPECT_FALSE(winplatform::msi::HelperPasses(kCrashes[0], false));
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(parents, Workers());
}

// The worker outlives the caller's calls; a pipe end it held would keep the caller's reader of
// that pipe from ever seeing the end.
TEST(CheckWorker, TheWorkerHoldsNoneOfTheCallersDescriptors)
{
    int inherited[2];
    ASSERT_EQ(0, ::pipe(inherited));  // without close-on-exec
    ASSERT_TRUE(winplatform::msi::HelperPasses(kGood, false));
    for (const pid_t worker : Workers())
    {
        ::kill(worker, SIGKILL);
    }
    ASSERT_TRUE(winplatform::msi::HelperPasses(kGood, false));  // started while the pipe is open
    const std::vector<pid_t> workers = Workers();
    ASSERT_EQ(1u, workers.size());
    std::set<std::string> descriptors;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(workers[0]) + "/fd"))
    {
        descriptors.insert(fd.path().filename().string());
    }
    EXPECT_EQ((std::set<std::string>{"0", "1", "2"}), descriptors);
    ::close(inherited[0]);
    ::close(inherited[1]);
}

// A caller that ignores SIGCHLD hands that on to the helper, whose children would then be reaped
// before their status was read: every file would be refused.
TEST(CheckWorker, ACallerIgnoringChildrenStillGetsVerdicts)
{
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::signal(SIGCHLD, SIG_IGN);
        const bool right = winplatform::msi::HelperPasses(kGood, false) &&
                           !winplatform::msi::HelperPasses(kCrashes[0], false);
        ::_exit(right ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// libmsi's export puts a table's name into its statement unquoted, and a table named "-" keeps
// its parser busy for ever: the check exports only what the layer would, and passes the file.
TEST(CheckWorker, AFileListingATableNamedMinusPassesInTime)
{
    EXPECT_TRUE(
        winplatform::msi::HelperPasses(kCorpus / "crashes" / "table-named-minus-hangs-export.msi", false));
}

}  // namespace

// The check exports each table; libmsi writes a table's streams below the current folder, which
// for the check is a scratch folder of its own, gone when the check is.
TEST(CheckWorker, ACheckLeavesNoFileBehind)
{
    testsupport::TempDir dir("check");
    const std::filesystem::path package = dir.Path() / "streams.msi";
    {
        msitest::Handle db;
        ASSERT_EQ(ERROR_SUCCESS,
                  MsiOpenDatabaseW(testsupport::ZPath(package).c_str(), MSIDBOPEN_CREATE, db.out()));
        ASSERT_EQ(ERROR_SUCCESS, msitest::Exec(db,
                                               u"CREATE TABLE `ZTCheckedStreams` (`Name` CHAR(72) NOT NULL, "
                                               u"`Data` OBJECT PRIMARY KEY `Name`)"));
        const std::filesystem::path data = dir.Path() / "data.bin";
        std::ofstream(data) << "stream bytes";
        msitest::Handle insert;
        ASSERT_EQ(ERROR_SUCCESS, MsiDatabaseOpenViewW(db,
                                                      u"INSERT INTO `ZTCheckedStreams` (`Name`, `Data`) "
                                                      u"VALUES (?, ?)",
                                                      insert.out()));
        // The second key would name a file outside any folder the streams are exported to.
        for (const char16_t* key : {u"Icon", u"x/../../../escaped"})
        {
            msitest::Handle row(MsiCreateRecord(2));
            MsiRecordSetStringW(row, 1, key);
            ASSERT_EQ(ERROR_SUCCESS, MsiRecordSetStreamW(row, 2, testsupport::ZPath(data).c_str()));
            ASSERT_EQ(ERROR_SUCCESS, MsiViewExecute(insert, row));
        }
        ASSERT_EQ(ERROR_SUCCESS, MsiDatabaseCommit(db));
    }
    // A worker started now takes its scratch folders from TMPDIR.
    testsupport::TempDir temporary("check-tmp");
    const char* const previous = std::getenv("TMPDIR");
    const std::string kept = previous ? previous : "";
    for (const pid_t worker : Workers())
    {
        ::kill(worker, SIGKILL);
    }
    ::setenv("TMPDIR", temporary.Path().c_str(), 1);
    const bool passes = winplatform::msi::HelperPasses(package, false);
    previous ? ::setenv("TMPDIR", kept.c_str(), 1) : ::unsetenv("TMPDIR");
    for (const pid_t worker : Workers())
    {
        ::kill(worker, SIGKILL);
    }
    EXPECT_TRUE(passes);
    std::error_code ignored;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "ZTCheckedStreams", ignored));
    EXPECT_TRUE(std::filesystem::is_empty(temporary.Path()));
}
