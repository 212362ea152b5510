#pragma once
// Turns a Windows icon into a Qt image. The icon comes as the layer hands out an icon's bitmaps:
// its colour and mask bitmaps drawn into 32-bit top-down sections of the icon's size (twice its
// hot spot), one BGRA pixel per 32-bit value.
#include <QImage>

#include <cstdint>
#include <optional>
#include <vector>

#include <windows.h>

namespace qthost
{

struct IconBits
{
    int hotspotX = 0;
    int hotspotY = 0;
    std::vector<uint32_t> color;  // the icon drawn normally, 0xAARRGGBB
    std::vector<uint32_t> mask;   // the icon's mask drawn, 0x00RRGGBB; non-zero red = transparent
};

// An image with premultiplied alpha. Colour pixels with any alpha are taken as they are; an icon
// without alpha gets its transparency from the mask. A null image when the bits are incomplete.
QImage IconToPixmap(const IconBits& icon);

// An icon image as an icon resource holds it (a bitmap with doubled height, its colour table,
// colour rows and mask rows; or a PNG stream), drawn as IconToPixmap takes it: colour pixels with
// premultiplied alpha, mask pixels white where transparent. Nothing for data it cannot read.
std::optional<IconBits> DecodeIconImage(const BYTE* data, size_t size);

// The icon drawn at another size: an icon with alpha smoothly, one without as Windows stretches
// colour and mask bitmaps (pixels repeated or left out).
IconBits ScaleIcon(const IconBits& icon, int width, int height);

// Icon resource 1 of the executable at 16 by 16 pixels: the image that suits that size, scaled to
// it; nothing without one.
constexpr int kExecutableIconSize = 16;
std::optional<IconBits> LoadExecutableIcon();

}  // namespace qthost
