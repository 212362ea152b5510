// What a processor sees of a request, the simulated processing of the base processor, and the text
// operations the processors share.
#include "ServiceableRequest.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "DavStatus.h"
#include "DavWebRequestCallback.h"
#include "RequestProcessor.h"
#include "TextOperations.h"
#include "ThreadPool.h"

using namespace zt::webdav;

namespace
{

struct Observed
{
    int32_t code = 1;
    int progressCalls = 0;
    uint32_t lastTotal = 0;
};

Observed g_unrun;  // what a request that was never run reports to

Observed& Of(void* user)
{
    return user ? *static_cast<Observed*>(user) : g_unrun;
}

void Completed(uint32_t, int32_t, int32_t code, void* user)
{
    Of(user).code = code;
}

void Progressed(uint32_t, int32_t, uint32_t, uint32_t total, int32_t, void* user)
{
    ++Of(user).progressCalls;
    Of(user).lastTotal = total;
}

// A request of the session as a service thread takes it from the queue.
class TakenRequest
{
public:
    explicit TakenRequest(int32_t type, int32_t sessionTimeout = -1)
    {
        session->SetConfig(DAV_CONFIG_TIMEOUT, sessionTimeout, nullptr);
        request = std::make_shared<Request>(*session);
        request->SetCallback_Completion(Completed);
        request->SetCallback_Progress(Progressed);
        if (type != DAV_REQTYPE_NOT_SET)
        {
            RequestParameters parameters;
            parameters.type = type;
            parameters.first = "/files/a";
            request->RunRequest(
                request, &observed, parameters,
                [](const std::shared_ptr<Request>& r, void* q)
                { return static_cast<RequestQueue*>(q)->put(r); },
                &queue);
            queue.get(0);
        }
    }

