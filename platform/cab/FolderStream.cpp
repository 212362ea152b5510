#include "cab/FolderStream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace winplatform::cab
{
namespace
{

constexpr std::uint64_t kLengthMax = kDataBlockMax * 65535ULL;
// The cabinet is read in pieces of this size. MSZIP frames keep their data where it was read until
// they are written (a frame that stores a whole window is written from there), so the buffer
// holds twice the decoder's frames besides: reading goes on while they wait.
constexpr std::size_t kReadPiece = 256 * 1024;
constexpr std::size_t kBlockMax = 8 + 255 + kDataBlockInputMax;  // a block with the largest reserve
constexpr std::size_t kInputSize = 2 * MszipDecoder::kFrames * kBlockMax + kReadPiece;
// Frames not yet written and the history of the next, the bytes read but not parsed, and a block
// moved to the front leave room to read the next block without waiting for frames to be written.
static_assert(kInputSize > (MszipDecoder::kFrames + 1) * kBlockMax + kReadPiece + 3 * kBlockMax);

}  // namespace

FolderStream::FolderStream(const CallbackIo& io, INT_PTR cabinet, std::uint8_t dataReserve)
    : m_io(io), m_cabinet(cabinet), m_dataReserve(dataReserve)
{
}

FolderStream::~FolderStream()
{
    // The decoder's thread may still be inflating a frame from the read-ahead.
    m_decoder.reset();
    if (m_input)
    {
        m_io.free(m_input);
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
        m_input = static_cast<unsigned char*>(Allocate(kInputSize));
        if (!m_input)
        {
            return FDIERROR_ALLOC_FAIL;
        }
    }
    m_mszip = (folder.compression & kCompressionMask) == kCompressionMszip;
    if (m_mszip && !m_decoder)
    {
        m_decoder = std::make_unique<MszipDecoder>(m_io.alloc, m_io.free);
        if (const FDIERROR error = m_decoder->Start(); error != FDIERROR_NONE)
        {
            m_decoder.reset();
            return error;
        }
    }
    if (m_decoder)
    {
        m_decoder->Reset();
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
    m_readFailed = false;
    return FDIERROR_NONE;
}

const unsigned char* FolderStream::Take(std::size_t count)
{
    if (m_inputEnd - m_inputPos < count && !Fill(count))
    {
        return nullptr;
    }
    const unsigned char* taken = m_input + m_inputPos;
    m_inputPos += count;
    return taken;
}

bool FolderStream::Fill(std::size_t count)
{
    if (kInputSize - m_inputPos < count)
    {
        // The block would run past the end: its first bytes move to the front, once no frame
        // waiting to be inflated has its data there.
        while (m_decoder && m_decoder->Holds(m_input, m_input + count))
        {
            if (!m_decoder->InflateOldest())
            {
                return false;  // held by frames waiting to be written: the buffer is too small
            }
        }
        std::memmove(m_input, m_input + m_inputPos, m_inputEnd - m_inputPos);
        m_inputEnd -= m_inputPos;
        m_inputPos = 0;
    }
    while (m_inputEnd - m_inputPos < count)
    {
        // Reading stops short of the data of frames still waiting, which may lie ahead.
        const unsigned char* held = m_decoder ? m_decoder->FirstHeldFrom(m_input + m_inputEnd) : nullptr;
        const std::size_t limit = held ? static_cast<std::size_t>(held - m_input) : kInputSize;
        if (limit < m_inputPos + count)
        {
            // Only a frame still needed can stand in the way.
            if (!m_decoder->InflateOldest())
            {
                return false;
            }
            continue;
        }
        const std::size_t room = std::min(limit - m_inputEnd, kReadPiece);
        const UINT got = m_io.read(m_cabinet, m_input + m_inputEnd, static_cast<UINT>(room));
        if (got == static_cast<UINT>(-1) || got == 0 || got > room)
        {
            return false;
        }
        m_inputEnd += got;
    }
    return true;
}

FDIERROR FolderStream::ReadBlock(const unsigned char*& data, std::size_t& size, std::uint32_t& checksum,
                                 unsigned char* sizes)
{
    ++m_blocksRead;
    const unsigned char* header = Take(8 + m_dataReserve);
    if (!header)
    {
        return FDIERROR_CORRUPT_CABINET;
    }
    checksum = ReadLe32(header);
    std::memcpy(sizes, header + 4, 4);
    size = ReadLe16(sizes);
    const std::size_t uncompressed = ReadLe16(sizes + 2);
    // An uncompressed size of 0 marks a block continued in the next cabinet, which a stream of
    // one cabinet does not have.
    if (size > kDataBlockInputMax || uncompressed > kDataBlockMax || uncompressed == 0)
    {
        return FDIERROR_CORRUPT_CABINET;
    }
    data = Take(size);
    return data ? FDIERROR_NONE : FDIERROR_CORRUPT_CABINET;
}

FDIERROR FolderStream::NextBlock()
{
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    std::uint32_t checksum = 0;
    unsigned char sizes[4] = {};
    if (!m_mszip)
    {
        if (m_blocksRead >= m_current->blockCount)
        {
            return FDIERROR_CORRUPT_CABINET;
        }
        if (const FDIERROR error = ReadBlock(data, size, checksum, sizes); error != FDIERROR_NONE)
        {
            return error;
        }
        if (checksum != 0 && DataBlockChecksum(data, size, sizes) != checksum)
        {
            return FDIERROR_CORRUPT_CABINET;
        }
        m_pending = data;
        m_pendingSize = size;
        return FDIERROR_NONE;
    }
    // The decoder is kept up to kFrames blocks ahead, refilled by halves so that its thread wakes
    // once per kFrames / 2 blocks, not once per block. An error met reading a block is reported
    // when its frame is reached, so damage further on fails no file before it.
    m_decoder->Release();
    std::uint32_t room = m_decoder->Room();
    if (room >= MszipDecoder::kFrames / 2)
    {
        for (; room > 0 && !m_readFailed && m_blocksRead < m_current->blockCount; --room)
        {
            const FDIERROR error = ReadBlock(data, size, checksum, sizes);
            m_readFailed = error != FDIERROR_NONE;
            m_decoder->Queue(data, size, checksum, sizes, error);
        }
    }
    return m_decoder->Next(m_pending, m_pendingSize);
}

FDIERROR FolderStream::Extract(const CabinetFolder& folder, std::uint16_t index, std::uint32_t offset,
                               std::uint32_t length, INT_PTR output)
{
    const std::uint64_t end = std::uint64_t{offset} + length;
    if (offset > kLengthMax || end > kLengthMax)
    {
        return FDIERROR_CORRUPT_CABINET;
    }
    if (end > std::uint64_t{folder.blockCount} * kDataBlockMax)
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
