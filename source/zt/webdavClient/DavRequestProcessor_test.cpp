// WebDAV requests on the wire, against the scripted peer on loopback.
#include "DavRequestProcessor.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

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
    Manager manager{[](uint32_t thread) { return std::make_unique<DavRequestProcessor>(thread); }};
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

// A multi-status answer to a request on a tree names each member that failed: the first
// failure's status decides the code (a member that failed only because another did comes last).
TEST_F(DavRequestsOverPeer, AMultiStatusAnswerWithAFailedMemberFailsTheRequest)
{
    const auto member = [](const std::string& href, const std::string& status)
    {
        return "<d:response><d:href>" + href + "</d:href><d:status>HTTP/1.1 " + status +
               "</d:status></d:response>";
    };
    const auto multistatus = [](const std::string& members)
    { return "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\">" + members + "</d:multistatus>"; };
    const struct
    {
        int32_t type;
        std::string body;
        int32_t code;
    } cases[] = {
        {DAV_REQTYPE_DELETE, multistatus(member("/files/t/a", "423 Locked")), -124106},
        {DAV_REQTYPE_DELETE,
         multistatus(member("/files/t/", "424 Failed Dependency") + member("/files/t/b", "403 Forbidden")),
         363516},
        {DAV_REQTYPE_DELETE, multistatus(member("/files/t/", "424 Failed Dependency")), -124101},
        {DAV_REQTYPE_DELETE, multistatus(member("/files/t/a", "204 No Content")), 0},
        {DAV_REQTYPE_DELETE, "", 0},
        {DAV_REQTYPE_DELETE, "<d:multistatus xmlns:d=\"DAV:\"></d:response>", DAV_STATUS_UNEXPECTED},
        {DAV_REQTYPE_MOVE, multistatus(member("/files/t/a", "423 Locked")), -124106},
        {DAV_REQTYPE_COPY, multistatus(member("/files/u/a", "507 Insufficient Storage")), 363519},
        {DAV_REQTYPE_COPY, multistatus(member("/files/u/a", "201 Created")), 0},
    };
    for (const auto& c : cases)
    {
        peer.Enqueue(ScriptedReply::Status(207, c.body, "Content-Type: application/xml\r\n"));
        RequestParameters parameters;
        parameters.type = c.type;
        parameters.first = "/files/t/";
        parameters.second = "/files/u/";
        uint32_t request = 0;
        ASSERT_EQ(manager.zt_davc_run_request(session, parameters, {}, &request, nullptr), 0);
        EXPECT_EQ(manager.zt_davc_wait_for_request(request, -1), c.code) << c.type << " " << c.body;
    }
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

TEST_F(DavRequestsOverPeer, ASilentPeerTimesOutWithinTheSessionsTimeOut)
{
    ScriptedReply silent = ScriptedReply::Status(200);
    silent.silent = true;
    peer.Enqueue(silent);
    ASSERT_EQ(manager.GetSessionByHandle(session)->SetConfig(DAV_CONFIG_TIMEOUT, 300, nullptr), 0);
    const fs::path local = temp.Path() / "never";
    EXPECT_EQ(Read("/files/a", local), kDavTimedOut);
    EXPECT_FALSE(fs::exists(local));
}

// The transfer's abort check reads the flag the caller sets: a request waiting on a silent server
// ends as aborted, without a time-out to end it otherwise.
TEST_F(DavRequestsOverPeer, AnAbortEndsARunningTransfer)
{
    ScriptedReply silent = ScriptedReply::Status(200);
    silent.silent = true;
    peer.Enqueue(silent);
    uint32_t handle = 0;
    ASSERT_EQ(manager.zt_davc_delete(session, "/files/a", nullptr, nullptr, &handle, nullptr), 0);
    const std::shared_ptr<Request> request = manager.GetRequestByHandle(handle);
    ASSERT_NE(request, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    request->Abort();
    EXPECT_EQ(manager.zt_davc_wait_for_request(handle, 20000), kDavAborted);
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

namespace
{

// What the caller's callbacks saw of one request.
struct Seen
{
    int32_t code = 1;
    std::string text;  // a text listing, or the downloaded bytes
    int deliveries = 0;
    int progressReports = 0;
    std::vector<std::string> names;
    std::string upload;  // what the upload callback still has to give
};

void SeenCompletion(uint32_t, int32_t, int32_t code, void* user)
{
    static_cast<Seen*>(user)->code = code;
}

void SeenCompletionWithData(uint32_t, int32_t type, int32_t code, const void* data, uint32_t count,
                            void* user)
{
    auto& seen = *static_cast<Seen*>(user);
    seen.code = code;
    if (type == DAV_REQTYPE_LIST_DIR_TEXT)
    {
        seen.text.assign(static_cast<const char*>(data), count);
        return;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        seen.names.push_back(static_cast<const DavDirEntry*>(data)[i].displayName);
    }
}

int32_t SeenDownload(uint32_t, int32_t, const void* data, uint32_t length, void* user)
{
    auto& seen = *static_cast<Seen*>(user);
    seen.text.assign(static_cast<const char*>(data), length);
    ++seen.deliveries;
    return 0;
}

uint32_t SeenUpload(uint32_t, int32_t, void* buffer, uint32_t length, void* user)
{
    auto& seen = *static_cast<Seen*>(user);
    const size_t count = std::min<size_t>(length, seen.upload.size());
    std::memcpy(buffer, seen.upload.data(), count);
    seen.upload.erase(0, count);
    return static_cast<uint32_t>(count);
}

void SeenProgress(uint32_t, int32_t, uint32_t, uint32_t, int32_t, void* user)
{
    ++static_cast<Seen*>(user)->progressReports;
}

constexpr const char* kMultistatus =
    "<D:multistatus xmlns:D=\"DAV:\">"
    "<D:response><D:href>/files/d/</D:href><D:propstat><D:prop><D:resourcetype><D:collection/>"
    "</D:resourcetype></D:prop></D:propstat></D:response>"
    "<D:response><D:href>/files/d/a%20b</D:href><D:propstat><D:prop><D:resourcetype/></D:prop>"
    "</D:propstat></D:response>"
    "<D:response><D:propstat><D:prop><D:displayname>no href</D:displayname></D:prop></D:propstat>"
    "</D:response></D:multistatus>";

TEST_F(DavRequestsOverPeer, EachRequestTypeSendsItsMethodHeadersAndBody)
{
    const fs::path upload = temp.Path() / "up.bin";
    std::ofstream(upload, std::ios::binary) << "from a file";
    const std::string data = "from memory";
    const std::string base = peer.Url("");
    struct Case
    {
        const char* name;
        RequestParameters parameters;
        ScriptedReply reply;
        std::string upload;  // for the upload callback
        int32_t code;
        const char* method;
        const char* target;
        std::vector<std::pair<const char*, std::string>> headers = {};  // "" checks it is absent
        std::string body = {};                                          // what the server got
        std::string text = {};                                          // what the caller got
        std::vector<std::string> names = {};
    };
    const auto params = [](int32_t type, std::string first, std::string second = {}, bool overwrite = false)
    {
        RequestParameters p;
        p.type = type;
        p.first = std::move(first);
        p.second = std::move(second);
        p.overwrite = overwrite;
        return p;
    };
    RequestParameters fromMemory = params(DAV_REQTYPE_UPLOAD_DATA, "/files/m");
    fromMemory.data = data.data();
    fromMemory.dataLength = static_cast<int64_t>(data.size());
    RequestParameters fromCallback = params(DAV_REQTYPE_UPLOAD_DATA, "/files/c");
    fromCallback.dataLength = 13;
    const Case cases[] = {
        {"OPTIONS of a DAV resource", params(DAV_REQTYPE_IS_DAV_RESOURCE, "/files/"),
         ScriptedReply::Status(200, "", "DAV: 1,2\r\n"), "", 0, "OPTIONS", "/files/"},
        {"OPTIONS answered in lower case", params(DAV_REQTYPE_IS_DAV_RESOURCE, "/files/"),
         ScriptedReply::Status(200, "", "dav: 1\r\n"), "", 0, "OPTIONS", "/files/"},
        {"OPTIONS without DAV", params(DAV_REQTYPE_IS_DAV_RESOURCE, "/files/"),
         ScriptedReply::Status(200, "", "Allow: GET\r\n"), "", -124107, "OPTIONS", "/files/"},
        {"text listing",
         params(DAV_REQTYPE_LIST_DIR_TEXT, "/files/d/"),
         ScriptedReply::Status(207, kMultistatus),
         "",
         0,
         "PROPFIND",
         "/files/d/",
         {{"Depth", "1"}},
         "",
         "/files/d/\r\n/files/d/a%20b\r\n"},
        {"information",
         params(DAV_REQTYPE_GET_INFO, "/files/d/"),
         ScriptedReply::Status(207, kMultistatus),
         "",
         0,
         "PROPFIND",
         "/files/d/",
         {{"Depth", "0"}},
         "",
         "",
         {"d", "a%20b"}},
        {"new folder", params(DAV_REQTYPE_CREATE_DIR, "/files/new"), ScriptedReply::Status(201, "made"), "",
         0, "MKCOL", "/files/new"},
        {"upload of a file",
         params(DAV_REQTYPE_UPLOAD_FILE, "/files/f", curltest::WindowsPath(upload)),
         ScriptedReply::Status(201),
         "",
         0,
         "PUT",
         "/files/f",
         {},
         "from a file"},
        {"upload from memory", fromMemory, ScriptedReply::Status(204), "", 0, "PUT", "/files/m", {}, data},
        {"upload from the callback",
         fromCallback,
         ScriptedReply::Status(201),
         "handed out 13",
         0,
         "PUT",
         "/files/c",
         {},
         "handed out 13"},
        {"download into memory",
         params(DAV_REQTYPE_DOWNLOAD_DATA, "/files/g"),
         ScriptedReply::Status(200, "the body"),
         "",
         0,
         "GET",
         "/files/g",
         {},
         "",
         "the body"},
        {"download of an empty body", params(DAV_REQTYPE_DOWNLOAD_DATA, "/files/e"),
         ScriptedReply::Status(200), "", 0, "GET", "/files/e"},
        {"copy over",
         params(DAV_REQTYPE_COPY, "/files/a", "/files/b c", true),
         ScriptedReply::Status(204),
         "",
         0,
         "COPY",
         "/files/a",
         {{"Destination", base + "/files/b%20c"}, {"Overwrite", "T"}}},
        {"move beside",
         params(DAV_REQTYPE_MOVE, "/files/a", "b?", false),
         ScriptedReply::Status(412),
         "",
         -124105,
         "MOVE",
         "/files/a",
         {{"Destination", base + "/b%3F"}, {"Overwrite", "F"}}},
        {"a new folder needs a path", params(DAV_REQTYPE_CREATE_DIR, ""), ScriptedReply::Status(500), "", 1,
         nullptr, nullptr},
    };
    size_t sent = 0;
    for (const Case& c : cases)
    {
        if (c.method)
        {
            peer.Enqueue(c.reply);
        }
        Seen seen;
        seen.upload = c.upload;
        RequestCallbacks callbacks;
        callbacks.completion = SeenCompletion;
        callbacks.completionWithData = SeenCompletionWithData;
        callbacks.download = SeenDownload;
        callbacks.upload = SeenUpload;
        uint32_t request = 0;
        ASSERT_EQ(manager.zt_davc_run_request(session, c.parameters, callbacks, &request, &seen), 0)
            << c.name;
        EXPECT_EQ(manager.zt_davc_wait_for_request(request, -1), c.code) << c.name;
        EXPECT_EQ(seen.code, c.code) << c.name;
        EXPECT_EQ(seen.text, c.text) << c.name;
        EXPECT_EQ(seen.names, c.names) << c.name;
        EXPECT_EQ(seen.deliveries, c.parameters.type == DAV_REQTYPE_DOWNLOAD_DATA ? 1 : 0) << c.name;
        const auto received = peer.Received();
        if (!c.method)
        {
            EXPECT_EQ(received.size(), sent) << c.name;
            continue;
        }
        ASSERT_EQ(received.size(), ++sent) << c.name;
        const auto& got = received.back();
        EXPECT_EQ(got.method, c.method) << c.name;
        EXPECT_EQ(got.target, c.target) << c.name;
        EXPECT_EQ(got.body, c.body) << c.name;
        for (const auto& [header, value] : c.headers)
        {
            EXPECT_EQ(got.Header(header), value) << c.name << " " << header;
        }
    }
}

TEST_F(DavRequestsOverPeer, ProgressReachesTheCallerAndTheDestinationCarriesNoPassword)
{
    peer.Enqueue(ScriptedReply::Status(200, std::string(100000, 'p')));
    Seen seen;
    RequestParameters download;
    download.type = DAV_REQTYPE_DOWNLOAD_DATA;
    download.first = "/files/big";
    RequestCallbacks callbacks;
    callbacks.progress = SeenProgress;
    callbacks.download = SeenDownload;
    uint32_t request = 0;
    ASSERT_EQ(manager.zt_davc_run_request(session, download, callbacks, &request, &seen), 0);
    EXPECT_EQ(manager.zt_davc_wait_for_request(request, -1), 0);
    EXPECT_GT(seen.progressReports, 0);
    EXPECT_EQ(seen.text.size(), 100000u);

    const std::string withCredentials = "http://ann:secret@127.0.0.1:" + std::to_string(peer.Port()) + "/";
    uint32_t other = 0;
    ASSERT_EQ(manager.zt_davc_open_session(withCredentials.c_str(), "", "", &other), 0);
    peer.Enqueue(ScriptedReply::Status(201));
    RequestParameters copy;
    copy.type = DAV_REQTYPE_COPY;
    copy.first = "/files/a";
    copy.second = "/files/b";
    ASSERT_EQ(manager.zt_davc_run_request(other, copy, {}, &request, nullptr), 0);
    EXPECT_EQ(manager.zt_davc_wait_for_request(request, -1), 0);
    const auto received = peer.Received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1].Header("Destination"), peer.Url("/files/b"));
    EXPECT_NE(received[1].Header("Authorization"), "");
    EXPECT_EQ(manager.zt_davc_close_session(other), 0);
}

}  // namespace

namespace
{

// A relative Location on the same host is followed whether or not the session has a user name
// (libcurl puts "user:pass@" into the URL it reports after such a hop).
TEST_F(DavRequestsOverPeer, ARelativeRedirectOnTheSameHostIsFollowedWithAndWithoutAUserName)
{
    uint32_t anonymous = 0;
    ASSERT_EQ(manager.zt_davc_open_session(peer.Url("/").c_str(), "", "", &anonymous), 0);
    const std::string payload = "written";
    for (const uint32_t which : {session, anonymous})
    {
        const std::string who = which == session ? "with a user name" : "without";
        const auto run = [&](RequestParameters parameters, Seen& seen)
        {
            RequestCallbacks callbacks;
            callbacks.completion = SeenCompletion;
            callbacks.completionWithData = SeenCompletionWithData;
            uint32_t request = 0;
            EXPECT_EQ(manager.zt_davc_run_request(which, parameters, callbacks, &request, &seen), 0);
            return manager.zt_davc_wait_for_request(request, -1);
        };

        const fs::path local = temp.Path() / "read.bin";
        std::ofstream(local) << "before";
        peer.Enqueue(ScriptedReply::Status(302, "", "Location: /moved/r\r\n"));
        peer.Enqueue(ScriptedReply::Status(200, "fetched"));
        RequestParameters read;
        read.type = DAV_REQTYPE_DOWNLOAD_FILE;
        read.first = "/files/r";
        read.second = curltest::WindowsPath(local);
        Seen readSeen;
        EXPECT_EQ(run(read, readSeen), 0) << who;
        EXPECT_EQ(Text(local), "fetched") << who;

        peer.Enqueue(ScriptedReply::Status(307, "", "Location: moved/w\r\n"));
        peer.Enqueue(ScriptedReply::Status(201));
        RequestParameters write;
        write.type = DAV_REQTYPE_UPLOAD_DATA;
        write.first = "/files/w";
        write.data = payload.data();
        write.dataLength = static_cast<int64_t>(payload.size());
        Seen writeSeen;
        EXPECT_EQ(run(write, writeSeen), 0) << who;

        peer.Enqueue(ScriptedReply::Status(301, "", "Location: /moved/d/\r\n"));
        peer.Enqueue(ScriptedReply::Status(207, kMultistatus));
        RequestParameters list;
        list.type = DAV_REQTYPE_LIST_DIR_TEXT;
        list.first = "/files/d/";
        Seen listSeen;
        EXPECT_EQ(run(list, listSeen), 0) << who;
        EXPECT_EQ(listSeen.text, "/files/d/\r\n/files/d/a%20b\r\n") << who;

        const auto received = peer.Received();
        ASSERT_GE(received.size(), 6u);
        const auto hop = [&](size_t fromEnd) { return received[received.size() - fromEnd]; };
        EXPECT_EQ(hop(5).method + " " + hop(5).target, "GET /moved/r") << who;
        EXPECT_EQ(hop(3).method + " " + hop(3).target, "PUT /files/moved/w") << who;
        EXPECT_EQ(hop(3).body, payload) << who;
        EXPECT_EQ(hop(1).method + " " + hop(1).target, "PROPFIND /moved/d/") << who;
    }
    EXPECT_EQ(manager.zt_davc_close_session(anonymous), 0);
}

}  // namespace

namespace
{

// A listing whose body stops halfway ends with the time-out's code, hands the caller none of the
// entries that did arrive, and leaves the session's connections fit for the next request.
TEST_F(DavRequestsOverPeer, AListingThatStallsHalfwayEndsWithNothingListed)
{
    ASSERT_EQ(manager.GetSessionByHandle(session)->SetConfig(DAV_CONFIG_TIMEOUT, 1000, nullptr), 0);
    const std::string body = kMultistatus;
    for (const int32_t type : {DAV_REQTYPE_LIST_DIR_RESOURCE, DAV_REQTYPE_LIST_DIR_TEXT})
    {
        ScriptedReply stalled = ScriptedReply::Status(207, body);
        stalled.stallAfter = body.find("</D:response>") + 13;  // the first entry whole
        peer.Enqueue(stalled);
        RequestParameters list;
        list.type = type;
        list.first = "/files/d/";
        RequestCallbacks callbacks;
        callbacks.completionWithData = SeenCompletionWithData;
        Seen seen;
        uint32_t request = 0;
        ASSERT_EQ(manager.zt_davc_run_request(session, list, callbacks, &request, &seen), 0);
        EXPECT_EQ(manager.zt_davc_wait_for_request(request, -1), kDavTimedOut) << type;
        EXPECT_EQ(seen.code, kDavTimedOut) << type;
        EXPECT_EQ(seen.names, std::vector<std::string>{}) << type;
        EXPECT_EQ(seen.text, "") << type;
    }
    peer.Enqueue(ScriptedReply::Status(207, body));
    RequestParameters list;
    list.type = DAV_REQTYPE_LIST_DIR_TEXT;
    list.first = "/files/d/";
    RequestCallbacks callbacks;
    callbacks.completionWithData = SeenCompletionWithData;
    Seen seen;
    uint32_t request = 0;
    ASSERT_EQ(manager.zt_davc_run_request(session, list, callbacks, &request, &seen), 0);
    EXPECT_EQ(manager.zt_davc_wait_for_request(request, -1), 0);
    EXPECT_EQ(seen.text, "/files/d/\r\n/files/d/a%20b\r\n");
}

}  // namespace
