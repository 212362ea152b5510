// The exports end to end against real WebDAV servers on loopback: Apache mod_dav (Digest) and
// lighttpd mod_webdav (Basic), each over HTTP and HTTPS.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "DavClientHost.h"
#include "DavRequestProcessor.h"
#include "Manager.h"
#include "testsupport/servers/ApacheServer.h"
#include "testsupport/servers/LighttpdServer.h"

namespace fs = std::filesystem;
using testsupport::ApacheServer;
using testsupport::LighttpdServer;
using testsupport::LoopbackWebServer;

namespace
{

// One parameter of the suite: how to start a server, and the credentials and facts the tests need
// about it.
struct ServerKind
{
    const char* name;
    // A factory rather than a server, so that each test starts a fresh one in SetUp.
    std::function<std::unique_ptr<LoopbackWebServer>()> start;
    const char* user;
    const char* password;
    const char* curlAuth;  // how the curl program authenticates to it
    // Gates the checks that read Apache's connection log or use its /denied/ and /nodav/ paths.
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

// GoogleTest finds this by argument-dependent lookup and prints the name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const ServerKind& kind, std::ostream* out)
{
    *out << kind.name;
}

// A file that cannot be opened reads as an empty string.
std::string Bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each test gets its own client, server and scratch folder. Sessions made through Open are closed
// in TearDown, while the server is still running, and each must close with 0.
class DavServers : public ::testing::TestWithParam<ServerKind>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(client.Loaded());
        server = GetParam().start();
        // The certificate comes from the started server, and the client must trust it before a
        // test opens a session over HTTPS.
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
        // Opening is expected to give 0 even with a wrong password; the refusal shows up in the
        // first request made on the session.
        uint32_t session = 0;
        EXPECT_EQ(client.OpenSession(server->Url(below), GetParam().user, password, &session), 0);
        sessions.push_back(session);
        return session;
    }
    uint32_t Open() { return Open(GetParam().password); }

    // Files written here are the web user's, who may then replace and delete them.
    void Publish(const fs::path& relative, const std::string& bytes)
    {
        // The temporary stream is closed at the end of its statement, so the bytes are on disk
        // before ownership changes. The whole tree is handed over because the folders created here
        // need it too.
        fs::create_directories((Files() / relative).parent_path());
        std::ofstream(Files() / relative, std::ios::binary) << bytes;
        testsupport::GiveToWebUser(Files());
    }

    // Locks a file through the curl program, as another client would.
    void Lock(const std::string& remote)
    {
        // The body is discarded and -w prints only the status, so the pipe carries just three
        // digits. The values stand between single quotes in a shell command and must not contain
        // one themselves. The file has to exist already: a LOCK that creates its target answers
        // 201, not the 200 expected here.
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
    // One MiB from a fixed seed: the bytes look random, zeros included, yet are the same in each
    // run.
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
    // The folder itself, the three published files and the subfolder make five.
    ASSERT_EQ(names.size(), 5u);
    EXPECT_EQ(names[0], "dir");  // the folder itself comes first
    // Names come as the server escaped them (Apache writes its hex digits in lower case).
    std::map<std::string, std::string> listed;
    // The key is the lower-case name, so both %C3%BC and %c3%bc are found as %c3%bc. The value
    // keeps the server's own spelling, which is what goes back in the read below.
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
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing a megabyte of binary data.
        EXPECT_TRUE(Bytes(target) == bytes) << folded;
        // The next name is read into the same target, which must not still hold this file's bytes.
        fs::remove(target);
    }

    EXPECT_EQ(client.DeleteFile(session, "dir/binary"), 0);
    EXPECT_FALSE(fs::exists(Files() / "dir" / "binary"));
    EXPECT_EQ(client.DeleteFile(session, "dir/binary"), 124100);
}

