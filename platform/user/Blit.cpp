// Pixels and blits: GetPixel/SetPixel, BitBlt, StretchBlt and PatBlt with any ternary raster
// operation, converting between colour and monochrome as Windows does.
#include <algorithm>
#include <climits>
#include <utility>

#include "user/Gdi.h"

namespace winplatform
{

namespace
{

// The high byte of the operation's low 24 bits is a truth table with one bit for each combination.
// Entries two apart differ only in the source bit, so the source matters if any such pair differs.
// SRCCOPY has 0xCC: 0x33 against 0x00, needed. PATCOPY has 0xF0: 0x30 against 0x30, not needed.
bool NeedsSource(DWORD rop)
{
    const DWORD index = (rop >> 16) & 0xFF;
    return ((index >> 2) & 0x33) != (index & 0x33);
}

// The same test for the pattern, whose entries lie four apart: PATCOPY's 0xF0 compares 0x0F with
// 0x00 and needs it, SRCCOPY's 0xCC compares 0x0C with 0x0C and does not.
bool NeedsPattern(DWORD rop)
{
    const DWORD index = (rop >> 16) & 0xFF;
    return ((index >> 4) & 0x0F) != (index & 0x0F);
}

// The operation's result, bit by bit: index bit (p << 2 | s << 1 | d) says what each combination
// of pattern, source and destination bits gives.
COLORREF Ternary(DWORD rop, COLORREF p, COLORREF s, COLORREF d)
{
    const DWORD index = (rop >> 16) & 0xFF;
    DWORD result = 0;
    for (int combination = 0; combination < 8; ++combination)
    {
        // Each set table bit adds the positions where all three inputs have that combination. For
        // SRCCOPY, bits 2, 3, 6 and 7 are set, the four with a source bit, and together they give
        // s.
        if (index & (1u << combination))
        {
            result |=
                ((combination & 4) ? p : ~p) & ((combination & 2) ? s : ~s) & ((combination & 1) ? d : ~d);
        }
    }
    // The inversions also set bits above the colour; they are cut off here.
    return result & 0x00FFFFFF;
}

// Right and bottom edges are outside, as in any RECT. A DC without a target contains no pixel.
bool InClip(const DcObject& dc, int x, int y)
{
    const RECT& clip = dc.state.clip;
    return dc.target && dc.target->Contains(x, y) && x >= clip.left && x < clip.right && y >= clip.top &&
           y < clip.bottom;
}

// A source pixel as the destination sees it.
COLORREF Converted(const DcObject& source, COLORREF pixel, const DcObject& destination)
{
    const bool sourceMono = source.target->Mono();
    const bool destinationMono = destination.target->Mono();
    if (sourceMono && !destinationMono)
    {
        return pixel ? destination.state.bkColor & 0x00FFFFFF : destination.state.textColor & 0x00FFFFFF;
    }
    if (!sourceMono && destinationMono)
    {
        return (pixel & 0x00FFFFFF) == (source.state.bkColor & 0x00FFFFFF) ? RGB(255, 255, 255)
                                                                           : RGB(0, 0, 0);
    }
    return pixel;
}

// Does the work for BitBlt, StretchBlt and PatBlt. It works out which destination columns and rows
// can be seen, then combines pattern, source and destination pixel by pixel.
BOOL Blit(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc, int ySrc, int wSrc,
          int hSrc, DWORD rop)
{
    const auto destination = FindDc(hdcDest);
    if (!destination)
    {
        return FALSE;
    }
    // INT_MIN has no positive counterpart in an int, so std::abs of an extent below would
    // overflow.
    if (wDest == INT_MIN || hDest == INT_MIN || wSrc == INT_MIN || hSrc == INT_MIN)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::shared_ptr<DcObject> source;
    // The source DC is looked up only for operations that read it, which lets PatBlt pass null.
    if (NeedsSource(rop))
    {
        source = FindDc(hdcSrc);
        if (!source || !source->target)
        {
            return FALSE;
        }
    }
    std::shared_ptr<BrushObject> brush;
    if (NeedsPattern(rop))
    {
        brush = ResolveBrush(static_cast<HBRUSH>(destination->state.brush));
    }
    // A destination with nothing to draw on counts as done, while a source without a target fails
    // above.
    if (!destination->target)
    {
        return TRUE;
    }
    DcObject& dc = *destination;
    const POINT origin = ToDevice(dc, POINT{xDest, yDest});
    const POINT sourceOrigin = source ? ToDevice(*source, POINT{xSrc, ySrc}) : POINT{};
    // Only the rows and columns that land in the visible part are walked.
    const RECT visible = VisibleDeviceRect(dc);
    const auto span = [](int origin, int extent, LONG low, LONG high)
    {
        // Columns c with origin + c (or origin - c when mirrored) inside [low, high).
        const long long count = extent < 0 ? -static_cast<long long>(extent) : extent;
        // Origin -5, extent 20 and range [0, 10) give columns 5 to 14, pixels 0 to 9. Origin 12
        // with extent -20 gives columns 3 to 12, pixels 9 down to 0. The sums are 64-bit so that
        // far origins cannot overflow.
        long long first =
            extent < 0 ? origin - static_cast<long long>(high) + 1 : low - static_cast<long long>(origin);
        long long last =
            extent < 0 ? origin - static_cast<long long>(low) + 1 : high - static_cast<long long>(origin);
        first = std::max<long long>(first, 0);
        last = std::min(last, count);
        // When nothing is visible, last may lie before first; the maximum turns that into an empty
        // range.
        return std::pair<int, int>(static_cast<int>(first), static_cast<int>(std::max(first, last)));
    };
    const auto [firstColumn, endColumn] = span(origin.x, wDest, visible.left, visible.right);
    const auto [firstRow, endRow] = span(origin.y, hDest, visible.top, visible.bottom);
    // An operation that ignores what was there replaces the text runs it covers.
    const DWORD index = (rop >> 16) & 0xFF;
    // Entries one apart differ only in the destination bit. SRCCOPY's 0xCC gives 0x44 on both
    // sides and covers the texts; SRCINVERT's 0x66 gives 0x11 and 0x44 and leaves them.
    if (((index >> 1) & 0x55) == (index & 0x55) && endColumn > firstColumn && endRow > firstRow)
    {
        // Mirrored, the last column is the leftmost pixel: origin 12 and end column 13 give left
        // 0.
        const int left = wDest < 0 ? origin.x - endColumn + 1 : origin.x + firstColumn;
        const int top = hDest < 0 ? origin.y - endRow + 1 : origin.y + firstRow;
        dc.target->CoverTexts(RECT{left, top, left + (endColumn - firstColumn), top + (endRow - firstRow)});
    }
    for (int row = firstRow; row < endRow; ++row)
    {
        for (int column = firstColumn; column < endColumn; ++column)
        {
            // Negative extents mirror: they walk from their origin pixel to the left or upwards.
            const int x = origin.x + (wDest < 0 ? -column : column);
            const int y = origin.y + (hDest < 0 ? -row : row);
            if (!InClip(dc, x, y))
            {
                continue;
            }
            COLORREF s = 0;
            if (source)
            {
                // The source pixel in proportion, each extent walking in its own direction.
                const int sc =
                    static_cast<int>(static_cast<long long>(column) * std::abs(wSrc) / std::abs(wDest));
                // Row 7 of 10 reads row 3 of a source 5 high (35 / 10, cut). The divisor is not
                // zero here, as a zero extent has no rows to walk.
                const int sr =
                    static_cast<int>(static_cast<long long>(row) * std::abs(hSrc) / std::abs(hDest));
                const int fx = sourceOrigin.x + (wSrc < 0 ? -sc : sc);
                const int fy = sourceOrigin.y + (hSrc < 0 ? -sr : sr);
                if (!source->target->Contains(fx, fy))
                {
                    // Where the source has no pixel, the destination keeps its own.
                    continue;
                }
                s = Converted(*source, source->target->Get(fx, fy), dc);
            }
            COLORREF p = 0;
            if (brush && !BrushColorAt(dc, *brush, x, y, p))
            {
                p = 0;
            }
            // The pattern is brought to black or white before the operation; the source already
            // was, in Converted.
            if (dc.target->Mono())
            {
                p = NearestMono(p);
            }
            dc.target->Set(x, y, Ternary(rop, p, s, dc.target->Get(x, y)));
        }
    }
    return TRUE;
}

}  // namespace

}  // namespace winplatform

