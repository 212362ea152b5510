#pragma once
// The objects behind the handles of LoadIconW, LoadImageW, LoadBitmapW and LoadAcceleratorsW.
// They carry the resource data; the window manager draws from it.
#include <memory>
#include <vector>

#include "minwindef.h"
#include "winuser_resources.h"

namespace winplatform
{

struct IconObject
{
    bool isIcon = true;   // false: a cursor
    bool shared = false;  // LoadIconW and LR_SHARED: DestroyIcon leaves it alone
    WORD stockId = 0;     // IDI_* / IDC_* of a system icon (no image data); 0 otherwise
    int width = 0;
    int height = 0;
    int bitCount = 0;
    POINT hotSpot{};  // a cursor's
    // The image as stored in the icon resource or file: a bitmap header with doubled height,
    // colour table, colour rows and mask rows; or a PNG stream.
    std::vector<BYTE> image;

    bool IsPng() const { return image.size() >= 8 && image[0] == 0x89 && image[1] == 'P'; }
};

struct BitmapObject
{
    int width = 0;
    int height = 0;  // negative: top-down rows
    int bitCount = 0;
    std::vector<BYTE> dib;  // packed: header, colour table, rows
};

// Keeps an icon or cursor made in memory (CreateCursor, CreateIconIndirect); its handle.
HICON KeepIconObject(std::shared_ptr<IconObject> icon);
// The object behind a handle, or null.
std::shared_ptr<const IconObject> IconFromHandle(HICON icon);
std::shared_ptr<const BitmapObject> BitmapFromHandle(HBITMAP bitmap);
// For DeleteObject of the window manager: false when the handle is no bitmap of ours.
bool DeleteBitmapObject(HBITMAP bitmap);

}  // namespace winplatform
