/*
 * Builds cabinets in two ways: by running gcab, or by laying out the bytes of a one-folder cabinet
 * itself. For the second, the folder's data is cut into blocks, each block is encoded on its own
 * and prefixed with its checksum and sizes, and the file table is assembled apart. The header
 * comes last, because its offsets depend on the lengths of the other parts. Sizes, offsets and
 * flags come from the description where it gives them, so a cabinet can state values that differ
 * from its data.
 */
#include "testsupport/packages/CabinetWriter.h"

#include <zlib.h>

#include <fstream>
#include <stdexcept>

#include "testsupport/packages/PackageBuilder.h"

namespace testsupport
{
namespace
{

// Only the low 16 bits of `value` are kept, low byte first: 0x1234 becomes 34 12.
void Put16(std::string& out, std::uint32_t value)
{
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void Put32(std::string& out, std::uint32_t value)
{
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// LZX reads its bit stream as little-endian 16-bit words, most significant bit first.
class LzxBits
{
public:
    explicit LzxBits(std::string& out) : m_out(out) {}
    void Put(std::uint32_t value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i)
        {
            // Bits enter from the right, so after 16 of them the first one stands in the top bit.
            // A word reaches `m_out` only when it is full; fewer bits stay pending until
            // PadToWord.
            m_word = static_cast<std::uint16_t>((m_word << 1) | ((value >> i) & 1));
            if (++m_count == 16)
            {
                Put16(m_out, m_word);
                m_word = 0;
                m_count = 0;
            }
        }
    }
    // An uncompressed block's header ends with 1 to 16 bits of padding up to a word boundary.
    void PadToWord() { Put(0, m_count == 0 ? 16 : 16 - m_count); }

private:
    std::string& m_out;
    std::uint16_t m_word = 0;
    int m_count = 0;
};

constexpr std::size_t kBlock = 32768;

// One LZX frame: a verbatim (uncompressed) block of the frame's bytes.
std::string LzxFrame(std::string_view bytes, bool first)
{
    std::string out;
    LzxBits bits(out);
    if (first)
    {
        bits.Put(0, 1);  // no E8 translation
    }
    bits.Put(3, 3);  // uncompressed block
    // The block size is a 24-bit number, sent as its high 16 bits and then its low 8. A first
    // frame of 32768 bytes has the bits 0, 011, 0x0080 and 0x00, which with 4 bits of padding make
    // the words 0x3008 and 0x0000, stored as 08 30 00 00.
    bits.Put(static_cast<std::uint32_t>(bytes.size()) >> 8, 16);
    bits.Put(static_cast<std::uint32_t>(bytes.size()) & 0xFF, 8);
    bits.PadToWord();
    for (int r = 0; r < 3; ++r)
    {
        // These bypass the bit writer and go straight to `out`, which keeps the order right only
        // because PadToWord has left no bits pending.
        Put32(out, 1);  // R0, R1, R2
    }
    out.append(bytes);
    if (bytes.size() & 1)
    {
        // Keeps the frame a whole number of 16-bit words. The extra byte counts in the payload's
        // length but not in the block size above.
        out.push_back('\0');
    }
    return out;
}

// One MSZIP block: "CK" and the block deflated on its own (the last deflate block ends it), so a
// reader needs no history from earlier blocks.
std::string MszipBlock(std::string_view bytes)
{
    z_stream stream{};
    // Negative window bits ask zlib for raw deflate data, without the zlib header and trailer that
    // an MSZIP block does not have.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    {
        throw std::runtime_error("zlib cannot deflate");
    }
    std::string out = "CK";
    // deflateBound gives room for the worst case, so a single deflate call with Z_FINISH can take
    // the whole input. The 2 is the length of "CK", which zlib must not overwrite.
    out.resize(2 + deflateBound(&stream, static_cast<uLong>(bytes.size())));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + 2);
    stream.avail_out = static_cast<uInt>(out.size() - 2);
    const int result = deflate(&stream, Z_FINISH);
    out.resize(2 + stream.total_out);
    // The stream is released before the result is checked, so the throw below does not leak it.
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
    {
        throw std::runtime_error("zlib cannot deflate a cabinet block");
    }
    return out;
}

std::string BlockPayload(RawCabinet::Compression compression, std::string_view raw, bool first)
{
    switch (compression)
    {
        case RawCabinet::Compression::Mszip:
            return MszipBlock(raw);
        case RawCabinet::Compression::Lzx:
            return LzxFrame(raw, first);
        default:
            return std::string(raw);
    }
}

// The cabinet checksum: the bytes' little-endian 32-bit words XORed, the last 1 to 3 bytes taken
// as one word from the most significant end.
std::uint32_t CabinetChecksum(std::string_view bytes, std::uint32_t seed)
{
    std::uint32_t sum = seed;
    std::size_t at = 0;
    for (; at + 4 <= bytes.size(); at += 4)
    {
        // The casts to uint8_t stop a negative char from spreading its sign over the higher bytes;
        // the cast to uint32_t keeps the shift by 24 out of the sign bit of an int.
        sum ^= static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint8_t>(bytes[at + 1]) << 8 |
               static_cast<std::uint8_t>(bytes[at + 2]) << 16 |
               static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 3])) << 24;
    }
    std::uint32_t rest = 0;
    for (; at < bytes.size(); ++at)
    {
        // For 01 02 03 04 05 06 the loop above gives 0x04030201 and this one 0x0506, so with seed
        // 0 the sum is 0x04030707.
        rest = rest << 8 | static_cast<std::uint8_t>(bytes[at]);
    }
    return sum ^ rest;
}

