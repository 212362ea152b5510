#pragma once
// A web server of the tests on 127.0.0.1, whichever program serves.
#include <cstdint>
#include <filesystem>
#include <string>

namespace testsupport
{

class LoopbackWebServer
{
public:
    virtual ~LoopbackWebServer() = default;
    virtual uint16_t Port() const = 0;
    // "http[s]://127.0.0.1:<port>" + path.
    virtual std::string Url(const std::string& path = "/") const = 0;
    virtual std::filesystem::path DocumentRoot() const = 0;
    // "%r %>s" per request, the request line and the status; waits (at most 5 s) until the log has
    // at least the lines asked for, since a request is logged after its answer.
    virtual std::string AccessLog(size_t atLeastLines = 0) const = 0;
    virtual std::filesystem::path CaCertificate() const = 0;
};

}  // namespace testsupport
