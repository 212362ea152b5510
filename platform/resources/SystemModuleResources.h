#pragma once
// The resources the layer's built-in system modules carry (they have no file to read them from).
#include <cstdint>
#include <string_view>
#include <vector>

namespace winplatform
{

// A .res image of the module's resources; empty for modules without any.
std::vector<uint8_t> SystemModuleResources(std::u16string_view fileName);

}  // namespace winplatform
