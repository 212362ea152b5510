#pragma once
// Apache on a free 127.0.0.1 port, run in the foreground from a configuration in a temporary
// folder: plain HTTP or TLS (optionally requiring a client certificate), with a test CA, a
// server certificate for 127.0.0.1 and localhost and a client certificate made by openssl when
// the server starts; /basic/ and /digest/ behind authentication. Under root, Apache serves as www-data and
// the tree is made readable by it.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "testsupport/TempDir.h"

namespace testsupport
{

class ApacheServer
{
public:
    struct Options
    {
        bool tls = false;
        bool requireClientCertificate = false;
    };

    // Throws std::runtime_error when Apache does not answer within 10 s.
    explicit ApacheServer(Options options);
    ~ApacheServer();
    ApacheServer(const ApacheServer&) = delete;
    ApacheServer& operator=(const ApacheServer&) = delete;

    uint16_t Port() const { return m_port; }
    std::string Url(const std::string& path = "/") const;
    std::filesystem::path DocumentRoot() const { return m_temp.Path() / "htdocs"; }
    // "%r %>s" per request: the request line and the status. Apache logs a request after it has
    // answered, so this waits (at most 5 s) until the log has at least the lines asked for.
    std::string AccessLog(size_t atLeastLines = 0) const;
    std::string ErrorLog() const;

    std::filesystem::path CaCertificate() const { return m_temp.Path() / "ca.crt"; }
    std::filesystem::path OtherCaCertificate() const { return m_temp.Path() / "other-ca.crt"; }
    std::filesystem::path ClientCertificate() const { return m_temp.Path() / "client.crt"; }
    std::filesystem::path ClientKey() const { return m_temp.Path() / "client.key"; }  // pass phrase below
    static constexpr const char* kClientKeyPassword = "client-secret";
    // /basic/ and /digest/ serve the document root to this user only, by either scheme.
    static constexpr const char* kUser = "ann";
    static constexpr const char* kPassword = "apache-secret";
    static constexpr const char* kRealm = "zt";

private:
    void MakeCertificates() const;
    void WriteConfiguration(const Options& options) const;

    TempDir m_temp;
    uint16_t m_port = 0;
    bool m_tls = false;
    pid_t m_pid = -1;
};

}  // namespace testsupport