using namespace winplatform;

// CLR_INVALID stands for a bad DC, no target and a point outside the clip alike.
COLORREF WINAPI GetPixel(HDC hdc, int x, int y)
{
    const auto dc = FindDc(hdc);
    if (!dc || !dc->target)
    {
        return CLR_INVALID;
    }
    const POINT at = ToDevice(*dc, POINT{x, y});
    if (!InClip(*dc, at.x, at.y))
    {
        return CLR_INVALID;
    }
    return dc->target->Get(at.x, at.y) & 0x00FFFFFF;
}

COLORREF WINAPI SetPixel(HDC hdc, int x, int y, COLORREF color)
{
    const auto dc = FindDc(hdc);
    if (!dc || !dc->target)
    {
        return CLR_INVALID;
    }
    const POINT at = ToDevice(*dc, POINT{x, y});
    if (!InClip(*dc, at.x, at.y))
    {
        return CLR_INVALID;
    }
    dc->target->Set(at.x, at.y, color);
    // Read back instead of returning the argument, because the target may hold another colour than
    // the one asked for.
    return dc->target->Get(at.x, at.y);
}

BOOL WINAPI BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop)
{
    // Equal extents on both sides make the proportion one to one.
    return Blit(hdc, x, y, cx, cy, hdcSrc, x1, y1, cx, cy, rop);
}

BOOL WINAPI StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc,
                       int ySrc, int wSrc, int hSrc, DWORD rop)
{
    // Nothing to draw, so only the destination DC decides the answer; source and operation are not
    // looked at.
    if (wDest == 0 || hDest == 0)
    {
        return FindDc(hdcDest) != nullptr;
    }
    return Blit(hdcDest, xDest, yDest, wDest, hDest, hdcSrc, xSrc, ySrc, wSrc, hSrc, rop);
}

BOOL WINAPI PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop)
{
    // There is no source DC to read, so SRCCOPY is refused while PATCOPY goes through.
    if (NeedsSource(rop))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return Blit(hdc, x, y, w, h, nullptr, 0, 0, w, h, rop);
}
