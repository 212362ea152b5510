/*
 * Runs logins over HTTP against a scripted peer that answers with queued replies and records what
 * it received. The first test goes through WebRequest and follows a refused request through login
 * and repeat; the second calls Login directly with answers that must fail. A fixed secret replaces
 * the random source, so the client's public value is known in advance. Replies are used in order
 * and must be queued before the request that needs them.
 */
#include <gtest/gtest.h>

#include <cryptopp/integer.h>

#include "CurlTestSupport.h"
#include "LoginEncoding.h"
#include "SrpGroups.h"
#include "WebLogin.h"
#include "WebRequest.h"
#include "testsupport/servers/ScriptedPeer.h"

using namespace zt::curlutils;
using curltest::LoadedCurl;
using testsupport::ScriptedPeer;
using testsupport::ScriptedReply;

namespace
{

std::string Bytes(const char* hex)
{
    const CryptoPP::Integer number((std::string(hex) + "h").c_str());
    std::string bytes(number.MinEncodedSize(), '\0');
    number.Encode(reinterpret_cast<CryptoPP::byte*>(bytes.data()), bytes.size());
    return bytes;
}

// Gives the standard alphabet that the parameters use. The two alphabets differ in just these two
// characters, and the padding is the same.
std::string Base64(const std::string& bytes)
{
    std::string text = EncodeBase64Url(bytes);
    for (char& c : text)
    {
        c = c == '-' ? '+' : c == '_' ? '/' : c;
    }
    return text;
}

// Hands out the standard example's secret, less the 1024 the login adds for the group.
struct ExampleSecret : CryptoPP::RandomNumberGenerator
{
    void GenerateBlock(CryptoPP::byte* output, size_t size) override
    {
        const std::string secret = Bytes("60976FFE79C5ABB5DF3B1AF805B0C24BEC901826F7153C0A16F1B4B9E48AD4C3");
        // A fatal assertion returns from this function, so a request for another size copies
        // nothing into the buffer.
        ASSERT_EQ(size, secret.size());
        std::copy(secret.begin(), secret.end(), output);
    }
};

const std::string kSalt = Base64(Bytes("BEB25379D1A8581EB5A727673A2441EE"));
const std::string kServerValue =
    Base64(Bytes("BD0C61512C692C0CB6D041FA01BB152D4916A1E77AF46AE105393011BAF38964DC46A0670DD125B95A981652236"
                 "F99D9B681CBF878"
                 "37EC996C6DA04453728610D0C6DDB58B318885D7D82C7F8DEB75CE7BD4FBAA37089E6F9C6059F388838E7A00030"
                 "B331EB768409104"
                 "40B1B27AAEAEEB4012B7D7665238A8E3FB004B117B58"));
// In the URL-safe alphabet, since it is compared with the form as sent. The password plays no part
// in this value, so it holds for any user.
const std::string kClientValue =
    EncodeBase64Url(Bytes("61D5E490F6F1B79547B0704C436F523DD0E560F0C64115BB72557EC44352E8903211C04692272D8B2D"
                          "1A5358A2CF1B6E0BFCF99F92"
                          "1530EC8E39356179EAE45E42BA92AEACED825171E1E8B9AF6D9C03E1327F44BE087EF06530E69F6661"
                          "5261EEF54073CA11CF5858F0"
                          "EDFDFE15EFEAB349EF5D76988A3672FAC47B0769447B"));

ScriptedReply Parameters(const std::string& value)
{
    return ScriptedReply::Status(200, "", "X-ZT-AUTH-PARAMS: " + value + "\r\n");
}

// Must stay below kSalt and kServerValue: namespace-scope objects are initialised in the order
// they are written.
const std::string kGoodParameters = "N=0,s=" + kSalt + ",B=" + kServerValue + ",ss=sess";

struct WebLoginOverPeer : testing::Test
{
    // A fatal failure in SetUp keeps the test body from running with a null handle.
    void SetUp() override { ASSERT_NE(curl.handle, nullptr); }
    LoadedCurl curl;
    ScriptedPeer peer;
    ExampleSecret secret;
};

}  // namespace

