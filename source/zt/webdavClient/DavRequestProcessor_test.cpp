// WebDAV requests on the wire, against the scripted peer on loopback.
#include "DavRequestProcessor.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "CurlTestSupport.h"
#include "DavDirEntry.h"
#include "DavStatus.h"
#include "Manager.h"
#include "testsupport/TempDir.h"
#include "testsupport/servers/ScriptedPeer.h"

using namespace zt::webdav;
using testsupport::ScriptedPeer;
using testsupport::ScriptedReply;
namespace fs = std::filesystem;

namespace
{

int32_t CodeOfStatus(int32_t status)
{
    try
    {
        CheckHttpStatus(status);
        return 0;
    }
    catch (const DavException& error)
    {
        return error.code();
    }
}

TEST(DavHttpStatus, StatusesMapToTheirCodes)
{
    const struct
    {
        int32_t status, code;
    } cases[] = {
        {200, 0},       {204, 0},       {299, 0},       {400, -124110}, {401, 363504},
        {403, 363516},  {404, -124100}, {405, -124103}, {409, -124102}, {412, -124105},
        {415, -124104}, {423, -124106}, {424, -124101}, {502, -124109}, {507, 363519},
        {100, -124201}, {301, -124201}, {418, -124201}, {500, -124201}, {599, -124201},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(CodeOfStatus(c.status), c.code) << c.status;
    }
}

TEST(DavUrls, PathsJoinTheBaseWithOneSlashAndNameOneResource)
{
    const struct
    {
        const char* base;
        const char* path;
        const char* url;
    } joins[] = {
        {"http://h/", "/files/a", "http://h/files/a"},        {"http://h", "/files/a", "http://h/files/a"},
        {"http://h", "files/a", "http://h/files/a"},          {"http://h/", "files/a", "http://h/files/a"},
        {"http://h", "http://h/files/a", "http://h/files/a"},
    };
    for (const auto& j : joins)
    {
        EXPECT_EQ(JoinUrl(j.base, j.path), j.url) << j.base << " " << j.path;
    }
    const struct
    {
        const char* path;
        const char* escaped;
    } paths[] = {
        {"/files/a?b", "/files/a%3Fb"},   {"/files/a#b", "/files/a%23b"}, {"/files/a%20b", "/files/a%20b"},
        {"/files/100%", "/files/100%25"}, {"/files/%zz", "/files/%25zz"}, {"/files/%4", "/files/%254"},
    };
    for (const auto& p : paths)
    {
        EXPECT_EQ(PathForUrl(p.path), p.escaped) << p.path;
    }
}

class DavRequestsOverPeer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(curl.handle, nullptr);
        ASSERT_EQ(manager.zt_davc_open_session(peer.Url("/").c_str(), "user", "secret", &session), 0);
    }
    void TearDown() override { EXPECT_EQ(manager.zt_davc_close_session(session), 0); }

    int32_t Read(const char* remote, const fs::path& local)
    {
        uint32_t request = 0;
        EXPECT_EQ(manager.zt_davc_download_file(session, remote, curltest::WindowsPath(local).c_str(),
                                                nullptr, nullptr, &request, nullptr),
                  0);
        return manager.zt_davc_wait_for_request(request, -1);
    }
    int32_t Delete(const char* remote)
    {
        uint32_t request = 0;
        EXPECT_EQ(manager.zt_davc_delete(session, remote, nullptr, nullptr, &request, nullptr), 0);
        return manager.zt_davc_wait_for_request(request, -1);
    }
    static std::string Text(const fs::path& path) { return curltest::SharedFolder::Read(path); }

    curltest::LoadedCurl curl;
    ScriptedPeer peer;
    Manager manager{[](uint32_t) { return std::make_unique<DavRequestProcessor>(); }};
    uint32_t session = 0;
    testsupport::TempDir temp{"davpeer"};
};

TEST_F(DavRequestsOverPeer, ReadFileKeepsTheLocalFileUnlessTheAnswerIsGood)
{
    const fs::path local = temp.Path() / "local.bin";
    std::ofstream(local) << "before";
    struct
    {
        ScriptedReply reply;
        int32_t code;
        const char* after;
    } cases[] = {
        {ScriptedReply::Status(404, "missing"), -124100, "before"},
        {ScriptedReply::Status(403, "no"), 363516, "before"},
        {ScriptedReply::Status(200, "fetched"), 0, "fetched"},
        {ScriptedReply::Status(200, ""), 0, ""},
    };
    for (auto& c : cases)
    {
        peer.Enqueue(c.reply);
        EXPECT_EQ(Read("/files/a%20b", local), c.code);
        EXPECT_EQ(Text(local), c.after);
    }
    ScriptedReply dropped = ScriptedReply::Status(200, std::string(1000, 'x'));
    dropped.dropAfter = 10;
    std::ofstream(local) << "kept";
    peer.Enqueue(dropped);
    EXPECT_NE(Read("/files/a", local), 0);
    EXPECT_EQ(Text(local), "kept");

    const auto received = peer.Received();
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received[0].method, "GET");
    EXPECT_EQ(received[0].target, "/files/a%20b");
}

