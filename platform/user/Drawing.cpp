// Shapes with pens and brushes, user32's rectangle, edge and icon drawing.
#include <algorithm>
#include <cstring>

#include "resources/ResourceObjects.h"
#include "user/Gdi.h"

namespace winplatform
{

namespace
{

// The gate for single pixels. Right and bottom are exclusive, and a DC without a target has no
// pixel inside, so code behind this test may use the target.
bool InClip(const DcObject& dc, int x, int y)
{
    const RECT& clip = dc.state.clip;
    return dc.target && dc.target->Contains(x, y) && x >= clip.left && x < clip.right && y >= clip.top &&
           y < clip.bottom;
}

// Only the visible part of a rectangle is walked, however large the rectangle.
RECT Visible(const DcObject& dc, const RECT& rect)
{
    const RECT visible = VisibleDeviceRect(dc);
    RECT part{};
    // Without an overlap the result is an empty rectangle, so loops over it do not run.
    IntersectRect(&part, &visible, &rect);
    return part;
}

// Combines a pen pixel with the one below it. The mask clears the top byte, which is not part of
// the colour. XOR with the same pen twice restores the destination: 0x0000FF over 0x00FFFF gives
// 0x00FF00, and again gives 0x00FFFF. Modes not listed draw as a plain copy.
COLORREF Mixed(int rop2, COLORREF pen, COLORREF destination)
{
    switch (rop2)
    {
        case R2_BLACK:
            return RGB(0, 0, 0);
        case R2_WHITE:
            return RGB(255, 255, 255);
        case R2_NOT:
            return ~destination & 0x00FFFFFF;
        case R2_XORPEN:
            return (pen ^ destination) & 0x00FFFFFF;
        default:
            return pen;
    }
}

void PlotDevice(DcObject& dc, int x, int y, COLORREF color)
{
    if (InClip(dc, x, y))
    {
        // Pen drawing goes through the mix mode here, while the fills in this code set their
        // colour directly.
        dc.target->Set(x, y, Mixed(dc.state.rop2, color, dc.target->Get(x, y)));
    }
}

// The selected pen's colour and width; false for a null pen.
bool PenOf(const DcObject& dc, COLORREF& color, int& width)
{
    const auto pen = FindGdi<PenObject>(dc.state.pen);
    // A handle that names no pen is treated like the null pen, and color and width stay as the
    // caller set them.
    if (!pen || pen->pen.lopnStyle == PS_NULL)
    {
        return false;
    }
    // The stock DC pen is recognised by identity, because its colour is kept in the DC and not in
    // the pen object.
    const bool dcPen = pen == FindGdi<PenObject>(GetStockObject(DC_PEN));
    color = dcPen ? dc.state.dcPenColor : pen->pen.lopnColor;
    // Width 0 means the thinnest line, one pixel. The width is used as device pixels and is not
    // scaled.
    width = std::max<int>(1, pen->pen.lopnWidth.x);
    return true;
}

void PenDot(DcObject& dc, int x, int y, COLORREF color, int width)
{
    // Odd widths are centred, even ones reach one pixel further right and down: width 3 covers -1
    // to 1, width 2 covers 0 to 1, width 4 covers -1 to 2.
    const int from = -(width - 1) / 2;
    for (int dy = from; dy < from + width; ++dy)
    {
        for (int dx = from; dx < from + width; ++dx)
        {
            PlotDevice(dc, x + dx, y + dy, color);
        }
    }
}

// Bresenham from a to b, the last point left out as GDI does.
void DeviceLine(DcObject& dc, POINT a, POINT b, COLORREF color, int width)
{
    // A line that misses the visible part draws nothing and is not walked.
    const RECT box{std::min(a.x, b.x) - width, std::min(a.y, b.y) - width, std::max(a.x, b.x) + width + 1,
                   std::max(a.y, b.y) + width + 1};
    // The box is widened by the pen width, so a thick line whose centre lies just outside is still
    // drawn. A line that is partly visible is walked in full and clipped pixel by pixel.
    const RECT part = Visible(dc, box);
    if (IsRectEmpty(&part))
    {
        return;
    }
    const int dx = std::abs(b.x - a.x);
    const int dy = -std::abs(b.y - a.y);
    const int sx = a.x < b.x ? 1 : -1;
    const int sy = a.y < b.y ? 1 : -1;
    // dy is kept negative, so one error term serves both axes. From (0,0) to (3,1) it starts at 3
    // - 1 = 2 and the loop plots (0,0), (1,0) and (2,1), then stops at (3,1) without drawing it.
    int error = dx + dy;
    POINT p = a;
    // Equal end points draw nothing, as the last point is left out.
    while (p.x != b.x || p.y != b.y)
    {
        PenDot(dc, p.x, p.y, color, width);
        // Both tests use the value from before either step, so one round can move in x and y
        // together and make a diagonal step.
        const int twice = 2 * error;
        if (twice >= dy)
        {
            error += dy;
            p.x += sx;
        }
        if (twice <= dx)
        {
            error += dx;
            p.y += sy;
        }
    }
}

RECT ToDeviceRect(const DcObject& dc, const RECT& logical)
{
    const POINT a = ToDevice(dc, POINT{logical.left, logical.top});
    const POINT b = ToDevice(dc, POINT{logical.right, logical.bottom});
    // A mapping may flip an axis, so the corners are sorted again. Callers can count on left <=
    // right and top <= bottom.
    return RECT{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

struct IconImage
{
    // Null when the image could not be decoded, and the callers then have nothing to draw. The
    // mask uses the same row-by-row index from the top as the colour pixels.
    std::shared_ptr<Surface> color;
    std::vector<bool> mask;  // true: the screen shows through
    // Set when the pixels carry their own transparency. Normal drawing then ignores the mask.
    bool alpha = false;
};

// An icon's own size, or its image's when it was made without one.
int OwnSize(int icon, int image)
{
    return icon > 0 ? icon : image;
}

IconImage DecodeIcon(const IconObject& icon)
{
    IconImage result;
    const std::vector<BYTE>& image = icon.image;
    // The fields read below, up to the one at offset 32, lie within these 40 bytes.
    if (image.size() < 40 || icon.IsPng())  // PNG images carry no bitmap here
    {
        return result;
    }
    // The height is changed in a copy. The mask is read from the original bytes later, and the
    // offsets are the same in both.
    std::vector<BYTE> dib = image;
    int32_t doubled = 0;
    std::memcpy(&doubled, dib.data() + 8, 4);
    // The stored height counts the colour rows and the mask rows together, so a 32 pixel high icon
    // says 64.
    const int32_t height = doubled / 2;
    if (height <= 0)  // an icon's rows are bottom-up, colour then mask: no other kind is drawn
    {
        return result;
    }
    // With the halved height, SurfaceFromDib sees an ordinary bitmap made of the colour rows
    // alone.
    std::memcpy(dib.data() + 8, &height, 4);
    result.color = SurfaceFromDib(dib.data(), dib.size());
    if (!result.color)
    {
        return result;
    }
    const int width = result.color->width;
    WORD bits = 0;
    DWORD headerSize = 0;
    DWORD colorsUsed = 0;
    std::memcpy(&headerSize, dib.data(), 4);
    std::memcpy(&bits, dib.data() + 14, 2);
    std::memcpy(&colorsUsed, dib.data() + 32, 4);
    // Zero stands for a full palette at up to 8 bits, so 4 bits mean 16 entries. Deeper images
    // keep the zero and have no palette to skip.
    if (colorsUsed == 0 && bits <= 8)
    {
        colorsUsed = 1u << bits;
    }
    // Rows are padded to 4 bytes. A width of 20 at 4 bits is 80 bits, which takes 3 units or 12
    // bytes, and its mask row of 20 bits takes 4 bytes.
    const size_t colorRow = static_cast<size_t>(((width * bits + 31) / 32) * 4);
    const size_t maskRow = static_cast<size_t>(((width + 31) / 32) * 4);
    // The mask follows the header, the palette of 4 bytes per entry and the colour rows. For 32 x
    // 32 at 4 bits with a 40 byte header that is 40 + 64 + 16 * 32 = 616.
    const size_t maskOffset = headerSize + colorsUsed * 4 + colorRow * height;
    result.mask.assign(static_cast<size_t>(width) * height, false);
    // Mask rows are stored bottom-up; a cut image keeps the rows it holds whole, the rest opaque.
    for (int y = 0; y < height; ++y)
    {
        const size_t at = maskOffset + maskRow * static_cast<size_t>(height - 1 - y);
        if (at + maskRow > image.size())
        {
            continue;
        }
        const BYTE* row = image.data() + at;
        for (int x = 0; x < width; ++x)
        {
            // The leftmost pixel is the highest bit of its byte: x = 9 is read from byte 1, bit 6.
            result.mask[static_cast<size_t>(y) * width + x] = (row[x / 8] >> (7 - x % 8)) & 1;
        }
    }
    if (bits == 32)
    {
        // Many 32-bit icons leave the top byte zero throughout. Taking that as alpha would make
        // them invisible, so one nonzero value is needed before alpha is used.
        result.alpha = std::any_of(result.color->pixels.begin(), result.color->pixels.end(),
                                   [](COLORREF pixel) { return (pixel >> 24) != 0; });
    }
    return result;
}

}  // namespace

// Returns false where the brush leaves the pixel as it is, and color is then not set. The
// coordinates are device pixels.
bool BrushColorAt(const DcObject& dc, const BrushObject& brush, int x, int y, COLORREF& color)
{
    switch (brush.brush.lbStyle)
    {
        case BS_NULL:
            return false;
        case BS_PATTERN:
        {
            const Surface& pattern = *brush.pattern;
            if (pattern.width == 0 || pattern.height == 0)
            {
                return false;
            }
            // The remainder of a negative number is negative in C++, so the size is added and the
            // remainder taken again: x = -3 with width 8 gives -3, then 5. The pattern repeats
            // from device point (0,0), not from the shape's corner.
            const COLORREF pixel = pattern.Get(((x % pattern.width) + pattern.width) % pattern.width,
                                               ((y % pattern.height) + pattern.height) % pattern.height);
            // A monochrome pattern has no colours of its own: set pixels take the DC's background
            // colour and clear ones its text colour.
            color = pattern.Mono() ? (pixel ? dc.state.bkColor : dc.state.textColor) : pixel;
            return true;
        }
        default:
        {
            const auto dcBrush = FindGdi<BrushObject>(GetStockObject(DC_BRUSH));
            // The stock DC brush is recognised by its address, so callers have to pass the object
            // itself and not a copy.
            color = dcBrush.get() == &brush ? dc.state.dcBrushColor : brush.brush.lbColor;
            return true;
        }
    }
}

void FillDeviceRect(DcObject& dc, RECT rect, COLORREF color)
{
    rect = Visible(dc, rect);
    if (dc.target)
    {
        // The target is told of the area before its pixels change, and gets the visible part, not
        // the rectangle that was asked for.
        dc.target->CoverTexts(rect);
    }
    for (int y = rect.top; y < rect.bottom; ++y)
    {
        for (int x = rect.left; x < rect.right; ++x)
        {
            if (InClip(dc, x, y))
            {
                dc.target->Set(x, y, color);
            }
        }
    }
}

// Takes logical coordinates, unlike FillDeviceRect, and expects the DC to have a target, which
// FillRect and FrameRect check first.
void FillRectWithBrush(DcObject& dc, RECT logical, const BrushObject& brush)
{
    const RECT rect = Visible(dc, ToDeviceRect(dc, logical));
    // A null brush paints nothing, so no area is reported as covered.
    if (brush.brush.lbStyle != BS_NULL)
    {
        dc.target->CoverTexts(rect);
    }
    for (int y = rect.top; y < rect.bottom; ++y)
    {
        for (int x = rect.left; x < rect.right; ++x)
        {
            COLORREF color = 0;
            if (InClip(dc, x, y) && BrushColorAt(dc, brush, x, y, color))
            {
                dc.target->Set(x, y, color);
            }
        }
    }
}

SIZE IconSize(HICON icon)
{
    const auto object = IconFromHandle(icon);
    // An unknown handle gives a size of 0 x 0.
    return object ? SIZE{object->width, object->height} : SIZE{};
}

bool IconArgbPixels(HICON icon, int& width, int& height, std::vector<uint32_t>& pixels)
{
    const auto object = IconFromHandle(icon);
    const IconImage image = object ? DecodeIcon(*object) : IconImage{};
    if (!image.color)
    {
        // On failure the output parameters keep their values.
        return false;
    }
    width = image.color->width;
    height = image.color->height;
    pixels.resize(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < pixels.size(); ++i)
    {
        const COLORREF pixel = image.color->pixels[i];
        // Without alpha the mask decides between fully transparent and fully opaque.
        const uint32_t alpha = image.alpha ? (pixel >> 24) : image.mask[i] ? 0 : 0xFF;
        // COLORREF has red in the lowest byte and the result has blue there, so red and blue
        // change places: an opaque 0x000000FF becomes 0xFFFF0000. The colours are not multiplied
        // by the alpha.
        pixels[i] = (alpha << 24) | (uint32_t(GetRValue(pixel)) << 16) | (uint32_t(GetGValue(pixel)) << 8) |
                    GetBValue(pixel);
    }
    return true;
}

void FrameDeviceRect(DcObject& dc, RECT rect, COLORREF color)
{
    // The four strips lie inside the rectangle, one pixel thick. Corners are painted twice with
    // the same colour, which makes no difference for a plain fill.
    FillDeviceRect(dc, RECT{rect.left, rect.top, rect.right, rect.top + 1}, color);
    FillDeviceRect(dc, RECT{rect.left, rect.bottom - 1, rect.right, rect.bottom}, color);
    FillDeviceRect(dc, RECT{rect.left, rect.top, rect.left + 1, rect.bottom}, color);
    FillDeviceRect(dc, RECT{rect.right - 1, rect.top, rect.right, rect.bottom}, color);
}

}  // namespace winplatform

using namespace winplatform;

BOOL WINAPI LineTo(HDC hdc, int x, int y)
{
    const auto dc = FindDc(hdc);
    if (!dc)
    {
        return FALSE;
    }
    COLORREF color = 0;
    int width = 1;
    if (dc->target && PenOf(*dc, color, width))
    {
        DeviceLine(*dc, ToDevice(*dc, dc->state.position), ToDevice(*dc, POINT{x, y}), color, width);
    }
    // The position moves even if nothing was drawn, for a null pen or a DC without a target.
    // Polyline depends on this to chain its segments.
    dc->state.position = POINT{x, y};
    return TRUE;
}

BOOL WINAPI Polyline(HDC hdc, const POINT* apt, int cpt)
{
    if (!apt || cpt < 2)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    POINT saved{};
    // One call moves to the first point and saves the old position. It also catches a bad DC
    // before anything is drawn.
    if (!MoveToEx(hdc, apt[0].x, apt[0].y, &saved))
    {
        return FALSE;
    }
    for (int i = 1; i < cpt; ++i)
    {
        // Each segment leaves out its end point, which the next one draws as its start. The last
        // point of the whole line stays undrawn.
        LineTo(hdc, apt[i].x, apt[i].y);
    }
    // Polyline leaves the current position alone.
    return MoveToEx(hdc, saved.x, saved.y, nullptr);
}

BOOL WINAPI Rectangle(HDC hdc, int left, int top, int right, int bottom)
{
    const auto dc = FindDc(hdc);
    if (!dc)
    {
        return FALSE;
    }
    if (!dc->target)
    {
        return TRUE;
    }
    const RECT rect = ToDeviceRect(*dc, RECT{left, top, right, bottom});
    COLORREF penColor = 0;
    int width = 1;
    const bool pen = PenOf(*dc, penColor, width);
    RECT inside = rect;
    if (pen)
    {
        // The brush stays one pixel inside the outline whatever the pen width, and a wider pen is
        // drawn over it afterwards. Without a pen the brush fills the full rectangle.
        InflateRect(&inside, -1, -1);
    }
    inside = Visible(*dc, inside);
    if (const auto brush = ResolveBrush(static_cast<HBRUSH>(dc->state.brush)))
    {
        for (int y = inside.top; y < inside.bottom; ++y)
        {
            for (int x = inside.left; x < inside.right; ++x)
            {
                COLORREF color = 0;
                if (InClip(*dc, x, y) && BrushColorAt(*dc, *brush, x, y, color))
                {
                    dc->target->Set(x, y, color);
                }
            }
        }
    }
    if (pen)
    {
        // Right and bottom are exclusive, so the outline runs at right - 1 and bottom - 1. The
        // first corner is repeated to close it. As each side omits its end, a thin pen draws a
        // corner once, which matters in XOR mode.
        const POINT corners[] = {{rect.left, rect.top},
                                 {rect.right - 1, rect.top},
                                 {rect.right - 1, rect.bottom - 1},
                                 {rect.left, rect.bottom - 1},
                                 {rect.left, rect.top}};
        for (int i = 0; i < 4; ++i)
        {
            DeviceLine(*dc, corners[i], corners[i + 1], penColor, width);
        }
    }
    return TRUE;
}

int WINAPI FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr)
{
    const auto dc = FindDc(hDC);
    const auto brush = ResolveBrush(hbr);
    if (!dc || !brush || !lprc)
    {
        return 0;
    }
    if (dc->target)
    {
        FillRectWithBrush(*dc, *lprc, *brush);
    }
    return 1;
}

int WINAPI FrameRect(HDC hDC, const RECT* lprc, HBRUSH hbr)
{
    const auto dc = FindDc(hDC);
    const auto brush = ResolveBrush(hbr);
    if (!dc || !brush || !lprc)
    {
        return 0;
    }
    // An empty rectangle counts as success with nothing drawn. Otherwise the strips would fall
    // outside it.
    if (dc->target && !IsRectEmpty(lprc))
    {
        const RECT& r = *lprc;
        // The strips are one logical unit thick, so a scaling mapping changes the frame's
        // thickness.
        FillRectWithBrush(*dc, RECT{r.left, r.top, r.right, r.top + 1}, *brush);
        FillRectWithBrush(*dc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, *brush);
        FillRectWithBrush(*dc, RECT{r.left, r.top, r.left + 1, r.bottom}, *brush);
        FillRectWithBrush(*dc, RECT{r.right - 1, r.top, r.right, r.bottom}, *brush);
    }
    return 1;
}

BOOL WINAPI InvertRect(HDC hDC, const RECT* lprc)
{
    return lprc &&
           PatBlt(hDC, lprc->left, lprc->top, lprc->right - lprc->left, lprc->bottom - lprc->top, DSTINVERT);
}

BOOL WINAPI DrawFocusRect(HDC hDC, const RECT* lprc)
{
    const auto dc = FindDc(hDC);
    if (!dc || !lprc)
    {
        return FALSE;
    }
    if (!dc->target)
    {
        return TRUE;
    }
    // A dotted frame drawn by XOR, so a second call takes it away.
    const RECT r = ToDeviceRect(*dc, *lprc);
    // Every second pixel is inverted, chosen by its device position, so a second call with the
    // same rectangle hits the same pixels and restores them.
    auto dot = [&](int x, int y)
    {
        if (((x + y) & 1) == 0 && InClip(*dc, x, y))
        {
            dc->target->Set(x, y, ~dc->target->Get(x, y) & 0x00FFFFFF);
        }
    };
    const RECT part = Visible(*dc, r);
    for (int x = part.left; x < part.right; ++x)
    {
        dot(x, r.top);
        dot(x, r.bottom - 1);
    }
    // The columns skip the first and last row, already done above. Inverting a corner twice would
    // erase its dot.
    for (int y = std::max(part.top, r.top + 1); y < std::min(part.bottom, r.bottom - 1); ++y)
    {
        dot(r.left, y);
        dot(r.right - 1, y);
    }
    return TRUE;
}

BOOL WINAPI DrawEdge(HDC hdc, LPRECT qrc, UINT edge, UINT grfFlags)
{
    const auto dc = FindDc(hdc);
    if (!dc || !qrc)
    {
        return FALSE;
    }
    // The work is done on a copy, and the caller's rectangle changes only with BF_ADJUST.
    RECT rect = *qrc;
    // Each ring: the colours of its top-left and bottom-right sides.
    struct Ring
    {
        UINT raised;
        UINT sunken;
        int raisedTopLeft, raisedBottomRight, sunkenTopLeft, sunkenBottomRight;
    };
    // The outer ring has to come first, since the rectangle shrinks after each one. The index also
    // picks the colours for the mono and flat styles.
    const Ring rings[] = {
        {BDR_RAISEDOUTER, BDR_SUNKENOUTER, COLOR_3DLIGHT, COLOR_3DDKSHADOW, COLOR_3DSHADOW,
         COLOR_3DHIGHLIGHT},
        {BDR_RAISEDINNER, BDR_SUNKENINNER, COLOR_3DHIGHLIGHT, COLOR_3DSHADOW, COLOR_3DDKSHADOW,
         COLOR_3DLIGHT},
    };
    for (int i = 0; i < 2; ++i)
    {
        const Ring& ring = rings[i];
        // A ring that was not asked for takes no space, so a lone inner ring sits at the very
        // border.
        if (!(edge & (ring.raised | ring.sunken)))
        {
            continue;
        }
        // If both bits of a ring are set, raised wins.
        const bool raised = edge & ring.raised;
        COLORREF topLeft = GetSysColor(raised ? ring.raisedTopLeft : ring.sunkenTopLeft);
        COLORREF bottomRight = GetSysColor(raised ? ring.raisedBottomRight : ring.sunkenBottomRight);
        if (grfFlags & BF_MONO)
        {
            topLeft = bottomRight = GetSysColor(i == 0 ? COLOR_WINDOWFRAME : COLOR_WINDOW);
        }
        else if (grfFlags & BF_FLAT)
        {
            topLeft = bottomRight = GetSysColor(i == 0 ? COLOR_3DSHADOW : COLOR_3DFACE);
        }
        if (dc->target)
        {
            // Converted anew for each ring, as the logical rectangle has shrunk since the last.
            // Bottom and right are painted after top and left, so they own the corners they share.
            const RECT r = ToDeviceRect(*dc, rect);
            if (grfFlags & BF_TOP)
                FillDeviceRect(*dc, RECT{r.left, r.top, r.right, r.top + 1}, topLeft);
            if (grfFlags & BF_LEFT)
                FillDeviceRect(*dc, RECT{r.left, r.top, r.left + 1, r.bottom}, topLeft);
            if (grfFlags & BF_BOTTOM)
                FillDeviceRect(*dc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, bottomRight);
            if (grfFlags & BF_RIGHT)
                FillDeviceRect(*dc, RECT{r.right - 1, r.top, r.right, r.bottom}, bottomRight);
        }
        // The rectangle shrinks only on the sides that were asked for. With both rings and all
        // four sides, 0,0,10,10 ends as 2,2,8,8.
        rect.left += (grfFlags & BF_LEFT) ? 1 : 0;
        rect.top += (grfFlags & BF_TOP) ? 1 : 0;
        rect.right -= (grfFlags & BF_RIGHT) ? 1 : 0;
        rect.bottom -= (grfFlags & BF_BOTTOM) ? 1 : 0;
    }
    // The middle is what the rings left over, so it does not paint over them.
    if ((grfFlags & BF_MIDDLE) && dc->target)
    {
        FillDeviceRect(*dc, ToDeviceRect(*dc, rect),
                       GetSysColor((grfFlags & BF_MONO) ? COLOR_WINDOW : COLOR_3DFACE));
    }
    if (grfFlags & BF_ADJUST)
    {
        *qrc = rect;
    }
    return TRUE;
}

BOOL WINAPI DrawIconEx(HDC hdc, int xLeft, int yTop, HICON hIcon, int cxWidth, int cyWidth, UINT, HBRUSH,
                       UINT diFlags)
{
    const auto dc = FindDc(hdc);
    const auto icon = IconFromHandle(hIcon);
    if (!dc || !icon)
    {
        SetLastError(dc ? ERROR_INVALID_CURSOR_HANDLE : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const IconImage image = DecodeIcon(*icon);
    // An icon whose image cannot be decoded, such as a PNG one, counts as drawn.
    if (!image.color || !dc->target)
    {
        return TRUE;
    }
    const int width = image.color->width;
    const int height = image.color->height;
    // Without a size the icon is drawn at its own, which may differ from its image's.
    const int cx = cxWidth                      ? cxWidth
                   : (diFlags & DI_DEFAULTSIZE) ? GetSystemMetrics(SM_CXICON)
                                                : OwnSize(icon->width, width);
    const int cy = cyWidth                      ? cyWidth
                   : (diFlags & DI_DEFAULTSIZE) ? GetSystemMetrics(SM_CYICON)
                                                : OwnSize(icon->height, height);
    // If not both of the mask and image bits are given, this adds them, so the branches below see
    // DI_NORMAL set.
    const UINT flags = (diFlags & DI_NORMAL) ? diFlags : diFlags | DI_NORMAL;
    const POINT origin = ToDevice(*dc, POINT{xLeft, yTop});
    // A negative size is taken as 0 and gives an empty area, so the divisions by cx and cy below
    // are not reached with a size of 0 or less.
    const RECT part =
        Visible(*dc, RECT{origin.x, origin.y, origin.x + std::max(cx, 0), origin.y + std::max(cy, 0)});
    for (int row = part.top - origin.y; row < part.bottom - origin.y; ++row)
    {
        for (int column = part.left - origin.x; column < part.right - origin.x; ++column)
        {
            const int x = origin.x + column;
            const int y = origin.y + row;
            if (!InClip(*dc, x, y))
            {
                continue;
            }
            // Takes the nearest source pixel without smoothing: column 5 of a 16 pixel icon drawn
            // 32 wide reads 5 * 16 / 32 = 2. As column is below cx, the result stays below width.
            const int sx = column * width / cx;
            const int sy = row * height / cy;
            const COLORREF pixel = image.color->Get(sx, sy);
            const bool through = image.mask[static_cast<size_t>(sy) * width + sx];
            COLORREF d = dc->target->Get(x, y);
            if (image.alpha && (flags & DI_NORMAL) == DI_NORMAL)
            {
                const int a = static_cast<int>(pixel >> 24);
                // Adding 127 rounds to the nearest value. Alpha 255 gives exactly the icon's
                // colour and alpha 0 exactly the destination's.
                auto blend = [a](int s, int t) { return (s * a + t * (255 - a) + 127) / 255; };
                d = RGB(blend(GetRValue(pixel), GetRValue(d)), blend(GetGValue(pixel), GetGValue(d)),
                        blend(GetBValue(pixel), GetBValue(d)));
            }
            else
            {
                if (flags & DI_MASK)
                {
                    // The mask blackens the opaque pixels so that the XOR below yields the icon's
                    // colour there. Where the screen shows through, a black image pixel leaves it
                    // alone and a white one inverts it.
                    d = through ? d : RGB(0, 0, 0);
                }
                if (flags & DI_IMAGE)
                {
                    d = (flags & DI_MASK) ? (d ^ (pixel & 0x00FFFFFF)) : (pixel & 0x00FFFFFF);
                }
            }
            dc->target->Set(x, y, d);
        }
    }
    return TRUE;
}

// Draws the icon's silhouette twice, a light copy one unit down and right and a dark one over it,
// which gives the embossed look of a disabled icon.
BOOL winplatform::DrawIconDisabled(HDC hdc, int x, int y, HICON hIcon, int cx, int cy)
{
    const auto dc = FindDc(hdc);
    const auto icon = IconFromHandle(hIcon);
    if (!dc || !icon)
    {
        SetLastError(dc ? ERROR_INVALID_CURSOR_HANDLE : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const IconImage image = DecodeIcon(*icon);
    if (!image.color || !dc->target)
    {
        return TRUE;
    }
    const int width = image.color->width;
    const int height = image.color->height;
    cx = cx ? cx : OwnSize(icon->width, width);
    cy = cy ? cy : OwnSize(icon->height, height);
    // The icon's ink at its size: a pixel that, drawn over white, is not white.
    std::vector<bool> ink(static_cast<size_t>(std::max(cx, 0)) * std::max(cy, 0));
    // The silhouette is worked out once for the full size, before clipping, because both copies
    // are drawn from it.
    for (int row = 0; row < cy; ++row)
    {
        for (int column = 0; column < cx; ++column)
        {
            const int sx = column * width / cx;
            const int sy = row * height / cy;
            const COLORREF pixel = image.color->Get(sx, sy);
            bool dark = false;
            if (image.alpha)
            {
                const int a = static_cast<int>(pixel >> 24);
                // The colour the pixel would have on white paper. Alpha 0 gives 255 in each
                // channel, so a transparent pixel leaves no ink.
                auto over = [a](int s) { return (s * a + 255 * (255 - a) + 127) / 255; };
                dark = over(GetRValue(pixel)) != 255 || over(GetGValue(pixel)) != 255 ||
                       over(GetBValue(pixel)) != 255;
            }
            else
            {
                // Without alpha, ink is an opaque pixel that is not pure white, so white areas of
                // the icon disappear.
                dark =
                    !image.mask[static_cast<size_t>(sy) * width + sx] && (pixel & 0x00FFFFFF) != 0x00FFFFFF;
            }
            ink[static_cast<size_t>(row) * cx + column] = dark;
        }
    }
    auto stamp = [&](int dx, COLORREF color)
    {
        const POINT origin = ToDevice(*dc, POINT{x + dx, y + dx});
        const RECT part = Visible(*dc, RECT{origin.x, origin.y, origin.x + cx, origin.y + cy});
        for (int py = part.top; py < part.bottom; ++py)
        {
            for (int px = part.left; px < part.right; ++px)
            {
                // The visible part lies within the icon's rectangle, so subtracting the origin
                // gives a valid place in the silhouette even when the icon is partly cut off.
                if (InClip(*dc, px, py) && ink[static_cast<size_t>(py - origin.y) * cx + (px - origin.x)])
                {
                    dc->target->Set(px, py, color);
                }
            }
        }
    };
    // The order matters: the shadow has to cover the highlight where the two overlap, leaving a
    // light rim at the lower right.
    stamp(1, GetSysColor(COLOR_3DHIGHLIGHT));
    stamp(0, GetSysColor(COLOR_3DSHADOW));
    return TRUE;
}

BOOL WINAPI DrawIcon(HDC hDC, int X, int Y, HICON hIcon)
{
    // The zero sizes together with DI_DEFAULTSIZE select the system's icon size, not the icon's
    // own.
    return DrawIconEx(hDC, X, Y, hIcon, 0, 0, 0, nullptr, DI_NORMAL | DI_DEFAULTSIZE);
}
