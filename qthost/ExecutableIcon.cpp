// The executable's icon through the layer's resource functions, decoded as drawing it would.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <windows.h>

#include <limits>

#include "IconToPixmap.h"

namespace qthost
{
namespace
{

uint32_t ReadU32(const BYTE* p)
{
    // The top byte is widened before the shift because 0x80 or more, shifted by 24 as an int,
    // would reach the sign bit. Bytes 0x28, 0, 0, 0 give 40.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t ReadU16(const BYTE* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// The largest icon image a resource holds (its directory entry has one byte per side, 0 meaning 256).
constexpr int kLargestIconSide = 256;

// Gives premultiplied pixels, the hotspot at the centre and an all-opaque mask, or nothing if the
// stream does not decode, is larger than an icon may be or has an odd side.
std::optional<IconBits> FromPng(const BYTE* data, size_t size)
{
    if (size > static_cast<size_t>(std::numeric_limits<int>::max()))
    {
        return std::nullopt;
    }
    // The size is read from the stream's header first: a stream claiming a huge image is refused
    // before memory is taken for it.
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<int>(size));
    // The byte array refers to data without copying it, so data must stay valid until
    // reader.read() returns.
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer, "PNG");
    const QSize declared = reader.size();
    if (!declared.isValid() || declared.width() > kLargestIconSide || declared.height() > kLargestIconSide)
    {
        return std::nullopt;
    }
    const QImage png = reader.read();
    if (png.isNull() || png.width() % 2 || png.height() % 2 || png.width() > kLargestIconSide ||
        png.height() > kLargestIconSide)
    {
        return std::nullopt;
    }
    const QImage image = png.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    IconBits icon;
    icon.hotspotX = image.width() / 2;
    icon.hotspotY = image.height() / 2;
    icon.color.reserve(static_cast<size_t>(image.width()) * image.height());
    for (int y = 0; y < image.height(); ++y)
    {
        const auto* const line = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
        icon.color.insert(icon.color.end(), line, line + image.width());
    }
    // 0 means opaque, as in DecodeIconImage: the transparency is already in each pixel's alpha.
    icon.mask.assign(icon.color.size(), 0);
    return icon;
}

}  // namespace

