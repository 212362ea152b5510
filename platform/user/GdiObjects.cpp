// GDI's object functions for the bitmaps the resource functions load, and the system colours.
#include <cstdlib>

#include "resources/ResourceObjects.h"
#include "windows.h"

namespace
{

// Windows 10's default scheme, by COLOR_ index; 25 is not defined.
constexpr COLORREF kSysColors[] = {
    RGB(200, 200, 200), RGB(0, 0, 0),
    RGB(153, 180, 209), RGB(191, 205, 219),
    RGB(240, 240, 240), RGB(255, 255, 255),
    RGB(100, 100, 100), RGB(0, 0, 0),
    RGB(0, 0, 0),       RGB(0, 0, 0),
    RGB(180, 180, 180), RGB(244, 247, 252),
    RGB(171, 171, 171), RGB(0, 120, 215),
    RGB(255, 255, 255), RGB(240, 240, 240),
    RGB(160, 160, 160), RGB(109, 109, 109),
    RGB(0, 0, 0),       RGB(0, 0, 0),
    RGB(255, 255, 255), RGB(105, 105, 105),
    RGB(227, 227, 227), RGB(0, 0, 0),
    RGB(255, 255, 225), 0,
    RGB(0, 102, 204),   RGB(185, 209, 234),
    RGB(215, 228, 242), RGB(51, 153, 255),
    RGB(240, 240, 240),
};

}  // namespace

DWORD WINAPI GetSysColor(int nIndex)
{
    if (nIndex < 0 || nIndex >= static_cast<int>(std::size(kSysColors)))
    {
        return 0;
    }
    return kSysColors[nIndex];
}

int WINAPI GetObjectW(HANDLE h, int c, LPVOID pv)
{
    const auto bitmap = winplatform::BitmapFromHandle(static_cast<HBITMAP>(h));
    if (!bitmap)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (pv == nullptr)
    {
        return static_cast<int>(sizeof(BITMAP));
    }
    if (c < static_cast<int>(sizeof(BITMAP)))
    {
        return 0;
    }
    BITMAP* out = static_cast<BITMAP*>(pv);
    *out = BITMAP{};
    out->bmWidth = bitmap->width;
    out->bmHeight = std::abs(bitmap->height);
    out->bmWidthBytes = ((bitmap->width * bitmap->bitCount + 31) / 32) * 4;
    out->bmPlanes = 1;
    out->bmBitsPixel = static_cast<WORD>(bitmap->bitCount);
    return static_cast<int>(sizeof(BITMAP));
}

BOOL WINAPI DeleteObject(HGDIOBJ ho)
{
    return ho != nullptr && winplatform::DeleteBitmapObject(static_cast<HBITMAP>(ho)) ? TRUE : FALSE;
}
