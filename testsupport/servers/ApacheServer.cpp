#include "ApacheServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testsupport
{

namespace fs = std::filesystem;

namespace
{

constexpr const char* kModules = "/usr/lib/apache2/modules/";

uint16_t FreePort()
{
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    close(probe);
    return ntohs(address.sin_port);
}

bool Accepts(uint16_t port)
{
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool connected = connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    close(probe);
    return connected;
}

void Run(const std::string& command)
{
    if (std::system(("(" + command + ") >/dev/null 2>&1").c_str()) != 0)
    {
        throw std::runtime_error("apache set-up failed: " + command);
    }
}

}  // namespace

ApacheServer::ApacheServer(Options options) : m_temp("apache"), m_tls(options.tls)
{
    fs::create_directories(DocumentRoot());
    std::ofstream(DocumentRoot() / "index.txt") << "served by apache\n";
    if (options.tls)
    {
        MakeCertificates();
    }
    m_port = FreePort();
    WriteConfiguration(options);
    const std::string dir = m_temp.Path().string();
    Run("htpasswd -cb '" + dir + "/users.basic' " + kUser + " " + kPassword);
    Run("printf '%s:%s:%s\\n' " + std::string(kUser) + " " + kRealm + " $(printf '%s' '" + kUser + ":" +
        kRealm + ":" + kPassword + "' | md5sum | cut -d' ' -f1) > '" + dir + "/users.digest'");
    if (getuid() == 0)
    {
        // Apache drops to www-data, which must read the tree (mkdtemp made it 0700).
        if (const passwd* const user = getpwnam("www-data"))
        {
            for (const auto& entry : fs::recursive_directory_iterator(m_temp.Path()))
            {
                chown(entry.path().c_str(), user->pw_uid, user->pw_gid);
            }
            chown(m_temp.Path().c_str(), user->pw_uid, user->pw_gid);
        }
        // and reach it: a scratch TMPDIR from mkdtemp is 0700 too. Search permission only.
        for (fs::path folder = m_temp.Path().parent_path(); folder != folder.root_path();
             folder = folder.parent_path())
        {
            struct stat status
            {
            };
            if (stat(folder.c_str(), &status) == 0 && !(status.st_mode & S_IXOTH))
            {
                chmod(folder.c_str(), (status.st_mode & 07777) | S_IXOTH);
            }
        }
    }
    const std::string config = (m_temp.Path() / "httpd.conf").string();
    const char* const argv[] = {"/usr/sbin/apache2", "-DFOREGROUND", "-f", config.c_str(), nullptr};
    if (posix_spawn(&m_pid, argv[0], nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
    {
        m_pid = -1;
        throw std::runtime_error("apache: cannot start /usr/sbin/apache2");
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Accepts(m_port))
    {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid || std::chrono::steady_clock::now() > deadline)
        {
            std::ifstream errors(m_temp.Path() / "error.log");
            std::ostringstream text;
            text << errors.rdbuf();
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
            throw std::runtime_error("apache did not start: " + text.str());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

ApacheServer::~ApacheServer()
{
    if (m_pid > 0)
    {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
}

std::string ApacheServer::Url(const std::string& path) const
{
    return std::string(m_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port) + path;
}

std::string ApacheServer::AccessLog(size_t atLeastLines) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;)
    {
        std::ifstream in(m_temp.Path() / "access.log");
        std::ostringstream text;
        text << in.rdbuf();
        const std::string log = text.str();
        if (static_cast<size_t>(std::count(log.begin(), log.end(), '\n')) >= atLeastLines ||
            std::chrono::steady_clock::now() > deadline)
        {
            return log;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string ApacheServer::ErrorLog() const
{
    std::ifstream in(m_temp.Path() / "error.log");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void ApacheServer::MakeCertificates() const
{
    const std::string dir = m_temp.Path().string();
    const auto at = [&](const char* name) { return "'" + dir + "/" + name + "'"; };
    std::ofstream(m_temp.Path() / "server.ext") << "subjectAltName=IP:127.0.0.1,DNS:localhost\n";
    Run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=Test CA' -keyout " + at("ca.key") +
        " -out " + at("ca.crt"));
    Run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=Other CA' -keyout " +
        at("other-ca.key") + " -out " + at("other-ca.crt"));
    Run("openssl req -newkey rsa:2048 -nodes -subj '/CN=127.0.0.1' -keyout " + at("server.key") + " -out " +
        at("server.csr"));
    Run("openssl x509 -req -days 2 -in " + at("server.csr") + " -CA " + at("ca.crt") + " -CAkey " +
        at("ca.key") + " -CAcreateserial -extfile " + at("server.ext") + " -out " + at("server.crt"));
    Run("openssl req -newkey rsa:2048 -subj '/CN=client' -passout pass:" + std::string(kClientKeyPassword) +
        " -keyout " + at("client.key") + " -out " + at("client.csr"));
    Run("openssl x509 -req -days 2 -in " + at("client.csr") + " -CA " + at("ca.crt") + " -CAkey " +
        at("ca.key") + " -CAcreateserial -out " + at("client.crt"));
}

void ApacheServer::WriteConfiguration(const Options& options) const
{
    const std::string dir = m_temp.Path().string();
    std::ofstream config(m_temp.Path() / "httpd.conf");
    for (const char* module : {"mpm_event", "authz_core", "authz_user", "authn_core", "authn_file",
                               "auth_basic", "auth_digest", "alias", "mime", "dir"})
    {
        config << "LoadModule " << module << "_module " << kModules << "mod_" << module << ".so\n";
    }
    config << "ServerRoot \"" << dir << "\"\n"
           << "ServerName 127.0.0.1\n"
           << "Listen 127.0.0.1:" << m_port << "\n"
           << "PidFile \"" << dir << "/httpd.pid\"\n"
           << "DefaultRuntimeDir \"" << dir << "\"\n"
           << "Mutex file:" << dir << " default\n"
           << "ErrorLog \"" << dir << "/error.log\"\n"
           << "LogFormat \"%r %>s\" requests\n"
           << "CustomLog \"" << dir << "/access.log\" requests\n"
           << "TypesConfig /etc/mime.types\n"
           << "DocumentRoot \"" << dir << "/htdocs\"\n"
           << "<Directory \"" << dir << "/htdocs\">\n  Require all granted\n</Directory>\n"
           << "Redirect 302 /elsewhere http://localhost:" << m_port << "/index.txt\n"
           << "Alias /basic \"" << dir << "/htdocs\"\n"
           << "<Location /basic>\n  AuthType Basic\n  AuthName " << kRealm << "\n  AuthBasicProvider file\n"
           << "  AuthUserFile \"" << dir << "/users.basic\"\n  Require valid-user\n</Location>\n"
           << "Alias /digest \"" << dir << "/htdocs\"\n"
           << "<Location /digest>\n  AuthType Digest\n  AuthName " << kRealm
           << "\n  AuthDigestProvider file\n"
           << "  AuthUserFile \"" << dir << "/users.digest\"\n  Require valid-user\n</Location>\n";
    if (getuid() == 0)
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
        if (options.requireClientCertificate)
        {
            config << "SSLVerifyClient require\nSSLVerifyDepth 2\n";
        }
    }
}

}  // namespace testsupport
