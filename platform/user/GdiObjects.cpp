// GDI's objects: the table of handles, stock objects, pens, brushes, fonts, bitmaps (made here or
// loaded from resources), palettes, and the system colours.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

#include "resources/ResourceObjects.h"
#include "user/Gdi.h"

namespace winplatform
{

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
// The table has 31 entries, indices 0 to 30. The count also sets which small handle values
// ResolveBrush takes for system colours.
constexpr int kSysColorCount = static_cast<int>(std::size(kSysColors));

// The map is allocated once and not freed, so it stays usable while other static objects are
// destroyed at exit. It takes no lock itself: hold GdiLock while using it.
std::map<uintptr_t, std::shared_ptr<GdiObject>>& Objects()
{
    static auto* objects = new std::map<uintptr_t, std::shared_ptr<GdiObject>>;
    return *objects;
}

// A positive height is that of the character cell, a negative one that of the characters without
// internal leading. The structure starts zeroed, which ends the face name; the name must be
// shorter than LF_FACESIZE.
LOGFONTW MakeLogFont(LONG height, LONG weight, const char16_t* face)
{
    LOGFONTW font{};
    font.lfHeight = height;
    font.lfWeight = weight;
    font.lfCharSet = DEFAULT_CHARSET;
    std::char_traits<char16_t>::copy(font.lfFaceName, face, std::char_traits<char16_t>::length(face));
    return font;
}

// Builds a new object for a stock index, or null where Windows defines none, as for 9. StockHandle
// calls it once per index and puts the result in the table.
std::shared_ptr<GdiObject> MakeStock(int index)
{
    auto solid = [](COLORREF color, UINT style = BS_SOLID)
    {
        auto brush = std::make_shared<BrushObject>();
        brush->brush = LOGBRUSH{style, color, 0};
        return brush;
    };
    auto pen = [](COLORREF color, UINT style = PS_SOLID)
    {
        auto object = std::make_shared<PenObject>();
        object->pen = LOGPEN{style, POINT{1, 0}, color};
        return object;
    };
    auto font = [](LOGFONTW logFont)
    {
        auto object = std::make_shared<FontObject>();
        object->font = logFont;
        return object;
    };
    switch (index)
    {
        case WHITE_BRUSH:
            return solid(RGB(255, 255, 255));
        case LTGRAY_BRUSH:
            return solid(RGB(192, 192, 192));
        case GRAY_BRUSH:
            return solid(RGB(128, 128, 128));
        case DKGRAY_BRUSH:
            return solid(RGB(64, 64, 64));
        case BLACK_BRUSH:
            return solid(RGB(0, 0, 0));
        case NULL_BRUSH:
            return solid(0, BS_NULL);
        case WHITE_PEN:
            return pen(RGB(255, 255, 255));
        case BLACK_PEN:
            return pen(RGB(0, 0, 0));
        case NULL_PEN:
            return pen(0, PS_NULL);
        case OEM_FIXED_FONT:
        case ANSI_FIXED_FONT:
        case SYSTEM_FIXED_FONT:
            return font(MakeLogFont(16, FW_NORMAL, u"Courier"));
        case ANSI_VAR_FONT:
            return font(MakeLogFont(-11, FW_NORMAL, u"MS Sans Serif"));
        case SYSTEM_FONT:
        case DEVICE_DEFAULT_FONT:
            return font(MakeLogFont(16, FW_BOLD, u"System"));
        case DEFAULT_GUI_FONT:
            return font(MakeLogFont(-11, FW_NORMAL, u"MS Shell Dlg"));
        case DEFAULT_PALETTE:
            return std::make_shared<PaletteObject>();
        // This is a fixed white, the same as the initial `dcBrushColor` in DcState; the colour
        // that belongs to a context is kept there, not in this shared object.
        case DC_BRUSH:
            return solid(RGB(255, 255, 255));
        case DC_PEN:
            return pen(RGB(0, 0, 0));
        default:
            return nullptr;
    }
}

// DC_PEN is the highest stock index, 19, so the count is 20.
constexpr int kStockCount = DC_PEN + 1;

// Index kStockCount is the 1 x 1 monochrome bitmap of fresh memory contexts.
HGDIOBJ StockHandle(int index)
{
    // The table is built on the first call; C++ makes other threads wait for a static's
    // initialisation. After that each index keeps the same handle for the life of the process.
    static HGDIOBJ* handles = []
    {
        auto* table = new HGDIOBJ[kStockCount + 1]{};
        for (int i = 0; i < kStockCount; ++i)
        {
            // An undefined index leaves its entry null, and GetStockObject passes that null on.
            if (auto object = MakeStock(i))
            {
                // The mark is set before the object enters the table, so DeleteObject cannot meet
                // it unmarked.
                object->stock = true;
                table[i] = InsertGdiObject(std::move(object));
            }
        }
        auto bitmap = std::make_shared<BitmapGdiObject>();
        bitmap->surface = std::make_shared<Surface>(1, 1, 1);
        // One pixel of one bit, rounded up to a 16-bit row, takes 2 bytes.
        bitmap->widthBytes = 2;
        bitmap->reportedBits = 1;
        bitmap->stock = true;
        table[kStockCount] = InsertGdiObject(std::move(bitmap));
        return table;
    }();
    return handles[index];
}

// The index is not checked here; callers must keep it within 0 to kSysColorCount - 1. The brushes
// are shared and marked as stock, so deleting one leaves it in place.
HGDIOBJ SysColorBrushHandle(int index)
{
    static HGDIOBJ* handles = []
    {
        auto* table = new HGDIOBJ[kSysColorCount]{};
        for (int i = 0; i < kSysColorCount; ++i)
        {
            auto brush = std::make_shared<BrushObject>();
            brush->brush = LOGBRUSH{BS_SOLID, kSysColors[i], 0};
            brush->stock = true;
            table[i] = InsertGdiObject(std::move(brush));
        }
        return table;
    }();
    return handles[index];
}

// Bytes of one row, rounded up to the alignment: 16 bits for device bitmaps, 32 for DIBs. Three
// pixels of 24 bits are 72 bits, which gives 10 bytes in the first case and 12 in the second.
int RowBytes(int width, int bits, int alignBits)
{
    return ((width * bits + alignBits - 1) / alignBits) * (alignBits / 8);
}

// The surface is either monochrome or 32-bit, while the requested depth lives on in `reportedBits`
// and `widthBytes` for callers that ask. Sizes are not checked and the object is not yet in the
// table; CreateBitmap does both.
std::shared_ptr<BitmapGdiObject> NewBitmap(int width, int height, int bits)
{
    auto bitmap = std::make_shared<BitmapGdiObject>();
    bitmap->surface = std::make_shared<Surface>(width, height, bits == 1 ? 1 : 32);
    bitmap->reportedBits = bits;
    bitmap->widthBytes = RowBytes(width, bits, 16);
    return bitmap;
}

// Copying the bytes avoids a misaligned read, as fields and pixels of a DIB may start at any
// address.
template <class T>
T Read(const BYTE* at)
{
    T value{};
    std::memcpy(&value, at, sizeof value);
    return value;
}

}  // namespace

