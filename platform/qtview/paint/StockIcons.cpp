/*
 * Draws the system's icons as vector shapes scaled to the box they are given, so no bitmaps are
 * needed. StockIconId turns an icon handle into an id, and DrawStockIcon paints that id's shape,
 * with DrawSign adding the letter or mark on top. Callers can chain the two: an icon that is not a
 * stock one gives 0, which DrawStockIcon refuses with false.
 */
#include "qtview/paint/StockIcons.h"

#include <QFont>
#include <QPainterPath>

#include "resources/ResourceObjects.h"

namespace zt::qtview
{

namespace
{

constexpr WORD kApplication = 32512;
constexpr WORD kHand = 32513;
constexpr WORD kQuestion = 32514;
constexpr WORD kExclamation = 32515;
constexpr WORD kAsterisk = 32516;

// A bold sign centred in the icon.
void DrawSign(QPainter& painter, const QRectF& area, const QString& sign, const QColor& color)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    // The sign takes 70% of the area's height, so 30 pixels give a 21 pixel font. The minimum of 1
    // is there because Qt rejects a pixel size of zero or less.
    font.setPixelSize(std::max(1, static_cast<int>(area.height() * 0.7)));
    font.setHintingPreference(QFont::PreferNoHinting);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(area, Qt::AlignCenter, sign);
}

}  // namespace

WORD StockIconId(HICON icon)
{
    const auto object = icon ? winplatform::IconFromHandle(icon) : nullptr;
    return object ? object->stockId : 0;
}

bool DrawStockIcon(QPainter& painter, WORD id, QRect box)
{
    // One pixel is left free on each side for smoothed edges: a 32 pixel box gives a 30 pixel
    // area.
    const QRectF area = QRectF(box).adjusted(1, 1, -1, -1);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    bool known = true;
    switch (id)
    {
        case kHand:
        {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(232, 17, 35));
            painter.drawEllipse(area);
            // The stroke is a tenth of the width, 3 pixels for an area of 30, and never thinner
            // than 2, so the cross stays visible in small icons.
            painter.setPen(QPen(Qt::white, std::max(2.0, area.width() / 10), Qt::SolidLine, Qt::RoundCap));
            // Insets of 30% on each side leave the middle 40%: 12 of 30 pixels.
            const QRectF cross = area.adjusted(area.width() * 0.3, area.height() * 0.3, -area.width() * 0.3,
                                               -area.height() * 0.3);
            painter.drawLine(cross.topLeft(), cross.bottomRight());
            painter.drawLine(cross.bottomLeft(), cross.topRight());
            break;
        }
        case kQuestion:
        // Both ids share the blue disc and differ only in the sign.
        case kAsterisk:
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0, 120, 215));
            painter.drawEllipse(area);
            DrawSign(painter, area, id == kQuestion ? QStringLiteral("?") : QStringLiteral("i"), Qt::white);
            break;
        case kExclamation:
        {
            QPainterPath triangle;
            triangle.moveTo(area.center().x(), area.top());
            triangle.lineTo(area.right(), area.bottom());
            triangle.lineTo(area.left(), area.bottom());
            triangle.closeSubpath();
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(255, 185, 0));
            painter.drawPath(triangle);
            // Lowering the top by a fifth moves the sign's centre down by a tenth of the height,
            // towards the wider part of the triangle, and makes the font smaller too.
            DrawSign(painter, area.adjusted(0, area.height() * 0.2, 0, 0), QStringLiteral("!"), Qt::black);
            break;
        }
        case kApplication:
        {
            painter.setPen(QColor(0, 120, 215));
            painter.setBrush(Qt::white);
            // A wide window shape: a tenth is cut off above and below, and its top fifth is then
            // filled as the caption.
            const QRectF window = area.adjusted(0, area.height() * 0.1, 0, -area.height() * 0.1);
            painter.drawRect(window);
            painter.fillRect(QRectF(window.left(), window.top(), window.width(), window.height() * 0.2),
                             QColor(0, 120, 215));
            break;
        }
        default:
            // Nothing has been drawn at this point, so the caller can paint something else in the
            // box.
            known = false;
            break;
    }
    painter.restore();
    return known;
}

}  // namespace zt::qtview
