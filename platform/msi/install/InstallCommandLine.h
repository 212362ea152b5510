#pragma once
// The property list of an install's command line: NAME=value pairs separated by blanks, a value
// in double quotes may hold blanks and "" stands for one quote; the last assignment of a name wins.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace winplatform::msi
{

// The assignments in order of first appearance, each holding its last value; nullopt for a
// malformed line (an unclosed quote, a word without '=' or with an empty name).
std::optional<std::vector<std::pair<std::u16string, std::u16string>>> ParseInstallCommandLine(
    std::u16string_view line);

}  // namespace winplatform::msi
