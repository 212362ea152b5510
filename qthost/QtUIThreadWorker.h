#pragma once
// The object that lives on the Qt GUI thread and runs the work sent to it; it also watches the
// widgets that CreateWidget made and tells the run-time when they are shown and hidden.
#include <QObject>

#include "QtHostInterfaces.h"

namespace qthost
{

class QtUIThreadWorker : public QObject
{
    Q_OBJECT

public:
    // Holds a reference to `callback` (may be null) until destroyed.
    explicit QtUIThreadWorker(IQtHostCallback* callback);
    ~QtUIThreadWorker() override;

    IQtHostCallback* Callback() const { return m_callback; }

    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    void customEvent(QEvent* event) override;

private:
    IQtHostCallback* m_callback;
};

}  // namespace qthost