TEST_F(WebLoginOverPeer, A403LogsInOnceAndEveryLaterRepeatUsesTheKeptCookies)
{
    WebLogin login(peer.Url(""), false, &secret);
    // The four replies answer, in order, the first request for the document, the login's GET, its
    // POST and the repeated request.
    peer.Enqueue(ScriptedReply::Status(403, "denied", "X-First: 1\r\n"));
    peer.Enqueue(Parameters(kGoodParameters));
    peer.Enqueue(ScriptedReply::Status(200, "welcome",
                                       "Set-Cookie: sid=abc; Path=/\r\nSet-Cookie: more=2; Path=/\r\n"));
    peer.Enqueue(ScriptedReply::Status(200, "granted", "X-Second: 2\r\n"));
    {
        WebRequest request(curl.handle, &login);
        request.userName = "A&b";
        request.password = "password123";
        std::string headerText;
        std::string body;
        EXPECT_EQ(request.GetToString(peer.Url("/doc"), &headerText, &body), 200);
        EXPECT_EQ(body, "granted");
        // The headers of the repeated request stand in front of those of the refused one.
        EXPECT_LT(headerText.find("X-Second: 2"), headerText.find("X-First: 1"));
    }
    EXPECT_TRUE(login.LoggedIn());
    auto received = peer.Received();
    ASSERT_EQ(received.size(), 4u);
    EXPECT_EQ(received[1].method, "GET");
    EXPECT_EQ(received[1].target, "/login?username=a%26b");  // lower-cased and escaped
    EXPECT_EQ(received[2].method, "POST");
    EXPECT_EQ(received[2].target, "/login");
    const std::string form = received[2].body;
    // Both sides have 8 + n characters for a value of n: the text before it takes ten, so the
    // value is cut by two.
    EXPECT_EQ(form.substr(0, 8 + kClientValue.size()),
              "ss=sess&A=" + kClientValue.substr(0, kClientValue.size() - 2));
    EXPECT_EQ(form.substr(0, form.find("&M=")), "ss=sess&A=" + kClientValue);
    // The 3 is the length of "&M=". Twenty bytes need seven groups of four characters, hence 28.
    EXPECT_EQ(form.size() - form.find("&M=") - 3, 28u);  // 20 bytes of proof
    const std::string cookies = received[3].Header("Cookie");
    EXPECT_NE(cookies.find("sid=abc"), std::string::npos);
    EXPECT_NE(cookies.find("more=2"), std::string::npos);

    // A second 403 repeats with the kept cookies and no new login.
    peer.Enqueue(ScriptedReply::Status(403, "denied"));
    // Just two replies are queued, since a new login would need two more and raise the count
    // checked below.
    peer.Enqueue(ScriptedReply::Status(200, "again"));
    {
        WebRequest request(curl.handle, &login);
        request.userName = "A&b";
        request.password = "password123";
        std::string body;
        EXPECT_EQ(request.GetToString(peer.Url("/doc2"), nullptr, &body), 200);
        EXPECT_EQ(body, "again");
    }
    received = peer.Received();
    // Four requests from the first round and two from this one.
    ASSERT_EQ(received.size(), 6u);
    EXPECT_EQ(received[5].target, "/doc2");
    EXPECT_NE(received[5].Header("Cookie").find("sid=abc"), std::string::npos);
}

TEST_F(WebLoginOverPeer, BadAnswersGiveTheirStatuses)
{
    const std::string modulus = Base64(FindSrpGroup(0)->modulus);
    // Group, salt and session stay good, so B alone decides the outcome.
    const auto withB = [&](const std::string& b) { return "N=0,s=" + kSalt + ",B=" + b + ",ss=x"; };
    ScriptedReply bareLineFeed;
    // The head is written out by hand because Parameters ends its line in CR LF, and this one must
    // end in a bare LF.
    bareLineFeed.head =
        "HTTP/1.1 200 X\r\nContent-Length: 0\r\nX-ZT-AUTH-PARAMS: " + kGoodParameters + "\n\r\n";
    // Rows with one reply must fail before the POST. In the last row the first header alone would
    // give 91; reaching 67 shows that the second one was parsed and the proof sent.
    const struct
    {
        const char* what;
        std::vector<ScriptedReply> replies;
        int32_t status;
    } rows[] = {
        {"no parameter header", {ScriptedReply::Status(200)}, 91},
        {"N = 5", {Parameters("N=5,s=" + kSalt + ",B=" + kServerValue + ",ss=x")}, 91},
        {"bad base64", {Parameters(withB("YWI"))}, 91},
        {"B = 0", {Parameters(withB("AA=="))}, 90},
        {"B = N", {Parameters(withB(modulus))}, 90},
        {"bare line feed", {bareLineFeed}, 23},
        {"no cookie", {Parameters(kGoodParameters), ScriptedReply::Status(200, "no cookie")}, 67},
        {"the later parameter header wins",
         {ScriptedReply::Status(200, "",
                                "X-ZT-AUTH-PARAMS: N=9\r\nX-ZT-AUTH-PARAMS: " + kGoodParameters + "\r\n"),
          ScriptedReply::Status(200)},
         67},
    };
    for (const auto& row : rows)
    {
        for (const auto& reply : row.replies)
        {
            peer.Enqueue(reply);
        }
        // The peer and its record are shared by the rows, so each row counts from where the
        // previous one ended.
        const size_t before = peer.Received().size();
        // A new object for each row, so that no cookie or login state carries over.
        WebLogin login(peer.Url(""), false, &secret);
        EXPECT_EQ(login.Login("ann", "pw", 2000), row.status) << row.what;
        EXPECT_FALSE(login.LoggedIn());
        // Proves how far the login went: one request when the parameters or the server's value
        // were refused, two when only the cookie was missing.
        EXPECT_EQ(peer.Received().size(), before + row.replies.size()) << row.what;
    }
    WebLogin login(peer.Url(""), false, &secret);
    // No reply is queued for this call, because an empty name returns before any transfer.
    EXPECT_EQ(login.Login("", "pw", -1), 43);
}
