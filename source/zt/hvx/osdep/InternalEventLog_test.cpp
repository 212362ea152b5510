/*
 * Exercises the HTML ring log and the release-assert reporter end to end, on a drive C: that is a
 * host folder below WINMACHINE. The log tests append through the Windows path, then read the same
 * file through the host path and compare it byte for byte with golden files. The sizes they expect
 * follow one formula: 54 + 563 + 685 per row + 25 bytes. The reporter tests steer it through two
 * registry values and observe it through its return value, the recorded message boxes and the log
 * it writes. Each fixture resets its folder or registry values first, because both outlive a
 * single test.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Exceptions.h"
#include "ReleaseAssert.h"
#include "kernel/Utf.h"
#include "machine/Machine.h"
#include "windows.h"

using namespace zt::hvx;
using namespace zt::hvx::osdep;
namespace fs = std::filesystem;

namespace
{

fs::path HostC(const std::string& relative)
{
    return fs::path(std::getenv("WINMACHINE")) / "drive_c" / relative;
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Compares with testdata/golden/<name>; HVX_UPDATE_GOLDEN=1 rewrites the file instead.
void ExpectGolden(const fs::path& actual, const std::string& name)
{
    const fs::path golden = fs::path(HVX_GOLDEN_DIR) / name;
    const std::string bytes = ReadFile(actual);
    if (std::getenv("HVX_UPDATE_GOLDEN"))
    {
        // The temporary stream closes at the end of this statement, so the comparison below
        // already reads the rewritten file and passes.
        std::ofstream(golden, std::ios::binary) << bytes;
    }
    EXPECT_EQ(bytes, ReadFile(golden)) << name;
}

// 2024-03-05 07:04:09.123 UTC plus whole seconds.
AbsTime Moment(int32_t plusSeconds)
{
    return AbsTime::FromParts(3792467049LL + plusSeconds, 0) + AbsTime::FromDouble(0.123);
}

class HvxEventLog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Open keeps an existing log of the right size, so a file left by an earlier test would
        // change the counts expected here.
        fs::remove_all(HostC("logs"));
        fs::create_directories(HostC("logs"));
    }
    const DLLWString path{u"C:\\logs\\program.html"};
    fs::path Host() const { return HostC("logs/program.html"); }
};

TEST_F(HvxEventLog, FreshRingAndWrappingEntries)
{
    InternalEventLog log;
    log.Open(path, 3);
    // 54 + 563 + 3 * 685 + 25 = 2697: the file has its full size before the first entry.
    EXPECT_EQ(fs::file_size(Host()), 2697u);
    // An empty ring points at its last row, so that the first entry moves on to row 1.
    EXPECT_EQ(log.Current(), 3u);
    ExpectGolden(Host(), "fresh3.html");

    for (int i = 1; i <= 4; ++i)
    {
        const std::string message = "entry " + std::to_string(i);
        EXPECT_TRUE(log.Append(Moment(i), 1000, "source.cpp", 40 + i, message.c_str()));
    }
    // Count stops at the capacity while Current wraps: four entries in three rows give 3 and 1.
    EXPECT_EQ(log.Count(), 3u);
    EXPECT_EQ(log.Current(), 1u);  // the fourth rewrote row 1, which is highlighted; row 3 is white
    ExpectGolden(Host(), "four_entries.html");

    InternalEventLog reopened;
    reopened.Open(path, 3);  // same size: kept as it is
    EXPECT_EQ(reopened.Count(), 3u);
    EXPECT_EQ(reopened.Current(), 1u);
    ExpectGolden(Host(), "four_entries.html");
}

TEST_F(HvxEventLog, ResizingKeepsTheNewestRowsOldestFirst)
{
    {
        // The inner scope destroys this log before the file is opened again with another capacity.
        InternalEventLog log;
        log.Open(path, 3);
        for (int i = 1; i <= 4; ++i)
        {
            log.Append(Moment(i), 1000, "source.cpp", 40 + i, ("entry " + std::to_string(i)).c_str());
        }
    }
    InternalEventLog smaller;
    // The ring holds entry 4 in row 1, then entries 2 and 3. Shrinking to two rows drops entry 2
    // and puts the others in order of age.
    smaller.Open(path, 2);  // entries 3 and 4 stay, 4 last and highlighted
    EXPECT_EQ(smaller.Count(), 2u);
    EXPECT_EQ(smaller.Current(), 2u);
    ExpectGolden(Host(), "resized2.html");
    EXPECT_TRUE(smaller.Append(Moment(5), 1000, "source.cpp", 45, "entry 5"));
    // Both rows are taken and Current is 2, so entry 5 wraps to row 1.
    EXPECT_EQ(smaller.Current(), 1u);
}

TEST_F(HvxEventLog, CapacityZeroAndLongTexts)
{
    InternalEventLog empty;
    empty.Open(path, 0);
    // Without rows only the fixed parts remain: 54 + 563 + 25 = 642.
    EXPECT_EQ(fs::file_size(Host()), 642u);
    // Append reports success on an open log even when there is no row to write to.
    EXPECT_TRUE(empty.Append(Moment(0), 1000, "f.cpp", 1, "never written"));
    ExpectGolden(Host(), "capacity0.html");

    const DLLWString other(u"C:\\logs\\long.html");
    InternalEventLog log;
    log.Open(other, 1);
    // Texts of 300 and 260 characters, the minimum time and a negative line number all go into one
    // row of 685 bytes; the golden file fixes how they are fitted in.
    const std::string message(300, 'm');
    const std::string file(260, 'f');
    EXPECT_TRUE(log.Append(AbsTime::Minimum(), 123456789, file.c_str(), -1, message.c_str()));
    ExpectGolden(HostC("logs/long.html"), "long_message.html");
}

TEST_F(HvxEventLog, DamagedRecordsAreRebuiltNotTrusted)
{
    // The file starts with three lines of 18 bytes for count, current row and capacity, each with
    // its digits from the fifth byte. That gives offsets 4, 18 + 4 = 22 and 36 + 4 = 40. Offset
    // 2697 is the end of a three-row file, so the last case makes it too long.
    struct Damage
    {
        const char* what;
        size_t offset;
        std::string bytes;
    } damages[] = {
        {"count past capacity", 4, "7"},
        {"current past capacity", 22, "9"},
        {"no digits", 40, "x"},
        {"wrong size", 2697, "extra"},
    };
    for (const Damage& d : damages)
    {
        {
            InternalEventLog log;
            log.Open(path, 3);
            log.Append(Moment(1), 1000, "source.cpp", 41, "entry 1");
        }
        {
            // Opening for both input and output keeps the existing content, so only the bytes at
            // the offset change.
            std::fstream file(Host(), std::ios::in | std::ios::out | std::ios::binary);
            file.seekp(static_cast<std::streamoff>(d.offset));
            file << d.bytes;
        }
        InternalEventLog log;
        log.Open(path, 3);
        // Entry 1 is gone as well: a damaged log is replaced by a fresh one, not repaired.
        EXPECT_EQ(log.Count(), 0u) << d.what;
        EXPECT_EQ(log.Current(), 3u) << d.what;
        ExpectGolden(Host(), "fresh3.html");
        // The next case has to start from a missing file.
        fs::remove(Host());
    }
}

TEST_F(HvxEventLog, ClosedLogWritesNothing)
{
    InternalEventLog log;
    // Append on a log that was never opened returns false and does not throw.
    EXPECT_FALSE(log.Append(Moment(0), 1000, "f", 1, "m"));
    EXPECT_THROW(log.Open(DLLWString(u"C:\\no\\such\\folder\\x.html"), 3), PosixError);
}

class HvxReleaseAssert : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Velmora\\Common\\HVX Shared", 0, nullptr, 0,
                        KEY_ALL_ACCESS, nullptr, &m_key, nullptr);
        // Tests set these values in a registry that persists, so they are removed to bring back
        // the default behaviour.
        RegDeleteValueW(m_key, u"ShowReleaseAsserts");
        RegDeleteValueW(m_key, u"ReleaseAssertLogFileSize");
        unsetenv("WINMACHINE_ANSWERS");
    }
    void TearDown() override { RegCloseKey(m_key); }
    void Set(const char16_t* name, DWORD value)
    {
        RegSetValueExW(m_key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
    }
    static std::string Boxes()
    {
        // The record only grows, so callers remember its length and look at what was added after
        // it.
        return ReadFile(winplatform::Machine::Current().RecordsDir() / "messagebox.log");
    }
    static fs::path LogFile() { return HostC("ProgramData/Velmora/HVX/Error Logs/hvx_osdep_test.html"); }

    HKEY m_key = nullptr;
};

TEST_F(HvxReleaseAssert, ShowsNothingByDefaultAndOneBoxWhenAsked)
{
    const std::string before = Boxes();
    EXPECT_EQ(ReportReleaseAssert("x", "nothing", "f.cpp", 1), 0);
    // 7 is neither of the values the other tests use, 1 for a box and 2 for the log, and it
    // behaves like a missing value.
    Set(u"ShowReleaseAsserts", 7);
    EXPECT_EQ(ReportReleaseAssert("x", "nothing", "f.cpp", 1), 0);
    EXPECT_EQ(Boxes(), before);
    EXPECT_FALSE(fs::exists(LogFile()));

    Set(u"ShowReleaseAsserts", 1);
    EXPECT_EQ(ReportReleaseAssert("x", "the message", "file.cpp", 12), IDOK);
    const std::string added = Boxes().substr(before.size());
    // Each box takes one line of the record; line breaks inside its text are written as a
    // backslash and an n, which is why the patterns below escape them.
    EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), 1);
    // The module name depends on the test binary, so the text is matched in two pieces around it.
    EXPECT_NE(
        added.find("\tUnexpected Program Condition!\tAn unexpected condition occurred. Contact Velmora with "
                   "this information.\\n    Module: "),
        std::string::npos)
        << added;
    EXPECT_NE(
        added.find(":\\n    File: file.cpp\\n    Line: 12\\n\\n    Message: the message\\n\tOK\twarning"),
        std::string::npos)
        << added;
}

TEST_F(HvxReleaseAssert, LogsEntriesInTheMachinesProgramData)
{
    Set(u"ShowReleaseAsserts", 2);
    Set(u"ReleaseAssertLogFileSize", 5);
    ReportReleaseAssert("x", "first", "a.cpp", 1);
    ReportReleaseAssert("x", "second", "b.cpp", 2);
    const std::string log = ReadFile(LogFile());
    EXPECT_EQ(log.size(), 54u + 563 + 5 * 685 + 25);
    // Two entries in five rows: count 2, current row 2, capacity 5.
    EXPECT_EQ(log.substr(0, 54), "<!--2         -->\n<!--2         -->\n<!--5         -->\n");
    EXPECT_NE(log.find("first"), std::string::npos);
    EXPECT_NE(log.find("<a name=\"X\"></a>"), std::string::npos);
}

// Without a common application-data folder the path lookup itself reports; that report must not
// try to log (it would build the path again, without end). In a process of its own, as the log is
// made once per process.
void ReportWithoutProgramData()
{
    GetFileAttributesW(u"C:\\Windows");  // the machine's standard folders exist from here on
    fs::remove_all(HostC("ProgramData"));
    ReportReleaseAssert("x", "outer", "a.cpp", 1);
    WCHAR temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // substr(3) cuts off "C:\", which HostC supplies itself. The temp path ends in a backslash, so
    // the folder name follows directly.
    std::string host =
        winplatform::ToUtf8(temp).substr(3) + "Velmora Common App Data/HVX/Error Logs/hvx_osdep_test.html";
    for (char& c : host)
    {
        c = c == '\\' ? '/' : c;
    }
    const std::string log = ReadFile(HostC(host));
    // A count of 1 shows that only the outer report reached the log, although the path lookup made
    // a report of its own.
    const bool oneEntry = log.substr(0, 18) == "<!--1         -->\n";
    const bool outerLogged = log.find("outer") != std::string::npos;
    const bool innerLogged = log.find("failed to get common appdata") != std::string::npos;
    _exit(oneEntry && outerLogged && !innerLogged ? 0 : 1);  // no exit handlers in the child
}

TEST_F(HvxReleaseAssert, ReportWhileFindingTheLogPathIsNotLogged)
{
    Set(u"ShowReleaseAsserts", 2);
    // This style starts the test binary again for the child, so no log made by an earlier test
    // exists in that process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ReportWithoutProgramData(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
