/*
 * Runs each WorkerEvt in customEvent and reports Show and Hide of filtered top-level widgets to
 * the callback, on which it holds a counted reference from constructor to destructor.
 */
#include "QtUIThreadWorker.h"

#include <QWidget>

#include "EventHandOver.h"
#include "WorkerEvents.h"

namespace qthost
{

QtUIThreadWorker::QtUIThreadWorker(IQtHostCallback* callback) : m_callback(callback)
{
    if (m_callback)
    {
        m_callback->AddRef();
    }
}

QtUIThreadWorker::~QtUIThreadWorker()
{
    if (m_callback)
    {
        m_callback->Release();
    }
}

void QtUIThreadWorker::customEvent(QEvent* event)
{
    TakeOverEvent(event);
    if (event->type() == WorkerEvt::kType)
    {
        if (auto* const work = dynamic_cast<WorkerEvt*>(event))
        {
            work->Run(*this);
            // Set before returning, because Qt deletes the posted event afterwards and its
            // destructor wakes the sender, which can then tell work that ran from work dropped
            // unrun.
            work->Completion()->MarkRan();
            return;
        }
    }
    QObject::customEvent(event);
}

bool QtUIThreadWorker::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_callback || !watched->isWidgetType())
    {
        return false;
    }
    auto* const widget = static_cast<QWidget*>(watched);
    const Qt::WindowType type = widget->windowType();
    const bool topLevel = !widget->parent() || (type & Qt::Window);
    if (!topLevel)
    {
        return false;
    }
    // Qt::Window is 1 and Qt::Dialog is 3, so a plain window gives 1 here and a dialog 3; Qt::Tool
    // (11) also gives 3 and counts as a dialog.
    const bool dialogType = (type & 3) == 3;
    if (event->type() == QEvent::Show)
    {
        const HWND window = reinterpret_cast<HWND>(widget->winId());
        if (dialogType)
        {
            m_callback->OnDialogShown(window);
        }
        else
        {
            m_callback->OnWindowShown(window);
        }
        widget->activateWindow();
        widget->raise();
    }
    else if (event->type() == QEvent::Hide)
    {
        m_callback->OnWindowHidden(dialogType ? TRUE : FALSE);
    }
    return false;
}

}  // namespace qthost
