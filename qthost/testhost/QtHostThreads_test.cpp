// Which thread Qt runs on, and work arriving from several host threads at once.
#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QRegularExpression>
#include <QThread>
#include <QWidget>

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

#include "HostFixture.h"

namespace qthosttest
{
namespace
{

QWidget* SlowWidget()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return new QWidget;
}

// Gone again before CreateWidget watches it.
QWidget* FleetingWidget()
{
    auto* const widget = SlowWidget();
    widget->deleteLater();
    return widget;
}

using Clock = std::chrono::steady_clock;

// Waits up to `seconds` for `done`; a call that never ends is left behind, as it cannot be ended.
bool EndsWithin(std::future<void>& done, int seconds)
{
    return done.wait_for(std::chrono::seconds(seconds)) == std::future_status::ready;
}

}  // namespace

TEST(QtHostThreads, HostThreadsTakingAndDroppingReferencesAtOnceStartAndStopCleanly)
{
    // Each round takes a reference, has work done on the Qt GUI thread and drops the reference,
    // so the object keeps shutting down and starting again under the other threads' feet; one
    // thread drops its references on the Qt GUI thread itself.
    TestHostCallback callback;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(1500);
    std::atomic<int> rounds{0};
    std::atomic<int> failures{0};
    const auto takeAndDrop = [&](bool dropOnQtThread)
    {
        while (Clock::now() < end)
        {
            IQtHost2* host = nullptr;
            if (QtHostLibrary::Get().getQtHost(&host, &callback) != S_OK)
            {
                ++failures;
                continue;
            }
            QWidget* widget = nullptr;
            if (dropOnQtThread && host->CreateWidget(&FleetingWidget, &widget) != S_OK)
            {
                ++failures;
            }
            BOOL onQtThread = TRUE;
            if (host->IsQtGUIThread(&onQtThread) != S_OK || onQtThread)
            {
                ++failures;
            }
            if (dropOnQtThread)
            {
                CreateWith(
                    host,
                    [host]
                    {
                        host->Release();
                        return nullptr;
                    },
                    &widget);
            }
            else
            {
                host->Release();
            }
            ++rounds;
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back(takeAndDrop, t == 3);
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    EXPECT_EQ(0, failures.load());
    EXPECT_GT(rounds.load(), 4);

    // One more start and a shutdown from here: afterwards nothing of Qt is left, and every
    // reference to the host object was given back.
    IQtHost2* host = nullptr;
    ASSERT_EQ(S_OK, QtHostLibrary::Get().getQtHost(&host, &callback));
    EXPECT_EQ(1u, host->Release());
    EXPECT_EQ(nullptr, QCoreApplication::instance());
    EXPECT_EQ(1u, callback.References());
}

TEST_F(HostTest, ARestartRunsQtOnTheThreadItRanOnBefore)
{
    DWORD first = 0;
    RunOnQtGUIThread(host, [&first] { first = ThreadId(); });
    ReleaseHost();

    const StderrCapture errors;
    ASSERT_EQ(S_OK, QtHostLibrary::Get().getQtHost(&host, &callback));
    DWORD second = 0;
    QWidget* widget = nullptr;
    ASSERT_EQ(S_OK, CreateWith(
                        host,
                        [&second]
                        {
                            second = ThreadId();
                            return new QWidget;
                        },
                        &widget));
    RunOnQtGUIThread(host, [widget] { delete widget; });
    EXPECT_EQ(first, second);
    // Qt binds its plug-ins' objects to the thread that loaded them; another thread would get
    // them only with Qt's complaint.
    EXPECT_THAT(errors.Text(), testing::Not(testing::HasSubstr("moveToThread")));
}

namespace
{

// The host's UI thread asks for Qt on itself and pumps it, while another thread drops the last
// reference. With `throughQtHost` it pumps through ProcessQtEvents, waiting for events; otherwise
// it pumps Qt on its own until the release is done, then calls ProcessQtEvents once.
void ReleaseOnAnotherThreadWhileTheUIThreadPumps(bool throughQtHost)
{
    TestHostCallback callback;
    callback.useCallingThread = 1;
    std::atomic<IQtHost2*> shared{nullptr};
    std::atomic<bool> released{false};
    std::atomic<DWORD> uiThread{0};
    std::atomic<DWORD> applicationEndedOn{0};
    std::thread ui(
        [&]
        {
            uiThread = ThreadId();
            IQtHost2* host = nullptr;
            if (QtHostLibrary::Get().getQtHost(&host, &callback) != S_OK)
            {
                return;
            }
            QObject::connect(QCoreApplication::instance(), &QObject::destroyed,
                             [&applicationEndedOn] { applicationEndedOn = ThreadId(); });
            shared = host;
            while (!throughQtHost && !released.load())
            {
                QCoreApplication::processEvents();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            while (QCoreApplication::instance())
            {
                host->ProcessQtEvents(TRUE);
            }
        });
    while (!shared.load())
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::future<void> release =
        std::async(std::launch::async, [host = shared.load()] { EXPECT_EQ(1u, host->Release()); });
    if (!EndsWithin(release, 10))
    {
        ui.detach();
        FAIL() << "the release waits for the UI thread for ever";
    }
    released = true;
    ui.join();
    EXPECT_EQ(uiThread.load(), applicationEndedOn.load());
    EXPECT_EQ(1u, callback.References());
}

}  // namespace

TEST(QtHostThreads, ALastReleaseOnAnotherThreadLeavesTheShutdownToAWaitingUIThread)
{
    ReleaseOnAnotherThreadWhileTheUIThreadPumps(true);
}

TEST(QtHostThreads, ALastReleaseOnAnotherThreadLeavesTheShutdownToAUIThreadPumpingQtItself)
{
    ReleaseOnAnotherThreadWhileTheUIThreadPumps(false);
}

TEST(QtHostThreads, WakeQtGUIThreadEndsTheUIThreadsWaitForEvents)
{
    TestHostCallback callback;
    callback.useCallingThread = 1;
    std::atomic<IQtHost2*> shared{nullptr};
    std::atomic<int> waitsEnded{0};
    std::atomic<bool> stop{false};
    std::thread ui(
        [&]
        {
            IQtHost2* host = nullptr;
            if (QtHostLibrary::Get().getQtHost(&host, &callback) != S_OK)
            {
                return;
            }
            for (int pass = 0; pass < 100 && host->ProcessQtEvents(FALSE); ++pass)
            {
            }
            shared = host;
            while (!stop.load())
            {
                host->ProcessQtEvents(TRUE);
                ++waitsEnded;
            }
            host->Release();
        });
    while (!shared.load())
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    IQtHost2* const host = shared.load();
    // Nothing is posted to the UI thread: it waits until it is woken.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int before = waitsEnded.load();
    EXPECT_LE(before, 1);
    bool woke = false;
    for (const Clock::time_point end = Clock::now() + std::chrono::seconds(5); !woke && Clock::now() < end;)
    {
        host->WakeQtGUIThread();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        woke = waitsEnded.load() > before;
    }
    EXPECT_TRUE(woke);

    stop = true;
    RunOnQtGUIThread(host, [] {});  // posted work wakes it whatever WakeQtGUIThread did
    ui.join();
}

TEST_F(HostTest, CallsFromSeveralHostThreadsAtOnceAllComplete)
{
    constexpr int kThreads = 6;
    constexpr int kCalls = 40;
    std::atomic<int> succeeded{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back(
            [&]
            {
                std::vector<QWidget*> made;
                for (int i = 0; i < kCalls; ++i)
                {
                    QWidget* widget = nullptr;
                    // The native window exists already, so its id is only read here.
                    if (host->CreateWidget(&SlowWidget, &widget) == S_OK &&
                        host->GetWindowKind(reinterpret_cast<HWND>(widget->winId())) == 1)
                    {
                        ++succeeded;
                        made.push_back(widget);
                    }
                }
                RunOnQtGUIThread(host, [&made] { qDeleteAll(made); });
            });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    EXPECT_EQ(kThreads * kCalls, succeeded.load());
    EXPECT_GE(callback.WorkPosted(), kThreads * kCalls);
}

TEST_F(HostTest, ReleaseWhileWorkIsQueuedEndsEveryCallAndTheQtThread)
{
    std::atomic<bool> stop{false};
    std::atomic<int> calls{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back(
            [&, h = host]
            {
                while (!stop.load())
                {
                    QWidget* widget = nullptr;
                    const HRESULT hr = h->CreateWidget(&FleetingWidget, &widget);
                    EXPECT_TRUE(hr == S_OK || hr == E_FAIL);
                    ++calls;
                }
            });
    }
    while (calls.load() < 20)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto start = std::chrono::steady_clock::now();
    ReleaseHost();
    EXPECT_EQ(nullptr, QCoreApplication::instance());
    stop = true;
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(1u, callback.References());
}

TEST_F(HostTest, TheLastReleaseMayComeFromTheQtGUIThreadItself)
{
    QWidget* widget = nullptr;
    IQtHost2* const released = host;
    host = nullptr;
    CreateWith(
        released,
        [released]
        {
            released->Release();
            return nullptr;
        },
        &widget);
    // The Qt GUI thread ends on its own once the factory is done; a new start waits for that.
    ASSERT_EQ(S_OK, QtHostLibrary::Get().getQtHost(&host, &callback));
    EXPECT_EQ(S_OK, CreateWith(
                        host, [] { return new QWidget; }, &widget));
    RunOnQtGUIThread(host, [widget] { delete widget; });
    ReleaseHost();
    EXPECT_EQ(1u, callback.References());
}

// The child exits holding the object on purpose, so a leak checker fails it: not run under sanitizers.
TEST(QtHostThreadsNoSanitizer, ProcessExitWithTheObjectStillHeldEndsTheQtThreadCleanly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static TestHostCallback callback;
            IQtHost2* host = nullptr;
            QtHostLibrary::Get().getQtHost(&host, &callback);
            QWidget* widget = nullptr;
            CreateWith(
                host, [] { return new QWidget; }, &widget);
            std::exit(7);
        },
        testing::ExitedWithCode(7), "");
}

TEST(QtHostThreads, ProcessExitRightAfterALastReleaseOnTheQtGUIThreadIsClean)
{
    // The Qt GUI thread is still ending its application while statics are destroyed.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static TestHostCallback callback;
            IQtHost2* host = nullptr;
            QtHostLibrary::Get().getQtHost(&host, &callback);
            QWidget* widget = nullptr;
            CreateWith(
                host,
                [host]
                {
                    host->Release();
                    return nullptr;
                },
                &widget);
            std::exit(7);
        },
        testing::ExitedWithCode(7), "");
}