TEST_P(DavServers, ThreeReadsOfOneSessionShareItsTwoConnections)
{
    std::string binary(1 << 20, 'b');
    Publish("shared", binary);
    const uint32_t session = Open();
    std::vector<std::thread> readers;
    // Starting at -1 lets a read that never stored its result fail the check for 0. Each thread
    // writes only its own element, and the elements are read after the joins, so no lock is
    // needed.
    int32_t results[3] = {-1, -1, -1};
    for (int i = 0; i < 3; ++i)
    {
        // The index is captured by value because the loop changes i while the thread may still be
        // using it.
        readers.emplace_back(
            [&, i] { results[i] = client.ReadFile(session, "shared", local.Path() / std::to_string(i)); });
    }
    for (auto& reader : readers)
    {
        reader.join();
    }
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(results[i], 0) << i;
        EXPECT_TRUE(Bytes(local.Path() / std::to_string(i)) == binary) << i;
    }
    if (GetParam().apache)
    {
        // Every request line names the client port it came from: at most two of them.
        std::istringstream log(static_cast<ApacheServer&>(*server).ConnectionLog(3));
        std::set<std::string> ports;
        for (std::string line; std::getline(log, line);)
        {
            // The port is the text before the first space; the set reduces requests on a reused
            // connection to one entry.
            ports.insert(line.substr(0, line.find(' ')));
        }
        EXPECT_LE(ports.size(), 2u) << log.str();
        // An empty log would satisfy the upper bound alone.
        EXPECT_GE(ports.size(), 1u);
    }
}

TEST_P(DavServers, RefusalsComeBackAsTheirStatuses)
{
    Publish("kept", "kept");
    Publish("locked", "locked");
    std::vector<std::string> names;
    // The session opens in spite of the wrong password, and the listing is what gets refused.
    EXPECT_EQ(client.DirListing(Open("wrong"), "", &names), -363504);
    // The curl program needs the full path on the server, while the client's "locked" is taken
    // relative to the files collection.
    Lock("/files/locked");
    EXPECT_EQ(client.DeleteFile(Open(), "locked"), 124106);
    EXPECT_TRUE(fs::exists(Files() / "locked"));
    if (GetParam().apache)
    {
        EXPECT_EQ(client.DirListing(Open(GetParam().password, "/denied/"), "", &names), -363516);
        // The client host reports a failed deletion as a positive number; the in-process requests
        // further down report theirs as negative ones, such as -124103.
        EXPECT_EQ(client.DeleteFile(Open(GetParam().password, "/nodav/"), "kept"), 124103);
        EXPECT_TRUE(fs::exists(Files() / "kept"));
    }
}

TEST_P(DavServers, PathsAreComposedUnderTheFilesCollection)
{
    const uint32_t session = Open();
    // A relative path goes below /files/ even when it starts with "files" itself, so "files/a" is
    // requested as /files/files/a. "/filesx" merely shares its first letters with the collection
    // and is requested as it stands.
    const char* const paths[] = {"files/a", "a", "/a", "/files/a", "/filesx"};
    for (const char* path : paths)
    {
        // The results are ignored because nothing was published here; what matters is the path in
        // each request line.
        client.DeleteFile(session, path);
    }
    // lighttpd speaks HTTP/2 over TLS. A refusal asking for credentials is logged as a line of its
    // own, so the wait is for the lines themselves rather than for a count.
    const char* const lines[] = {"DELETE /files/files/a HTTP/", "DELETE /files/a HTTP/",
                                 "DELETE /filesx HTTP/"};
    // True while at least one line is absent. "DELETE " before the path and " HTTP/" after it make
    // the match exact, so /files/files/a cannot pass for /files/a.
    const auto missing = [&](const std::string& log)
    {
        return std::any_of(std::begin(lines), std::end(lines),
                           [&](const char* line) { return log.find(line) == std::string::npos; });
    };
    std::string log = server->AccessLog(std::size(paths));
    // At most 100 pauses of 50 ms, five seconds in all; a line still absent after that is reported
    // by the checks below, together with the log.
    for (int wait = 0; wait < 100 && missing(log); ++wait)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        log = server->AccessLog(std::size(paths));
    }
    for (const char* line : lines)
    {
        EXPECT_NE(log.find(line), std::string::npos) << line << " in\n" << log;
    }
}