// Negative sizes become 0. The pixel count uses the members, which works because `width` and
// `height` are declared, and so initialised, before `pixels`. A new surface is black.
Surface::Surface(int w, int h, int bits)
    : width(std::max(w, 0)),
      height(std::max(h, 0)),
      bitsPixel(bits),
      pixels(static_cast<size_t>(width) * height, bits == 1 ? 0 : RGB(0, 0, 0))
{
}

COLORREF NearestMono(COLORREF color)
{
    // The sum of the channels runs from 0 to 765 and is split in the middle. Grey 128 gives 384
    // and turns white; grey 127 gives 381 and turns black.
    const int sum = GetRValue(color) + GetGValue(color) + GetBValue(color);
    return sum >= 383 ? RGB(255, 255, 255) : RGB(0, 0, 0);
}

// The position is not checked, so callers must make sure it lies on the surface. A colour surface
// drops the top byte.
void Surface::Set(int x, int y, COLORREF color)
{
    pixels[static_cast<size_t>(y) * width + x] = Mono() ? NearestMono(color) : (color & 0x00FFFFFF);
}

void Surface::CoverTexts(const RECT& area)
{
    // Touching edges count as covered. A run in (10,10)-(50,26) goes when (0,0)-(50,26) is drawn
    // over, but stays whole when the area ends at x = 40.
    std::erase_if(texts,
                  [&area](const TextRun& run)
                  {
                      return run.box.left >= area.left && run.box.top >= area.top &&
                             run.box.right <= area.right && run.box.bottom <= area.bottom;
                  });
}

