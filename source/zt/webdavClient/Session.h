#pragma once
// One opened server: its URL and credentials, the TLS settings its requests use, a cookie file of
// its own and the handles of the requests that belong to it.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "DLLString.h"
#include "ResourcePool.h"

namespace zt::webdav
{

enum DavConfigKey : int32_t
{
    DAV_CONFIG_TIMEOUT = 100,
    DAV_CONFIG_VERIFY_SSL_SERVER = 101,
    DAV_CONFIG_CA_CERTS_FILE = 102,
    DAV_CONFIG_CLIENT_CERT_FILE = 103,
    DAV_CONFIG_CLIENT_KEY_FILE = 104,
    DAV_CONFIG_CLIENT_KEY_FILE_PASSWORD = 105,
};

// What a request's transfer needs of its session.
struct SessionSettings
{
    std::string cookieFile;
    bool verifyServer = true;
    std::string caCertsFile;
    std::string clientCertFile;
    std::string clientKeyFile;
    std::string clientKeyPassword;
    std::string baseUrl;
    std::string userName;
    std::string password;
};

class Session
{
public:
    // Session handles count up from 501 for the life of the process and are never reused.
    static constexpr uint32_t kFirstHandle = 501;
    static constexpr int32_t kConnectionCount = 2;

    Session(const char* baseUrl, const char* userName, const char* password);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    uint32_t GetHandle() const { return m_handle; }
    const std::string& GetBaseUrl() const { return m_baseUrl; }
    int32_t GetTimeout() const { return m_timeoutMs.load(); }
    // The cookie file's path; empty when it could not be made.
    const hvx::DLLWString& GetCookieFile() const { return m_cookieFile; }

    SessionSettings GetSettings() const;

    // 0; 1 for a value the key does not take (the setting stays); -124201 for an unknown key.
    int32_t SetConfig(int32_t key, int32_t value, const char* text);

    // A connection of the session (at most two are made), or null when none came within the
    // time-out (-1: none). Its resource handle is its libcurl easy handle, null when libcurl could
    // not be loaded.
    IResource* BorrowConnectionHandle(int64_t timeoutMs);
    void ReturnConnectionHandle(IResource* connection);

    size_t GetRequestCount() const;
    void AddRequestToSession(uint32_t request);
    void DeleteRequestFromSession(uint32_t request);

private:
    const uint32_t m_handle;
    const std::string m_baseUrl;
    const std::string m_userName;
    const std::string m_password;
    hvx::DLLWString m_cookieFile;

    std::atomic<int32_t> m_timeoutMs{-1};
    std::atomic<bool> m_verifyServer{true};
    mutable std::mutex m_settingsLock;  // the four TLS texts
    std::string m_caCertsFile;
    std::string m_clientCertFile;
    std::string m_clientKeyFile;
    std::string m_clientKeyPassword;

    mutable std::mutex m_requestsLock;
    std::set<uint32_t> m_requests;

    // Last: destroyed first, once every connection is back.
    std::unique_ptr<ResourcePool> m_connections;
};

}  // namespace zt::webdav
