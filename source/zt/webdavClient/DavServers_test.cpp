// The exports end to end against real WebDAV servers on loopback: Apache mod_dav (Digest) and
// lighttpd mod_webdav (Basic), each over HTTP and HTTPS.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DavClientHost.h"
#include "testsupport/servers/ApacheServer.h"
#include "testsupport/servers/LighttpdServer.h"

namespace fs = std::filesystem;
using testsupport::ApacheServer;
using testsupport::LighttpdServer;
using testsupport::LoopbackWebServer;

namespace
{

struct ServerKind
{
    const char* name;
    std::function<std::unique_ptr<LoopbackWebServer>()> start;
    const char* user;
    const char* password;
    const char* curlAuth;  // how the curl program authenticates to it
    bool apache;
};

const ServerKind kServers[] = {
    {"ApacheHttp", [] { return std::make_unique<ApacheServer>(ApacheServer::Options{.dav = true}); },
     ApacheServer::kUser, ApacheServer::kPassword, "--digest", true},
    {"ApacheHttps",
     [] { return std::make_unique<ApacheServer>(ApacheServer::Options{.tls = true, .dav = true}); },
     ApacheServer::kUser, ApacheServer::kPassword, "--digest", true},
    {"LighttpdHttp", [] { return std::make_unique<LighttpdServer>(LighttpdServer::Options{}); },
     LighttpdServer::kUser, LighttpdServer::kPassword, "--basic", false},
    {"LighttpdHttps", [] { return std::make_unique<LighttpdServer>(LighttpdServer::Options{.tls = true}); },
     LighttpdServer::kUser, LighttpdServer::kPassword, "--basic", false},
};

std::string Bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class DavServers : public ::testing::TestWithParam<ServerKind>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(client.Loaded());
        server = GetParam().start();
        client.TrustCa(server->CaCertificate());
    }
    void TearDown() override
    {
        for (uint32_t session : sessions)
        {
            EXPECT_EQ(client.CloseSession(session), 0);
        }
    }

    fs::path Files() const { return server->DocumentRoot() / "files"; }

    // A session on the server's root (or below it), with the given password.
    uint32_t Open(const char* password, const std::string& below = "/")
    {
        uint32_t session = 0;
        EXPECT_EQ(client.OpenSession(server->Url(below), GetParam().user, password, &session), 0);
        sessions.push_back(session);
        return session;
    }
    uint32_t Open() { return Open(GetParam().password); }

    // Files written here are the web user's, who may then replace and delete them.
    void Publish(const fs::path& relative, const std::string& bytes)
    {
        fs::create_directories((Files() / relative).parent_path());
        std::ofstream(Files() / relative, std::ios::binary) << bytes;
        testsupport::GiveToWebUser(Files());
    }

    // Locks a file through the curl program, as another client would.
    void Lock(const std::string& remote)
    {
        const std::string command =
            "curl -s -o /dev/null -w '%{http_code}' " + std::string(GetParam().curlAuth) + " -u '" +
            GetParam().user + ":" + GetParam().password + "' --cacert '" + server->CaCertificate().string() +
            "' -X LOCK -H 'Content-Type: application/xml' -H 'Timeout: Second-600' --data "
            "'<?xml version=\"1.0\"?><D:lockinfo xmlns:D=\"DAV:\"><D:lockscope><D:exclusive/></D:lockscope>"
            "<D:locktype><D:write/></D:locktype></D:lockinfo>' '" +
            server->Url(remote) + "'";
        FILE* const curl = popen(command.c_str(), "r");
        char status[8] = {};
        ASSERT_NE(curl, nullptr);
        ASSERT_NE(fgets(status, sizeof status, curl), nullptr);
        pclose(curl);
        ASSERT_EQ(std::string(status), "200") << command;
    }

    davtest::ClientHost client;
    std::unique_ptr<LoopbackWebServer> server;
    std::vector<uint32_t> sessions;
    testsupport::TempDir local{"davlocal"};
};

TEST_P(DavServers, AListedFolderIsReadByItsNamesAndFilesAreDeletedOnce)
{
    std::string binary(1 << 20, '\0');
    std::mt19937 random(7);
    std::generate(binary.begin(), binary.end(), [&] { return static_cast<char>(random()); });
    Publish("dir/zero", "");
    Publish("dir/binary", binary);
    Publish("dir/a b \xC3\xBC", "a name with a space and a u-umlaut\n");
    fs::create_directories(Files() / "dir" / "sub");
    testsupport::GiveToWebUser(Files());

    const uint32_t session = Open();
    std::vector<std::string> names;
    ASSERT_EQ(client.DirListing(session, "dir/", &names), 0);
    ASSERT_EQ(names.size(), 5u);
    EXPECT_EQ(names[0], "dir");  // the folder itself comes first
    // Names come as the server escaped them (Apache writes its hex digits in lower case).
    std::map<std::string, std::string> listed;
    for (auto name = names.begin() + 1; name != names.end(); ++name)
    {
        std::string folded = *name;
        std::transform(folded.begin(), folded.end(), folded.begin(), [](char c) { return std::tolower(c); });
        listed[folded] = *name;
    }
    const std::map<std::string, std::string> contents = {
        {"zero", ""}, {"binary", binary}, {"a%20b%20%c3%bc", "a name with a space and a u-umlaut\n"}};
    ASSERT_EQ(listed.size(), 4u);
    EXPECT_EQ(listed.count("sub"), 1u);
    for (const auto& [folded, bytes] : contents)
    {
        ASSERT_EQ(listed.count(folded), 1u) << folded;
        const fs::path target = local.Path() / "got";
        ASSERT_EQ(client.ReadFile(session, "dir/" + listed[folded], target), 0) << folded;
        EXPECT_TRUE(Bytes(target) == bytes) << folded;
        fs::remove(target);
    }

    EXPECT_EQ(client.DeleteFile(session, "dir/binary"), 0);
    EXPECT_FALSE(fs::exists(Files() / "dir" / "binary"));
    EXPECT_EQ(client.DeleteFile(session, "dir/binary"), 124100);
}

TEST_P(DavServers, RefusalsComeBackAsTheirStatuses)
{
    Publish("kept", "kept");
    Publish("locked", "locked");
    std::vector<std::string> names;
    EXPECT_EQ(client.DirListing(Open("wrong"), "", &names), -363504);
    Lock("/files/locked");
    EXPECT_EQ(client.DeleteFile(Open(), "locked"), 124106);
    EXPECT_TRUE(fs::exists(Files() / "locked"));
    if (GetParam().apache)
    {
        EXPECT_EQ(client.DirListing(Open(GetParam().password, "/denied/"), "", &names), -363516);
        EXPECT_EQ(client.DeleteFile(Open(GetParam().password, "/nodav/"), "kept"), 124103);
        EXPECT_TRUE(fs::exists(Files() / "kept"));
    }
}

TEST_P(DavServers, PathsAreComposedUnderTheFilesCollection)
{
    const uint32_t session = Open();
    const char* const paths[] = {"files/a", "a", "/a", "/files/a", "/filesx"};
    for (const char* path : paths)
    {
        client.DeleteFile(session, path);
    }
    const std::string log = server->AccessLog(std::size(paths));
    // lighttpd speaks HTTP/2 over TLS.
    for (const char* line : {"DELETE /files/files/a HTTP/", "DELETE /files/a HTTP/", "DELETE /filesx HTTP/"})
    {
        EXPECT_NE(log.find(line), std::string::npos) << line << " in\n" << log;
    }
}

INSTANTIATE_TEST_SUITE_P(Loopback, DavServers, ::testing::ValuesIn(kServers),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
