#pragma once
// What a transfer reads from the answer's header lines as they arrive: the status of each answer
// and, while redirects are followed, whether a Location leads away from the request's scheme,
// host and port (which stops the transfer before anything is sent there).
#include <string>
#include <string_view>

namespace zt::curlutils
{

// Scheme, host and port equal, compared without case and without any "user:pass@" (libcurl
// reports the URL after a relative hop with the credentials in it); a missing port is the
// scheme's default. False when either is not "scheme://host...".
bool SameSchemeHostAndPort(std::string_view first, std::string_view second);

class ResponseHeaderReader
{
public:
    ResponseHeaderReader(std::string requestUrl, bool followRedirects);

    // One header line as libcurl hands it over (with its line break). False when the line is a
    // Location the transfer must not follow.
    bool Read(std::string_view line);
    // Starts over for another transfer of the same request.
    void Reset();

    // The three-digit status of the latest status line; 0 before one or when it has none.
    int Status() const { return m_status; }
    bool RefusedRedirect() const { return m_refusedRedirect; }

private:
    bool LocationStaysHome(std::string_view location) const;

    std::string m_requestUrl;
    bool m_followRedirects;
    int m_status = 0;
    bool m_refusedRedirect = false;
};

}  // namespace zt::curlutils
