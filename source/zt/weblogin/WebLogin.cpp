/*
 * Logs a user in with two requests on one libcurl handle. Login deals with the cases that need no
 * transfer and then runs Exchange, which fetches the parameters with a GET, has ComputeSrpClient
 * turn them into a public value and a proof, and posts both. The cookies that come back are kept
 * as text lines, which ApplyCookie later puts on other handles. The object has no lock of its own,
 * so threads that share one must take turns.
 */
#include "WebLogin.h"

#include <cryptopp/aes.h>
#include <cryptopp/osrng.h>

#include <locale>

#include "CurlBinding.h"
#include "CurlWrapper.h"
#include "LoginEncoding.h"
#include "SrpClient.h"
#include "SrpGroups.h"

namespace zt::curlutils
{

namespace
{

// These share Login's return value with libcurl's own result codes.
constexpr int32_t kNoUser = 43;
constexpr int32_t kNoParameters = 91;
constexpr int32_t kRefused = 90;
constexpr int32_t kNoCookie = 67;

// The value of the last "X-ZT-AUTH-PARAMS" header. Every header line must end in CR LF.
size_t ParameterHeaderCallback(char* buffer, size_t size, size_t count, void* parameters)
{
    const size_t length = size * count;
    // libcurl does not end the buffer with a zero, so the length must be passed.
    const std::string line(buffer, length);
    const size_t colon = line.find(':');
    if (colon == std::string::npos)
    {
        // Lines without a colon, such as the usual status line and the blank line after the
        // headers, are accepted unread.
        return length;
    }
    // For an empty value this finds the CR, and the value then comes out with length 0.
    const size_t valueStart = line.find_first_not_of(" \t", colon + 1);
    if (valueStart == std::string::npos)
    {
        return length;
    }
    const size_t valueEnd = line.find('\r', valueStart);
    if (valueEnd == std::string::npos || line.compare(valueEnd, std::string::npos, "\r\n") != 0)
    {
        // Any count other than the length given makes libcurl abort the transfer with its write
        // error, 23.
        return 0;
    }
    if (line.compare(0, colon, "X-ZT-AUTH-PARAMS") == 0)
    {
        *static_cast<std::string*>(parameters) = line.substr(valueStart, valueEnd - valueStart);
    }
    return length;
}

size_t DiscardBody(char*, size_t size, size_t count, void*)
{
    return size * count;
}

size_t KeepBody(char* buffer, size_t size, size_t count, void* text)
{
    static_cast<std::string*>(text)->append(buffer, size * count);
    return size * count;
}

// Releases the handle on every way out of Login. It must not be copied, as both copies would clean
// up the same handle.
struct EasyHandle
{
    CURL* handle = CurlEasyInit();
    ~EasyHandle() { CurlEasyCleanup(handle); }
};

// The classic locale changes only A to Z, so the identity that is hashed does not depend on the
// process's locale, and the bytes of UTF-8 letters stay as they are.
std::string Lowered(const std::string& text)
{
    std::string lowered = text;
    for (char& c : lowered)
    {
        c = std::tolower(c, std::locale::classic());
    }
    return lowered;
}

}  // namespace

WebLogin::WebLogin(std::string baseUrl, bool skipVerification, CryptoPP::RandomNumberGenerator* random)
    : m_baseUrl(std::move(baseUrl)), m_skipVerification(skipVerification), m_random(random)
{
    // A generator passed in is only borrowed and must outlive this object; otherwise m_random
    // points at the one owned here.
    if (!m_random)
    {
        m_ownRandom = std::make_unique<CryptoPP::AutoSeededX917RNG<CryptoPP::AES>>();
        m_random = m_ownRandom.get();
    }
}

WebLogin::~WebLogin() = default;

void WebLogin::Clear()
{
    m_cookieLines.clear();
}

void WebLogin::ApplyCookie(CurlWrapper& wrapper)
{
    for (const std::string& line : m_cookieLines)
    {
        wrapper.SetOption(CURLOPT_COOKIELIST, line);
    }
}

int32_t WebLogin::Login(const std::string& user, const std::string& password, int32_t timeoutMs)
{
    // Tested before m_loggedIn, so an empty name gives kNoUser even after a successful login.
    if (user.empty())
    {
        return kNoUser;
    }
    const std::string identity = Lowered(user);
    if (m_loggedIn)
    {
        return 0;
    }
    const EasyHandle easy;
    if (!easy.handle)
    {
        return CURLE_FAILED_INIT;
    }
    const int32_t status = Exchange(easy.handle, identity, password, timeoutMs);
    if (status != 0)
    {
        Clear();
    }
    return status;
}

int32_t WebLogin::Exchange(CURL* handle, const std::string& identity, const std::string& password,
                           int32_t timeoutMs)
{
    if (m_skipVerification)
    {
        CurlEasySetopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);
        CurlEasySetopt(handle, CURLOPT_SSL_VERIFYPEER, 0L);
    }
    for (const std::string& line : m_cookieLines)
    {
        CurlEasySetopt(handle, CURLOPT_COOKIELIST, line.c_str());
    }
    // The limit holds for each transfer, not for their sum: 2000 allows up to about four seconds
    // for both. A negative value sets none.
    if (timeoutMs >= 0)
    {
        CurlEasySetopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs));
    }

    // The name is escaped: it is the user's text, and a '&' or '#' would change the query.
    const std::string parameterUrl = m_baseUrl + "/login?username=" + EscapeQueryValue(identity);
    std::string parameterText;
    CurlEasySetopt(handle, CURLOPT_URL, parameterUrl.c_str());
    CurlEasySetopt(handle, CURLOPT_HEADERDATA, static_cast<void*>(&parameterText));
    CurlEasySetopt(handle, CURLOPT_HEADERFUNCTION, &ParameterHeaderCallback);
    CurlEasySetopt(handle, CURLOPT_WRITEFUNCTION, &DiscardBody);
    CurlEasySetopt(handle, CURLOPT_WRITEDATA, static_cast<void*>(nullptr));
    if (const CURLcode result = CurlEasyPerform(handle); result != CURLE_OK)
    {
        return result;
    }
    if (parameterText.empty())
    {
        return kNoParameters;
    }
    const LoginParameters parameters = ParseLoginParameters(parameterText);
    if (!parameters.Complete())
    {
        return kNoParameters;
    }

    // Complete has confined the number to the table, so the pointer is not null here.
    const SrpGroup& group = *FindSrpGroup(static_cast<size_t>(parameters.group));
    SrpClientValues values;
    // Crypto++ reports failures, such as a random source that cannot deliver, by exception; they
    // end here as kRefused.
    try
    {
        CryptoPP::byte secret[32];
        m_random->GenerateBlock(secret, sizeof(secret));
        const CryptoPP::Integer N(reinterpret_cast<const CryptoPP::byte*>(group.modulus.data()),
                                  group.modulus.size());
        // With generator 2 and a 1024-bit modulus, an exponent of at least 1024 makes the power
        // exceed the modulus, so A is always a reduced value. A drawn secret ending in 2D3F93
        // becomes one ending in 2D4393.
        const CryptoPP::Integer a =
            CryptoPP::Integer(secret, sizeof(secret)) + CryptoPP::Integer(N.BitCount());
        if (!ComputeSrpClient(group.modulus, group.generator, identity, password, parameters.salt,
                              parameters.serverValue, a, values))
        {
            return kRefused;
        }
    }
    catch (const CryptoPP::Exception&)
    {
        return kRefused;
    }

    const std::string loginUrl = m_baseUrl + "/login";
    // The URL-safe alphabet matters in a form, where a '+' would be read as a space.
    const std::string form = "ss=" + parameters.session + "&A=" + EncodeBase64Url(values.A_bytes) +
                             "&M=" + EncodeBase64Url(values.proof);
    std::string answer;
    CurlEasySetopt(handle, CURLOPT_URL, loginUrl.c_str());
    CurlEasySetopt(handle, CURLOPT_POST, 1L);
    CurlEasySetopt(handle, CURLOPT_COPYPOSTFIELDS, form.c_str());
    // Setting this option turns on libcurl's cookie engine, on which the cookie list read after
    // the transfer depends.
    CurlEasySetopt(handle, CURLOPT_COOKIEFILE, "");
    // The handle still carries the GET's settings, so the header callback and its target are taken
    // off before the POST.
    CurlEasySetopt(handle, CURLOPT_HEADERDATA, static_cast<void*>(nullptr));
    CurlEasySetopt(handle, CURLOPT_HEADERFUNCTION, static_cast<void*>(nullptr));
    CurlEasySetopt(handle, CURLOPT_WRITEFUNCTION, &KeepBody);
    CurlEasySetopt(handle, CURLOPT_WRITEDATA, static_cast<void*>(&answer));
    if (const CURLcode result = CurlEasyPerform(handle); result != CURLE_OK)
    {
        return result;
    }

    curl_slist* cookies = nullptr;
    // Success is judged by the cookies alone: neither the HTTP status nor the answer's text is
    // consulted.
    if (CurlEasyGetinfo(handle, CURLINFO_COOKIELIST, &cookies) != CURLE_OK || !cookies)
    {
        return kNoCookie;
    }
    // Every cookie the server set: a session may need more than one.
    m_cookieLines.clear();
    for (const curl_slist* line = cookies; line; line = line->next)
    {
        m_cookieLines.emplace_back(line->data);
    }
    // libcurl leaves the list to the caller to free, which must wait until the lines have been
    // copied.
    CurlSlistFreeAll(cookies);
    // Set last, so that no earlier return leaves the object marked as logged in.
    m_loggedIn = true;
    return 0;
}

}  // namespace zt::curlutils
