#include "qtview/paint/ClientArea.h"

#include "commctrl.h"
#include "qtview/paint/Frames.h"
#include "qtview/paint/StockIcons.h"
#include "qtview/paint/SurfaceImage.h"
#include "qtview/paint/TextRuns.h"

namespace zt::qtview
{

namespace
{

UINT ButtonKind(const WindowSnapshot& window)
{
    return window.className == u"button" ? (window.style & BS_TYPEMASK) : ~0u;
}

void DrawRuns(QPainter& painter, const WindowSnapshot& window, QPoint origin, QPoint shift = {})
{
    for (size_t index = 0; index < window.surface->texts.size(); ++index)
    {
        size_t from = 0;
        size_t to = 0;
        for (const RunSelection& selected : window.selection)
        {
            if (selected.run == index)
            {
                from = selected.from;
                to = selected.to;
            }
        }
        DrawRun(painter, origin + shift, window.surface->texts[index], from, to);
    }
}

// A group box is open inside: what lies in it shows through. Its text sits on the colour its parent
// answered, a character's width in from the etched frame's corner.
void DrawGroupBox(QPainter& painter, const WindowSnapshot& window, QRect client)
{
    const winplatform::TextMetrics metrics = winplatform::MetricsOf(window.font);
    const int top = client.top() + metrics.height / 2;
    const QRect frame(client.left(), top, client.width(), client.bottom() + 1 - top);
    painter.save();
    painter.setPen(SysColor(COLOR_3DSHADOW));
    painter.drawRect(frame.adjusted(0, 0, -2, -2));
    painter.setPen(SysColor(COLOR_3DHIGHLIGHT));
    painter.drawRect(frame.adjusted(1, 1, -1, -1));
    painter.restore();
    const QPoint shift(metrics.averageWidth, 0);
    for (const winplatform::TextRun& run : window.surface->texts)
    {
        const QRect box = ToQRect(run.box).translated(client.topLeft() + shift).adjusted(-2, 0, 2, 0);
        const int x = std::clamp(static_cast<int>(run.box.left), 0, window.surface->width - 1);
        const int y = std::clamp(static_cast<int>(run.box.top), 0, window.surface->height - 1);
        if (window.surface->width > 0 && window.surface->height > 0)
        {
            painter.fillRect(box.intersected(client), ToQColor(window.surface->Get(x, y)));
        }
    }
    DrawRuns(painter, window, client.topLeft(), shift);
}

// The header control draws nothing of its own here: its items are the list's columns.
void DrawHeader(QPainter& painter, const WindowSnapshot& window, QRect client)
{
    painter.fillRect(client, SysColor(COLOR_3DFACE));
    const winplatform::TextMetrics metrics = winplatform::MetricsOf(window.font);
    int left = client.left();
    for (const HeaderItem& item : window.header)
    {
        const QRect cell(left, client.top(), item.width, client.height());
        DrawRaisedEdge(painter, cell);
        const int width = winplatform::TextWidth(metrics, item.text);
        const int inner = std::max(0, item.width - 12);
        const int x = item.format == LVCFMT_RIGHT    ? cell.right() - 6 - std::min(width, inner)
                      : item.format == LVCFMT_CENTER ? cell.left() + 6 + std::max(0, inner - width) / 2
                                                     : cell.left() + 6;
        painter.save();
        painter.setClipRect(cell.adjusted(2, 0, -2, 0).intersected(client), Qt::IntersectClip);
        DrawFittedText(painter, QPoint(x, cell.top() + (cell.height() - metrics.height) / 2), item.text,
                       window.font, TextLook{SysColor(COLOR_BTNTEXT)});
        painter.restore();
        left += item.width;
    }
}

// Dotted, on the pixels whose coordinates add up to an even number, so lines of neighbouring rows
// meet in one pattern.
void DrawTreeLines(QPainter& painter, const WindowSnapshot& window, QPoint origin)
{
    const QColor color = SysColor(COLOR_GRAYTEXT);
    for (const QLine& line : window.treeLines)
    {
        const int x0 = std::min(line.x1(), line.x2());
        const int x1 = std::max(line.x1(), line.x2());
        const int y0 = std::min(line.y1(), line.y2());
        const int y1 = std::max(line.y1(), line.y2());
        for (int y = y0; y <= y1; ++y)
        {
            for (int x = x0; x <= x1; ++x)
            {
                if ((x + y) % 2 == 0)
                {
                    painter.fillRect(QRect(origin.x() + x, origin.y() + y, 1, 1), color);
                }
            }
        }
    }
}

// Windows' dotted focus rectangle: every other pixel of its outline, in one pattern with the pixels'
// coordinates so that the dots of each side line up.
void DrawFocusRectangle(QPainter& painter, QRect rect)
{
    const QColor color = SysColor(COLOR_WINDOWTEXT);
    auto dot = [&](int x, int y)
    {
        if ((x + y) % 2 == 0)
        {
            painter.fillRect(QRect(x, y, 1, 1), color);
        }
    };
    for (int x = rect.left(); x <= rect.right(); ++x)
    {
        dot(x, rect.top());
        dot(x, rect.bottom());
    }
    for (int y = rect.top() + 1; y < rect.bottom(); ++y)
    {
        dot(rect.left(), y);
        dot(rect.right(), y);
    }
}

// The focused button shows where the keyboard is: a push button inside its edge, a check box or a
// radio button around its text.
void DrawButtonFocus(QPainter& painter, const WindowSnapshot& window, QRect client)
{
    const UINT kind = ButtonKind(window);
    if (!window.focused || kind == BS_GROUPBOX || kind == BS_OWNERDRAW || kind == ~0u)
    {
        return;
    }
    if (kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON)
    {
        DrawFocusRectangle(painter, client.adjusted(3, 3, -4, -4));
        return;
    }
    QRect text;
    for (const winplatform::TextRun& run : window.surface->texts)
    {
        text |= ToQRect(run.box).translated(client.topLeft());
    }
    if (!text.isEmpty())
    {
        DrawFocusRectangle(painter, text.adjusted(-1, -1, 0, 0).intersected(client));
    }
}

}  // namespace

void DrawClientArea(QPainter& painter, const WindowSnapshot& window)
{
    const QRect client = ToQRect(window.client);
    if (!window.header.empty() || window.className == u"sysheader32")
    {
        DrawHeader(painter, window, client);
        return;
    }
    if (!window.surface)
    {
        return;
    }
    if (ButtonKind(window) == BS_GROUPBOX)
    {
        DrawGroupBox(painter, window, client);
        return;
    }
    painter.drawImage(client.topLeft(), ImageOfSurface(*window.surface));
    if (window.stockIcon)
    {
        // An icon static shows its icon at the icon size, centred with SS_CENTERIMAGE.
        const QSize size(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
        const QPoint at = (window.style & SS_CENTERIMAGE)
                              ? client.center() - QPoint(size.width() / 2, size.height() / 2) + QPoint(1, 1)
                              : client.topLeft();
        DrawStockIcon(painter, window.stockIcon, QRect(at, size));
    }
    DrawTreeLines(painter, window, client.topLeft());
    DrawRuns(painter, window, client.topLeft());
    DrawButtonFocus(painter, window, client);
    if (ButtonKind(window) == BS_DEFPUSHBUTTON)
    {
        painter.save();
        // The default button wears the highlight colour around it, as on Windows 10.
        painter.setPen(SysColor(COLOR_HIGHLIGHT));
        painter.drawRect(client.adjusted(0, 0, -1, -1));
        painter.restore();
    }
}

}  // namespace zt::qtview
