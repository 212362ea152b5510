#pragma once
// The Qt GUI thread that qthost starts itself when the process has no Qt application: Qt's main
// thread while it runs. A plain thread rather than a QThread, so Qt sees it as the adopted main
// thread it would be in a Qt program.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class QApplication;

namespace qthost
{

class CustomQtUIThread
{
public:
    CustomQtUIThread();
    ~CustomQtUIThread();
    CustomQtUIThread(const CustomQtUIThread&) = delete;
    CustomQtUIThread& operator=(const CustomQtUIThread&) = delete;

    // Blocks until the thread's application exists.
    QApplication* WaitForApplication();
    // Asks the application's event loop to end with 0; the thread then destroys the application.
    void RequestExit();
    // True when the thread ended within `milliseconds`.
    bool WaitForEnd(int milliseconds);
    // Ends a thread that did not end when asked.
    void Terminate();
    // At process exit: the loop ends but the application, its windows and the worker are left as
    // they are, since Qt's own statics may already be gone; only a thread still running Qt code
    // would do harm then.
    void Abandon();
    void Detach();

    bool IsCurrentThread() const { return std::this_thread::get_id() == m_thread.get_id(); }
    // For an exit asked on the thread itself, which cannot wait for its own end: the thread ends
    // after the work in hand and frees its record then.
    static void EndDetached(std::unique_ptr<CustomQtUIThread> thread);
    // Waits (at most `milliseconds`) until threads ending detached have destroyed their
    // applications: a new application must not meet the remains of the old one.
    static void WaitForDetachedEnds(int milliseconds);

private:
    void Run();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    QApplication* m_application = nullptr;
    bool m_started = false;
    bool m_finished = false;
    bool m_freeAtEnd = false;  // only touched on the thread itself
    std::atomic<bool> m_abandon{false};
    std::thread m_thread;
};

}  // namespace qthost
