// Icon files come from anywhere a program points LoadImageW: any bytes load as an icon or as
// nothing, and the icon draws, stretched or at its own size, and gives its pixels without a read
// outside its image.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "files/PathMapping.h"
#include "testsupport/FuzzFiles.h"
#include "user/Gdi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::u16string path =
        winplatform::WindowsPathFor(testsupport::WriteFuzzInput("input.ico", data, size));
    const HDC dc = CreateCompatibleDC(nullptr);
    const HBITMAP bitmap = CreateBitmap(64, 64, 1, 32, nullptr);
    const HGDIOBJ old = SelectObject(dc, bitmap);
    for (const int asked : {0, 16, 48})
    {
        const auto icon =
            static_cast<HICON>(LoadImageW(nullptr, path.c_str(), IMAGE_ICON, asked, asked, LR_LOADFROMFILE));
        if (!icon)
        {
            continue;
        }
        DrawIconEx(dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL);
        DrawIconEx(dc, 8, 8, icon, 20, 20, 0, nullptr, DI_NORMAL);
        int width = 0;
        int height = 0;
        std::vector<uint32_t> pixels;
        winplatform::IconArgbPixels(icon, width, height, pixels);
        DestroyIcon(icon);
    }
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return 0;
}