// Every request type in-process, through the Manager, with the server's own answers.
TEST_P(DavServers, EveryRequestTypeAsTheServerAnswersIt)
{
    Publish("src", "source bytes");
    zt::webdav::Manager manager([](uint32_t thread)
                                { return std::make_unique<zt::webdav::DavRequestProcessor>(thread); });
    uint32_t session = 0;
    ASSERT_EQ(manager.zt_davc_open_session(server->Url("/").c_str(), GetParam().user, GetParam().password,
                                           &session),
              0);
    struct Result
    {
        // The requests below are expected to end in 0 or a negative code, so a leftover 1 shows
        // that no completion callback ran.
        int32_t code = 1;
        std::string data;
    };
    // Runs one request to its end and returns what its callbacks stored. Either completion
    // callback may deliver the code, and both reach the result through the user pointer.
    const auto run = [&](int32_t type, const char* first, const char* second = "", bool overwrite = false,
                         const std::string& upload = {})
    {
        zt::webdav::RequestParameters parameters;
        parameters.type = type;
        parameters.first = first;
        parameters.second = second;
        parameters.overwrite = overwrite;
        // The parameters only point at the bytes, so upload has to outlive the request; it does,
        // as run waits before returning. An empty upload is passed as null with length 0.
        parameters.data = upload.empty() ? nullptr : upload.data();
        parameters.dataLength = static_cast<int64_t>(upload.size());
        zt::webdav::RequestCallbacks callbacks;
        callbacks.completion = [](uint32_t, int32_t, int32_t code, void* user)
        { static_cast<Result*>(user)->code = code; };
        callbacks.completionWithData =
            [](uint32_t, int32_t type, int32_t code, const void* data, uint32_t count, void* user)
        {
            auto& result = *static_cast<Result*>(user);
            result.code = code;
            // For a text listing count is the length of the text. Otherwise it counts entries, and
            // only that number is kept, so one entry reads "1 entries".
            if (type == zt::webdav::DAV_REQTYPE_LIST_DIR_TEXT && data)
            {
                result.data.assign(static_cast<const char*>(data), count);
            }
            else if (data)
            {
                result.data = std::to_string(count) + " entries";
            }
        };
        callbacks.download = [](uint32_t, int32_t, const void* data, uint32_t length, void* user)
        {
            // Each call replaces the data, so what remains is the last block delivered.
            static_cast<Result*>(user)->data.assign(static_cast<const char*>(data), length);
            return 0;
        };
        Result result;
        uint32_t request = 0;
        EXPECT_EQ(manager.zt_davc_run_request(session, parameters, callbacks, &request, &result), 0);
        // The callbacks write to a local, so run must not return before the request is over. The
        // code returned by the wait must also equal the one the callback stored.
        EXPECT_EQ(manager.zt_davc_wait_for_request(request, -1), result.code);
        return result;
    };
    using namespace zt::webdav;
    // From here the order matters: the folder made first receives the upload, the copy and the
    // move, then is listed and finally deleted with its contents.
    EXPECT_EQ(run(DAV_REQTYPE_IS_DAV_RESOURCE, "/files/").code, 0);
    EXPECT_EQ(run(DAV_REQTYPE_CREATE_DIR, "/files/made").code, 0);
    EXPECT_TRUE(fs::is_directory(Files() / "made"));
    EXPECT_EQ(run(DAV_REQTYPE_CREATE_DIR, "/files/made").code, -124103);  // MKCOL on a folder: 405
    EXPECT_EQ(run(DAV_REQTYPE_UPLOAD_DATA, "/files/made/put", "", false, "put bytes").code, 0);
    EXPECT_EQ(Bytes(Files() / "made" / "put"), "put bytes");
    EXPECT_EQ(run(DAV_REQTYPE_COPY, "/files/src", "/files/made/copy").code, 0);
    EXPECT_EQ(run(DAV_REQTYPE_COPY, "/files/src", "/files/made/copy").code, -124105);  // Overwrite F: 412
    // The move takes the copy away, so its target holds the source's bytes and the old name is
    // gone.
    EXPECT_EQ(run(DAV_REQTYPE_MOVE, "/files/made/copy", "/files/made/moved", true).code, 0);
    EXPECT_EQ(Bytes(Files() / "made" / "moved"), "source bytes");
    EXPECT_FALSE(fs::exists(Files() / "made" / "copy"));
    EXPECT_EQ(run(DAV_REQTYPE_CREATE_DIR, "/files/none/made").code, -124102);  // no parent: 409
    const Result fetched = run(DAV_REQTYPE_DOWNLOAD_DATA, "/files/made/moved");
    EXPECT_EQ(fetched.code, 0);
    EXPECT_EQ(fetched.data, "source bytes");
    const Result text = run(DAV_REQTYPE_LIST_DIR_TEXT, "/files/made/");
    EXPECT_EQ(text.code, 0);
    EXPECT_NE(text.data.find("/files/made/moved\r\n"), std::string::npos) << text.data;
    const Result information = run(DAV_REQTYPE_GET_INFO, "/files/made/put");
    EXPECT_EQ(information.code, 0);
    EXPECT_EQ(information.data, "1 entries");
    EXPECT_EQ(run(DAV_REQTYPE_DELETE, "/files/made").code, 0);
    EXPECT_FALSE(fs::exists(Files() / "made"));
    EXPECT_EQ(manager.zt_davc_close_session(session), 0);
}

