// Icons and cursors made from a program's pixels: CreateCursor's two planes and CreateIconIndirect's
// bitmaps become the image an icon resource holds (a bitmap header of twice the height, the colour
// rows, then the mask rows), so they draw and show as loaded ones do.
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "resources/ResourceObjects.h"
#include "user/Gdi.h"

namespace winplatform
{

namespace
{

constexpr int kLargestSide = 256;

template <class T>
void Put(std::vector<BYTE>& image, T value)
{
    const auto* bytes = reinterpret_cast<const BYTE*>(&value);
    image.insert(image.end(), bytes, bytes + sizeof value);
}

// A bitmap header (40 bytes) of twice the height: the colour rows, then the mask rows.
void PutHeader(std::vector<BYTE>& image, int width, int height, WORD bits, DWORD colours)
{
    image.clear();
    Put<DWORD>(image, 40);
    Put<int32_t>(image, width);
    Put<int32_t>(image, height * 2);
    Put<WORD>(image, 1);
    Put<WORD>(image, bits);
    for (int field = 0; field < 4; ++field)
    {
        Put<DWORD>(image, 0);  // no compression, image size, resolution
    }
    Put<DWORD>(image, colours);
    Put<DWORD>(image, 0);
    if (bits == 1)
    {
        const BYTE table[8] = {0, 0, 0, 0, 255, 255, 255, 0};  // black, white
        image.insert(image.end(), table, table + 8);
    }
}

// Rows of one bit a pixel, bottom-up and DWORD-aligned as a bitmap's.
void PutBitRows(std::vector<BYTE>& image, int width, int height, const std::function<bool(int, int)>& bit)
{
    const size_t stride = static_cast<size_t>((width + 31) / 32 * 4);
    for (int y = height - 1; y >= 0; --y)
    {
        std::vector<BYTE> row(stride, 0);
        for (int x = 0; x < width; ++x)
        {
            if (bit(x, y))
            {
                row[static_cast<size_t>(x / 8)] |= static_cast<BYTE>(0x80 >> (x % 8));
            }
        }
        image.insert(image.end(), row.begin(), row.end());
    }
}

HICON Keep(std::vector<BYTE> image, bool isIcon, int width, int height, int bits, POINT hotSpot)
{
    auto icon = std::make_shared<IconObject>();
    icon->isIcon = isIcon;
    icon->width = width;
    icon->height = height;
    icon->bitCount = bits;
    icon->hotSpot = hotSpot;
    icon->image = std::move(image);
    return KeepIconObject(std::move(icon));
}

bool White(const Surface& surface, int x, int y)
{
    return (surface.Get(x, y) & 0xFFFFFF) != 0;
}

}  // namespace

}  // namespace winplatform

using namespace winplatform;

HCURSOR WINAPI CreateCursor(HINSTANCE, int xHotSpot, int yHotSpot, int nWidth, int nHeight,
                            const void* pvANDPlane, const void* pvXORPlane)
{
    if (nWidth <= 0 || nHeight <= 0 || nWidth > kLargestSide || nHeight > kLargestSide || !pvANDPlane ||
        !pvXORPlane)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The planes' rows are WORD-aligned, top-down.
    const int stride = (nWidth + 15) / 16 * 2;
    auto plane = [stride](const void* bytes)
    {
        return [bytes, stride](int x, int y)
        { return (static_cast<const BYTE*>(bytes)[y * stride + x / 8] & (0x80 >> (x % 8))) != 0; };
    };
    std::vector<BYTE> image;
    PutHeader(image, nWidth, nHeight, 1, 2);
    PutBitRows(image, nWidth, nHeight, plane(pvXORPlane));
    PutBitRows(image, nWidth, nHeight, plane(pvANDPlane));
    return Keep(std::move(image), false, nWidth, nHeight, 1, POINT{xHotSpot, yHotSpot});
}

HICON WINAPI CreateIconIndirect(PICONINFO piconinfo)
{
    const auto mask = piconinfo ? FindBitmap(piconinfo->hbmMask) : nullptr;
    const auto colour = piconinfo && piconinfo->hbmColor ? FindBitmap(piconinfo->hbmColor) : nullptr;
    if (!mask || !mask->surface || (piconinfo->hbmColor && (!colour || !colour->surface)))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const Surface& andPlane = *mask->surface;
    const int width = andPlane.width;
    // Without colour, the mask holds the AND rows above the XOR rows.
    const int height = colour ? andPlane.height : andPlane.height / 2;
    if (width <= 0 || height <= 0 || width > kLargestSide || height > kLargestSide ||
        (colour && (colour->surface->width != width || colour->surface->height < height)))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const POINT hotSpot = piconinfo->fIcon ? POINT{width / 2, height / 2}
                                           : POINT{static_cast<LONG>(piconinfo->xHotspot),
                                                   static_cast<LONG>(piconinfo->yHotspot)};
    std::vector<BYTE> image;
    const auto transparent = [&andPlane](int x, int y) { return White(andPlane, x, y); };
    if (!colour)
    {
        PutHeader(image, width, height, 1, 2);
        PutBitRows(image, width, height,
                   [&andPlane, height](int x, int y) { return White(andPlane, x, y + height); });
        PutBitRows(image, width, height, transparent);
        return Keep(std::move(image), piconinfo->fIcon, width, height, 1, hotSpot);
    }
    // Colour rows with an alpha channel that says what the mask says.
    PutHeader(image, width, height, 32, 0);
    const Surface& pixels = *colour->surface;
    for (int y = height - 1; y >= 0; --y)
    {
        for (int x = 0; x < width; ++x)
        {
            const COLORREF c = pixels.Get(x, y);
            const bool clear = transparent(x, y);
            const BYTE bgra[4] = {clear ? BYTE{0} : GetBValue(c), clear ? BYTE{0} : GetGValue(c),
                                  clear ? BYTE{0} : GetRValue(c), clear ? BYTE{0} : BYTE{255}};
            image.insert(image.end(), bgra, bgra + 4);
        }
    }
    PutBitRows(image, width, height, transparent);
    return Keep(std::move(image), piconinfo->fIcon, width, height, 32, hotSpot);
}

BOOL WINAPI DestroyCursor(HCURSOR hCursor)
{
    return DestroyIcon(hCursor);
}
