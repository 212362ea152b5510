/*
 * Prepares a temporary folder with everything Apache needs, starts Apache on it and gives the
 * tests its URLs and logs. The constructor does the work in a fixed order: folders and
 * certificates, port, configuration, password files, ownership, and the process last, because
 * Apache reads the files as it starts. WriteConfiguration depends on m_temp and m_port being set
 * and names the same paths that the constructor fills and the log methods read.
 */
#include "ApacheServer.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

namespace testsupport
{

namespace fs = std::filesystem;

namespace
{
constexpr const char* kModules = "/usr/lib/apache2/modules/";
}

ApacheServer::ApacheServer(Options options) : m_temp("apache"), m_tls(options.tls)
{
    fs::create_directories(DocumentRoot());
    // The temporary stream closes at the end of the statement, so the file is complete before
    // Apache can serve it.
    std::ofstream(DocumentRoot() / "index.txt") << "served by apache\n";
    if (options.dav)
    {
        fs::create_directories(DocumentRoot() / "files");
        // The folder for the lock database that DAVLockDB names; it exists before ownership is
        // passed on, so the serving user can create the database in it.
        fs::create_directories(m_temp.Path() / "davlock");
    }
    if (options.tls)
    {
        MakeTestCertificates(m_temp.Path(), kClientKeyPassword);
    }
    // The port is chosen before the configuration is written, since both the Listen line and the
    // redirect to localhost contain it.
    m_port = FreeLoopbackPort();
    WriteConfiguration(options);
    const std::string dir = m_temp.Path().string();
    // With -c htpasswd creates the file, and with -b it takes the password from the command line
    // instead of asking for it.
    RunQuietly("htpasswd -cb '" + dir + "/users.basic' " + kUser + " " + kPassword);
    // A digest user line is user:realm:MD5(user:realm:password), here starting "ann:zt:". The
    // inner printf adds no newline, which would change the hash, and cut removes the "-" that
    // md5sum prints after it. The realm is part of the hash, so AuthName in the configuration must
    // be the same kRealm.
    RunQuietly("printf '%s:%s:%s\\n' " + std::string(kUser) + " " + kRealm + " $(printf '%s' '" + kUser +
               ":" + kRealm + ":" + kPassword + "' | md5sum | cut -d' ' -f1) > '" + dir + "/users.digest'");
    // This comes after the last file is written, so that the password files and the configuration
    // are covered too.
    GiveToWebUser(m_temp.Path());
    m_process = std::make_unique<ServerProcess>(
        std::vector<std::string>{"/usr/sbin/apache2", "-DFOREGROUND", "-f", dir + "/httpd.conf"}, m_port,
        m_temp.Path() / "error.log");
}

// Members are destroyed in reverse order of declaration, so m_process goes before m_temp, the
// folder it works in.
ApacheServer::~ApacheServer() = default;

std::string ApacheServer::Url(const std::string& path) const
{
    return std::string(m_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port) + path;
}

std::string ApacheServer::AccessLog(size_t atLeastLines) const
{
    return ReadLog(m_temp.Path() / "access.log", atLeastLines);
}

std::string ApacheServer::LengthLog(size_t atLeastLines) const
{
    return ReadLog(m_temp.Path() / "length.log", atLeastLines);
}

std::string ApacheServer::ConnectionLog(size_t atLeastLines) const
{
    return ReadLog(m_temp.Path() / "connection.log", atLeastLines);
}

std::string ApacheServer::ErrorLog() const
{
    return ReadLog(m_temp.Path() / "error.log", 0);
}

void ApacheServer::WriteConfiguration(const Options& options) const
{
    const std::string dir = m_temp.Path().string();
    std::ofstream config(m_temp.Path() / "httpd.conf");
    // Each name makes both the module's identifier and its file: "mime" gives mime_module and
    // mod_mime.so.
    for (const char* module : {"mpm_event", "authz_core", "authz_user", "authn_core", "authn_file",
                               "auth_basic", "auth_digest", "alias", "mime", "dir"})
    {
        config << "LoadModule " << module << "_module " << kModules << "mod_" << module << ".so\n";
    }
    // The PID file, runtime folder, mutexes and logs all lie in the temporary folder, so several
    // servers can run side by side. /elsewhere redirects to another host name, while the /moved
    // paths stay on the same host. /basic and /digest are aliases of the document root, so the
    // same files can be fetched with or without authentication.
    config << "ServerRoot \"" << dir << "\"\n"
           << "ServerName 127.0.0.1\n"
           << "Listen 127.0.0.1:" << m_port << "\n"
           << "PidFile \"" << dir << "/httpd.pid\"\n"
           << "DefaultRuntimeDir \"" << dir << "\"\n"
           << "Mutex file:" << dir << " default\n"
           << "ErrorLog \"" << dir << "/error.log\"\n"
           << "LogFormat \"%r %>s\" requests\n"
           << "CustomLog \"" << dir << "/access.log\" requests\n"
           << "CustomLog \"" << dir << "/length.log\" \"%r %>s length=%{Content-Length}i\"\n"
           << "CustomLog \"" << dir << "/connection.log\" \"%{remote}p %r %>s\"\n"
           << "TypesConfig /etc/mime.types\n"
           << "DocumentRoot \"" << dir << "/htdocs\"\n"
           << "<Directory \"" << dir << "/htdocs\">\n  Require all granted\n</Directory>\n"
           << "Redirect 302 /elsewhere http://localhost:" << m_port << "/index.txt\n"
           << "Redirect 301 /moved301 /index.txt\n"
           << "Redirect 302 /moved302 /index.txt\n"
           << "Redirect 303 /moved303 /index.txt\n"
           << "Alias /basic \"" << dir << "/htdocs\"\n"
           << "<Location /basic>\n  AuthType Basic\n  AuthName " << kRealm << "\n  AuthBasicProvider file\n"
           << "  AuthUserFile \"" << dir << "/users.basic\"\n  Require valid-user\n</Location>\n"
           << "Alias /digest \"" << dir << "/htdocs\"\n"
           << "<Location /digest>\n  AuthType Digest\n  AuthName " << kRealm
           << "\n  AuthDigestProvider file\n"
           << "  AuthUserFile \"" << dir << "/users.digest\"\n  Require valid-user\n</Location>\n";
    if (options.dav)
    {
        // mod_dav_fs builds on mod_dav, so it is loaded second. <Location> matches the URL, not
        // the folder: /nodav/files reaches the same files as /files but without DAV or a login,
        // and /denied/files refuses every request for them.
        config << "LoadModule dav_module " << kModules << "mod_dav.so\n"
               << "LoadModule dav_fs_module " << kModules << "mod_dav_fs.so\n"
               << "DAVLockDB \"" << dir << "/davlock/lockdb\"\n"
               << "<Location /files>\n  Dav On\n  AuthType Digest\n  AuthName " << kRealm
               << "\n  AuthDigestProvider file\n  AuthUserFile \"" << dir
               << "/users.digest\"\n  Require valid-user\n</Location>\n"
               << "Alias /nodav/files \"" << dir << "/htdocs/files\"\n"
               << "Alias /denied/files \"" << dir << "/htdocs/files\"\n"
               << "<Location /denied>\n  Require all denied\n</Location>\n";
    }
    if (ServesAsWebUser())
    {
        config << "User www-data\nGroup www-data\n";
    }
    if (options.tls)
    {
        config << "LoadModule ssl_module " << kModules << "mod_ssl.so\n"
               << "LoadModule socache_shmcb_module " << kModules << "mod_socache_shmcb.so\n"
               << "SSLEngine on\n"
               << "SSLCertificateFile \"" << dir << "/server.crt\"\n"
               << "SSLCertificateKeyFile \"" << dir << "/server.key\"\n"
               << "SSLCACertificateFile \"" << dir << "/ca.crt\"\n";
        // A client certificate is asked for only under TLS; without options.tls this option has no
        // effect. Certificates are checked against the ca.crt named above.
        if (options.requireClientCertificate)
        {
            config << "SSLVerifyClient require\nSSLVerifyDepth 2\n";
        }
    }
}

}  // namespace testsupport
