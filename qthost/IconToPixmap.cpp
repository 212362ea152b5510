/*
 * Converts icon bits to and from QImage, once to resize them and once to produce the image that is
 * shown. An icon's size is derived as twice its hot spot, and both public functions check the
 * pixel vectors against it before reading. Both also choose between alpha and mask by the same
 * test: whether a colour pixel has a non-zero top byte. Scaling ends in vectors again, so its
 * result can go straight to IconToPixmap.
 */
#include "IconToPixmap.h"

#include <algorithm>

namespace qthost
{
namespace
{

QImage ToImage(const std::vector<uint32_t>& pixels, int width, int height, QImage::Format format)
{
    QImage image(width, height, format);
    for (int y = 0; y < height; ++y)
    {
        // Reads width times height values without a check, so callers must have compared the
        // vector's size first.
        std::copy_n(pixels.data() + static_cast<size_t>(y) * width, width,
                    reinterpret_cast<uint32_t*>(image.scanLine(y)));
    }
    return image;
}

std::vector<uint32_t> FromImage(const QImage& image)
{
    std::vector<uint32_t> pixels;
    pixels.reserve(static_cast<size_t>(image.width()) * image.height());
    for (int y = 0; y < image.height(); ++y)
    {
        const auto* const line = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
        pixels.insert(pixels.end(), line, line + image.width());
    }
    return pixels;
}

}  // namespace

IconBits ScaleIcon(const IconBits& icon, int width, int height)
{
    const int fromWidth = icon.hotspotX * 2;
    const int fromHeight = icon.hotspotY * 2;
    const size_t pixels = static_cast<size_t>(fromWidth) * static_cast<size_t>(fromHeight);
    // Bits that cannot be scaled come back unchanged, so the result may not have the size asked
    // for.
    if ((fromWidth == width && fromHeight == height) || fromWidth <= 0 || fromHeight <= 0 ||
        icon.color.size() < pixels || icon.mask.size() < pixels)
    {
        return icon;
    }
    const bool anyAlpha = std::any_of(icon.color.begin(), icon.color.begin() + pixels,
                                      [](uint32_t pixel) { return pixel >> 24; });
    // Smooth scaling would blend visible colours with those hidden under the mask. Fast scaling
    // picks whole pixels, and the same ones for colour and mask, so the two stay aligned.
    const Qt::TransformationMode mode = anyAlpha ? Qt::SmoothTransformation : Qt::FastTransformation;
    IconBits scaled;
    // The size must be even to survive the halving: 16 is stored as 8 and read back as 16.
    scaled.hotspotX = width / 2;
    scaled.hotspotY = height / 2;
    scaled.color = FromImage(ToImage(icon.color, fromWidth, fromHeight, QImage::Format_ARGB32_Premultiplied)
                                 .scaled(width, height, Qt::IgnoreAspectRatio, mode));
    scaled.mask = FromImage(ToImage(icon.mask, fromWidth, fromHeight, QImage::Format_RGB32)
                                .scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    return scaled;
}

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
    // The mask matters only from here on; an icon with alpha may come without one.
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
            // With a mask pixel of 0, 0x00445566 becomes 0xFF445566. Transparent pixels are
            // cleared entirely, since premultiplied colour may not exceed its alpha.
            line[x] = transparent ? 0u : (line[x] | 0xFF000000u);
        }
    }
    return image;
}

}  // namespace qthost
