// Bitmaps come from files and resources: any bytes decode to pixels or to nothing, and the pixels
// survive a blit, never a read outside the bytes.
#include <cstddef>
#include <cstdint>

#include "user/Gdi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto surface = winplatform::SurfaceFromDib(data, size);
    if (surface && surface->width > 0 && surface->height > 0 && surface->width * surface->height <= 1 << 20)
    {
        const HDC dc = CreateCompatibleDC(nullptr);
        const HBITMAP bitmap = CreateBitmap(surface->width, surface->height, 1, 32, nullptr);
        const HGDIOBJ old = SelectObject(dc, bitmap);
        SetPixel(dc, 0, 0, surface->Get(surface->width - 1, surface->height - 1));
        StretchBlt(dc, 0, 0, surface->width, surface->height, dc, surface->width - 1, 0, -surface->width, 1,
                   SRCINVERT);
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    return 0;
}