// The mutex is recursive because DeleteObject holds it while calling FindGdiObject and
// RemoveGdiObject, which lock it again. Like the table, it is not freed at exit.
std::recursive_mutex& GdiLock()
{
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

HGDIOBJ InsertGdiObject(std::shared_ptr<GdiObject> object)
{
    std::lock_guard guard(GdiLock());
    // The key is taken before the pointer is moved into the map; afterwards `object` would be
    // empty.
    const auto key = reinterpret_cast<uintptr_t>(object.get());
    Objects().emplace(key, std::move(object));
    return reinterpret_cast<HGDIOBJ>(key);
}

// The caller gets shared ownership, so the object stays valid after the lock is released, even if
// another thread removes the handle meanwhile. An unknown handle gives null.
std::shared_ptr<GdiObject> FindGdiObject(HGDIOBJ handle)
{
    std::lock_guard guard(GdiLock());
    const auto it = Objects().find(reinterpret_cast<uintptr_t>(handle));
    return it == Objects().end() ? nullptr : it->second;
}

// This drops the table's share alone: the object lives on while someone else still holds it. An
// unknown handle is ignored.
void RemoveGdiObject(HGDIOBJ handle)
{
    std::lock_guard guard(GdiLock());
    Objects().erase(reinterpret_cast<uintptr_t>(handle));
}

// Reads the header, works out where the colour table and the rows start, then decodes the pixels
// top row first. A positive `rows` lowers the number of rows produced; 0 takes the stored height.
// Unsupported formats give null.
std::shared_ptr<Surface> SurfaceFromDib(const BYTE* dib, size_t size, int rows)
{
    // The size is tested first, because the header fields read below reach up to byte 36.
    if (size < 40 || Read<DWORD>(dib) < 40 || Read<DWORD>(dib) > size)
    {
        return nullptr;
    }
    const DWORD headerSize = Read<DWORD>(dib);
    const int width = Read<int32_t>(dib + 4);
    const int storedHeight = Read<int32_t>(dib + 8);
    const int bits = Read<WORD>(dib + 14);
    const DWORD compression = Read<DWORD>(dib + 16);
    DWORD colorsUsed = Read<DWORD>(dib + 32);
    const bool bitfields = compression == 3;
    if (width <= 0 || width > 0x8000 || storedHeight == 0 || std::abs(storedHeight) > 0x8000 ||
        (compression != 0 && !bitfields))
    {
        return nullptr;
    }
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    {
        return nullptr;
    }
    // For indexed depths a count of 0 means a full table, so 4 bits give 16 colours and 8 bits
    // give 256.
    if (colorsUsed == 0 && bits <= 8)
    {
        colorsUsed = 1u << bits;
    }
    if (colorsUsed > 256)
    {
        return nullptr;
    }
    // After a 40-byte header, bit fields add three masks of 4 bytes before the table; larger
    // headers hold the masks themselves. A plain 8-bit image with a full table has its table at 40
    // and its pixels at 40 + 1024 = 1064.
    const size_t tableOffset = headerSize + (bitfields && headerSize == 40 ? 12 : 0);
    const size_t pixelsOffset = tableOffset + static_cast<size_t>(colorsUsed) * 4;
    const int height = rows > 0 ? std::min(rows, std::abs(storedHeight)) : std::abs(storedHeight);
    const size_t rowBytes = static_cast<size_t>(RowBytes(width, bits, 32));
    // The limits on the sides would still allow 32768 x 32768 pixels, about 1.07 billion, so the
    // area is limited as well.
    if (pixelsOffset + rowBytes * height > size || static_cast<long long>(width) * height > kMaxSurfacePixels)
    {
        return nullptr;
    }
    auto surface = std::make_shared<Surface>(width, height, bits == 1 ? 1 : 32);
    const bool topDown = storedHeight < 0;
    for (int y = 0; y < height; ++y)
    {
        // A positive stored height means the bottom row comes first. With 4 rows, output row 0 is
        // read from stored row 3; a negative height keeps the stored order.
        const BYTE* row = dib + pixelsOffset + rowBytes * (topDown ? y : std::abs(storedHeight) - 1 - y);
        for (int x = 0; x < width; ++x)
        {
            COLORREF color = 0;
            if (bits <= 8)
            {
                const int perByte = 8 / bits;
                // The leftmost pixel sits in the highest bits of its byte. At 4 bits, x = 0 needs
                // a shift of 4 and x = 1 a shift of 0.
                const int shift = (perByte - 1 - x % perByte) * bits;
                const DWORD index = (row[x / perByte] >> shift) & ((1u << bits) - 1);
                if (bits == 1 && surface->Mono())
                {
                    color = index ? RGB(255, 255, 255) : RGB(0, 0, 0);
                }
                else if (index < colorsUsed)
                {
                    // Table entries are stored blue, green, red, so the order is turned round for
                    // RGB.
                    const BYTE* quad = dib + tableOffset + index * 4;
                    color = RGB(quad[2], quad[1], quad[0]);
                }
            }
            else if (bits == 16)
            {
                const WORD value = Read<WORD>(row + x * 2);
                // Each channel has 5 bits and is stretched to 0 to 255: 31 becomes 255 and 16
                // becomes 131.
                color = RGB(((value >> 10) & 31) * 255 / 31, ((value >> 5) & 31) * 255 / 31,
                            (value & 31) * 255 / 31);
            }
            else
            {
                const BYTE* p = row + x * (bits / 8);
                color = RGB(p[2], p[1], p[0]) | (bits == 32 ? static_cast<COLORREF>(p[3]) << 24 : 0);
            }
            // Written directly, not through Set, which would strip the fourth byte kept from
            // 32-bit pixels.
            surface->pixels[static_cast<size_t>(y) * width + x] = color;
        }
    }
    return surface;
}

// The table is asked first, so a resource bitmap is normally decoded once and later calls share
// its surface, with whatever has been drawn on it. Null means the handle is no bitmap; setting the
// last error is left to the caller.
std::shared_ptr<BitmapGdiObject> FindBitmap(HBITMAP handle)
{
    if (auto bitmap = FindGdi<BitmapGdiObject>(handle))
    {
        return bitmap;
    }
    const auto loaded = BitmapFromHandle(handle);
    if (!loaded)
    {
        return nullptr;
    }
    auto bitmap = std::make_shared<BitmapGdiObject>();
    bitmap->surface = SurfaceFromDib(loaded->dib.data(), loaded->dib.size());
    if (!bitmap->surface)
    {
        // A bitmap whose data cannot be decoded still gets a black surface of its size, so callers
        // may use `surface` without a test.
        bitmap->surface = std::make_shared<Surface>(loaded->width, std::abs(loaded->height), 32);
    }
    // The top byte of 32-bit rows is alpha, which a device bitmap does not keep.
    for (COLORREF& pixel : bitmap->surface->pixels)
    {
        pixel &= 0x00FFFFFF;
    }
    bitmap->reportedBits = loaded->bitCount;
    // Resource rows are aligned to 32 bits, unlike the 16 bits used by NewBitmap.
    bitmap->widthBytes = RowBytes(loaded->width, loaded->bitCount, 32);
    // The resource's handle names the same object here.
    std::lock_guard guard(GdiLock());
    // The key is the resource's own handle, not the object's address as in InsertGdiObject.
    // Decoding ran without the lock, so another thread may have filled the slot by now; its object
    // is then kept and returned, and every caller shares one surface.
    auto& slot = Objects()[reinterpret_cast<uintptr_t>(handle)];
    if (!slot)
    {
        slot = bitmap;
    }
    return std::dynamic_pointer_cast<BitmapGdiObject>(slot);
}

// Values 1 to 31 stand for system colours plus one: COLOR_WINDOW is 5, so handle 6 leads to index
// 5. Other values are looked up as real handles, and one that is no brush gives null.
std::shared_ptr<BrushObject> ResolveBrush(HBRUSH brush)
{
    const auto value = reinterpret_cast<uintptr_t>(brush);
    if (value >= 1 && value <= static_cast<uintptr_t>(kSysColorCount))
    {
        return FindGdi<BrushObject>(SysColorBrushHandle(static_cast<int>(value - 1)));
    }
    return FindGdi<BrushObject>(brush);
}

// CreateBitmap and CreateCompatibleBitmap also hand this bitmap out for a zero width or height.
// Being stock, it survives DeleteObject.
HGDIOBJ DefaultBitmapHandle()
{
    return StockHandle(kStockCount);
}

}  // namespace winplatform

