#pragma once
// One entry of a folder listing as the completion callback receives it, and how a response's
// properties become one.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace zt::webdav
{

enum DavEntryKind : int32_t
{
    DAV_ENTRY_COLLECTION = 1,
    DAV_ENTRY_RESOURCE = 2,
};

// The texts point into the response's property map and live until the completion report returns.
struct DavDirEntry
{
    int32_t kind;
    const char* href;
    const char* displayName;
    const char* creationDate;  // null when absent, as the two below
    const char* lastModified;
    const char* contentType;
    int64_t contentLength;  // 0 when absent; 64-bit, files may pass 2 GiB
};

// A response's properties by local name ("href", "displayname", ...).
using PropertyMap = std::map<std::string, std::string>;

// Nothing for a response without "href". A response without "displayname" is given the last
// non-empty segment of its href as it was sent (still percent-encoded), stored in the map.
std::optional<DavDirEntry> BuildDirEntry(PropertyMap& properties);

}  // namespace zt::webdav
