#pragma once
// Work that must run on the Qt GUI thread travels there as a WorkerEvt posted to the worker. The
// sender waits until the event is gone: run and deleted, or deleted unrun because the Qt GUI
// thread ended first. Completion is therefore signalled by the event's destructor, never by the
// run, so a sender can neither miss the end of its work nor be woken while the event still writes
// to the sender's outputs.
#include <QEvent>
#include <QFileInfo>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <mutex>

#include "QtHostInterfaces.h"

class QAbstractEventDispatcher;

namespace qthost
{

class QtUIThreadWorker;
class QtUIThreadWakeSlot;

// What the sender waits on. Shared, so whichever of sender and event ends last frees it.
class WorkCompletion
{
public:
    // The sender's event dispatcher, woken when the work completes; null once the sender left.
    void SetWaiter(QAbstractEventDispatcher* waiter);
    // True once the event is gone; clears the waiter at the same moment.
    bool TakeDone();
    bool Ran() const;

    void MarkRan();
    void Complete();

private:
    mutable std::mutex m_mutex;
    bool m_done = false;
    bool m_ran = false;
    QAbstractEventDispatcher* m_waiter = nullptr;
};

class WorkerEvt : public QEvent
{
public:
    static constexpr QEvent::Type kType = static_cast<QEvent::Type>(1004);

    WorkerEvt();
    ~WorkerEvt() override;

    virtual void Run(QtUIThreadWorker& worker) = 0;

    const std::shared_ptr<WorkCompletion>& Completion() const { return m_completion; }

private:
    std::shared_ptr<WorkCompletion> m_completion;
};

class CreateWidgetEvt : public WorkerEvt
{
public:
    // The guard is made on the Qt GUI thread: only there may the widget's life be watched from.
    CreateWidgetEvt(QtWidgetFactory factory, QWidget** widget, QPointer<QWidget>* guard)
        : m_factory(factory), m_widget(widget), m_guard(guard)
    {
    }
    void Run(QtUIThreadWorker& worker) override;

private:
    QtWidgetFactory m_factory;
    QWidget** m_widget;
    QPointer<QWidget>* m_guard;
};

class SetAppIconEvt : public WorkerEvt
{
public:
    // From a file, or (empty path) from an image; the icon itself is made on the Qt GUI thread.
    SetAppIconEvt(QString path, QImage image) : m_path(std::move(path)), m_image(std::move(image)) {}
    void Run(QtUIThreadWorker& worker) override;

private:
    QString m_path;
    QImage m_image;
};

class InstallLocaleDataEvt : public WorkerEvt
{
public:
    InstallLocaleDataEvt(QObject* parent, QFileInfo file, bool* loaded)
        : m_parent(parent), m_file(std::move(file)), m_loaded(loaded)
    {
    }
    void Run(QtUIThreadWorker& worker) override;

private:
    QObject* m_parent;
    QFileInfo m_file;
    bool* m_loaded;
};

class EstablishEventPumpConnectionsEvt : public WorkerEvt
{
public:
    explicit EstablishEventPumpConnectionsEvt(QtUIThreadWakeSlot** slot) : m_slot(slot) {}
    void Run(QtUIThreadWorker& worker) override;

private:
    QtUIThreadWakeSlot** m_slot;
};

class GetGUIThreadIdEvt : public WorkerEvt
{
public:
    explicit GetGUIThreadIdEvt(DWORD* threadId) : m_threadId(threadId) {}
    void Run(QtUIThreadWorker& worker) override;

private:
    DWORD* m_threadId;
};

class Q_ASSERTMsgHandlerEvt : public WorkerEvt
{
public:
    explicit Q_ASSERTMsgHandlerEvt(QString text) : m_text(std::move(text)) {}
    void Run(QtUIThreadWorker& worker) override;

private:
    QString m_text;
};

class InstallEventFilterEvt : public WorkerEvt
{
public:
    // The worker that runs it becomes the widget's filter.
    explicit InstallEventFilterEvt(QPointer<QWidget> widget) : m_widget(std::move(widget)) {}
    void Run(QtUIThreadWorker& worker) override;

private:
    // The widget may be gone before this runs (a factory's deleteLater, say).
    QPointer<QWidget> m_widget;
};

// Our own housekeeping on the Qt GUI thread (filters, window look-ups, translator removal).
class CallEvt : public WorkerEvt
{
public:
    explicit CallEvt(std::function<void()> call) : m_call(std::move(call)) {}
    void Run(QtUIThreadWorker& worker) override;

private:
    std::function<void()> m_call;
};

}  // namespace qthost
