#pragma once
// The Qt GUI thread that qthost starts itself when the process has no Qt application: Qt's main
// thread while it runs. A plain thread rather than a QThread, so Qt sees it as the adopted main
// thread it would be in a Qt program.
//
// One such thread serves the whole process: each start of QtHost has it create an application and
// run its loop, each shutdown ends that loop and destroys the application, and the thread then
// waits for the next start. Qt binds the objects of the plug-ins it loads (the platform's among
// them) to the thread that first loaded them and never lets another thread take them over, so a
// later application must run on that same thread.
#include <condition_variable>
#include <mutex>
#include <thread>

class QApplication;

namespace qthost
{

class CustomQtUIThread
{
public:
    struct Started
    {
        CustomQtUIThread* thread;
        QApplication* application;
    };
    // Has the process's thread create a new application, once the previous one is gone. A thread
    // that has not ended its previous application within `milliseconds` is terminated and a new
    // thread takes its place.
    static Started StartApplication(int milliseconds);

    // Waits until the process's thread (if any) has destroyed its application: one that ends
    // after a shutdown on its own thread still exists for a while, and must not be taken for an
    // application of the host's. A thread that does not finish within `milliseconds` is
    // terminated.
    static void WaitForPreviousApplication(int milliseconds);

    // True on a thread of this kind (the current one, or one that was replaced).
    static bool IsOwnThread();
    bool IsCurrentThread() const { return std::this_thread::get_id() == m_id; }

    // Asks the application's event loop to end with 0; the thread then destroys the workers that
    // belong to it, and the application once someone waits for that (WaitForIdle).
    void RequestExit();
    // Has the ended application destroyed; true when that was done within `milliseconds`.
    bool WaitForIdle(int milliseconds);
    // Ends a thread that did not end its application when asked; the next start makes a new one.
    void Terminate();
    // At process exit: the loop ends but the application, its windows and the worker are left as
    // they are, since Qt's own statics may already be gone; only a thread still running Qt code
    // would do harm then. The thread then ends.
    void EndAtExit(int milliseconds);
    // At process exit: the process's thread, if there is one, ends as EndAtExit says.
    static void EndProcessThreadAtExit(int milliseconds);

private:
    CustomQtUIThread();
    ~CustomQtUIThread() = delete;  // lives as long as the process: its thread may still wait on it
    void Run();
    void RunApplication(std::unique_lock<std::mutex>& lock);

    std::mutex m_mutex;
    std::condition_variable m_changed;
    QApplication* m_application = nullptr;
    bool m_startWanted = false;
    bool m_destroyWanted = false;
    bool m_busy = false;  // from a start until its application is destroyed
    bool m_quit = false;
    bool m_abandon = false;
    bool m_ended = false;
    std::thread m_thread;
    const std::thread::id m_id;
};

}  // namespace qthost
