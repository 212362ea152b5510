/*
 * Sets up a temporary folder for lighttpd, starts the server on it and gives the tests its URL and
 * access log. The constructor writes the user file and the configuration, passes the folder to the
 * web user and starts the process last, since lighttpd reads its configuration only as it starts.
 * The port and folder chosen at the beginning go into both the configuration and the later answers
 * of Url and AccessLog.
 */
#include "LighttpdServer.h"

#include <fstream>

namespace testsupport
{

namespace fs = std::filesystem;

LighttpdServer::LighttpdServer(Options options) : m_temp("lighttpd"), m_tls(options.tls)
{
    // Creating "files" also creates its parent, the document root.
    fs::create_directories(DocumentRoot() / "files");
    if (options.tls)
    {
        MakeTestCertificates(m_temp.Path(), "client-secret");
    }
    m_port = FreeLoopbackPort();
    const std::string dir = m_temp.Path().string();
    std::ofstream(m_temp.Path() / "users.plain") << kUser << ":" << kPassword << "\n";
    {
        // The inner block closes the stream, which flushes the configuration to disk before
        // lighttpd is started on it.
        std::ofstream config(m_temp.Path() / "lighttpd.conf");
        // mod_openssl is listed only for TLS, as the ssl settings further down are. The URL
        // pattern matches "/files" and "/files/a" but not "/filesystem", so WebDAV and the login
        // cover that folder alone.
        config << "server.modules = (\"mod_webdav\", \"mod_auth\", \"mod_authn_file\", \"mod_accesslog\""
               << (options.tls ? ", \"mod_openssl\"" : "") << ")\n"
               << "server.document-root = \"" << dir << "/htdocs\"\n"
               << "server.bind = \"127.0.0.1\"\n"
               << "server.port = " << m_port << "\n"
               << "server.errorlog = \"" << dir << "/error.log\"\n"
               << "accesslog.filename = \"" << dir << "/access.log\"\n"
               << "accesslog.format = \"%r %>s\"\n"
               << "mimetype.assign = (\"\" => \"application/octet-stream\")\n"
               << "auth.backend = \"plain\"\n"
               << "auth.backend.plain.userfile = \"" << dir << "/users.plain\"\n"
               << "$HTTP[\"url\"] =~ \"^/files($|/)\" {\n"
               << "  webdav.activate = \"enable\"\n"
               << "  webdav.is-readonly = \"disable\"\n"
               << "  webdav.sqlite-db-name = \"" << dir << "/webdav.db\"\n"
               << "  auth.require = (\"\" => (\"method\" => \"basic\", \"realm\" => \"zt\", "
                  "\"require\" => \"valid-user\"))\n"
               << "}\n";
        if (ServesAsWebUser())
        {
            config << "server.username = \"www-data\"\nserver.groupname = \"www-data\"\n";
        }
        if (options.tls)
        {
            config << "ssl.engine = \"enable\"\n"
                   << "ssl.pemfile = \"" << dir << "/server.crt\"\n"
                   << "ssl.privkey = \"" << dir << "/server.key\"\n";
        }
    }
    // The server itself creates the lock database and the logs in this folder, so it must own the
    // tree before it starts.
    GiveToWebUser(m_temp.Path());
    m_process = std::make_unique<ServerProcess>(
        std::vector<std::string>{"/usr/sbin/lighttpd", "-D", "-f", dir + "/lighttpd.conf"}, m_port,
        m_temp.Path() / "error.log");
}

LighttpdServer::~LighttpdServer() = default;

std::string LighttpdServer::Url(const std::string& path) const
{
    return std::string(m_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port) + path;
}

std::string LighttpdServer::AccessLog(size_t atLeastLines) const
{
    return ReadLog(m_temp.Path() / "access.log", atLeastLines);
}

}  // namespace testsupport
