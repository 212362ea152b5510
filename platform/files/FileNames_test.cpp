/*
 * Tests how the file API treats names on a host file system: look-ups without regard to case,
 * attributes, folders, wildcard searches, short aliases and symbolic links. Each test starts in
 * the fresh folder that FolderTest::SetUp makes. Entries are prepared from the host side where a
 * test needs them, the API is called, as a rule with Windows paths from W, and the outcome is
 * checked through the API or on the host again. Where an error code matters, it is read before
 * another API call can overwrite it. Steps within a test build on each other, so their order
 * matters.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <vector>

#include "errhandlingapi.h"
#include "fileapi.h"
#include "files/FilesTestSupport.h"
#include "handleapi.h"
#include "winerror.h"

using winplatform::FromUtf8;
using winplatform::ToUtf8;

namespace
{

class FilesNamesTest : public filestest::FolderTest
{
protected:
    // The names a search finds, in order; empty with the last error when it finds nothing.
    std::vector<std::string> Find(std::u16string_view pattern)
    {
        std::vector<std::string> names;
        WIN32_FIND_DATAW data;
        HANDLE h = FindFirstFileW(W(pattern).c_str(), &data);
        if (h == INVALID_HANDLE_VALUE)
        {
            // Nothing is called after the failed search, so its last error is still there for the
            // caller to check.
            return names;
        }
        do
        {
            // FindFirstFileW has already filled in the first entry, hence the do-while: the name
            // is taken before the next one is asked for.
            names.push_back(ToUtf8(data.cFileName));
        } while (FindNextFileW(h, &data));
        // Tells a search that ran to its end from one that broke off. It has to be read before
        // FindClose, which may set an error of its own.
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
        EXPECT_TRUE(FindClose(h));
        return names;
    }
};

TEST_F(FilesNamesTest, AttributesOfFilesAndFoldersAndMissingNames)
{
    WriteHost("file.txt", "abc");
    std::filesystem::create_directories(H("dir"));
    // The upper-case name must find file.txt, and a file just written by the host reads as ARCHIVE
    // with no attribute ever set.
    EXPECT_EQ(GetFileAttributesW(W(u"FILE.TXT").c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(GetFileAttributesW(W(u"dir").c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(GetFileAttributesW(W(u"dir\\").c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    struct Case
    {
        std::u16string name;
        DWORD error;
    };
    // The error depends on which part of the path fails. A missing last name under an existing
    // folder is FILE_NOT_FOUND; a missing folder, or a file used as one, is PATH_NOT_FOUND. A
    // wildcard is no valid name here, and 300 characters exceed the 255 that Windows allows for
    // one name.
    const Case missing[] = {
        {u"nothing", ERROR_FILE_NOT_FOUND},
        {u"nofolder\\x", ERROR_PATH_NOT_FOUND},
        {u"file.txt\\x", ERROR_PATH_NOT_FOUND},
        {u"a*b", ERROR_INVALID_NAME},
        {std::u16string(300, u'x'), ERROR_FILENAME_EXCED_RANGE},
    };
    for (const Case& c : missing)
    {
        EXPECT_EQ(GetFileAttributesW(W(c.name).c_str()), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(GetLastError(), c.error) << ToUtf8(c.name);
    }
    // A drive letter the machine does not have counts as a missing path, not as a missing file.
    EXPECT_EQ(GetFileAttributesW(u"Q:\\x"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

    // Setting replaces the whole set instead of adding to it: ARCHIVE, read above, must be gone
    // afterwards.
    ASSERT_TRUE(SetFileAttributesW(W(u"file.txt").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    EXPECT_EQ(GetFileAttributesW(W(u"file.txt").c_str()),
              static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    // NORMAL is a state of its own and must read back as NORMAL, not fall back to the ARCHIVE of
    // an untouched file.
    ASSERT_TRUE(SetFileAttributesW(W(u"file.txt").c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetFileAttributesW(W(u"file.txt").c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
    EXPECT_FALSE(SetFileAttributesW(W(u"nothing").c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(FilesNamesTest, AttributesSetAfterTheTimesReadBackAndKeepTheCreationTime)
{
    // As installers do: the creation time first (a record of the file), then each attribute set.
    WriteHost("setup.dat", "x");
    const std::u16string name = W(u"setup.dat");
    // The low half comes first, so this is the 64-bit time 0x01D0000012345678. Digits in both
    // halves show a loss of precision as well as a swap.
    const FILETIME created{0x12345678, 0x01D00000};
    HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetFileTime(file, &created, nullptr, nullptr));
    CloseHandle(file);
    struct Case
    {
        DWORD set;
        DWORD read;
    };
    // Each row starts from the state the row before it left. ARCHIVE comes back after READONLY,
    // NORMAL and HIDDEN to show that nothing of them lingers, and HIDDEN is set twice to show that
    // a repeat changes nothing. The last row leaves ARCHIVE, which the read-only check after the
    // loop relies on.
    const Case cases[] = {
        {FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_ARCHIVE},
        {FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE},
        {FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_ARCHIVE},
        {FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_NORMAL},
        {FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_ARCHIVE},
        {FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_HIDDEN},
        {FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_HIDDEN},
        {FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_ARCHIVE},
    };
    for (const Case& c : cases)
    {
        ASSERT_TRUE(SetFileAttributesW(name.c_str(), c.set));
        EXPECT_EQ(GetFileAttributesW(name.c_str()), c.read) << std::hex << c.set;
    }
    // A file the host made read-only becomes writable when ARCHIVE alone is set.
    std::filesystem::permissions(H("setup.dat"), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    // READONLY follows the host's write permission, even though no API call has set it here;
    // ARCHIVE remains from the last row.
    EXPECT_EQ(GetFileAttributesW(name.c_str()),
              static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
    ASSERT_TRUE(SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(GetFileAttributesW(name.c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExW(name.c_str(), GetFileExInfoStandard, &data));
    // The creation time must have come through all nine attribute calls, eight in the loop and one
    // after it, without losing a bit.
    EXPECT_EQ(data.ftCreationTime.dwLowDateTime, created.dwLowDateTime);
    EXPECT_EQ(data.ftCreationTime.dwHighDateTime, created.dwHighDateTime);
}

TEST_F(FilesNamesTest, FoldersAreCreatedAndRemovedAsWindows)
{
    EXPECT_TRUE(CreateDirectoryW(W(u"New").c_str(), nullptr));
    // Differs from the folder above only in case, so it is the same name and already exists.
    EXPECT_FALSE(CreateDirectoryW(W(u"new").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // Only the last part of a path is created: the missing parent "a" makes this fail and is not
    // made on the way.
    EXPECT_FALSE(CreateDirectoryW(W(u"a\\b").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_TRUE(std::filesystem::is_directory(H("New")));

    WriteHost("New/inner.txt", "x");
    // These refusals must leave everything in place, as the later steps use the same folder and
    // file. A folder with content, a file given to RemoveDirectoryW and a folder given to
    // DeleteFileW each have their own error.
    EXPECT_FALSE(RemoveDirectoryW(W(u"NEW").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
    EXPECT_FALSE(RemoveDirectoryW(W(u"new\\inner.txt").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
    EXPECT_FALSE(DeleteFileW(W(u"new").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // The folder can go only once its single file is gone, so this delete has to come before the
    // successful RemoveDirectoryW.
    EXPECT_TRUE(DeleteFileW(W(u"new\\INNER.TXT").c_str()));
    EXPECT_FALSE(DeleteFileW(W(u"new\\inner.txt").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(RemoveDirectoryW(W(u"new").c_str()));
    EXPECT_FALSE(RemoveDirectoryW(W(u"new").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(FilesNamesTest, WildcardsMatchAsWindows)
{
    // Chosen to set the patterns apart: a name without a period, two with the same stem in
    // different case, one with two periods and one with a single character on each side.
    for (const char* name : {"readme", "Setup.exe", "setup.ini", "data.tar.gz", "a.b"})
    {
        WriteHost(name, "x");
    }
    std::filesystem::create_directories(H("Sub"));
    using List = std::vector<std::string>;
    // The dot entries lead, then the names follow without regard to case: Setup.exe comes before
    // setup.ini, and both before Sub.
    EXPECT_EQ(Find(u"*.*"),
              (List{".", "..", "a.b", "data.tar.gz", "readme", "Setup.exe", "setup.ini", "Sub"}));
    // "*.*" does not demand a period: readme and Sub are found by both patterns.
    EXPECT_EQ(Find(u"*"), Find(u"*.*"));
    EXPECT_EQ(Find(u"SETUP.*"), (List{"Setup.exe", "setup.ini"}));
    EXPECT_EQ(Find(u"readme.*"), (List{"readme"}));
    // A period at the end of a pattern asks for names without an extension; "." and ".." match
    // because they end in a period themselves.
    EXPECT_EQ(Find(u"*."), (List{".", "..", "readme", "Sub"}));
    EXPECT_EQ(Find(u"?.?"), (List{"a.b"}));
    EXPECT_EQ(Find(u"*.gz"), (List{"data.tar.gz"}));
    EXPECT_EQ(Find(u"setup.EXE"), (List{"Setup.exe"}));  // a plain name gives the name on disk
    EXPECT_TRUE(Find(u"*.none").empty());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(Find(u"missing\\*").empty());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

    WIN32_FIND_DATAW data;
    // Without a wildcard the folder itself is found, not what it contains.
    HANDLE h = FindFirstFileW(W(u"Sub").c_str(), &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(data.dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    FindClose(h);
    // The first close ended the search, so the same handle must be refused now.
    EXPECT_FALSE(FindClose(h));
}

TEST_F(FilesNamesTest, DriveRootsHaveNoDotEntries)
{
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(u"C:\\*", &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::set<std::string> names;
    do
    {
        names.insert(ToUtf8(data.cFileName));
    } while (FindNextFileW(h, &data));
    FindClose(h);
    EXPECT_EQ(names.count("."), 0u);
    // The test creates neither folder; both have to come with the machine's C: drive.
    EXPECT_EQ(names.count("Windows"), 1u);
    EXPECT_EQ(names.count("Program Files (x86)"), 1u);
}

TEST_F(FilesNamesTest, ShortNamesAreTheAliasesLookUpsAnswerTo)
{
    // The two names starting with "long" both shorten to LONGFI once their spaces are dropped, so
    // they need different numbers. The existing LONGFI~9.TXT must not be mistaken for an alias of
    // either.
    WriteHost("Long Folder Name/long file name.txt", "x");
    WriteHost("Long Folder Name/LONGFI~9.TXT", "x");  // an alias-like name of its own
    WriteHost("Long Folder Name/longfile name too.txt", "x");
    WriteHost("Long Folder Name/short.txt", "x");
    WriteHost("Long Folder Name/archive.tar.gz", "x");
    const std::u16string folder = W(u"Long Folder Name");
    // On success the result is the length without the terminator. A failure becomes text such as
    // "<error 2>", so a comparison shows the code instead of an empty string.
    auto shortOf = [](const std::u16string& path)
    {
        WCHAR buffer[MAX_PATH];
        const DWORD n = GetShortPathNameW(path.c_str(), buffer, MAX_PATH);
        return n ? std::u16string(buffer, n) : u"<error " + FromUtf8(std::to_string(GetLastError())) + u">";
    };
    auto longOf = [](const std::u16string& path)
    {
        WCHAR buffer[MAX_PATH];
        const DWORD n = GetLongPathNameW(path.c_str(), buffer, MAX_PATH);
        return n ? std::u16string(buffer, n) : u"<error " + FromUtf8(std::to_string(GetLastError())) + u">";
    };
    // The test's own folder has a long name too.
    const std::u16string shortFolder = shortOf(m_folder) + u"\\LONGFO~1";
    // Only the start is fixed. The folders of this suite's tests all begin with "FilesNamesTest_"
    // and compete for FILESN~ numbers, so the digit depends on which of them exist.
    EXPECT_EQ(shortFolder.rfind(u"C:\\t\\FILESN~", 0), 0u) << ToUtf8(shortFolder);
    struct Case
    {
        std::u16string longPath;
        std::u16string shortPath;
    };
    // An alias is six characters, "~" and a number, then up to three of the last extension:
    // archive.tar.gz loses its inner period and becomes ARCHIV~1.GZ. The table is checked in both
    // directions, so each alias must lead back to exactly its long name.
    const Case cases[] = {
        {folder, shortFolder},
        {folder + u"\\long file name.txt", shortFolder + u"\\LONGFI~1.TXT"},
        {folder + u"\\longfile name too.txt", shortFolder + u"\\LONGFI~2.TXT"},
        {folder + u"\\short.txt", shortFolder + u"\\short.txt"},  // 8.3 already: no alias
        {folder + u"\\archive.tar.gz", shortFolder + u"\\ARCHIV~1.GZ"},
        {folder + u"\\", shortFolder + u"\\"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(ToUtf8(shortOf(c.longPath)), ToUtf8(c.shortPath));
        EXPECT_EQ(ToUtf8(longOf(c.shortPath)), ToUtf8(c.longPath));
        // Each alias names the file it stands for.
        EXPECT_NE(GetFileAttributesW(c.shortPath.c_str()), INVALID_FILE_ATTRIBUTES) << ToUtf8(c.shortPath);
    }
    // The root and separators stay as written; the buffer protocol is the usual one.
    const std::u16string mixed = folder + u"/short.txt";
    EXPECT_EQ(ToUtf8(shortOf(mixed)), ToUtf8(shortFolder + u"/short.txt"));
    WCHAR small[4];
    // A buffer that is too small gives the size needed with the terminator, hence the + 1; the
    // call that fits, below, gives the length without it.
    EXPECT_EQ(GetShortPathNameW(folder.c_str(), small, 4), shortFolder.size() + 1);
    WCHAR inPlace[MAX_PATH];
    std::copy(folder.c_str(), folder.c_str() + folder.size() + 1, inPlace);
    // Input and output share one buffer, so the path must be read in full before the result is
    // written over it.
    EXPECT_EQ(GetShortPathNameW(inPlace, inPlace, MAX_PATH), shortFolder.size());
    EXPECT_EQ(ToUtf8(inPlace), ToUtf8(shortFolder));
    EXPECT_EQ(ToUtf8(shortOf(folder + u"\\missing name.txt")), "<error 2>");
}

TEST_F(FilesNamesTest, LongAndShortNamesNeedAnExistingFile)
{
    WriteHost("file.txt", "x");
    WCHAR buffer[MAX_PATH];
    const std::u16string name = W(u"file.txt");
    EXPECT_EQ(GetLongPathNameW(name.c_str(), buffer, MAX_PATH), name.size());
    // A null buffer of size 0 only asks for the size. The check that it exceeds 2 makes sure the
    // two-character buffer below really is too small, and it must yield the same number.
    const DWORD needed = GetShortPathNameW(name.c_str(), nullptr, 0);
    EXPECT_GT(needed, 2u);
    EXPECT_EQ(GetShortPathNameW(name.c_str(), buffer, 2), needed);
    EXPECT_EQ(GetLongPathNameW(W(u"none").c_str(), buffer, MAX_PATH), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// Host symbolic links are Windows symbolic links: seen and removed as themselves, never their targets.
TEST_F(FilesNamesTest, HostLinksAreReparsePointsReportedAsThemselves)
{
    WriteHost("target/inside.txt", "keep");
    WriteHost("file.txt", "data");
    std::filesystem::create_directory_symlink(H("target"), H("dirlink"));
    std::filesystem::create_symlink(H("file.txt"), H("filelink"));
    // "gone" is never created, so this link has no target to take attributes from.
    std::filesystem::create_symlink(H("gone"), H("dangling"));
    struct Case
    {
        std::u16string name;
        DWORD attributes;
    };
    // A link takes DIRECTORY from its target but always adds REPARSE_POINT. The dangling one reads
    // like a link to a file.
    const Case cases[] = {
        {u"dirlink", FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY},
        {u"filelink", FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_ARCHIVE},
        {u"dangling", FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_ARCHIVE},
        {u"target", FILE_ATTRIBUTE_DIRECTORY},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(ToUtf8(c.name));
        EXPECT_EQ(GetFileAttributesW(W(c.name).c_str()), c.attributes);
        WIN32_FIND_DATAW data;
        HANDLE h = FindFirstFileW(W(c.name).c_str(), &data);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        FindClose(h);
        // The search has copied its result into data, so it can be read after the handle is
        // closed. It must agree with GetFileAttributesW.
        EXPECT_EQ(data.dwFileAttributes, c.attributes);
        const bool link = c.attributes & FILE_ATTRIBUTE_REPARSE_POINT;
        EXPECT_EQ(data.dwReserved0, link ? 0xA000000Cu : 0u);
        if (link)
        {
            // The link's own size is reported, not the four bytes of file.txt.
            EXPECT_EQ(data.nFileSizeLow, 0u);
        }
    }
    // A search through a link to a folder lists the target's entries, each as itself.
    EXPECT_EQ(Find(u"dirlink\\*"), (std::vector<std::string>{".", "..", "inside.txt"}));
    WIN32_FIND_DATAW data;
    // The pattern fits dirlink and filelink; dirlink sorts first. This checks that a wildcard
    // search marks links just as a plain name does.
    HANDLE h = FindFirstFileW(W(u"*link").c_str(), &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FindClose(h);
    EXPECT_EQ(ToUtf8(data.cFileName), "dirlink");
    EXPECT_EQ(data.dwReserved0, 0xA000000Cu);

    EXPECT_FALSE(RemoveDirectoryW(W(u"filelink").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
    // The target still holds inside.txt, yet this succeeds because only the link is removed.
    EXPECT_TRUE(RemoveDirectoryW(W(u"dirlink").c_str()));
    EXPECT_TRUE(DeleteFileW(W(u"filelink").c_str()));
    EXPECT_TRUE(DeleteFileW(W(u"dangling").c_str()));
    for (const char* gone : {"dirlink", "filelink", "dangling"})
    {
        // is_symlink looks at the link itself. exists would follow it and report the dangling one
        // as gone even if it were still there.
        EXPECT_FALSE(std::filesystem::is_symlink(H(gone))) << gone;
    }
    EXPECT_EQ(ReadHost("target/inside.txt"), "keep");
    EXPECT_EQ(ReadHost("file.txt"), "data");
}

}  // namespace
