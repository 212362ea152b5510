#pragma once
// A writer of OLE compound files (version 3, 512-byte sectors) with one level of streams: what a
// transform file needs. libmsi reads these files but cannot write a transform.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace winplatform::msi
{

struct CompoundStream
{
    std::u16string name;  // at most 31 UTF-16 units
    std::vector<uint8_t> data;
};

// Writes the streams into a new file with the given class id on the root; false on failure.
bool WriteCompoundFile(const std::filesystem::path& path, const std::array<uint8_t, 16>& rootClsid,
                       std::vector<CompoundStream> streams);

// The name under which a table (and the string pool) is stored in a database or transform.
std::u16string EncodeTableStreamName(std::u16string_view table);

}  // namespace winplatform::msi
