// Web requests against Apache on loopback: TLS verification, client certificates and what a
// borrowed handle carries after a request that switched verification off.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "CurlException.h"
#include "CurlTestSupport.h"
#include "WebRequest.h"
#include "testsupport/servers/ApacheServer.h"

using namespace zt::curlutils;
using curltest::CodeOf;
using curltest::LoadedCurl;
using curltest::WindowsPath;
using testsupport::ApacheServer;

// Runs WebRequest against a local Apache server and checks it from several sides: the returned
// status or exception code, the body received, and the server's own logs. Each test loads libcurl
// and starts a server with the options it needs, then passes an easy handle to short-lived
// WebRequest objects. Requests in a test often share one handle, so settings or connections left
// by one could affect the next; where a new TLS handshake matters, a separate handle is created.
// Log checks state how many lines they expect, counting redirects that are followed as requests of
// their own.
TEST(CurlUtilsApacheTls, TheServerIsTrustedOnlyThroughItsCa)
{
    LoadedCurl curl;
    ASSERT_NE(curl.handle, nullptr);
    ApacheServer apache({.tls = true});
    const std::string garbage = (curl.folder.Shared() / "garbage.crt").string();
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // libcurl opens the file.
    std::ofstream(garbage) << "not a certificate\n";
    // The expected codes separate two kinds of failure: 363507 when a usable CA does not vouch for
    // the server, and 363506 when the CA file is missing or cannot be parsed.
    const struct
    {
        const char* what;
        std::string caFile;  // "" takes the shared folder's bundle, which is missing here
        bool verify;
        int32_t code;  // 0: answered
    } rows[] = {
        {"test CA", WindowsPath(apache.CaCertificate()), true, 0},
        {"another CA", WindowsPath(apache.OtherCaCertificate()), true, 363507},
        {"no bundle in the shared folder", "", true, 363506},
        {"garbage CA file", WindowsPath(garbage), true, 363506},
        {"verification off", WindowsPath(apache.OtherCaCertificate()), false, 0},
    };
    for (const auto& row : rows)
    {
        // The rows share one handle, yet the second is still checked against its own CA: libcurl
        // reuses a TLS connection only when the TLS settings match, and the CA file is one of
        // them.
        WebRequest request(curl.handle, nullptr);
        request.caFile = row.caFile;
        request.verifyServer = row.verify;
        std::string body;
        int32_t status = 0;
        EXPECT_EQ(CodeOf([&] { status = request.GetToString(apache.Url("/index.txt"), nullptr, &body); }),
                  row.code)
            << row.what;
        // A request that throws assigns no status, so status and body are compared only for rows
        // that expect an answer.
        if (row.code == 0)
        {
            EXPECT_EQ(status, 200) << row.what;
            EXPECT_EQ(body, "served by apache\n") << row.what;
        }
    }

    // An empty CA file takes the shared folder's bundle.
    curl.folder.Link("ztcurl", "ca-bundle.crt", apache.CaCertificate());
    {
        WebRequest request(curl.handle, nullptr);
        EXPECT_EQ(request.GetToString(apache.Url("/index.txt"), nullptr, nullptr), 200);
    }
    curl.folder.Link("ztcurl", "ca-bundle.crt", ZT_TEST_CA_BUNDLE);
    {
        // A handle of its own: the verified connection of the same CA path would be reused.
        std::unique_ptr<void, void (*)(CURL*)> fresh(CurlEasyInit(), &CurlEasyCleanup);
        // Declared after the handle's owner, so the request is destroyed first, while the handle
        // it borrows still exists.
        WebRequest request(fresh.get(), nullptr);
        EXPECT_EQ(CodeOf([&] { request.GetToString(apache.Url("/index.txt"), nullptr, nullptr); }), 363507);
    }
    {
        // The inner scope matters: the request must be gone before the raw handle is tried below.
        WebRequest request(curl.handle, nullptr);
        request.verifyServer = false;
        EXPECT_EQ(request.GetToString(apache.Url("/index.txt"), nullptr, nullptr), 200);
    }

    // The last request switched verification off; the handle it returns verifies again.
    CurlEasySetopt(curl.handle, CURLOPT_URL, apache.Url("/index.txt").c_str());
    // CURLE_OK here would mean that the switched-off check had leaked into the borrowed handle.
    EXPECT_EQ(CurlEasyPerform(curl.handle), CURLE_PEER_FAILED_VERIFICATION);
}

TEST(CurlUtilsApacheTls, AClientCertificateOpensWithItsPassPhrase)
{
    LoadedCurl curl;
    ASSERT_NE(curl.handle, nullptr);
    ApacheServer apache({.tls = true, .requireClientCertificate = true});
    // The first element spells out its pair type so that the second can be a plain brace list. A
    // wrong pass phrase leaves the client key unreadable, which is expected to give the same code
    // as an unusable CA file.
    for (const auto& [password, code] :
         {std::pair<std::string, int32_t>{"wrong", 363506}, {ApacheServer::kClientKeyPassword, 0}})
    {
        // A handle of its own each time: a kept connection or TLS session would skip the check.
        CURL* const handle = CurlEasyInit();
        ASSERT_NE(handle, nullptr);
        std::unique_ptr<void, void (*)(CURL*)> owned(handle, &CurlEasyCleanup);
        WebRequest request(handle, nullptr);
        request.caFile = WindowsPath(apache.CaCertificate());
        request.clientCertFile = WindowsPath(apache.ClientCertificate());
        request.clientKeyFile = WindowsPath(apache.ClientKey());
        request.clientKeyPassword = password;
        int32_t status = 0;
        EXPECT_EQ(CodeOf([&] { status = request.GetToString(apache.Url("/index.txt"), nullptr, nullptr); }),
                  code)
            << password;
        if (code == 0)
        {
            EXPECT_EQ(status, 200);
        }
    }
}

