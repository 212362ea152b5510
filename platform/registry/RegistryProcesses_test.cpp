// Several processes on one registry: concurrent writers, and a writer killed mid-way.
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "registry/RegistryTesting.h"

using registrytest::Key;
using registrytest::SetDword;

namespace
{

using RegistryProcesses = registrytest::FreshMachine;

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
        if (progressFd >= 0)
        {
            (void)!::write(progressFd, &i, sizeof i);
        }
    }
    return 0;
}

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
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::close(progress[0]);
        ::_exit(WriteValues(u"Software\\Killed", 1000000, progress[1]));
    }
    ::close(progress[1]);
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
    EXPECT_GE(CountValues(u"Software\\Killed"), static_cast<DWORD>(last + 1));
    Key key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Killed", 0, KEY_READ, &key), 0);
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
    sqlite3_finalize(check);
    sqlite3_close(db);
}

}  // namespace
