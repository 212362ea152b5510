#pragma once
// The filters qthost puts into Qt: the application's (activation changes and the run-time's
// application hook) and the Qt GUI thread's event dispatcher's (the run-time's dispatcher hook).
// Qt 5 chains native filters itself, so "the previous filter" is simply the rest of Qt's chain:
// a message our filter leaves unhandled goes on to it.
#include <QAbstractNativeEventFilter>
#include <QObject>

#include "QtHostInterfaces.h"

namespace qthost
{

class AppEventFilter : public QObject, public QAbstractNativeEventFilter
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override;

    // The filter's work for one Windows-form message.
    static bool Filter(QtHostMessage& message, long* result);
};

class DispatcherEventFilter : public QAbstractNativeEventFilter
{
public:
    bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override;
};

// Whether a native event type names a Windows-form message.
bool IsWindowsMessage(const QByteArray& eventType);

}  // namespace qthost
