/*
 * Checks streams opened by Windows path and descriptors laid over file handles. Files are prepared
 * or read back on the host, so a test sees the exact bytes and not what the layer makes of them.
 * The error cases follow the order of checks in _wfopen: arguments and mode first, then the file's
 * attributes, then the host's own open.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "fileapi.h"
#include "files/FilesTestSupport.h"
#include "handleapi.h"
#include "processthreadsapi.h"
#include "wincrt_io.h"
#include "wincrt_stdio.h"

namespace
{

class FilesCrtFiles : public filestest::FolderTest
{
};

TEST_F(FilesCrtFiles, WfopenOpensWindowsPathsWithoutRegardToCase)
{
    WriteHost("Setup.ini", "[S]\r\nk=v\r\n");
    FILE* in = _wfopen(W(u"SETUP.INI").c_str(), u"rb");
    ASSERT_NE(in, nullptr);
    char text[32] = {};
    // Two lines of five bytes each, carriage returns included, make 10.
    EXPECT_EQ(std::fread(text, 1, sizeof text, in), 10u);
    EXPECT_STREQ(text, "[S]\r\nk=v\r\n");  // bytes as they are
    std::fclose(in);

    // The "t" is accepted but translates nothing: "\n" reaches the host as one byte.
    FILE* out = _wfopen(W(u"new.txt").c_str(), u"w+t");
    ASSERT_NE(out, nullptr);
    std::fputs("a\n", out);
    std::fclose(out);
    EXPECT_EQ(ReadHost("new.txt"), "a\n");
}

TEST_F(FilesCrtFiles, WfopenFailuresSetErrno)
{
    WriteHost("ro.txt", "x");
    ASSERT_TRUE(SetFileAttributesW(W(u"ro.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    // A bad mode on ro.txt gives EINVAL and not EACCES, since the mode is checked before the
    // attributes. Both "a" and "r+" count as writing.
    const struct
    {
        std::u16string path;
        const char16_t* mode;
        int error;
    } cases[] = {
        {W(u"missing.txt"), u"r", ENOENT},
        {W(u"nofolder\\x.txt"), u"w", ENOENT},
        {m_folder, u"r", EACCES},
        {W(u"ro.txt"), u"a", EACCES},
        {W(u"ro.txt"), u"r+", EACCES},
        {W(u"ro.txt"), u"x", EINVAL},
        {W(u"ro.txt"), u"rr", EINVAL},
        {W(u"ro.txt"), u"", EINVAL},
        {u"", u"r", EINVAL},
    };
    for (const auto& c : cases)
    {
        errno = 0;
        EXPECT_EQ(_wfopen(c.path.c_str(), c.mode), nullptr) << winplatform::ToUtf8(c.path);
        EXPECT_EQ(errno, c.error) << winplatform::ToUtf8(c.path) << " " << winplatform::ToUtf8(c.mode);
    }
    FILE* readOnly = _wfopen(W(u"ro.txt").c_str(), u"r");
    ASSERT_NE(readOnly, nullptr);
    std::fclose(readOnly);
    ASSERT_TRUE(SetFileAttributesW(W(u"ro.txt").c_str(), FILE_ATTRIBUTE_NORMAL));
}

// A descriptor takes the handle over and writes at the file's position, after what the handle wrote.
TEST_F(FilesCrtFiles, DescriptorsOverFileHandles)
{
    const HANDLE file = CreateFileW(W(u"log.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // A duplicated handle shares the file position with its source, so the three writes below
    // follow one another.
    HANDLE copy = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), file, GetCurrentProcess(), &copy, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(copy), 0);
    // Descriptors 0 to 2 belong to the standard streams.
    ASSERT_GE(fd, 3);
    EXPECT_FALSE(CloseHandle(copy));  // the descriptor owns it now
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, "ab", 2, &written, nullptr));
    EXPECT_EQ(_write(fd, "cd", 2), 2);
    ASSERT_TRUE(WriteFile(file, "e", 1, &written, nullptr));
    EXPECT_EQ(_close(fd), 0);
    CloseHandle(file);
    EXPECT_EQ(ReadHost("log.txt"), "abcde");

    errno = 0;
    // Closing the descriptor closed the handle too, so it can't be wrapped again.
    EXPECT_EQ(_open_osfhandle(reinterpret_cast<intptr_t>(copy), 0), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(_write(-1, "x", 1), -1);
}

}  // namespace
