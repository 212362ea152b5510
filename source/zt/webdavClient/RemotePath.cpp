#include "RemotePath.h"

namespace zt::webdav
{

namespace
{
constexpr std::string_view kCollection = "/files";
}

std::optional<std::string> ComposeRemotePath(std::string_view path)
{
    if (path.size() + kCollection.size() >= kRemotePathLimit)
    {
        return std::nullopt;
    }
    // A plain prefix test: "/filesx" is taken as it is, as the server sees it.
    if (path.substr(0, kCollection.size()) == kCollection)
    {
        return std::string(path);
    }
    std::string composed(kCollection);
    if (path.empty() || path.front() != '/')
    {
        composed += '/';
    }
    composed += path;
    return composed;
}

bool IsCollectionRoot(std::string_view composed)
{
    return composed == "/files" || composed == "/files/";
}

std::string UrlForTrace(std::string_view url)
{
    const size_t scheme = url.find("://");
    const size_t authority = scheme == std::string_view::npos ? 0 : scheme + 3;
    const size_t authorityEnd = url.find_first_of("/?#", authority);
    const std::string_view hostPart =
        url.substr(authority, authorityEnd == std::string_view::npos ? std::string_view::npos
                                                                     : authorityEnd - authority);
    const size_t at = hostPart.rfind('@');
    if (at == std::string_view::npos)
    {
        return std::string(url);
    }
    return std::string(url.substr(0, authority)) + std::string(url.substr(authority + at + 1));
}

}  // namespace zt::webdav
