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

std::mutex gDetachedMutex;
std::condition_variable gDetachedEnded;
int gDetachedRunning = 0;

}  // namespace

CustomQtUIThread::CustomQtUIThread() : m_thread([this] { Run(); }) {}

CustomQtUIThread::~CustomQtUIThread()
{
    if (m_thread.joinable())
    {
        m_thread.join();
    }
}

void CustomQtUIThread::Run()
{
    pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
    MakeCurrentThreadQtMainThread();
    static int argc = 0;
    auto* const application = new QApplication(argc, nullptr);
    QApplication::setQuitOnLastWindowClosed(false);
    {
        std::lock_guard lock(m_mutex);
        m_application = application;
        m_started = true;
    }
    m_changed.notify_all();
    application->exec();
    {
        std::lock_guard lock(m_mutex);
        m_application = nullptr;
    }
    if (!m_abandon.load())
    {
        // The worker belongs to this thread's object; end it here, on its own thread, so that
        // work still queued for it is dropped (and its senders released) before Qt goes away.
        for (QtUIThreadWorker* const worker :
             QThread::currentThread()->findChildren<QtUIThreadWorker*>(QString(), Qt::FindDirectChildrenOnly))
        {
            delete worker;
        }
        delete application;
    }
    if (m_freeAtEnd)
    {
        delete this;
        {
            std::lock_guard lock(gDetachedMutex);
            --gDetachedRunning;
        }
        gDetachedEnded.notify_all();
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_finished = true;
    }
    m_changed.notify_all();
}

void CustomQtUIThread::EndDetached(std::unique_ptr<CustomQtUIThread> thread)
{
    thread->RequestExit();
    thread->m_freeAtEnd = true;
    {
        std::lock_guard lock(gDetachedMutex);
        ++gDetachedRunning;
    }
    thread->m_thread.detach();
    thread.release();
}

QApplication* CustomQtUIThread::WaitForApplication()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_started; });
    return m_application;
}

void CustomQtUIThread::Abandon()
{
    m_abandon.store(true);
    RequestExit();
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

void CustomQtUIThread::WaitForDetachedEnds(int milliseconds)
{
    std::unique_lock lock(gDetachedMutex);
    gDetachedEnded.wait_for(lock, std::chrono::milliseconds(milliseconds),
                            [] { return gDetachedRunning == 0; });
}

bool CustomQtUIThread::WaitForEnd(int milliseconds)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_finished; });
}

void CustomQtUIThread::Terminate()
{
    if (m_thread.joinable())
    {
        pthread_cancel(m_thread.native_handle());
    }
}

void CustomQtUIThread::Detach()
{
    if (m_thread.joinable())
    {
        m_thread.detach();
    }
}

}  // namespace qthost