TEST(QtHostThreads, AnExistingApplicationIsUsedAsItIs)
{
    int argc = 0;
    auto* const application = new QApplication(argc, nullptr);
    TestHostCallback callback;
    IQtHost2* host = nullptr;
    ASSERT_EQ(S_OK, QtHostLibrary::Get().getQtHost(&host, &callback));
    EXPECT_EQ(application, QCoreApplication::instance());

    DWORD factoryThread = 0;
    QWidget* widget = nullptr;
    ASSERT_EQ(S_OK, CreateWith(
                        host,
                        [&]
                        {
                            factoryThread = ThreadId();
                            return new QWidget;
                        },
                        &widget));
    EXPECT_EQ(ThreadId(), factoryThread);
    // Loader UI thread and Qt GUI thread are one: never "the Qt GUI thread" for the run-time.
    BOOL onGui = TRUE;
    host->IsQtGUIThread(&onGui);
    EXPECT_FALSE(onGui);
    delete widget;

    host->Release();
    EXPECT_EQ(application, QCoreApplication::instance());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete application;
}

TEST(QtHostThreads, TheHostCanAskForQtOnItsOwnUIThread)
{
    TestHostCallback callback;
    callback.useCallingThread = 1;
    std::atomic<IQtHost2*> shared{nullptr};
    std::atomic<bool> stop{false};
    DWORD uiThread = 0;
    HRESULT hooks = E_FAIL;
    bool appOnUiThread = false;
    bool wakeSlotFound = false;

    // The run-time's UI thread: starts QtHost, then pumps Qt as its message loop would.
    std::thread ui(
        [&]
        {
            uiThread = ThreadId();
            IQtHost2* host = nullptr;
            ASSERT_EQ(S_OK, QtHostLibrary::Get().getQtHost(&host, &callback));
            appOnUiThread = QCoreApplication::instance() &&
                            QCoreApplication::instance()->thread() == QThread::currentThread();
            wakeSlotFound = !QAbstractEventDispatcher::instance()
                                 ->findChildren<QObject*>(QRegularExpression("^QtUIThreadWakeSlot_"))
                                 .isEmpty();
            hooks = host->SetEventHooks(nullptr, nullptr);
            shared = host;
            while (!stop.load())
            {
                host->ProcessQtEvents(TRUE);
            }
            host->Release();
            EXPECT_EQ(nullptr, QCoreApplication::instance());
        });
    while (!shared.load())
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    IQtHost2* const host = shared.load();
    EXPECT_TRUE(appOnUiThread);
    EXPECT_TRUE(wakeSlotFound);
    EXPECT_EQ(S_OK, hooks);
    callback.workPostedAction = [host] { host->WakeQtGUIThread(); };

    // Another host thread's work reaches the UI thread through its pump.
    DWORD factoryThread = 0;
    QWidget* widget = nullptr;
    ASSERT_EQ(S_OK, CreateWith(
                        host,
                        [&]
                        {
                            factoryThread = ThreadId();
                            return new QWidget;
                        },
                        &widget));
    EXPECT_EQ(uiThread, factoryThread);
    EXPECT_GE(callback.WorkPosted(), 1);
    RunOnQtGUIThread(host, [widget] { delete widget; });

    callback.workPostedAction = nullptr;
    stop = true;
    host->WakeQtGUIThread();
    RunOnQtGUIThread(host, [] {});  // wakes the pump even if it went back to sleep
    ui.join();
}

}  // namespace qthosttest