// The names become part of the test names, so they must be unique and free of spaces and
// punctuation: ServerKind's "ApacheHttp" ends up in Loopback/DavServers.<test>/ApacheHttp.
INSTANTIATE_TEST_SUITE_P(Loopback, DavServers, ::testing::ValuesIn(kServers),
                         [](const auto& info) { return std::string(info.param.name); });

// A program that starts a server and dies without running its destructors (a crash, SIGKILL)
// leaves nothing listening: the server ends with it.
TEST(DavServerProcesses, AServerEndsWithTheProgramThatStartedIt)
{
    const std::function<std::unique_ptr<testsupport::LoopbackWebServer>()> starts[] = {
        [] {
            return std::make_unique<testsupport::ApacheServer>(
                testsupport::ApacheServer::Options{.dav = true});
        },
        [] { return std::make_unique<testsupport::LighttpdServer>(testsupport::LighttpdServer::Options{}); },
    };
    for (const auto& start : starts)
    {
        // Carries the server's port number from the child to this process.
        int ports[2];
        ASSERT_EQ(pipe(ports), 0);
        const pid_t program = fork();
        ASSERT_GE(program, 0);
        if (program == 0)
        {
            // The child only writes; the read end belongs to the parent.
            close(ports[0]);
            // Its scratch folder goes inside this test's, which this test removes.
            if (const char* scratch = std::getenv("ZT_TEST_SCRATCH"))
            {
                setenv("TMPDIR", scratch, 1);
            }
            // No exception may leave the child's branch, or the child would carry on as a second
            // copy of the test program.
            try
            {
                const auto server = start();
                const uint16_t port = server->Port();
                if (write(ports[1], &port, sizeof port) == sizeof port)
                {
                    // Waits inside the server's scope, so the server is up and its destructor has
                    // not run when SIGKILL arrives.
                    pause();
                }
            }
            catch (...)
            {
            }
            // Reached when the start or the write fails. Unlike exit, it runs no exit handlers and
            // flushes no buffers inherited from the parent.
            _exit(1);
        }
        // While the parent held its own write end, a child that died early could not bring the
        // read to end of file, and the read would block.
        close(ports[1]);
        uint16_t port = 0;
        const bool started = read(ports[0], &port, sizeof port) == sizeof port;
        close(ports[0]);
        // Not a fatal check, so the child is still killed and reaped below when it fails; the
        // fatal one comes after that.
        EXPECT_TRUE(started && testsupport::AcceptsOnLoopback(port));
        // SIGKILL cannot be caught, so the child gets no chance to stop the server itself.
        kill(program, SIGKILL);
        waitpid(program, nullptr, 0);
        ASSERT_TRUE(started);
        // The server may need a moment to end after its parent, so the port is polled every 50 ms
        // for up to ten seconds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (testsupport::AcceptsOnLoopback(port) && std::chrono::steady_clock::now() < deadline)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_FALSE(testsupport::AcceptsOnLoopback(port)) << "a server still listens on " << port;
    }
}

}  // namespace
