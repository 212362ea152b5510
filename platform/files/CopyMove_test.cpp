/*
 * Exercises the copy and move calls through their public Windows names and checks both the results
 * and the host files behind them. Each test writes its files into the fixture's folder on the
 * host, calls the layer with Windows paths, then reads back contents, attributes and the last
 * error. Copies are watched by one progress routine, whose behaviour is set through the structure
 * passed as its data pointer. Delayed moves are checked by the text they leave in the machine's
 * records.
 */
#include <gtest/gtest.h>

#include <vector>

#include "errhandlingapi.h"
#include "fileapi.h"
#include "files/FilesTestSupport.h"
#include "winbase.h"
#include "winerror.h"

using winplatform::Machine;

namespace
{

class FilesCopyMoveTest : public filestest::FolderTest
{
};

// What one copy reported, and how the routine is to answer. With `cancelFlag` set, the routine
// raises that flag and answers "continue", so the flag alone must stop the copy.
struct Progress
{
    std::vector<DWORD> reasons;
    std::vector<LONGLONG> transferred;
    DWORD answerAtChunk = PROGRESS_CONTINUE;
    size_t chunksBeforeAnswer = 0;
    BOOL* cancelFlag = nullptr;
};

DWORD WINAPI OnProgress(LARGE_INTEGER total, LARGE_INTEGER done, LARGE_INTEGER, LARGE_INTEGER, DWORD,
                        DWORD reason, HANDLE, HANDLE, LPVOID data)
{
    auto* p = static_cast<Progress*>(data);
    p->reasons.push_back(reason);
    p->transferred.push_back(done.QuadPart);
    EXPECT_LE(done.QuadPart, total.QuadPart);
    // The count includes the stream-switch report, which was stored just above. With
    // `chunksBeforeAnswer` at 1, the first chunk makes it 2, so the answer is already given there.
    if (reason == CALLBACK_CHUNK_FINISHED && p->transferred.size() > p->chunksBeforeAnswer)
    {
        if (p->cancelFlag)
        {
            *p->cancelFlag = TRUE;
            return PROGRESS_CONTINUE;
        }
        return p->answerAtChunk;
    }
    return PROGRESS_CONTINUE;
}

TEST_F(FilesCopyMoveTest, CopyReportsProgressAndKeepsAttributes)
{
    // Three blocks of 1 MiB and 5 bytes more, so the last block is a short one.
    const std::string big(3 * 1024 * 1024 + 5, 'z');
    WriteHost("src.bin", big);
    ASSERT_TRUE(SetFileAttributesW(W(u"src.bin").c_str(), FILE_ATTRIBUTE_HIDDEN));
    Progress progress;
    // The source is named in another case than it was written, so the look-up must ignore case.
    ASSERT_TRUE(CopyFileExW(W(u"SRC.bin").c_str(), W(u"dst.bin").c_str(), OnProgress, &progress, nullptr, 0));
    EXPECT_EQ(ReadHost("dst.bin"), big);
    ASSERT_GE(progress.reasons.size(), 3u);
    EXPECT_EQ(progress.reasons.front(), static_cast<DWORD>(CALLBACK_STREAM_SWITCH));
    EXPECT_EQ(progress.transferred.back(), static_cast<LONGLONG>(big.size()));
    // The copy adds the archive mark to what the source had.
    EXPECT_EQ(GetFileAttributesW(W(u"dst.bin").c_str()),
              static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
}

TEST_F(FilesCopyMoveTest, CopyErrorsAndCancellation)
{
    // One byte over two blocks, so a stop at the first chunk falls in the middle of the copy.
    WriteHost("src", std::string(2 * 1024 * 1024 + 1, 'a'));
    WriteHost("old", "old");
    EXPECT_FALSE(CopyFileExW(W(u"src").c_str(), W(u"old").c_str(), nullptr, nullptr, nullptr,
                             COPY_FILE_FAIL_IF_EXISTS));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    // The refusal must come before the target is opened for writing, which would have emptied it.
    EXPECT_EQ(ReadHost("old"), "old");
    EXPECT_FALSE(CopyFileExW(W(u"none").c_str(), W(u"x").c_str(), nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(CopyFileExW(W(u"src").c_str(), W(u"nofolder\\x").c_str(), nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    ASSERT_TRUE(SetFileAttributesW(W(u"old").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(CopyFileExW(W(u"src").c_str(), W(u"old").c_str(), nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    for (DWORD answer : {static_cast<DWORD>(PROGRESS_CANCEL), static_cast<DWORD>(PROGRESS_STOP)})
    {
        Progress progress;
        progress.answerAtChunk = answer;
        progress.chunksBeforeAnswer = 1;
        EXPECT_FALSE(CopyFileExW(W(u"src").c_str(), W(u"dst").c_str(), OnProgress, &progress, nullptr, 0));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_REQUEST_ABORTED));
        // A partly written target must not stay behind.
        EXPECT_FALSE(std::filesystem::exists(H("dst")));
    }
    BOOL cancel = FALSE;
    Progress progress;
    progress.cancelFlag = &cancel;
    EXPECT_FALSE(CopyFileExW(W(u"src").c_str(), W(u"dst").c_str(), OnProgress, &progress, &cancel, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_REQUEST_ABORTED));
    EXPECT_FALSE(std::filesystem::exists(H("dst")));
    // Quiet stops the reports, not the copy.
    Progress quiet;
    quiet.answerAtChunk = PROGRESS_QUIET;
    EXPECT_TRUE(CopyFileExW(W(u"src").c_str(), W(u"dst").c_str(), OnProgress, &quiet, nullptr, 0));
    // The stream switch and the first chunk, whose answer silences the rest; without it there
    // would be four reports.
    EXPECT_EQ(quiet.reasons.size(), 2u);
}

TEST_F(FilesCopyMoveTest, MovesRenameAndReplaceOnlyWhenAsked)
{
    WriteHost("a", "A");
    WriteHost("b", "B");
    std::filesystem::create_directories(H("dir"));
    EXPECT_FALSE(MoveFileExW(W(u"a").c_str(), W(u"b").c_str(), 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    ASSERT_TRUE(SetFileAttributesW(W(u"a").c_str(), FILE_ATTRIBUTE_SYSTEM));
    // The new name differs from the existing "b" only by case, so it must find and replace that
    // file; the host name stays "b", as the next line shows.
    EXPECT_TRUE(MoveFileExW(W(u"a").c_str(), W(u"B").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(ReadHost("b"), "A");
    EXPECT_FALSE(std::filesystem::exists(H("a")));
    // Unlike a copy, a move adds no archive mark.
    EXPECT_EQ(GetFileAttributesW(W(u"b").c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_SYSTEM));

    // A folder moves with what it holds, records included.
    WriteHost("dir/inner", "i");
    // The mark is recorded for a file inside the folder, so moving the folder must carry the
    // records below it along as well.
    ASSERT_TRUE(SetFileAttributesW(W(u"dir\\inner").c_str(), FILE_ATTRIBUTE_HIDDEN));
    EXPECT_TRUE(MoveFileWithProgressW(W(u"dir").c_str(), W(u"moved").c_str(), nullptr, nullptr, 0));
    EXPECT_EQ(GetFileAttributesW(W(u"moved\\inner").c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
    EXPECT_FALSE(MoveFileExW(W(u"missing").c_str(), W(u"x").c_str(), 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // A folder cannot go into itself.
    EXPECT_FALSE(MoveFileExW(W(u"moved").c_str(), W(u"moved\\inside").c_str(), 0));
}

TEST_F(FilesCopyMoveTest, DelayedMovesAreRecordedNotDone)
{
    WriteHost("locked.dll", "x");
    ASSERT_TRUE(MoveFileExW(W(u"locked.dll").c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    ASSERT_TRUE(MoveFileExW(W(u"locked.dll").c_str(), W(u"new.dll").c_str(),
                            MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING));
    // Both calls succeeded, yet nothing on disk may have changed.
    EXPECT_TRUE(std::filesystem::exists(H("locked.dll")));
    EXPECT_FALSE(std::filesystem::exists(H("new.dll")));
    std::ifstream in(Machine::Current().RecordsDir() / "movefile.log");
    std::stringstream text;
    text << in.rdbuf();
    const std::string log = text.str();
    EXPECT_NE(log.find(winplatform::ToUtf8(W(u"locked.dll")) + " -> (delete)"), std::string::npos) << log;
    EXPECT_NE(log.find(" -> " + winplatform::ToUtf8(W(u"new.dll"))), std::string::npos) << log;

    // Without administrator rights the same request must be refused; the setting is put back at
    // the end.
    Machine::Current().SetSetting("User", "IsAdmin", "0");
    EXPECT_FALSE(MoveFileExW(W(u"locked.dll").c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    Machine::Current().SetSetting("User", "IsAdmin", "1");
}

}  // namespace
