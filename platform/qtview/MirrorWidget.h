#pragma once
// The Qt top-level widget that shows one top-level window of the window manager: it paints the
// window's client area through PaintWindow and hands a person's input to its InputForwarder.
// Lives on the renderer's thread.
#include <windows.h>

#include <QRect>
#include <QWidget>

#include <chrono>
#include <deque>

#include "qtview/InputForwarder.h"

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

    const HWND m_window;
    InputForwarder m_input;
    std::deque<QRect> m_givenGeometries;
    std::chrono::steady_clock::time_point m_shownAt;
    // Minimised or maximised as last applied or asked for: the display repeats states, and each
    // change is asked for once.
    Qt::WindowStates m_knownState = Qt::WindowNoState;
};

}  // namespace zt::qtview
