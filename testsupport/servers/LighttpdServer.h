#pragma once
// lighttpd (`lighttpd -D -f`) on a free 127.0.0.1 port from a configuration in a temporary folder,
// plain HTTP or TLS with test certificates made by openssl: mod_webdav serves /files (the document
// root's "files" folder, locks kept in SQLite) behind Basic authentication. Under root, lighttpd
// serves as www-data and the tree is given to it.
#include <filesystem>
#include <memory>
#include <string>

#include "testsupport/TempDir.h"
#include "testsupport/servers/LoopbackWebServer.h"
#include "testsupport/servers/ServerProcess.h"

namespace testsupport
{

class LighttpdServer : public LoopbackWebServer
{
public:
    struct Options
    {
        bool tls = false;
    };

    // Throws std::runtime_error when lighttpd does not answer within 10 s.
    explicit LighttpdServer(Options options);
    ~LighttpdServer() override;

    uint16_t Port() const override { return m_port; }
    std::string Url(const std::string& path = "/") const override;
    std::filesystem::path DocumentRoot() const override { return m_temp.Path() / "htdocs"; }
    std::string AccessLog(size_t atLeastLines = 0) const override;
    std::filesystem::path CaCertificate() const override { return m_temp.Path() / "ca.crt"; }

    static constexpr const char* kUser = "ann";
    static constexpr const char* kPassword = "lighttpd-secret";

private:
    TempDir m_temp;
    uint16_t m_port = 0;
    bool m_tls = false;
    std::unique_ptr<ServerProcess> m_process;
};

}  // namespace testsupport