    std::shared_ptr<Session> session =
        std::make_shared<Session>("http://ann:url-secret@127.0.0.1/", "ann", "pw");
    RequestQueue queue;
    std::shared_ptr<Request> request;
    Observed observed;
};

TEST(DavServiceableRequest, AnswersFromTheRequestAndTimesTheRunFromItsMaking)
{
    TakenRequest taken(DAV_REQTYPE_DELETE);
    ServiceableRequest serviceable(taken.request, nullptr, taken.session);
    EXPECT_EQ(serviceable.GetConnection(), nullptr);
    EXPECT_EQ(serviceable.GetHandle(), taken.request->GetHandle());
    EXPECT_EQ(serviceable.GetRequestType(), DAV_REQTYPE_DELETE);
    EXPECT_EQ(serviceable.GetTimeoutMSecs(), -1);
    EXPECT_FALSE(serviceable.ShouldTimeout());
    SessionSettings settings;
    RequestParameters parameters;
    serviceable.GetParams(&settings, &parameters);
    EXPECT_EQ(settings.baseUrl, "http://ann:url-secret@127.0.0.1/");
    EXPECT_EQ(settings.password, "pw");
    EXPECT_EQ(parameters.first, "/files/a");

    // The abort flag shows at once to the processor and to the transfer's check.
    DavWebRequestCallback callback(serviceable);
    EXPECT_FALSE(serviceable.ShouldAbort());
    EXPECT_FALSE(callback.IsAborted());
    EXPECT_EQ(serviceable.ReportProgress(1, 2, 0), 0);
    taken.request->Abort();
    EXPECT_TRUE(serviceable.ShouldAbort());
    EXPECT_TRUE(callback.IsAborted());
    EXPECT_EQ(serviceable.ReportProgress(2, 2, 0), -1);
    callback.ReportProgress(3, 4);
    EXPECT_EQ(taken.observed.progressCalls, 3);
    EXPECT_EQ(taken.observed.lastTotal, 4u);

    EXPECT_EQ(taken.request->DurationOfLastRun(), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    serviceable.ReportCompletionWithData(kDavAborted, nullptr, 0);
    EXPECT_EQ(taken.observed.code, kDavAborted);
    EXPECT_EQ(taken.request->GetState(), DAV_REQSTATE_COMPLETE);
    EXPECT_GE(taken.request->DurationOfLastRun(), 40u);
    EXPECT_FALSE(serviceable.ShouldAbort());  // completion clears the flag

    // A completion right after the making carries (next to) no duration.
    TakenRequest quick(DAV_REQTYPE_DELETE);
    ServiceableRequest(quick.request, nullptr).ReportCompletionWithData(0, nullptr, 0);
    EXPECT_LT(quick.request->DurationOfLastRun(), 1000u);
}

TEST(DavRequestProcessor, TheSimulatedRunCompletesKnownTypesOnly)
{
    RequestProcessor processor(1);
    TakenRequest known(DAV_REQTYPE_COPY);
    ServiceableRequest run(known.request, nullptr, known.session);
    processor.ProcessRequest(run);
    EXPECT_EQ(known.observed.code, 0);
    EXPECT_EQ(known.request->GetState(), DAV_REQSTATE_COMPLETE);
    if (known.observed.progressCalls > 0)
    {
        EXPECT_EQ(known.observed.lastTotal, 100u);
    }

    TakenRequest unknown(DAV_REQTYPE_NOT_SET);
    ServiceableRequest never(unknown.request, nullptr, unknown.session);
    processor.ProcessRequest(never);
    EXPECT_EQ(unknown.request->GetState(), DAV_REQSTATE_INITIALIZED);
    EXPECT_EQ(g_unrun.code, 1);

    // A deadline passed during the run completes it as timed out.
    TakenRequest late(DAV_REQTYPE_DELETE, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ServiceableRequest timed(late.request, nullptr, late.session);
    processor.ProcessRequest(timed);
    EXPECT_EQ(late.observed.code, kDavTimedOut);
    EXPECT_EQ(late.observed.progressCalls, 0);
}

TEST(DavTextOperations, MatchTrimSplitAndName)
{
    EXPECT_TRUE(BeginsWith("/a", '/'));
    EXPECT_FALSE(BeginsWith("", '/'));
    EXPECT_TRUE(BeginsWith("http://h/", "http://"));
    EXPECT_FALSE(BeginsWith("http", "http://"));
    EXPECT_TRUE(EndsWith("a/", '/'));
    EXPECT_FALSE(EndsWith("", '/'));
    EXPECT_TRUE(EndsWith("DAV:|response", "|response"));
    EXPECT_FALSE(EndsWith("nse", "|response"));
    EXPECT_TRUE(EqualsIgnoringCase("ResourceType", "resourcetype"));
    EXPECT_FALSE(EqualsIgnoringCase("resourcetypes", "resourcetype"));

    const struct
    {
        const char* text;
        TrimEnds ends;
        const char* trimmed;
    } trims[] = {
        {" \t a b \r\n", kTrimLeft, "a b \r\n"},
        {" \t a b \r\n", kTrimRight, " \t a b"},
        {" \t a b \r\n", kTrimBoth, "a b"},
        {" \r\n\t", kTrimBoth, ""},
        {" \r\n\t", kTrimRight, ""},
        {"", kTrimBoth, ""},
    };
    for (const auto& t : trims)
    {
        EXPECT_EQ(Trim(t.text, t.ends), t.trimmed) << t.text << t.ends;
    }

    std::vector<std::string> pieces{"stale"};
    Split(",a,,b;c,", ",;", &pieces);
    EXPECT_EQ(pieces, (std::vector<std::string>{"a", "b", "c"}));
    Split(",;", ",;", &pieces);
    EXPECT_TRUE(pieces.empty());

    EXPECT_EQ(LocalName("DAV:|href"), "href");
    EXPECT_EQ(LocalName("a|b|c"), "b|c");
    EXPECT_EQ(LocalName("href"), "href");
}

}  // namespace
