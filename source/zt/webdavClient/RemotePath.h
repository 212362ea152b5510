#pragma once
// Remote paths as the exports take them: every path lives under the server's /files collection.
#include <optional>
#include <string>
#include <string_view>

namespace zt::webdav
{

// Room for a composed path: 1024 bytes, the last for the terminator.
inline constexpr size_t kRemotePathLimit = 1024;

// The path under /files ("a" and "/a" both give "/files/a"; a path that already starts with
// "/files" stays as it is); nothing when the path is too long to compose.
std::optional<std::string> ComposeRemotePath(std::string_view path);

// True for a path that names the /files collection itself, which is never deleted.
bool IsCollectionRoot(std::string_view composed);

// The URL as traces may show it: a user and password before the host are cut.
std::string UrlForTrace(std::string_view url);

}  // namespace zt::webdav
