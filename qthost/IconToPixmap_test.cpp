#include "IconToPixmap.h"

#include <gtest/gtest.h>

namespace qthost
{
namespace
{

// A 2 by 2 icon (hot spot 1,1).
IconBits Icon(std::vector<uint32_t> color, std::vector<uint32_t> mask)
{
    IconBits icon;
    icon.hotspotX = 1;
    icon.hotspotY = 1;
    icon.color = std::move(color);
    icon.mask = std::move(mask);
    return icon;
}

uint32_t Pixel(const QImage& image, int x, int y)
{
    return reinterpret_cast<const uint32_t*>(image.constScanLine(y))[x];
}

}  // namespace

TEST(IconToPixmap, AnIconWithAlphaKeepsItsPixels)
{
    const QImage image = IconToPixmap(Icon({0x80402010, 0x00000000, 0xFF00FF00, 0x01010101}, {}));
    ASSERT_EQ(QSize(2, 2), image.size());
    EXPECT_EQ(QImage::Format_ARGB32_Premultiplied, image.format());
    EXPECT_EQ(0x80402010u, Pixel(image, 0, 0));
    EXPECT_EQ(0x00000000u, Pixel(image, 1, 0));
    EXPECT_EQ(0xFF00FF00u, Pixel(image, 0, 1));
}

TEST(IconToPixmap, AnIconWithoutAlphaTakesTransparencyFromItsMask)
{
    // Mask: a red byte marks a transparent pixel; the others become opaque.
    const QImage image =
        IconToPixmap(Icon({0x00112233, 0x00445566, 0x00778899, 0x00AABBCC},
                          {0x00FFFFFF, 0x00000000, 0x00010000, 0x0000FFFF}));
    ASSERT_EQ(QSize(2, 2), image.size());
    EXPECT_EQ(0x00000000u, Pixel(image, 0, 0));
    EXPECT_EQ(0xFF445566u, Pixel(image, 1, 0));
    EXPECT_EQ(0x00000000u, Pixel(image, 0, 1));
    EXPECT_EQ(0xFFAABBCCu, Pixel(image, 1, 1));
}

TEST(IconToPixmap, IncompleteBitsGiveNoImage)
{
    EXPECT_TRUE(IconToPixmap(Icon({0, 0, 0}, {0, 0, 0, 0})).isNull());
    EXPECT_TRUE(IconToPixmap(Icon({0, 0, 0, 0}, {0})).isNull());
    EXPECT_TRUE(IconToPixmap(IconBits{}).isNull());
}

}  // namespace qthost
