/*
 * Paints a window and its children from a snapshot. PaintWindow takes the snapshot within the time
 * limit and moves the painter's origin; Draw then paints the frame, the client area and, last, the
 * children over it, each with a narrower clip. RenderWindow takes the same path onto an image of
 * its own.
 */
#include "qtview/WindowPainter.h"

#include "qtview/paint/ClientArea.h"
#include "qtview/paint/Frames.h"
#include "qtview/paint/WindowSnapshot.h"

namespace zt::qtview
{

namespace
{

// Children show only inside their parent's client area.
void Draw(QPainter& painter, const WindowSnapshot& window, const QRect& clip)
{
    const QRect whole = ToQRect(window.window).intersected(clip);
    if (whole.isEmpty())
    {
        return;
    }
    // Clips intersect, so a caller's clip (a widget's update region) still holds.
    painter.save();
    painter.setClipRect(whole, Qt::IntersectClip);
    DrawNonClient(painter, window);
    // Cut to `whole`, so a grandchild is held by the client areas of all its ancestors, not just
    // its parent's.
    const QRect client = ToQRect(window.client).intersected(whole);
    painter.setClipRect(client, Qt::IntersectClip);
    DrawClientArea(painter, window);
    for (const WindowSnapshot& child : window.children)
    {
        Draw(painter, child, client);
    }
    painter.restore();
}

}  // namespace

void PaintWindow(QPainter& painter, HWND window)
{
    PaintWindow(painter, window, kHungWindowMs);
}

bool PaintWindow(QPainter& painter, HWND window, DWORD timeoutMs)
{
    WindowSnapshot snapshot;
    if (!TakeSnapshot(window, snapshot, timeoutMs))
    {
        return false;
    }
    // The painter's origin is the window's own corner, whatever its parent.
    const QPoint corner(snapshot.window.left, snapshot.window.top);
    painter.save();
    // A window at (300, 200) is shifted by (-300, -200), so the snapshot's coordinates serve
    // unchanged.
    painter.translate(-corner);
    Draw(painter, snapshot, ToQRect(snapshot.window));
    painter.restore();
    return true;
}

QImage RenderWindow(HWND window, DWORD timeoutMs)
{
    RECT rect{};
    if (!GetWindowRect(window, &rect) || rect.right <= rect.left || rect.bottom <= rect.top)
    {
        return {};
    }
    QImage image(rect.right - rect.left, rect.bottom - rect.top, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    const bool painted = PaintWindow(painter, window, timeoutMs);
    // The painter must let go of the image before it is returned.
    painter.end();
    return painted ? image : QImage();
}

}  // namespace zt::qtview
