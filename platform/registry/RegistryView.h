#pragma once
// Key paths and the 32-bit view. The layer presents every process as a 32-bit program: on a
// 64-bit machine HKLM\Software is redirected to HKLM\Software\Wow6432Node, except the keys
// Windows shares between the views (Classes and some others), and below Classes the COM keys
// that Windows redirects to Classes\Wow6432Node. Handles remember the path their caller named
// (the logical path); the store holds keys at their real place (the physical path).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace winplatform::registry
{

using Path = std::vector<std::u16string>;

enum class Hive
{
    Machine,  // HKEY_LOCAL_MACHINE
    Users,    // HKEY_USERS
};

// Splits "A\B\C" (one trailing backslash allowed); nullopt for a leading backslash or an empty
// name inside the path. Null or empty text gives an empty path.
std::optional<Path> SplitKeyPath(std::u16string_view text);

// The physical path of a logical one in the 32-bit view of a 64-bit machine.
Path Redirect32(Hive hive, const Path& logical);

bool NamesEqual(std::u16string_view a, std::u16string_view b);
// True when `prefix` is the start of `path`, name by name.
bool PathStartsWith(const Path& path, const Path& prefix);

}  // namespace winplatform::registry
