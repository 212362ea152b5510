#include "RemotePath.h"

#include <gtest/gtest.h>

using namespace zt::webdav;

namespace
{

TEST(DavRemotePath, PathsAreComposedUnderTheFilesCollection)
{
    const struct
    {
        const char* path;
        const char* composed;
    } cases[] = {
        {"files/a", "/files/files/a"}, {"a", "/files/a"},      {"/a", "/files/a"},
        {"/files/a", "/files/a"},      {"/filesx", "/filesx"}, {"", "/files/"},
        {"/files", "/files"},          {"/", "/files/"},       {"a b/ü", "/files/a b/ü"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(ComposeRemotePath(c.path), c.composed) << c.path;
    }
}

TEST(DavRemotePath, TheLongestPathFillsTheBufferAndOneMoreIsRefused)
{
    const auto longest = ComposeRemotePath(std::string(1017, 'x'));
    ASSERT_TRUE(longest);
    EXPECT_EQ(longest->size(), kRemotePathLimit);
    EXPECT_FALSE(ComposeRemotePath(std::string(1018, 'x')));
    EXPECT_FALSE(ComposeRemotePath("/files" + std::string(1012, 'x')));
}

TEST(DavRemotePath, OnlyTheCollectionItselfIsTheRoot)
{
    for (const char* root : {"", "/", "/files", "/files/"})
    {
        EXPECT_TRUE(IsCollectionRoot(*ComposeRemotePath(root))) << root;
    }
    for (const char* other : {"a", "/files/a", "/filesx", "//"})
    {
        EXPECT_FALSE(IsCollectionRoot(*ComposeRemotePath(other))) << other;
    }
}

TEST(DavRemotePath, TracedUrlsLoseTheirCredentials)
{
    const struct
    {
        const char* url;
        const char* traced;
    } cases[] = {
        {"https://user:secret@host:8443/files", "https://host:8443/files"},
        {"http://a@b:p%40ss@host/x@y", "http://host/x@y"},
        {"http://host/files?who=a@b", "http://host/files?who=a@b"},
        {"user:pw@host", "host"},
        {"https://host", "https://host"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(UrlForTrace(c.url), c.traced) << c.url;
    }
}

}  // namespace
