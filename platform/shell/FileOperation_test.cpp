/*
 * Exercises the delete operation of SHFileOperationW against real files. Each test lays out a
 * small tree with WriteHost, names its entries as Windows paths through W, and runs the fixture's
 * Delete. It then checks both the returned code and, through H, what is left on the host.
 */
#include <gtest/gtest.h>

#include "errhandlingapi.h"
#include "fileapi.h"
#include "files/FilesTestSupport.h"
#include "shellapi.h"
#include "winerror.h"

namespace
{

class ShellFileOperationTest : public filestest::FolderTest
{
protected:
    int Delete(const std::u16string& list,
               FILEOP_FLAGS flags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI)
    {
        SHFILEOPSTRUCTW op{};
        op.wFunc = FO_DELETE;
        // A pFrom list ends with two nulls. The appended one and the one c_str() supplies make
        // that pair, and the named local keeps the buffer alive during the call.
        const std::u16string doubleTerminated = list + u'\0';
        op.pFrom = doubleTerminated.c_str();
        op.fFlags = flags;
        return SHFileOperationW(&op);
    }
};

TEST_F(ShellFileOperationTest, DeletesTreesWithReadOnlyFilesInside)
{
    WriteHost("tree/a.txt", "a");
    WriteHost("tree/sub/b.txt", "b");
    WriteHost("tree/sub/deeper/c.txt", "c");
    ASSERT_TRUE(SetFileAttributesW(W(u"tree\\sub\\b.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    // The upper-case name must find the folder written as "tree", so this also covers
    // case-insensitive lookup.
    EXPECT_EQ(Delete(W(u"TREE")), 0);
    EXPECT_FALSE(std::filesystem::exists(H("tree")));
}

TEST_F(ShellFileOperationTest, SeveralSourcesAndWildcards)
{
    WriteHost("one.log", "1");
    WriteHost("two.log", "2");
    WriteHost("keep.txt", "k");
    WriteHost("dir/x", "x");
    // A single null separates two sources; Delete adds the end of the list.
    const std::u16string list = W(u"*.log") + u'\0' + W(u"dir");
    EXPECT_EQ(Delete(list), 0);
    EXPECT_FALSE(std::filesystem::exists(H("one.log")));
    EXPECT_FALSE(std::filesystem::exists(H("two.log")));
    EXPECT_FALSE(std::filesystem::exists(H("dir")));
    EXPECT_TRUE(std::filesystem::exists(H("keep.txt")));
}

TEST_F(ShellFileOperationTest, FailuresAreReportedAndStopTheOperation)
{
    EXPECT_EQ(Delete(W(u"missing")), ERROR_FILE_NOT_FOUND);
    WriteHost("busy/open.txt", "x");
    // The handle shares reading but not deletion, so it blocks the delete until it is closed.
    HANDLE h = CreateFileW(W(u"busy\\open.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Delete(W(u"busy")), ERROR_SHARING_VIOLATION);
    EXPECT_TRUE(std::filesystem::exists(H("busy/open.txt")));
    CloseHandle(h);
    EXPECT_EQ(Delete(W(u"busy")), 0);
}

TEST_F(ShellFileOperationTest, RecursiveDeleteRemovesLinksWithoutEnteringThem)
{
    WriteHost("outside/precious.txt", "keep");
    WriteHost("tree/own.txt", "x");
    WriteHost("file.txt", "data");
    std::filesystem::create_directory_symlink(H("outside"), H("tree/dirlink"));
    std::filesystem::create_symlink(H("file.txt"), H("tree/filelink"));
    EXPECT_EQ(Delete(W(u"tree")), 0);
    // symlink_status does not follow links, so a leftover link at this path would be noticed too.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(H("tree"))));
    EXPECT_EQ(ReadHost("outside/precious.txt"), "keep");
    EXPECT_EQ(ReadHost("file.txt"), "data");
    // A link named directly goes as the link.
    std::filesystem::create_directory_symlink(H("outside"), H("direct"));
    EXPECT_EQ(Delete(W(u"direct")), 0);
    EXPECT_FALSE(std::filesystem::is_symlink(H("direct")));
    EXPECT_EQ(ReadHost("outside/precious.txt"), "keep");
}

}  // namespace
