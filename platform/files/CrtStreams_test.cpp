#include <gtest/gtest.h>

#include <cerrno>

#include "fileapi.h"
#include "files/FilesTestSupport.h"
#include "wincrt_stdio.h"

namespace
{

class FilesCrtStreams : public filestest::FolderTest
{
};

TEST_F(FilesCrtStreams, WfopenOpensWindowsPathsWithoutRegardToCase)
{
    WriteHost("Setup.ini", "[S]\r\nk=v\r\n");
    FILE* in = _wfopen(W(u"SETUP.INI").c_str(), u"rb");
    ASSERT_NE(in, nullptr);
    char text[32] = {};
    EXPECT_EQ(std::fread(text, 1, sizeof text, in), 10u);
    EXPECT_STREQ(text, "[S]\r\nk=v\r\n");  // bytes as they are
    std::fclose(in);

    FILE* out = _wfopen(W(u"new.txt").c_str(), u"w+t");
    ASSERT_NE(out, nullptr);
    std::fputs("a\n", out);
    std::fclose(out);
    EXPECT_EQ(ReadHost("new.txt"), "a\n");
}

TEST_F(FilesCrtStreams, WfopenFailuresSetErrno)
{
    WriteHost("ro.txt", "x");
    ASSERT_TRUE(SetFileAttributesW(W(u"ro.txt").c_str(), FILE_ATTRIBUTE_READONLY));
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

}  // namespace
