/*
 * Checks the mapping between Windows and host paths against a real folder, both directly and
 * through Win32 calls that take paths. The tests share a fixture in which m_folder is the Windows
 * name and m_host the host name of the same folder. Entries are mostly made on the host side and
 * then looked up by their Windows name in another case, so the expected spelling has to come from
 * the disk. In several tests the order of steps matters: an early lookup gives the layer something
 * to remember, and a later one must notice that the disk or the drive table has changed.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "errhandlingapi.h"
#include "fileapi.h"
#include "files/FilesTestSupport.h"
#include "processenv.h"
#include "testsupport/TempDir.h"
#include "winerror.h"

using namespace winplatform;
namespace fs = std::filesystem;

namespace
{

class FilesPathTest : public filestest::FolderTest
{
};

TEST_F(FilesPathTest, ExistingComponentsAreFoundWithoutRegardToCase)
{
    WriteHost("Mixed Case/Inner.TXT", "x");
    const auto found = HostPathFor(m_folder + u"\\mIXED cASE\\inner.txt");
    ASSERT_TRUE(found);
    // The result carries the spelling on disk, not the one asked for, because a case-sensitive
    // host could not open the path otherwise.
    EXPECT_EQ(*found, H("Mixed Case/Inner.TXT"));
    // Slashes of both kinds, and the missing rest keeps the case given.
    EXPECT_EQ(*HostPathFor(m_folder + u"/MIXED case/New/File.Txt"), H("Mixed Case/New/File.Txt"));
}

// Names resolved one after another in one folder: what the first left behind never outlives the
// folder as the disk has it, nor is a name that Windows writes otherwise taken as spelled.
TEST_F(FilesPathTest, NamesInTheFolderResolvedLastFollowTheDisk)
{
    WriteHost("Sub/a.txt", "x");
    WriteHost("Sub/b.txt", "x");
    EXPECT_EQ(*HostPathFor(m_folder + u"\\Sub\\a.txt"), H("Sub/a.txt"));
    EXPECT_EQ(*HostPathFor(m_folder + u"\\Sub\\B.TXT"), H("Sub/b.txt"));
    // Windows drops dots and spaces at the end of a name, so "b.txt. " must match the entry b.txt.
    EXPECT_EQ(*HostPathFor(m_folder + u"\\Sub\\b.txt. "), H("Sub/b.txt"));
    EXPECT_EQ(*HostPathFor(m_folder + u"\\Sub\\..\\Sub\\a.txt"), H("Sub/a.txt"));
    EXPECT_EQ(*HostPathFor(m_folder + u"\\Sub\\new.txt"), H("Sub/new.txt"));
    // A wildcard is no legal character in a name, so the call fails with ERROR_INVALID_NAME rather
    // than reporting a missing file.
    EXPECT_EQ(GetFileAttributesW((m_folder + u"\\Sub\\a*").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));

    // The folder changes case behind the layer's back.
    fs::rename(H("Sub"), H("SUB"));
    // A remembered "Sub" would now give a path that no longer exists on a case-sensitive host.
    EXPECT_EQ(*HostPathFor(m_folder + u"\\Sub\\b.txt"), H("SUB/b.txt"));
    // new.txt exists nowhere, so only its folder part can show whether the rename was noticed.
    EXPECT_EQ(*HostPathFor(m_folder + u"\\Sub\\new.txt"), H("SUB/new.txt"));
    const std::u16string created = m_folder + u"\\Sub\\made.txt";
    HANDLE file = CreateFileW(created.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    EXPECT_TRUE(fs::exists(H("SUB/made.txt")));
}

// A folder remembered for the names after it follows its drive when the drive table changes.
TEST_F(FilesPathTest, NamesInTheFolderResolvedLastFollowTheirDrive)
{
    WriteHost("One/Sub/a.txt", "x");
    WriteHost("Two/Sub/a.txt", "x");
    // On a machine of its own: a drive cannot be taken away again, and later tests count drives.
    struct OwnMachine
    {
        testsupport::TempDir folder{"drive-machine"};
        // Member initialisers run before the constructor body, so this reads the variable before
        // it is overwritten.
        std::string before = std::getenv("WINMACHINE") ? std::getenv("WINMACHINE") : "";
        OwnMachine()
        {
            setenv("WINMACHINE", (folder.Path() / "machine").c_str(), 1);
            Machine::Reset();
        }
        // The body runs before the members are destroyed, so the temporary folder still exists
        // while the machine is reset.
        ~OwnMachine()
        {
            setenv("WINMACHINE", before.c_str(), 1);
            Machine::Reset();
        }
    } own;
    Machine::Current().SetSetting("Drive P", "Path", H("One").string());
    EXPECT_EQ(*HostPathFor(u"P:\\Sub\\a.txt"), H("One/Sub/a.txt"));
    EXPECT_EQ(*HostPathFor(u"P:\\Sub\\b.txt"), H("One/Sub/b.txt"));
    Machine::Current().SetSetting("Drive P", "Path", H("Two").string());
    // b.txt is in neither folder and keeps the name given, so the answer differs from the one
    // before only by the drive's root. A folder remembered from One would show here.
    EXPECT_EQ(*HostPathFor(u"P:\\Sub\\b.txt"), H("Two/Sub/b.txt"));
}

TEST_F(FilesPathTest, ShortAliasesFindTheirLongNames)
{
    EXPECT_EQ(*HostPathFor(u"C:\\PROGRA~1"), *HostPathFor(u"C:\\Program Files"));
    EXPECT_EQ(*HostPathFor(u"c:\\progra~3"), *HostPathFor(u"C:\\ProgramData"));
    WriteHost("Long Document Name.text", "x");
    // The alias drops the spaces, keeps the first six letters and cuts the extension to three:
    // "Long Document Name.text" becomes LONGDO~1.TEX.
    EXPECT_EQ(*HostPathFor(m_folder + u"\\LONGDO~1.TEX"), H("Long Document Name.text"));
    EXPECT_NE(GetFileAttributesW((m_folder + u"\\longdo~1.tex").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(FilesPathTest, FolderViewFollowsChangesOfTheLayerAndOfTheHost)
{
    WriteHost("a.txt", "x");
    EXPECT_NE(GetFileAttributesW((m_folder + u"\\A.TXT").c_str()), INVALID_FILE_ATTRIBUTES);
    // Entries the layer adds or removes are seen at once.
    HANDLE h =
        CreateFileW((m_folder + u"\\New.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_EQ(*HostPathFor(m_folder + u"\\NEW.TXT"), H("New.txt"));
    ASSERT_TRUE(DeleteFileW((m_folder + u"\\a.TXT").c_str()));
    // With a.txt deleted, the name counts as new and keeps the case given. A stale view would
    // still answer a.txt.
    EXPECT_EQ(*HostPathFor(m_folder + u"\\A.txt"), H("A.txt"));
    // Changes behind the layer's back are seen once the folder's change time moves (stamped here,
    // as a coarse file-system clock may not have ticked yet).
    WriteHost("Host.TXT", "x");
    // UTIME_OMIT leaves the access time alone; the change time moves to 2033, ahead of anything
    // the clock gives now.
    const timespec later[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, m_host.c_str(), later, 0), 0);
    EXPECT_EQ(*HostPathFor(m_folder + u"\\host.txt"), H("Host.TXT"));
    // After a change of the layer, a change time it cannot have given (the folder's clock is not
    // this host's) is another's change too.
    h = CreateFileW((m_folder + u"\\Second.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    WriteHost("Past.TXT", "x");
    // This time lies in 2001, before the one already seen, so a check for newer times alone would
    // miss the change.
    const timespec earlier[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, m_host.c_str(), earlier, 0), 0);
    EXPECT_EQ(*HostPathFor(m_folder + u"\\past.txt"), H("Past.TXT"));
    EXPECT_EQ(*HostPathFor(m_folder + u"\\SECOND.TXT"), H("Second.txt"));
}

TEST_F(FilesPathTest, HostAndWindowsPathsRoundTrip)
{
    EXPECT_EQ(WindowsPathFor(H("a/b.txt")), m_folder + u"\\a\\b.txt");
    EXPECT_EQ(WindowsPathFor("/usr/lib/x"), u"Z:\\usr\\lib\\x");
    EXPECT_EQ(*HostPathFor(u"Z:\\usr\\lib"), fs::path("/usr/lib"));
    // A drive's root keeps its trailing backslash, since "C:" alone would mean the current folder
    // on that drive.
    EXPECT_EQ(WindowsPathFor(Machine::Current().Root() / "drive_c"), u"C:\\");
}

TEST_F(FilesPathTest, UnknownDrivesAndBadNamesResolveToNothing)
{
    EXPECT_FALSE(HostPathFor(u"Q:\\x"));
    EXPECT_FALSE(HostPathFor(u"C:\\a<b"));
    EXPECT_FALSE(HostPathFor(u"\\\\noserver\\share\\x"));
    // 300 letters exceed the 255 that Windows allows in one name.
    EXPECT_FALSE(HostPathFor(u"C:\\" + std::u16string(300, u'a')));
}

TEST_F(FilesPathTest, SharesMapThroughTheShareTable)
{
    // Unescaped, the setting's name is \\server\share; the lookup below finds it in another case.
    Machine::Current().SetSetting("Shares", "\\\\server\\share", m_host.string());
    WriteHost("Shared.txt", "x");
    EXPECT_EQ(*HostPathFor(u"\\\\SERVER\\Share\\shared.TXT"), H("Shared.txt"));
}

TEST_F(FilesPathTest, FullPathNamesFollowWindowsRules)
{
    // The relative cases below are resolved against this folder, which lies directly under C:\t,
    // as "..\x" shows.
    ASSERT_TRUE(SetCurrentDirectoryW(m_folder.c_str()));
    struct Case
    {
        std::u16string in;
        std::u16string out;
    };
    // Surplus ".." stops at the root: in C:\a\..\..\..\b the first removes a and the others do
    // nothing. For a share, the root is \\srv\sh. D:rel lands in D:'s root, as the current folder
    // is on C:.
    const Case cases[] = {
        {u"a.txt", m_folder + u"\\a.txt"},
        {u"..\\x", u"C:\\t\\x"},
        {u".\\sub\\.\\f", m_folder + u"\\sub\\f"},
        {u"\\top", u"C:\\top"},
        {u"C:rel", m_folder + u"\\rel"},
        {u"D:rel", u"D:\\rel"},
        {u"c:/x//y/", u"C:\\x\\y\\"},
        {u"C:\\a\\..\\..\\..\\b", u"C:\\b"},
        {u"C:\\name. . .", u"C:\\name"},
        {u"C:\\dir.\\f", u"C:\\dir\\f"},
        {u"\\\\srv\\sh\\..\\x", u"\\\\srv\\sh\\x"},
    };
    for (const Case& c : cases)
    {
        WCHAR buffer[MAX_PATH];
        LPWSTR part = nullptr;
        const DWORD n = GetFullPathNameW(c.in.c_str(), MAX_PATH, buffer, &part);
        EXPECT_EQ(std::u16string(buffer, n), c.out) << ToUtf8(c.in);
    }
    WCHAR small[4];
    const std::u16string expected = m_folder + u"\\a.txt";
    // A buffer that is too small yields the size needed, including the terminating null, whereas
    // success yields the length without it.
    EXPECT_EQ(GetFullPathNameW(u"a.txt", 4, small, nullptr), expected.size() + 1);
    WCHAR buffer[MAX_PATH];
    LPWSTR part = nullptr;
    GetFullPathNameW(u"dir\\file.ext", MAX_PATH, buffer, &part);
    EXPECT_EQ(std::u16string(part), u"file.ext");
    GetFullPathNameW(u"dir\\", MAX_PATH, buffer, &part);
    // A path ending in a backslash has no file part, so the pointer left by the previous call must
    // be cleared.
    EXPECT_EQ(part, nullptr);
}

TEST_F(FilesPathTest, CurrentDirectoryMustExistAndFollowsTheHost)
{
    EXPECT_FALSE(SetCurrentDirectoryW((m_folder + u"\\missing").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    WriteHost("f.txt", "x");
    EXPECT_FALSE(SetCurrentDirectoryW((m_folder + u"\\f.txt").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
    ASSERT_TRUE(SetCurrentDirectoryW((m_folder + u"\\").c_str()));
    WCHAR buffer[MAX_PATH];
    const DWORD n = GetCurrentDirectoryW(MAX_PATH, buffer);
    // The folder was set with a trailing backslash but is reported without it.
    EXPECT_EQ(std::u16string(buffer, n), m_folder);
    EXPECT_EQ(GetCurrentDirectoryW(3, buffer), m_folder.size() + 1);
    // The host process's own current folder moves along with the Windows one.
    EXPECT_EQ(fs::current_path(), m_host);
}

TEST_F(FilesPathTest, SystemFolderOfA32BitProcessIsSysWow64)
{
    // The redirection below applies only on a 64-bit machine, hence the check first.
    ASSERT_TRUE(Machine::Current().Is64Bit());
    EXPECT_EQ(*HostPathFor(u"C:\\Windows\\system32\\x.dll"), *HostPathFor(u"C:\\Windows\\SysWOW64\\x.dll"));
    // Sysnative is the name by which a 32-bit process reaches the real System32.
    EXPECT_EQ(HostPathFor(u"C:\\Windows\\Sysnative\\x.dll")->parent_path().filename(), "System32");
}

}  // namespace
