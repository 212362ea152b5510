/*
 * Runs the retrying file calls against real files in the test folder and checks their return
 * value, the thread's last error, the files left behind and the wording of the debug log. SetUp
 * keeps a copy of the process-wide retry limits and opens the log; TearDown puts the limits back.
 * The tests provoke a failure with an open handle, a missing path, a full folder, a read-only
 * target or an abort request. Where the log matters, it is read after the calls under test have
 * finished.
 */
#include "toolbox/RetryingFilePrimitives.h"

#include <chrono>
#include <thread>

#include "toolbox/ToolboxTestSupport.h"

namespace
{

using namespace TavoToolbox;

// Counts the occurrences of a text.
size_t Count(const std::u16string& text, const std::u16string& what)
{
    // Matches do not overlap, since the search goes on behind the whole match. `what` must not be
    // empty, or the position would stop advancing.
    size_t count = 0;
    for (size_t at = text.find(what); at != std::u16string::npos; at = text.find(what, at + what.size()))
    {
        ++count;
    }
    return count;
}

class ToolboxFilePrimitives : public toolboxtest::ChannelTest
{
protected:
    void SetUp() override
    {
        ChannelTest::SetUp();
        // The limits belong to the whole process, so a test that shortens them would change the
        // tests after it without this copy.
        m_saved = GetRetryLimits();
        m_log = OpenLog();
        m_root = winplatform::WindowsPathFor(m_dir.Path());
    }
    void TearDown() override
    {
        GetRetryLimits() = m_saved;
        ChannelTest::TearDown();
    }

    // W gives the Windows form of a path for the calls under test, H the host form for the
    // standard library; both name the same file.
    std::u16string W(const char16_t* name) const { return m_root + u"\\" + name; }
    std::filesystem::path H(const char* name) const { return m_dir.Path() / name; }
    void Write(const char* name, const std::string& bytes) const
    {
        std::ofstream(H(name), std::ios::binary) << bytes;
    }

    RetryLimits m_saved;
    std::filesystem::path m_log;
    std::u16string m_root;
};

TEST_F(ToolboxFilePrimitives, DeleteWaitsForAHolderThatClosesAndEndsWithLastErrorZero)
{
    Write("held.txt", "data");
    const std::u16string path = W(u"held.txt");
    // Open without FILE_SHARE_DELETE: deleting fails with 32 until the handle goes.
    HANDLE held =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // The handle stays open for about 300 ms while attempts are 50 ms apart by default, so several
    // deletes fail before one succeeds. The log check below asks for just two, which leaves room
    // for a slow machine.
    std::thread closer(
        [held]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            CloseHandle(held);
        });
    const bool deleted = TavoDeleteFile(path.c_str());
    // Read before the join, because joining makes system calls of its own that may change the
    // thread's last error.
    const DWORD error = GetLastError();
    closer.join();
    EXPECT_TRUE(deleted);
    EXPECT_EQ(error, 0u);
    EXPECT_FALSE(std::filesystem::exists(H("held.txt")));
    const std::u16string log = CloseAndRead(m_log);
    EXPECT_GE(Count(log, u"DELETE FILE ATTEMPT FAILED: "), 2u);
    EXPECT_NE(log.find(u"\tGetLastError() returns: 32\r\n"), std::u16string::npos);
    // The attempt number in the log starts at 0, so this is the entry of the first failure.
    EXPECT_NE(log.find(u"\tTimeout value: 30.000000 seconds\r\n\tNumber of delete attempts: 0\r\n"),
              std::u16string::npos);
}

