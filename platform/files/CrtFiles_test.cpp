/*
 * Exercises the file layer's run-time calls (descriptors, folders, full paths, temporary names)
 * along with ANSI names and symbolic links, on a real host folder. Most tests act on one side and
 * check on the other: W() builds the Windows path handed to the layer, while H(), ReadHost and
 * WriteHost reach the same entry directly on the host. Failures are checked by return value and by
 * errno or the last error. TMP, the code page and the administrator setting outlive a single call,
 * so the tests that change them put them back at their end.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "errhandlingapi.h"
#include "fileapi.h"
#include "files/FilesTestSupport.h"
#include "files/SideStore.h"
#include "processenv.h"
#include "wincrt_io.h"
#include "winerror.h"

using winplatform::FromUtf8;
using winplatform::ToUtf8;

namespace
{

class FilesCrtTest : public filestest::FolderTest
{
};

TEST_F(FilesCrtTest, DescriptorsWriteSeekAndReadBinaryBytes)
{
    // Binary mode keeps "\n" a single byte, so the counts and offsets below are those of the host
    // file.
    const std::u16string name = W(u"data.bin");
    const int out = _wopen(name.c_str(), _O_BINARY | _O_WRONLY | _O_CREAT | _O_TRUNC, _S_IREAD | _S_IWRITE);
    ASSERT_GE(out, 0);
    EXPECT_EQ(_write(out, "hello\nworld", 11), 11);
    // Moving back to offset 2 overwrites in place: "hello" becomes "heLLo" and the bytes after it
    // stay.
    EXPECT_EQ(_lseek(out, 2, SEEK_SET), 2);
    EXPECT_EQ(_write(out, "LL", 2), 2);
    EXPECT_EQ(_close(out), 0);
    EXPECT_EQ(ReadHost("data.bin"), "heLLo\nworld");

    const int io = _wopen(name.c_str(), _O_BINARY | _O_RDWR);
    ASSERT_GE(io, 0);
    char buffer[16] = {};
    // The file has 11 bytes, so five before the end is offset 6, the "w" of "world".
    EXPECT_EQ(_lseek(io, -5, SEEK_END), 6);
    // Sixteen bytes are asked for and the five left are returned; the zeroed buffer supplies the
    // terminator for the comparison.
    EXPECT_EQ(_read(io, buffer, sizeof buffer), 5);
    EXPECT_STREQ(buffer, "world");
    // At the end of the file a read gives 0, which is not an error.
    EXPECT_EQ(_read(io, buffer, sizeof buffer), 0);
    // Opened with the run time's sharing (read and write, not delete), as on Windows.
    EXPECT_FALSE(DeleteFileW(name.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(_close(io), 0);
    // Cleared first, so EBADF can only come from closing the descriptor a second time.
    errno = 0;
    EXPECT_EQ(_close(io), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(_read(io, buffer, 1), -1);
    // The same delete succeeds once the descriptor, and its sharing, is gone.
    EXPECT_TRUE(DeleteFileW(name.c_str()));
}

TEST_F(FilesCrtTest, OpenFailuresSetTheRunTimesErrno)
{
    WriteHost("exists.txt", "x");
    WriteHost("locked.txt", "x");
    // The read-only mark is set through the layer, as the opens below have to respect it.
    ASSERT_TRUE(SetFileAttributesW(W(u"locked.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    std::filesystem::create_directories(H("folder"));
    // The last three rows are contradictory or invalid arguments: both access modes, both
    // translation modes, and a pmode bit beyond _S_IREAD and _S_IWRITE. They give EINVAL whether
    // or not the file exists. _O_TRUNC on locked.txt is refused even with _O_RDONLY, because
    // emptying the file changes it.
    struct Case
    {
        const char16_t* name;
        int flags;
        int pmode;
        int error;
    } cases[] = {
        {u"missing.txt", _O_BINARY | _O_RDONLY, 0, ENOENT},
        {u"nofolder\\new.txt", _O_BINARY | _O_WRONLY | _O_CREAT, _S_IWRITE, ENOENT},
        {u"exists.txt", _O_BINARY | _O_WRONLY | _O_CREAT | _O_EXCL, _S_IWRITE, EEXIST},
        {u"folder", _O_BINARY | _O_RDONLY, 0, EACCES},
        {u"locked.txt", _O_BINARY | _O_WRONLY, 0, EACCES},
        {u"locked.txt", _O_BINARY | _O_RDONLY | _O_TRUNC, 0, EACCES},
        {u"exists.txt", _O_WRONLY | _O_RDWR, 0, EINVAL},
        {u"exists.txt", _O_BINARY | _O_TEXT, 0, EINVAL},
        {u"new.txt", _O_BINARY | _O_CREAT | _O_WRONLY, 0x1000, EINVAL},
    };
    for (const Case& c : cases)
    {
        // Reset for each row, or the previous row's error could pass for this one's.
        errno = 0;
        EXPECT_EQ(_wopen(W(c.name).c_str(), c.flags, c.pmode), -1) << ToUtf8(c.name);
        EXPECT_EQ(errno, c.error) << ToUtf8(c.name) << " flags " << c.flags;
    }
    errno = 0;
    EXPECT_EQ(_wopen(nullptr, _O_RDONLY), -1);
    EXPECT_EQ(errno, EINVAL);
    // A read-only file still opens for reading.
    const int fd = _wopen(W(u"locked.txt").c_str(), _O_BINARY | _O_RDONLY);
    EXPECT_GE(fd, 0);
    _close(fd);
}

// A name to be created is looked up in the folder's listing the layer keeps: a name there in
// another case is that entry, and one the listing missed (made behind the layer's back within the
// folder's time stamp) is opened, not replaced.
TEST_F(FilesCrtTest, CreatingOpensWhatIsThereWhateverTheListingSays)
{
    // Without _O_TRUNC, an existing file keeps the bytes that are not written over, which is how
    // the test tells opening from replacing.
    const int flags = _O_BINARY | _O_WRONLY | _O_CREAT;
    // Writes one byte at the start of the file. ASSERT_GE leaves only the lambda, so the test goes
    // on after a failed open.
    const auto writeThrough = [&](std::u16string_view name, const char* text)
    {
        const int fd = _wopen(W(name).c_str(), flags, _S_IREAD | _S_IWRITE);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(_write(fd, text, 1), 1);
        EXPECT_EQ(_close(fd), 0);
    };
    writeThrough(u"Data.TXT", "a");
    writeThrough(u"data.txt", "b");
    // Both writes reached one entry, which keeps the spelling it was created with.
    EXPECT_EQ(ReadHost("Data.TXT"), "b");
    EXPECT_FALSE(std::filesystem::exists(H("data.txt")));

    // The host adds a file and the folder's time is put back: the listing still looks current.
    struct stat folder;
    // The times have to be read before the host adds its file, since that write moves the folder's
    // modification time.
    ASSERT_EQ(::stat(m_host.c_str(), &folder), 0);
    WriteHost("late.txt", "xyz");
    // The order utimensat expects is access time, then modification time.
    const timespec times[2] = {folder.st_atim, folder.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, m_host.c_str(), times, 0), 0);
    // The hidden mark is checked again after the write, when a replaced file would have lost it.
    ASSERT_TRUE(SetFileAttributesW(W(u"late.txt").c_str(), FILE_ATTRIBUTE_HIDDEN));
    writeThrough(u"late.txt", "L");
    // One byte over "xyz" gives "Lyz"; a new or emptied file would hold just "L".
    EXPECT_EQ(ReadHost("late.txt"), "Lyz");
    EXPECT_EQ(GetFileAttributesW(W(u"late.txt").c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
    // With _O_EXCL the existing file makes the open fail instead of being opened.
    const int exclusive = _wopen(W(u"late.txt").c_str(), flags | _O_EXCL, _S_IREAD | _S_IWRITE);
    EXPECT_EQ(exclusive, -1);
    EXPECT_EQ(errno, EEXIST);
}

TEST_F(FilesCrtTest, DuringAnExtractionNamesMadeBehindTheLayerAreSeenWithinTenMilliseconds)
{
    const auto writeThrough = [&](std::u16string_view name, const char* text)
    {
        const int fd = _wopen(W(name).c_str(), _O_BINARY | _O_WRONLY | _O_CREAT, _S_IREAD | _S_IWRITE);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(_write(fd, text, 1), 1);
        EXPECT_EQ(_close(fd), 0);
    };
    {
        // The batch lasts until the closing brace, so the writes after the block run outside it.
        const winplatform::sidestore::BatchScope batch;
        for (const char16_t* name : {u"a.txt", u"b.txt", u"c.txt"})
        {
            writeThrough(name, "x");
        }
        // Another process makes a name and renames one; the layer's next create changes the folder
        // after them, so its change time alone no longer tells.
        WriteHost("Host.TXT", "hh");
        // This frees the name b.txt, which the layer itself created, so B.txt below has to become
        // a new file and not match the old entry.
        std::filesystem::rename(H("b.txt"), H("Moved.TXT"));
        writeThrough(u"d.txt", "x");
        // One millisecond more than the ten the layer may go without looking at the folder again.
        std::this_thread::sleep_for(std::chrono::milliseconds(11));
        // Each name must find the entry made on the host: "hh" becomes "Hh", and the "x" in
        // Moved.TXT becomes "M".
        writeThrough(u"host.txt", "H");
        writeThrough(u"moved.txt", "M");
        writeThrough(u"B.txt", "B");
        EXPECT_EQ(ReadHost("Host.TXT"), "Hh");
        EXPECT_EQ(ReadHost("Moved.TXT"), "M");
        EXPECT_EQ(ReadHost("B.txt"), "B");
        // A lower-case entry here would mean the layer had made a second file beside the host's
        // one.
        EXPECT_FALSE(std::filesystem::exists(H("host.txt")));
        EXPECT_FALSE(std::filesystem::exists(H("moved.txt")));
    }
    // Outside an extraction the folder is looked at for each new name (the change time stamped
    // here, as a coarse file-system clock may not have ticked since the layer's last create).
    WriteHost("Plain.TXT", "pp");
    // UTIME_OMIT leaves the access time alone; the modification time goes to a moment in 2033, so
    // it differs from the one the layer last saw.
    const timespec later[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, m_host.c_str(), later, 0), 0);
    // There is no wait this time: outside the batch the changed folder must be noticed at once.
    writeThrough(u"plain.txt", "P");
    EXPECT_EQ(ReadHost("Plain.TXT"), "Pp");
    EXPECT_FALSE(std::filesystem::exists(H("plain.txt")));
}

TEST_F(FilesCrtTest, CreatedWithReadPermissionOnlyIsReadOnly)
{
    // Leaving out _S_IWRITE is what asks for the read-only mark, checked below through the file's
    // attributes.
    const int fd = _wopen(W(u"ro.txt").c_str(), _O_BINARY | _O_WRONLY | _O_CREAT, _S_IREAD);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(_write(fd, "x", 1), 1);  // the creating descriptor may still write
    _close(fd);
    EXPECT_TRUE(GetFileAttributesW(W(u"ro.txt").c_str()) & FILE_ATTRIBUTE_READONLY);
}

TEST_F(FilesCrtTest, FoldersMadeAndRemovedWithErrno)
{
    EXPECT_EQ(_wmkdir(W(u"a").c_str()), 0);
    errno = 0;
    EXPECT_EQ(_wmkdir(W(u"a").c_str()), -1);
    EXPECT_EQ(errno, EEXIST);
    errno = 0;
    // Only the last part of a path is made, so the missing parent x gives ENOENT.
    EXPECT_EQ(_wmkdir(W(u"x\\y").c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
    // The file keeps the folder from being removed; once the host deletes it, the same call
    // succeeds.
    WriteHost("a/f.txt", "x");
    errno = 0;
    EXPECT_EQ(_wrmdir(W(u"a").c_str()), -1);
    EXPECT_EQ(errno, ENOTEMPTY);
    std::filesystem::remove(H("a/f.txt"));
    EXPECT_EQ(_wrmdir(W(u"a").c_str()), 0);
    errno = 0;
    EXPECT_EQ(_wrmdir(W(u"a").c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    // A drive's root is refused as such, with EACCES and not ENOTEMPTY.
    EXPECT_EQ(_wrmdir(u"C:\\"), -1);
    EXPECT_EQ(errno, EACCES);
}

TEST_F(FilesCrtTest, FullPathsResolveAgainstTheCurrentFolderAndRefuseASmallBuffer)
{
    // A folder that is already there will do, as only its path matters here.
    ASSERT_TRUE(CreateDirectoryW(u"C:\\Full", nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    ASSERT_TRUE(SetCurrentDirectoryW(u"C:\\Full"));
    WCHAR buffer[MAX_PATH];
    // The parts are resolved as text, without the test making sub or D:\a. A leading backslash
    // keeps the current drive but drops \Full, and forward slashes turn into backslashes. An empty
    // or null name gives the current folder itself.
    const struct
    {
        const WCHAR* relative;
        std::u16string full;
    } cases[] = {
        {u"sub\\..\\x.txt", u"C:\\Full\\x.txt"},
        {u"\\Other/dir", u"C:\\Other\\dir"},
        {u"D:\\a\\.\\b", u"D:\\a\\b"},
        {u"", u"C:\\Full"},
        {nullptr, u"C:\\Full"},
    };
    for (const auto& c : cases)
    {
        ASSERT_EQ(_wfullpath(buffer, c.relative, MAX_PATH), buffer);
        EXPECT_TRUE(std::u16string(buffer) == c.full);
        // With a null buffer the function allocates the result whatever the size says, and the
        // caller must free it.
        WCHAR* allocated = _wfullpath(nullptr, c.relative, 0);
        ASSERT_NE(allocated, nullptr);
        EXPECT_TRUE(std::u16string(allocated) == c.full);
        free(allocated);
    }
    // The full path takes 24 characters and a terminator, too many for 8. The "k" shows that a
    // refused call leaves the buffer untouched.
    WCHAR small[8] = {u'k', 0};
    errno = 0;
    EXPECT_EQ(_wfullpath(small, u"long enough name", 8), nullptr);
    EXPECT_EQ(errno, ERANGE);
    EXPECT_EQ(small[0], u'k');
    errno = 0;
    // A size of zero with a buffer is a bad argument, so it gives EINVAL and not ERANGE.
    EXPECT_EQ(_wfullpath(small, u"x", 0), nullptr);
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(FilesCrtTest, TempNamesLookAtTmpBeforeTheFolderArgument)
{
    // Both folders exist, so the first row is decided by the order of the search and not by which
    // one is there.
    std::filesystem::create_directories(H("tmp"));
    std::filesystem::create_directories(H("dir"));
    WCHAR saved[1024] = {};
    GetEnvironmentVariableW(u"TMP", saved, 1024);
    struct Case
    {
        const char16_t* tmp;  // null: unset
        const char16_t* dir;
        std::u16string expectedFolder;
    } cases[] = {
        {u"tmp", u"dir", W(u"tmp\\")},
        {u"missing", u"dir", W(u"dir\\")},
        {nullptr, u"dir", W(u"dir\\")},
    };
    for (const Case& c : cases)
    {
        // The temporary string from W() lives until the end of this full expression, so the
        // pointer holds for the call.
        SetEnvironmentVariableW(u"TMP", c.tmp ? W(c.tmp).c_str() : nullptr);
        WCHAR* name = _wtempnam(W(c.dir).c_str(), u"pre_");
        ASSERT_NE(name, nullptr);
        const std::u16string got = name;
        std::free(name);
        // Only the folder and the four characters of "pre_" are compared; the rest of the name is
        // the function's choice.
        EXPECT_EQ(got.substr(0, c.expectedFolder.size() + 4), c.expectedFolder + u"pre_") << ToUtf8(got);
        EXPECT_EQ(GetFileAttributesW(got.c_str()), INVALID_FILE_ATTRIBUTES);  // named, not made
    }
    // Put back because the variable belongs to the whole process, not to this test.
    SetEnvironmentVariableW(u"TMP", saved);
}

TEST_F(FilesCrtTest, CreateTempFileMakesAnOwnerOnlyFileOfItsOwn)
{
    std::u16string first, second;
    // The result is the error code itself, 0 for success, and the path comes back through the last
    // argument.
    ASSERT_EQ(winplatform::CreateTempFile(u"dav_cookie_", m_folder.c_str(), &first), 0u);
    ASSERT_EQ(winplatform::CreateTempFile(u"dav_cookie_", m_folder.c_str(), &second), 0u);
    // The same prefix and folder must still give two different files.
    EXPECT_NE(first, second);
    EXPECT_EQ(first.rfind(W(u"dav_cookie_"), 0), 0u);
    struct stat st;
    // The host's own view is checked: the mask drops the file type and leaves the permission bits.
    ASSERT_EQ(::stat(winplatform::HostPathFor(first)->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);

    std::u16string temp;
    // Without a folder the file goes to the one GetTempPathW names, so the test has to delete it
    // there.
    ASSERT_EQ(winplatform::CreateTempFile(u"x", nullptr, &temp), 0u);
    WCHAR tempFolder[MAX_PATH];
    GetTempPathW(MAX_PATH, tempFolder);
    EXPECT_EQ(temp.rfind(tempFolder, 0), 0u) << ToUtf8(temp);
    DeleteFileW(temp.c_str());

    // A missing folder is reported and not created.
    EXPECT_EQ(winplatform::CreateTempFile(u"x", W(u"missing").c_str(), &temp),
              static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(FilesCrtTest, AnsiNamesGoThroughTheMachinesCodePage)
{
    auto& machine = winplatform::Machine::Current();
    WriteHost("\xE2\x82\xAC.txt", "x");                          // "€.txt"
    // Joining UTF-8 to a code page byte works while the folder's path is ASCII, which reads the
    // same in both.
    const std::string narrow = ToUtf8(m_folder) + "\\\x80.txt";  // € is 0x80 in 1252
    EXPECT_EQ(GetFileAttributesA(narrow.c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_TRUE(SetFileAttributesA(narrow.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(DeleteFileA(narrow.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // Takes the read-only mark off again, or the delete at the end of the test would be refused
    // too.
    EXPECT_TRUE(SetFileAttributesA(narrow.c_str(), FILE_ATTRIBUTE_NORMAL));

    machine.SetSetting("System", "ANSICodePage", "949");
    WriteHost("\xED\x95\x9C.txt", "x");  // U+D55C, 0xC7D1 in 949
    // In 949 these two bytes are one character, in 1252 they would be two, so finding the file
    // shows that the new setting is in use.
    const std::string korean = ToUtf8(m_folder) + "\\\xC7\xD1.txt";
    EXPECT_NE(GetFileAttributesA(korean.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(DeleteFileA(korean.c_str()));
    // Needed before narrow is used again, as its 0x80 byte stands for € in 1252.
    machine.SetSetting("System", "ANSICodePage", "1252");
    EXPECT_TRUE(DeleteFileA(narrow.c_str()));
    EXPECT_FALSE(std::filesystem::exists(H("\xE2\x82\xAC.txt")));
}

TEST_F(FilesCrtTest, SymbolicLinksAreHostLinks)
{
    auto& machine = winplatform::Machine::Current();
    WriteHost("target/f.txt", "x");
    // A full Windows target is stored as the host's path, so the host can follow the link by
    // itself.
    ASSERT_TRUE(CreateSymbolicLinkW(W(u"link").c_str(), W(u"target").c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY));
    EXPECT_EQ(std::filesystem::read_symlink(H("link")), H("target"));
    EXPECT_EQ(ReadHost("link/f.txt"), "x");
    EXPECT_FALSE(CreateSymbolicLinkW(W(u"link").c_str(), W(u"target").c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // A relative target stays relative; only its backslashes are turned.
    ASSERT_TRUE(CreateSymbolicLinkW(W(u"rel").c_str(), u"target\\f.txt", 0));
    EXPECT_EQ(std::filesystem::read_symlink(H("rel")), "target/f.txt");
    EXPECT_FALSE(CreateSymbolicLinkW(W(u"no\\link").c_str(), W(u"target").c_str(), 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

    machine.SetSetting("User", "IsAdmin", "0");
    // The refused call must leave nothing behind, or the next one would find l2 already there.
    EXPECT_FALSE(CreateSymbolicLinkW(W(u"l2").c_str(), W(u"target").c_str(), 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRIVILEGE_NOT_HELD));
    EXPECT_TRUE(CreateSymbolicLinkW(W(u"l2").c_str(), W(u"target").c_str(),
                                    SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE));
    machine.SetSetting("User", "IsAdmin", "1");
}

}  // namespace
