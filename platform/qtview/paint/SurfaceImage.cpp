/*
 * Copies a surface pixel by pixel into a Qt image of the same size, reordering the channels, since
 * a COLORREF keeps red in its lowest byte and QRgb keeps blue there.
 */
#include "qtview/paint/SurfaceImage.h"

namespace zt::qtview
{

QImage ImageOfSurface(const winplatform::Surface& surface)
{
    QImage image(surface.width, surface.height, QImage::Format_RGB32);
    for (int y = 0; y < surface.height; ++y)
    {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < surface.width; ++x)
        {
            const COLORREF color = surface.Get(x, y);
            line[x] = qRgb(GetRValue(color), GetGValue(color), GetBValue(color));
        }
    }
    return image;
}

}  // namespace zt::qtview
