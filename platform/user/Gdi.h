#pragma once
// GDI's objects inside the layer. Pixels live in memory surfaces (bitmaps, window client areas,
// the screen) as 0x00BBGGRR colours, so tests read them and a renderer can draw from the same
// objects; text is recorded as runs beside the pixels, since glyphs are not rasterised.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "windows.h"

namespace winplatform
{

// A run of text drawn on a surface, in the surface's pixels.
struct TextRun
{
    POINT origin{};  // top left of the run's cell (for escapement 900, bottom left)
    std::u16string text;
    LOGFONTW font{};
    COLORREF color = 0;
    RECT clip{};         // the run shows only inside this
    int underline = -1;  // the mnemonic's index in `text`
    RECT box{};          // the pixels it covers (its cell inside the clip)
};

struct Surface
{
    Surface(int w, int h, int bits);
    int width = 0;
    int height = 0;
    int bitsPixel = 32;  // 1: black and white only
    std::vector<COLORREF> pixels;
    std::vector<TextRun> texts;

    bool Mono() const { return bitsPixel == 1; }
    bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    COLORREF Get(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    // A monochrome surface keeps the nearer of black and white.
    void Set(int x, int y, COLORREF color);
    // Runs wholly inside an area drawn over are gone, so a surface keeps what shows, not its
    // history.
    void CoverTexts(const RECT& area);
};

// The most pixels a bitmap may have (256 MiB of colours): a larger one fails as Windows does when
// memory runs out, instead of ending the process.
constexpr long long kMaxSurfacePixels = 64LL * 1024 * 1024;
// A window's pixels are kept up to this width and height; the rest of a larger client area clips.
constexpr int kMaxWindowSurfaceSide = 4096;

// The colour a monochrome surface keeps for a colour drawn on it.
COLORREF NearestMono(COLORREF color);

struct GdiObject
{
    explicit GdiObject(DWORD kind) : type(kind) {}
    virtual ~GdiObject() = default;
    const DWORD type;  // OBJ_*
    bool stock = false;
    int selections = 0;  // contexts it is selected into (guarded by GdiLock)
};

struct PenObject : GdiObject
{
    PenObject() : GdiObject(OBJ_PEN) {}
    LOGPEN pen{};
};

struct BrushObject : GdiObject
{
    BrushObject() : GdiObject(OBJ_BRUSH) {}
    LOGBRUSH brush{};
    std::shared_ptr<Surface> pattern;  // BS_PATTERN
};

struct FontObject : GdiObject
{
    FontObject() : GdiObject(OBJ_FONT) {}
    LOGFONTW font{};
};

struct BitmapGdiObject : GdiObject
{
    BitmapGdiObject() : GdiObject(OBJ_BITMAP) {}
    std::shared_ptr<Surface> surface;
    int widthBytes = 0;  // as GetObjectW answers
    int reportedBits = 0;
    HDC selectedInto = nullptr;
};

struct PaletteObject : GdiObject
{
    PaletteObject() : GdiObject(OBJ_PAL) {}
};

enum class DcKind
{
    Screen,   // GetDC(NULL)
    Display,  // CreateDC("DISPLAY")
    Window,   // GetDC(window), BeginPaint
    Memory,   // CreateCompatibleDC
};

struct DcState
{
    HGDIOBJ bitmap = nullptr;
    HGDIOBJ pen = nullptr;
    HGDIOBJ brush = nullptr;
    HGDIOBJ font = nullptr;
    HGDIOBJ palette = nullptr;
    COLORREF bkColor = RGB(255, 255, 255);
    COLORREF textColor = RGB(0, 0, 0);
    COLORREF dcBrushColor = RGB(255, 255, 255);
    COLORREF dcPenColor = RGB(0, 0, 0);
    int bkMode = OPAQUE;
    int rop2 = R2_COPYPEN;
    int stretchMode = BLACKONWHITE;
    int mapMode = MM_TEXT;
    UINT textAlign = TA_LEFT | TA_TOP;
    POINT position{};
    POINT viewportOrigin{};
    POINT windowOrigin{};
    RECT clip{};  // device coordinates
};

struct DcObject : GdiObject
{
    explicit DcObject(DcKind k) : GdiObject(k == DcKind::Memory ? OBJ_MEMDC : OBJ_DC), kind(k) {}
    const DcKind kind;
    HWND window = nullptr;
    bool fromGetDc = false;  // ReleaseDC frees it
    DcState state;
    std::vector<DcState> saved;
    std::shared_ptr<Surface> target;  // memory contexts: the selected bitmap's surface
};

// The lock of the object table; drawing itself runs outside it.
std::recursive_mutex& GdiLock();
// Puts an object in the table; its handle is the object's address.
HGDIOBJ InsertGdiObject(std::shared_ptr<GdiObject> object);
std::shared_ptr<GdiObject> FindGdiObject(HGDIOBJ handle);
void RemoveGdiObject(HGDIOBJ handle);

template <class T>
std::shared_ptr<T> FindGdi(HGDIOBJ handle)
{
    return std::dynamic_pointer_cast<T>(FindGdiObject(handle));
}

// The 1 x 1 monochrome bitmap a fresh memory context holds.
HGDIOBJ DefaultBitmapHandle();
// The bitmap object of a handle: one of GDI's, or a loaded resource bitmap taken into the table
// with its pixels decoded on first use.
std::shared_ptr<BitmapGdiObject> FindBitmap(HBITMAP handle);
// Pixels of a packed DIB (header, colour table, rows); null when it cannot be read.
std::shared_ptr<Surface> SurfaceFromDib(const BYTE* dib, size_t size, int rows = 0);
// A system colour brush (COLOR_* + 1 as a handle) or a brush handle; null when neither.
std::shared_ptr<BrushObject> ResolveBrush(HBRUSH brush);

// The context of a handle, or null with ERROR_INVALID_HANDLE.
std::shared_ptr<DcObject> FindDc(HDC hdc);
// A new context drawing on a window's client area, clipped to `clip` (client coordinates).
HDC MakeWindowDc(HWND window, const RECT& clip, bool fromGetDc);
// The surface of a window's client area, sized to it.
std::shared_ptr<Surface> WindowSurface(HWND window);

// The part of the surface drawing may touch: its bounds inside the clip box (device coordinates).
RECT VisibleDeviceRect(const DcObject& dc);
// Drawing primitives in device coordinates, clipped to the context's clip box.
POINT ToDevice(const DcObject& dc, POINT logical);
void FillDeviceRect(DcObject& dc, RECT rect, COLORREF color);
// The brush's colour at a device pixel; false for a null brush.
bool BrushColorAt(const DcObject& dc, const BrushObject& brush, int x, int y, COLORREF& color);
void FillRectWithBrush(DcObject& dc, RECT logical, const BrushObject& brush);
void FrameDeviceRect(DcObject& dc, RECT rect, COLORREF color);

// An icon's size (0 x 0 for a handle that is no icon).
SIZE IconSize(HICON icon);
// An icon's image as stored (not stretched to the icon's size), top row first, each pixel
// 0xAARRGGBB with its mask or its own alpha applied; false for a PNG image, a system icon or a
// handle that is no icon.
bool IconArgbPixels(HICON icon, int& width, int& height, std::vector<uint32_t>& pixels);

// Font metrics of a logical font at the screen's DPI.
struct TextMetrics
{
    int height = 0;
    int ascent = 0;
    int descent = 0;
    int internalLeading = 0;
    int averageWidth = 0;
    int cjkWidth = 0;
    int maxWidth = 0;
};
TextMetrics MetricsOf(const LOGFONTW& font);
LOGFONTW SelectedFont(const DcObject& dc);
int CharWidth(const TextMetrics& metrics, char16_t c);
int TextWidth(const TextMetrics& metrics, std::u16string_view text);
// Draws a run at a logical point as TextOutW does (with the context's alignment when asked),
// filling its background in OPAQUE mode and recording it.
void DrawTextRun(DcObject& dc, POINT logical, std::u16string_view text, const RECT* clipLogical,
                 bool useAlign, int underline = -1);
// An icon as DrawState's DSS_DISABLED shows it: its ink (what differs from white once drawn over
// white) embossed, in the 3D highlight one pixel down and right, then in the 3D shadow.
BOOL DrawIconDisabled(HDC hdc, int x, int y, HICON icon, int cx, int cy);

}  // namespace winplatform
