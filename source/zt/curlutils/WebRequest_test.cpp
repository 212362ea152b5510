/*
 * Sends WebRequest transfers through a loaded libcurl handle to a scripted HTTP peer and checks
 * both ends: what the peer received, and what status, body, headers or error code the caller got
 * back. Replies are queued before the requests that use them and are served in order, so a request
 * added or removed in the middle of a test shifts the later replies. Failures are compared as the
 * numeric codes that CodeOf returns. Where the wire shows nothing, the tests search the text log
 * of setopt calls instead.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "CurlException.h"
#include "CurlTestSupport.h"
#include "WebRequest.h"
#include "testsupport/servers/ScriptedPeer.h"

using namespace zt::curlutils;
using curltest::CodeOf;
using curltest::LoadedCurl;
using curltest::SharedFolder;
using curltest::WindowsPath;
using testsupport::ScriptedPeer;
using testsupport::ScriptedReply;
namespace fs = std::filesystem;

namespace
{

struct CurlUtilsWebRequestOverPeer : testing::Test
{
    // A fatal assertion in SetUp makes googletest skip the test body, so no request is built on a
    // null handle.
    void SetUp() override { ASSERT_NE(curl.handle, nullptr); }
    // Members are destroyed in reverse order, so the peer goes away before the curl handle.
    LoadedCurl curl;
    ScriptedPeer peer;
};

std::string FileText(const fs::path& path)
{
    return SharedFolder::Read(path);
}

}  // namespace

TEST(CurlUtilsWebRequest, EscapeUrlLeavesUrlCharactersAndPercentAlone)
{
    // Hex digits come out in lower case, as in newline to %0a and # to %23. A percent sign passes
    // through, so an URL that is already escaped is not escaped twice: %41 stays %41.
    const struct
    {
        std::string url;
        std::string escaped;
    } rows[] = {
        {"http://h/a b", "http://h/a%20b"},
        {"http://h/%41", "http://h/%41"},
        {std::string("x\ny#", 4), "x%0ay%23"},
        {"\x80\xff", "%80%ff"},
        {"a$-_.+!*'(),;/?:@=&%z", "a$-_.+!*'(),;/?:@=&%z"},
    };
    for (const auto& row : rows)
    {
        // The old text shows that the result replaces the string instead of being appended to it.
        std::string escaped = "old";
        EXPECT_EQ(WebRequest::EscapeUrl(row.url, &escaped), row.url.size());
        EXPECT_EQ(escaped, row.escaped) << row.url;
    }
    EXPECT_EQ(CodeOf([] { WebRequest::EscapeUrl("x", nullptr); }), 1);
}

TEST_F(CurlUtilsWebRequestOverPeer, MethodsAndBodiesGoOutAsGiven)
{
    // An empty body is still a body for PUT, which announces length 0. GET, HEAD and PROPFIND with
    // an empty body send no Content-Length.
    const struct
    {
        const char* method;
        std::string body;
        std::string contentLength;  // as received; "" when absent
    } rows[] = {
        {"GET", "", ""},      {"PUT", "", "0"}, {"PUT", "abc", "3"},
        {"POST", "xyz", "3"}, {"HEAD", "", ""}, {"PROPFIND", "", ""},
    };
    for (const auto& row : rows)
    {
        peer.Enqueue(ScriptedReply::Status(200, "answer", "Content-Type: text/x-test\r\n"));
        WebRequest request(curl.handle, nullptr);
        request.headers = {{"X-Once", "1"}};
        // Every row passes an uploader, so an empty one must not by itself turn a GET or HEAD into
        // an upload.
        WebRequest::RequestBufferUploader uploader(row.body.data(), static_cast<int64_t>(row.body.size()));
        std::string headerText;
        std::string body;
        WebRequest::ResponseStringDownloader headerSink(&headerText);
        WebRequest::ResponseStringDownloader bodySink(&body);
        // The blank in the path goes in raw; the target checked below shows that Perform escapes
        // it.
        EXPECT_EQ(request.Perform(row.method, peer.Url("/a b"), &uploader, &headerSink, &bodySink), 200);
        EXPECT_EQ(request.contentType, "text/x-test");
        // The peer is given the same scripted body for HEAD, yet nothing may reach the body sink.
        EXPECT_EQ(body, std::string(row.method) == "HEAD" ? "" : "answer") << row.method;
        // The header sink gets the status line as well as the header fields.
        EXPECT_NE(headerText.find("HTTP/1.1 200 X\r\n"), std::string::npos);
        const auto received = peer.Received().back();
        EXPECT_EQ(received.method, row.method);
        EXPECT_EQ(received.target, "/a%20b");
        EXPECT_EQ(received.body, row.body) << row.method;
        EXPECT_EQ(received.Header("Content-Length"), row.contentLength) << row.method;
        EXPECT_EQ(received.Header("X-Once"), "1");
    }
    // One request per row: no row caused a retry or an extra round trip.
    EXPECT_EQ(peer.Received().size(), std::size(rows));
}

// Each request leaves the borrowed handle as it found it: the next one on the same handle
// carries none of its options.
TEST_F(CurlUtilsWebRequestOverPeer, OptionsOfOneRequestDoNotReachTheNext)
{
    {
        // The inner scope ends the request before the log is read, so options put back by its
        // destructor would be in the log too.
        WebRequest request(curl.handle, nullptr);
        request.verifyServer = false;
        request.timeoutMs = 0;
        // The transfer is expected to fail; what matters is the options logged on the way. The
        // upper-case scheme must still be treated as HTTPS for the verification options to be set.
        EXPECT_EQ(CodeOf([&] { request.GetToString("HTTPS://127.0.0.1:1/", nullptr, nullptr); }), 363500);
    }
    const std::string first = curl.Calls();
    // The log shows libcurl's option numbers: 64 is CURLOPT_SSL_VERIFYPEER and 81
    // CURLOPT_SSL_VERIFYHOST. Each search string spans two lines, so the two calls must also be
    // adjacent and in this order.
    EXPECT_NE(first.find("setopt 64 0\nsetopt 81 0\n"), std::string::npos);
    // 156 is CURLOPT_CONNECTTIMEOUT_MS and 155 CURLOPT_TIMEOUT_MS; a timeoutMs of 0 is handed to
    // both.
    EXPECT_NE(first.find("setopt 156 0\nsetopt 155 0\n"), std::string::npos);
    EXPECT_NE(first.find("setopt 64 1\n"), std::string::npos);  // put back to verifying
    EXPECT_NE(first.find("setopt 81 2\n"), std::string::npos);
    // Without clearing, the searches below would find the first request's calls.
    SharedFolder::Clear(curl.folder.CurlLog());

    peer.Enqueue(ScriptedReply::Status(200, "plain"));
    WebRequest request(curl.handle, nullptr);
    std::string body;
    EXPECT_EQ(request.GetToString(peer.Url("/"), nullptr, &body), 200);
    EXPECT_EQ(body, "plain");
    const std::string second = curl.Calls();
    // The blank after the number keeps the search from matching a longer option number that starts
    // with the same digits.
    EXPECT_EQ(second.find("setopt 64 "), std::string::npos);
    EXPECT_EQ(second.find("setopt 155 "), std::string::npos);  // time-out -1: none, but a stall limit
    // CURLOPT_LOW_SPEED_LIMIT 1 and CURLOPT_LOW_SPEED_TIME 60: the default request gives up after
    // 60 seconds below one byte per second.
    EXPECT_NE(second.find("setopt 19 1\nsetopt 20 60\n"), std::string::npos);
}

TEST_F(CurlUtilsWebRequestOverPeer, RedirectsStayOnTheirSchemeAndHost)
{
    // Nine hops against a limit of eight.
    for (int hop = 0; hop < 9; ++hop)
    {
        peer.Enqueue(ScriptedReply::Status(302, "", "Location: /hop" + std::to_string(hop) + "\r\n"));
    }
    {
        WebRequest request(curl.handle, nullptr);
        request.followRedirects = true;
        request.maxRedirects = 8;
        EXPECT_EQ(CodeOf([&] { request.GetToString(peer.Url("/"), nullptr, nullptr); }), 363521);
    }
    // The first request plus eight followed redirects make nine; the ninth reply's Location is one
    // too many and is not requested.
    EXPECT_EQ(peer.Received().size(), 9u);

    // Another host (by name, absolute or scheme-relative) is refused before anything is sent there.
    const std::string port = std::to_string(peer.Port());
    // The first two locations change only the host name, which counts as another host even if it
    // resolves to the same machine. The third keeps the numeric address and changes the scheme.
    for (const std::string& location : {"http://localhost:" + port + "/x", "//localhost:" + port + "/x",
                                        "https://127.0.0.1:" + port + "/x"})
    {
        // Received requests add up over the whole test, so each location is measured against the
        // count before it.
        const size_t before = peer.Received().size();
        peer.Enqueue(ScriptedReply::Status(301, "", "Location: " + location + "\r\n"));
        // A wrongly followed redirect would fetch this reply and leave "elsewhere" in the body.
        peer.Enqueue(ScriptedReply::Status(200, "elsewhere"));
        WebRequest request(curl.handle, nullptr);
        request.followRedirects = true;
        std::string body;
        EXPECT_EQ(CodeOf([&] { request.GetToString(peer.Url("/"), nullptr, &body); }), 363530) << location;
        EXPECT_EQ(peer.Received().size(), before + 1) << location;
        EXPECT_EQ(body, "");
        peer.Enqueue(ScriptedReply::Status(200));  // takes the unused reply's place
        // Two replies are waiting now, "elsewhere" and the one just added, so two requests empty
        // the queue and the next location starts with its own 301.
        WebRequest drain(curl.handle, nullptr);
        drain.GetToString(peer.Url("/drain"), nullptr, nullptr);
        drain.GetToString(peer.Url("/drain"), nullptr, nullptr);
    }

    // A POST stays a POST over 301, 302 and 303 on the same host.
    for (const int status : {301, 302, 303})
    {
        // libcurl by default turns a POST into a GET after these three statuses, so keeping the
        // method has to be asked for.
        peer.Enqueue(ScriptedReply::Status(status, "", "Location: /moved\r\n"));
        peer.Enqueue(ScriptedReply::Status(200, "done"));
        WebRequest request(curl.handle, nullptr);
        request.followRedirects = true;
        WebRequest::RequestBufferUploader uploader("form", 4);
        EXPECT_EQ(request.Perform("POST", peer.Url("/post"), &uploader, nullptr, nullptr), 200);
        const auto received = peer.Received();
        EXPECT_EQ(received.back().method, "POST") << status;
        EXPECT_EQ(received.back().target, "/moved");
        // The body was already sent once to /post, so it must be read again from its start for the
        // second request.
        EXPECT_EQ(received.back().body, "form");
    }
}

TEST_F(CurlUtilsWebRequestOverPeer, StalledSlowAbortedAndFailingTransfersEndWithTheirCodes)
{
    // Ten bytes at one per 200 ms take about two seconds, well past the 500 ms limit below.
    ScriptedReply slow = ScriptedReply::Status(200, "0123456789");
    slow.chunkSize = 1;
    slow.chunkDelayMs = 200;
    peer.Enqueue(slow);
    {
        WebRequest request(curl.handle, nullptr);
        request.timeoutMs = 500;
        EXPECT_EQ(CodeOf([&] { request.GetToString(peer.Url("/slow"), nullptr, nullptr); }), 56);
    }

    ScriptedReply silent;
    silent.silent = true;
    peer.Enqueue(silent);
    {
        WebRequest request(curl.handle, nullptr);
        // No total time-out is set here, so the stall limit alone must end the wait; it gives the
        // same code 56.
        request.stallLimitSeconds = 2;
        EXPECT_EQ(CodeOf([&] { request.GetToString(peer.Url("/silent"), nullptr, nullptr); }), 56);
    }

    struct Aborted : IAbortable
    {
        bool IsAborted() override { return true; }
    } aborted;
    // The aborted request may or may not use up this reply. Either way the next request gets a 200
    // with a body, which is all the throwing sink needs.
    peer.Enqueue(ScriptedReply::Status(200, "x"));
    {
        WebRequest request(curl.handle, nullptr);
        request.abortable = &aborted;
        EXPECT_EQ(CodeOf([&] { request.GetToString(peer.Url("/aborted"), nullptr, nullptr); }), 363508);
    }

    // An exception must not unwind through libcurl's C frames. It has to be caught in the write
    // callback and come out of Perform as a code of its own.
    struct Throwing : IResponseDataDownloader
    {
        uint32_t Write(const char*, uint32_t) override { throw std::runtime_error("full"); }
        void Reset() override {}
        void GetData(std::string*) override {}
    } throwing;
    peer.Enqueue(ScriptedReply::Status(200, "body"));
    {
        WebRequest request(curl.handle, nullptr);
        EXPECT_EQ(CodeOf([&] { request.Perform("GET", peer.Url("/throw"), nullptr, nullptr, &throwing); }),
                  363510);
    }
}

// Sizes are 64-bit all the way to libcurl.
TEST_F(CurlUtilsWebRequestOverPeer, UploadSizesBeyond2GiBReachLibcurl)
{
    struct Huge : IRequestDataUploader
    {
        uint32_t Read(char*, uint32_t) override { return 0; }
        int Rewind() override { return 0; }
        int Seek(int64_t) override { return 0; }
        // Above 2^32, so a cut to 32 bits would be visible in the log as 705032704.
        int64_t GetSize() override { return 5'000'000'000; }
    } huge;
    // Aborting at once avoids having to supply the promised bytes; the size option is set before
    // the abort takes effect.
    struct Aborted : IAbortable
    {
        bool IsAborted() override { return true; }
    } aborted;
    WebRequest request(curl.handle, nullptr);
    request.abortable = &aborted;
    EXPECT_EQ(CodeOf([&] { request.Perform("PUT", peer.Url("/huge"), &huge, nullptr, nullptr); }), 363508);
    // 30115 is CURLOPT_INFILESIZE_LARGE, which takes a 64-bit curl_off_t where the plain option
    // takes a long.
    EXPECT_NE(curl.Calls().find("setopt 30115 5000000000\n"), std::string::npos);
}

TEST_F(CurlUtilsWebRequestOverPeer, GetToFileReplacesTheTargetOnlyAfterA2xx)
{
    testsupport::TempDir dir("gettofile");
    const fs::path target = dir.Path() / "target.bin";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // first request.
    std::ofstream(target) << "previous";
    const std::string windowsTarget = WindowsPath(target);
    // Counts the directory's entries anew on each call; a partial download left beside the target
    // would make it two.
    const auto onlyTarget = [&]
    { return std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()) == 1; };

    peer.Enqueue(ScriptedReply::Status(404, "not here"));
    {
        WebRequest request(curl.handle, nullptr);
        // A 404 is a completed transfer: it is returned as a status, not thrown, and its body must
        // not reach the target.
        EXPECT_EQ(request.GetToFile(peer.Url("/missing"), nullptr, windowsTarget), 404);
    }
    EXPECT_EQ(FileText(target), "previous");
    EXPECT_TRUE(onlyTarget());

    // The peer breaks off partway through the body, after a 200 has already been seen, so the
    // status alone must not cause the replacement.
    ScriptedReply dropped = ScriptedReply::Status(200, "0123456789");
    dropped.dropAfter = 4;
    peer.Enqueue(dropped);
    {
        WebRequest request(curl.handle, nullptr);
        const int32_t code = CodeOf([&] { request.GetToFile(peer.Url("/dropped"), nullptr, windowsTarget); });
        // The same broken connection can surface as either code, so both are accepted.
        EXPECT_TRUE(code == 363529 || code == 363514) << code;
    }
    EXPECT_EQ(FileText(target), "previous");
    EXPECT_TRUE(onlyTarget());

    peer.Enqueue(ScriptedReply::Status(200, "fresh"));
    {
        WebRequest request(curl.handle, nullptr);
        std::string headerText;
        EXPECT_EQ(request.GetToFile(peer.Url("/fresh"), &headerText, windowsTarget), 200);
        EXPECT_NE(headerText.find("Content-Length: 5"), std::string::npos);
    }
    EXPECT_EQ(FileText(target), "fresh");

    // Larger than the pieces the body is gathered into, and not a multiple of them.
    std::string large(1536 * 1024 + 7, '\0');
    for (size_t i = 0; i < large.size(); ++i)
    {
        // Each byte is the one before plus 138 modulo 251 (0, 138, 25, ...). The pattern repeats
        // every 251 bytes, out of step with power-of-two buffers, so a lost, doubled or swapped
        // piece changes the content.
        large[i] = static_cast<char>(i * 7919 % 251);
    }
    ScriptedReply trickled = ScriptedReply::Status(200, large);
    // 1572871 bytes go out as fifteen pieces of 100000 and a last one of 72871.
    trickled.chunkSize = 100000;
    peer.Enqueue(trickled);
    {
        WebRequest request(curl.handle, nullptr);
        EXPECT_EQ(request.GetToFile(peer.Url("/large"), nullptr, windowsTarget), 200);
    }
    // Compared as a bool so that a failure does not print two strings of 1.5 MB.
    EXPECT_TRUE(FileText(target) == large);

    // With no body there may be no write at all, yet the target must still be replaced, by an
    // empty file.
    peer.Enqueue(ScriptedReply::Status(200, ""));
    {
        WebRequest request(curl.handle, nullptr);
        EXPECT_EQ(request.GetToFile(peer.Url("/empty"), nullptr, windowsTarget), 200);
    }
    EXPECT_TRUE(fs::exists(target));
    EXPECT_EQ(fs::file_size(target), 0u);
    EXPECT_TRUE(onlyTarget());
}

TEST(CurlUtilsWebRequest, AFileDownloaderReportsBytesItCouldNotWriteWhenItCloses)
{
    // On Linux, writes to /dev/full fail for want of space. Write only gathers the eight bytes and
    // reports them taken, so the failure first shows in Close, whose result therefore must be
    // checked.
    WebRequest::ResponseFileDownloader full(WindowsPath("/dev/full"));
    EXPECT_EQ(full.Write("gathered", 8), 8u);
    EXPECT_FALSE(full.Close());
    testsupport::TempDir dir("downloader");
    WebRequest::ResponseFileDownloader fine(WindowsPath(dir.Path() / "fine"));
    EXPECT_EQ(fine.Write("gathered", 8), 8u);
    EXPECT_TRUE(fine.Close());
    EXPECT_EQ(FileText(dir.Path() / "fine"), "gathered");
}

TEST_F(CurlUtilsWebRequestOverPeer, PutFromFileSendsTheFileAndMissingFilesFailFirst)
{
    testsupport::TempDir dir("putfromfile");
    const fs::path source = dir.Path() / "source.txt";
    std::ofstream(source) << "file body";
    peer.Enqueue(ScriptedReply::Status(201));
    WebRequest request(curl.handle, nullptr);
    EXPECT_EQ(request.PutFromFile(peer.Url("/put"), WindowsPath(source), nullptr, nullptr), 201);
    EXPECT_EQ(peer.Received().back().body, "file body");
    // The file is opened before anything is sent: no reply is queued for this call, and the peer's
    // count stays at one.
    EXPECT_EQ(
        CodeOf(
            [&]
            { request.PutFromFile(peer.Url("/put"), WindowsPath(dir.Path() / "none"), nullptr, nullptr); }),
        363502);
    EXPECT_EQ(peer.Received().size(), 1u);
    // A null method and an empty URL are refused as bad arguments, with the same code 1 as a null
    // output of EscapeUrl.
    EXPECT_EQ(CodeOf([&] { request.Perform(nullptr, peer.Url("/"), nullptr, nullptr, nullptr); }), 1);
    EXPECT_EQ(CodeOf([&] { request.Perform("GET", "", nullptr, nullptr, nullptr); }), 1);
}

// After a 403 a login runs and the request is repeated once: the result and body are the
// repeat's, the headers the repeat's followed by the 403's.
TEST_F(CurlUtilsWebRequestOverPeer, A403WithALoginRepeatsOnce)
{
    struct CountingLogin : IWebLogin
    {
        int32_t Login(const std::string& user, const std::string& password, int32_t) override
        {
            ++logins;
            EXPECT_EQ(user, "ann");
            EXPECT_EQ(password, "pw");
            return result;
        }
        void ApplyCookie(CurlWrapper& wrapper) override
        {
            wrapper.SetOption(CURLOPT_COOKIE, std::string("s=1"));
        }
        // The count shows how often the request asked for a login; a result of 0 means success and
        // lets the request be repeated.
        int logins = 0;
        int32_t result = 0;
    } login;

    peer.Enqueue(ScriptedReply::Status(403, "denied", "X-First: 1\r\n"));
    peer.Enqueue(ScriptedReply::Status(200, "granted", "X-Second: 2\r\n"));
    WebRequest request(curl.handle, &login);
    request.userName = "ann";
    request.password = "pw";
    request.headers = {{"X-Once", "1"}};
    std::string headerText;
    std::string body;
    EXPECT_EQ(request.GetToString(peer.Url("/guarded"), &headerText, &body), 200);
    EXPECT_EQ(body, "granted");
    const size_t second = headerText.find("X-Second: 2");
    const size_t first = headerText.find("X-First: 1");
    ASSERT_NE(second, std::string::npos);
    ASSERT_NE(first, std::string::npos);
    EXPECT_LT(second, first);
    const auto received = peer.Received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1].Header("Cookie"), "s=1");
    for (const auto& each : received)
    {
        // Equal first and last positions mean the header is not doubled when the same header list
        // is applied again for the repeat.
        EXPECT_EQ(each.head.find("X-Once"), each.head.rfind("X-Once"));  // sent once per request
    }
    EXPECT_EQ(login.logins, 1);

    // A failed login leaves the 403.
    login.result = 91;
    peer.Enqueue(ScriptedReply::Status(403, "denied"));
    WebRequest again(curl.handle, &login);
    again.userName = "ann";
    again.password = "pw";
    EXPECT_EQ(again.GetToString(peer.Url("/guarded"), nullptr, &body), 403);
    // Two requests from the first part plus one here: the failed login caused no repeat.
    EXPECT_EQ(peer.Received().size(), 3u);
}

// Figures beyond 2^31-1 reach the reporter as 2^31-1, never as a wrapped negative number.
TEST_F(CurlUtilsWebRequestOverPeer, ProgressBeyond2GiBIsClamped)
{
    struct Recorder : IProgressReporter
    {
        void ReportProgress(int32_t done, int32_t total) override
        {
            EXPECT_GE(done, 0);
            EXPECT_GE(total, 0);
            // 5000000000 cut to 32 bits is 705032704, which is positive and would pass the sign
            // checks; the comparison of the largest total with INT32_MAX is what catches it.
            largestTotal = std::max(largestTotal, total);
        }
        int32_t largestTotal = 0;
    } recorder;
    ScriptedReply huge;
    // The head is written by hand because its length must promise far more than the six bytes that
    // follow.
    huge.head = "HTTP/1.1 200 X\r\nContent-Length: 5000000000\r\n\r\n";
    huge.body = "abcdef";
    huge.chunkSize = 3;
    // The pause between the two pieces keeps the transfer open long enough for progress to be
    // reported.
    huge.chunkDelayMs = 100;
    huge.dropAfter = 6;
    peer.Enqueue(huge);
    WebRequest request(curl.handle, nullptr);
    request.progressReporter = &recorder;
    const int32_t code = CodeOf([&] { request.GetToString(peer.Url("/huge"), nullptr, nullptr); });
    EXPECT_TRUE(code == 363529 || code == 363514) << code;
    EXPECT_EQ(recorder.largestTotal, INT32_MAX);
}
