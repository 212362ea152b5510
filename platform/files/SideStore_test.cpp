// The attributes store: what this process set is read back at once, reaches the file in batches
// with the same rows single writes would have made, and is in the file before the process forks
// and once it has exited.
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "fileapi.h"
#include "files/FilesTestSupport.h"
#include "files/SideStore.h"
#include "handleapi.h"
#include "kernel/Utf.h"
#include "machine/Machine.h"
#include "wincrt_io.h"

namespace fs = std::filesystem;
using winplatform::SideRecord;
namespace sidestore = winplatform::sidestore;

namespace
{

// The row the file holds for `path`, read through a connection of its own, as another process
// reads it: "inode attributes creation security", empty fields as "-"; "" for no row.
std::string RowInFile(const fs::path& path)
{
    sqlite3* db = nullptr;
    const fs::path file = winplatform::Machine::Current().Root() / "attributes.db";
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT inode, attributes, creation, security FROM files WHERE path = ?1", -1,
                       &stmt, nullptr);
    const std::string key = path.string();
    sqlite3_bind_text(stmt, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    std::string row;
    if (sqlite3_step(stmt) == SQLITE_ROW)
    {
        for (int column = 0; column < 4; ++column)
        {
            const auto* text = sqlite3_column_text(stmt, column);
            row += (column ? " " : "") + std::string(text ? reinterpret_cast<const char*>(text) : "-");
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return row;
}

// Another process's SetFileAttributesW: its own connection, its own transaction, at once.
void AnotherProcessSetsAttributes(const fs::path& path, ino_t inode, DWORD attributes)
{
    sqlite3* db = nullptr;
    const fs::path file = winplatform::Machine::Current().Root() / "attributes.db";
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(
        db,
        "INSERT INTO files(path, inode, attributes, stamp) VALUES(?1, ?2, ?3, ?4) ON CONFLICT(path) "
        "DO UPDATE SET stamp = excluded.stamp, attributes = excluded.attributes, creation = CASE WHEN inode "
        "= "
        "excluded.inode THEN creation END, security = CASE WHEN inode = excluded.inode THEN "
        "security END, inode = excluded.inode",
        -1, &stmt, nullptr);
    const std::string key = path.string();
    sqlite3_bind_text(stmt, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(stmt, 2, static_cast<sqlite3_int64>(inode));
    sqlite3_bind_int64(stmt, 3, attributes);
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    sqlite3_bind_int64(stmt, 4, static_cast<sqlite3_int64>(now.tv_sec) * 1000000000 + now.tv_nsec);
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE) << sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

std::string Describe(const SideRecord& record)
{
    auto field = [](const auto& value) { return value ? std::to_string(*value) : std::string("-"); };
    return field(record.attributes) + " " + field(record.creationTime) + " " +
           (record.security ? *record.security : std::string("-"));
}

class SideStoreTest : public filestest::FolderTest
{
};

// Each case's writes (and reads, which let a following write carry the whole row) end with the
// record read for `inode`, first before the batch is written, then from the file.
TEST_F(SideStoreTest, BatchedWritesLeaveTheRowsSingleWritesLeave)
{
    const fs::path a = H("a");
    struct Case
    {
        const char* name;
        std::function<void()> writes;
        ino_t inode;
        const char* record;  // as Describe gives it
        const char* row;     // in the file, as RowInFile gives it
    } cases[] = {
        {"two fields of one inode",
         [&]
         {
             sidestore::SetAttributes(a, 7, 2);
             sidestore::SetCreationTime(a, 7, 99);
         },
         7, "2 99 -", "7 2 99 -"},
        {"a new inode starts the record over",
         [&]
         {
             sidestore::SetAttributes(a, 7, 2);
             sidestore::SetCreationTime(a, 8, 99);
         },
         8, "- 99 -", "8 - 99 -"},
        {"a stored record keeps its other fields",
         [&]
         {
             sidestore::SetAttributes(a, 7, 2);
             sidestore::SetSecurity(a, 7, "D:P");
             sidestore::WriteNow();
             sidestore::SetCreationTime(a, 7, 5);
         },
         7, "2 5 D:P", "7 2 5 D:P"},
        {"a stored record of another inode is dropped",
         [&]
         {
             sidestore::SetAttributes(a, 7, 2);
             sidestore::WriteNow();
             sidestore::SetCreationTime(a, 9, 5);
         },
         9, "- 5 -", "9 - 5 -"},
        {"a write after a read carries the row read",
         [&]
         {
             sidestore::SetAttributes(a, 7, 4);
             sidestore::WriteNow();
             sidestore::Get(a, 7);
             sidestore::SetCreationTime(a, 7, 5);
         },
         7, "4 5 -", "7 4 5 -"},
        {"a write after a read of another inode's row",
         [&]
         {
             sidestore::SetAttributes(a, 7, 4);
             sidestore::WriteNow();
             sidestore::Get(a, 8);
             sidestore::SetCreationTime(a, 8, 5);
         },
         8, "- 5 -", "8 - 5 -"},
        {"a read of the old inode sees nothing", [&] { sidestore::SetAttributes(a, 7, 4); }, 6, "- - -",
         "7 4 - -"},
        {"a new file of the name owns nothing stored before, whatever its inode",
         [&]
         {
             sidestore::SetAttributes(a, 7, 2);
             sidestore::WriteNow();
             sidestore::Created(a, 7);
         },
         7, "- - -", ""},
        {"a new file keeps what is set on it",
         [&]
         {
             sidestore::SetAttributes(a, 7, 2);
             sidestore::WriteNow();
             sidestore::Created(a, 7);
             sidestore::SetCreationTime(a, 7, 5);
         },
         7, "- 5 -", "7 - 5 -"},
        {"forgetting the folder drops what waits below it",
         [&]
         {
             sidestore::SetAttributes(a, 7, 4);
             sidestore::Forget(m_host);
         },
         7, "- - -", ""},
        {"a rewrite carries the replaced file's record",
         [&]
         {
             sidestore::SetAttributes(a, 7, 2);
             sidestore::Rebind(a, 7, 9);
         },
         9, "2 - -", "9 2 - -"},
        {"a rewrite leaves a record of another file stale",
         [&]
         {
             sidestore::SetAttributes(a, 7, 2);
             sidestore::Rebind(a, 8, 9);
         },
         9, "- - -", "7 2 - -"},
        {"a move takes what waits along",
         [&]
         {
             sidestore::SetAttributes(H("b"), 7, 4);
             sidestore::Move(H("b"), a);
         },
         7, "4 - -", "7 4 - -"},
    };
    const sidestore::BatchScope batch;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        sidestore::Forget(m_host);
        c.writes();
        EXPECT_EQ(Describe(sidestore::Get(a, c.inode)), c.record);
        sidestore::WriteNow();
        EXPECT_EQ(RowInFile(a), c.row);
        EXPECT_EQ(Describe(sidestore::Get(a, c.inode)), c.record);
    }
    // A name made anew drops what was stored below it, not what the same batch set there.
    sidestore::Forget(m_host);
    sidestore::SetAttributes(a / "old", 4, 2);
    sidestore::WriteNow();
    sidestore::Created(a, 7);
    sidestore::SetAttributes(a / "x", 5, 2);
    sidestore::WriteNow();
    EXPECT_EQ(RowInFile(a / "old"), "");
    EXPECT_EQ(RowInFile(a / "x"), "5 2 - -");
}

// A file the layer just made may get a record from another process before this one's batch is
// written: the batch adds what this process set and loses nothing of the other's.
TEST_F(SideStoreTest, ARecordAnotherProcessSetsOnANewFileOutlivesTheBatch)
{
    const fs::path a = H("a");
    const sidestore::BatchScope batch;
    sidestore::Forget(m_host);
    sidestore::SetAttributes(a, 7, 2);  // an earlier file of the name, whatever its inode
    sidestore::WriteNow();

    sidestore::Created(a, 7);
    EXPECT_EQ(Describe(sidestore::Get(a, 7)), "- - -");
    AnotherProcessSetsAttributes(a, 7, 1);
    sidestore::SetCreationTime(a, 7, 5);
    sidestore::WriteNow();
    EXPECT_EQ(RowInFile(a), "7 1 5 -");
    EXPECT_EQ(Describe(sidestore::Get(a, 7)), "1 5 -");

    // The other process's record is of a newer file at the name: it stays as it is.
    sidestore::Created(a, 8);
    sidestore::SetCreationTime(a, 8, 6);
    AnotherProcessSetsAttributes(a, 9, 4);
    sidestore::WriteNow();
    EXPECT_EQ(RowInFile(a), "9 4 - -");
}

// A file the layer created without looking at it (inode 0): what is set on it by inode 0 joins its
// record, which the writer thread keeps back until the inode is learned; a record written before
// then (WriteNow) is bound to the file its path holds, or is not written when the path holds none.
TEST_F(SideStoreTest, ANewFilesRecordWaitsForItsInode)
{
    WriteHost("learned", "x");
    WriteHost("looked-up", "x");
    struct stat learned
    {
    }, lookedUp{};
    ASSERT_EQ(::stat(H("learned").c_str(), &learned), 0);
    ASSERT_EQ(::stat(H("looked-up").c_str(), &lookedUp), 0);
    const std::string inodeOf = std::to_string(learned.st_ino);
    for (const char* name : {"learned", "looked-up", "gone"})
    {
        sidestore::Forget(H(name));  // what a run before this one left
    }
    {
        const sidestore::BatchScope batch;
        for (const char* name : {"learned", "looked-up", "gone"})
        {
            sidestore::Created(H(name), 0);
            sidestore::SetAttributes(H(name), 0, 2);
            sidestore::SetCreationTime(H(name), 0, 99);
        }
        EXPECT_EQ(Describe(sidestore::Get(H("learned"), 0)), "2 99 -");
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        EXPECT_EQ(RowInFile(H("learned")), "");
        sidestore::Learned(H("learned"), learned.st_ino);
        EXPECT_EQ(Describe(sidestore::Get(H("learned"), learned.st_ino)), "2 99 -");
        EXPECT_EQ(Describe(sidestore::Get(H("learned"), learned.st_ino + 1)), "- - -");
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (RowInFile(H("learned")).empty() && std::chrono::steady_clock::now() < until)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(RowInFile(H("learned")), inodeOf + " 2 99 -");
        EXPECT_EQ(RowInFile(H("looked-up")), "");
    }
    EXPECT_EQ(RowInFile(H("looked-up")), std::to_string(lookedUp.st_ino) + " 2 99 -");
    EXPECT_EQ(RowInFile(H("gone")), "");
    // Once written, inode 0 still means the file at the path.
    EXPECT_EQ(Describe(sidestore::Get(H("learned"), 0)), "2 99 -");
    sidestore::SetAttributes(H("learned"), 0, 4);
    EXPECT_EQ(RowInFile(H("learned")), inodeOf + " 4 99 -");
}

// Outside a batch a record is in the file when the call returns; in one, within milliseconds, and
// when the last batch ends.
TEST_F(SideStoreTest, RecordsReachTheFileUnasked)
{
    sidestore::SetAttributes(H("now"), 3, 6);
    EXPECT_EQ(RowInFile(H("now")), "3 6 - -");
    {
        const sidestore::BatchScope outer;
        {
            const sidestore::BatchScope inner;
            sidestore::SetAttributes(H("b"), 3, 6);
        }
        sidestore::SetAttributes(H("c"), 3, 6);
    }
    EXPECT_EQ(RowInFile(H("b")), "3 6 - -");
    EXPECT_EQ(RowInFile(H("c")), "3 6 - -");
    const sidestore::BatchScope batch;
    sidestore::SetAttributes(H("a"), 3, 6);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (RowInFile(H("a")).empty() && std::chrono::steady_clock::now() < until)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(RowInFile(H("a")), "3 6 - -");
}

// An extraction's pattern over thousands of files while the writer thread writes batches beside
// it: each file made, given its time, read back and given attributes. What is read back is what
// was set, also for files whose record is being written at that moment, and the file ends with
// every row.
TEST_F(SideStoreTest, RecordsReadBackWhileTheirBatchIsWritten)
{
    constexpr int kFiles = 3000;
    {
        const sidestore::BatchScope batch;
        for (int i = 0; i < kFiles; ++i)
        {
            const fs::path file = H("x") / std::to_string(i);
            const auto inode = static_cast<ino_t>(i + 1);
            sidestore::Created(file, inode);
            sidestore::SetCreationTime(file, inode, 1000 + i);
            if (i % 500 == 0)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(12));  // a batch is due
            }
            ASSERT_EQ(Describe(sidestore::Get(file, inode)), "- " + std::to_string(1000 + i) + " -") << i;
            sidestore::SetAttributes(file, inode, FILE_ATTRIBUTE_HIDDEN);
            ASSERT_EQ(Describe(sidestore::Get(file, inode)), "2 " + std::to_string(1000 + i) + " -") << i;
        }
    }
    for (int i = 0; i < kFiles; i += 97)
    {
        EXPECT_EQ(RowInFile(H("x") / std::to_string(i)),
                  std::to_string(i + 1) + " 2 " + std::to_string(1000 + i) + " -");
    }
}

// Records of files deleted or replaced behind the layer's back go once as many records were
// written since as the store held; the records of files still there stay.
TEST_F(SideStoreTest, RecordsOfVanishedFilesAreSweptAway)
{
    WriteHost("keep", "x");
    WriteHost("gone", "x");
    WriteHost("replaced", "x");
    WriteHost("fresh", "x");
    auto inodeOf = [](const fs::path& path)
    {
        struct stat st
        {
        };
        return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    };
    {
        const sidestore::BatchScope batch;
        for (const char* name : {"keep", "gone", "replaced"})
        {
            sidestore::SetAttributes(H(name), inodeOf(H(name)), FILE_ATTRIBUTE_HIDDEN);
        }
        fs::remove(H("gone"));
        fs::rename(H("fresh"), H("replaced"));
        // Files extracted and deleted since, past the least a sweep waits for.
        for (int i = 0; i < 10000; ++i)
        {
            sidestore::SetCreationTime(H("extracted") / std::to_string(i), 1, 5);
        }
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((!RowInFile(H("extracted") / "9999").empty() || !RowInFile(H("gone")).empty() ||
            !RowInFile(H("replaced")).empty()) &&
           std::chrono::steady_clock::now() < until)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(RowInFile(H("extracted") / "9999"), "");
    EXPECT_EQ(RowInFile(H("gone")), "");
    EXPECT_EQ(RowInFile(H("replaced")), "");
    EXPECT_EQ(RowInFile(H("keep")), std::to_string(inodeOf(H("keep"))) + " 2 - -");
}

// Runs this program's test `child` in a new process on the same machine, with `argument` in its
// environment, through fork and exec as CreateProcess starts programs; its exit status.
int RunChild(const char* child, const std::u16string& argument)
{
    const std::string filter = std::string("--gtest_filter=SideStoreChild.") + child;
    const std::string value = winplatform::ToUtf8(argument);
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        setenv("ZT_TEST_KEEP_MACHINE", "1", 1);
        setenv("ZT_SIDESTORE_CHILD", value.c_str(), 1);
        execl("/proc/self/exe", "child", filter.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const FILETIME kCreation{0x12345678, 0x01D00000};
constexpr DWORD kAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

void SetTimeAndAttributes(const std::u16string& path)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(SetFileTime(file, &kCreation, nullptr, nullptr));
    CloseHandle(file);
    EXPECT_TRUE(SetFileAttributesW(path.c_str(), kAttributes));
}

void ExpectTimeAndAttributes(const std::u16string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(data.dwFileAttributes, kAttributes);
    EXPECT_EQ(data.ftCreationTime.dwLowDateTime, kCreation.dwLowDateTime);
    EXPECT_EQ(data.ftCreationTime.dwHighDateTime, kCreation.dwHighDateTime);
}

TEST_F(SideStoreTest, AProgramStartedLaterReadsWhatWasJustSet)
{
    WriteHost("f", "x");
    SetTimeAndAttributes(W(u"f"));
    EXPECT_EQ(RunChild("ExpectsTimeAndAttributes", W(u"f")), 0);
}

TEST_F(SideStoreTest, WhatAProgramSetIsThereOnceItHasExited)
{
    WriteHost("f", "x");
    ASSERT_EQ(RunChild("SetsTimeAndAttributes", W(u"f")), 0);
    ExpectTimeAndAttributes(W(u"f"));
}

// What an extraction's callbacks do with a file, ending with its last write time handed to the
// layer's closer.
const FILETIME kWritten{0x11111100, 0x01D10000};
constexpr int64_t kWrittenSeconds =
    static_cast<int64_t>(((uint64_t{0x01D10000} << 32) | 0x11111100) / 10000000) - 11644473600;

void ExtractWithTimes(const std::u16string& path)
{
    const int fd = _wopen(path.c_str(), _O_BINARY | _O_CREAT | _O_TRUNC | _O_WRONLY, _S_IREAD | _S_IWRITE);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(_write(fd, "x", 1), 1);
    ASSERT_EQ(_close(fd), 0);
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &kWritten));
    CloseHandle(file);
}

int64_t HostSeconds(const fs::path& path)
{
    struct stat st
    {
    };
    return ::stat(path.c_str(), &st) == 0 ? st.st_mtim.tv_sec : -1;
}

// The times handed over last are on the disk when the process forks, and when it exits in the
// middle of an extraction.
TEST_F(SideStoreTest, AProgramForkedOrEndedDuringAnExtractionLeavesTheTimesSet)
{
    {
        const sidestore::BatchScope batch;
        ExtractWithTimes(W(u"forked"));
        const pid_t pid = ::fork();
        if (pid == 0)
        {
            _exit(HostSeconds(H("forked")) == kWrittenSeconds ? 0 : 1);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ASSERT_EQ(RunChild("ExtractsAndExitsMidway", W(u"ended")), 0);
    EXPECT_EQ(HostSeconds(H("ended")), kWrittenSeconds);
}

// The children of the tests above; they do nothing when run on their own.
std::optional<std::u16string> ChildArgument()
{
    const char* value = std::getenv("ZT_SIDESTORE_CHILD");
    return value ? std::optional(winplatform::FromUtf8(value)) : std::nullopt;
}

TEST(SideStoreChild, ExpectsTimeAndAttributes)
{
    if (const auto path = ChildArgument())
    {
        ExpectTimeAndAttributes(*path);
    }
}

TEST(SideStoreChild, SetsTimeAndAttributes)
{
    if (const auto path = ChildArgument())
    {
        SetTimeAndAttributes(*path);
    }
}

TEST(SideStoreChild, ExtractsAndExitsMidway)
{
    if (const auto path = ChildArgument())
    {
        new sidestore::BatchScope;  // never ends: the process exits first
        ExtractWithTimes(*path);
        std::exit(0);
    }
}

}  // namespace
