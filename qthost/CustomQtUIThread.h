#pragma once
// The Qt GUI thread that qthost starts itself when the process has no Qt application: Qt's main
// thread while it runs. A plain thread rather than a QThread, so Qt sees it as the adopted main
// thread it would be in a Qt program.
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
