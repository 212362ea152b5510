#include "MessageHandler.h"

#include <QtGlobal>

#include <atomic>
#include <cstdio>
#include <memory>

#include "LocaleData.h"
#include "QtGUIThread.h"
#include "WorkerEvents.h"

namespace qthost
{
namespace
{

void DebuggerOutput(const QString& text)
{
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, "%s\n", ToHostNarrow(text).constData());
    std::fputs(buffer, stderr);
}

void QtHostMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    const bool show =
        type == QtFatalMsg || (type == QtWarningMsg && qEnvironmentVariableIsSet("QT_FATAL_WARNINGS"));
    if (!show)
    {
        DebuggerOutput(text);
        return;
    }
    // Showing a box can raise messages of its own; those go to the debugger output rather than
    // into boxes nested in the first.
    static std::atomic<bool> showing{false};
    const std::shared_ptr<QtGUIThread> gui = CurrentQtGUIThread();
    if (!gui || showing.exchange(true))
    {
        DebuggerOutput(text);
        return;
    }
    const bool shown = gui->SendWorkerEvent(std::make_unique<Q_ASSERTMsgHandlerEvt>(text));
    showing = false;
    if (!shown)
    {
        DebuggerOutput(text);
    }
}

}  // namespace

void InstallMessageHandler()
{
    qInstallMessageHandler(QtHostMessageHandler);
}

void RemoveMessageHandler()
{
    qInstallMessageHandler(nullptr);
}

}  // namespace qthost
