#pragma once
// One named section of an ELF file, read and rewritten without loading the file. Modules carry
// their resources in the non-loaded section ".winres" (see cmake/Resources.cmake).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "minwindef.h"

namespace winplatform
{

inline constexpr std::string_view kResourceSection = ".winres";

// The section's bytes; an empty vector when the file has no such section. Null with *error set
// when the file cannot be read (2, 5) or is no ELF file (193).
std::optional<std::vector<uint8_t>> ReadElfSection(const std::filesystem::path& file, std::string_view name,
                                                   DWORD* error);

// Replaces the section's bytes (adding the section when the file has none), keeping every other
// byte of the file where it was, and replaces the file atomically. False with *error set.
bool WriteElfSection(const std::filesystem::path& file, std::string_view name,
                     const std::vector<uint8_t>& bytes, DWORD* error);

}  // namespace winplatform
