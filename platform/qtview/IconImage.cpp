/*
 * Turns the window manager's icon and cursor handles into Qt images and cursors. IconImage looks
 * up the handle's object, lets Qt decode a PNG and the window manager decode a bitmap image, then
 * scales the result to the size asked for. CursorOf uses that image for a program's own cursor and
 * falls back to StockShape when there is a stock id or no usable image.
 */
#include "qtview/IconImage.h"

#include <QPixmap>
#include <cstring>
#include <vector>

#include "resources/ResourceObjects.h"
#include "user/Gdi.h"

namespace zt::qtview
{

QImage IconImage(HICON icon)
{
    const auto object = winplatform::IconFromHandle(icon);
    if (!object || object->image.empty())
    {
        return QImage();
    }
    // The image is kept as stored; an icon asked for at another size shows stretched to it.
    auto asked = [&](QImage image)
    {
        // A width or height of 0 or less sets no size, so the image stays as stored.
        if (!image.isNull() && object->width > 0 && object->height > 0 &&
            image.size() != QSize(object->width, object->height))
        {
            return image.scaled(object->width, object->height, Qt::IgnoreAspectRatio,
                                Qt::SmoothTransformation);
        }
        return image;
    };
    if (object->IsPng())
    {
        return asked(QImage::fromData(object->image.data(), static_cast<int>(object->image.size()), "PNG"));
    }
    // A bitmap image: the layer's own decoding, so that its mask and colours show as the layer
    // draws them.
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    if (!winplatform::IconArgbPixels(icon, width, height, pixels) || width <= 0 || height <= 0)
    {
        return QImage();
    }
    // Each pixel is one 32-bit ARGB value, so whole rows can be copied. Row y starts at pixel y *
    // width, which for a width of 24 puts row 2 at pixel 48.
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
    {
        std::memcpy(image.scanLine(y), pixels.data() + static_cast<size_t>(y) * width,
                    static_cast<size_t>(width) * sizeof(uint32_t));
    }
    return asked(std::move(image));
}

namespace
{

// An id without a case, 0 included, gives the arrow.
Qt::CursorShape StockShape(WORD stockId)
{
    switch (stockId)
    {
        case 32513:
            return Qt::IBeamCursor;
        case 32514:
            return Qt::WaitCursor;
        case 32515:
            return Qt::CrossCursor;
        case 32516:
            return Qt::UpArrowCursor;
        case 32642:
            return Qt::SizeFDiagCursor;
        case 32643:
            return Qt::SizeBDiagCursor;
        case 32644:
            return Qt::SizeHorCursor;
        case 32645:
            return Qt::SizeVerCursor;
        case 32646:
            return Qt::SizeAllCursor;
        case 32648:
            return Qt::ForbiddenCursor;
        case 32649:
            return Qt::PointingHandCursor;
        case 32650:
            return Qt::BusyCursor;
        default:
            return Qt::ArrowCursor;
    }
}

}  // namespace

QCursor CursorOf(HCURSOR cursor)
{
    if (!cursor)
    {
        return QCursor(Qt::BlankCursor);
    }
    const auto object = winplatform::IconFromHandle(reinterpret_cast<HICON>(cursor));
    if (object && !object->stockId)
    {
        const QImage image = IconImage(reinterpret_cast<HICON>(cursor));
        if (!image.isNull())
        {
            // An icon used as a cursor gets its hot spot in the middle: a 32 x 32 image has it at
            // (16, 16).
            const POINT hot = object->isIcon ? POINT{image.width() / 2, image.height() / 2} : object->hotSpot;
            return QCursor(QPixmap::fromImage(image), hot.x, hot.y);
        }
    }
    // A handle without an object and an own cursor whose image could not be read both pass 0 here
    // and show as the arrow.
    return QCursor(StockShape(object ? object->stockId : 0));
}

}  // namespace zt::qtview
