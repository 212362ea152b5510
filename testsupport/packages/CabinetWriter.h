#pragma once
// Cabinets for the cabinet engine's tests: gcab's (stored or MSZIP), and cabinets written here
// byte by byte for what gcab cannot make: LZX folders (of verbatim LZX blocks), spanned sets,
// chosen entry names, attributes and times. Written cabinets are stored, MSZIP (deflated by zlib)
// or LZX, as asked.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport
{

// A cabinet of `files` made by gcab in `folder` (entries named after the files), MSZIP when `mszip`.
std::filesystem::path GcabCabinet(const std::filesystem::path& folder,
                                  const std::vector<std::filesystem::path>& files, const std::string& name,
                                  bool mszip);

// Runs `gcab -x` of `cabinet` into `destination`.
void GcabExtract(const std::filesystem::path& cabinet, const std::filesystem::path& destination);

struct RawCabinetEntry
{
    RawCabinetEntry(std::string entryName, std::string entryData, std::uint16_t entryAttributes = 0x20)
        : name(std::move(entryName)), data(std::move(entryData)), attributes(entryAttributes)
    {
    }
    RawCabinetEntry& At(std::uint16_t folderIndex, std::optional<std::uint32_t> folderOffset = {})
    {
        folder = folderIndex;
        offset = folderOffset;
        return *this;
    }
    RawCabinetEntry& Stamped(std::uint16_t dosDate, std::uint16_t dosTime)
    {
        date = dosDate;
        time = dosTime;
        return *this;
    }

    std::string name;
    std::string data;
    std::uint16_t attributes = 0x20;
    std::uint16_t date = ((2020 - 1980) << 9) | (6 << 5) | 15;  // 2020-06-15
    std::uint16_t time = (10 << 11) | (30 << 5) | (20 / 2);     // 10:30:20
    std::uint16_t folder = 0;                                   // or 0xFFFD, 0xFFFE, 0xFFFF
    std::optional<std::uint32_t> offset;  // in the folder; default: after the previous entry
    std::optional<std::uint32_t> size;    // default: data's size
};

struct RawCabinet
{
    enum class Compression
    {
        Stored,
        Mszip,
        Lzx,
    };
    Compression compression = Compression::Stored;
    std::vector<RawCabinetEntry> entries;
    // The folder's bytes; default: the entries' data one after another.
    std::optional<std::string> folderData;
    // Spanning: a data block split between two cabinets ends the first one with an uncompressed
    // size of 0 and starts the next one with the size of the whole block.
    bool lastBlockContinues = false;
    std::optional<std::size_t> firstBlockBytes;
    std::optional<std::uint16_t> firstBlockSize;
    // Data block checksums (gcab -x refuses a block without one); none by default.
    bool checksums = false;
    std::uint16_t setId = 0x1234;
    std::uint16_t index = 0;
    std::string previousCabinet, previousDisk, nextCabinet, nextDisk;
};

// Writes the cabinet (one folder, blocks of 32 KiB) and answers its bytes.
std::string WriteRawCabinet(const std::filesystem::path& path, const RawCabinet& cabinet);

}  // namespace testsupport