// Tells the two image forms apart by their first bytes: PNG goes to FromPng, anything else is read
// as a bitmap header, palette, colour rows and mask rows, in that order. Returns nothing for sides
// or depths it does not take and for data that ends early.
std::optional<IconBits> DecodeIconImage(const BYTE* data, size_t size)
{
    static constexpr BYTE kPngSignature[] = {0x89, 'P', 'N', 'G'};
    if (size >= 4 && std::equal(kPngSignature, kPngSignature + 4, data))
    {
        return FromPng(data, size);
    }
    // The header fields read below lie within the first 36 bytes, so this check keeps those reads
    // inside data.
    if (size < 40)
    {
        return std::nullopt;
    }
    const uint32_t headerSize = ReadU32(data);
    const int32_t width = static_cast<int32_t>(ReadU32(data + 4));
    const int32_t doubledHeight = static_cast<int32_t>(ReadU32(data + 8));
    const int bitCount = ReadU16(data + 14);
    const uint32_t colorsUsed = ReadU32(data + 32);
    // The stored height counts colour and mask rows together: 32 stands for an icon 16 pixels
    // high.
    const int height = doubledHeight / 2;
    if (headerSize < 40 || width <= 0 || height <= 0 || width % 2 || height % 2 || width > 256 ||
        height > 256 || (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24 && bitCount != 32))
    {
        return std::nullopt;
    }
    // A colour count of 0 means the full palette, 16 entries at 4 bits. Above 8 bits no palette is
    // counted.
    const size_t paletteSize = bitCount <= 8 ? (colorsUsed ? colorsUsed : (1u << bitCount)) : 0;
    // Rows are padded to whole 32-bit units: 16 pixels at 24 bits are 384 bits, so 48 bytes, while
    // their 16 mask bits take 4.
    const size_t colorStride = ((static_cast<size_t>(width) * bitCount + 31) / 32) * 4;
    const size_t maskStride = ((static_cast<size_t>(width) + 31) / 32) * 4;
    const size_t paletteOffset = headerSize;
    const size_t colorOffset = paletteOffset + paletteSize * 4;
    const size_t maskOffset = colorOffset + colorStride * height;
    // The mask comes last, so this one comparison covers every block. A 16 by 16 image at 32 bits
    // with a 40-byte header needs 40 + 1024 + 64 = 1128 bytes.
    if (maskOffset + maskStride * height > size)
    {
        return std::nullopt;
    }

    // A 32-bit image whose alpha bytes are all 0 has no alpha at all: Windows draws it opaque,
    // with the mask's transparency, as it draws images of fewer bits.
    bool hasAlpha = false;
    for (int y = 0; y < height && bitCount == 32 && !hasAlpha; ++y)
    {
        const BYTE* const colorRow = data + colorOffset + colorStride * y;
        for (int x = 0; x < width && !hasAlpha; ++x)
        {
            hasAlpha = colorRow[x * 4 + 3] != 0;
        }
    }

    IconBits icon;
    icon.hotspotX = width / 2;
    icon.hotspotY = height / 2;
    icon.color.resize(static_cast<size_t>(width) * height);
    icon.mask.resize(icon.color.size());
    for (int y = 0; y < height; ++y)
    {
        // Rows are stored bottom-up.
        const BYTE* const colorRow = data + colorOffset + colorStride * (height - 1 - y);
        const BYTE* const maskRow = data + maskOffset + maskStride * (height - 1 - y);
        for (int x = 0; x < width; ++x)
        {
            // The leftmost pixel is the highest bit: x = 10 tests bit 5 of byte 1.
            const bool transparent = (maskRow[x / 8] >> (7 - x % 8)) & 1;
            uint32_t pixel = 0;
            if (hasAlpha)
            {
                // For example, red 200 with alpha 128 is stored as 200 * 128 / 255 = 100.
                const uint32_t b = colorRow[x * 4], g = colorRow[x * 4 + 1], r = colorRow[x * 4 + 2],
                               a = colorRow[x * 4 + 3];
                // Drawn with its alpha over nothing: premultiplied.
                pixel = (a << 24) | ((r * a / 255) << 16) | ((g * a / 255) << 8) | (b * a / 255);
            }
            else if (bitCount == 32)
            {
                pixel = ReadU32(colorRow + x * 4) & 0x00FFFFFFu;
            }
            else if (bitCount == 24)
            {
                pixel = colorRow[x * 3] | (colorRow[x * 3 + 1] << 8) | (colorRow[x * 3 + 2] << 16);
            }
            else
            {
                const int perByte = 8 / bitCount;
                // The leftmost pixel sits in the high bits: at 4 bits, x = 0 shifts by 4 and x = 1
                // by 0.
                const int shift = (perByte - 1 - x % perByte) * bitCount;
                const size_t index = (colorRow[x / perByte] >> shift) & ((1u << bitCount) - 1);
                // An index past the end of a short palette leaves the pixel black.
                if (index < paletteSize)
                {
                    pixel = ReadU32(data + paletteOffset + index * 4) & 0x00FFFFFFu;
                }
            }
            // Drawing an icon without alpha shows black through its transparent pixels.
            const size_t at = static_cast<size_t>(y) * width + x;
            icon.color[at] = (!hasAlpha && transparent) ? 0u : pixel;
            icon.mask[at] = transparent ? 0x00FFFFFFu : 0u;
        }
    }
    return icon;
}

// Goes from icon group 1 to the image in it that suits 16 by 16 best, decodes that and scales it.
// A missing resource or an image that does not decode gives nothing.
std::optional<IconBits> LoadExecutableIcon()
{
    const HMODULE executable = GetModuleHandleW(nullptr);
    const HRSRC group = executable ? FindResourceW(executable, MAKEINTRESOURCEW(1), RT_GROUP_ICON) : nullptr;
    if (!group)
    {
        return std::nullopt;
    }
    auto* const directory = static_cast<BYTE*>(LockResource(LoadResource(executable, group)));
    const int id = directory ? LookupIconIdFromDirectoryEx(directory, TRUE, 16, 16, LR_DEFAULTCOLOR) : 0;
    const HRSRC image = id ? FindResourceW(executable, MAKEINTRESOURCEW(id), RT_ICON) : nullptr;
    if (!image)
    {
        return std::nullopt;
    }
    const auto* const bits = static_cast<const BYTE*>(LockResource(LoadResource(executable, image)));
    const std::optional<IconBits> icon =
        bits ? DecodeIconImage(bits, SizeofResource(executable, image)) : std::nullopt;
    // Loaded at 16 by 16 pixels, whatever sizes the resource offers.
    return icon ? std::optional<IconBits>(ScaleIcon(*icon, kExecutableIconSize, kExecutableIconSize))
                : std::nullopt;
}

}  // namespace qthost
