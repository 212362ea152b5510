#include "files/Closer.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "files/SideStore.h"
#include "machine/Machine.h"

namespace winplatform::closer
{

namespace
{

struct Work
{
    int fd = -1;
    bool close = false;  // else set `times`
    timespec times[2]{};
    // Of a close: the host path of a file the layer created without learning its inode, which the
    // attributes store waits for.
    std::string created;
};

// Descriptors are a limited resource: at most this many wait, and a thread handing over more
// waits for room. The thread is woken once half of them wait (or when asked to finish), else it
// looks every kDelay, so that handing work over costs no system call.
constexpr std::size_t kCapacity = 256;
constexpr std::size_t kWakeAt = kCapacity / 2;
constexpr auto kDelay = std::chrono::milliseconds(10);

// Never destroyed: exit handlers and other statics' destructors may still hand work over.
struct Queue
{
    std::mutex lock;
    std::condition_variable* wake = new std::condition_variable;  // the closer's
    std::condition_variable* done = new std::condition_variable;  // room made, work finished
    std::array<Work, kCapacity> ring;
    std::size_t head = 0;
    std::size_t count = 0;
    std::size_t busy = 0;  // taken by the closer and not yet done
    int settling = 0;      // threads waiting for everything to be done
    bool idle = false;     // the closer sleeps until work comes
    bool stopping = false;
    bool stopped = false;  // the process is ending: work is done where it is handed over
    std::thread* thread = nullptr;
    std::atomic<std::size_t> inFlight{0};  // count + busy, for Pending()
};

Queue& TheQueue()
{
    static Queue* const queue = new Queue;
    return *queue;
}

thread_local bool t_isCloser = false;

// The path of work whose file's inode is known.
const std::string& NoPath()
{
    static const std::string none;
    return none;
}

void Record(const Work& work, int error)
{
    // The descriptor is still open: its link in /proc names the file.
    char link[64];
    char target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", work.fd);
    const ssize_t length = ::readlink(link, target, sizeof target - 1);
    std::string line = work.close ? "close of " : "setting the times of ";
    line.append(target, length > 0 ? static_cast<std::size_t>(length) : 0);
    line += " failed: ";
    line += std::strerror(error);
    try
    {
        Machine::Current().AppendRecord("files", line);
    }
    catch (const std::exception&)
    {
        // No machine to record to: the work stays failed, as a close's error on Windows is unseen.
    }
}

void Do(const Work& work)
{
    if (work.close)
    {
        if (!work.created.empty())
        {
            sidestore::LearnedThrough(work.fd, work.created);
        }
        if (::close(work.fd) != 0 && errno != EINTR)
        {
            Record(work, errno);
        }
    }
    else if (::futimens(work.fd, work.times) != 0)
    {
        Record(work, errno);
    }
}

void Run()
{
    t_isCloser = true;
    Queue& q = TheQueue();
    std::array<Work, kCapacity> taken;
    std::unique_lock lock(q.lock);
    for (;;)
    {
        if (q.count == 0)
        {
            if (q.stopping)
            {
                break;
            }
            q.idle = true;
            q.wake->wait(lock);
            q.idle = false;
            continue;
        }
        if (q.count < kWakeAt && q.settling == 0 && !q.stopping)
        {
            q.wake->wait_for(lock, kDelay,
                             [&q] { return q.count >= kWakeAt || q.settling > 0 || q.stopping; });
        }
        const std::size_t n = q.count;
        for (std::size_t i = 0; i < n; ++i)
        {
            // Swapped, not copied: the paths' buffers go back and forth between the two rings.
            std::swap(taken[i], q.ring[(q.head + i) % kCapacity]);
        }
        q.head = (q.head + n) % kCapacity;
        q.count = 0;
        q.busy = n;
        q.done->notify_all();  // room for waiting writers
        lock.unlock();
        for (std::size_t i = 0; i < n; ++i)
        {
            Do(taken[i]);
        }
        lock.lock();
        q.busy = 0;
        q.inFlight.store(q.count, std::memory_order_release);
        q.done->notify_all();
    }
}

void StopAtExit()
{
    Queue& q = TheQueue();
    std::thread* thread = nullptr;
    {
        std::lock_guard lock(q.lock);
        q.stopping = true;
        thread = q.thread;
        q.thread = nullptr;
        q.wake->notify_all();
    }
    if (thread)
    {
        thread->join();
        delete thread;
    }
    std::lock_guard lock(q.lock);
    q.stopped = true;
}

// Called with the lock held: until nothing is queued or under way.
void AwaitAllDone(Queue& q, std::unique_lock<std::mutex>& lock)
{
    ++q.settling;
    q.wake->notify_all();
    q.done->wait(lock, [&q] { return q.count == 0 && q.busy == 0; });
    --q.settling;
}

// A child gets every file's times set: the lock is held through the fork with nothing pending.
void BeforeFork()
{
    Queue& q = TheQueue();
    std::unique_lock lock(q.lock);
    if (q.thread)
    {
        AwaitAllDone(q, lock);
    }
    lock.release();
}

void AfterForkInParent()
{
    TheQueue().lock.unlock();
}

void AfterForkInChild()
{
    // The parent's thread does not exist here, nor may its condition variables be used; the child
    // starts a thread of its own when it hands work over.
    Queue& q = TheQueue();
    q.thread = nullptr;
    q.idle = false;
    q.settling = 0;
    q.wake = new std::condition_variable;
    q.done = new std::condition_variable;
    q.lock.unlock();
}

// Called with the lock held.
bool StartCloser(Queue& q)
{
    static const bool hooked = []
    {
        // Its hooks run after these: the closer's last work may tell the store an inode.
        sidestore::HookProcess();
        std::atexit(StopAtExit);
        pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild);
        return true;
    }();
    (void)hooked;
    if (!q.thread && !q.stopping && !q.stopped)
    {
        try
        {
            q.thread = new std::thread(Run);
        }
        catch (const std::system_error&)
        {
            return false;
        }
    }
    return q.thread != nullptr;
}

// Does `work` on the calling thread.
void DoHere(Work work, const std::string& created)
{
    work.created = created;
    Do(work);
}

// `created` is copied into the ring slot's own buffer, which is used again and again.
void HandOver(const Work& work, const std::string& created)
{
    if (t_isCloser)
    {
        DoHere(work, created);
        return;
    }
    Queue& q = TheQueue();
    std::unique_lock lock(q.lock);
    if (!StartCloser(q))
    {
        // The process is ending (or no thread can be had): done here, after what was queued.
        if (q.thread)
        {
            AwaitAllDone(q, lock);
        }
        lock.unlock();
        DoHere(work, created);
        return;
    }
    while (q.count == kCapacity)
    {
        q.wake->notify_all();
        q.done->wait(lock);
    }
    Work& slot = q.ring[(q.head + q.count) % kCapacity];
    slot.fd = work.fd;
    slot.close = work.close;
    slot.times[0] = work.times[0];
    slot.times[1] = work.times[1];
    slot.created.assign(created);
    ++q.count;
    q.inFlight.fetch_add(1, std::memory_order_release);
    if ((q.idle && q.count == 1) || q.count == kWakeAt)
    {
        q.wake->notify_all();
    }
}

}  // namespace

void SetTimes(int fd, const timespec (&times)[2])
{
    Work work;
    work.fd = fd;
    work.times[0] = times[0];
    work.times[1] = times[1];
    HandOver(work, NoPath());
}

void Close(int fd)
{
    Work work;
    work.fd = fd;
    work.close = true;
    HandOver(work, NoPath());
}

void Close(int fd, const std::string& host, ino_t inode)
{
    if (inode != 0)
    {
        Close(fd);
        return;
    }
    Work work;
    work.fd = fd;
    work.close = true;
    HandOver(work, host);
}

bool Pending()
{
    return TheQueue().inFlight.load(std::memory_order_acquire) != 0;
}

void Settle()
{
    if (!Pending() || t_isCloser)
    {
        return;
    }
    Queue& q = TheQueue();
    std::unique_lock lock(q.lock);
    if (q.thread)
    {
        AwaitAllDone(q, lock);
    }
}

}  // namespace winplatform::closer
