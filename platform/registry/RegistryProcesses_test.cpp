// Several processes on one registry: concurrent writers, a writer killed mid-way, and registries
// that a process finds read-only or damaged.
#include <sched.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "registry/RegistryTesting.h"

using registrytest::Key;
using registrytest::SetDword;

namespace
{

using RegistryProcesses = registrytest::FreshMachine;

// Returns a code that the children hand on as their exit status: 0 when every value was written, 2
// when the key could not be created, 3 at the first failed write. Value "v" + i holds i itself, so
// a reader can check the data against the name.
int WriteValues(const char16_t* keyName, int count, int progressFd)
{
    // A forked child gets a connection of its own without being told.
    Key key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, keyName, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        0)
    {
        return 2;
    }
    for (int i = 0; i < count; ++i)
    {
        if (SetDword(key, winplatform::FromUtf8("v" + std::to_string(i)).c_str(), static_cast<DWORD>(i)) != 0)
        {
            return 3;
        }
        // The index goes out only after SetDword has succeeded, so whoever reads i from the pipe
        // knows that v0 to vi are complete. A negative descriptor turns the reports off.
        if (progressFd >= 0)
        {
            (void)!::write(progressFd, &i, sizeof i);
        }
    }
    return 0;
}

// A key that cannot be opened counts as 0 values, the same answer as an empty key.
DWORD CountValues(const char16_t* keyName)
{
    Key key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, keyName, 0, KEY_READ, &key) != 0)
    {
        return 0;
    }
    DWORD values = 0;
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                     nullptr, nullptr);
    return values;
}

TEST_F(RegistryProcesses, TwoWritersAtOnceKeepEveryChange)
{
    // Both start on a registry that does not exist yet: creating it is part of the race.
    constexpr int kCount = 150;
    pid_t children[2];
    // Both children are forked before either is waited for, so their writes can overlap. Each
    // leaves through _exit and so never continues the loop or the test itself.
    for (int child = 0; child < 2; ++child)
    {
        children[child] = ::fork();
        if (children[child] == 0)
        {
            ::_exit(WriteValues(child == 0 ? u"Software\\Shared\\First" : u"Software\\Shared\\Second", kCount,
                                -1));
        }
    }
    for (const pid_t pid : children)
    {
        int status = 0;
        ::waitpid(pid, &status, 0);
        // The exit status has a meaning only if the child was not ended by a signal, so this is
        // checked first.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    winplatform::registry::Store::CloseCurrent();
    EXPECT_EQ(CountValues(u"Software\\Shared\\First"), static_cast<DWORD>(kCount));
    EXPECT_EQ(CountValues(u"Software\\Shared\\Second"), static_cast<DWORD>(kCount));
    Key shared;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Shared", 0, KEY_READ, &shared), 0);
    DWORD subKeys = 0;
    RegQueryInfoKeyW(shared, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr);
    // Each writer names the shared parent key only as part of its path. Two subkeys under it show
    // that neither writer's parent replaced the other's.
    EXPECT_EQ(subKeys, 2u);
}

TEST_F(RegistryProcesses, AWriterKilledMidwayLeavesEveryCompletedChange)
{
    Key warmUp;  // the registry exists before the child starts
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Killed", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &warmUp, nullptr),
              0);
    int progress[2];
    ASSERT_EQ(::pipe(progress), 0);
    // The child cannot finish its million values: the parent stops reading after index 300, and
    // the unread reports would fill the pipe and block the child long before the end.
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::close(progress[0]);
        ::_exit(WriteValues(u"Software\\Killed", 1000000, progress[1]));
    }
    ::close(progress[1]);
    // -1 stands for no report yet. As the parent has closed its own write end, a child that dies
    // early makes read return 0; the loop then ends instead of hanging, and the check for 300
    // fails.
    int last = -1;
    int done = 0;
    while (last < 300 && ::read(progress[0], &done, sizeof done) == sizeof done)
    {
        last = done;
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(progress[0]);
    ASSERT_GE(last, 300);

    winplatform::registry::Store::CloseCurrent();
    // At least, not exactly: the child may have stored more values after the last report that was
    // read. Indexes start at 0, so a last report of 300 promises 301 values.
    EXPECT_GE(CountValues(u"Software\\Killed"), static_cast<DWORD>(last + 1));
    Key key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Killed", 0, KEY_READ, &key), 0);
    // Samples every fiftieth value: with last at 300 these are v0, v50 and so on up to v300.
    for (int i = 0; i <= last; i += 50)
    {
        DWORD value = 0;
        DWORD size = 4;
        EXPECT_EQ(RegQueryValueExW(key, winplatform::FromUtf8("v" + std::to_string(i)).c_str(), nullptr,
                                   nullptr, reinterpret_cast<BYTE*>(&value), &size),
                  0);
        EXPECT_EQ(value, static_cast<DWORD>(i));
    }
    // And the database itself is whole.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((Root() / "registry.db").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* check = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
    // The statement must go first: sqlite3_close refuses to close a connection that still has one.
    sqlite3_finalize(check);
    sqlite3_close(db);
}

