/*
 * Checks the result mapping, the exception and CurlWrapper against a real easy handle. LoadedCurl
 * supplies the handle and a log of the calls that reach libcurl, which the tests clear and read to
 * see what was set. CodeOf turns a thrown CurlException into its number, with 0 for no throw. The
 * transfers are meant to fail, so no server is needed.
 */
#include <gtest/gtest.h>

#include <vector>

#include "CurlBinding.h"
#include "CurlException.h"
#include "CurlResultCodes.h"
#include "CurlTestSupport.h"
#include "CurlWrapper.h"

using namespace zt::curlutils;
using curltest::CodeOf;
using curltest::LoadedCurl;
using curltest::SharedFolder;

// The table has a row for each case of the switch, then three results without a case, which must
// give 363523.
TEST(CurlUtilsWrapper, ResultsMapByName)
{
    const struct
    {
        CURLcode result;
        int32_t code;
    } rows[] = {
        {CURLE_UNSUPPORTED_PROTOCOL, 58},
        {CURLE_FAILED_INIT, 363503},
        {CURLE_URL_MALFORMAT, 54},
        {CURLE_COULDNT_RESOLVE_PROXY, 59},
        {CURLE_COULDNT_RESOLVE_HOST, 59},
        {CURLE_COULDNT_CONNECT, 363500},
        {CURLE_REMOTE_ACCESS_DENIED, 363516},
        {CURLE_PARTIAL_FILE, 363529},
        {CURLE_WRITE_ERROR, 363510},
        {CURLE_UPLOAD_FAILED, 363512},
        {CURLE_READ_ERROR, 363511},
        {CURLE_OUT_OF_MEMORY, 2},
        {CURLE_OPERATION_TIMEDOUT, 56},
        {CURLE_SSL_CONNECT_ERROR, 363507},
        {CURLE_PEER_FAILED_VERIFICATION, 363507},
        {CURLE_SSL_CACERT, 363507},
        {CURLE_SSL_ISSUER_ERROR, 363507},
        {CURLE_FILE_COULDNT_READ_FILE, 363509},
        {CURLE_ABORTED_BY_CALLBACK, 363508},
        {CURLE_TOO_MANY_REDIRECTS, 363521},
        {CURLE_GOT_NOTHING, 363529},
        {CURLE_SSL_ENGINE_NOTFOUND, 363503},
        {CURLE_SSL_ENGINE_SETFAILED, 363503},
        {CURLE_USE_SSL_FAILED, 363503},
        {CURLE_SSL_ENGINE_INITFAILED, 363503},
        {CURLE_SEND_ERROR, 363513},
        {CURLE_RECV_ERROR, 363514},
        {CURLE_SSL_CERTPROBLEM, 363506},
        {CURLE_SSL_CIPHER, 363506},
        {CURLE_SSL_CACERT_BADFILE, 363506},
        {CURLE_SSL_CRL_BADFILE, 363506},
        {CURLE_BAD_CONTENT_ENCODING, 363520},
        {CURLE_FILESIZE_EXCEEDED, 363515},
        {CURLE_LOGIN_DENIED, 363504},
        {CURLE_REMOTE_DISK_FULL, 363519},
        {CURLE_REMOTE_FILE_EXISTS, 363518},
        {CURLE_REMOTE_FILE_NOT_FOUND, 363517},
        {CURLE_AGAIN, 363522},
        {static_cast<CURLcode>(4), 363523},
        {CURLE_HTTP_RETURNED_ERROR, 363523},
        {static_cast<CURLcode>(84), 363523},
    };
    for (const auto& row : rows)
    {
        // The libcurl number is printed because a failure inside the loop would not show which row
        // it came from.
        EXPECT_EQ(ProgramCodeForCurlResult(row.result), row.code) << "libcurl result " << row.result;
    }
}

TEST(CurlUtilsWrapper, ANullHandleIsRefused)
{
    // The constructor throws before the object exists, so the destructor never touches the null
    // handle.
    EXPECT_EQ(CodeOf([] { CurlWrapper wrapper(nullptr); }), 363503);
    const CurlException e(363503, "CurlWrapper.cpp", 12);
    EXPECT_STREQ(e.file(), "CurlWrapper.cpp");
    EXPECT_EQ(e.line(), 12);
    const std::string longName(400, 'f');
    // The file array holds 256 characters including the terminator, so a name of 400 is cut to its
    // first 255.
    EXPECT_EQ(std::string(CurlException(1, longName.c_str(), 1).file()), longName.substr(0, 255));
}

