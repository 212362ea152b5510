/*
 * Draws what surrounds a window's client area: edges, caption and menu bar. DrawNonClient works
 * from the window rectangle inwards, shrinking it after each part so that the next is laid out in
 * what remains; the order of its steps is therefore the layout. Edges are made of one-pixel rings,
 * which the shared edge functions combine in pairs.
 */
#include "qtview/paint/Frames.h"

#include "qtview/paint/StockIcons.h"
#include "qtview/paint/SurfaceImage.h"
#include "qtview/paint/TextRuns.h"
#include "user/Window.h"

namespace zt::qtview
{

namespace
{

// One ring of an edge, one pixel wide, inside `rect`.
void DrawRing(QPainter& painter, QRect rect, int topLeft, int bottomRight)
{
    // The inner ring of a tiny rectangle may have no size left: 2 by 2 pixels pulled in by one on
    // each side is 0 by 0.
    if (rect.width() <= 0 || rect.height() <= 0)
    {
        return;
    }
    const QColor light = SysColor(topLeft);
    const QColor dark = SysColor(bottomRight);
    painter.fillRect(QRect(rect.left(), rect.top(), rect.width(), 1), light);
    painter.fillRect(QRect(rect.left(), rect.top(), 1, rect.height()), light);
    // Drawn after the light sides, so the dark colour takes the top right and bottom left corners.
    // In a ring 10 wide and 5 high at the origin, these are (9, 0) and (0, 4).
    painter.fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), dark);
    painter.fillRect(QRect(rect.right(), rect.top(), 1, rect.height()), dark);
}

void DrawCaptionBox(QPainter& painter, QRect box, UINT hit, QColor color)
{
    // The glyphs are 10 pixels, centred in the box, as Windows 10 draws them.
    const QPoint centre = box.center();
    // Low boxes get a smaller glyph: a height of 22 gives 5, a height of 12 gives 4.
    const int half = std::min(5, box.height() / 3);
    painter.save();
    painter.setPen(QPen(color, 1));
    if (hit == HTCLOSE)
    {
        // Only the diagonals need smoothing; the straight lines of the other glyphs stay sharp
        // without it.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.drawLine(QPointF(centre.x() - half, centre.y() - half),
                         QPointF(centre.x() + half, centre.y() + half));
        painter.drawLine(QPointF(centre.x() - half, centre.y() + half),
                         QPointF(centre.x() + half, centre.y() - half));
    }
    else if (hit == HTMAXBUTTON)
    {
        painter.drawRect(QRect(centre.x() - half, centre.y() - half, 2 * half, 2 * half));
    }
    else
    {
        painter.drawLine(centre.x() - half, centre.y(), centre.x() + half, centre.y());
    }
    painter.restore();
}

LOGFONTW MenuFont()
{
    // Windows 10's caption and menu font: Segoe UI 9 points.
    LOGFONTW font{};
    // Negative means the height of the characters rather than of the line: 9 points at 96 dots per
    // inch are 9 * 96 / 72 = 12 pixels.
    font.lfHeight = -12;
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    const std::u16string_view face = u"Segoe UI";
    // Copies no terminator; the zeroed structure supplies it.
    std::copy(face.begin(), face.end(), font.lfFaceName);
    return font;
}