TEST_F(DavRequestsOverPeer, DeleteSendsOneResourceAndMapsTheAnswer)
{
    const struct
    {
        int status;
        int32_t code;
    } cases[] = {
        {204, 0},       {404, -124100}, {400, -124110}, {409, -124102}, {412, -124105}, {415, -124104},
        {423, -124106}, {424, -124101}, {502, -124109}, {507, 363519},  {418, -124201}, {599, -124201},
    };
    for (const auto& c : cases)
    {
        peer.Enqueue(ScriptedReply::Status(c.status));
        EXPECT_EQ(Delete("/files/a?b#c"), c.code) << c.status;
    }
    const auto received = peer.Received();
    ASSERT_EQ(received.size(), std::size(cases));
    EXPECT_EQ(received[0].method, "DELETE");
    EXPECT_EQ(received[0].target, "/files/a%3Fb%23c");
}

}  // namespace

namespace
{

struct Listed
{
    int32_t code = 1;
    std::vector<std::string> names;
    std::vector<int32_t> kinds;
};

void CollectListing(uint32_t, int32_t, int32_t code, const void* data, uint32_t count, void* user)
{
    auto& listed = *static_cast<Listed*>(user);
    listed.code = code;
    const auto* entries = static_cast<const DavDirEntry*>(data);
    for (uint32_t i = 0; i < count; ++i)
    {
        listed.names.push_back(entries[i].displayName);
        listed.kinds.push_back(entries[i].kind);
    }
}

TEST_F(DavRequestsOverPeer, AListingIsAskedWithDepthOneAndArrivesAsEntries)
{
    const std::string reply =
        "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\">"
        "<D:response><D:href>/files/</D:href><D:propstat><D:prop><D:resourcetype><D:collection/>"
        "</D:resourcetype></D:prop></D:propstat></D:response>"
        "<D:response><D:href>/files/a%20b</D:href><D:propstat><D:prop><D:resourcetype/></D:prop>"
        "</D:propstat></D:response>"
        "<D:response><D:href>/files/sub/</D:href><D:propstat><D:prop><D:displayname>Sub</D:displayname>"
        "<D:resourcetype><D:collection/></D:resourcetype></D:prop></D:propstat></D:response>"
        "</D:multistatus>";
    peer.Enqueue(ScriptedReply::Status(207, reply, "Content-Type: application/xml\r\n"));
    Listed listed;
    uint32_t request = 0;
    ASSERT_EQ(
        manager.zt_davc_list_dir_resource(session, "/files/", nullptr, CollectListing, &request, &listed), 0);
    EXPECT_EQ(manager.zt_davc_wait_for_request(request, -1), 0);
    EXPECT_EQ(listed.code, 0);
    EXPECT_EQ(listed.names, (std::vector<std::string>{"files", "a%20b", "Sub"}));
    EXPECT_EQ(listed.kinds,
              (std::vector<int32_t>{DAV_ENTRY_COLLECTION, DAV_ENTRY_RESOURCE, DAV_ENTRY_COLLECTION}));
    const auto received = peer.Received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "PROPFIND");
    EXPECT_EQ(received[0].Header("Depth"), "1");
    EXPECT_EQ(received[0].target, "/files/");
}

TEST_F(DavRequestsOverPeer, ARefusedConnectionCompletesWithItsTransferCode)
{
    uint16_t closedPort = 0;
    {
        ScriptedPeer gone;
        closedPort = gone.Port();
    }
    uint32_t refused = 0;
    ASSERT_EQ(manager.zt_davc_open_session(("http://127.0.0.1:" + std::to_string(closedPort) + "/").c_str(),
                                           "", "", &refused),
              0);
    uint32_t request = 0;
    ASSERT_EQ(manager.zt_davc_delete(refused, "/files/a", nullptr, nullptr, &request, nullptr), 0);
    EXPECT_EQ(manager.zt_davc_wait_for_request(request, -1), 363500);
    EXPECT_EQ(manager.zt_davc_close_session(refused), 0);
}

}  // namespace
