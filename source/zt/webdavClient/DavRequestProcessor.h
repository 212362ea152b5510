#pragma once
// Performs one WebDAV request over a borrowed connection and reports its completion once.
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "DavDirEntry.h"

#include "RequestProcessor.h"

namespace zt::webdav
{

// Carries a client code out of the request builders.
class DavException : public std::exception
{
public:
    explicit DavException(int32_t code) : m_code(code) {}
    const char* what() const noexcept override { return "WebDAV request failed"; }
    int32_t code() const { return m_code; }

private:
    int32_t m_code;
};

// Returns for 2xx; otherwise throws DavException with the client code of the status.
void CheckHttpStatus(int32_t status);

// True when one of the header lines is a DAV header, its name in any case (HTTP/2 sends it in
// lower case).
bool HasDavHeader(const std::string& headers);

// The base and the path joined by exactly one "/"; a path that already starts with the base is
// taken as it is.
std::string JoinUrl(std::string_view base, std::string_view path);

// A remote path as one resource in a URL: '?', '#' and a '%' without two hex digits after it are
// percent-encoded (so "a?b" never names "a"); escapes already there are kept.
std::string PathForUrl(std::string_view path);

class DavRequestProcessor : public RequestProcessor
{
public:
    explicit DavRequestProcessor(int32_t handle) : RequestProcessor(handle) {}
    void ProcessRequest(ServiceableRequest& request) override;

private:
    // Builds and sends the request of the type; throws the code of a failure.
    void Perform(ServiceableRequest& request, const SessionSettings& settings,
                 const RequestParameters& parameters);

    // One request's results, emptied before and after it: the listing's responses, the entries
    // that point into them, and the text of a text listing.
    std::vector<PropertyMap> m_responses;
    std::vector<DavDirEntry> m_entries;
    std::string m_text;
};

}  // namespace zt::webdav
