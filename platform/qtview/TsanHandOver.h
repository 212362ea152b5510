#pragma once
// Qt's posted-event queue is guarded by locks of a Qt not built with ThreadSanitizer, so TSan
// cannot see that work handed to the renderer's thread through it was handed over. The hand-over
// is told to it here; nothing in other builds.
#if defined(__SANITIZE_THREAD__)
#define ZT_QTVIEW_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZT_QTVIEW_TSAN 1
#endif
#endif

#if defined(ZT_QTVIEW_TSAN)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace zt::qtview
{

inline void HandOver([[maybe_unused]] void* token)
{
#if defined(ZT_QTVIEW_TSAN)
    __tsan_release(token);
#endif
}

inline void TakeOver([[maybe_unused]] void* token)
{
#if defined(ZT_QTVIEW_TSAN)
    __tsan_acquire(token);
#endif
}

}  // namespace zt::qtview
