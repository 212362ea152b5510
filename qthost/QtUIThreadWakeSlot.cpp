/*
 * Mirrors an event dispatcher's sleeping state in an atomic flag, set and cleared by the
 * dispatcher's own signals, so that WakeIfBlocking can skip wakeUp while the flag is clear.
 */
#include "QtUIThreadWakeSlot.h"

#include <QAbstractEventDispatcher>

namespace qthost
{

QtUIThreadWakeSlot* QtUIThreadWakeSlot::ForCurrentThread()
{
    QAbstractEventDispatcher* const dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher)
    {
        return nullptr;
    }
    // A second call on the same thread finds the slot by this name, so the signals are connected
    // once per dispatcher.
    const QString name = QStringLiteral("QtUIThreadWakeSlot_%1").arg(reinterpret_cast<quintptr>(dispatcher));
    if (auto* const existing = dispatcher->findChild<QtUIThreadWakeSlot*>(name, Qt::FindDirectChildrenOnly))
    {
        return existing;
    }
    // Parented to the dispatcher, the slot is deleted with it.
    auto* const slot = new QtUIThreadWakeSlot(dispatcher);
    slot->setObjectName(name);
    connect(dispatcher, SIGNAL(aboutToBlock()), slot, SLOT(AppBlocking()));
    connect(dispatcher, SIGNAL(awake()), slot, SLOT(AppWakingUp()));
    return slot;
}

QtUIThreadWakeSlot::QtUIThreadWakeSlot(QAbstractEventDispatcher* dispatcher)
    : QObject(dispatcher), m_dispatcher(dispatcher)
{
}

void QtUIThreadWakeSlot::WakeIfBlocking()
{
    if (m_blocking.load())
    {
        m_dispatcher->wakeUp();
    }
}

void QtUIThreadWakeSlot::AppBlocking()
{
    m_blocking.store(true);
}

void QtUIThreadWakeSlot::AppWakingUp()
{
    m_blocking.store(false);
}

}  // namespace qthost
