#pragma once
// Apache on a free 127.0.0.1 port, run in the foreground from a configuration in a temporary
// folder: plain HTTP or TLS (optionally requiring a client certificate), with a test CA, a
// server certificate for 127.0.0.1 and localhost and a client certificate made by openssl when
// the server starts; /basic/ and /digest/ behind authentication. Under root, Apache serves as www-data and
// the tree is made readable by it.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "testsupport/TempDir.h"
#include "testsupport/servers/LoopbackWebServer.h"
#include "testsupport/servers/ServerProcess.h"

namespace testsupport
{

class ApacheServer : public LoopbackWebServer
{
public:
    struct Options
    {
        bool tls = false;
        bool requireClientCertificate = false;
        bool dav = false;
    };

    // Throws std::runtime_error when Apache does not answer within 10 s.
    explicit ApacheServer(Options options);
    ~ApacheServer();
    ApacheServer(const ApacheServer&) = delete;
    ApacheServer& operator=(const ApacheServer&) = delete;

    uint16_t Port() const override { return m_port; }
    std::string Url(const std::string& path = "/") const override;
    std::filesystem::path DocumentRoot() const override { return m_temp.Path() / "htdocs"; }
    std::string AccessLog(size_t atLeastLines = 0) const override;
    // "%r %>s length=%{Content-Length}i": also the length the request announced.
    std::string LengthLog(size_t atLeastLines = 0) const;
    // "%{remote}p %r %>s": the client's port, which tells its connections apart.
    std::string ConnectionLog(size_t atLeastLines = 0) const;
    std::string ErrorLog() const;

    std::filesystem::path CaCertificate() const override { return m_temp.Path() / "ca.crt"; }
    std::filesystem::path OtherCaCertificate() const { return m_temp.Path() / "other-ca.crt"; }
    std::filesystem::path ClientCertificate() const { return m_temp.Path() / "client.crt"; }
    std::filesystem::path ClientKey() const { return m_temp.Path() / "client.key"; }  // pass phrase below
    static constexpr const char* kClientKeyPassword = "client-secret";
    // /basic/ and /digest/ serve the document root to this user only, by either scheme.
    static constexpr const char* kUser = "ann";
    static constexpr const char* kPassword = "apache-secret";
    static constexpr const char* kRealm = "zt";

private:
    void WriteConfiguration(const Options& options) const;

    TempDir m_temp;
    uint16_t m_port = 0;
    bool m_tls = false;
    std::unique_ptr<ServerProcess> m_process;
};

}  // namespace testsupport
