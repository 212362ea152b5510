/*
 * Checks the path helpers and BinaryFile against a drive C: kept in a host folder below
 * WINMACHINE. Text-only rules run from tables of inputs and expected results. The disk tests call
 * the helpers with Windows paths and then look at the result through std::filesystem, so a helper
 * is not judged by its own answer alone. Tests that build folder trees remove their own first, as
 * the drive keeps its content between runs.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "Exceptions.h"
#include "Path.h"
#include "kernel/Utf.h"
#include "windows.h"

using namespace zt::hvx;
using namespace zt::hvx::osdep;
namespace fs = std::filesystem;

namespace
{

// Turns the layer's string into a standard one that the test macros can compare; the explicit
// length keeps the whole text.
std::u16string U(const DLLWString& s)
{
    return std::u16string(s.c_str(), s.length());
}

// Accepts either kind of slash, because the host needs forward ones. WINMACHINE must be set.
fs::path HostC(const std::string& relative)
{
    std::string slashed = relative;
    for (char& c : slashed)
    {
        c = c == '\\' ? '/' : c;
    }
    return fs::path(std::getenv("WINMACHINE")) / "drive_c" / slashed;
}

TEST(HvxPaths, JoinLeafAndAbsolute)
{
    // The rows cover a missing separator, one already present, an absolute second part that
    // replaces the base, and an empty base that adds no backslash.
    struct Join
    {
        const char16_t* base;
        const char16_t* relative;
        const char16_t* joined;
    } joins[] = {
        {u"C:\\x", u"y", u"C:\\x\\y"},
        {u"C:\\x\\", u"y", u"C:\\x\\y"},
        {u"C:\\x", u"D:\\z", u"D:\\z"},
        {u"", u"y", u"y"},
        {u"C:\\x", u"\\\\s\\share", u"\\\\s\\share"},
    };
    for (const Join& j : joins)
    {
        EXPECT_EQ(U(PathJoin(DLLWString(j.base), DLLWString(j.relative))), j.joined);
    }
    EXPECT_EQ(std::string(PathJoin(DLLString("C:\\x"), DLLString("y")).c_str()), "C:\\x\\y");

    // Bare drives and a path ending in a backslash have an empty leaf; a name without a backslash
    // is its own leaf.
    struct Leaf
    {
        const char16_t* path;
        const char16_t* leaf;
    } leaves[] = {
        {u"C:", u""}, {u"AB:", u""}, {u"C:\\dir\\f.txt", u"f.txt"}, {u"name", u"name"}, {u"C:\\dir\\", u""}};
    for (const Leaf& l : leaves)
    {
        EXPECT_EQ(U(GetPathLeaf(DLLWString(l.path))), l.leaf);
    }

    // The last two rows show that the drive must be a letter but not an ASCII one: "1:\x" fails
    // and U+00C9 passes.
    struct Absolute
    {
        const char16_t* path;
        bool absolute;
    } absolutes[] = {{u"\\\\server\\share", true},
                     {u"C:\\x", true},
                     {u"AB:\\x", true},
                     {u"C:x", false},
                     {u"x\\y", false},
                     {u"", false},
                     {u"1:\\x", false},
                     {u"\u00C9:\\x", true}};
    for (const Absolute& a : absolutes)
    {
        EXPECT_EQ(IsAbsolutePath(DLLWString(a.path)), a.absolute) << winplatform::ToUtf8(a.path);
    }
    EXPECT_TRUE(IsAbsolutePath(DLLString("C:\\x")));
    EXPECT_FALSE(IsAbsolutePath(DLLString("C:x")));
}

TEST(HvxPaths, MakeDirsTestsEachFolderWithItsBackslash)
{
    fs::remove_all(HostC("md"));
    MakeDirs(DLLWString(u"C:\\md\\a\\b\\c.txt"));
    EXPECT_TRUE(fs::is_directory(HostC("md/a/b")));
    // The part after the last backslash is taken as a file name and never made.
    EXPECT_FALSE(fs::exists(HostC("md/a/b/c.txt")));
    MakeDirs(DLLWString(u"C:\\md\\x\\y\\"));
    EXPECT_TRUE(fs::is_directory(HostC("md/x/y")));
    MakeDirs(DLLWString(u"C:\\md\\x\\y\\"));  // all there already: nothing raised
    MakeDirs(DLLWString(u"C:\\"));            // a drive root is a folder, never "already exists"
    MakeDirs(DLLWString(u"C:\\file.txt"));

    // In order: a component ending in a period, a relative path, a drive without a backslash, a
    // server without a share, and an empty path.
    struct Bad
    {
        const char16_t* path;
    } bad[] = {{u"C:\\md\\a.\\b\\"}, {u"md\\rel\\"}, {u"C:"}, {u"\\\\server"}, {u""}};
    for (const Bad& b : bad)
    {
        EXPECT_THROW(MakeDirs(DLLWString(b.path)), exception::InvalidArgument) << winplatform::ToUtf8(b.path);
    }
    // The component is refused before MakeDir is called for it, so no trace of it is left.
    EXPECT_FALSE(fs::exists(HostC("md/a.")));
    EXPECT_THROW(MakeDir(DLLWString(u"C:\\md\\a")), exception::ObjectAlreadyExists);
    // MakeDir does not make parents, and a missing one is reported as AccessDenied.
    EXPECT_THROW(MakeDir(DLLWString(u"C:\\md\\no\\such")), exception::AccessDenied);
    EXPECT_THROW(RemoveDir(DLLWString(u"C:\\md\\a"), false), exception::AccessDenied);  // not empty
    // The folder still contains b, so the removal fails again, this time as a return value; b
    // itself is empty and can go next.
    EXPECT_EQ(RemoveDir(DLLWString(u"C:\\md\\a"), true), -1);
    EXPECT_EQ(RemoveDir(DLLWString(u"C:\\md\\a\\b"), false), 0);
}

TEST(HvxPaths, DeletePathRemovesFilesAndLinksButNotWhatLinksLeadTo)
{
    fs::remove_all(HostC("dp"));
    fs::create_directories(HostC("dp/target"));
    std::ofstream(HostC("dp/target/keep.txt")) << "x";
    std::ofstream(HostC("dp/ro.txt")) << "x";
    // Makes the plain delete fail, so the file only goes if DeletePath clears the attribute and
    // tries again.
    ASSERT_TRUE(SetFileAttributesW(u"C:\\dp\\ro.txt", FILE_ATTRIBUTE_READONLY));
    fs::create_directory_symlink(HostC("dp/target"), HostC("dp/link"));

    EXPECT_TRUE(IsSymbolicLink(DLLWString(u"C:\\dp\\link")));
    // The folder a link points to is not itself a link, and a missing path answers false without
    // throwing.
    EXPECT_FALSE(IsSymbolicLink(DLLWString(u"C:\\dp\\target")));
    EXPECT_FALSE(IsSymbolicLink(DLLWString(u"C:\\dp\\missing")));

    DeletePath(DLLWString(u"C:\\dp\\ro.txt"), false);
    EXPECT_FALSE(fs::exists(HostC("dp/ro.txt")));
    DeletePath(DLLWString(u"C:\\dp\\link"), false);
    // symlink_status looks at the link itself. Following it would also report a dangling link as
    // missing and hide a wrongly deleted target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(HostC("dp/link"))));
    EXPECT_TRUE(fs::exists(HostC("dp/target/keep.txt")));

    try
    {
        DeletePath(DLLWString(u"C:\\dp\\missing.txt"), false);
        ADD_FAILURE() << "no exception";
    }
    catch (const WinError& e)
    {
        // 2 is ERROR_FILE_NOT_FOUND, so the system's own reason reaches the caller.
        EXPECT_EQ(e.GetOSErrorCode(), 2);
    }
    DeletePath(DLLWString(u"C:\\dp\\missing.txt"), true);
    EXPECT_THROW(DeletePath(DLLWString(u"relative.txt"), false), exception::InvalidArgument);
    // The relative path that threw above passes quietly once errors are ignored.
    DeletePath(DLLWString(u"relative.txt"), true);
}

TEST(HvxPaths, TemporaryNamesAndFiles)
{
    const DLLWString temp = GetTempFolder();
    ASSERT_FALSE(temp.empty());
    const std::u16string name = U(MakeTempFileName(DLLWString(u"dav_cookie_"), DLLWString()));
    // rfind with position 0 can only match at the start, which makes it a prefix test. The temp
    // folder already ends in a backslash, so none is added before the prefix.
    EXPECT_EQ(name.rfind(U(temp) + u"dav_cookie_", 0), 0u) << winplatform::ToUtf8(name);
    EXPECT_EQ(GetFileAttributesW(name.c_str()), INVALID_FILE_ATTRIBUTES);  // named only

    const std::u16string made = U(CreateTempFile(DLLWString(u"dav_cookie_"), DLLWString()));
    EXPECT_EQ(made.rfind(U(temp) + u"dav_cookie_", 0), 0u);
    // Unlike the name above, this file must exist as soon as the call returns, and the test has to
    // delete it.
    EXPECT_NE(GetFileAttributesW(made.c_str()), INVALID_FILE_ATTRIBUTES);
    DeletePath(DLLWString(made.c_str()), false);

    // The three checks in turn: an empty prefix, a folder that is not absolute, and an absolute
    // folder that does not exist.
    EXPECT_THROW(MakeTempFileName(DLLWString(), DLLWString()), exception::InvalidArgument);
    EXPECT_THROW(MakeTempFileName(DLLWString(u"p"), DLLWString(u"relative")), exception::InvalidArgument);
    EXPECT_THROW(MakeTempFileName(DLLWString(u"p"), DLLWString(u"C:\\no\\such")),
                 exception::NonexistentException);
    EXPECT_THROW(CreateTempFile(DLLWString(u"p"), DLLWString(u"C:\\no\\such")),
                 exception::NonexistentException);
}

TEST(HvxBinaryFile, OpensOnceReadsWritesAndSeeks)
{
    const DLLWString path(u"C:\\binary.bin");
    BinaryFile file;
    ASSERT_EQ(file.Open(path, BinaryFile::Create | BinaryFile::Truncate | BinaryFile::ReadWrite), 0);
    // Cleared so that the EINVAL below can only come from the second Open.
    errno = 0;
    EXPECT_EQ(file.Open(DLLWString(u"C:\\other.bin"), BinaryFile::Create | BinaryFile::ReadWrite), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(file.Write("abcdef", 6), 6);  // the first descriptor is kept
    EXPECT_EQ(file.Seek(2, SEEK_SET), 2);
    char buffer[8] = {};
    // Eight bytes are asked for, but from offset 2 only four of the six are left; a short read is
    // no error. The zeroed buffer supplies the terminator for the text comparison.
    EXPECT_EQ(file.Read(buffer, 8), 4);
    EXPECT_STREQ(buffer, "cdef");
    EXPECT_EQ(file.Close(), 0);
    // A second Close reports -1, and reading and seeking on the closed object fail the same way.
    EXPECT_EQ(file.Close(), -1);
    EXPECT_EQ(file.Read(buffer, 1), -1);
    EXPECT_EQ(file.Seek(0, SEEK_SET), -1);

    BinaryFile missing;
    try
    {
        missing.OpenOrThrow(DLLWString(u"C:\\missing.bin"), BinaryFile::ReadOnly);
        ADD_FAILURE() << "no exception";
    }
    catch (const PosixError& e)
    {
        // OpenOrThrow carries the errno of the failed open in its exception.
        EXPECT_EQ(e.GetOSErrorCode(), ENOENT);
        EXPECT_EQ(e.GetErrorCode(), 7);
    }
}

}  // namespace
