#include "WorkerEvents.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QLayout>
#include <QMessageBox>
#include <QPixmap>
#include <QShowEvent>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

#include "LocaleData.h"
#include "QtUIThreadWakeSlot.h"
#include "QtUIThreadWorker.h"
#include "ThreadIdentity.h"

namespace qthost
{

void WorkCompletion::SetWaiter(QAbstractEventDispatcher* waiter)
{
    std::lock_guard lock(m_mutex);
    m_waiter = waiter;
}

bool WorkCompletion::TakeDone()
{
    std::lock_guard lock(m_mutex);
    if (m_done)
    {
        m_waiter = nullptr;
    }
    return m_done;
}

bool WorkCompletion::Ran() const
{
    std::lock_guard lock(m_mutex);
    return m_ran;
}

void WorkCompletion::MarkRan()
{
    std::lock_guard lock(m_mutex);
    m_ran = true;
}

void WorkCompletion::Complete()
{
    // The waiter is woken under the lock: the sender clears it under the same lock before it
    // returns, so its dispatcher is alive here.
    std::lock_guard lock(m_mutex);
    m_done = true;
    if (m_waiter)
    {
        m_waiter->wakeUp();
    }
}

WorkerEvt::WorkerEvt() : QEvent(kType), m_completion(std::make_shared<WorkCompletion>()) {}

WorkerEvt::~WorkerEvt()
{
    m_completion->Complete();
}

void CreateWidgetEvt::Run(QtUIThreadWorker&)
{
    QWidget* const widget = m_factory();
    *m_widget = widget;
    *m_guard = widget;
    if (widget)
    {
        widget->winId();
    }
}

void SetAppIconEvt::Run(QtUIThreadWorker&)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    {
        return;  // a core application has no windows to give an icon
    }
    QApplication::setWindowIcon(m_path.isEmpty() ? QIcon(QPixmap::fromImage(m_image)) : QIcon(m_path));
}

void InstallLocaleDataEvt::Run(QtUIThreadWorker&)
{
    QObject* const parent = m_parent ? m_parent : QCoreApplication::instance();
    auto* const translator = new QTranslator(parent);
    *m_loaded = translator->load(m_file.fileName(), m_file.absolutePath());
    if (!*m_loaded)
    {
        delete translator;
        return;
    }
    translator->setObjectName(m_file.absoluteFilePath());
    QCoreApplication::installTranslator(translator);
}

void EstablishEventPumpConnectionsEvt::Run(QtUIThreadWorker&)
{
    *m_slot = QtUIThreadWakeSlot::ForCurrentThread();
}

void GetGUIThreadIdEvt::Run(QtUIThreadWorker&)
{
    *m_threadId = CurrentThreadId();
}

namespace
{

// An unattended run, or a platform without a screen: a box there would wait for ever.
bool NobodyCanAnswer()
{
    const QString platform = QGuiApplication::platformName();
    return std::getenv("QTHOST_UNATTENDED") || platform == QLatin1String("offscreen") ||
           platform == QLatin1String("minimal");
}

}  // namespace

void Q_ASSERTMsgHandlerEvt::Run(QtUIThreadWorker&)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Fatal Error"), m_text, QMessageBox::Abort);
    box.layout()->setSizeConstraint(QLayout::SetFixedSize);
    QTimer answer;
    if (NobodyCanAnswer())
    {
        // Say what the box said and answer it. The timer repeats: a tick that comes before the
        // box's own loop runs (from a loop nested in showing it) must not be the only one.
        std::fprintf(stderr, "qthost: Fatal Error: %s\n", ToHostNarrow(m_text).constData());
        std::fflush(stderr);
        QObject::connect(&answer, &QTimer::timeout, &box, [&box] { box.done(QMessageBox::Abort); });
        answer.start(10);
    }
    box.exec();
}

void InstallEventFilterEvt::Run(QtUIThreadWorker& worker)
{
    if (!m_widget)
    {
        return;
    }
    m_widget->installEventFilter(&worker);
    if (m_widget->isVisible())
    {
        QShowEvent show;
        worker.eventFilter(m_widget, &show);
    }
}

void CallEvt::Run(QtUIThreadWorker&)
{
    m_call();
}

}  // namespace qthost
