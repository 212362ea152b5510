// What the client writes to the trace engine: the service threads' decisions under their tag
// numbers, and never a password, whatever tags are on.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "DavStatus.h"
#include "DavTrace.h"
#include "Manager.h"
#include "MyTraceLogger.h"
#include "Session.h"
#include "files/PathMapping.h"
#include "testsupport/TempDir.h"
#include "windows.h"

using namespace zt::webdav;
namespace fs = std::filesystem;

namespace
{

// The engine in its installation folder, named in the registry, with the client's tag file.
class TraceEngine
{
public:
    explicit TraceEngine(const std::string& tags) : m_temp("davtraces")
    {
        fs::create_symlink(ZT_TEST_TRACEENGINE, m_temp.Path() / "zt_traceengine.dll");
        std::ofstream(m_temp.Path() / "dav-client.cfg") << tags;
        const std::u16string folder = winplatform::WindowsPathFor(m_temp.Path());
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Velmora\\TraceEngine", 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, &m_key, nullptr);
        RegSetValueExW(m_key, u"installDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                       static_cast<DWORD>((folder.size() + 1) * 2));
    }
    ~TraceEngine()
    {
        RegDeleteValueW(m_key, u"installDir");
        RegCloseKey(m_key);
    }
    std::string Log() const
    {
        std::ifstream in(m_temp.Path() / "trace.log");
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    testsupport::TempDir m_temp;
    HKEY m_key = nullptr;
};

// Completes whatever reaches it.
class Completing : public RequestProcessor
{
public:
    using RequestProcessor::RequestProcessor;
    void ProcessRequest(ServiceableRequest& request) override
    {
        request.ReportCompletionWithData(0, nullptr, 0);
    }
};

// The simulated processing, returning to its service thread well after the waiter has woken.
class SlowToReturn : public RequestProcessor
{
public:
    using RequestProcessor::RequestProcessor;
    void ProcessRequest(ServiceableRequest& request) override
    {
        RequestProcessor::ProcessRequest(request);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
};

TEST(DavTraces, TheServiceThreadsDecisionsAreTracedAndPasswordsNever)
{
    std::string everyTag;
    for (int tag = 0; tag < 256; ++tag)
    {
        everyTag += "tag" + std::to_string(tag) + " : " + std::to_string(tag) + " : yes\n";
    }
    const TraceEngine engine(everyTag);
    {
        // The simulated processing, which traces the parameters it reads; the Manager ends while
        // its service thread has yet to trace the request's end.
        Manager manager([](uint32_t thread) { return std::make_unique<SlowToReturn>(thread); });
        uint32_t session = 0;
        ASSERT_EQ(
            manager.zt_davc_open_session("http://ann:url-secret@127.0.0.1/", "ann", "user-secret", &session),
            0);
        const auto opened = manager.GetSessionByHandle(session);
        opened->SetConfig(DAV_CONFIG_CLIENT_KEY_FILE_PASSWORD, 0, "key-secret");
        opened->SetConfig(DAV_CONFIG_TIMEOUT, 30000, nullptr);
        uint32_t served = 0;
        ASSERT_EQ(manager.zt_davc_delete(session, "/files/b", nullptr, nullptr, &served, nullptr), 0);
        EXPECT_EQ(manager.zt_davc_wait_for_request(served, -1), 0);
        EXPECT_EQ(manager.zt_davc_close_session(session), 0);
    }
    {
        // A request whose deadline passes in the queue, taken by a thread of the test's own.
        zt::traceengine::MyTraceLogger logger("dav-client", false);
        SetTraceLogger(&logger);
        Session session("http://127.0.0.1/", "", "");
        session.SetConfig(DAV_CONFIG_TIMEOUT, 0, nullptr);
        RequestQueue queue;
        ServiceThread thread(1, queue, std::make_unique<Completing>(1), [](uint32_t) { return nullptr; });
        auto request = std::make_shared<Request>(session);
        RequestParameters parameters;
        parameters.type = DAV_REQTYPE_DELETE;
        request->RunRequest(
            request, nullptr, parameters,
            [](const std::shared_ptr<Request>& r, void* q) { return static_cast<RequestQueue*>(q)->put(r); },
            &queue);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(thread.ProcessMessage(0));
        EXPECT_EQ(request->CompletionCode(), kDavTimedOut);
        request->DurationOfLastRun();
        SetTraceLogger(nullptr);
    }
    const std::string log = engine.Log();
    const auto has = [&](const std::string& text) { return log.find(text) != std::string::npos; };
    EXPECT_TRUE(has("| tag10 | ServiceThread::ProcessMessage(timeout) | >> FROMQ-TIMEOUT Request thread="))
        << log;
    EXPECT_TRUE(has("| tag10 | ServiceThread::ProcessMessage(timeout) | >> START ProcessRequest thread="))
        << log;
    EXPECT_TRUE(has("| tag2 | Manager::zt_davc_open_session | In")) << log;
    EXPECT_TRUE(has("| tag1 | Manager::zt_davc_open_session | Manager created Session h=")) << log;
    EXPECT_TRUE(has("| tag3 | Session::SetConfig | Timeout=30000 msecs")) << log;
    EXPECT_TRUE(has("| tag16 | RequestProcessor::ProcessRequest | h=")) << log;
    EXPECT_TRUE(has("username='ann', password=<masked>, p1='/files/b'")) << log;
    EXPECT_TRUE(has("| tag5 | Request::DurationOfLastRun | h=")) << log;
    EXPECT_TRUE(has(" DurationLastRun=")) << log;
    // The two traces of one processed request name the same thread, request and type.
    const size_t start = log.find(">> START ProcessRequest ");
    ASSERT_NE(start, std::string::npos);
    const std::string names = log.substr(start + 24, log.find('\n', start) - start - 24);
    EXPECT_TRUE(has(">> STOP  ProcessRequest " + names)) << names << "\n" << log;
    EXPECT_TRUE(has("| tag12 | ThreadPool::ThreadPool | All Threads Started Successfully")) << log;
    for (const char* secret : {"url-secret", "user-secret", "key-secret"})
    {
        EXPECT_FALSE(has(secret)) << secret << " in\n" << log;
    }
}

}  // namespace