// `left` and `right` close in as the icon and the boxes take their places, and the title gets the
// space between them.
void DrawCaption(QPainter& painter, const WindowSnapshot& window, QRect caption)
{
    const QColor background = SysColor(window.active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION);
    const QColor text = SysColor(window.active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT);
    painter.fillRect(caption, background);
    int left = caption.left() + 4;
    const int side = GetSystemMetrics(SM_CXSMICON);
    const QRect iconBox(left, caption.top() + (caption.height() - side) / 2, side, side);
    if (window.icon)
    {
        painter.drawImage(iconBox.topLeft(), ImageOfSurface(*window.icon));
        left += side + 4;
    }
    else if (window.captionStockIcon && DrawStockIcon(painter, window.captionStockIcon, iconBox))
    {
        // Moves on only if the stock icon was really drawn; otherwise the title starts where the
        // icon would have been.
        left += side + 4;
    }
    // Boxes from the right, in the places the window manager's hit test gives them.
    int right = caption.right() + 1;
    if (window.style & WS_SYSMENU)
    {
        const int box = GetSystemMetrics(SM_CXSIZE);
        DrawCaptionBox(painter, QRect(right - box, caption.top(), box, caption.height()), HTCLOSE,
                       window.closeGrayed ? SysColor(COLOR_GRAYTEXT) : text);
        // Either style brings both boxes, the one whose style is missing in grey. With boxes 36
        // wide and the right edge at 800, close starts at 764, maximise at 728 and minimise at
        // 692, where `right` ends up.
        if (window.style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX))
        {
            const QColor usable = SysColor(COLOR_GRAYTEXT);
            DrawCaptionBox(painter, QRect(right - 2 * box, caption.top(), box, caption.height()), HTMAXBUTTON,
                           window.style & WS_MAXIMIZEBOX ? text : usable);
            DrawCaptionBox(painter, QRect(right - 3 * box, caption.top(), box, caption.height()), HTMINBUTTON,
                           window.style & WS_MINIMIZEBOX ? text : usable);
            right -= 3 * box;
        }
        else
        {
            right -= box;
        }
    }
    const LOGFONTW font = MenuFont();
    const winplatform::TextMetrics metrics = winplatform::MetricsOf(font);
    painter.save();
    // Leaves 4 pixels free between the title and the boxes.
    painter.setClipRect(QRect(left, caption.top(), right - left - 4, caption.height()), Qt::IntersectClip);
    DrawFittedText(painter, QPoint(left, caption.top() + (caption.height() - metrics.height) / 2),
                   window.title, font, TextLook{text});
    painter.restore();
}

// Items side by side from the left, in the menu font, mnemonics hidden until the keyboard is used
// (Windows' default).
void DrawMenuBar(QPainter& painter, const WindowSnapshot& window, QRect bar)
{
    painter.fillRect(bar, SysColor(COLOR_MENUBAR));
    const LOGFONTW font = MenuFont();
    const winplatform::TextMetrics metrics = winplatform::MetricsOf(font);
    const int padding = metrics.averageWidth;
    int left = bar.left();
    for (const MenuBarItem& item : window.menuBar)
    {
        std::u16string shown;
        for (size_t at = 0; at < item.text.size(); ++at)
        {
            // Drops the mnemonic mark and takes the next character as it is: "&File" shows as
            // "File" and "A&&B" as "A&B". A mark at the very end has nothing to mark and is shown.
            if (item.text[at] == u'&' && at + 1 < item.text.size())
            {
                ++at;
            }
            // What follows a tab is the shortcut's text, which a menu bar does not show.
            if (item.text[at] == u'\t')
            {
                break;
            }
            shown.push_back(item.text[at]);
        }
        // Measured on the text as shown, without its marks. With an average width of 6, a text of
        // 30 pixels takes 42, and the next item starts there.
        const int width = winplatform::TextWidth(metrics, shown) + 2 * padding;
        const QColor color = SysColor(item.grayed ? COLOR_GRAYTEXT : COLOR_MENUTEXT);
        DrawFittedText(painter, QPoint(left + padding, bar.top() + (bar.height() - metrics.height) / 2),
                       shown, font, TextLook{color});
        left += width;
    }
}

}  // namespace

