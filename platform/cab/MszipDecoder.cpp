#include "cab/MszipDecoder.h"

#include <chrono>
#include <cstring>
#include <new>
#include <system_error>

#include <isa-l/igzip_lib.h>

#include "cab/CabinetHeader.h"

namespace winplatform::cab
{
namespace
{

// Incompressible data makes frames of one final stored block, whose bytes are the output as they
// stand: a whole window is left where it was read, a shorter one copied, without the inflater's
// dictionary and buffer copies.
constexpr std::size_t kStoredHeader = 5;  // the block's header byte, its length and the length's complement
constexpr std::size_t kNotStored = static_cast<std::size_t>(-1);

std::size_t StoredFrameLength(const unsigned char* deflate, std::size_t size)
{
    if (size < kStoredHeader || deflate[0] != 0x01)  // final, stored, no stray bits
    {
        return kNotStored;
    }
    const std::size_t length = ReadLe16(deflate + 1);
    if ((length ^ ReadLe16(deflate + 3)) != 0xFFFF || length > kDataBlockMax || size - kStoredHeader < length)
    {
        return kNotStored;  // the inflater gives these their errors
    }
    return length;
}

}  // namespace

MszipDecoder::~MszipDecoder()
{
    if (m_thread.joinable())
    {
        m_stop.store(true);
        Wake(m_work);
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
    m_memory = m_alloc(static_cast<ULONG>(kFrames * kDataBlockMax));
    m_inflate = static_cast<inflate_state*>(m_alloc(sizeof(inflate_state)));
    if (!m_memory || !m_inflate)
    {
        return FDIERROR_ALLOC_FAIL;
    }
    m_output = static_cast<unsigned char*>(m_memory);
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

void MszipDecoder::Wake(std::condition_variable& sleeper)
{
    // Taken and dropped so that a sleeper between its last look and its wait is not missed.
    {
        const std::lock_guard lock(m_mutex);
    }
    sleeper.notify_one();
}

template <class Ready>
void MszipDecoder::CallerWait(Ready ready)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(15);
    for (unsigned spin = 1; !ready(); ++spin)
    {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
        if (spin % 64 == 0 && std::chrono::steady_clock::now() > until)
        {
            std::unique_lock lock(m_mutex);
            for (;;)
            {
                m_callerSleeping.store(true);
                if (ready())
                {
                    break;
                }
                m_done.wait(lock);
            }
            m_callerSleeping.store(false);
            return;
        }
    }
}

void MszipDecoder::Reset()
{
    // The claim, held while the counters go back, keeps the thread from starting a frame.
    bool expected = false;
    CallerWait([&] { return m_claimed.compare_exchange_strong(expected = false, true); });
    m_queued.store(0);
    m_decoded.store(0);
    m_released = m_held = 0;
    m_claimed.store(false);
}

std::uint32_t MszipDecoder::Room()
{
    // The slot of frame n is free once frame n - kFrames was released.
    return m_released + kFrames - m_queued.load(std::memory_order_relaxed);
}

void MszipDecoder::Queue(const unsigned char* data, std::size_t size, std::uint32_t checksum,
                         const unsigned char* sizes, FDIERROR readError)
{
    const std::uint32_t number = m_queued.load(std::memory_order_relaxed);
    Frame& frame = m_frames[number % kFrames];
    frame.error = readError;
    frame.input = readError == FDIERROR_NONE ? data : nullptr;
    frame.inputSize = readError == FDIERROR_NONE ? size : 0;
    frame.checksum = checksum;
    if (readError == FDIERROR_NONE)
    {
        std::memcpy(frame.sizes, sizes, sizeof(frame.sizes));
    }
    m_queued.store(number + 1);
    // One wake per sleep: the thread is told once, however many frames follow before it runs.
    if (m_threadSleeping.exchange(false))
    {
        Wake(m_work);
    }
}

void MszipDecoder::Release()
{
    m_released += m_held;
    m_held = 0;
}

FDIERROR MszipDecoder::Next(const unsigned char*& data, std::size_t& size)
{
    if (m_released == m_queued.load(std::memory_order_relaxed))
    {
        return FDIERROR_CORRUPT_CABINET;  // the folder has no further block
    }
    InflateThrough(m_released);
    // One frame per write: larger writes make file systems with large folios allocate them, which
    // costs far more than the calls saved when memory is fragmented.
    const Frame& frame = m_frames[m_released % kFrames];
    data = frame.window;
    size = frame.produced;
    m_held = 1;
    return frame.error;
}

void MszipDecoder::InflateThrough(std::uint32_t number)
{
    // A frame is inflated here when the thread has not begun it; when it has, it is waited for.
    while (m_decoded.load(std::memory_order_acquire) <= number)
    {
        if (TryDecodeNext())
        {
            if (m_decoded.load() < m_queued.load() && m_threadSleeping.exchange(false))
            {
                Wake(m_work);
            }
            continue;
        }
        CallerWait([this, number] { return m_decoded.load() > number || !m_claimed.load(); });
    }
}

bool MszipDecoder::InflateOldest()
{
    const std::uint32_t oldest = m_decoded.load();
    if (oldest >= m_queued.load(std::memory_order_relaxed))
    {
        return false;
    }
    InflateThrough(oldest);
    return true;
}

std::uint32_t MszipDecoder::FirstNeeded() const
{
    // Frames not yet released are written from their windows, and the last one released may be
    // the history of the next to inflate.
    return m_released > 0 ? m_released - 1 : 0;
}

bool MszipDecoder::Holds(const unsigned char* from, const unsigned char* to) const
{
    const std::uint32_t queued = m_queued.load(std::memory_order_relaxed);
    for (std::uint32_t number = FirstNeeded(); number < queued; ++number)
    {
        const Frame& frame = m_frames[number % kFrames];
        if (frame.input && frame.input < to && frame.input + frame.inputSize > from)
        {
            return true;
        }
    }
    return false;
}

const unsigned char* MszipDecoder::FirstHeldFrom(const unsigned char* at) const
{
    const unsigned char* first = nullptr;
    const std::uint32_t queued = m_queued.load(std::memory_order_relaxed);
    for (std::uint32_t number = FirstNeeded(); number < queued; ++number)
    {
        const unsigned char* input = m_frames[number % kFrames].input;
        if (input && input >= at && (!first || input < first))
        {
            first = input;
        }
    }
    return first;
}

bool MszipDecoder::TryDecodeNext()
{
    bool expected = false;
    if (!m_claimed.compare_exchange_strong(expected, true))
    {
        return false;
    }
    const std::uint32_t number = m_decoded.load(std::memory_order_relaxed);
    const bool queued = number < m_queued.load();
    if (queued)
    {
        Decode(number);
        m_decoded.store(number + 1);
    }
    m_claimed.store(false);
    // The caller may sleep on a frame or on the claim itself.
    if (m_callerSleeping.exchange(false))
    {
        Wake(m_done);
    }
    return queued;
}

void MszipDecoder::Run()
{
    while (!m_stop.load())
    {
        if (TryDecodeNext())
        {
            continue;
        }
        std::unique_lock lock(m_mutex);
        for (;;)
        {
            m_threadSleeping.store(true);
            if (m_stop.load() || (m_decoded.load() < m_queued.load() && !m_claimed.load()))
            {
                break;
            }
            m_work.wait(lock);
        }
        m_threadSleeping.store(false);
    }
}

FDIERROR MszipDecoder::Inflate(const unsigned char* history, const unsigned char* deflate, std::size_t size,
                               unsigned char* output, std::size_t& produced)
{
    isal_inflate_init(m_inflate);
    m_inflate->crc_flag = ISAL_DEFLATE;
    if (history &&
        isal_inflate_set_dict(m_inflate, const_cast<unsigned char*>(history), kDataBlockMax) != COMP_OK)
    {
        return FDIERROR_MDI_FAIL;
    }
    m_inflate->next_in = const_cast<unsigned char*>(deflate);
    m_inflate->avail_in = static_cast<std::uint32_t>(size);
    m_inflate->next_out = output;
    m_inflate->avail_out = kDataBlockMax;
    int result = isal_inflate(m_inflate);
    produced = kDataBlockMax - m_inflate->avail_out;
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
    return result == ISAL_DECOMP_OK && m_inflate->block_state == ISAL_BLOCK_FINISH ? FDIERROR_NONE
                                                                                   : FDIERROR_MDI_FAIL;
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
    // The history of a frame is the whole 32 KiB window of the frame before; the folder's first
    // frame has none.
    const unsigned char* history = number > 0 ? m_frames[(number - 1) % kFrames].window : nullptr;
    unsigned char* output = Output(number);
    frame.window = output;
    const unsigned char* deflate = data + start + 2;
    const std::size_t deflateSize = size - start - 2;
    std::size_t produced = 0;
    if (const std::size_t stored = StoredFrameLength(deflate, deflateSize); stored == kDataBlockMax)
    {
        frame.window = deflate + kStoredHeader;  // written and used as history where it was read
        frame.produced = stored;
        return;
    }
    else if (stored != kNotStored)
    {
        std::memcpy(output, deflate + kStoredHeader, stored);
        produced = stored;
    }
    else if (const FDIERROR error = Inflate(history, deflate, deflateSize, output, produced);
             error != FDIERROR_NONE)
    {
        frame.error = error;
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
