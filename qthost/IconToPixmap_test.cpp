#include "IconToPixmap.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>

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
    const QImage image = IconToPixmap(Icon({0x00112233, 0x00445566, 0x00778899, 0x00AABBCC},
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

namespace qthost
{
namespace
{

// A 2 by 2, 32 bits per pixel icon image as a resource holds it: header, bottom-up colour rows,
// bottom-up mask rows (each padded to four bytes).
// `transparent` marks pixels in the mask, in the same order as the colours.
std::vector<BYTE> Dib32(const uint32_t (&bgra)[4], const bool (&transparent)[4] = {})
{
    std::vector<BYTE> dib(40 + 16 + 8, 0);
    const auto put32 = [&dib](size_t at, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
        {
            dib[at + i] = static_cast<BYTE>(value >> (8 * i));
        }
    };
    put32(0, 40);
    put32(4, 2);
    put32(8, 4);  // doubled height
    dib[12] = 1;
    dib[14] = 32;
    // Top row first in the argument, last in the data.
    put32(40, bgra[2]);
    put32(44, bgra[3]);
    put32(48, bgra[0]);
    put32(52, bgra[1]);
    // Mask rows, bottom-up, the leftmost pixel in the top bit.
    dib[56] = static_cast<BYTE>((transparent[2] ? 0x80 : 0) | (transparent[3] ? 0x40 : 0));
    dib[60] = static_cast<BYTE>((transparent[0] ? 0x80 : 0) | (transparent[1] ? 0x40 : 0));
    return dib;
}

}  // namespace

TEST(DecodeIconImage, AlphaPixelsArePremultipliedAndRowsComeTopDown)
{
    const std::vector<BYTE> dib = Dib32({0xFF102030, 0x80FF0000, 0x00FFFFFF, 0xFF000080});
    const std::optional<IconBits> icon = DecodeIconImage(dib.data(), dib.size());
    ASSERT_TRUE(icon);
    EXPECT_EQ(1, icon->hotspotX);
    EXPECT_EQ(1, icon->hotspotY);
    EXPECT_EQ((std::vector<uint32_t>{0xFF102030, 0x80800000, 0x00000000, 0xFF000080}), icon->color);
}

TEST(DecodeIconImage, A32BitImageWithoutAnyAlphaIsOpaqueWhereItsMaskSays)
{
    const std::vector<BYTE> dib =
        Dib32({0x00102030, 0x00FF0000, 0x00000000, 0x00000080}, {false, true, false, false});
    const std::optional<IconBits> icon = DecodeIconImage(dib.data(), dib.size());
    ASSERT_TRUE(icon);
    const QImage image = IconToPixmap(*icon);
    ASSERT_EQ(QSize(2, 2), image.size());
    EXPECT_EQ(0xFF102030u, Pixel(image, 0, 0));
    EXPECT_EQ(0x00000000u, Pixel(image, 1, 0));
    EXPECT_EQ(0xFF000000u, Pixel(image, 0, 1));  // black stays black, but opaque
    EXPECT_EQ(0xFF000080u, Pixel(image, 1, 1));
}

TEST(ScaleIcon, AnIconIsDrawnAtTheSizeAsked)
{
    // 4 by 4: a transparent top-left quarter, the rest one colour; with alpha and without.
    for (const bool withAlpha : {true, false})
    {
        IconBits icon;
        icon.hotspotX = 2;
        icon.hotspotY = 2;
        for (int y = 0; y < 4; ++y)
        {
            for (int x = 0; x < 4; ++x)
            {
                const bool corner = x < 2 && y < 2;
                icon.color.push_back(corner ? 0u : (withAlpha ? 0xFF20A040u : 0x0020A040u));
                icon.mask.push_back(corner ? 0x00FFFFFFu : 0u);
            }
        }
        const IconBits scaled = ScaleIcon(icon, 2, 2);
        EXPECT_EQ(1, scaled.hotspotX);
        EXPECT_EQ(1, scaled.hotspotY);
        const QImage image = IconToPixmap(scaled);
        ASSERT_EQ(QSize(2, 2), image.size()) << withAlpha;
        EXPECT_EQ(0u, Pixel(image, 0, 0)) << withAlpha;
        EXPECT_EQ(0xFF20A040u, Pixel(image, 1, 1)) << withAlpha;
    }
}

TEST(DecodeIconImage, DataItCannotReadGivesNothing)
{
    std::vector<BYTE> dib = Dib32({0, 0, 0, 0});
    EXPECT_FALSE(DecodeIconImage(dib.data(), dib.size() - 1));
    dib[14] = 16;  // no icon has 16 bits per pixel
    EXPECT_FALSE(DecodeIconImage(dib.data(), dib.size()));
    EXPECT_FALSE(DecodeIconImage(dib.data(), 12));
}

// PNG streams: read up to the largest icon a resource holds, 256 pixels a side; a larger one is
// refused (its header is read first, so a stream claiming a huge image costs no memory).
TEST(DecodeIconImage, PngStreamsAreReadUpTo256PixelsASide)
{
    const auto pngOf = [](int width, int height)
    {
        QImage image(width, height, QImage::Format_ARGB32);
        image.fill(0x8020A040u);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        EXPECT_TRUE(image.save(&buffer, "PNG"));
        return bytes;
    };
    const struct
    {
        int width;
        int height;
        bool read;
    } cases[] = {{2, 2, true}, {256, 256, true}, {258, 2, false}, {2, 512, false}};
    for (const auto& c : cases)
    {
        const QByteArray png = pngOf(c.width, c.height);
        const std::optional<IconBits> icon =
            DecodeIconImage(reinterpret_cast<const BYTE*>(png.constData()), static_cast<size_t>(png.size()));
        EXPECT_EQ(c.read, icon.has_value()) << c.width << "x" << c.height;
        if (icon)
        {
            EXPECT_EQ(c.width / 2, icon->hotspotX);
            EXPECT_EQ(static_cast<size_t>(c.width) * c.height, icon->color.size());
        }
    }
}

}  // namespace qthost
