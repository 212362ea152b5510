#pragma once
// Transforms: applying them through libmsi, and generating them (libmsi cannot) in our own writer.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "msi/MsiDatabase.h"

namespace winplatform::msi
{

// Applies the transform file to the database (its lock held by the caller).
UINT ApplyTransform(Database& database, const std::filesystem::path& transform, int errorConditions);

// The same for a transform's streams already read, such as a storage of a patch or a package.
UINT ApplyTransformStreams(Database& database, std::map<std::u16string, std::vector<uint8_t>> streams,
                           int errorConditions);

}  // namespace winplatform::msi
