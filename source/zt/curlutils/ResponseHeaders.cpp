/*
 * Decides from header lines whether a redirect stays on the request's scheme, host and port. Read
 * keeps the status of the latest status line and, for a 3xx answer, trims the Location value and
 * hands it to LocationStaysHome. That method sorts the value into relative, "//host" or absolute
 * form and compares the last two through SameSchemeHostAndPort, which splits both URLs into an
 * Origin. Lines must arrive in order, because a Location is judged by the status read before it.
 */
#include "ResponseHeaders.h"

#include <algorithm>
#include <utility>

namespace zt::curlutils
{

namespace
{

// Changes A to Z only, whatever the locale; other bytes pass unchanged.
char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

struct Origin
{
    // The three views point into the URL given to SplitOrigin, so that text must outlive the
    // Origin.
    std::string_view scheme;
    std::string_view host;
    std::string_view port;  // the scheme's default when the URL names none
};

std::string_view DefaultPort(std::string_view scheme)
{
    if (EqualsIgnoringCase(scheme, "https"))
    {
        return "443";
    }
    // Other schemes get an empty port, so two such URLs without a port still match.
    return EqualsIgnoringCase(scheme, "http") ? "80" : "";
}

// False for a URL without "scheme://host".
bool SplitOrigin(std::string_view url, Origin& origin)
{
    const size_t colon = url.find(':');
    if (colon == std::string_view::npos || url.substr(colon, 3) != "://")
    {
        return false;
    }
    const size_t authorityBegin = colon + 3;
    const std::string_view authority =
        url.substr(authorityBegin, url.find_first_of("/?#", authorityBegin) - authorityBegin);
    const size_t at = authority.rfind('@');
    const std::string_view hostAndPort = at == std::string_view::npos ? authority : authority.substr(at + 1);
    // A port follows the last colon unless that colon sits inside an IPv6 literal's brackets.
    const size_t portColon = hostAndPort.rfind(':');
    // In "[::1]:8080" the bracket is at 4 and the last colon at 5, so a port follows. In "[::1]"
    // the last colon is at 3, before the bracket, and belongs to the address.
    const size_t bracket = hostAndPort.rfind(']');
    const bool hasPort =
        portColon != std::string_view::npos && (bracket == std::string_view::npos || bracket < portColon);
    origin.scheme = url.substr(0, colon);
    origin.host = hasPort ? hostAndPort.substr(0, portColon) : hostAndPort;
    origin.port = hasPort ? hostAndPort.substr(portColon + 1) : std::string_view();
    if (origin.port.empty())
    {
        origin.port = DefaultPort(origin.scheme);
    }
    return !origin.host.empty();
}

}  // namespace

bool SameSchemeHostAndPort(std::string_view first, std::string_view second)
{
    Origin one, other;
    return SplitOrigin(first, one) && SplitOrigin(second, other) &&
           EqualsIgnoringCase(one.scheme, other.scheme) && EqualsIgnoringCase(one.host, other.host) &&
           one.port == other.port;
}

ResponseHeaderReader::ResponseHeaderReader(std::string requestUrl, bool followRedirects)
    : m_requestUrl(std::move(requestUrl)), m_followRedirects(followRedirects)
{
}

void ResponseHeaderReader::Reset()
{
    m_status = 0;
    // Left set, it would make PerformChecked report an unrelated failure of the next transfer as a
    // refused redirect.
    m_refusedRedirect = false;
}

bool ResponseHeaderReader::Read(std::string_view line)
{
    if (line.substr(0, 5) == "HTTP/")
    {
        // "HTTP/1.1 200 OK", "HTTP/2 200": three digits after the first blank.
        const size_t space = line.find(' ');
        // Takes four characters so that a longer number shows: "200 " gives 200, while "2000"
        // gives 0.
        const std::string_view code =
            space == std::string_view::npos ? std::string_view() : line.substr(space + 1, 4);
        const bool threeDigits =
            code.size() >= 3 &&
            std::all_of(code.begin(), code.begin() + 3, [](char c) { return c >= '0' && c <= '9'; }) &&
            (code.size() == 3 || code[3] < '0' || code[3] > '9');
        m_status = threeDigits ? (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0') : 0;
        return true;
    }
    // "location:" has nine characters, so a line no longer than that carries no value to judge.
    if (!m_followRedirects || m_status < 300 || m_status >= 400 || line.size() <= 9 ||
        !EqualsIgnoringCase(line.substr(0, 9), "location:"))
    {
        return true;
    }
    std::string_view location = line.substr(9);
    const size_t first = location.find_first_not_of(" \t");
    location = first == std::string_view::npos ? std::string_view() : location.substr(first);
    const size_t last = location.find_last_not_of(" \t\r\n");
    location = last == std::string_view::npos ? std::string_view() : location.substr(0, last + 1);
    if (!LocationStaysHome(location))
    {
        // Tells this stop apart from an ordinary write error, which libcurl reports in the same
        // way.
        m_refusedRedirect = true;
        return false;
    }
    return true;
}

// A relative reference stays on the request's scheme, host and port; "//host/..." keeps the
// scheme; anything else names all three.
bool ResponseHeaderReader::LocationStaysHome(std::string_view location) const
{
    if (location.substr(0, 2) == "//")
    {
        const size_t colon = m_requestUrl.find(':');
        return colon != std::string::npos &&
               SameSchemeHostAndPort(m_requestUrl, m_requestUrl.substr(0, colon + 1) + std::string(location));
    }
    const size_t colon = location.find(':');
    const size_t pathStart = location.find_first_of("/?#\\");
    // A colon behind a path, query or fragment character is no scheme separator, so "/a:b" is
    // relative. "mailto:x" is not, and fails the comparison for lack of "://".
    if (colon == std::string_view::npos || (pathStart != std::string_view::npos && pathStart < colon))
    {
        return true;
    }
    return SameSchemeHostAndPort(m_requestUrl, location);
}

}  // namespace zt::curlutils
