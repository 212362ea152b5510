// The library as a host sees it: loaded by LoadLibraryW, reached through GetProcAddress.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "GraphonHost.h"
#include "ProcAs.h"
#include "files/PathMapping.h"
#include "windows.h"

namespace
{

using InitializeFn = int32_t();
using OpenSessionFn = int32_t(const char*, const char*, const char*, uint32_t*);
using CloseSessionFn = int32_t(uint32_t);
using DirListingFn = int32_t(uint32_t, const char*, graphon::HostHandle);
using ReadFileFn = int32_t(uint32_t, const char*, const char*);
using DeleteFileFn = int32_t(uint32_t, const char*);

class DavExports : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_library = LoadLibraryW(winplatform::WindowsPathFor(ZT_TEST_WEBDAV_LIBRARY).c_str());
        ASSERT_NE(s_library, nullptr);
    }

    template <typename Fn>
    static Fn* Export(const char* name)
    {
        return zt::hvx::osdep::ProcAs<Fn*>(GetProcAddress(s_library, name));
    }

    static uint32_t Open()
    {
        uint32_t session = 0;
        EXPECT_EQ(Export<OpenSessionFn>("openSession")("http://127.0.0.1:9/", "u", "p", &session), 0);
        return session;
    }

    static inline HMODULE s_library = nullptr;
};

TEST_F(DavExports, OnlyTheElevenNamesAreExported)
{
    FILE* const nm = popen("nm -D --defined-only " ZT_TEST_WEBDAV_LIBRARY, "r");
    ASSERT_NE(nm, nullptr);
    std::set<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, nm))
    {
        char address[64], type[8], name[400];
        if (std::sscanf(line, "%63s %7s %399s", address, type, name) == 3)
        {
            names.insert(name);
        }
    }
    pclose(nm);
    const std::set<std::string> expected = {"initialize",        "shutdown",           "openSession",
                                            "closeSession",      "dirListing",         "readFile",
                                            "deleteFile",        "SetRODEModule",      "SetGVRTTLSIndex",
                                            "SetRODEModuleHook", "SetGVRTTLSIndexHook"};
    EXPECT_EQ(names, expected);
}

TEST_F(DavExports, SessionHandlesCountOnAcrossShutdownAndAreNeverReused)
{
    auto* const openSession = Export<OpenSessionFn>("openSession");
    auto* const closeSession = Export<CloseSessionFn>("closeSession");
    uint32_t session = 77;
    EXPECT_EQ(openSession(nullptr, "u", "p", &session), -1);
    EXPECT_EQ(session, 0u);
    session = 77;
    EXPECT_EQ(openSession("", "u", "p", &session), -1);
    EXPECT_EQ(session, 0u);
    EXPECT_EQ(openSession("http://127.0.0.1/", "u", "p", nullptr), -1);

    EXPECT_EQ(Export<InitializeFn>("initialize")(), 0);
    const uint32_t first = Open();
    const uint32_t second = Open();
    EXPECT_GE(first, 501u);
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(closeSession(first), 0);
    EXPECT_EQ(closeSession(first), 124001);
    EXPECT_EQ(closeSession(second), 0);
    EXPECT_EQ(closeSession(12345), 124001);
    EXPECT_EQ(Export<InitializeFn>("shutdown")(), 0);

    const uint32_t third = Open();
    EXPECT_EQ(third, second + 1);
    EXPECT_EQ(closeSession(third), 0);
    EXPECT_EQ(Export<InitializeFn>("shutdown")(), 0);
}

TEST_F(DavExports, PathsAreCheckedBeforeAnyRequest)
{
    auto* const dirListing = Export<DirListingFn>("dirListing");
    auto* const readFile = Export<ReadFileFn>("readFile");
    auto* const deleteFile = Export<DeleteFileFn>("deleteFile");
    const uint32_t session = Open();
    const std::string tooLong(1018, 'x');

    ::testing::internal::CaptureStdout();
    EXPECT_EQ(readFile(session, tooLong.c_str(), "C:\\out"), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Passed path exceeds maximum allowed length\n");
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(deleteFile(session, tooLong.c_str()), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Passed path exceeds maximum allowed length\n");
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(dirListing(session, tooLong.c_str(), nullptr), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Passed path exeeds maximum allowed length\n");

    // The collection itself is never deleted; missing texts are refused.
    for (const char* root : {"", "/", "/files", "/files/"})
    {
        EXPECT_EQ(deleteFile(session, root), -1) << root;
    }
    EXPECT_EQ(deleteFile(session, nullptr), -1);
    EXPECT_EQ(readFile(session, "a", nullptr), -1);
    EXPECT_EQ(readFile(session, nullptr, "C:\\out"), -1);
    EXPECT_EQ(dirListing(session, nullptr, nullptr), -1);

    // A path that fits goes on to the session: an unknown one is refused by handle.
    EXPECT_EQ(readFile(session + 1000, std::string(1017, 'x').c_str(), "C:\\out"), 124001);
    EXPECT_EQ(deleteFile(session + 1000, "a"), 124001);
    EXPECT_EQ(Export<CloseSessionFn>("closeSession")(session), 0);
}

TEST_F(DavExports, LibcSocketShutdownIsNotDiverted)
{
    ASSERT_NE(GetProcAddress(s_library, "shutdown"), nullptr);
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_EQ(::shutdown(pair[0], SHUT_WR), 0);
    char byte;
    EXPECT_EQ(read(pair[1], &byte, 1), 0);  // the peer sees the end of the stream
    close(pair[0]);
    close(pair[1]);
}

}  // namespace
