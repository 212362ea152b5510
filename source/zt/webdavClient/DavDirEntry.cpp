#include "DavDirEntry.h"

#include <cstdlib>

namespace zt::webdav
{
namespace
{

const char* Find(const PropertyMap& properties, const char* name)
{
    const auto it = properties.find(name);
    return it == properties.end() ? nullptr : it->second.c_str();
}

std::string LastSegment(const std::string& href)
{
    size_t end = href.size();
    while (end > 0 && href[end - 1] == '/')
    {
        --end;
    }
    const size_t slash = href.rfind('/', end == 0 ? 0 : end - 1);
    const size_t begin = slash == std::string::npos ? 0 : slash + 1;
    return end > begin ? href.substr(begin, end - begin) : std::string();
}

}  // namespace

std::optional<DavDirEntry> BuildDirEntry(PropertyMap& properties)
{
    const auto href = properties.find("href");
    if (href == properties.end())
    {
        return std::nullopt;
    }
    if (!properties.count("displayname"))
    {
        properties.emplace("displayname", LastSegment(href->second));
    }
    DavDirEntry entry{};
    const char* const resourceType = Find(properties, "resourcetype");
    entry.kind =
        resourceType && std::string(resourceType) == "collection" ? DAV_ENTRY_COLLECTION : DAV_ENTRY_RESOURCE;
    entry.href = href->second.c_str();
    entry.displayName = Find(properties, "displayname");
    entry.creationDate = Find(properties, "creationdate");
    entry.lastModified = Find(properties, "getlastmodified");
    entry.contentType = Find(properties, "getcontenttype");
    const char* const length = Find(properties, "getcontentlength");
    entry.contentLength = length ? std::strtoll(length, nullptr, 10) : 0;
    return entry;
}

}  // namespace zt::webdav
