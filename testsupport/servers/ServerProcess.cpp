/*
 * Starts a test server as a grandchild of the test program and prepares its port, certificates and
 * file ownership. The constructor forks a watchdog, which forks again and executes the server,
 * while the parent polls the port until it accepts, the watchdog ends or ten seconds pass.
 * Stopping takes the same path: SIGTERM goes to the watchdog, which passes it on and reaps the
 * server before it exits, so waiting for the watchdog also waits for the server.
 */
#include "ServerProcess.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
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

std::string Contents(const fs::path& path)
{
    // A file that cannot be opened gives an empty text, so a log that does not exist yet reads as
    // having no lines.
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

bool AcceptsOnLoopback(uint16_t port)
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

uint16_t FreeLoopbackPort()
{
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // Port 0, left by the zeroed address, makes the kernel choose an unused port; getsockname then
    // tells which one.
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    close(probe);
    return ntohs(address.sin_port);
}

void RunQuietly(const std::string& command)
{
    // The parentheses put the redirection around the whole command, even if it joins several.
    if (std::system(("(" + command + ") >/dev/null 2>&1").c_str()) != 0)
    {
        throw std::runtime_error("server set-up failed: " + command);
    }
}

void MakeTestCertificates(const fs::path& folder, const char* clientKeyPassword)
{
    const std::string dir = folder.string();
    const auto at = [&](const char* name) { return "'" + dir + "/" + name + "'"; };
    // The temporary stream closes at the end of this statement, so openssl finds the file
    // complete.
    std::ofstream(folder / "server.ext") << "subjectAltName=IP:127.0.0.1,DNS:localhost\n";
    RunQuietly("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=Test CA' -keyout " +
               at("ca.key") + " -out " + at("ca.crt"));
    RunQuietly("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=Other CA' -keyout " +
               at("other-ca.key") + " -out " + at("other-ca.crt"));
    RunQuietly("openssl req -newkey rsa:2048 -nodes -subj '/CN=127.0.0.1' -keyout " + at("server.key") +
               " -out " + at("server.csr"));
    RunQuietly("openssl x509 -req -days 2 -in " + at("server.csr") + " -CA " + at("ca.crt") + " -CAkey " +
               at("ca.key") + " -CAcreateserial -extfile " + at("server.ext") + " -out " + at("server.crt"));
    // Without -nodes the key is encrypted under the pass phrase; the other keys stay unencrypted.
    RunQuietly("openssl req -newkey rsa:2048 -subj '/CN=client' -passout pass:" +
               std::string(clientKeyPassword) + " -keyout " + at("client.key") + " -out " + at("client.csr"));
    RunQuietly("openssl x509 -req -days 2 -in " + at("client.csr") + " -CA " + at("ca.crt") + " -CAkey " +
               at("ca.key") + " -CAcreateserial -out " + at("client.crt"));
}

bool ServesAsWebUser()
{
    return getuid() == 0;
}

void GiveToWebUser(const fs::path& tree)
{
    if (!ServesAsWebUser())
    {
        return;
    }
    if (const passwd* const user = getpwnam("www-data"))
    {
        for (const auto& entry : fs::recursive_directory_iterator(tree))
        {
            // lchown changes a link itself and not its target. The iterator does not yield the top
            // folder, which is why it gets its own call after the loop.
            lchown(entry.path().c_str(), user->pw_uid, user->pw_gid);
        }
        lchown(tree.c_str(), user->pw_uid, user->pw_gid);
    }
    // A scratch TMPDIR from mkdtemp is 0700: the web user needs search permission only.
    for (fs::path folder = tree.parent_path(); folder != folder.root_path(); folder = folder.parent_path())
    {
        struct stat status
        {
        };
        if (stat(folder.c_str(), &status) == 0 && !(status.st_mode & S_IXOTH))
        {
            // The mask drops the file type bits: 0700 becomes 0701, which lets others pass through
            // the folder but not list it.
            chmod(folder.c_str(), (status.st_mode & 07777) | S_IXOTH);
        }
    }
}

std::string ReadLog(const fs::path& log, size_t atLeastLines)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;)
    {
        const std::string text = Contents(log);
        // Only ended lines count. Asking for 0 lines returns after the first read, and a timeout
        // returns what there is instead of throwing.
        if (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= atLeastLines ||
            std::chrono::steady_clock::now() > deadline)
        {
            return text;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

ServerProcess::ServerProcess(const std::vector<std::string>& argv, uint16_t port, const fs::path& errorLog)
{
    std::vector<char*> arguments;
    for (const std::string& argument : argv)
    {
        // The pointers refer to argv's own strings and are collected before fork, because
        // allocating memory is not async-signal-safe.
        arguments.push_back(const_cast<char*>(argument.c_str()));
    }
    arguments.push_back(nullptr);
    // The server runs under a watchdog that ends with the thread that started it, also when the
    // program dies without running destructors (a crash, SIGKILL, an exception nobody catches), and
    // then stops the server: a server that drops to the web user loses a parent-death signal of
    // its own. After fork only async-signal-safe calls.
    const pid_t parent = getpid();
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGCHLD);
    m_pid = fork();
    if (m_pid == 0)
    {
        sigset_t old;
        // Blocked signals stay pending until sigwaitinfo takes them, so a server that ends at once
        // is still noticed.
        sigprocmask(SIG_BLOCK, &signals, &old);
        // The death signal covers only a parent that dies from now on; the getppid test catches
        // one that died before the call.
        if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent)
        {
            _exit(127);
        }
        const pid_t server = fork();
        if (server == 0)
        {
            // A signal mask survives execve, so without this the server would start with SIGTERM
            // blocked.
            sigprocmask(SIG_SETMASK, &old, nullptr);
            execve(arguments[0], arguments.data(), environ);
            // Reached only when execve fails. The watchdog then ends with 127 too, and the
            // constructor stops polling early.
            _exit(127);
        }
        if (server < 0)
        {
            _exit(127);
        }
        for (;;)
        {
            const int signal = sigwaitinfo(&signals, nullptr);
            int status = 0;
            if (signal == SIGTERM)
            {
                kill(server, SIGTERM);
                waitpid(server, &status, 0);
                _exit(0);
            }
            // SIGCHLD also comes when the server is merely stopped or continued; waitpid then
            // returns 0 and the loop goes on.
            if (signal == SIGCHLD && waitpid(server, &status, WNOHANG) == server)
            {
                _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128);
            }
        }
    }
    if (m_pid < 0)
    {
        m_pid = -1;
        throw std::runtime_error("cannot start " + argv[0]);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!AcceptsOnLoopback(port))
    {
        int status = 0;
        // A watchdog that has ended means a server that has ended, so there is no point in waiting
        // out the deadline.
        if (waitpid(m_pid, &status, WNOHANG) == m_pid || std::chrono::steady_clock::now() > deadline)
        {
            kill(m_pid, SIGTERM);  // the watchdog stops the server
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
            throw std::runtime_error(argv[0] + " did not start: " + Contents(errorLog));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

ServerProcess::~ServerProcess()
{
    if (m_pid > 0)
    {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
}

}  // namespace testsupport
