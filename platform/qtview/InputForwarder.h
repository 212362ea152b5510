#pragma once
// A top-level widget's input, as the window manager's messages: each event becomes a task posted
// to the window's owner thread (InputDelivery.h), so the owner sees the person's input in the
// order it came. Runs on the renderer's thread.
#include <windows.h>

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRect>
#include <QWheelEvent>

#include <functional>
#include <memory>
#include <vector>

#include "qtview/InputDelivery.h"

namespace zt::qtview
{

class InputForwarder
{
public:
    explicit InputForwarder(HWND topLevel);

    void Mouse(MouseAction action, const QMouseEvent& event);
    void Wheel(const QWheelEvent& event);
    void Key(const QKeyEvent& event, bool down);
    void Composition(const QInputMethodEvent& event);
    // Shift, Ctrl and Alt still held go up (the widget lost the keyboard).
    void ReleaseModifiers();
    void SystemCommand(UINT command);
    void Activated();
    void Placement(const QRect& client);

private:
    struct PendingMove;
    void Post(std::function<void()> task, bool isMove = false);
    void SyncModifiers(Qt::KeyboardModifiers wanted, std::vector<KeyMessage>& out);
    void PostKeys(std::vector<KeyMessage> messages);

    HWND m_window;
    Qt::KeyboardModifiers m_held;
    bool m_composing = false;
    bool m_lastWasMove = false;
    std::shared_ptr<PendingMove> m_move;
};

}  // namespace zt::qtview
