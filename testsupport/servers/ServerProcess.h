#pragma once
// What the loopback web servers share: a free port, test certificates made by openssl, a tree the
// web user may serve when tests run as root, and a server process started in the foreground and
// stopped by its pid.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport
{

uint16_t FreeLoopbackPort();
// True when something accepts connections on 127.0.0.1:port.
bool AcceptsOnLoopback(uint16_t port);

// Runs a shell command quietly; throws std::runtime_error when it fails.
void RunQuietly(const std::string& command);

// In the folder: ca.crt/ca.key (the test CA), other-ca.crt (a CA nobody uses), server.crt/server.key
// (127.0.0.1 and localhost, from the test CA), client.crt/client.key (pass phrase below).
void MakeTestCertificates(const std::filesystem::path& folder, const char* clientKeyPassword);

// When tests run as root, servers drop to www-data: it gets the tree (ownership, recursively) and
// search permission on the folders above it. Nothing happens otherwise.
void GiveToWebUser(const std::filesystem::path& tree);
bool ServesAsWebUser();

// Lines of a log, waiting (at most 5 s) until it has at least the lines asked for: servers log a
// request after they have answered it.
std::string ReadLog(const std::filesystem::path& log, size_t atLeastLines);

// A server in the foreground, ready once its port accepts (at most 10 s; else std::runtime_error
// with the error log); stopped with SIGTERM when the object goes, or when the thread that made it
// ends (so that thread must outlive it), whether or not the program ends normally.
class ServerProcess
{
public:
    ServerProcess(const std::vector<std::string>& argv, uint16_t port, const std::filesystem::path& errorLog);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

private:
    pid_t m_pid = -1;
};

}  // namespace testsupport
