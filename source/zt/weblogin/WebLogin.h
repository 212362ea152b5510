#pragma once
// The login a web request may run after a 403 answer: SRP-6a against "<base URL>/login", which
// proves the password without sending it and yields the session cookie.
#include <cryptopp/cryptlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CurlApi.h"
#include "WebRequestInterfaces.h"

namespace zt::curlutils
{

class WebLogin : public IWebLogin
{
public:
    // random: the source of the client's secret; null takes an AES-based generator seeded from
    // the system.
    WebLogin(std::string baseUrl, bool skipVerification, CryptoPP::RandomNumberGenerator* random = nullptr);
    ~WebLogin() override;

    // 0 when logged in (at once once a login has succeeded); 43 without a user name, 2 without
    // libcurl, libcurl's result when a transfer fails (23 also for a malformed header line), 91
    // for missing or malformed parameters, 90 when the SRP computation refuses them, 67 when no
    // cookie came back.
    int32_t Login(const std::string& user, const std::string& password, int32_t timeoutMs) override;
    // Every kept cookie line onto the request's handle.
    void ApplyCookie(CurlWrapper& wrapper) override;

    bool LoggedIn() const { return m_loggedIn; }

private:
    int32_t Exchange(CURL* handle, const std::string& identity, const std::string& password,
                     int32_t timeoutMs);
    void Clear();

    std::string m_baseUrl;
    bool m_skipVerification;
    bool m_loggedIn = false;
    std::vector<std::string> m_cookieLines;
    std::unique_ptr<CryptoPP::RandomNumberGenerator> m_ownRandom;
    CryptoPP::RandomNumberGenerator* m_random;
};

}  // namespace zt::curlutils
