// The exports end to end, as a host calls them: the library and the run-time stand-in loaded by
// LoadLibraryW, a scripted WebDAV peer on loopback.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "DavClientHost.h"
#include "testsupport/TempDir.h"
#include "testsupport/servers/ScriptedPeer.h"

using testsupport::ScriptedPeer;
using testsupport::ScriptedReply;
namespace fs = std::filesystem;

namespace
{

class DavExportsOverPeer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(client.Loaded());
        ASSERT_EQ(client.OpenSession(peer.Url("/"), "user", "secret", &session), 0);
    }
    void TearDown() override
    {
        EXPECT_EQ(client.CloseSession(session), 0);
        EXPECT_EQ(Call<int32_t()>("shutdown")(), 0);
    }

    template <typename Fn>
    Fn* Call(const char* name)
    {
        return client.Export<Fn>(name);
    }
    template <typename Fn>
    Fn* Host(const char* name)
    {
        return client.Host<Fn>(name);
    }

    davtest::ClientHost client;
    ScriptedPeer peer;
    uint32_t session = 0;
    testsupport::TempDir temp{"davexports"};
};

TEST_F(DavExportsOverPeer, ListReadAndDeleteAsAHostDoes)
{
    peer.Enqueue(ScriptedReply::Status(207,
                                       "<D:multistatus xmlns:D=\"DAV:\">"
                                       "<D:response><D:href>/files/</D:href></D:response>"
                                       "<D:response><D:href>/files/a%20b</D:href></D:response>"
                                       "<D:response><D:href>/files/c</D:href></D:response></D:multistatus>"));
    auto* const alloc = Host<graphon::AllocHostHandleFn>("AllocHostHandle");
    auto* const release = Host<graphon::FreeHostHandleFn>("FreeHostHandle");
    graphon::HostHandle names = alloc(graphon::ArrayBytes(0));
    graphon::WriteCount(*names, 0);
    EXPECT_EQ(Call<int32_t(uint32_t, const char*, graphon::HostHandle)>("dirListing")(session, "", names), 0);
    ASSERT_EQ(peer.Received().size(), 1u);
    ASSERT_EQ(graphon::ReadCount(*names), 3) << peer.Received()[0].target;
    EXPECT_EQ(graphon::StringText(*graphon::ArrayElements(*names)[1]), "a%20b");
    for (int i = 0; i < 3; ++i)
    {
        release(graphon::ArrayElements(*names)[i]);
    }
    release(names);

    peer.Enqueue(ScriptedReply::Status(200, "contents"));
    const fs::path local = temp.Path() / "got";
    EXPECT_EQ(Call<int32_t(uint32_t, const char*, const char*)>("readFile")(
                  session, "a%20b", curltest::WindowsPath(local).c_str()),
              0);
    EXPECT_EQ(curltest::SharedFolder::Read(local), "contents");

    peer.Enqueue(ScriptedReply::Status(204));
    peer.Enqueue(ScriptedReply::Status(404));
    auto* const deleteFile = Call<int32_t(uint32_t, const char*)>("deleteFile");
    EXPECT_EQ(deleteFile(session, "/files/c"), 0);
    EXPECT_EQ(deleteFile(session, "/files/c"), 124100);

    const std::string longest(1017, 'x');
    peer.Enqueue(ScriptedReply::Status(204));
    EXPECT_EQ(deleteFile(session, longest.c_str()), 0);

    const auto received = peer.Received();
    ASSERT_EQ(received.size(), 5u);
    EXPECT_EQ(received[0].target, "/files/");
    EXPECT_EQ(received[1].target, "/files/a%20b");
    EXPECT_EQ(received[2].method, "DELETE");
    EXPECT_EQ(received[4].target, "/files/" + longest);
}

TEST_F(DavExportsOverPeer, ARefusedConnectionComesBackNegated)
{
    uint16_t closedPort = 0;
    {
        ScriptedPeer gone;
        closedPort = gone.Port();
    }
    uint32_t refused = 0;
    ASSERT_EQ(
        Call<int32_t(const char*, const char*, const char*, uint32_t*)>("openSession")(
            ("http://127.0.0.1:" + std::to_string(closedPort) + "/").c_str(), nullptr, nullptr, &refused),
        0);
    EXPECT_EQ(Call<int32_t(uint32_t, const char*)>("deleteFile")(refused, "a"), -363500);
    EXPECT_EQ(Call<int32_t(uint32_t)>("closeSession")(refused), 0);
}

TEST_F(DavExportsOverPeer, ShutdownWaitsForACallInProgress)
{
    ScriptedReply slow = ScriptedReply::Status(200, "late");
    slow.delayMs = 300;
    peer.Enqueue(slow);
    const fs::path local = temp.Path() / "slow";
    std::atomic<int32_t> readResult{-99};
    std::atomic<bool> readDone{false};
    uint32_t second = 0;
    ASSERT_EQ(Call<int32_t(const char*, const char*, const char*, uint32_t*)>("openSession")(
                  peer.Url("/").c_str(), nullptr, nullptr, &second),
              0);
    std::thread reader(
        [&]
        {
            readResult = Call<int32_t(uint32_t, const char*, const char*)>("readFile")(
                second, "slow", curltest::WindowsPath(local).c_str());
            readDone = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            Call<int32_t(uint32_t)>("closeSession")(second);
            Call<int32_t(uint32_t)>("closeSession")(session);
        });
    // Shut down once the read is on the wire (its answer comes 300 ms later).
    for (int polls = 0; peer.Received().empty() && polls < 500; ++polls)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(peer.Received().size(), 1u);
    EXPECT_EQ(Call<int32_t()>("shutdown")(), 0);
    EXPECT_TRUE(readDone);
    reader.join();
    EXPECT_EQ(readResult, 0);
    EXPECT_EQ(curltest::SharedFolder::Read(local), "late");
    // Both sessions are closed; the next export starts a new Manager for the teardown's calls.
    ASSERT_EQ(Call<int32_t(const char*, const char*, const char*, uint32_t*)>("openSession")(
                  peer.Url("/").c_str(), nullptr, nullptr, &session),
              0);
}

}  // namespace
