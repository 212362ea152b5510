/*
 * Passes a Windows path on to HostPathFor, but answers nullopt for an empty one.
 */
#include "msi/HostPath.h"

#include "files/PathMapping.h"

namespace winplatform::msi
{

std::optional<std::filesystem::path> HostPathOf(std::u16string_view windowsPath)
{
    if (windowsPath.empty())
    {
        return std::nullopt;
    }
    return HostPathFor(windowsPath);
}

}  // namespace winplatform::msi
