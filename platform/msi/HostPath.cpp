#include "msi/HostPath.h"

#include "kernel/Utf.h"

namespace winplatform::msi
{

// Until the drive table lands, only the Z: drive (the host's root) and host paths are known.
std::optional<std::filesystem::path> HostPathOf(std::u16string_view windowsPath)
{
    if (windowsPath.empty())
    {
        return std::nullopt;
    }
    std::u16string path(windowsPath);
    for (char16_t& c : path)
    {
        if (c == u'\\')
        {
            c = u'/';
        }
    }
    if (path.size() >= 2 && path[1] == u':')
    {
        if (path[0] != u'Z' && path[0] != u'z')
        {
            return std::nullopt;
        }
        path.erase(0, 2);
        if (path.empty() || path[0] != u'/')
        {
            path.insert(path.begin(), u'/');
        }
    }
    return std::filesystem::path(ToUtf8(path));
}

}  // namespace winplatform::msi
