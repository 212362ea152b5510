#pragma once
// MSZIP frames inflated ahead of the writes, on a thread of the engine's own: while the caller's
// callbacks write some frames, the next ones are checked and inflated. The caller's thread inflates
// a frame itself when it would otherwise wait for one the thread has not begun (a busy machine
// may leave the thread unscheduled for a while), so extraction never waits on a sleeping thread.
// The thread only computes; every callback stays on the caller's thread, and the frames' memory
// comes from the caller's allocator.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "fdi.h"

struct inflate_state;

namespace winplatform::cab
{

class MszipDecoder
{
public:
    MszipDecoder(PFNALLOC alloc, PFNFREE free) : m_alloc(alloc), m_free(free) {}
    ~MszipDecoder();
    MszipDecoder(const MszipDecoder&) = delete;
    MszipDecoder& operator=(const MszipDecoder&) = delete;

    // The frames' memory and the thread; FDIERROR_ALLOC_FAIL when either cannot be had.
    FDIERROR Start();
    // A new folder: every frame queued or held is dropped, and the next one has no history.
    void Reset();

    // How many more blocks can be queued now.
    std::uint32_t Room();
    static constexpr std::uint32_t kFrames = 64;
    // Queues the next block of the folder: its data, stored checksum and size fields, or the error
    // met reading it (which its frame then reports).
    void Queue(const unsigned char* data, std::size_t size, std::uint32_t checksum,
               const unsigned char* sizes, FDIERROR readError);
    // Releases the frames handed out last.
    void Release();
    // The bytes of the next frame and of the whole frames inflated after it, which lie one after
    // the other, valid until Release. The error of the next frame when it has one;
    // FDIERROR_CORRUPT_CABINET when none was queued.
    FDIERROR Next(const unsigned char*& data, std::size_t& size);

private:
    struct Frame
    {
        unsigned char* input = nullptr;
        std::size_t inputSize = 0;
        std::uint32_t checksum = 0;
        unsigned char sizes[4] = {};
        std::size_t produced = 0;
        FDIERROR error = FDIERROR_NONE;
    };
    unsigned char* Output(std::uint32_t number) const;
    void Run();
    // Inflates the first frame not yet inflated, with the lock held on entry and on return.
    void DecodeNext(std::unique_lock<std::mutex>& lock);
    void Decode(std::uint32_t number);

    PFNALLOC m_alloc;
    PFNFREE m_free;
    void* m_memory = nullptr;
    unsigned char* m_output = nullptr;  // the frames' windows, one after the other
    ::inflate_state* m_inflate = nullptr;
    Frame m_frames[kFrames];

    std::mutex m_mutex;
    std::condition_variable m_work;  // to the thread: a frame was queued, or stop
    std::condition_variable m_done;  // to the caller: a frame was inflated
    std::thread m_thread;
    bool m_stop = false;
    bool m_decoding = false;  // frame m_decoded is being inflated, by either thread
    bool m_threadWaiting = false;
    bool m_callerWaiting = false;
    // Frames of the folder queued, inflated and released; frame n lives in m_frames[n % kFrames].
    std::uint32_t m_queued = 0, m_decoded = 0, m_released = 0;
    std::uint32_t m_held = 0;  // frames from m_released on handed out by Next
};

}  // namespace winplatform::cab
