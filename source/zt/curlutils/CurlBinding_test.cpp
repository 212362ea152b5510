/*
 * Exercises the run-time binding against a shared folder set up by each test, with logs that show
 * which calls reached the SSL and libcurl test libraries. Failed loads must leave the process-wide
 * binding empty, or the test that loads would start from the wrong state. Two other tests cover
 * the registry value that names the shared folder and the joining of library paths.
 */
#include <gtest/gtest.h>

#include <memory>

#include "CurlBinding.h"
#include "CurlTestSupport.h"

using namespace zt::curlutils;
using curltest::SharedFolder;

// The binding is process-wide and stays loaded once a load succeeds: the failure cases come
// first, and the one that loads comes last.

namespace
{

// Failures come back as marker text, so a mismatch shows whether the key or only the value was
// absent. The size passed to the query is in bytes, not characters.
std::u16string SharedDirValue()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Velmora\\Common\\Installer", 0, KEY_READ, &key) != 0)
    {
        return u"<no key>";
    }
    WCHAR text[1024] = {};
    DWORD size = sizeof text;
    const LSTATUS status =
        RegQueryValueExW(key, u"ZTSHAREDDIR", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    return status == 0 ? std::u16string(text) : u"<none>";
}

}  // namespace

// Test programs may share a machine: one whose shared folder ends leaves the value that names
// another's alone, whether the other began before it or after.
TEST(CurlUtilsBinding, ASharedFolderThatEndsLeavesAnothersInPlace)
{
    const auto valueOf = [](const SharedFolder& folder)
    { return winplatform::WindowsPathFor(folder.Shared()); };
    // Held by pointer so that the folders can end in a chosen order, not just in reverse order of
    // creation.
    auto first = std::make_unique<SharedFolder>();
    {
        SharedFolder inner;
        EXPECT_EQ(SharedDirValue(), valueOf(inner));
    }
    EXPECT_EQ(SharedDirValue(), valueOf(*first));
    // The lifetimes now overlap without nesting: the older folder ends while the newer one's value
    // is in place.
    auto later = std::make_unique<SharedFolder>();
    first.reset();
    EXPECT_EQ(SharedDirValue(), valueOf(*later));
    later.reset();
    EXPECT_EQ(SharedDirValue(), u"<none>");
}

TEST(CurlUtilsBinding, WithoutTheSslLibraryNothingLoads)
{
    SharedFolder folder;
    folder.LinkCurl();
    long untouched = 7;
    // Forwarders come before CurlEasyInit to show that they fail by themselves and do not start a
    // load.
    EXPECT_EQ(CurlEasySetopt(nullptr, CURLOPT_TIMEOUT_MS, &untouched), CURLE_FAILED_INIT);
    EXPECT_EQ(CurlEasyPerform(nullptr), CURLE_FAILED_INIT);
    EXPECT_EQ(CurlSlistAppend(nullptr, "x"), nullptr);
    EXPECT_EQ(CurlEasyInit(), nullptr);
    EXPECT_EQ(GetCurlTable(), nullptr);
    EXPECT_EQ(SharedFolder::Read(folder.CurlLog()), "");  // libcurl was never loaded
    EXPECT_EQ(untouched, 7);
}

TEST(CurlUtilsBinding, AFailedSslInitNeitherLoadsCurlNorUninitialises)
{
    SharedFolder folder;
    folder.LinkSsl();
    folder.LinkCurl();
    setenv("ZTSSLINIT_FAIL", "1", 1);
    EXPECT_EQ(CurlEasyInit(), nullptr);
    // The logged 0 is the failure value, so no Uninit line may follow it.
    EXPECT_EQ(SharedFolder::Read(folder.SslLog()), "Init 0\n");
    EXPECT_EQ(SharedFolder::Read(folder.CurlLog()), "");
}

TEST(CurlUtilsBinding, NoSharedFolderFailsTheLoad)
{
    SharedFolder folder;
    folder.LinkSsl();
    folder.LinkCurl();
    folder.ForgetSharedDir();
    EXPECT_EQ(CurlEasyInit(), nullptr);
    EXPECT_EQ(SharedFolder::Read(folder.SslLog()), "");
}

TEST(CurlUtilsBinding, AnIncompleteBuildIsUnloadedAndAFullOneLaterLoads)
{
    SharedFolder folder;
    folder.LinkSsl();
    folder.LinkCurl(ZT_TEST_CURLIMPL_NOSHARE);  // lacks curl_share_strerror, which nothing forwards
    EXPECT_EQ(CurlEasyInit(), nullptr);
    EXPECT_EQ(GetCurlTable(), nullptr);
    // The missing name is the last of the 42, so the library is already loaded when the lookup
    // fails and has to be released again.
    EXPECT_EQ(SharedFolder::Read(folder.CurlLog()), "attach\ndetach\n");
    const std::string sslCalls = SharedFolder::Read(folder.SslLog());
    ASSERT_EQ(sslCalls.substr(0, 5), "Init ");
    // Takes the text between the space and the line end: for "Init 42\n" the line end is at 7, so
    // 7 - 5 = 2 characters give "42". Uninit must receive this same value.
    const std::string token = sslCalls.substr(5, sslCalls.find('\n') - 5);
    EXPECT_NE(token, "0");
    EXPECT_EQ(sslCalls, "Init " + token + "\nUninit " + token + "\n");

    folder.LinkCurl();
    SharedFolder::Clear(folder.SslLog());
    SharedFolder::Clear(folder.CurlLog());
    CURL* const handle = CurlEasyInit();
    ASSERT_NE(handle, nullptr);
    ASSERT_NE(GetCurlTable(), nullptr);
    EXPECT_EQ(CurlEasySetopt(handle, CURLOPT_TIMEOUT_MS, 250L), CURLE_OK);
    CurlEasyCleanup(handle);
    // 155 is CURLOPT_TIMEOUT_MS, and 250 shows that the variable argument arrived intact.
    EXPECT_EQ(SharedFolder::Read(folder.CurlLog()), "attach\nsetopt 155 250\n");
    EXPECT_EQ(SharedFolder::Read(folder.SslLog()).substr(0, 5), "Init ");

    // Loaded for good: a second call neither loads again nor needs the folder.
    folder.LinkCurl(ZT_TEST_CURLIMPL_NOSHARE);
    CURL* const second = CurlEasyInit();
    EXPECT_NE(second, nullptr);
    CurlEasyCleanup(second);
    EXPECT_EQ(SharedFolder::Read(folder.CurlLog()), "attach\nsetopt 155 250\n");
}

TEST(CurlUtilsBinding, SharedLibraryPathsJoinTheSharedFolder)
{
    SharedFolder folder;
    const std::u16string shared = winplatform::WindowsPathFor(folder.Shared());
    const zt::hvx::DLLWString path = MakeSharedLibraryPath(u"ztcurl", u"ca-bundle.crt");
    EXPECT_EQ(std::u16string(path.c_str(), path.length()), shared + u"\\ztcurl\\ca-bundle.crt");
    EXPECT_TRUE(MakeSharedLibraryPath(nullptr, u"x").empty());
    EXPECT_TRUE(MakeSharedLibraryPath(u"x", nullptr).empty());
}
