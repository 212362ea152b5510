#pragma once
// The process's Windows environment: the host's variables with the machine's Windows variables
// laid over them (paths as Windows paths), names compared without regard to case.
#include <optional>
#include <string>
#include <string_view>

namespace winplatform
{

std::optional<std::u16string> EnvironmentValue(std::u16string_view name);
// `value` empty: removes the variable.
void SetEnvironmentValue(std::u16string_view name, std::optional<std::u16string_view> value);
// %NAME% references replaced by their values; unknown ones stay as they are.
std::u16string ExpandEnvironment(std::u16string_view text);

}  // namespace winplatform
