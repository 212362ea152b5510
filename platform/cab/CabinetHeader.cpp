/*
 * Turns the start of a cabinet into a CabinetHeader, and also computes data block checksums and
 * judges entry names. ReadCabinet rewinds the source and pulls bytes through a BufferedReader,
 * while ReadFixedHeader makes a single read wherever the source stands. Both hand the 36 raw bytes
 * to ParseFixed, which checks signature and version before it stores a field. The variable parts
 * are then taken strictly in stored order, because the flags decide which are present and the
 * reader moves forward only. A failure in the tables returns an error code and can leave the
 * header partly filled.
 */
#include "cab/CabinetHeader.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace winplatform::cab
{
namespace
{

static_assert(std::endian::native == std::endian::little, "the checksum reads words in place");

// Sequential reads through the callbacks in large pieces, so a table of thousands of files costs a
// few calls.
class BufferedReader
{
public:
    // The source is kept by reference, so it must outlive the reader.
    explicit BufferedReader(const CallbackSource& source) : m_source(source), m_buffer(64 * 1024) {}

    // Copies across as many refills as the count needs. On false, part of the output may already
    // have been written.
    bool Read(void* out, std::size_t count)
    {
        auto* dest = static_cast<unsigned char*>(out);
        while (count > 0)
        {
            if (m_pos == m_end && !Fill())
            {
                return false;
            }
            const std::size_t take = std::min(count, m_end - m_pos);
            std::memcpy(dest, m_buffer.data() + m_pos, take);
            m_pos += take;
            dest += take;
            count -= take;
        }
        return true;
    }

    // Reads and discards, so a skip past the end of the source fails instead of leaving the
    // position beyond it.
    bool Skip(std::size_t count)
    {
        unsigned char scratch[256];
        while (count > 0)
        {
            const std::size_t take = std::min(count, sizeof(scratch));
            if (!Read(scratch, take))
            {
                return false;
            }
            count -= take;
        }
        return true;
    }

    // A NUL-terminated text of at most 255 bytes.
    bool ReadText(std::string& text)
    {
        text.clear();
        for (;;)
        {
            char c;
            if (!Read(&c, 1))
            {
                return false;
            }
            if (c == '\0')
            {
                return true;
            }
            // Tested after the NUL check, so 255 characters and their terminator pass while a
            // 256th character fails.
            if (text.size() == 255)
            {
                return false;
            }
            text.push_back(c);
        }
    }

    // The offset of the next unread byte: bytes loaded less bytes still buffered. It equals the
    // file offset because ReadCabinet seeks to 0 before the first read.
    std::uint64_t Position() const { return m_fileOffset - (m_end - m_pos); }

private:
    bool Fill()
    {
        const UINT got = m_source.read(m_source.handle, m_buffer.data(), static_cast<UINT>(m_buffer.size()));
        // End of file counts as failure too, since Read calls this only while it still needs
        // bytes.
        if (got == static_cast<UINT>(-1) || got == 0)
        {
            return false;
        }
        m_pos = 0;
        m_end = got;
        m_fileOffset += got;
        return true;
    }

    const CallbackSource& m_source;
    std::vector<unsigned char> m_buffer;
    // Unread bytes lie from m_pos up to m_end; both start at 0, which makes the first Read load
    // the buffer.
    std::size_t m_pos = 0;
    std::size_t m_end = 0;
    std::uint64_t m_fileOffset = 0;
};

FDIERROR ParseFixed(const unsigned char* raw, CabinetHeader& header)
{
    if (std::memcmp(raw, "MSCF", 4) != 0)
    {
        return FDIERROR_NOT_A_CABINET;
    }
    // Byte 25 is the major and byte 24 the minor version, so only 1.3 is accepted.
    if (raw[25] != 1 || raw[24] != 3)
    {
        return FDIERROR_UNKNOWN_CABINET_VERSION;
    }
    header.cabinetSize = ReadLe32(raw + 8);
    header.filesOffset = ReadLe32(raw + 16);
    header.folderCount = ReadLe16(raw + 26);
    header.fileCount = ReadLe16(raw + 28);
    header.flags = ReadLe16(raw + 30);
    header.setId = ReadLe16(raw + 32);
    header.index = ReadLe16(raw + 34);
    return FDIERROR_NONE;
}

}  // namespace

FDIERROR ReadFixedHeader(const CallbackSource& source, CabinetHeader& header)
{
    unsigned char raw[36];
    const UINT got = source.read(source.handle, raw, sizeof(raw));
    // A failed read and a short one both land here. There is no second attempt, so the callback
    // has to deliver all 36 bytes at once.
    if (got != sizeof(raw))
    {
        return FDIERROR_NOT_A_CABINET;
    }
    return ParseFixed(raw, header);
}

// Expects a fresh header: folders are appended to whatever the vector already holds.
FDIERROR ReadCabinet(const CallbackSource& source, CabinetHeader& header)
{
    if (source.seek(source.handle, 0, SEEK_SET) != 0)
    {
        return FDIERROR_NOT_A_CABINET;
    }
    BufferedReader reader(source);
    unsigned char raw[36];
    if (!reader.Read(raw, sizeof(raw)))
    {
        return FDIERROR_NOT_A_CABINET;
    }
    if (const FDIERROR fixed = ParseFixed(raw, header); fixed != FDIERROR_NONE)
    {
        return fixed;
    }

    // Four size bytes follow the fixed part when the reserve flag is set: a 16-bit header reserve,
    // then one byte each for folders and data blocks. With 14 00 08 04, 20 bytes are skipped here,
    // 8 after each folder record, and 4 is kept for the data block headers.
    std::size_t folderReserve = 0;
    if (header.flags & kHeaderReserve)
    {
        unsigned char sizes[4];
        if (!reader.Read(sizes, 4) || !reader.Skip(ReadLe16(sizes)))
        {
            return FDIERROR_CORRUPT_CABINET;
        }
        folderReserve = sizes[2];
        header.dataReserve = sizes[3];
    }
    if (header.flags & kHeaderPrevious)
    {
        if (!reader.ReadText(header.previousCabinet) || !reader.ReadText(header.previousDisk))
        {
            return FDIERROR_CORRUPT_CABINET;
        }
    }
    if (header.flags & kHeaderNext)
    {
        if (!reader.ReadText(header.nextCabinet) || !reader.ReadText(header.nextDisk))
        {
            return FDIERROR_CORRUPT_CABINET;
        }
    }
    if (header.folderCount == 0 || header.fileCount == 0)
    {
        return FDIERROR_CORRUPT_CABINET;
    }
    header.folders.reserve(header.folderCount);
    for (unsigned i = 0; i < header.folderCount; ++i)
    {
        unsigned char folder[8];
        if (!reader.Read(folder, sizeof(folder)) || !reader.Skip(folderReserve))
        {
            return FDIERROR_CORRUPT_CABINET;
        }
        const CabinetFolder entry{ReadLe32(folder), ReadLe16(folder + 4), ReadLe16(folder + 6)};
        // Only the low four bits name the method, the rest being its parameters: 0x1503 gives 3
        // and passes, 0x0004 is refused.
        if ((entry.compression & kCompressionMask) > 3)
        {
            return FDIERROR_BAD_COMPR_TYPE;
        }
        header.folders.push_back(entry);
    }
    // The file table normally follows the folders; anything else means seeking.
    if (reader.Position() != header.filesOffset)
    {
        // The reader cannot go back, and a file table starting inside the parts already read would
        // overlap them.
        if (header.filesOffset < reader.Position())
        {
            return FDIERROR_CORRUPT_CABINET;
        }
        if (!reader.Skip(header.filesOffset - reader.Position()))
        {
            return FDIERROR_CORRUPT_CABINET;
        }
    }
    header.entries.resize(header.fileCount);
    for (CabinetEntry& entry : header.entries)
    {
        unsigned char file[16];
        if (!reader.Read(file, sizeof(file)) || !reader.ReadText(entry.name))
        {
            return FDIERROR_CORRUPT_CABINET;
        }
        entry.size = ReadLe32(file);
        entry.folderOffset = ReadLe32(file + 4);
        entry.folder = ReadLe16(file + 8);
        entry.date = ReadLe16(file + 10);
        entry.time = ReadLe16(file + 12);
        entry.attributes = ReadLe16(file + 14);
        // Values from 0xFFFD up are continuation marks, not indexes. With two folders, 0 and 1
        // pass, 2 is refused and 0xFFFE passes.
        if (entry.folder < kContinuedFromPrevious && entry.folder >= header.folderCount)
        {
            return FDIERROR_CORRUPT_CABINET;
        }
    }
    return FDIERROR_NONE;
}

// The data's little-endian words XORed, a tail of one to three bytes taken most significant first.
std::uint32_t DataBlockChecksum(const unsigned char* data, std::size_t size, const unsigned char* sizes)
{
    // Eight bytes at a time, in four independent lanes: the XOR of two little-endian words is the
    // XOR of the halves of one little-endian double word.
    std::uint64_t lanes[4] = {};
    std::size_t at = 0;
    // For 47 bytes this loop takes 32, the next one 8, the single word 4, and the switch the last
    // 3.
    for (; at + sizeof(lanes) <= size; at += sizeof(lanes))
    {
        std::uint64_t words[4];
        std::memcpy(words, data + at, sizeof(words));
        for (int lane = 0; lane < 4; ++lane)
        {
            lanes[lane] ^= words[lane];
        }
    }
    std::uint64_t wide = lanes[0] ^ lanes[1] ^ lanes[2] ^ lanes[3];
    for (; at + 8 <= size; at += 8)
    {
        std::uint64_t word;
        std::memcpy(&word, data + at, sizeof(word));
        wide ^= word;
    }
    // Words at even positions sit in the low half and those at odd positions in the high half, so
    // folding the halves yields the XOR of all the 32-bit words so far.
    std::uint32_t sum = static_cast<std::uint32_t>(wide) ^ static_cast<std::uint32_t>(wide >> 32);
    if (at + 4 <= size)
    {
        sum ^= ReadLe32(data + at);
        at += 4;
    }
    std::uint32_t tail = 0;
    const unsigned char* rest = data + at;
    // Whole words are consumed by now, so size & 3 is exactly what is left. Tail bytes AA BB CC
    // become 0x00AABBCC.
    switch (size & 3)
    {
        case 3:
            tail |= static_cast<std::uint32_t>(*rest++) << 16;
            [[fallthrough]];
        case 2:
            tail |= static_cast<std::uint32_t>(*rest++) << 8;
            [[fallthrough]];
        case 1:
            tail |= *rest;
            break;
        default:
            break;
    }
    return sum ^ tail ^ ReadLe32(sizes);
}

bool IsSafeEntryName(const std::string& name)
{
    if (name.empty() || name.front() == '\\' || name.front() == '/' || name.find(':') != std::string::npos)
    {
        return false;
    }
    std::size_t start = 0;
    // The bound includes name.size() so that the empty component after a trailing slash is still
    // looked at; it holds no ".." and passes.
    while (start <= name.size())
    {
        const std::size_t end = name.find_first_of("\\/", start);
        const std::size_t stop = end == std::string::npos ? name.size() : end;
        // Path normalisation drops trailing periods and spaces, so "..." and ".. " climb as well.
        const std::string_view part(name.data() + start, stop - start);
        // Both conditions are needed: "a..b" has other characters and passes, a lone "." has no
        // "..", while "x\..\y" fails at its second component.
        if (part.find_first_not_of(". ") == std::string_view::npos &&
            part.find("..") != std::string_view::npos)
        {
            return false;
        }
        if (end == std::string::npos)
        {
            break;
        }
        start = end + 1;
    }
    return true;
}

}  // namespace winplatform::cab