using namespace winplatform;

// An index out of range answers 0, the same value as black; GetSysColorBrush tells the two apart
// by returning null.
DWORD WINAPI GetSysColor(int nIndex)
{
    if (nIndex < 0 || nIndex >= kSysColorCount)
    {
        return 0;
    }
    return kSysColors[nIndex];
}

HBRUSH WINAPI GetSysColorBrush(int nIndex)
{
    if (nIndex < 0 || nIndex >= kSysColorCount)
    {
        return nullptr;
    }
    return static_cast<HBRUSH>(SysColorBrushHandle(nIndex));
}

// The upper bound also keeps out the entry at kStockCount, the default bitmap, which is not a
// stock object to callers.
HGDIOBJ WINAPI GetStockObject(int i)
{
    if (i < 0 || i >= kStockCount)
    {
        return nullptr;
    }
    return StockHandle(i);
}

DWORD WINAPI GetObjectType(HGDIOBJ h)
{
    if (const auto object = FindGdiObject(h))
    {
        return object->type;
    }
    // A resource bitmap enters the table on first use. Until then the loader is asked, which
    // settles the type without decoding the pixels.
    if (BitmapFromHandle(static_cast<HBITMAP>(h)))
    {
        return OBJ_BITMAP;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
}

// Answers with the bytes written, or with the size needed when the buffer is null. Handles outside
// the table are tried as resource bitmaps, which decodes them and takes them in.
int WINAPI GetObjectW(HANDLE h, int c, LPVOID pv)
{
    const auto object = FindGdiObject(h);
    const auto bitmap =
        object ? std::dynamic_pointer_cast<BitmapGdiObject>(object) : FindBitmap(static_cast<HBITMAP>(h));
    auto copy = [&](const auto& value) -> int
    {
        const int size = static_cast<int>(sizeof value);
        if (pv == nullptr)
        {
            return size;
        }
        // A buffer too small for the whole structure gets nothing; fonts below are treated
        // differently.
        if (c < size)
        {
            return 0;
        }
        std::memcpy(pv, &value, sizeof value);
        return size;
    };
    if (bitmap)
    {
        BITMAP info{};
        info.bmWidth = bitmap->surface->width;
        info.bmHeight = bitmap->surface->height;
        info.bmWidthBytes = bitmap->widthBytes;
        info.bmPlanes = 1;
        // This is the depth asked for at creation, not that of the surface: a 24-bit bitmap
        // reports 24 though its surface is a 32-bit one. `bmBits` stays null.
        info.bmBitsPixel = static_cast<WORD>(bitmap->reportedBits);
        return copy(info);
    }
    // This test must follow the bitmap branch, because a resource bitmap found just now leaves
    // `object` null.
    if (!object)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (const auto font = std::dynamic_pointer_cast<FontObject>(object))
    {
        // A font copies what fits of its LOGFONTW, as Windows does for a short face name.
        if (pv == nullptr)
        {
            return static_cast<int>(sizeof(LOGFONTW));
        }
        // LOGFONTW takes 92 bytes, 28 of them before the face name. A buffer of 60 therefore
        // receives the numbers and the first 16 characters.
        const int size = std::min<int>(c, sizeof(LOGFONTW));
        if (size <= 0)
        {
            return 0;
        }
        std::memcpy(pv, &font->font, static_cast<size_t>(size));
        return size;
    }
    if (const auto pen = std::dynamic_pointer_cast<PenObject>(object))
    {
        return copy(pen->pen);
    }
    if (const auto brush = std::dynamic_pointer_cast<BrushObject>(object))
    {
        return copy(brush->brush);
    }
    if (object->type == OBJ_PAL)
    {
        // A palette's answer is its number of entries, and PaletteObject keeps none.
        return copy(WORD{0});
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
}

BOOL WINAPI DeleteObject(HGDIOBJ ho)
{
    if (ho == nullptr)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    {
        // The lock is held from the lookup to the removal, so the object cannot be selected into a
        // context between the test of `selections` and its removal.
        std::lock_guard guard(GdiLock());
        const auto object = FindGdiObject(ho);
        if (object)
        {
            // Device contexts are refused here; they have their own ways of being released.
            if (object->type == OBJ_DC || object->type == OBJ_MEMDC)
            {
                return FALSE;
            }
            if (object->stock)
            {
                // Deleting a stock object reports success but changes nothing, so callers may
                // treat shared and own handles alike.
                return TRUE;
            }
            // An object still selected into a context stays in the table, and the caller has to
            // select it out first.
            if (object->selections > 0)
            {
                return FALSE;
            }
            RemoveGdiObject(ho);
            // A resource bitmap that has been used is known to the loader as well and must go from
            // both places. For other objects the result does not matter.
            DeleteBitmapObject(static_cast<HBITMAP>(ho));
            return TRUE;
        }
    }
    // Reached by handles missing from the table, such as a resource bitmap that was loaded but not
    // yet used.
    return DeleteBitmapObject(static_cast<HBITMAP>(ho)) ? TRUE : FALSE;
}

HPEN WINAPI CreatePenIndirect(const LOGPEN* plpen)
{
    if (!plpen || plpen->lopnStyle > PS_INSIDEFRAME)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto pen = std::make_shared<PenObject>();
    pen->pen = *plpen;
    // A width of 0 or less becomes 1, the thinnest line; `y` has no meaning for a pen and is
    // cleared.
    pen->pen.lopnWidth.x = std::max<LONG>(pen->pen.lopnWidth.x, 1);
    pen->pen.lopnWidth.y = 0;
    return InsertGdiObject(std::move(pen));
}

HPEN WINAPI CreatePen(int iStyle, int cWidth, COLORREF color)
{
    // A negative style turns into a very large unsigned number, which CreatePenIndirect then
    // refuses.
    const LOGPEN pen{static_cast<UINT>(iStyle), POINT{cWidth, 0}, color};
    return CreatePenIndirect(&pen);
}

// Pattern brushes are refused here, since they need a bitmap's pixels; CreatePatternBrush makes
// those. The caller's structure is copied and not changed.
HBRUSH WINAPI CreateBrushIndirect(const LOGBRUSH* plbrush)
{
    if (!plbrush ||
        (plbrush->lbStyle != BS_SOLID && plbrush->lbStyle != BS_NULL && plbrush->lbStyle != BS_HATCHED))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto brush = std::make_shared<BrushObject>();
    brush->brush = *plbrush;
    // Hatches are drawn as their colour: the headless screen keeps no patterns of lines.
    if (brush->brush.lbStyle == BS_HATCHED)
    {
        brush->brush.lbStyle = BS_SOLID;
    }
    return static_cast<HBRUSH>(InsertGdiObject(std::move(brush)));
}

HBRUSH WINAPI CreateSolidBrush(COLORREF color)
{
    const LOGBRUSH brush{BS_SOLID, color & 0x00FFFFFF, 0};
    return CreateBrushIndirect(&brush);
}

HBRUSH WINAPI CreatePatternBrush(HBITMAP hbm)
{
    const auto bitmap = FindBitmap(hbm);
    if (!bitmap)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto brush = std::make_shared<BrushObject>();
    brush->brush = LOGBRUSH{BS_PATTERN, 0, reinterpret_cast<ULONG_PTR>(hbm)};
    // The brush gets its own copy of the pixels, so drawing on the bitmap or deleting it later
    // does not alter the brush. The text runs are dropped, leaving just the pixels.
    brush->pattern = std::make_shared<Surface>(*bitmap->surface);
    brush->pattern->texts.clear();
    return static_cast<HBRUSH>(InsertGdiObject(std::move(brush)));
}

HFONT WINAPI CreateFontIndirectW(const LOGFONTW* lplf)
{
    if (!lplf)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto font = std::make_shared<FontObject>();
    font->font = *lplf;
    // The caller's name may fill the whole array, so the last place is forced to zero and at most
    // 31 characters remain.
    font->font.lfFaceName[LF_FACESIZE - 1] = 0;
    return static_cast<HFONT>(InsertGdiObject(std::move(font)));
}

HFONT WINAPI CreateFontW(int cHeight, int cWidth, int cEscapement, int cOrientation, int cWeight,
                         DWORD bItalic, DWORD bUnderline, DWORD bStrikeOut, DWORD iCharSet,
                         DWORD iOutPrecision, DWORD iClipPrecision, DWORD iQuality, DWORD iPitchAndFamily,
                         LPCWSTR pszFaceName)
{
    LOGFONTW font{};
    font.lfHeight = cHeight;
    font.lfWidth = cWidth;
    font.lfEscapement = cEscapement;
    font.lfOrientation = cOrientation;
    font.lfWeight = cWeight;
    // The flag is compared with 0 before it is narrowed, because a plain cast to a byte would turn
    // 256 into 0.
    font.lfItalic = static_cast<BYTE>(bItalic != 0);
    font.lfUnderline = static_cast<BYTE>(bUnderline != 0);
    font.lfStrikeOut = static_cast<BYTE>(bStrikeOut != 0);
    font.lfCharSet = static_cast<BYTE>(iCharSet);
    font.lfOutPrecision = static_cast<BYTE>(iOutPrecision);
    font.lfClipPrecision = static_cast<BYTE>(iClipPrecision);
    font.lfQuality = static_cast<BYTE>(iQuality);
    font.lfPitchAndFamily = static_cast<BYTE>(iPitchAndFamily);
    if (pszFaceName)
    {
        // A longer name is cut to 31 characters; the zeroed structure supplies the terminator. A
        // null name leaves the face empty.
        const size_t length =
            std::min<size_t>(std::char_traits<char16_t>::length(pszFaceName), LF_FACESIZE - 1);
        std::char_traits<char16_t>::copy(font.lfFaceName, pszFaceName, length);
    }
    return CreateFontIndirectW(&font);
}

// Creates the bitmap and, when rows are passed for it to read, copies them in before the handle is
// published. Without rows the bitmap starts black.
HBITMAP WINAPI CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount, const void* lpBits)
{
    if (nWidth < 0 || nHeight < 0 || nPlanes != 1 || nBitCount > 32 || nWidth > 0x8000 || nHeight > 0x8000)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // An empty bitmap is answered with the shared 1 x 1 one instead of an error.
    if (nWidth == 0 || nHeight == 0)
    {
        return static_cast<HBITMAP>(DefaultBitmapHandle());
    }
    if (static_cast<long long>(nWidth) * nHeight > kMaxSurfacePixels)
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // The depth is rounded up to the next supported one: 0 becomes 1, 2 becomes 4 and 5 becomes 8.
    const int bits = nBitCount <= 1    ? 1
                     : nBitCount <= 4  ? 4
                     : nBitCount <= 8  ? 8
                     : nBitCount <= 16 ? 16
                     : nBitCount <= 24 ? 24
                                       : 32;
    auto bitmap = NewBitmap(nWidth, nHeight, bits);
    if (lpBits && (bits == 1 || bits == 32 || bits == 24))
    {
        // Device rows: WORD-aligned, top row first.
        const auto* bytes = static_cast<const BYTE*>(lpBits);
        for (int y = 0; y < nHeight; ++y)
        {
            // Three 24-bit pixels fill 9 bytes but the row takes 10, so row 1 starts at byte 10.
            const BYTE* row = bytes + static_cast<size_t>(y) * bitmap->widthBytes;
            for (int x = 0; x < nWidth; ++x)
            {
                COLORREF color = 0;
                if (bits == 1)
                {
                    // The highest bit is the leftmost pixel: x = 10 lies in byte 1 and is shifted
                    // down by 5.
                    color = (row[x / 8] >> (7 - x % 8)) & 1 ? RGB(255, 255, 255) : RGB(0, 0, 0);
                }
                else
                {
                    const BYTE* p = row + x * (bits / 8);
                    // Bytes lie as blue, green, red; the fourth byte of a 32-bit pixel is ignored.
                    color = RGB(p[2], p[1], p[0]);
                }
                bitmap->surface->Set(x, y, color);
            }
        }
    }
    return static_cast<HBITMAP>(InsertGdiObject(std::move(bitmap)));
}

HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int cx, int cy)
{
    const auto dc = FindDc(hdc);
    if (!dc)
    {
        return nullptr;
    }
    if (cx == 0 || cy == 0)
    {
        return static_cast<HBITMAP>(DefaultBitmapHandle());
    }
    int bits = GetDeviceCaps(hdc, BITSPIXEL);
    // A memory context passes on the depth of its selected bitmap. A fresh one holds the 1 x 1
    // monochrome bitmap, so a bitmap made from it is monochrome too; use a window's or the
    // screen's context to get colours.
    if (dc->kind == DcKind::Memory && dc->target)
    {
        bits = dc->target->bitsPixel;
    }
    return CreateBitmap(cx, cy, 1, static_cast<UINT>(bits), nullptr);
}

