#include "qtview/RendererThread.h"

#include <QtCore/private/qcoreapplication_p.h>

#include <QApplication>
#include <QEvent>
#include <QPixmapCache>
#include <QThread>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "qtview/TsanHandOver.h"

namespace zt::qtview
{

namespace
{

// Runs the queued work whenever Qt delivers it anything; the events themselves carry nothing.
class Dispatcher final : public QObject
{
public:
    bool event(QEvent*) override;
};

struct ThreadState
{
    std::mutex lock;
    std::condition_variable changed;
    enum class Phase
    {
        NotStarted,
        Starting,
        Running,
        Stopped
    } phase = Phase::NotStarted;
    std::thread thread;
    std::thread::id id;
    Dispatcher* dispatcher = nullptr;
    std::deque<std::function<void()>> work;
    bool wakePosted = false;
    std::function<void()> stopping;
    bool atExit = false;
    Dispatcher* leftAtExit = nullptr;  // kept with what Qt owns for the ending process
};

// Never freed: threads may still hand work over while the process ends.
ThreadState& State()
{
    static auto* state = new ThreadState;
    return *state;
}

void RunQueuedWork()
{
    ThreadState& state = State();
    for (;;)
    {
        std::deque<std::function<void()>> batch;
        {
            std::lock_guard guard(state.lock);
            batch.swap(state.work);
            state.wakePosted = false;
        }
        if (batch.empty())
        {
            return;
        }
        for (auto& work : batch)
        {
            work();
        }
    }
}

bool Dispatcher::event(QEvent*)
{
    TakeOver(this);
    RunQueuedWork();
    return true;
}

void Run(std::function<void()> started)
{
    ThreadState& state = State();
    // Qt keeps application-wide filtering and its main-thread checks on its main thread; the
    // renderer's thread is where the application lives, so it is that thread.
    QCoreApplicationPrivate::theMainThread.storeRelease(QThread::currentThread());
    static int argc = 1;
    static char name[] = "zt-renderer";
    static char* argv[] = {name, nullptr};
    auto* application = new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    auto* dispatcher = new Dispatcher;
    started();
    {
        std::lock_guard guard(state.lock);
        state.dispatcher = dispatcher;
        state.phase = ThreadState::Phase::Running;
        state.changed.notify_all();
    }
    application->exec();
    std::function<void()> stopping;
    bool atExit = false;
    {
        std::lock_guard guard(state.lock);
        state.phase = ThreadState::Phase::Stopped;
        state.dispatcher = nullptr;
        stopping = std::move(state.stopping);
        atExit = state.atExit;
        if (atExit)
        {
            state.leftAtExit = dispatcher;
        }
    }
    if (atExit)
    {
        // What Qt owns is left to the ending process, which destroys its statics on the main
        // thread. The pixmap cache's flush timer runs on this thread, and a timer can only be
        // stopped on its own thread, so the cache is emptied (its timer stopped) here.
        QPixmapCache::clear();
        return;
    }
    RunQueuedWork();
    if (stopping)
    {
        stopping();
    }
    delete dispatcher;
    delete application;
}

}  // namespace

bool StartRendererThread(std::function<void()> started, std::function<void()> stopping)
{
    ThreadState& state = State();
    std::unique_lock guard(state.lock);
    if (state.phase != ThreadState::Phase::NotStarted || QCoreApplication::instance())
    {
        return false;
    }
    state.phase = ThreadState::Phase::Starting;
    state.stopping = std::move(stopping);
    state.thread = std::thread(Run, std::move(started));
    state.id = state.thread.get_id();
    state.changed.wait(guard, [&] { return state.phase != ThreadState::Phase::Starting; });
    return state.phase == ThreadState::Phase::Running;
}

bool RendererThreadRuns()
{
    std::lock_guard guard(State().lock);
    return State().phase == ThreadState::Phase::Running;
}

bool OnRendererThread()
{
    std::lock_guard guard(State().lock);
    return State().phase != ThreadState::Phase::NotStarted && std::this_thread::get_id() == State().id;
}

bool PostToRendererThread(std::function<void()> work)
{
    ThreadState& state = State();
    std::lock_guard guard(state.lock);
    if (state.phase != ThreadState::Phase::Running)
    {
        return false;
    }
    state.work.push_back(std::move(work));
    if (!state.wakePosted)
    {
        state.wakePosted = true;
        HandOver(state.dispatcher);
        QCoreApplication::postEvent(state.dispatcher, new QEvent(QEvent::User));
    }
    return true;
}

bool RunOnRendererThread(std::function<void()> work)
{
    if (OnRendererThread())
    {
        work();
        return true;
    }
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    if (!PostToRendererThread(
            [work = std::move(work), done]
            {
                work();
                done->set_value();
            }))
    {
        return false;
    }
    future.wait();
    return true;
}

void StopRendererThread(bool atExit)
{
    ThreadState& state = State();
    {
        std::lock_guard guard(state.lock);
        if (state.phase != ThreadState::Phase::Running)
        {
            return;
        }
        state.atExit = atExit;
        if (std::this_thread::get_id() == state.id)
        {
            QCoreApplication::exit(0);  // the loop ends; nobody waits for the thread here
            return;
        }
        // Queued, so the loop ends on its own thread after the work handed over before.
        state.work.push_back([] { QCoreApplication::exit(0); });
        if (!state.wakePosted)
        {
            state.wakePosted = true;
            HandOver(state.dispatcher);
            QCoreApplication::postEvent(state.dispatcher, new QEvent(QEvent::User));
        }
    }
    state.thread.join();
}

}  // namespace zt::qtview
