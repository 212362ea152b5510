#pragma once
// MSZIP frames inflated ahead of the writes, on a thread of the engine's own: while the caller's
// callbacks write some frames, the next ones are checked and inflated. The caller's thread inflates
// a frame itself when it would otherwise wait for one the thread has not begun (a busy machine
// may leave the thread unscheduled for a while), so extraction never waits on a sleeping thread.
// The thread only computes; every callback stays on the caller's thread, and the frames' memory
// comes from the caller's allocator.
#include <atomic>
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
    // met reading it (which its frame then reports). The data stays where it is, in the caller's
    // buffer, until the frame is inflated.
    void Queue(const unsigned char* data, std::size_t size, std::uint32_t checksum,
               const unsigned char* sizes, FDIERROR readError);
    // Whether the data of a frame still needed (not yet released, or the history of the next
    // one) lies in [from, to).
    bool Holds(const unsigned char* from, const unsigned char* to) const;
    // The first byte at or after `at` that holds data of a frame still needed; null for none.
    const unsigned char* FirstHeldFrom(const unsigned char* at) const;
    // Waits until the oldest frame not yet inflated is, inflating it here when the thread has not
    // begun it; false when every frame queued is inflated.
    bool InflateOldest();
    // Releases the frame handed out last.
    void Release();
    // The next frame's bytes, valid until Release, or its error; FDIERROR_CORRUPT_CABINET when
    // none was queued.
    FDIERROR Next(const unsigned char*& data, std::size_t& size);

private:
    struct Frame
    {
        const unsigned char* input = nullptr;  // in the caller's buffer
        std::size_t inputSize = 0;
        std::uint32_t checksum = 0;
        unsigned char sizes[4] = {};
        // The frame's 32 KiB window: its slot of the output, or the read-ahead itself for a frame
        // that stores a whole window.
        const unsigned char* window = nullptr;
        std::size_t produced = 0;
        FDIERROR error = FDIERROR_NONE;
    };
    unsigned char* Output(std::uint32_t number) const;
    void Run();
    // Inflates the first frame not yet inflated, unless there is none or the other thread is at it.
    bool TryDecodeNext();
    // Until frame `number` is inflated, inflates frames here or waits for the thread.
    void InflateThrough(std::uint32_t number);
    // The first frame whose data is still needed.
    std::uint32_t FirstNeeded() const;
    void Decode(std::uint32_t number);
    // Inflates one frame's deflate data after `history` (none for a folder's first frame).
    FDIERROR Inflate(const unsigned char* history, const unsigned char* deflate, std::size_t size,
                     unsigned char* output, std::size_t& produced);
    // Waits on the caller's thread until `ready`, spinning first: a frame takes microseconds, far
    // less than putting a thread to sleep and waking it.
    template <class Ready>
    void CallerWait(Ready ready);
    void Wake(std::condition_variable& sleeper);

    PFNALLOC m_alloc;
    PFNFREE m_free;
    void* m_memory = nullptr;
    unsigned char* m_output = nullptr;  // the frames' windows
    ::inflate_state* m_inflate = nullptr;
    Frame m_frames[kFrames];

    // Frames of the folder queued and inflated; frame n lives in m_frames[n % kFrames]. Whoever
    // holds m_claimed inflates frame m_decoded and owns m_inflate.
    std::atomic<std::uint32_t> m_queued{0}, m_decoded{0};
    std::atomic<bool> m_claimed{false};
    // The caller's own: frames released, and whether frame m_released is handed out.
    std::uint32_t m_released = 0, m_held = 0;

    // Sleeping, for the thread when there is nothing to inflate, for the caller when the thread
    // is long at the frame it needs.
    std::mutex m_mutex;
    std::condition_variable m_work, m_done;
    std::atomic<bool> m_stop{false}, m_threadSleeping{false}, m_callerSleeping{false};
    std::thread m_thread;
};

}  // namespace winplatform::cab