// The CFFOLDER compression type.
std::uint16_t CompressionType(RawCabinet::Compression compression)
{
    switch (compression)
    {
        case RawCabinet::Compression::Mszip:
            return 0x0001;
        case RawCabinet::Compression::Lzx:
            return 0x0F03;  // LZX with a 2^15 window
        default:
            return 0x0000;
    }
}

}  // namespace

std::filesystem::path GcabCabinet(const std::filesystem::path& folder,
                                  const std::vector<std::filesystem::path>& files, const std::string& name,
                                  bool mszip)
{
    const std::filesystem::path out = folder / name;
    std::vector<std::string> argv = {"gcab", "-c", "-n"};
    if (mszip)
    {
        argv.push_back("-z");
    }
    argv.push_back(out.string());
    for (const auto& file : files)
    {
        // gcab runs in `folder`, so paths relative to the caller's directory must be made absolute
        // first.
        argv.push_back(std::filesystem::absolute(file).string());
    }
    RunTool(argv, folder);
    return out;
}

void GcabExtract(const std::filesystem::path& cabinet, const std::filesystem::path& destination)
{
    // The folder must exist before the tool starts, because RunTool makes it the working
    // directory.
    std::filesystem::create_directories(destination);
    RunTool({"gcab", "-x", "-C", destination.string(), std::filesystem::absolute(cabinet).string()},
            destination);
}

