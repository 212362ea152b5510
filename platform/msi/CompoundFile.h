#pragma once
// OLE compound files of transforms and patches: written through libgsf's MSOLE writer (version 3,
// 512-byte sectors), which libmsi loads anyway; read by a small reader of our own.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace winplatform::msi
{

struct CompoundStream
{
    CompoundStream() = default;
    CompoundStream(std::u16string streamName, std::vector<uint8_t> bytes)
        : name(std::move(streamName)), data(std::move(bytes))
    {
    }

    std::u16string name;  // at most 31 UTF-16 units
    std::vector<uint8_t> data;
    bool storage = false;                  // a storage holds `children` instead of data
    std::vector<CompoundStream> children;  // streams of a storage
};

// Writes the streams (and storages of streams) into a new file with the given class id on the
// root; false on failure.
bool WriteCompoundFile(const std::filesystem::path& path, const std::array<uint8_t, 16>& rootClsid,
                       std::vector<CompoundStream> streams);

// The top-level streams of a compound file by name; empty when the bytes are no such file.
std::map<std::u16string, std::vector<uint8_t>> ReadCompoundStreams(const std::vector<uint8_t>& file);

// The streams of a top-level storage (a patch's transforms live in such storages); nullopt when the
// file is no compound file or has no storage of that name. An empty name gives the root's streams.
std::optional<std::map<std::u16string, std::vector<uint8_t>>> ReadCompoundStorage(
    const std::vector<uint8_t>& file, std::u16string_view storage);

// A top-level stream of the compound file at `file`, read where it lies: only the header, the
// allocation tables, the directory and the stream's own sectors are read (a package's summary is
// a few hundred bytes of a file of megabytes). Nullopt when the file is no compound file, is
// damaged on that road, or has no such stream.
std::optional<std::vector<uint8_t>> ReadCompoundFileStream(const std::filesystem::path& file,
                                                           std::u16string_view name);

// Writes `bytes` over a top-level stream's own sectors and its new size into its directory entry,
// leaving every other byte of the file as it is. Only when the bytes fill exactly as many sectors
// of the same kind (mini or regular) as the stream holds now, so that no sector is allocated or
// freed; false, with the file unchanged, otherwise.
bool RewriteCompoundFileStream(const std::filesystem::path& file, std::u16string_view name,
                               std::span<const uint8_t> bytes);

}  // namespace winplatform::msi