// The handle goes back as it came: every option set is put back in ascending order, to
// libcurl's own defaults where zero would weaken or change the next transfer.
TEST(CurlUtilsWrapper, EveryOptionSetIsPutBackWithSecureDefaults)
{
    LoadedCurl curl;
    // Stops the test here, since a wrapper built on a null handle would throw instead of reporting
    // a plain failure.
    ASSERT_NE(curl.handle, nullptr);
    {
        // The inner block ends the wrapper's life before the log is read; its destructor writes
        // the lines compared below.
        CurlWrapper wrapper(curl.handle);
        wrapper.SetOption(CURLOPT_URL, std::string("http://127.0.0.1:1/"));
        wrapper.SetOption(CURLOPT_SSL_VERIFYHOST, int32_t{0});
        wrapper.SetOption(CURLOPT_SSL_VERIFYPEER, int32_t{0});
        wrapper.SetOption(CURLOPT_TIMEOUT_MS, int32_t{500});
        wrapper.SetOption(CURLOPT_NOPROGRESS, int32_t{0});
        wrapper.SetOption(CURLOPT_MAXREDIRS, int32_t{3});
        wrapper.SetOption(CURLOPT_INFILESIZE_LARGE, int64_t{5});
        // The refused option must leave no trace: 9999 is missing from the expected log because
        // Record throws before it stores the number.
        EXPECT_EQ(CodeOf([&] { wrapper.SetOption(static_cast<CURLoption>(9999), int32_t{1}); }), 363700);
        // Drops the lines written while setting, so that only those of the destructor remain.
        SharedFolder::Clear(curl.folder.CurlLog());
    }
    // Seven accepted options give seven lines. They come in numeric order, not in the order of
    // setting, because the wrapper keeps the numbers in a std::set.
    EXPECT_EQ(curl.Calls(),
              "setopt 43 1\n"        // NOPROGRESS: libcurl's meter stays off
              "setopt 64 1\n"        // SSL_VERIFYPEER
              "setopt 68 -1\n"       // MAXREDIRS
              "setopt 81 2\n"        // SSL_VERIFYHOST
              "setopt 155 0\n"       // TIMEOUT_MS
              "setopt 10002 null\n"  // URL
              "setopt 30115 -1\n");  // INFILESIZE_LARGE: unknown size
}

TEST(CurlUtilsWrapper, HeadersAreSentOncePerPerformAndFailuresMapToCodes)
{
    LoadedCurl curl;
    ASSERT_NE(curl.handle, nullptr);
    CurlWrapper wrapper(curl.handle);
    wrapper.SetOption(CURLOPT_URL, std::string("http://127.0.0.1:1/"));
    // The test counts on nothing listening on port 1 of the local machine, so connecting fails at
    // once and CURLE_COULDNT_CONNECT becomes 363500.
    EXPECT_EQ(CodeOf([&] { wrapper.Perform(); }), 363500);
    EXPECT_EQ(curl.Calls().find("setopt 10023"), std::string::npos);  // no headers, no header list

    wrapper.SetHeaders({{"X-One", "1"}});
    EXPECT_EQ(CodeOf([&] { wrapper.Perform(); }), 363500);
    EXPECT_NE(curl.Calls().find("setopt 10023 set"), std::string::npos);

    // The same wrapper is used again after failed transfers: a new URL replaces the old one, and
    // the header list is rebuilt on each perform.
    wrapper.SetOption(CURLOPT_URL, std::string("nosuch://host/"));
    EXPECT_EQ(CodeOf([&] { wrapper.Perform(); }), 58);
    wrapper.SetOption(CURLOPT_URL, std::string("http://"));
    // A URL without a host is malformed to libcurl, which gives 54.
    EXPECT_EQ(CodeOf([&] { wrapper.Perform(); }), 54);
}

TEST(CurlUtilsWrapper, InformationReads)
{
    LoadedCurl curl;
    ASSERT_NE(curl.handle, nullptr);
    const CurlWrapper wrapper(curl.handle);
    // Starts at a value libcurl would not report, so that the 0 below proves the target was
    // written.
    int32_t status = -5;
    wrapper.GetInfo(CURLINFO_RESPONSE_CODE, &status);
    EXPECT_EQ(status, 0);
    std::string type = "old";
    wrapper.GetInfo(CURLINFO_CONTENT_TYPE, &type);
    EXPECT_EQ(type, "");  // null from libcurl
    // The cast picks the numeric overload, as a bare nullptr would fit both. The call must return
    // without throwing.
    wrapper.GetInfo(CURLINFO_RESPONSE_CODE, static_cast<int32_t*>(nullptr));
    // The same refused query raises a different code in each overload, 363702 for numbers and
    // 363700 for text.
    EXPECT_EQ(CodeOf([&] { wrapper.GetInfo(CURLINFO_NONE, &status); }), 363702);
    EXPECT_EQ(CodeOf([&] { wrapper.GetInfo(CURLINFO_NONE, &type); }), 363700);
}
