/*
 * Plays the server side of HTTP connections from a queue of prepared replies, so that tests can
 * provoke delays, cut-off bodies and silence. One thread runs Run, which polls the stop pipe, the
 * listener and the open connections, and passes received bytes to Serve. Serve parses complete
 * requests, records them and sends the next reply. The test's thread shares only m_script and
 * m_received with it, both under m_mutex. Because a single thread serves all connections, a delay
 * on one holds up the others.
 */
#include "ScriptedPeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <stdexcept>

namespace testsupport
{

namespace
{

std::string Lower(std::string text)
{
    // The parameter is unsigned char because tolower is undefined for negative values, which a
    // plain char may hold.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool SendAll(int socket, const char* data, size_t size)
{
    while (size > 0)
    {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error return instead of a SIGPIPE that would end the test process.
        const ssize_t sent = send(socket, data, size, MSG_NOSIGNAL);
        if (sent <= 0)
        {
            return false;
        }
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

}  // namespace

ScriptedReply ScriptedReply::Status(int status, std::string body, std::string headers)
{
    ScriptedReply reply;
    // Status(404, "no") gives "HTTP/1.1 404 X", "Content-Length: 2" and a blank line. Extra
    // headers must each end in "\r\n", as only the blank line is added after them. The size is
    // taken before the body is moved away.
    reply.head = "HTTP/1.1 " + std::to_string(status) +
                 " X\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + headers + "\r\n";
    reply.body = std::move(body);
    return reply;
}

std::string ReceivedRequest::Header(const std::string& name) const
{
    // The leading line break ties the match to the start of a header line, so neither the request
    // line nor part of another name can match. Lowering keeps the length, so positions found in
    // the lowered copy hold for the original head too.
    const std::string wanted = "\r\n" + Lower(name) + ":";
    const std::string lowered = Lower(head);
    const size_t at = lowered.find(wanted);
    if (at == std::string::npos)
    {
        return {};
    }
    size_t begin = at + wanted.size();
    const size_t end = head.find("\r\n", begin);
    while (begin < end && head[begin] == ' ')
    {
        ++begin;
    }
    return head.substr(begin, end - begin);
}

// The buffer holds bytes not yet consumed: part of a request, or several that arrived together.
// The flags outlive a single call of Serve.
struct ScriptedPeer::Connection
{
    int socket;
    std::string buffer;
    bool silenced = false;
    bool continued = false;  // "100 Continue" sent for the request being read
};

ScriptedPeer::ScriptedPeer()
{
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // The address has port 0, so bind lets the system pick a free one and getsockname reads it
    // back. The thread starts last, once the port and the pipe are ready.
    if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(m_listener, 16) != 0 ||
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        pipe2(m_stopPipe, O_CLOEXEC) != 0)
    {
        throw std::runtime_error("scripted peer: no loopback socket");
    }
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Run(); });
}

// The byte is never read from the pipe, so it ends the poll in Run as well as a current or later
// timed Pause. The descriptors are closed only after the join, when the thread no longer uses
// them.
ScriptedPeer::~ScriptedPeer()
{
    (void)!write(m_stopPipe[1], "x", 1);
    m_thread.join();
    close(m_listener);
    close(m_stopPipe[0]);
    close(m_stopPipe[1]);
}

std::string ScriptedPeer::Url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

void ScriptedPeer::Enqueue(ScriptedReply reply)
{
    std::lock_guard lock(m_mutex);
    m_script.push_back(std::move(reply));
}

std::vector<ReceivedRequest> ScriptedPeer::Received() const
{
    std::lock_guard lock(m_mutex);
    return m_received;
}

bool ScriptedPeer::Pause(int milliseconds) const
{
    if (milliseconds <= 0)
    {
        return true;
    }
    pollfd stop{m_stopPipe[0], POLLIN, 0};
    // A poll result of 0 means the full time passed without a stop; a readable pipe ends the wait
    // early and gives false.
    return poll(&stop, 1, milliseconds) == 0;
}

void ScriptedPeer::Run()
{
    std::vector<std::unique_ptr<Connection>> connections;
    for (;;)
    {
        // The list is rebuilt each round with two fixed entries in front, so connection n is at
        // index n + 2. A connection accepted in this round is not in it yet and is first polled in
        // the next.
        std::vector<pollfd> watched{{m_stopPipe[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
        for (const auto& connection : connections)
        {
            watched.push_back({connection->socket, POLLIN, 0});
        }
        if (poll(watched.data(), watched.size(), -1) < 0)
        {
            continue;
        }
        if (watched[0].revents)
        {
            break;
        }
        if (watched[1].revents & POLLIN)
        {
            const int accepted = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (accepted >= 0)
            {
                auto connection = std::make_unique<Connection>();
                connection->socket = accepted;
                connections.push_back(std::move(connection));
            }
        }
        for (size_t i = 2; i < watched.size(); ++i)
        {
            // Hang-ups and errors count as well as data: recv then gives 0 or less and the
            // connection is closed.
            if (!watched[i].revents)
            {
                continue;
            }
            Connection& connection = *connections[i - 2];
            char chunk[65536];
            const ssize_t got = recv(connection.socket, chunk, sizeof(chunk), 0);
            bool keep = got > 0;
            if (keep)
            {
                connection.buffer.append(chunk, static_cast<size_t>(got));
                keep = Serve(connection);
            }
            if (!keep)
            {
                close(connection.socket);
                // The closed connection is only marked here and erased after the loop, as erasing
                // it at once would shift the indexes of those behind it.
                connection.socket = -1;
            }
        }
        std::erase_if(connections, [](const auto& connection) { return connection->socket < 0; });
    }
    for (const auto& connection : connections)
    {
        close(connection->socket);
    }
}

// Returning true keeps the connection, either to wait for more bytes or because it is silenced. An
// incomplete request stays in the buffer and is parsed again from its start when more arrives.
bool ScriptedPeer::Serve(Connection& connection)
{
    for (;;)
    {
        if (connection.silenced)
        {
            connection.buffer.clear();
            return true;
        }
        std::string& buffer = connection.buffer;
        const size_t headEnd = buffer.find("\r\n\r\n");
        if (headEnd == std::string::npos)
        {
            return true;
        }
        ReceivedRequest request;
        // The head keeps the line break of its last header, which Header needs to find where that
        // value ends.
        request.head = buffer.substr(0, headEnd + 2);
        const size_t firstSpace = request.head.find(' ');
        const size_t secondSpace = request.head.find(' ', firstSpace + 1);
        request.method = request.head.substr(0, firstSpace);
        request.target = request.head.substr(firstSpace + 1, secondSpace - firstSpace - 1);
        size_t consumed = headEnd + 4;
        // The flag keeps the interim answer from being sent again each time the same head is
        // parsed while its body is still arriving.
        if (Lower(request.Header("Expect")) == "100-continue" && !connection.continued)
        {
            const std::string proceed = "HTTP/1.1 100 Continue\r\n\r\n";
            if (!SendAll(connection.socket, proceed.data(), proceed.size()))
            {
                return false;
            }
            connection.continued = true;
        }
        if (Lower(request.Header("Transfer-Encoding")) == "chunked")
        {
            for (;;)
            {
                const size_t lineEnd = buffer.find("\r\n", consumed);
                if (lineEnd == std::string::npos)
                {
                    return true;
                }
                const size_t size = std::stoul(buffer.substr(consumed, lineEnd - consumed), nullptr, 16);
                // Waits for the chunk's data and closing line break. For "5\r\nhello\r\n0\r\n\r\n"
                // counted from 0, lineEnd is 1 and 1+2+5+2 = 10 bytes are needed; the final chunk
                // then has lineEnd 11 and ends at 15.
                if (buffer.size() < lineEnd + 2 + size + 2)
                {
                    return true;
                }
                request.body.append(buffer, lineEnd + 2, size);
                consumed = lineEnd + 2 + size + 2;
                if (size == 0)
                {
                    break;
                }
            }
        }
        else
        {
            const std::string length = request.Header("Content-Length");
            const size_t size = length.empty() ? 0 : std::stoul(length);
            if (buffer.size() < consumed + size)
            {
                return true;
            }
            request.body = buffer.substr(consumed, size);
            consumed += size;
        }
        // Only a complete request is removed; what remains is the start of the next one, which the
        // outer loop goes on to parse.
        buffer.erase(0, consumed);
        connection.continued = false;

        ScriptedReply reply = ScriptedReply::Status(500, "no script");
        {
            // The request is recorded before its reply is sent, so a client that has the answer
            // finds its request in Received(). The lock ends before the delays, which would
            // otherwise block Enqueue and Received.
            std::lock_guard lock(m_mutex);
            m_received.push_back(request);
            if (!m_script.empty())
            {
                reply = std::move(m_script.front());
                m_script.pop_front();
            }
        }
        // A silent reply still uses up its place in the script, and its request is recorded.
        if (reply.silent)
        {
            connection.silenced = true;
            continue;
        }
        if (!Pause(reply.delayMs) || !SendAll(connection.socket, reply.head.data(), reply.head.size()))
        {
            return false;
        }
        // For HEAD the head goes out unchanged, Content-Length included, but no body follows.
        const std::string body = request.method == "HEAD" ? std::string() : reply.body;
        // The earliest of the three ends wins: a body of 10 with dropAfter 4 sends 4 bytes. With a
        // chunkSize of 4 and no earlier end, the pieces are 4, 4 and 2.
        const size_t limit = std::min({body.size(), reply.dropAfter, reply.stallAfter});
        const size_t chunk = reply.chunkSize ? reply.chunkSize : std::max<size_t>(limit, 1);
        for (size_t at = 0; at < limit; at += chunk)
        {
            if (!Pause(reply.chunkDelayMs) ||
                !SendAll(connection.socket, body.data() + at, std::min(chunk, limit - at)))
            {
                return false;
            }
        }
        // A set dropAfter closes the connection even when it exceeds the body's size, and it takes
        // precedence over stallAfter.
        if (reply.dropAfter != std::string::npos)
        {
            return false;
        }
        connection.silenced = reply.stallAfter != std::string::npos;
    }
}

}  // namespace testsupport
