#pragma once
// Transforms: applying them through libmsi, and generating them (libmsi cannot) in our own writer.
#include <filesystem>

#include "msi/MsiDatabase.h"

namespace winplatform::msi
{

// Applies the transform file to the database (its lock held by the caller).
UINT ApplyTransform(Database& database, const std::filesystem::path& transform, int errorConditions);

}  // namespace winplatform::msi
