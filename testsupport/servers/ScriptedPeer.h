#pragma once
// A scripted HTTP peer on 127.0.0.1: it answers each request it receives with the next reply of
// its script (as raw bytes, with delays and drops where asked) and records what it got. Requests
// beyond the script get "500 no script". Connections stay open between requests.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport
{

struct ScriptedReply
{
    // The status line and headers, up to and with the blank line; written as given.
    std::string head;
    std::string body;
    int delayMs = 0;                        // before the head
    size_t chunkSize = 0;                   // 0: the body in one piece
    int chunkDelayMs = 0;                   // before each chunk of the body
    size_t dropAfter = std::string::npos;   // close the connection after this many body bytes
    size_t stallAfter = std::string::npos;  // fall silent after this many body bytes, staying open
    bool silent = false;                    // never answer; the connection stays open

    // "HTTP/1.1 <status> X", Content-Length and the given extra header lines ("Name: value\r\n").
    static ScriptedReply Status(int status, std::string body = {}, std::string headers = {});
};

struct ReceivedRequest
{
    std::string method;
    std::string target;
    std::string head;                                   // the request line and headers as received
    std::string body;                                   // Content-Length or chunked, decoded
    std::string Header(const std::string& name) const;  // first value, "" when absent
};

class ScriptedPeer
{
public:
    ScriptedPeer();
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    uint16_t Port() const { return m_port; }
    // "http://127.0.0.1:<port>" + path.
    std::string Url(const std::string& path = "/") const;

    void Enqueue(ScriptedReply reply);
    std::vector<ReceivedRequest> Received() const;

private:
    struct Connection;
    void Run();
    bool Serve(Connection& connection);  // false: drop the connection
    bool Pause(int milliseconds) const;  // false when stopping

    int m_listener = -1;
    int m_stopPipe[2] = {-1, -1};
    uint16_t m_port = 0;
    mutable std::mutex m_mutex;
    std::deque<ScriptedReply> m_script;
    std::vector<ReceivedRequest> m_received;
    std::thread m_thread;
};

}  // namespace testsupport
