#include "qtview/IconImage.h"

#include <QByteArray>
#include <QPixmap>
#include <cstring>

#include "resources/ResourceObjects.h"

namespace zt::qtview
{

namespace
{

void PutWord(QByteArray& out, quint16 value)
{
    out.append(static_cast<char>(value & 0xFF));
    out.append(static_cast<char>(value >> 8));
}

void PutLong(QByteArray& out, quint32 value)
{
    PutWord(out, static_cast<quint16>(value & 0xFFFF));
    PutWord(out, static_cast<quint16>(value >> 16));
}

}  // namespace

QImage IconImage(HICON icon)
{
    const auto object = winplatform::IconFromHandle(icon);
    if (!object || object->image.empty())
    {
        return QImage();
    }
    const auto* bytes = reinterpret_cast<const char*>(object->image.data());
    const int size = static_cast<int>(object->image.size());
    // The image is kept as stored; an icon asked for at another size shows stretched to it.
    auto asked = [&](QImage image)
    {
        if (!image.isNull() && object->width > 0 && object->height > 0 &&
            image.size() != QSize(object->width, object->height))
        {
            return image.scaled(object->width, object->height, Qt::IgnoreAspectRatio,
                                Qt::SmoothTransformation);
        }
        return image;
    };
    if (size >= 8 && object->image[0] == 0x89 && object->image[1] == 'P')
    {
        return asked(QImage::fromData(object->image.data(), size, "PNG"));
    }
    if (size < 16)
    {
        return QImage();
    }
    qint32 imageWidth = 0;
    qint32 doubledHeight = 0;
    std::memcpy(&imageWidth, object->image.data() + 4, 4);
    std::memcpy(&doubledHeight, object->image.data() + 8, 4);
    const qint32 imageHeight = doubledHeight / 2;
    // An icon resource's image is what an .ico file holds after its directory: give it one.
    QByteArray file;
    PutWord(file, 0);
    PutWord(file, 1);  // an icon
    PutWord(file, 1);  // one image
    file.append(static_cast<char>(imageWidth >= 256 || imageWidth < 0 ? 0 : imageWidth));
    file.append(static_cast<char>(imageHeight >= 256 || imageHeight < 0 ? 0 : imageHeight));
    file.append('\0');  // colours: from the header
    file.append('\0');
    PutWord(file, 1);
    PutWord(file, static_cast<quint16>(object->bitCount));
    PutLong(file, static_cast<quint32>(size));
    PutLong(file, 22);
    file.append(bytes, size);
    return asked(QImage::fromData(file, "ICO"));
}

namespace
{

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
            const POINT hot = object->isIcon ? POINT{image.width() / 2, image.height() / 2} : object->hotSpot;
            return QCursor(QPixmap::fromImage(image), hot.x, hot.y);
        }
    }
    return QCursor(StockShape(object ? object->stockId : 0));
}

}  // namespace zt::qtview