// Runs `work` in a child that exits normally, so its registry connection closes and the file is
// left alone, without write-ahead log.
int InChild(const std::function<int()>& work)
{
    const pid_t child = ::fork();
    if (child == 0)
    {
        // Unlike the _exit of the writers above, std::exit runs static destructors and atexit
        // handlers.
        std::exit(work());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // 100 marks a child ended by a signal, apart from the codes the callbacks here return.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

std::string ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Seeds one key with n = 7 and returns 0 or 1, in the form InChild expects. The read-only test
// later looks for this 7.
int MakeRegistry()
{
    Key key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Kept", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != 0 ||
        SetDword(key, u"n", 7) != 0)
    {
        return 1;
    }
    return 0;
}

// Differs from the failure codes 1 to 5 and from InChild's 100, so a skip is not mistaken for a
// failure.
constexpr int kCannotMakeReadOnly = 77;

TEST_F(RegistryProcesses, AReadOnlyMachineIsReadAndRefusesChanges)
{
    ASSERT_EQ(InChild(MakeRegistry), 0);
    const auto file = Root() / "registry.db";
    const std::string before = ReadBytes(file);
    const bool root = ::geteuid() == 0;
    // The directory loses its write permission too, because SQLite creates its journal files
    // beside the database.
    if (!root)
    {
        ::chmod(file.c_str(), 0444);
        ::chmod(Root().c_str(), 0555);
    }
    // The mounts live in the child's own namespace, so the parent still sees a writable directory
    // and nothing needs unmounting. Propagation is made private before the bind, and read-only is
    // set by a second mount call because the first bind does not apply that flag.
    const int code = InChild(
        [&]
        {
            // Root writes through any mode bits: a read-only mount of the machine stands in.
            if (root &&
                (::unshare(CLONE_NEWNS) != 0 ||
                 ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                 ::mount(Root().c_str(), Root().c_str(), nullptr, MS_BIND, nullptr) != 0 ||
                 ::mount(nullptr, Root().c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0))
            {
                return kCannotMakeReadOnly;
            }
            Key key;
            // Write access is requested on purpose: the open must succeed, and the refusal is
            // expected only at the actual change.
            if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Kept", 0, KEY_READ | KEY_SET_VALUE, &key) != 0)
            {
                return 2;
            }
            DWORD value = 0;
            DWORD size = sizeof value;
            if (RegQueryValueExW(key, u"n", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) != 0 ||
                value != 7)
            {
                return 3;
            }
            if (SetDword(key, u"n", 8) != ERROR_ACCESS_DENIED)
            {
                return 4;
            }
            Key created;
            return RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\New", 0, nullptr, 0, KEY_ALL_ACCESS,
                                   nullptr, &created, nullptr) == ERROR_ACCESS_DENIED
                       ? 0
                       : 5;
        });
    ::chmod(Root().c_str(), 0755);
    ::chmod(file.c_str(), 0644);
    // The modes are restored before this point, so the skip path leaves them writable as well.
    if (code == kCannotMakeReadOnly)
    {
        GTEST_SKIP() << "this root process may not mount: no read-only machine to try";
    }
    EXPECT_EQ(code, 0) << "2 open, 3 read, 4 write not refused with 5, 5 create not refused with 5";
    EXPECT_EQ(ReadBytes(file), before);
    EXPECT_FALSE(std::filesystem::exists(Root() / "registry.db-wal"));
}

TEST_F(RegistryProcesses, ADatabaseFailingItsIntegrityCheckIsRefusedAtOpenAndLeftAsItIs)
{
    ASSERT_EQ(InChild(MakeRegistry), 0);
    const auto file = Root() / "registry.db";
    std::string bytes = ReadBytes(file);
    // The page size is stored high byte first: bytes 0x10 and 0x00 give 4096. The casts keep bytes
    // from 0x80 up from turning negative.
    const size_t pageSize =
        (static_cast<unsigned char>(bytes[16]) << 8) | static_cast<unsigned char>(bytes[17]);
    ASSERT_GT(bytes.size(), 3 * pageSize);
    // The header and the schema stay; the pages of the keys and values are scribbled over.
    for (size_t i = pageSize; i < bytes.size(); ++i)
    {
        // The pattern depends on the position alone. Page offsets are multiples of 256, so each
        // overwritten page begins with 7, 138, 13.
        bytes[i] = static_cast<char>(i * 131 + 7);
    }
    // The temporary stream is destroyed at the end of the statement, so the bytes are written out
    // before the registry is opened again.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;

    winplatform::registry::Store::CloseCurrent();
    Key key;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Kept", 0, KEY_READ, &key), ERROR_BADDB);
    // Creating a key must fail as well, so that a damaged database is not quietly replaced by a
    // new one; the byte comparison below confirms it.
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_BADDB);
    EXPECT_EQ(ReadBytes(file), bytes);
}

}  // namespace
