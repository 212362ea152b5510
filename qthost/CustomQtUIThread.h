#pragma once
// The Qt GUI thread that qthost starts itself when the process has no Qt application. It is a
// plain thread, not a QThread: a thread that touches Qt before any other becomes Qt's main thread,
// which is what a Qt GUI thread inside a foreign process needs to be.
#include <condition_variable>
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

private:
    void Run();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    QApplication* m_application = nullptr;
    bool m_started = false;
    bool m_finished = false;
    std::thread m_thread;
};

}  // namespace qthost
