#include "cab/MszipDecoder.h"

#include <cstring>
#include <new>
#include <system_error>

#include <isa-l/igzip_lib.h>

#include "cab/CabinetHeader.h"

namespace winplatform::cab
{
namespace
{

// Room past the window lets an over-long frame show itself instead of stopping at the edge.
constexpr std::size_t kOutputSize = kDataBlockMax + 64;

}  // namespace

MszipDecoder::~MszipDecoder()
{
    if (m_thread.joinable())
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_work.notify_one();
        m_thread.join();
    }
    if (m_memory)
    {
        m_free(m_memory);
    }
    if (m_inflate)
    {
        m_free(m_inflate);
    }
}

FDIERROR MszipDecoder::Start()
{
    m_memory = m_alloc(static_cast<ULONG>(kFrames * (kDataBlockInputMax + kOutputSize)));
    m_inflate = static_cast<inflate_state*>(m_alloc(sizeof(inflate_state)));
    if (!m_memory || !m_inflate)
    {
        return FDIERROR_ALLOC_FAIL;
    }
    auto* next = static_cast<unsigned char*>(m_memory);
    for (Frame& frame : m_frames)
    {
        frame.input = next;
        frame.output = next + kDataBlockInputMax;
        next += kDataBlockInputMax + kOutputSize;
    }
    try
    {
        m_thread = std::thread([this] { Run(); });
    }
    catch (const std::system_error&)
    {
        return FDIERROR_ALLOC_FAIL;
    }
    return FDIERROR_NONE;
}

void MszipDecoder::Reset()
{
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [this] { return !m_busy; });
    m_queued = m_decoded = m_released = 0;
    m_holding = false;
}

std::uint32_t MszipDecoder::Room()
{
    const std::lock_guard lock(m_mutex);
    // The slot of frame n is free once frame n - kFrames was released.
    return m_released + kFrames - m_queued;
}

void MszipDecoder::Queue(const unsigned char* data, std::size_t size, std::uint32_t checksum,
                         const unsigned char* sizes, FDIERROR readError)
{
    std::uint32_t number;
    {
        const std::lock_guard lock(m_mutex);
        number = m_queued;
    }
    Frame& frame = m_frames[number % kFrames];
    frame.error = readError;
    frame.inputSize = readError == FDIERROR_NONE ? size : 0;
    frame.checksum = checksum;
    if (readError == FDIERROR_NONE)
    {
        std::memcpy(frame.input, data, size);
        std::memcpy(frame.sizes, sizes, sizeof(frame.sizes));
    }
    {
        const std::lock_guard lock(m_mutex);
        ++m_queued;
    }
    m_work.notify_one();
}

void MszipDecoder::Release()
{
    const std::lock_guard lock(m_mutex);
    if (m_holding)
    {
        ++m_released;
        m_holding = false;
    }
}

FDIERROR MszipDecoder::Next(const unsigned char*& data, std::size_t& size)
{
    std::unique_lock lock(m_mutex);
    if (m_released == m_queued)
    {
        return FDIERROR_CORRUPT_CABINET;  // the folder has no further block
    }
    m_done.wait(lock, [this] { return m_decoded > m_released; });
    const Frame& frame = m_frames[m_released % kFrames];
    m_holding = true;
    data = frame.output;
    size = frame.produced;
    return frame.error;
}

void MszipDecoder::Run()
{
    std::unique_lock lock(m_mutex);
    for (;;)
    {
        m_work.wait(lock, [this] { return m_stop || m_decoded < m_queued; });
        if (m_stop)
        {
            return;
        }
        const std::uint32_t number = m_decoded;
        m_busy = true;
        lock.unlock();
        Decode(number);
        lock.lock();
        m_busy = false;
        ++m_decoded;
        m_done.notify_one();
    }
}

void MszipDecoder::Decode(std::uint32_t number)
{
    Frame& frame = m_frames[number % kFrames];
    frame.produced = 0;
    if (frame.error != FDIERROR_NONE)
    {
        return;
    }
    const unsigned char* data = frame.input;
    const std::size_t size = frame.inputSize;
    if (frame.checksum != 0 && DataBlockChecksum(data, size, frame.sizes) != frame.checksum)
    {
        frame.error = FDIERROR_CORRUPT_CABINET;
        return;
    }
    // A frame starts after its "CK" signature; bytes before one are skipped.
    std::size_t start = 0;
    while (start + 1 < size && !(data[start] == 'C' && data[start + 1] == 'K'))
    {
        ++start;
    }
    if (start + 1 >= size)
    {
        frame.error = FDIERROR_MDI_FAIL;
        return;
    }
    // The history of a frame is the whole 32 KiB window the frame before was decoded into; the
    // folder's first frame has none.
    const unsigned char* history = number > 0 ? m_frames[(number - 1) % kFrames].output : nullptr;
    isal_inflate_init(m_inflate);
    m_inflate->crc_flag = ISAL_DEFLATE;
    if (history &&
        isal_inflate_set_dict(m_inflate, const_cast<unsigned char*>(history), kDataBlockMax) != COMP_OK)
    {
        frame.error = FDIERROR_MDI_FAIL;
        return;
    }
    m_inflate->next_in = const_cast<unsigned char*>(data + start + 2);
    m_inflate->avail_in = static_cast<std::uint32_t>(size - start - 2);
    m_inflate->next_out = frame.output;
    m_inflate->avail_out = kOutputSize;
    if (isal_inflate(m_inflate) != ISAL_DECOMP_OK || m_inflate->block_state != ISAL_BLOCK_FINISH ||
        kOutputSize - m_inflate->avail_out > kDataBlockMax)
    {
        frame.error = FDIERROR_MDI_FAIL;
        return;
    }
    frame.produced = kOutputSize - m_inflate->avail_out;
    // A short frame leaves the end of the window as it was.
    if (history)
    {
        std::memcpy(frame.output + frame.produced, history + frame.produced, kDataBlockMax - frame.produced);
    }
    else
    {
        std::memset(frame.output + frame.produced, 0, kDataBlockMax - frame.produced);
    }
}

}  // namespace winplatform::cab
