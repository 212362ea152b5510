#pragma once
// Qt's posted-event queue is guarded by Qt's own futex-based locks, which ThreadSanitizer cannot
// see in a Qt that was not built with it: to it, an event made on a host thread and run on the Qt
// GUI thread looks unsynchronised. The hand-over through the queue is told to it here. Nothing in
// other builds.
#if defined(__SANITIZE_THREAD__)
#define QTHOST_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QTHOST_THREAD_SANITIZER 1
#endif
#endif

#if defined(QTHOST_THREAD_SANITIZER)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace qthost
{

// On the sending thread, just before the event is posted.
inline void HandOverEvent([[maybe_unused]] void* event)
{
#if defined(QTHOST_THREAD_SANITIZER)
    __tsan_release(event);
#endif
}

// On the receiving thread, before the event is read.
inline void TakeOverEvent([[maybe_unused]] void* event)
{
#if defined(QTHOST_THREAD_SANITIZER)
    __tsan_acquire(event);
#endif
}

}  // namespace qthost