TEST_F(ToolboxFilePrimitives, ErrorsThatNoHolderCausesFailAtOnce)
{
    // None of the three errors provoked here is one that its call retries, so each call has to
    // give up after a single logged attempt and without a timeout message.
    EXPECT_FALSE(TavoDeleteFile(W(u"missing.txt").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(TavoCreateDirectory(W(u"no\\such\\parent").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(TavoCopyFile(W(u"missing.txt").c_str(), W(u"copy.txt").c_str(), false));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    const std::u16string log = CloseAndRead(m_log);
    EXPECT_EQ(Count(log, u"DELETE FILE ATTEMPT FAILED"), 1u);
    EXPECT_EQ(Count(log, u"CREATE DIRECTORY ATTEMPT FAILED"), 1u);
    EXPECT_EQ(Count(log, u"TavoCopyFileEx COPY FAILED...."), 1u);
    EXPECT_EQ(log.find(u"TIMEOUT"), std::u16string::npos);
}

TEST_F(ToolboxFilePrimitives, RemovingAFullFolderStopsAtTheLimits)
{
    std::filesystem::create_directory(H("full"));
    Write("full/file.txt", "x");
    // Three retries after the first attempt make the 4 attempts expected in the log. With 1 ms
    // pauses the 30 seconds cannot run out first.
    GetRetryLimits() = RetryLimits{3, 1, 30.0};
    EXPECT_FALSE(TavoRemoveDirectory(W(u"full").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
    // Now the time is the limit: 1000 retries of 20 ms would take some 20 seconds, but 0.05
    // seconds pass after a few of them.
    GetRetryLimits() = RetryLimits{1000, 20, 0.05};
    EXPECT_FALSE(TavoRemoveDirectory(W(u"full").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
    const std::u16string log = CloseAndRead(m_log);
    EXPECT_NE(
        log.find(u"REMOVE DIRECTORY FAILED: MAXIMUM NUMBER OF ATTEMPTS REACHED!!!\r\n\tNumber of removal "
                 u"attempts: 4\r\n"),
        std::u16string::npos);
    EXPECT_NE(
        log.find(u"REMOVE DIRECTORY FAILED: TIMEOUT REACHED!!!\r\n\tTimeout value: 0.050000 seconds\r\n"),
        std::u16string::npos);
    EXPECT_TRUE(std::filesystem::exists(H("full/file.txt")));
}

TEST_F(ToolboxFilePrimitives, CopyRetriesOverAReadOnlyTargetAndMoves)
{
    Write("source.txt", "new");
    Write("target.txt", "old");
    // The read-only attribute makes the first attempt fail with access denied. The retry succeeds
    // because the attribute is cleared in between.
    ASSERT_TRUE(SetFileAttributesW(W(u"target.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(TavoCopyFile(W(u"source.txt").c_str(), W(u"target.txt").c_str(), false));
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_EQ(toolboxtest::ReadBytes(H("target.txt")), "new");

    // Fail-if-exists is not a passing hold: no retry.
    EXPECT_FALSE(TavoCopyFile(W(u"source.txt").c_str(), W(u"target.txt").c_str(), true));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));

    EXPECT_TRUE(TavoCopyFileEx(W(u"source.txt").c_str(), W(u"moved.txt").c_str(), nullptr, nullptr, nullptr,
                               0, true));
    EXPECT_FALSE(std::filesystem::exists(H("source.txt")));
    EXPECT_EQ(toolboxtest::ReadBytes(H("moved.txt")), "new");
    const std::u16string log = CloseAndRead(m_log);
    // The move adds no failure, as its target does not exist yet.
    EXPECT_EQ(Count(log, u"TavoCopyFileEx COPY FAILED...."),
              2u);  // the read-only target, then fail-if-exists
}

TEST_F(ToolboxFilePrimitives, CopyProgressReportsAndCancelsOnAbort)
{
    // A total of zero counts as complete, which also avoids a division by zero for an empty file.
    EXPECT_EQ(CopyPercentage(0, 0), 100);
    EXPECT_EQ(CopyPercentage(200, 50), 25);
    EXPECT_EQ(CopyPercentage(0xFFFFFFFFull * 4, 0xFFFFFFFFull * 2), 50);
    // Multiplying this transferred size by 100 would overflow 64 bits. The exact share lies just
    // below one half, so cutting off its fraction would give 49 instead of the expected 50.
    EXPECT_EQ(CopyPercentage(~0ull, ~0ull / 2), 50);

    Write("big.bin", std::string(3 << 20, 'b'));
    const std::u16string target = W(u"big-copy.bin");
    EXPECT_TRUE(TavoCopyFileEx(W(u"big.bin").c_str(), target.c_str(), &CopyProgress,
                               const_cast<WCHAR*>(target.c_str()), nullptr, 0, false));
    LONG value = 0;
    LONG maximum = 0;
    GetProgress(&value, &maximum);
    EXPECT_EQ(value, 100);
    EXPECT_EQ(maximum, 100);

    // The request is made before the copy starts, so the progress routine finds it when the system
    // calls it and cancels. A cancelled CopyFileExW deletes its partial target, hence the check
    // that no file is left.
    RequestAbort();
    EXPECT_FALSE(TavoCopyFileEx(W(u"big.bin").c_str(), W(u"aborted.bin").c_str(), &CopyProgress,
                                const_cast<WCHAR*>(target.c_str()), nullptr, 0, false));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_REQUEST_ABORTED));
    EXPECT_FALSE(std::filesystem::exists(H("aborted.bin")));
}

}  // namespace
