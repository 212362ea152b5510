#pragma once
// The Qt top-level widget that shows one top-level window of the window manager: it paints the
// window's client area through PaintWindow and hands a person's input to its InputForwarder.
// Lives on the renderer's thread.
#include <windows.h>

#include <QImage>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <deque>

#include "qtview/InputForwarder.h"
#include "qtview/WindowFacts.h"

namespace zt::qtview
{

class MirrorWidget final : public QWidget
{
public:
    explicit MirrorWidget(HWND window, Qt::WindowFlags flags);

    HWND Window() const { return m_window; }
    // Set while the renderer applies the window manager's state, whose echoes are not input.
    bool applying = false;
    // A geometry the renderer gave the widget; the display's reports of it are no move by the person.
    void RememberGeometry(const QRect& geometry);
    // Shows the widget; a display that activates what it shows is not a person activating it.
    void ShowQuietly();
    // The window changed: its picture is taken again at the next paint.
    void Refresh();
    // The window's caret as the window manager keeps it (`facts.caret`); it blinks here, drawn over
    // the last picture, so blinking never makes the window paint.
    void FollowCaret(const WindowFacts& facts);
    // The caret in widget coordinates (empty without one), and whether it is in its shown phase.
    QRect CaretRect() const { return m_caret; }
    bool CaretShown() const { return m_caretOn; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void focusOutEvent(QFocusEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    bool event(QEvent* event) override;

private:
    void GeometryChanged(bool spontaneous);
    void Blink();

    const HWND m_window;
    InputForwarder m_input;
    std::deque<QRect> m_givenGeometries;
    std::chrono::steady_clock::time_point m_shownAt;
    // Minimised or maximised as last applied or asked for: the display repeats states, and each
    // change is asked for once.
    Qt::WindowStates m_knownState = Qt::WindowNoState;
    // States set on the widget whose report the display still owes: a report that answers one is
    // no person's change, even when a newer state was set meanwhile.
    std::deque<std::pair<Qt::WindowStates, std::chrono::steady_clock::time_point>> m_owedStates;
    QImage m_picture;  // what PaintWindow drew last
    bool m_stale = true;
    QRect m_caret;
    bool m_caretOn = false;
    QTimer m_blink;
};

}  // namespace zt::qtview
