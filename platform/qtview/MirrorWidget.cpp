#include "qtview/MirrorWidget.h"

#include <cstdlib>
#include <mutex>

#include <QCloseEvent>
#include <QPainter>

#include "qtview/PaintLog.h"
#include "qtview/Renderer.h"
#include "qtview/WindowFacts.h"
#include "qtview/WindowMirror.h"
#include "qtview/WindowPainter.h"

namespace zt::qtview
{

MirrorWidget::MirrorWidget(HWND window, Qt::WindowFlags flags)
    : QWidget(nullptr, flags), m_window(window), m_input(window)
{
    // Activation follows the window manager's foreground window, never showing alone.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_InputMethodEnabled);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

void MirrorWidget::RememberGeometry(const QRect& geometry)
{
    m_givenGeometries.push_back(geometry);
    if (m_givenGeometries.size() > 8)
    {
        m_givenGeometries.pop_front();
    }
}

void MirrorWidget::ShowQuietly()
{
    if (!isVisible())
    {
        m_shownAt = std::chrono::steady_clock::now();
        show();
    }
}

void MirrorWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const auto facts = ReadWindowFacts(m_window);
    if (!facts)
    {
        painter.fillRect(rect(), palette().window());  // destroyed while drawn: nothing of it shows
        return;
    }
    // PaintWindow draws the whole window from its top-left corner; the widget is its client area.
    painter.translate(-facts->insets.left, -facts->insets.top);
    PaintWindow(painter, m_window);
    painter.end();
    CountPaint(m_window);
    static std::once_flag afterFirstPaint;
    std::call_once(afterFirstPaint, [] { std::atexit(StopRendererAtExit); });
}

void MirrorWidget::mousePressEvent(QMouseEvent* event)
{
    m_input.Mouse(MouseAction::Press, *event);
}

void MirrorWidget::mouseReleaseEvent(QMouseEvent* event)
{
    m_input.Mouse(MouseAction::Release, *event);
}

void MirrorWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    m_input.Mouse(MouseAction::DoubleClick, *event);
}

void MirrorWidget::mouseMoveEvent(QMouseEvent* event)
{
    m_input.Mouse(MouseAction::Move, *event);
}

void MirrorWidget::wheelEvent(QWheelEvent* event)
{
    m_input.Wheel(*event);
}

void MirrorWidget::keyPressEvent(QKeyEvent* event)
{
    m_input.Key(*event, true);
}

void MirrorWidget::keyReleaseEvent(QKeyEvent* event)
{
    m_input.Key(*event, false);
}

void MirrorWidget::inputMethodEvent(QInputMethodEvent* event)
{
    m_input.Composition(*event);
    event->accept();
}

QVariant MirrorWidget::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query)
    {
        case Qt::ImEnabled:
            return true;
        case Qt::ImCursorRectangle:
            return QRect(0, 0, 1, height());
        default:
            return QWidget::inputMethodQuery(query);
    }
}

void MirrorWidget::focusOutEvent(QFocusEvent* event)
{
    m_input.ReleaseModifiers();
    QWidget::focusOutEvent(event);
}

void MirrorWidget::closeEvent(QCloseEvent* event)
{
    // The close box asks the window; the window manager decides whether it goes.
    event->ignore();
    m_input.SystemCommand(SC_CLOSE);
}

void MirrorWidget::changeEvent(QEvent* event)
{
    const Qt::WindowStates now = windowState() & (Qt::WindowMinimized | Qt::WindowMaximized);
    if (event->type() == QEvent::WindowStateChange && applying)
    {
        m_knownState = now;
    }
    else if (event->type() == QEvent::WindowStateChange && now != m_knownState)
    {
        const Qt::WindowStates before = m_knownState;
        m_knownState = now;
        if (now & Qt::WindowMinimized)
        {
            m_input.SystemCommand(SC_MINIMIZE);
        }
        else if (now & Qt::WindowMaximized)
        {
            m_input.SystemCommand(SC_MAXIMIZE);
        }
        else if (before & (Qt::WindowMinimized | Qt::WindowMaximized))
        {
            m_input.SystemCommand(SC_RESTORE);
        }
    }
    QWidget::changeEvent(event);
}

void MirrorWidget::moveEvent(QMoveEvent* event)
{
    GeometryChanged(event->spontaneous());
}

void MirrorWidget::resizeEvent(QResizeEvent* event)
{
    GeometryChanged(event->spontaneous());
}

void MirrorWidget::GeometryChanged(bool spontaneous)
{
    if (applying || !spontaneous || isMinimized() || isMaximized())
    {
        return;
    }
    const QRect now = geometry();
    for (const QRect& given : m_givenGeometries)
    {
        if (given == now)
        {
            return;
        }
    }
    m_input.Placement(now);
}

bool MirrorWidget::focusNextPrevChild(bool)
{
    return false;  // Tab belongs to the window (its dialog moves the focus)
}

bool MirrorWidget::event(QEvent* event)
{
    constexpr auto kActivationEchoTime = std::chrono::milliseconds(500);
    if (event->type() == QEvent::WindowActivate && Mirror() && !Mirror()->IsEchoOfActivation() &&
        std::chrono::steady_clock::now() - m_shownAt > kActivationEchoTime)
    {
        m_input.Activated();
    }
    if (event->type() == QEvent::Enter && Mirror())
    {
        Mirror()->ApplyCursor();
    }
    return QWidget::event(event);
}

}  // namespace zt::qtview
