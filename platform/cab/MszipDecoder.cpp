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

// Whole frames handed out at once: a write of a quarter of a megabyte costs the caller's callback
// one call where eight would be made, and the frames come back to the thread soon enough to keep
// it busy.
constexpr std::uint32_t kRunMax = 8;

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
    m_memory = m_alloc(static_cast<ULONG>(kFrames * (kDataBlockInputMax + kDataBlockMax)));
    m_inflate = static_cast<inflate_state*>(m_alloc(sizeof(inflate_state)));
    if (!m_memory || !m_inflate)
    {
        return FDIERROR_ALLOC_FAIL;
    }
    m_output = static_cast<unsigned char*>(m_memory);
    unsigned char* next = m_output + kFrames * kDataBlockMax;
    for (Frame& frame : m_frames)
    {
        frame.input = next;
        next += kDataBlockInputMax;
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

unsigned char* MszipDecoder::Output(std::uint32_t number) const
{
    return m_output + (number % kFrames) * kDataBlockMax;
}

void MszipDecoder::Reset()
{
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [this] { return !m_decoding; });
    m_queued = m_decoded = m_released = m_held = 0;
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
    bool wake;
    {
        const std::lock_guard lock(m_mutex);
        ++m_queued;
        wake = m_threadWaiting;
    }
    if (wake)
    {
        m_work.notify_one();
    }
}

void MszipDecoder::Release()
{
    const std::lock_guard lock(m_mutex);
    m_released += m_held;
    m_held = 0;
}

FDIERROR MszipDecoder::Next(const unsigned char*& data, std::size_t& size)
{
    std::unique_lock lock(m_mutex);
    if (m_released == m_queued)
    {
        return FDIERROR_CORRUPT_CABINET;  // the folder has no further block
    }
    while (m_decoded == m_released)
    {
        if (!m_decoding)
        {
            DecodeNext(lock);
            continue;
        }
        m_callerWaiting = true;
        m_done.wait(lock);
        m_callerWaiting = false;
    }
    const Frame& first = m_frames[m_released % kFrames];
    data = Output(m_released);
    size = first.produced;
    m_held = 1;
    if (first.error != FDIERROR_NONE)
    {
        return first.error;
    }
    // Whole frames in slots one after the other join the first; a frame in error stays for the
    // next call, so the bytes before it are written first.
    for (std::uint32_t number = m_released + 1;
         m_held < kRunMax && number < m_decoded && number % kFrames != 0 &&
         m_frames[(number - 1) % kFrames].produced == kDataBlockMax &&
         m_frames[number % kFrames].error == FDIERROR_NONE;
         ++number)
    {
        size += m_frames[number % kFrames].produced;
        ++m_held;
    }
    return FDIERROR_NONE;
}

void MszipDecoder::DecodeNext(std::unique_lock<std::mutex>& lock)
{
    m_decoding = true;
    const std::uint32_t number = m_decoded;
    lock.unlock();
    Decode(number);
    lock.lock();
    m_decoding = false;
    ++m_decoded;
    if (m_callerWaiting)
    {
        m_done.notify_one();
    }
    if (m_threadWaiting && m_decoded < m_queued)
    {
        m_work.notify_one();
    }
}

void MszipDecoder::Run()
{
    std::unique_lock lock(m_mutex);
    for (;;)
    {
        while (!m_stop && (m_decoding || m_decoded == m_queued))
        {
            m_threadWaiting = true;
            m_work.wait(lock);
            m_threadWaiting = false;
        }
        if (m_stop)
        {
            return;
        }
        DecodeNext(lock);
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
    const unsigned char* history = number > 0 ? Output(number - 1) : nullptr;
    unsigned char* output = Output(number);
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
    m_inflate->next_out = output;
    m_inflate->avail_out = kDataBlockMax;
    int result = isal_inflate(m_inflate);
    const std::size_t produced = kDataBlockMax - m_inflate->avail_out;
    if (result == ISAL_DECOMP_OK && m_inflate->block_state != ISAL_BLOCK_FINISH && m_inflate->avail_out == 0)
    {
        // A full window and the frame goes on: it may end here or be too long.
        unsigned char beyond[64];
        m_inflate->next_out = beyond;
        m_inflate->avail_out = sizeof(beyond);
        result = isal_inflate(m_inflate);
        if (m_inflate->avail_out != sizeof(beyond))
        {
            result = ISAL_OUT_OVERFLOW;
        }
    }
    if (result != ISAL_DECOMP_OK || m_inflate->block_state != ISAL_BLOCK_FINISH)
    {
        frame.error = FDIERROR_MDI_FAIL;
        return;
    }
    frame.produced = produced;
    // A short frame leaves the end of the window as it was.
    if (history)
    {
        std::memcpy(output + produced, history + produced, kDataBlockMax - produced);
    }
    else
    {
        std::memset(output + produced, 0, kDataBlockMax - produced);
    }
}

}  // namespace winplatform::cab