LONG WINAPI GetBitmapBits(HBITMAP hbit, LONG cb, LPVOID lpvBits)
{
    const auto bitmap = FindBitmap(hbit);
    if (!bitmap || cb < 0)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    const Surface& surface = *bitmap->surface;
    const LONG total = static_cast<LONG>(bitmap->widthBytes) * surface.height;
    if (!lpvBits)
    {
        // A null buffer asks for the size needed, whatever `cb` says.
        return total;
    }
    const LONG count = std::min(cb, total);
    auto* out = static_cast<BYTE*>(lpvBits);
    // Clearing first matters: 1-bit pixels are merged in with an or, and row padding and the
    // fourth byte of 32-bit pixels are not written below.
    std::memset(out, 0, static_cast<size_t>(count));
    const int bits = bitmap->reportedBits;
    for (int y = 0; y < surface.height; ++y)
    {
        for (int x = 0; x < surface.width; ++x)
        {
            const COLORREF color = surface.Get(x, y);
            const LONG at = y * bitmap->widthBytes + (bits == 1 ? x / 8 : x * (bits / 8));
            if (bits == 1 && at < count)
            {
                out[at] |= static_cast<BYTE>((color ? 1 : 0) << (7 - x % 8));
            }
            else if ((bits == 32 || bits == 24) && at + 2 < count)
            {
                out[at] = GetBValue(color);
                out[at + 1] = GetGValue(color);
                out[at + 2] = GetRValue(color);
            }
        }
    }
    return count;
}

// The entries passed in are not kept: the object serves as a valid handle of type OBJ_PAL.
HPALETTE WINAPI CreatePalette(const LOGPALETTE* plpal)
{
    if (!plpal)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return InsertGdiObject(std::make_shared<PaletteObject>());
}