std::string WriteRawCabinet(const std::filesystem::path& path, const RawCabinet& cabinet)
{
    std::string folderData;
    if (cabinet.folderData)
    {
        folderData = *cabinet.folderData;
    }
    else
    {
        for (const RawCabinetEntry& entry : cabinet.entries)
        {
            folderData += entry.data;
        }
    }

    std::string blocks;
    std::uint16_t blockCount = 0;
    // An empty folder still gets one block, of no data. 70000 bytes give blocks of 32768, 32768
    // and 4464; with `firstBlockBytes` 100 they are 100, 32768, 32768 and 4364.
    for (std::size_t at = 0; at < folderData.size() || blockCount == 0;)
    {
        const std::size_t take = blockCount == 0 ? cabinet.firstBlockBytes.value_or(kBlock) : kBlock;
        const std::string_view raw = std::string_view(folderData).substr(at, take);
        at += raw.size();
        const std::string payload = BlockPayload(cabinet.compression, raw, blockCount == 0);
        std::uint32_t size = static_cast<std::uint32_t>(raw.size());
        if (blockCount == 0 && cabinet.firstBlockSize)
        {
            size = *cabinet.firstBlockSize;
        }
        // Tested after `firstBlockSize`, so when a single block is both first and last, the 0
        // wins.
        if (at >= folderData.size() && cabinet.lastBlockContinues)
        {
            size = 0;
        }
        std::string sizes;
        Put16(sizes, static_cast<std::uint32_t>(payload.size()));
        Put16(sizes, size);
        // The checksum covers the payload and then the two size fields, chained through the seed.
        // They are not joined into one string, since a payload whose length is no multiple of 4
        // would shift the word boundaries. A stored 0 means the block has no checksum.
        Put32(blocks, cabinet.checksums ? CabinetChecksum(sizes, CabinetChecksum(payload, 0)) : 0);
        blocks += sizes;
        blocks += payload;
        ++blockCount;
        // Without data `at` does not advance. A `firstBlockBytes` of 0 therefore ends the folder
        // after one empty block.
        if (raw.empty())
        {
            break;
        }
    }

    std::uint16_t flags = 0;
    std::string names;
    // The flag bits tell a reader which name pairs follow the fixed header; the previous pair must
    // come before the next one.
    if (!cabinet.previousCabinet.empty())
    {
        flags |= 1;
        names += cabinet.previousCabinet + '\0' + cabinet.previousDisk + '\0';
    }
    if (!cabinet.nextCabinet.empty())
    {
        flags |= 2;
        names += cabinet.nextCabinet + '\0' + cabinet.nextDisk + '\0';
    }

    std::string files;
    std::uint32_t running = 0;
    for (const RawCabinetEntry& entry : cabinet.entries)
    {
        const std::uint32_t size = entry.size.value_or(static_cast<std::uint32_t>(entry.data.size()));
        const std::uint32_t offset = entry.offset.value_or(running);
        // An explicit offset or size also moves the entries after it: if the second entry is 5
        // bytes at offset 100, the third starts at 105 by default.
        running = offset + size;
        Put32(files, size);
        Put32(files, offset);
        Put16(files, entry.folder);
        Put16(files, entry.date);
        Put16(files, entry.time);
        Put16(files, entry.attributes);
        files += entry.name;
        files.push_back('\0');
    }

    // The fixed header is 36 bytes and the folder record 8. One stored entry "a.txt" of 3 bytes,
    // with no neighbour cabinets, puts the files at 44, the data at 44 + 16 + 6 = 66 and the end
    // at 66 + 8 + 3 = 77.
    const std::uint32_t headerSize = 36 + static_cast<std::uint32_t>(names.size());
    const std::uint32_t filesOffset = headerSize + 8;
    const std::uint32_t dataOffset = filesOffset + static_cast<std::uint32_t>(files.size());
    const std::uint32_t total = dataOffset + static_cast<std::uint32_t>(blocks.size());
    const std::uint16_t type = CompressionType(cabinet.compression);

    std::string out = "MSCF";
    Put32(out, 0);
    Put32(out, total);
    Put32(out, 0);
    Put32(out, filesOffset);
    Put32(out, 0);
    // The format version, minor number first: 1.3.
    out.push_back(3);
    out.push_back(1);
    Put16(out, 1);  // folders
    Put16(out, static_cast<std::uint32_t>(cabinet.entries.size()));
    Put16(out, flags);
    Put16(out, cabinet.setId);
    Put16(out, cabinet.index);
    out += names;
    // The single folder record: where its first block starts, how many blocks it has and how they
    // are compressed.
    Put32(out, dataOffset);
    Put16(out, blockCount);
    Put16(out, type);
    out += files;
    out += blocks;

    std::ofstream stream(path, std::ios::binary);
    stream.write(out.data(), static_cast<std::streamsize>(out.size()));
    if (!stream)
    {
        throw std::runtime_error("cannot write " + path.string());
    }
    return out;
}

}  // namespace testsupport