TEST(CurlUtilsApacheHttp, RequestsArriveAsSentAndRedirectsStayHome)
{
    LoadedCurl curl;
    ASSERT_NE(curl.handle, nullptr);
    ApacheServer apache({});
    for (const char* method : {"GET", "HEAD", "POST", "PUT", "PROPFIND"})
    {
        WebRequest request(curl.handle, nullptr);
        WebRequest::RequestBufferUploader empty(nullptr, 0);
        request.Perform(method, apache.Url("/index.txt"), &empty, nullptr, nullptr);
    }
    WebRequest request(curl.handle, nullptr);
    request.followRedirects = true;
    // Following is switched on, yet this redirect is expected to end in an exception; the 302 in
    // the access log shows that the server did answer.
    EXPECT_EQ(CodeOf([&] { request.GetToString(apache.Url("/elsewhere"), nullptr, nullptr); }), 363530);
    // Six lines are expected: five from the method loop and one for /elsewhere.
    const std::string log = apache.AccessLog(6);
    // The POST, PUT and PROPFIND entries leave out the status, so the test depends on the method
    // arriving unchanged and not on how Apache answers it.
    for (const char* line :
         {"GET /index.txt HTTP/1.1 200\n", "HEAD /index.txt HTTP/1.1 200\n", "POST /index.txt HTTP/1.1",
          "PUT /index.txt HTTP/1.1", "PROPFIND /index.txt HTTP/1.1", "GET /elsewhere HTTP/1.1 302\n"})
    {
        EXPECT_NE(log.find(line), std::string::npos) << line << " in\n" << log;
    }
    // The first and last match being the same means the line occurs once. A second one would show
    // that another method went out as GET or that the redirect led back to this page.
    EXPECT_EQ(log.find("GET /index.txt HTTP/1.1 200\n"), log.rfind("GET /index.txt HTTP/1.1 200\n"));
}

TEST(CurlUtilsApacheHttp, AnEmptyPutAnnouncesItsLengthAndPostsStayPostsOverRedirects)
{
    LoadedCurl curl;
    ASSERT_NE(curl.handle, nullptr);
    ApacheServer apache({});
    {
        WebRequest request(curl.handle, nullptr);
        // Whatever HTTP status comes back is accepted here; the log check below pins it to 405 and
        // requires an announced length of 0.
        EXPECT_GT(request.PutFromBuffer(apache.Url("/empty"), nullptr, 0, nullptr, nullptr), 0);
    }
    const std::string form = "a=1&b=2";
    for (const char* moved : {"/moved301", "/moved302", "/moved303"})
    {
        WebRequest request(curl.handle, nullptr);
        request.followRedirects = true;
        WebRequest::RequestBufferUploader body(form.data(), static_cast<int64_t>(form.size()));
        request.Perform("POST", apache.Url(moved), &body, nullptr, nullptr);
    }
    // Seven requests are logged: one PUT, then three POSTs that each arrive twice, at the moved
    // address and at its target.
    const std::string log = apache.LengthLog(7);
    EXPECT_NE(log.find("PUT /empty HTTP/1.1 405 length=0\n"), std::string::npos) << log;
    for (const char* line :
         {"POST /moved301 HTTP/1.1 301 length=7\n", "POST /moved302 HTTP/1.1 302 length=7\n",
          "POST /moved303 HTTP/1.1 303 length=7\n"})
    {
        EXPECT_NE(log.find(line), std::string::npos) << line << " in\n" << log;
    }
    // Each redirect is followed with the same POST and its body, never turned into a GET.
    size_t reposted = 0;
    for (size_t at = log.find("POST /index.txt HTTP/1.1 "); at != std::string::npos;
         at = log.find("POST /index.txt HTTP/1.1 ", at + 1))
    {
        // " length=7" has nine characters, so the nine before the line's end must match it
        // exactly. A line ending in length=17 would fail, because its last nine characters are
        // "length=17".
        EXPECT_EQ(log.compare(log.find('\n', at) - 9, 9, " length=7"), 0) << log;
        ++reposted;
    }
    EXPECT_EQ(reposted, 3u) << log;
    EXPECT_EQ(log.find("GET /index.txt"), std::string::npos) << log;
}

TEST(CurlUtilsApacheHttp, CredentialsOpenBasicAndDigestLocations)
{
    LoadedCurl curl;
    ASSERT_NE(curl.handle, nullptr);
    ApacheServer apache({});
    // Refused credentials come back as an ordinary 401 status and not as an exception, so statuses
    // are compared directly.
    const struct
    {
        const char* path;
        const char* user;
        const char* password;
        int32_t status;
    } rows[] = {
        {"/basic/index.txt", ApacheServer::kUser, ApacheServer::kPassword, 200},
        {"/basic/index.txt", ApacheServer::kUser, "wrong", 401},
        {"/basic/index.txt", "", "", 401},
        {"/digest/index.txt", ApacheServer::kUser, ApacheServer::kPassword, 200},
        {"/digest/index.txt", ApacheServer::kUser, "wrong", 401},
    };
    for (const auto& row : rows)
    {
        WebRequest request(curl.handle, nullptr);
        request.userName = row.user;
        request.password = row.password;
        std::string body;
        EXPECT_EQ(request.GetToString(apache.Url(row.path), nullptr, &body), row.status)
            << row.path << " " << row.password << "\n"
            << apache.ErrorLog();
        if (row.status == 200)
        {
            EXPECT_EQ(body, "served by apache\n");
        }
    }
    // Digest never sent the password itself.
    EXPECT_EQ(apache.AccessLog(std::size(rows)).find(ApacheServer::kPassword), std::string::npos);
}
