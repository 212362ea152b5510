#include "QtMainThread.h"

#include <QtCore/private/qcoreapplication_p.h>
#include <QThread>

namespace qthost
{

void MakeCurrentThreadQtMainThread()
{
    // Qt 5 offers no call for this; its own record of the main thread is the one place to change.
    QCoreApplicationPrivate::theMainThread.storeRelease(QThread::currentThread());
}

}  // namespace qthost
