/*
 * Shows a picture of one window and turns Qt's events on it into requests to that window. A new
 * picture is taken when Refresh marked the old one stale or the size changed; the caret is drawn
 * over it. Mouse, wheel and key events go straight to the forwarder. State, geometry and
 * activation events are filtered first, because the display also reports what the renderer did
 * itself. Renderer code that changes the widget must therefore set `applying`, or use
 * RememberGeometry and ShowQuietly, or its own change is taken for a person's.
 */
#include "qtview/MirrorWidget.h"

#include <cstdlib>
#include <mutex>

#include <QCloseEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QPaintEvent>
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
    // paintEvent fills the whole area it is asked for, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_InputMethodEnabled);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    m_blink.setInterval(static_cast<int>(GetCaretBlinkTime()));
    QObject::connect(&m_blink, &QTimer::timeout, this, [this] { Blink(); });
}

// Nothing is drawn here. Qt merges pending updates, so many changes before the next paint cost one
// picture.
void MirrorWidget::Refresh()
{
    m_stale = true;
    update();
}

void MirrorWidget::FollowCaret(const WindowFacts& facts)
{
    QRect caret;
    if (facts.caret)
    {
        // Moves the caret to the client area's origin: a caret at 105 in a client area starting at
        // 100 lies at 5 in the widget.
        caret = QRect(facts.caret->left - facts.client.left, facts.caret->top - facts.client.top,
                      facts.caret->right - facts.caret->left, facts.caret->bottom - facts.caret->top);
    }
    // Returning here leaves the timer alone; restarting it for an unchanged caret could keep the
    // caret from ever blinking.
    if (caret == m_caret)
    {
        return;
    }
    // The old place is repainted before it is forgotten, or the caret would stay visible there.
    update(m_caret);
    m_caret = caret;
    m_caretOn = !caret.isEmpty();
    if (m_caretOn)
    {
        update(m_caret);
        m_blink.start();  // a caret that moved shows at once and blinks from there
    }
    else
    {
        m_blink.stop();
    }
    if (hasFocus())
    {
        QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle);
    }
}

void MirrorWidget::Blink()
{
    m_caretOn = !m_caretOn;
    update(m_caret);
}

void MirrorWidget::RememberGeometry(const QRect& geometry)
{
    // Several are kept because a report of an earlier geometry can arrive after a newer one was
    // given. The ninth pushes out the oldest.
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
        // Noted before show(), since the activation it causes can arrive at once.
        m_shownAt = std::chrono::steady_clock::now();
        show();
    }
}

void MirrorWidget::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const bool pictureHolds = !m_stale && m_picture.size() == size();
    if (!pictureHolds)
    {
        const auto facts = ReadWindowFacts(m_window);
        if (!facts)
        {
            painter.fillRect(rect(), palette().window());  // destroyed while drawn: nothing of it shows
            return;
        }
        m_picture = QImage(size(), QImage::Format_RGB32);
        m_picture.fill(palette().window().color());
        QPainter picture(&m_picture);
        // PaintWindow draws the whole window from its top-left corner; the widget shows it from
        // inside the frame and caption.
        picture.translate(-facts->insets.left, -facts->insets.top);
        PaintWindow(picture, m_window);
        picture.end();
        m_stale = false;
        // Counted just when a picture is taken, so blinks and repaints from the old picture do not
        // count.
        CountPaint(m_window);
    }
    painter.drawImage(event->rect(), m_picture, event->rect());
    if (m_caretOn && !m_caret.isEmpty())
    {
        // Windows' caret inverts what lies under it.
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        // XOR with white turns black to white and back. The picture is drawn afresh under it in
        // each paint, so the inversion does not add up.
        painter.fillRect(m_caret, Qt::white);
    }
    painter.end();
    static std::once_flag afterFirstPaint;
    // Exit handlers run in reverse order of registration, so registering this late stops the
    // renderer before the handlers and static objects set up earlier are torn down.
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
            // The input method's window sits at the caret (without one, at the left edge).
            return m_caret.isEmpty() ? QRect(0, 0, 1, height()) : m_caret;
        default:
            return QWidget::inputMethodQuery(query);
    }
}

void MirrorWidget::focusOutEvent(QFocusEvent* event)
{
    // The releases of keys still down will go to whatever has the keyboard next, so they are made
    // up here.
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
    if (event->type() != QEvent::WindowStateChange)
    {
        QWidget::changeEvent(event);
        return;
    }
    const Qt::WindowStates now = windowState() & (Qt::WindowMinimized | Qt::WindowMaximized);
    const auto time = std::chrono::steady_clock::now();
    // An answer that never came must not swallow a person's later change to the same state, so a
    // debt lapses after one second.
    while (!m_owedStates.empty() && time - m_owedStates.front().second > std::chrono::seconds(1))
    {
        m_owedStates.pop_front();
    }
    if (!event->spontaneous())
    {
        m_owedStates.emplace_back(now, time);  // the display reports it back later
    }
    else if (!m_owedStates.empty() && m_owedStates.front().first == now)
    {
        m_owedStates.pop_front();
        QWidget::changeEvent(event);
        return;  // the display answering a state set here
    }
    if (applying)
    {
        m_knownState = now;
    }
    else if (now != m_knownState)
    {
        const Qt::WindowStates before = m_knownState;
        m_knownState = now;
        // Minimised is tested first because a maximised window keeps its maximised flag while
        // minimised.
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
    // A minimised or maximised widget gets its geometry from its state, which changeEvent already
    // passes on as a command.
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
    // An activation soon after showing, or one the mirror knows as its own echo, is the display's
    // doing and is not passed on.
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
