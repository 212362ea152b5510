#pragma once
// Where a Windows path given to msi.dll lies on the host.
#include <filesystem>
#include <optional>
#include <string_view>

namespace winplatform::msi
{

std::optional<std::filesystem::path> HostPathOf(std::u16string_view windowsPath);

}  // namespace winplatform::msi
