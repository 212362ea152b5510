#include "CustomQtUIThread.h"

#include <QApplication>
#include <QMetaObject>
#include <QThread>

#include <pthread.h>

#include <chrono>

#include "QtMainThread.h"
#include "QtUIThreadWorker.h"

namespace qthost
{
namespace
{

thread_local bool tOwnThread = false;

// The process's thread; replaced only when one had to be terminated. Never freed: a thread that
// outlives its object, at process exit or after termination, would touch freed memory.
std::mutex gProcessThreadMutex;
CustomQtUIThread* gProcessThread = nullptr;

}  // namespace

CustomQtUIThread::CustomQtUIThread() : m_thread([this] { Run(); }), m_id(m_thread.get_id()) {}

CustomQtUIThread::Started CustomQtUIThread::StartApplication(int milliseconds)
{
    std::lock_guard processLock(gProcessThreadMutex);
    for (;;)
    {
        if (!gProcessThread)
        {
            gProcessThread = new CustomQtUIThread;
        }
        CustomQtUIThread& thread = *gProcessThread;
        std::unique_lock lock(thread.m_mutex);
        thread.m_destroyWanted = true;
        thread.m_changed.notify_all();
        if (!thread.m_changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                       [&thread] { return !thread.m_busy || thread.m_ended; }))
        {
            lock.unlock();
            thread.Terminate();
            continue;
        }
        if (thread.m_ended)
        {
            gProcessThread = nullptr;  // ended at exit or terminated: it stays as it is
            continue;
        }
        thread.m_busy = true;
        thread.m_destroyWanted = false;
        thread.m_startWanted = true;
        thread.m_changed.notify_all();
        thread.m_changed.wait(lock, [&thread] { return thread.m_application || thread.m_ended; });
        if (thread.m_application)
        {
            return {&thread, thread.m_application};
        }
    }
}

void CustomQtUIThread::WaitForPreviousApplication(int milliseconds)
{
    std::lock_guard processLock(gProcessThreadMutex);
    if (gProcessThread && !gProcessThread->WaitForIdle(milliseconds))
    {
        gProcessThread->Terminate();
    }
}

bool CustomQtUIThread::IsOwnThread()
{
    return tOwnThread;
}

void CustomQtUIThread::Run()
{
    tOwnThread = true;
    pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
    std::unique_lock lock(m_mutex);
    for (;;)
    {
        m_changed.wait(lock, [this] { return m_startWanted || m_quit; });
        if (m_quit)
        {
            break;
        }
        m_startWanted = false;
        RunApplication(lock);
        if (m_abandon)
        {
            break;
        }
    }
    m_ended = true;
    // Notified under the lock: a waiter that gives up at exit must not see the variable vanish
    // while it is being notified (it never does vanish, but the lock keeps that from mattering).
    m_changed.notify_all();
}

void CustomQtUIThread::RunApplication(std::unique_lock<std::mutex>& lock)
{
    lock.unlock();
    MakeCurrentThreadQtMainThread();
    static int argc = 0;
    auto* const application = new QApplication(argc, nullptr);
    QApplication::setQuitOnLastWindowClosed(false);
    lock.lock();
    m_application = application;
    m_changed.notify_all();
    const bool run = !m_abandon;
    lock.unlock();

    if (run)
    {
        application->exec();
    }

    lock.lock();
    m_application = nullptr;
    if (m_abandon)
    {
        return;
    }
    lock.unlock();
    // The workers belong to this thread's object; end them here, on their own thread, so that
    // work still queued for them is dropped (and its senders released).
    for (QtUIThreadWorker* const worker :
         QThread::currentThread()->findChildren<QtUIThreadWorker*>(QString(), Qt::FindDirectChildrenOnly))
    {
        delete worker;
    }
    lock.lock();
    // The application itself is destroyed only while someone waits for that: after a shutdown on
    // this thread nobody does, and the process may already be destroying the statics Qt needs.
    m_changed.wait(lock, [this] { return m_destroyWanted || m_abandon; });
    if (m_abandon)
    {
        return;
    }
    lock.unlock();
    delete application;
    lock.lock();
    m_destroyWanted = false;
    m_busy = false;
    m_changed.notify_all();
}

void CustomQtUIThread::RequestExit()
{
    std::lock_guard lock(m_mutex);
    if (m_application)
    {
        // Queued, so the exit happens on the application's own thread and ends every loop it runs.
        QMetaObject::invokeMethod(
            m_application, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    }
}

bool CustomQtUIThread::WaitForIdle(int milliseconds)
{
    std::unique_lock lock(m_mutex);
    m_destroyWanted = true;
    m_changed.notify_all();
    return m_changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                              [this] { return !m_busy || m_ended; });
}

void CustomQtUIThread::Terminate()
{
    std::lock_guard lock(m_mutex);
    if (!m_ended)
    {
        pthread_cancel(m_thread.native_handle());
        m_thread.detach();
        m_ended = true;
    }
}

void CustomQtUIThread::EndAtExit(int milliseconds)
{
    if (IsCurrentThread())
    {
        return;
    }
    {
        std::unique_lock lock(m_mutex);
        if (m_ended)
        {
            return;
        }
        m_abandon = true;
        m_quit = true;
        m_changed.notify_all();
        if (m_application)
        {
            QMetaObject::invokeMethod(
                m_application, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
        }
        if (!m_changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_ended; }))
        {
            // Still running Qt code: it is cut off rather than left to run into freed statics.
            pthread_cancel(m_thread.native_handle());
            m_thread.detach();
            return;
        }
    }
    m_thread.join();
}

void CustomQtUIThread::EndProcessThreadAtExit(int milliseconds)
{
    CustomQtUIThread* thread = nullptr;
    {
        std::lock_guard lock(gProcessThreadMutex);
        thread = gProcessThread;
    }
    if (thread)
    {
        thread->EndAtExit(milliseconds);
    }
}

}  // namespace qthost
