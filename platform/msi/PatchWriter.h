#pragma once
// Patch packages: a compound file whose storages hold transforms, with the summary a patch carries
// (targets, transform list, patch code). Windows ships no API that writes them; the test fixture
// builder makes its patches with this.
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace winplatform::msi
{

// Writes a patch of the transform files, each stored as the storage of its name next to an empty
// "#name" storage, and the cabinets its Media rows name ("#name") as streams of the patch; false
// when a transform cannot be read or the file cannot be written.
bool WritePatchFile(const std::filesystem::path& out, const std::u16string& patchCode,
                    const std::u16string& targetProductCodes,
                    const std::vector<std::pair<std::u16string, std::filesystem::path>>& transforms,
                    const std::vector<std::pair<std::u16string, std::vector<uint8_t>>>& cabinets = {});

}  // namespace winplatform::msi
