#pragma once
// Follows whether an event dispatcher is blocked waiting, so a waker from another thread only wakes
// it when it really sleeps. A child of the dispatcher, found again by name on a later start-up.
#include <QObject>

#include <atomic>

class QAbstractEventDispatcher;

namespace qthost
{

class QtUIThreadWakeSlot : public QObject
{
    Q_OBJECT

public:
    // Finds or creates the wake slot of the calling thread's event dispatcher.
    static QtUIThreadWakeSlot* ForCurrentThread();

    bool Blocking() const { return m_blocking.load(); }
    // Wakes the dispatcher when it is blocked waiting; callable from any thread.
    void WakeIfBlocking();

public slots:
    void AppBlocking();
    void AppWakingUp();

private:
    explicit QtUIThreadWakeSlot(QAbstractEventDispatcher* dispatcher);

    QAbstractEventDispatcher* m_dispatcher;
    std::atomic<bool> m_blocking{false};
};

}  // namespace qthost
