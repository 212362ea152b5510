#pragma once
// Windows paths onto host paths through the machine's drive table, and back.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace winplatform
{

// The host path of a Windows path ("C:\Program Files\x", "c:/x", "\\server\share\x", a path
// relative to the current folder, "\x" on the current drive). Existing components are matched
// without regard to case, component by component; the rest keep the case given. Empty when the
// drive or share is unknown or the path is malformed (the caller sets 3, 123 or 161 as Windows).
std::optional<std::filesystem::path> HostPathFor(std::u16string_view windowsPath);

// The Windows path of a host path: under a drive's root it gets that drive's letter (the
// longest matching root wins, so C: beats Z:), anything else is Z: plus the host path.
std::u16string WindowsPathFor(const std::filesystem::path& hostPath);

}  // namespace winplatform