// A RECT's right and bottom lie one past the last pixel, while QRect's right() and bottom() are
// the last pixel, so the size is passed instead: 10 to 50 becomes a width of 40 with right() at
// 49.
QRect ToQRect(const RECT& rect)
{
    return QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

void DrawEdgeRings(QPainter& painter, QRect rect, int outerTopLeft, int outerBottomRight, int innerTopLeft,
                   int innerBottomRight)
{
    DrawRing(painter, rect, outerTopLeft, outerBottomRight);
    DrawRing(painter, rect.adjusted(1, 1, -1, -1), innerTopLeft, innerBottomRight);
}

void DrawRaisedEdge(QPainter& painter, QRect rect)
{
    DrawEdgeRings(painter, rect, COLOR_3DLIGHT, COLOR_3DDKSHADOW, COLOR_3DHIGHLIGHT, COLOR_3DSHADOW);
}

void DrawSunkenEdge(QPainter& painter, QRect rect)
{
    // Against the raised edge, the dark colours move to the top left and the light ones to the
    // bottom right.
    DrawEdgeRings(painter, rect, COLOR_3DSHADOW, COLOR_3DHIGHLIGHT, COLOR_3DDKSHADOW, COLOR_3DLIGHT);
}

void DrawNonClient(QPainter& painter, const WindowSnapshot& window)
{
    QRect rect = ToQRect(window.window);
    // Equal rectangles mean there is no frame, caption or menu bar to draw, whatever the styles
    // say.
    if (ToQRect(window.client) == rect)
    {
        return;
    }
    const bool thick = window.style & WS_THICKFRAME;
    const bool dialogFrame = (window.style & WS_DLGFRAME) || (window.exStyle & WS_EX_DLGMODALFRAME);
    int frame = 0;
    // WS_CAPTION contains WS_DLGFRAME, so a captioned window always comes this way; the plain
    // border below is for windows without a caption. A sizing frame wins over a dialog frame when
    // both are set.
    if (thick || dialogFrame)
    {
        frame = GetSystemMetrics(thick ? SM_CXFRAME : SM_CXDLGFRAME);
        // Fills the client area too, so this must run before the client area is painted.
        painter.fillRect(rect, SysColor(COLOR_3DFACE));
        DrawRaisedEdge(painter, rect);
    }
    else if (window.style & WS_BORDER)
    {
        frame = GetSystemMetrics(SM_CXBORDER);
        painter.fillRect(QRect(rect.left(), rect.top(), rect.width(), 1), SysColor(COLOR_WINDOWFRAME));
        painter.fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), SysColor(COLOR_WINDOWFRAME));
        painter.fillRect(QRect(rect.left(), rect.top(), 1, rect.height()), SysColor(COLOR_WINDOWFRAME));
        painter.fillRect(QRect(rect.right(), rect.top(), 1, rect.height()), SysColor(COLOR_WINDOWFRAME));
    }
    rect.adjust(frame, frame, -frame, -frame);
    // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME; without the comparison a mere border
    // would count as a caption.
    if ((window.style & WS_CAPTION) == WS_CAPTION)
    {
        const int height = GetSystemMetrics(SM_CYCAPTION);
        DrawCaption(painter, window, QRect(rect.left(), rect.top(), rect.width(), height));
        // Moves the top edge only; the bottom stays. With a frame of 4 and a caption of 23, a
        // window at the origin has its caption in rows 4 to 26 and goes on at 27.
        rect.setTop(rect.top() + height);
    }
    if (window.hasMenuBar)
    {
        const int height = GetSystemMetrics(SM_CYMENU);
        DrawMenuBar(painter, window, QRect(rect.left(), rect.top(), rect.width(), height));
        rect.setTop(rect.top() + height);
    }
    if (window.exStyle & WS_EX_CLIENTEDGE)
    {
        DrawSunkenEdge(painter, rect);
        // The sunken edge is two rings thick, so a static edge as well lands just inside it.
        rect.adjust(2, 2, -2, -2);
    }
    if (window.exStyle & WS_EX_STATICEDGE)
    {
        DrawRing(painter, rect, COLOR_3DSHADOW, COLOR_3DHIGHLIGHT);
    }
}

}  // namespace zt::qtview
