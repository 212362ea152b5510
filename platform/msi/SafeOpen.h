#pragma once
// Whether libmsi can read a file without crashing, asked of a helper process once per file state.
#include <filesystem>

namespace winplatform::msi
{

// False when the helper failed on the file (crashed, or could not open it). True also when the
// helper is not installed, so that a missing helper never stops the layer.
bool SafeToOpen(const std::filesystem::path& file, bool patch);

}  // namespace winplatform::msi
