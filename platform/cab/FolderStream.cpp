#include "cab/FolderStream.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include <isa-l/igzip_lib.h>

namespace winplatform::cab
{
namespace
{

constexpr std::size_t kBlockMax = 32768;             // uncompressed bytes of one data block
constexpr std::size_t kInputMax = kBlockMax + 6144;  // compressed bytes of one data block
constexpr std::uint64_t kLengthMax = kBlockMax * 65535ULL;
constexpr std::size_t kReadAhead = 256 * 1024;
// Room past the window lets an over-long frame show itself instead of stopping at the edge.
constexpr std::size_t kWindowSlack = 64;

// The cabinet checksum: the data's little-endian words XORed, a tail of one to three bytes taken
// most significant first, then the block's two size fields.
static_assert(std::endian::native == std::endian::little, "the checksum reads words in place");

std::uint32_t Checksum(const unsigned char* data, std::size_t size, const unsigned char* sizes)
{
    // Eight bytes at a time: the XOR of two little-endian words is the XOR of the halves of one
    // little-endian double word.
    std::uint64_t wide = 0;
    std::size_t at = 0;
    for (; at + 8 <= size; at += 8)
    {
        std::uint64_t word;
        std::memcpy(&word, data + at, sizeof(word));
        wide ^= word;
    }
    std::uint32_t sum = static_cast<std::uint32_t>(wide) ^ static_cast<std::uint32_t>(wide >> 32);
    if (at + 4 <= size)
    {
        sum ^= ReadLe32(data + at);
        at += 4;
    }
    std::uint32_t tail = 0;
    const unsigned char* rest = data + at;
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

}  // namespace

FolderStream::FolderStream(const CallbackIo& io, INT_PTR cabinet, std::uint8_t dataReserve)
    : m_io(io), m_cabinet(cabinet), m_dataReserve(dataReserve)
{
}

FolderStream::~FolderStream()
{
    for (void* block :
         {static_cast<void*>(m_input), static_cast<void*>(m_window), static_cast<void*>(m_inflate)})
    {
        if (block)
        {
            m_io.free(block);
        }
    }
}

bool FolderStream::Decodes(std::uint16_t compression)
{
    const std::uint16_t method = compression & kCompressionMask;
    return method == kCompressionNone || method == kCompressionMszip;
}

void* FolderStream::Allocate(std::size_t bytes)
{
    return m_io.alloc(static_cast<ULONG>(bytes));
}

FDIERROR FolderStream::Start(const CabinetFolder& folder, std::uint16_t index)
{
    m_folder = -1;
    if (!m_input)
    {
        m_input = static_cast<unsigned char*>(Allocate(kReadAhead));
        m_window = static_cast<unsigned char*>(Allocate(kBlockMax + kWindowSlack));
        m_inflate = static_cast<inflate_state*>(Allocate(sizeof(inflate_state)));
        if (!m_input || !m_window || !m_inflate)
        {
            return FDIERROR_ALLOC_FAIL;
        }
        // A reference behind the folder's first byte finds zeros, never stale memory.
        std::memset(m_window, 0, kBlockMax + kWindowSlack);
    }
    if (m_io.seek(m_cabinet, static_cast<LONG>(folder.dataOffset), SEEK_SET) == -1)
    {
        return FDIERROR_CORRUPT_CABINET;
    }
    m_inputPos = m_inputEnd = 0;
    m_current = &folder;
    m_folder = index;
    m_position = 0;
    m_blocksRead = 0;
    m_pending = nullptr;
    m_pendingSize = 0;
    m_haveHistory = false;
    return FDIERROR_NONE;
}

const unsigned char* FolderStream::Take(std::size_t count)
{
    if (m_inputEnd - m_inputPos < count)
    {
        std::memmove(m_input, m_input + m_inputPos, m_inputEnd - m_inputPos);
        m_inputEnd -= m_inputPos;
        m_inputPos = 0;
        while (m_inputEnd < count)
        {
            const UINT got =
                m_io.read(m_cabinet, m_input + m_inputEnd, static_cast<UINT>(kReadAhead - m_inputEnd));
            if (got == static_cast<UINT>(-1) || got == 0 || got > kReadAhead - m_inputEnd)
            {
                return nullptr;
            }
            m_inputEnd += got;
        }
    }
    const unsigned char* taken = m_input + m_inputPos;
    m_inputPos += count;
    return taken;
}

FDIERROR FolderStream::NextBlock()
{
    if (m_blocksRead >= m_current->blockCount)
    {
        return FDIERROR_CORRUPT_CABINET;
    }
    ++m_blocksRead;
    const unsigned char* header = Take(8 + m_dataReserve);
    if (!header)
    {
        return FDIERROR_CORRUPT_CABINET;
    }
    const std::uint32_t checksum = ReadLe32(header);
    unsigned char sizes[4];
    std::memcpy(sizes, header + 4, sizeof(sizes));
    const std::size_t size = ReadLe16(sizes);
    const std::size_t uncompressed = ReadLe16(sizes + 2);
    // An uncompressed size of 0 marks a block continued in the next cabinet, which a stream of
    // one cabinet does not have.
    if (size > kInputMax || uncompressed > kBlockMax || uncompressed == 0)
    {
        return FDIERROR_CORRUPT_CABINET;
    }
    const unsigned char* data = Take(size);
    if (!data || (checksum != 0 && Checksum(data, size, sizes) != checksum))
    {
        return FDIERROR_CORRUPT_CABINET;
    }
    if ((m_current->compression & kCompressionMask) == kCompressionNone)
    {
        m_pending = data;
        m_pendingSize = size;
        return FDIERROR_NONE;
    }
    return Inflate(data, size);
}

FDIERROR FolderStream::Inflate(const unsigned char* data, std::size_t size)
{
    // A frame starts after its "CK" signature; bytes before one are skipped.
    std::size_t start = 0;
    while (start + 1 < size && !(data[start] == 'C' && data[start + 1] == 'K'))
    {
        ++start;
    }
    if (start + 1 >= size)
    {
        return FDIERROR_MDI_FAIL;
    }
    isal_inflate_init(m_inflate);
    m_inflate->crc_flag = ISAL_DEFLATE;
    if (m_haveHistory && isal_inflate_set_dict(m_inflate, m_window, kBlockMax) != COMP_OK)
    {
        return FDIERROR_MDI_FAIL;
    }
    m_inflate->next_in = const_cast<unsigned char*>(data + start + 2);
    m_inflate->avail_in = static_cast<std::uint32_t>(size - start - 2);
    m_inflate->next_out = m_window;
    m_inflate->avail_out = kBlockMax + kWindowSlack;
    if (isal_inflate(m_inflate) != ISAL_DECOMP_OK || m_inflate->block_state != ISAL_BLOCK_FINISH)
    {
        return FDIERROR_MDI_FAIL;
    }
    const std::size_t produced = kBlockMax + kWindowSlack - m_inflate->avail_out;
    if (produced > kBlockMax)
    {
        return FDIERROR_MDI_FAIL;
    }
    m_pending = m_window;
    m_pendingSize = produced;
    m_haveHistory = true;
    return FDIERROR_NONE;
}

FDIERROR FolderStream::Extract(const CabinetFolder& folder, std::uint16_t index, std::uint32_t offset,
                               std::uint32_t length, INT_PTR output)
{
    const std::uint64_t end = std::uint64_t{offset} + length;
    if (offset > kLengthMax || end > kLengthMax)
    {
        return FDIERROR_CORRUPT_CABINET;
    }
    if (end > std::uint64_t{folder.blockCount} * kBlockMax)
    {
        return FDIERROR_MDI_FAIL;  // more than the folder's blocks can hold
    }
    if (m_folder != index || m_position > offset)
    {
        if (const FDIERROR error = Start(folder, index); error != FDIERROR_NONE)
        {
            return error;
        }
    }
    std::uint32_t skip = offset - m_position;
    while (skip > 0 || length > 0)
    {
        if (m_pendingSize == 0)
        {
            if (const FDIERROR error = NextBlock(); error != FDIERROR_NONE)
            {
                m_folder = -1;
                return error;
            }
            continue;
        }
        const std::size_t take = std::min<std::size_t>(skip > 0 ? skip : length, m_pendingSize);
        if (skip == 0)
        {
            const UINT put =
                m_io.write(output, const_cast<unsigned char*>(m_pending), static_cast<UINT>(take));
            if (put != take)
            {
                m_folder = -1;
                return FDIERROR_TARGET_FILE;
            }
            length -= static_cast<std::uint32_t>(take);
        }
        else
        {
            skip -= static_cast<std::uint32_t>(take);
        }
        m_pending += take;
        m_pendingSize -= take;
        m_position += static_cast<std::uint32_t>(take);
    }
    return FDIERROR_NONE;
}

}  // namespace winplatform::cab
