// Rectangle helpers.
#include <algorithm>

#include "windows.h"

BOOL WINAPI SetRect(LPRECT lprc, int xLeft, int yTop, int xRight, int yBottom)
{
    if (!lprc)
    {
        return FALSE;
    }
    *lprc = RECT{xLeft, yTop, xRight, yBottom};
    return TRUE;
}

BOOL WINAPI SetRectEmpty(LPRECT lprc)
{
    return SetRect(lprc, 0, 0, 0, 0);
}

BOOL WINAPI CopyRect(LPRECT lprcDst, const RECT* lprcSrc)
{
    if (!lprcDst || !lprcSrc)
    {
        return FALSE;
    }
    *lprcDst = *lprcSrc;
    return TRUE;
}

BOOL WINAPI OffsetRect(LPRECT lprc, int dx, int dy)
{
    if (!lprc)
    {
        return FALSE;
    }
    lprc->left += dx;
    lprc->right += dx;
    lprc->top += dy;
    lprc->bottom += dy;
    return TRUE;
}

// Each side moves outwards, so the width grows by twice dx and the height by twice dy; negative
// values shrink. Nothing stops the sides from crossing: 10 to 20 with dx -6 becomes 16 to 14,
// which IsRectEmpty reports as empty.
BOOL WINAPI InflateRect(LPRECT lprc, int dx, int dy)
{
    if (!lprc)
    {
        return FALSE;
    }
    lprc->left -= dx;
    lprc->right += dx;
    lprc->top -= dy;
    lprc->bottom += dy;
    return TRUE;
}

// A null pointer, a zero extent and a reversed one all count as empty, so callers need not
// normalise first.
BOOL WINAPI IsRectEmpty(const RECT* lprc)
{
    return !lprc || lprc->right <= lprc->left || lprc->bottom <= lprc->top;
}

// Coordinates decide, not emptiness: two empty rectangles at different places are unequal, and so
// are two null pointers.
BOOL WINAPI EqualRect(const RECT* lprc1, const RECT* lprc2)
{
    return lprc1 && lprc2 && lprc1->left == lprc2->left && lprc1->top == lprc2->top &&
           lprc1->right == lprc2->right && lprc1->bottom == lprc2->bottom;
}

// Left and top belong to the rectangle, right and bottom do not. With {0, 0, 10, 10}, (9, 9) is
// inside and (10, 9) is outside, so rectangles sharing an edge never both claim a point.
BOOL WINAPI PtInRect(const RECT* lprc, POINT pt)
{
    return lprc && pt.x >= lprc->left && pt.x < lprc->right && pt.y >= lprc->top && pt.y < lprc->bottom;
}

BOOL WINAPI IntersectRect(LPRECT lprcDst, const RECT* lprcSrc1, const RECT* lprcSrc2)
{
    if (!lprcDst || !lprcSrc1 || !lprcSrc2)
    {
        return FALSE;
    }
    // Worked out in a local before the destination is written, so lprcDst may also be one of the
    // sources.
    const RECT result{std::max(lprcSrc1->left, lprcSrc2->left), std::max(lprcSrc1->top, lprcSrc2->top),
                      std::min(lprcSrc1->right, lprcSrc2->right),
                      std::min(lprcSrc1->bottom, lprcSrc2->bottom)};
    // Rectangles that merely touch do not intersect: 0 to 10 and 10 to 20 give left 10 and right
    // 10.
    if (result.left >= result.right || result.top >= result.bottom)
    {
        *lprcDst = RECT{};
        return FALSE;
    }
    *lprcDst = result;
    return TRUE;
}

BOOL WINAPI UnionRect(LPRECT lprcDst, const RECT* lprcSrc1, const RECT* lprcSrc2)
{
    if (!lprcDst || !lprcSrc1 || !lprcSrc2)
    {
        return FALSE;
    }
    // An empty rectangle adds nothing to the union.
    if (IsRectEmpty(lprcSrc1))
    {
        *lprcDst = *lprcSrc2;
    }
    else if (IsRectEmpty(lprcSrc2))
    {
        *lprcDst = *lprcSrc1;
    }
    else
    {
        *lprcDst =
            RECT{std::min(lprcSrc1->left, lprcSrc2->left), std::min(lprcSrc1->top, lprcSrc2->top),
                 std::max(lprcSrc1->right, lprcSrc2->right), std::max(lprcSrc1->bottom, lprcSrc2->bottom)};
    }
    // With valid pointers this is FALSE only when both sources are empty.
    return !IsRectEmpty(lprcDst);
}
