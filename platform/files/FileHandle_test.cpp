/*
 * Checks the Win32 file handle functions against files on the host: each test looks at the
 * returned value, at the last error and often at what the host really holds afterwards. The first
 * tests work through plain CreateFileW handles; the later ones repeat the work inside a
 * sidestore::BatchScope, where closing a file and setting its times may be finished by another
 * thread. There, Extract writes the files, the layer must report their final state at once, and
 * the host's own view is compared only after the scope has ended.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "errhandlingapi.h"
#include "fileapi.h"
#include "files/Closer.h"
#include "files/FilesTestSupport.h"
#include "files/SideStore.h"
#include "handleapi.h"
#include "winbase.h"
#include "wincrt_io.h"
#include "winerror.h"

using filestest::HandleCloser;

namespace
{

class FilesHandleTest : public filestest::FolderTest
{
protected:
    // Gives back an owned handle that the caller must close; failure is INVALID_HANDLE_VALUE, not
    // null. The flags argument carries FILE_ATTRIBUTE_ and FILE_FLAG_ bits together, as
    // CreateFileW takes both in one parameter.
    HANDLE Open(std::u16string_view name, DWORD access, DWORD share, DWORD disposition, DWORD flags = 0)
    {
        return CreateFileW(W(name).c_str(), access, share, nullptr, disposition, flags, nullptr);
    }
};

TEST_F(FilesHandleTest, DispositionsAsWindows)
{
    struct Case
    {
        DWORD disposition;
        bool exists;
        bool succeeds;
        // Checked on success as well: CREATE_ALWAYS and OPEN_ALWAYS succeed over an existing file
        // and still leave ERROR_ALREADY_EXISTS, which is how a caller learns that the file was
        // there before.
        DWORD lastError;
        const char* contentAfter;  // nullptr: no file
    };
    const Case cases[] = {
        {CREATE_NEW, false, true, 0, ""},
        {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
        {CREATE_ALWAYS, false, true, 0, ""},
        {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
        {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
        {OPEN_EXISTING, true, true, 0, "old"},
        {OPEN_ALWAYS, false, true, 0, ""},
        {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
        {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
        {TRUNCATE_EXISTING, true, true, 0, ""},
    };
    int i = 0;
    for (const Case& c : cases)
    {
        // Each row gets its own name, f0 to f9, so a file left by one row can't change what the
        // next one finds.
        const std::string name = "f" + std::to_string(i++);
        if (c.exists)
        {
            WriteHost(name, "old");
        }
        // A marker no row expects. A successful open must overwrite it with 0 or
        // ERROR_ALREADY_EXISTS; a call that left the last error alone would still show 12345.
        SetLastError(12345);
        // Write access is needed for the TRUNCATE_EXISTING rows, as Windows refuses to truncate
        // through a handle that can't write.
        HANDLE h = Open(winplatform::FromUtf8(name), GENERIC_READ | GENERIC_WRITE, 0, c.disposition);
        HandleCloser closer{h};
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.succeeds) << name;
        EXPECT_EQ(GetLastError(), c.lastError) << name;
        if (c.contentAfter)
        {
            EXPECT_EQ(ReadHost(name), c.contentAfter) << name;
        }
        else
        {
            // A failed open must not leave an empty file behind.
            EXPECT_FALSE(std::filesystem::exists(H(name))) << name;
        }
    }
    // A missing folder is 3, not 2.
    EXPECT_EQ(Open(u"nofolder\\x", GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    // The host would accept "|" in a name, so the layer has to refuse it by itself, and before
    // CREATE_ALWAYS makes anything.
    EXPECT_EQ(Open(u"bad|name", GENERIC_READ, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
}

// Follows one file through its sizes: 11 bytes written, a read from offset 6 returns the last 5,
// then the end is moved to offset 5 and only "hello" is left.
TEST_F(FilesHandleTest, ReadWriteSeekAndSize)
{
    HANDLE h = Open(u"data.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    HandleCloser closer{h};
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, "hello world", 11, &n, nullptr));
    EXPECT_EQ(n, 11u);
    EXPECT_EQ(SetFilePointer(h, 6, nullptr, FILE_BEGIN), 6u);
    char buffer[16] = {};
    ASSERT_TRUE(ReadFile(h, buffer, sizeof buffer, &n, nullptr));
    EXPECT_EQ(std::string(buffer, n), "world");
    ASSERT_TRUE(ReadFile(h, buffer, sizeof buffer, &n, nullptr));  // end of file: success, 0 bytes
    EXPECT_EQ(n, 0u);
    // Six back from the end of 11 bytes is 5. With no high part given, the distance counts as a
    // signed 32-bit number, so a negative one works.
    EXPECT_EQ(SetFilePointer(h, -6, nullptr, FILE_END), 5u);
    ASSERT_TRUE(SetEndOfFile(h));
    // Starts at a value other than 0 to prove that GetFileSize writes the high half even when the
    // size fits in the low one.
    DWORD high = 7;
    EXPECT_EQ(GetFileSize(h, &high), 5u);
    EXPECT_EQ(high, 0u);
    // The refused seek is told apart by its last error, because INVALID_SET_FILE_POINTER can also
    // be the low half of a valid position.
    EXPECT_EQ(SetFilePointer(h, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
    LARGE_INTEGER far;
    // An offset whose low half is 0 and whose high half is 5: any step that kept only 32 bits
    // would report 0. Seeking past the end is allowed and doesn't by itself make the file longer.
    far.QuadPart = 5ll << 32;
    LARGE_INTEGER at;
    ASSERT_TRUE(SetFilePointerEx(h, far, &at, FILE_BEGIN));
    EXPECT_EQ(at.QuadPart, 5ll << 32);
    ASSERT_TRUE(FlushFileBuffers(h));
    EXPECT_EQ(GetFileType(h), static_cast<DWORD>(FILE_TYPE_DISK));

    HANDLE reader = Open(u"data.bin", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    EXPECT_EQ(reader, INVALID_HANDLE_VALUE);  // the first handle shares nothing
    // A number that no open call returned must be refused as a handle, not looked up as something
    // else.
    EXPECT_FALSE(WriteFile(reinterpret_cast<HANDLE>(0x7777), "x", 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(FilesHandleTest, AccessRightsOfAHandleAreEnforced)
{
    WriteHost("f", "abc");
    HANDLE h = Open(u"f", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    HandleCloser closer{h};
    DWORD n = 0;
    EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // The position is still 0, so if this were let through it would empty the file; the content
    // check below would then fail.
    EXPECT_FALSE(SetEndOfFile(h));
    EXPECT_EQ(ReadHost("f"), "abc");
}

// Sharing is checked in both directions: the new access must be allowed by the share mode of the
// open handle, and the new share mode must allow the access that handle already has. In the fourth
// row the writer shares everything, yet the reader is refused because it shares only reading.
TEST_F(FilesHandleTest, ShareModesAreEnforcedBetweenHandles)
{
    WriteHost("f", "abc");
    struct Case
    {
        // Both opens name the same file, the first staying open during the second.
        DWORD firstAccess, firstShare, secondAccess, secondShare;
        bool secondOpens;
    };
    const Case cases[] = {
        {GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, true},
        {GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE, FILE_SHARE_READ, false},
        {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_WRITE, FILE_SHARE_READ, true},
        {GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_READ, FILE_SHARE_READ,
         false},  // must share write
        {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
         true},
        {GENERIC_WRITE, 0, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, false},
        {0, 0, GENERIC_READ, 0, true},  // an attribute-only open conflicts with nothing
        {GENERIC_READ, FILE_SHARE_READ, DELETE, FILE_SHARE_READ, false},
    };
    for (const Case& c : cases)
    {
        HANDLE first = Open(u"f", c.firstAccess, c.firstShare, OPEN_EXISTING);
        ASSERT_NE(first, INVALID_HANDLE_VALUE);
        // Both handles have to be gone before the next row: a writer left over from the row that
        // shares nothing would make the following GENERIC_READ open fail.
        HandleCloser a{first};
        HANDLE second = Open(u"f", c.secondAccess, c.secondShare, OPEN_EXISTING);
        HandleCloser b{second};
        EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.secondOpens) << c.firstAccess << "/" << c.secondAccess;
        if (!c.secondOpens)
        {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        }
    }
    // Closing the conflicting handle frees the file again.
    HANDLE exclusive = Open(u"f", GENERIC_READ, 0, OPEN_EXISTING);
    ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
    // The next open would be refused without this close, as this handle shares nothing.
    CloseHandle(exclusive);
    HANDLE again = Open(u"f", GENERIC_WRITE, 0, OPEN_EXISTING);
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    CloseHandle(again);
}

TEST_F(FilesHandleTest, DeletingAnOpenFileNeedsShareDelete)
{
    WriteHost("f", "abc");
    // Shares reading only. Deleting and renaming both count as delete access to the file, so both
    // must fail while this handle is open.
    HANDLE h = Open(u"f", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    EXPECT_FALSE(DeleteFileW(W(u"f").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(MoveFileExW(W(u"f").c_str(), W(u"g").c_str(), 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    CloseHandle(h);

    // With FILE_SHARE_DELETE the deletion is accepted while the handle is open. The name is
    // checked only after the close, the point at which Windows too has surely let go of it.
    h = Open(u"f", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING);
    EXPECT_TRUE(DeleteFileW(W(u"f").c_str()));
    CloseHandle(h);
    EXPECT_FALSE(std::filesystem::exists(H("f")));
}

// Root passes the host's permission checks, so the refusals have to come from the layer's own look
// at the READONLY attribute and not from a failing host call.
TEST_F(FilesHandleTest, ReadOnlyFilesRefuseWritesAndDeletionEvenForRoot)
{
    WriteHost("ro", "keep");
    ASSERT_TRUE(SetFileAttributesW(W(u"ro").c_str(), FILE_ATTRIBUTE_READONLY));
    // Exactly 0x1: the stored attributes take the place of the default ARCHIVE and are not added
    // to it.
    EXPECT_EQ(GetFileAttributesW(W(u"ro").c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    // Two of these dispositions would empty the file. The later check for "keep" shows that the
    // refusal comes before any truncation.
    for (DWORD disposition : {OPEN_EXISTING, CREATE_ALWAYS, TRUNCATE_EXISTING})
    {
        EXPECT_EQ(Open(u"ro", GENERIC_WRITE, 0, disposition), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
    EXPECT_FALSE(DeleteFileW(W(u"ro").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    HANDLE reader = Open(u"ro", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    CloseHandle(reader);
    EXPECT_EQ(ReadHost("ro"), "keep");
    // NORMAL is not among the bits that get stored, so this stores 0 and thereby clears READONLY;
    // DeleteFileW, which tests that bit before it unlinks, then goes through.
    ASSERT_TRUE(SetFileAttributesW(W(u"ro").c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(DeleteFileW(W(u"ro").c_str()));
}

TEST_F(FilesHandleTest, CreatedFilesGetTheirAttributesAndOverwritingHiddenNeedsThem)
{
    // ARCHIVE is added to the attributes asked for at creation: HIDDEN 0x2 becomes 0x22.
    HANDLE h = Open(u"hidden", GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN);
    CloseHandle(h);
    EXPECT_EQ(GetFileAttributesW(W(u"hidden").c_str()),
              static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    // Replacing a hidden file needs HIDDEN in the flags again; without it the call is refused
    // though nobody has the file open.
    EXPECT_EQ(Open(u"hidden", GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    h = Open(u"hidden", GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_HIDDEN);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    // A file replaced behind the layer's back does not inherit the old record.
    WriteHost("replacement", "new");
    // The name now leads to another inode. Records are looked up by path and inode together, so
    // the one kept for the old file no longer fits.
    std::filesystem::rename(H("replacement"), H("hidden"));
    EXPECT_EQ(GetFileAttributesW(W(u"hidden").c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
}

TEST_F(FilesHandleTest, DeleteOnCloseRemovesTheFile)
{
    HANDLE h = Open(u"temp", GENERIC_WRITE, 0, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The name must stay visible as long as the handle is open; removing it early would hide the
    // file from others who open it by name.
    EXPECT_TRUE(std::filesystem::exists(H("temp")));
    CloseHandle(h);
    EXPECT_FALSE(std::filesystem::exists(H("temp")));
}

TEST_F(FilesHandleTest, TimesRoundTripAndCreationTimeSurvivesRename)
{
    WriteHost("f", "abc");
    // FILE_WRITE_ATTRIBUTES is enough for SetFileTime, with no right to write data; GENERIC_READ
    // is there so that the times can be read back.
    HANDLE h =
        Open(u"f", GENERIC_READ | FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const FILETIME creation{0x12345678, 0x01D00000};
    const FILETIME write{0x11111100, 0x01D10000};
    // A null pointer leaves that time as it is, here the last access.
    ASSERT_TRUE(SetFileTime(h, &creation, nullptr, &write));
    FILETIME c{}, a{}, w{};
    ASSERT_TRUE(GetFileTime(h, &c, &a, &w));
    EXPECT_EQ(c.dwLowDateTime, creation.dwLowDateTime);
    EXPECT_EQ(c.dwHighDateTime, creation.dwHighDateTime);
    EXPECT_EQ(w.dwLowDateTime, write.dwLowDateTime);
    EXPECT_EQ(w.dwHighDateTime, write.dwHighDateTime);
    CloseHandle(h);
    // The host offers no call to set a file's birth time, so the creation time lives in the side
    // store and its record has to move to the new name with the file. Otherwise DescribeEntry
    // would fall back to the host's birth time.
    ASSERT_TRUE(MoveFileExW(W(u"f").c_str(), W(u"g").c_str(), 0));
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExW(W(u"g").c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(data.ftCreationTime.dwLowDateTime, creation.dwLowDateTime);
    EXPECT_EQ(data.ftLastWriteTime.dwHighDateTime, write.dwHighDateTime);
    EXPECT_EQ(data.nFileSizeLow, 3u);

    HANDLE reader = Open(u"g", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    // GENERIC_READ doesn't include the right to write attributes, so the times can't be set
    // through this handle.
    EXPECT_FALSE(SetFileTime(reader, &creation, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    CloseHandle(reader);
}

TEST_F(FilesHandleTest, FoldersOpenOnlyWithBackupSemantics)
{
    std::filesystem::create_directories(H("dir"));
    // A folder opened like a file is reported as access denied, not as missing, even for reading
    // alone.
    EXPECT_EQ(Open(u"dir", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    HANDLE h =
        Open(u"dir", FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const FILETIME t{0, 0x01D20000};
    EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &t));
    CloseHandle(h);
}

}  // namespace

namespace
{

// What a Windows program's extraction callbacks do with each file while FDICopy runs (a batch of
// the attributes store): make it through the run time, reopen it by name to set its times, set its
// attributes by name. The reopen and the attributes take what the layer knew at the close; the
// results must be those of the calls done the long way.
TEST_F(FilesHandleTest, ReopeningAFileJustClosedDuringAnExtraction)
{
    // Declared first and so destroyed last: the whole test, with the closing of its handles, runs
    // inside the batch.
    const winplatform::sidestore::BatchScope batch;
    const std::u16string name = W(u"new.dat");
    const int fd = _wopen(name.c_str(), _O_BINARY | _O_CREAT | _O_TRUNC | _O_WRONLY, _S_IREAD | _S_IWRITE);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(_write(fd, "data", 4), 4);
    ASSERT_EQ(_close(fd), 0);

    const FILETIME creation{0x12345678, 0x01D00000}, written{0x11111111, 0x01D10000};
    // Sharing nothing, this open can succeed only if the run time's descriptor no longer counts as
    // open.
    HANDLE file = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(SetFileTime(file, &creation, nullptr, &written));
    // A handle used for more than its times opens the file then.
    char buffer[8] = {};
    // The bytes must be those written before the close, so opening the file late must neither lose
    // nor truncate them.
    DWORD read = 0;
    EXPECT_TRUE(ReadFile(file, buffer, sizeof buffer, &read, nullptr));
    EXPECT_EQ(std::string(buffer, read), "data");
    // Share modes hold for it as for any handle.
    HandleCloser second{Open(u"new.dat", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING)};
    EXPECT_EQ(second.h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    CloseHandle(file);
    // Set by name after the close and after the times. The checks below make sure that this step
    // keeps the creation and write times set through the handle.
    EXPECT_TRUE(SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));

    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExW(name.c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(data.dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(data.ftCreationTime.dwHighDateTime, creation.dwHighDateTime);
    EXPECT_EQ(data.ftCreationTime.dwLowDateTime, creation.dwLowDateTime);
    EXPECT_EQ(data.ftLastWriteTime.dwHighDateTime, written.dwHighDateTime);
    EXPECT_EQ(data.nFileSizeLow, 4u);

    // A read-only file made through the run time refuses a reopen for writing.
    const std::u16string locked = W(u"locked.dat");
    // The permission given at creation binds later opens, not this descriptor, which is why it can
    // be opened for writing.
    ASSERT_EQ(_close(_wopen(locked.c_str(), _O_CREAT | _O_WRONLY, _S_IREAD)), 0);
    EXPECT_EQ(CreateFileW(locked.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    // Once the layer removed it, the name is looked up again.
    const std::u16string gone = W(u"gone.dat");
    ASSERT_EQ(_close(_wopen(gone.c_str(), _O_CREAT | _O_WRONLY, _S_IREAD | _S_IWRITE)), 0);
    ASSERT_TRUE(DeleteFileW(gone.c_str()));
    EXPECT_EQ(CreateFileW(gone.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // SetFileAttributesW asks JustClosed first and skips the lookup when it gets an answer. A
    // stale entry for the deleted name would make this return TRUE and store attributes for a file
    // that isn't there.
    EXPECT_FALSE(SetFileAttributesW(gone.c_str(), FILE_ATTRIBUTE_HIDDEN));
}

// The same callbacks' files are closed by a thread of the layer's own, which sets their times
// first. Every later look through the layer sees the file as the calls before left it.
class FilesExtractionTest : public FilesHandleTest
{
protected:
    // What the callbacks do with one file; the times are the last write's, when given.
    void Extract(const std::u16string& name, std::string_view data, const FILETIME* written)
    {
        const int fd =
            _wopen(name.c_str(), _O_BINARY | _O_CREAT | _O_TRUNC | _O_WRONLY, _S_IREAD | _S_IWRITE);
        // A failed ASSERT leaves only this function. A test that must not go on after it wraps the
        // call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_GE(fd, 0);
        ASSERT_EQ(_write(fd, data.data(), static_cast<unsigned>(data.size())), static_cast<int>(data.size()));
        ASSERT_EQ(_close(fd), 0);
        // Without times the file keeps those of its writing, which lie far after kWritten; the
        // tests use this to tell fresh times from stale ones.
        if (written)
        {
            HANDLE file = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(file, INVALID_HANDLE_VALUE);
            // Creation and last write get the same value; the last access is left alone.
            ASSERT_TRUE(SetFileTime(file, written, nullptr, written));
            ASSERT_TRUE(CloseHandle(file));
        }
    }

    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 1 and low 0 give 4294967296.
    static uint64_t Ticks(const FILETIME& t) { return (uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime; }
    // The last write time through the layer, on this thread or another.
    static uint64_t LastWrite(const std::u16string& name)
    {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        // EXPECT and not ASSERT, because ASSERT can't be used in a function that returns a value.
        // On failure the zeroed data gives 0 ticks.
        EXPECT_TRUE(GetFileAttributesExW(name.c_str(), GetFileExInfoStandard, &data));
        return Ticks(data.ftLastWriteTime);
    }
    // The host's own view, which only the end of the extraction settles.
    static int64_t HostSeconds(const std::filesystem::path& path)
    {
        struct stat st
        {
        };
        // Calls the host directly, so work the layer still has pending is not seen here.
        EXPECT_EQ(::stat(path.c_str(), &st), 0);
        return st.st_mtim.tv_sec;
    }
    static constexpr FILETIME kWritten{0x11111100, 0x01D10000};
    // Ticks of 100 ns since 1601 become seconds since 1970: 130885864456786176 / 10000000 is
    // 13088586445, with the fraction dropped, and minus 11644473600 that leaves 1444112845.
    static constexpr int64_t kWrittenSeconds =
        static_cast<int64_t>(((uint64_t{0x01D10000} << 32) | 0x11111100) / 10000000) - 11644473600;
};

TEST_F(FilesExtractionTest, TimesReadBackAtOnceAndReachTheDiskByTheEnd)
{
    {
        // The inner block ends the batch before the host is asked; inside it only the layer's
        // answers are certain.
        const winplatform::sidestore::BatchScope batch;
        Extract(W(u"a.dat"), "alpha", &kWritten);
        EXPECT_EQ(LastWrite(W(u"a.dat")), Ticks(kWritten));
        Extract(W(u"b.dat"), "beta", &kWritten);
        uint64_t seen = 0;
        // Another thread must get the same answer as the one that set the times. The join comes
        // before seen is read, so the two threads never touch it together.
        std::thread([&] { seen = LastWrite(W(u"b.dat")); }).join();
        EXPECT_EQ(seen, Ticks(kWritten));
        Extract(W(u"c.dat"), "gamma", &kWritten);
        WIN32_FIND_DATAW found{};
        // A search reports times by a different call than a lookup by name, and must know the new
        // ones just as well.
        const HANDLE find = FindFirstFileW(W(u"c.dat").c_str(), &found);
        ASSERT_NE(find, INVALID_HANDLE_VALUE);
        FindClose(find);
        EXPECT_EQ(Ticks(found.ftLastWriteTime), Ticks(kWritten));

        // The handle that set them reads them back, and reading opens its file.
        Extract(W(u"d.dat"), "delta", nullptr);
        HANDLE file = CreateFileW(W(u"d.dat").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &kWritten));
        FILETIME w{};
        EXPECT_TRUE(GetFileTime(file, nullptr, nullptr, &w));
        EXPECT_EQ(Ticks(w), Ticks(kWritten));
        char buffer[8] = {};
        DWORD read = 0;
        // Reading comes after the times were set and must not undo them: d.dat is checked on the
        // host with the others below.
        EXPECT_TRUE(ReadFile(file, buffer, sizeof buffer, &read, nullptr));
        EXPECT_EQ(std::string(buffer, read), "delta");
        CloseHandle(file);
    }
    for (const char* name : {"a.dat", "b.dat", "c.dat", "d.dat"})
    {
        EXPECT_EQ(HostSeconds(H(name)), kWrittenSeconds) << name;
    }
}

// The extraction's new files are made without a look at them; their records are bound to their
// inodes all the same: a file closed during the extraction, and one still open when it ends.
TEST_F(FilesExtractionTest, ANewFilesRecordsFindItAfterTheExtraction)
{
    const std::u16string open = W(u"open.dat");
    // Declared outside the block so that the descriptor outlives the batch.
    int fd = -1;
    {
        const winplatform::sidestore::BatchScope batch;
        Extract(W(u"closed.dat"), "data", &kWritten);
        EXPECT_TRUE(SetFileAttributesW(W(u"closed.dat").c_str(), FILE_ATTRIBUTE_HIDDEN));
        fd = _wopen(open.c_str(), _O_BINARY | _O_CREAT | _O_WRONLY, _S_IREAD | _S_IWRITE);
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(SetFileAttributesW(open.c_str(), FILE_ATTRIBUTE_SYSTEM));
    }
    EXPECT_EQ(_close(fd), 0);
    // HIDDEN alone, since SetFileAttributesW stores the bits as given. A record bound to the wrong
    // inode would not be found, and the answer would be ARCHIVE.
    EXPECT_EQ(GetFileAttributesW(W(u"closed.dat").c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(GetFileAttributesW(open.c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_SYSTEM));
    // Another file put in its place behind the layer's back does not inherit them.
    WriteHost("other.dat", "x");
    std::filesystem::rename(H("other.dat"), H("closed.dat"));
    EXPECT_EQ(GetFileAttributesW(W(u"closed.dat").c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
}

TEST_F(FilesExtractionTest, AFileJustClosedIsNoLongerOpen)
{
    const winplatform::sidestore::BatchScope batch;
    const std::u16string name = W(u"f.dat");
    ASSERT_NO_FATAL_FAILURE(Extract(name, "data", nullptr));
    // Reopened at once with a share mode that lets no writer in: the run time's open is gone.
    HANDLE reader =
        CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    // This open shares enough itself; it fails because the reader doesn't share writing.
    HandleCloser writer{Open(u"f.dat", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING)};
    EXPECT_EQ(writer.h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(DeleteFileW(name.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    CloseHandle(reader);
    // Opening for writing with nothing shared works only if no handle is left, so the refused
    // attempts above must not have stayed registered.
    HandleCloser again{Open(u"f.dat", GENERIC_WRITE, 0, OPEN_EXISTING)};
    EXPECT_NE(again.h, INVALID_HANDLE_VALUE);
}

TEST_F(FilesExtractionTest, ANameDeletedOrMadeAgainAtOnceGetsNoStaleTimes)
{
    {
        const winplatform::sidestore::BatchScope batch;
        // Deleted right after its times were handed over, and made anew without times.
        Extract(W(u"gone.dat"), "old", &kWritten);
        ASSERT_TRUE(DeleteFileW(W(u"gone.dat").c_str()));
        // The name must be gone at once, even if the closer has not yet dealt with the old file.
        EXPECT_EQ(GetFileAttributesW(W(u"gone.dat").c_str()), INVALID_FILE_ATTRIBUTES);
        Extract(W(u"gone.dat"), "new", nullptr);
        // Made again over itself: the truncating open waits for the first round's times.
        Extract(W(u"twice.dat"), "first", &kWritten);
        Extract(W(u"twice.dat"), "second", nullptr);
        // Moved right after: the times go with it.
        Extract(W(u"moved.dat"), "moved", &kWritten);
        ASSERT_TRUE(MoveFileExW(W(u"moved.dat").c_str(), W(u"there.dat").c_str(), 0));
    }
    // The content shows that the second round's file is the one that stayed.
    EXPECT_EQ(ReadHost("gone.dat"), "new");
    EXPECT_EQ(ReadHost("twice.dat"), "second");
    EXPECT_EQ(LastWrite(W(u"there.dat")), Ticks(kWritten));
    for (const char* name : {"gone.dat", "twice.dat"})
    {
        // Stale times would give exactly kWrittenSeconds, whereas files made just now are later by
        // far more than the hour of margin.
        EXPECT_GT(HostSeconds(H(name)), kWrittenSeconds + 3600) << name;
        EXPECT_GT(LastWrite(W(winplatform::FromUtf8(name))), Ticks(kWritten)) << name;
    }
}

// Nobody waits for the closer's work, so what fails is recorded: a descriptor that cannot set
// times (opened for its path only) names its file in the machine's records.
TEST_F(FilesExtractionTest, AFailureOfTheClosersWorkIsRecorded)
{
    WriteHost("stuck.dat", "x");
    const int fd = ::open(H("stuck.dat").c_str(), O_PATH | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // One second after the epoch, for access and write: a value the file can't have by chance, so
    // the last check can tell whether it was applied.
    winplatform::closer::SetTimes(fd, {{1, 0}, {1, 0}});
    winplatform::closer::Close(fd);
    // Waits until the queued work is done; the log may lack the line before that.
    winplatform::closer::Settle();
    std::ifstream log(winplatform::Machine::Current().RecordsDir() / "files.log");
    std::string line, last;
    // Only the last line counts, as the log may already hold earlier records.
    while (std::getline(log, line))
    {
        last = line;
    }
    EXPECT_EQ(last, "setting the times of " + H("stuck.dat").string() + " failed: Bad file descriptor");
    EXPECT_GT(HostSeconds(H("stuck.dat")), 1);
}

}  // namespace
