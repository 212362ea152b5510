#include "IconToPixmap.h"

namespace qthost
{

QImage IconToPixmap(const IconBits& icon)
{
    const int width = icon.hotspotX * 2;
    const int height = icon.hotspotY * 2;
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (width <= 0 || height <= 0 || icon.color.size() < pixels)
    {
        return {};
    }
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    bool anyAlpha = false;
    for (int y = 0; y < height; ++y)
    {
        auto* const line = reinterpret_cast<uint32_t*>(image.scanLine(y));
        const uint32_t* const source = icon.color.data() + static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x)
        {
            line[x] = source[x];
            anyAlpha = anyAlpha || (source[x] >> 24) != 0;
        }
    }
    if (anyAlpha)
    {
        return image;
    }
    if (icon.mask.size() < pixels)
    {
        return {};
    }
    for (int y = 0; y < height; ++y)
    {
        auto* const line = reinterpret_cast<uint32_t*>(image.scanLine(y));
        const uint32_t* const mask = icon.mask.data() + static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x)
        {
            const bool transparent = ((mask[x] >> 16) & 0xFF) != 0;
            line[x] = transparent ? 0u : (line[x] | 0xFF000000u);
        }
    }
    return image;
}

}  // namespace qthost
