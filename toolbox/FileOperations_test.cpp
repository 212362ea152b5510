/*
 * Runs the toolbox's file helpers against a real directory tree and checks what they leave on
 * disk, what they log and which error codes they raise. SetUp builds the same small tree for each
 * test; the helpers under test get Windows paths from W, while the checks mostly look at the same
 * files through std::filesystem paths from H. Expected failures go through CodeOf, which yields
 * the code of the raised error for comparison. Where the log matters, it must be opened before the
 * calls and closed before its text is searched.
 */
#include "toolbox/FileOperations.h"

#include <chrono>
#include <functional>
#include <thread>

#include "toolbox/RetryingFilePrimitives.h"
#include "toolbox/ToolboxTestSupport.h"

namespace
{

using namespace TavoToolbox;
namespace fs = std::filesystem;

using toolboxtest::CodeOf;

// A small tree on the machine:
//   src\a.txt (5 bytes)  src\b.dll (3)  src\ro.txt (2, read-only)
//   src\.cache\inner.txt (4)  src\sub\c.txt (6)  src\sub\deeper\d.txt (1)  src\lib.dll\e.dll (2)
class ToolboxFileOperations : public toolboxtest::ChannelTest
{
protected:
    // The base class runs first because the paths below are built from m_dir. The files add up to
    // 23 bytes (5 + 3 + 2 + 4 + 6 + 1 + 2), a total that several tests rely on, so a change here
    // must be carried over to them.
    void SetUp() override
    {
        ChannelTest::SetUp();
        // GetRetryLimits gives access to the live limits, which TearDown assigns back, so whatever
        // a test sets there does not reach the next one.
        m_saved = GetRetryLimits();
        m_root = winplatform::WindowsPathFor(m_dir.Path());
        fs::create_directories(H("src/.cache"));
        fs::create_directories(H("src/sub/deeper"));
        fs::create_directories(H("src/lib.dll"));
        Write("src/a.txt", "aaaaa");
        Write("src/b.dll", "bbb");
        Write("src/ro.txt", "ro");
        Write("src/.cache/inner.txt", "iiii");
        Write("src/sub/c.txt", "cccccc");
        Write("src/sub/deeper/d.txt", "d");
        Write("src/lib.dll/e.dll", "ee");
        // Set last, since a file that is already read-only could not be opened for writing. A
        // failure here stops the test before its body runs.
        ASSERT_TRUE(SetFileAttributesW(W(u"src\\ro.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    }
    void TearDown() override
    {
        GetRetryLimits() = m_saved;
        // Windows refuses to delete a read-only file, so the bit is dropped before the base class
        // takes over. The result is ignored because a test may have moved or erased the file.
        SetFileAttributesW(W(u"src\\ro.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
        ChannelTest::TearDown();
    }

    // Takes names with backslashes, for the toolbox and Win32 calls; H takes forward slashes, for
    // std::filesystem. Both start at the same folder, so W(u"src\\a.txt") and H("src/a.txt") are
    // one file.
    std::u16string W(const char16_t* name) const { return m_root + u"\\" + name; }
    fs::path H(const char* name) const { return m_dir.Path() / name; }
    void Write(const char* name, const std::string& bytes) const
    {
        std::ofstream(H(name), std::ios::binary) << bytes;
    }
    std::string Read(const char* name) const { return toolboxtest::ReadBytes(H(name)); }
    DWORD Attributes(const char16_t* name) const { return GetFileAttributesW(W(name).c_str()); }
    // Moves a file's last-write time by whole seconds.
    void Shift(const char16_t* name, int seconds) const
    {
        FILETIME time{};
        GetFileTime(W(name).c_str(), nullptr, nullptr, &time);
        // A FILETIME holds one 64-bit count of 100-nanosecond ticks in two halves, so they are
        // joined before the sum to let a carry pass from the low half to the high one.
        ULONGLONG value = (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
        // One second is 10,000,000 ticks. A negative shift turns into a huge unsigned number, and
        // the addition wraps round to the right result: -3600 takes off 36,000,000,000 ticks.
        value += static_cast<ULONGLONG>(static_cast<LONGLONG>(seconds) * 10000000LL);
        time.dwLowDateTime = static_cast<DWORD>(value);
        time.dwHighDateTime = static_cast<DWORD>(value >> 32);
        SetFileTime(W(name).c_str(), nullptr, nullptr, &time);
    }

    RetryLimits m_saved;
    std::u16string m_root;
};

TEST_F(ToolboxFileOperations, SizesOfFilesAndTrees)
{
    const fs::path log = OpenLog();
    // A size equal to the limit is returned as it is. A larger one is cut to the limit, so the
    // 5-byte file with limit 3 gives 3, and a warning goes to the log.
    EXPECT_EQ(TavoToolbox::GetFileSize(W(u"src\\a.txt").c_str(), 5), 5u);
    EXPECT_EQ(TavoToolbox::GetFileSize(W(u"src\\a.txt").c_str(), 3), 3u);
    // The dot-named folder counts like any other.
    EXPECT_EQ(GetDirectorySize(W(u"src").c_str(), ~0ull), 23u);
    // A trailing backslash is accepted, and the total of 23 is cut to the limit of 10.
    EXPECT_EQ(GetDirectorySize((W(u"src") + u"\\").c_str(), 10), 10u);
    // A path that names a file is told apart from one that names nothing: the first is NotFound,
    // the second a failed Windows call.
    EXPECT_EQ(CodeOf([&] { GetDirectorySize(W(u"src\\a.txt").c_str(), ~0ull); }), ErrorCodes::NotFound);
    EXPECT_EQ(CodeOf([&] { GetDirectorySize(W(u"nothing").c_str(), ~0ull); }),
              ErrorCodes::WindowsFunctionFailed);
    EXPECT_EQ(CodeOf([&] { TavoToolbox::GetFileSize(W(u"nothing").c_str(), 1); }),
              ErrorCodes::WindowsFunctionFailed);
    const std::u16string text = CloseAndRead(log);
    // The call whose limit equalled the size must have left no warning; the one with limit 3 must
    // have left the full text.
    EXPECT_EQ(toolboxtest::Narrow(text).find("Size: 5, Limit: 5"), std::string::npos);
    EXPECT_NE(
        text.find(
            u"WARNING: TavoToolbox: TavoToolbox::GetFileSize returning incorrect file size because size "
            u"exceeds specified limit. File: " +
            W(u"src\\a.txt") + u" Size: 5, Limit: 3"),
        std::u16string::npos);

    // 1572864 bytes are exactly 1.5 MB. With true the half is rounded up to 2, with false it is
    // dropped; one byte less than the half gives 1 even when rounding.
    EXPECT_EQ(ConvertFileSizeBytesToMB(1572864, true), 2u);
    EXPECT_EQ(ConvertFileSizeBytesToMB(1572864, false), 1u);
    EXPECT_EQ(ConvertFileSizeBytesToMB(1572863, true), 1u);
    EXPECT_EQ(ConvertFileSizeMBToBytes(3), 3145728u);
    // The largest count of megabytes that fits 32 bits still converts. The next one raises an
    // error instead of wrapping round to 0.
    EXPECT_EQ(ConvertFileSizeBytesToMB(0xFFFFFFFFull << 20, false), 0xFFFFFFFFu);
    EXPECT_EQ(CodeOf([&] { ConvertFileSizeBytesToMB(0x100000000ull << 20, false); }), ErrorCodes::Internal);
}

TEST_F(ToolboxFileOperations, CopyFilesTakesDotFoldersAndReadOnlyFiles)
{
    // The target does not exist yet, so the copy has to make it along with the folders below it.
    CopyFiles(W(u"src\\*.*").c_str(), W(u"dst").c_str(), nullptr, Recursive);
    EXPECT_EQ(Read("dst/a.txt"), "aaaaa");
    EXPECT_EQ(Read("dst/.cache/inner.txt"), "iiii");
    EXPECT_EQ(Read("dst/sub/deeper/d.txt"), "d");
    EXPECT_EQ(Read("dst/lib.dll/e.dll"), "ee");
    // A copied file is plain: the copy is marked for archiving, the read-only bit is gone.
    EXPECT_EQ(Attributes(u"dst\\ro.txt"), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_NE(Attributes(u"src\\ro.txt") & FILE_ATTRIBUTE_READONLY, 0u);

    // Only folders whose names match the pattern are entered.
    CopyFiles(W(u"src\\*.dll").c_str(), W(u"dlls").c_str(), nullptr, Recursive);
    EXPECT_TRUE(fs::exists(H("dlls/b.dll")));
    EXPECT_TRUE(fs::exists(H("dlls/lib.dll/e.dll")));
    EXPECT_FALSE(fs::exists(H("dlls/sub")));
    EXPECT_FALSE(fs::exists(H("dlls/a.txt")));
}

TEST_F(ToolboxFileOperations, CopyFilesFlags)
{
    // Each item in the target stands for one case: a.txt and b.dll clash with source files,
    // extra.txt and keep.bin have no counterpart in src, and folder.txt is a directory whose name
    // looks like a text file.
    fs::create_directories(H("dst"));
    Write("dst/a.txt", "older");
    Write("dst/b.dll", "newer");
    Write("dst/extra.txt", "stale");
    Write("dst/keep.bin", "keep");
    fs::create_directories(H("dst/folder.txt"));
    ASSERT_TRUE(SetFileAttributesW(W(u"dst\\a.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    // The target files were written only moments after the source files, so an hour in each
    // direction makes it certain which one is newer.
    Shift(u"dst\\a.txt", -3600);
    Shift(u"dst\\b.dll", 3600);

    const fs::path log = OpenLog();
    CopyFiles(W(u"src\\*.*").c_str(), W(u"dst").c_str(), nullptr, OnlyNewer);
    EXPECT_EQ(Read("dst/a.txt"), "aaaaa");  // older and read-only: overwritten
    EXPECT_EQ(Read("dst/b.dll"), "newer");  // newer: kept
    EXPECT_NE(CloseAndRead(log).find(u"Skipping copying file " + W(u"src\\b.dll") + u". File already exists"),
              std::u16string::npos);

    // Only files that match the copy pattern count as extra. With *.txt that is extra.txt;
    // keep.bin does not match, and folder.txt matches but is a directory, so both stay.
    CopyFiles(W(u"src\\*.txt").c_str(), W(u"dst").c_str(), nullptr, DeleteExtra);
    EXPECT_FALSE(fs::exists(H("dst/extra.txt")));
    EXPECT_TRUE(fs::exists(H("dst/keep.bin")));
    EXPECT_TRUE(fs::is_directory(H("dst/folder.txt")));

    // A new name for several files: the last one copied stays, and it is no extra file to delete.
    CopyFiles(W(u"src\\*.txt").c_str(), W(u"one").c_str(), u"all.txt", DeleteExtra);
    // Both a.txt and ro.txt are copied to the same name, so the text "ro" rests on ro.txt being
    // visited after a.txt.
    EXPECT_EQ(Read("one/all.txt"), "ro");
    EXPECT_EQ(std::distance(fs::directory_iterator(H("one")), fs::directory_iterator()), 1);

    // Nothing to copy: the target is still made; FailIfNone makes it an error.
    const fs::path errors = OpenLog("errors.log");
    CopyFiles(W(u"src\\*.none").c_str(), W(u"empty").c_str(), nullptr, 0);
    EXPECT_TRUE(fs::is_directory(H("empty")));
    // The code depends on the flags: with Recursive the empty result is NotFound, without it the
    // same pattern ends as a failed Windows call.
    EXPECT_EQ(
        CodeOf([&]
               { CopyFiles(W(u"src\\*.none").c_str(), W(u"e2").c_str(), nullptr, FailIfNone | Recursive); }),
        ErrorCodes::NotFound);
    EXPECT_EQ(CodeOf([&] { CopyFiles(W(u"src\\*.none").c_str(), W(u"e3").c_str(), nullptr, FailIfNone); }),
              ErrorCodes::WindowsFunctionFailed);
    // A missing source folder gives the same code as a folder without matches, so only the logged
    // texts checked below tell the two apart.
    EXPECT_EQ(
        CodeOf([&]
               { CopyFiles(W(u"gone\\*.*").c_str(), W(u"e4").c_str(), nullptr, FailIfNone | Recursive); }),
        ErrorCodes::NotFound);
    // The reports name what was missing.
    const std::string reports = toolboxtest::Narrow(CloseAndRead(errors));
    EXPECT_NE(reports.find("TavoToolbox::CopyFiles: No matching files were found."), std::string::npos);
    EXPECT_NE(reports.find("TavoToolbox::CopyFiles_recurse: The source directory does not exist."),
              std::string::npos);
}

TEST_F(ToolboxFileOperations, MoveDirectoryTakesTheWholeTree)
{
    MoveDirectory(W(u"src").c_str(), W(u"moved").c_str());
    EXPECT_FALSE(fs::exists(H("src")));
    EXPECT_EQ(Read("moved/.cache/inner.txt"), "iiii");
    EXPECT_EQ(Read("moved/ro.txt"), "ro");
    EXPECT_EQ(Read("moved/sub/deeper/d.txt"), "d");
    // The same 23 bytes as in src before the move, so no file was lost on the way.
    EXPECT_EQ(GetDirectorySize(W(u"moved").c_str(), ~0ull), 23u);

    // Into itself it would never end.
    EXPECT_EQ(CodeOf([&] { MoveDirectory(W(u"moved").c_str(), W(u"moved\\inner").c_str()); }),
              ErrorCodes::BadArgument);
    // The refusal has to come before anything is moved, so the tree is still complete in its old
    // place.
    EXPECT_TRUE(fs::exists(H("moved/a.txt")));
}

TEST_F(ToolboxFileOperations, EraseEmptiesDotFoldersAndWaitsForAHolder)
{
    EraseDirectoryContents(W(u"nothing").c_str(), true);  // no folder, nothing to do

    const std::u16string held = W(u"src\\sub\\c.txt");
    // The handle shares reading but not deletion, so c.txt cannot be deleted while it is open. The
    // thread closes it after 300 ms, and the erase has to keep trying until then.
    HANDLE handle =
        CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    std::thread closer(
        [handle]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            CloseHandle(handle);
        });
    // With false the folder itself stays and only its contents go, the read-only ro.txt among
    // them. With true, as further down, the folder is removed as well.
    EraseDirectoryContents(W(u"src").c_str(), false);
    closer.join();
    EXPECT_TRUE(fs::is_directory(H("src")));
    EXPECT_TRUE(fs::is_empty(H("src")));

    Write("src/again.txt", "x");
    EraseDirectoryContents(W(u"src").c_str(), true);
    EXPECT_FALSE(fs::exists(H("src")));
}

TEST_F(ToolboxFileOperations, RollbackNeverDeletesWhatWasThereBefore)
{
    fs::create_directories(H("app"));
    Write("app/user.txt", "mine");
    {
        // The recorder undoes what it has recorded when it goes out of scope, so the results are
        // checked after the closing brace.
        CreatedItemsRecorder recorder;
        CreateDirectoryRecurse(W(u"app\\new\\deep").c_str(), nullptr, &recorder);
        // Folders are recorded from the outermost inwards, each with a trailing backslash. The
        // folder app was there before and is not listed, so a rollback cannot touch it.
        EXPECT_EQ(recorder.Folders(),
                  (std::vector<std::u16string>{W(u"app\\new\\"), W(u"app\\new\\deep\\")}));
        // The target user.txt exists already, so this copy is not recorded. The next two make new
        // files and are.
        CopyFileIgnoreAttribs(W(u"src\\a.txt").c_str(), W(u"app\\user.txt").c_str(), false, &recorder, false);
        CopyFileIgnoreAttribs(W(u"src\\a.txt").c_str(), W(u"app\\new\\a.txt").c_str(), false, &recorder,
                              false);
        CopyFileIgnoreAttribs(W(u"src\\b.dll").c_str(), W(u"app\\new\\deep\\b.dll").c_str(), false, &recorder,
                              false);
        EXPECT_EQ(recorder.Files(),
                  (std::vector<std::u16string>{W(u"app\\new\\a.txt"), W(u"app\\new\\deep\\b.dll")}));
        // A file nobody recorded keeps its folder.
        Write("app/new/other.txt", "other");
    }
    // With b.dll deleted, deep is empty and goes too. The folder new still holds other.txt and
    // therefore stays, although it was recorded.
    EXPECT_TRUE(fs::exists(H("app/user.txt")));
    EXPECT_FALSE(fs::exists(H("app/new/a.txt")));
    EXPECT_FALSE(fs::exists(H("app/new/deep")));
    EXPECT_TRUE(fs::exists(H("app/new/other.txt")));

    {
        // A moved file is the only copy left: undoing the move must not delete it.
        CreatedItemsRecorder recorder;
        // The last argument turns the copy into a move, which is why src/a.txt is gone afterwards
        // and the recorder lists no file.
        CopyFileIgnoreAttribs(W(u"src\\a.txt").c_str(), W(u"app\\moved.txt").c_str(), false, &recorder, true);
        EXPECT_TRUE(recorder.Files().empty());
    }
    EXPECT_EQ(Read("app/moved.txt"), "aaaaa");
    EXPECT_FALSE(fs::exists(H("src/a.txt")));

    {
        CreatedItemsRecorder recorder;
        CreateDirectoryRecurse(W(u"app\\kept").c_str(), nullptr, &recorder);
        CreateDirectoryRecurse(W(u"app\\kept").c_str(), nullptr, &recorder);  // exists: nothing more recorded
        EXPECT_EQ(recorder.Folders().size(), 1u);
        // Without Commit the end of the scope would remove the folder again.
        recorder.Commit();
    }
    EXPECT_TRUE(fs::is_directory(H("app/kept")));
}

TEST_F(ToolboxFileOperations, AnAbortStopsACopy)
{
    Write("big.bin", std::string(3 << 20, 'b'));
    // The request is already pending when the copy starts, so the copy must raise Abort and leave
    // no partial target behind.
    RequestAbort();
    EXPECT_EQ(
        CodeOf(
            [&]
            { CopyFileIgnoreAttribs(W(u"big.bin").c_str(), W(u"copy.bin").c_str(), false, nullptr, false); }),
        ErrorCodes::Abort);
    EXPECT_FALSE(fs::exists(H("copy.bin")));
    // The request stays pending until it is cleared; the copies below would otherwise be stopped
    // too.
    ClearAbortRequest();
    // The same time as the source: skipped, and still counts as found.
    CopyFiles(W(u"src\\a.txt").c_str(), W(u"same").c_str(), nullptr, 0);
    // Both texts are five bytes long and the times are made equal below, so only the content can
    // show whether a second copy took place.
    Write("same/a.txt", "other");
    FILETIME time{};
    TavoToolbox::GetFileTime(W(u"src\\a.txt").c_str(), nullptr, nullptr, &time);
    TavoToolbox::SetFileTime(W(u"same\\a.txt").c_str(), nullptr, nullptr, &time);
    CopyFiles(W(u"src\\a.txt").c_str(), W(u"same").c_str(), nullptr, OnlyNewer | FailIfNone);
    EXPECT_EQ(Read("same/a.txt"), "other");
}

TEST_F(ToolboxFileOperations, CreateDirectoryRecurseRelabelsItsErrors)
{
    // A relative path is refused. The record that arrives carries string 9017 as its message and
    // the path in its user text, in place of the wording of the call that failed.
    EXPECT_EQ(CodeOf([] { CreateDirectoryRecurse(u"Tools\\App", nullptr, nullptr); }),
              ErrorCodes::WindowsFunctionFailed);
    const ErrorRecord error = toolboxtest::LastRaised();
    EXPECT_EQ(error.message, FormatToolboxString(9017));
    EXPECT_EQ(error.userText, u"Error creating directory \"Tools\\App\".");

    // A folder cannot be made below something that is a file, so the parent "plain" makes the call
    // fail.
    Write("plain", "file");
    EXPECT_EQ(CodeOf([&] { CreateDirectoryRecurse(W(u"plain\\below").c_str(), nullptr, nullptr); }),
              ErrorCodes::WindowsFunctionFailed);
}

// None of these folders exist: a resolution through the current folder could not even enter them.
TEST_F(ToolboxFileOperations, AppendPathResolvesAsTextOnly)
{
    // The current folder is read before and after the cases, because the resolution must not
    // change it for the rest of the process.
    WCHAR before[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, before);
    struct Case
    {
        const char16_t* full;
        const char16_t* append;
        const char16_t* expected;
    };
    const Case cases[] = {
        {u"C:\\app\\bin", u"..\\lib", u"C:\\app\\lib"},
        {u"C:\\app\\bin\\", u".\\x\\.\\y", u"C:\\app\\bin\\x\\y"},
        {u"C:\\app\\bin", u"D:\\other", u"D:\\other"},
        {u"C:\\app\\bin", u"\\root", u"C:\\root"},
        {u"C:\\app", u"..\\..\\..\\up", u"C:\\up"},
        {u"\\\\srv\\share\\dir", u"..\\x", u"\\\\srv\\share\\x"},
        {u"C:\\app", u"", u"C:\\app"},
    };
    for (const Case& c : cases)
    {
        // AppendPath writes its result over its first argument, so each case gets a fresh buffer
        // of MAX_PATH characters. The copy takes one character more than the length to include the
        // terminator.
        WCHAR full[MAX_PATH] = {};
        std::char_traits<WCHAR>::copy(full, c.full, std::char_traits<WCHAR>::length(c.full) + 1);
        AppendPath(full, c.append);
        EXPECT_EQ(std::u16string(full), c.expected) << toolboxtest::Narrow(c.append);
    }
    WCHAR after[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, after);
    EXPECT_EQ(std::u16string(after), std::u16string(before));

    WCHAR full[MAX_PATH] = u"C:\\app";
    EXPECT_EQ(CodeOf([&] { AppendPath(nullptr, u"x"); }), ErrorCodes::Internal);
    EXPECT_EQ(CodeOf([&] { AppendPath(full, nullptr); }), ErrorCodes::Internal);
    // 300 characters do not fit into MAX_PATH, which is 260. The call has to fail and leave the
    // buffer as it was, which the last check confirms.
    const std::u16string tooLong(300, u'x');
    EXPECT_EQ(CodeOf([&] { AppendPath(full, tooLong.c_str()); }), ErrorCodes::CRuntimeFailed);
    EXPECT_EQ(std::u16string(full), u"C:\\app");
}

TEST_F(ToolboxFileOperations, AttributesTimesAndTemporaryFiles)
{
    RemoveFileAttributes(W(u"src\\ro.txt").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(Attributes(u"src\\ro.txt") & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_EQ(CodeOf([&] { RemoveFileAttributes(W(u"nothing").c_str(), 1); }),
              ErrorCodes::WindowsFunctionFailed);

    // The two halves differ, so a mix-up of low and high would show when the time is read back.
    const FILETIME written{0x12345678, 0x01D00000};
    TavoToolbox::SetFileTime(W(u"src\\a.txt").c_str(), nullptr, nullptr, &written);
    FILETIME read{};
    TavoToolbox::GetFileTime(W(u"src\\a.txt").c_str(), nullptr, nullptr, &read);
    EXPECT_EQ(CompareFileTime(&read, &written), 0);
    EXPECT_EQ(CodeOf([&] { TavoToolbox::GetFileTime(W(u"nothing").c_str(), nullptr, nullptr, &read); }),
              ErrorCodes::WindowsFunctionFailed);

    std::u16string path;
    {
        TempFile temp;
        EXPECT_TRUE(temp.IsEmpty());
        // Once the path has been asked for, the file exists with 0 bytes, and asking again gives
        // the same path. CopyFrom then fills that same file with the 6 bytes of c.txt.
        path = temp.GetPath().GetString();
        EXPECT_EQ(std::u16string(temp.GetPath().GetString()), path);
        EXPECT_EQ(TavoToolbox::GetFileSize(path.c_str(), ~0ull), 0u);
        temp.CopyFrom(StrictPath(W(u"src\\sub\\c.txt").c_str(), 0));
        EXPECT_EQ(TavoToolbox::GetFileSize(path.c_str(), ~0ull), 6u);
    }
    // The end of the scope deleted the file, and Windows answers a query for a missing file with
    // this value.
    EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(ToolboxFileOperations, PermissionsForASharedFolder)
{
    const fs::path log = OpenLog();
    EXPECT_TRUE(SetPermissions(W(u"src")));
    // A missing folder is reported by the return value and a line in the log, not by a raised
    // error.
    EXPECT_FALSE(SetPermissions(W(u"nothing")));
    EXPECT_NE(
        CloseAndRead(log).find(u"SetPermissions: File not found for setting permissions: " + W(u"nothing")),
        std::u16string::npos);
    // Users may change the folder's contents, not its access list or owner.
    const std::u16string text = GetSharedFolderSecurityText();
    // In this security text FA is full access, AU the authenticated users and BA the built-in
    // administrators. OICI hands the entry down to files and folders below.
    EXPECT_EQ(text.find(u";FA;;;AU)"), std::u16string::npos);
    EXPECT_NE(text.find(u"(A;OICI;FA;;;BA)"), std::u16string::npos);
}

}  // namespace
