#pragma once
// What the renderer's tests share: windows on a thread of their own that pumps as a program does,
// and a record of the messages a window procedure saw.
#include <windows.h>

#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "qtview/Renderer.h"
#include "user/SentMessages.h"

namespace zt::qtview::testing
{

struct Seen
{
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const Seen& other) const
    {
        return message == other.message && wParam == other.wParam && lParam == other.lParam;
    }
};

// Messages a procedure saw, for checking from the test's thread.
class MessageLog
{
public:
    void Add(UINT message, WPARAM wParam, LPARAM lParam)
    {
        std::lock_guard guard(m_lock);
        m_seen.push_back({message, wParam, lParam});
    }
    // The messages among `wanted`, in order.
    std::vector<Seen> Of(std::initializer_list<UINT> wanted) const
    {
        std::lock_guard guard(m_lock);
        std::vector<Seen> out;
        for (const Seen& seen : m_seen)
        {
            for (const UINT message : wanted)
            {
                if (seen.message == message)
                {
                    out.push_back(seen);
                }
            }
        }
        return out;
    }
    void Clear()
    {
        std::lock_guard guard(m_lock);
        m_seen.clear();
    }

private:
    mutable std::mutex m_lock;
    std::vector<Seen> m_seen;
};

// A thread that makes windows with `create` and pumps (TranslateMessage, DispatchMessage) until it
// is told to end; the windows it still has go with it.
class WindowThread
{
public:
    explicit WindowThread(std::function<HWND()> create)
    {
        std::promise<HWND> made;
        auto future = made.get_future();
        m_thread = std::thread(
            [&made, create = std::move(create), this]
            {
                m_threadId = GetCurrentThreadId();
                made.set_value(create());
                MSG message;
                while (GetMessageW(&message, nullptr, 0, 0) > 0)
                {
                    TranslateMessage(&message);
                    DispatchMessageW(&message);
                }
            });
        m_window = future.get();
    }
    ~WindowThread() { End(); }
    HWND Window() const { return m_window; }
    // Runs `work` on the thread (as a sent message is served there) and waits.
    void Run(std::function<void()> work) { winplatform::RunOnWindowThread(m_window, std::move(work)); }
    // Destroys the window on its thread, so its controls free what they hold (a thread that ends
    // takes its windows without WM_DESTROY).
    void DestroyWindowFirst()
    {
        const HWND window = m_window;
        Run([window] { DestroyWindow(window); });
    }
    void End()
    {
        if (m_thread.joinable())
        {
            PostThreadMessageW(m_threadId, WM_QUIT, 0, 0);
            m_thread.join();
        }
    }

private:
    std::thread m_thread;
    DWORD m_threadId = 0;
    HWND m_window = nullptr;
};

// Runs `work` on the renderer's thread with the window's widget (null when there is none).
template <class F>
auto WithMirror(HWND window, F work)
{
    using Result = decltype(work(static_cast<QWidget*>(nullptr)));
    if constexpr (std::is_void_v<Result>)
    {
        RunOnRendererThread([&] { work(MirrorOf(window)); });
    }
    else
    {
        Result result{};
        RunOnRendererThread([&] { result = work(MirrorOf(window)); });
        return result;
    }
}

// The windows go on their thread before it ends.
struct WindowsGoFirst
{
    WindowThread& thread;
    ~WindowsGoFirst() { thread.DestroyWindowFirst(); }
};

}  // namespace zt::qtview::testing
