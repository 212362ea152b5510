/*
 * Adds constructors, comparison and edge arithmetic to the plain Windows structures by inheriting
 * from them, with no data members or virtual functions added, so an object keeps the layout of its
 * base. A rectangle stores its four edges, and its size and corner points are computed from them
 * on each call. The right and bottom edges lie just outside the area, a rule that the width, the
 * emptiness test and the hit test share.
 */
#pragma once
// The class library's point, size and rectangle (platform/mfc): the Windows structures with
// helpers, usable wherever a POINT, SIZE or RECT is.
#include "windows.h"

class CSize : public SIZE
{
public:
    CSize() : SIZE{0, 0} {}
    CSize(int cxIn, int cyIn) : SIZE{cxIn, cyIn} {}
    CSize(SIZE size) : SIZE(size) {}
    bool operator==(const SIZE& other) const { return cx == other.cx && cy == other.cy; }
    bool operator!=(const SIZE& other) const { return !(*this == other); }
};

class CPoint : public POINT
{
public:
    CPoint() : POINT{0, 0} {}
    CPoint(int xIn, int yIn) : POINT{xIn, yIn} {}
    CPoint(POINT point) : POINT(point) {}
    // A point packed in an lParam: x in the low word, y in the high word, both signed.
    explicit CPoint(LPARAM packed)
        : POINT{static_cast<short>(LOWORD(packed)), static_cast<short>(HIWORD(packed))}
    {
    }
    void Offset(int dx, int dy)
    {
        x += dx;
        y += dy;
    }
    bool operator==(const POINT& other) const { return x == other.x && y == other.y; }
    bool operator!=(const POINT& other) const { return !(*this == other); }
};

class CRect : public RECT
{
public:
    CRect() : RECT{0, 0, 0, 0} {}
    CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
    CRect(const RECT& rect) : RECT(rect) {}
    // Top left (10, 20) with size 30 by 40 gives the edges 10, 20, 40, 60, so Width() answers 30
    // again.
    CRect(POINT topLeft, SIZE size) : RECT{topLeft.x, topLeft.y, topLeft.x + size.cx, topLeft.y + size.cy} {}

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    CSize Size() const { return CSize(Width(), Height()); }
    CPoint TopLeft() const { return CPoint(left, top); }
    CPoint BottomRight() const { return CPoint(right, bottom); }
    // The division drops the fraction toward zero: edges 10 and 15 give 12, edges -3 and 0 give
    // -1. The edges are added first, so their sum must fit a LONG.
    CPoint CenterPoint() const { return CPoint((left + right) / 2, (top + bottom) / 2); }
    // Swapped edges count as empty too. The rectangle 5, 5, 5, 5 is empty but not null, since
    // IsRectNull wants four zeros.
    bool IsRectEmpty() const { return left >= right || top >= bottom; }
    bool IsRectNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    bool PtInRect(POINT point) const
    {
        return point.x >= left && point.x < right && point.y >= top && point.y < bottom;
    }
    void SetRect(int l, int t, int r, int b)
    {
        left = l;
        top = t;
        right = r;
        bottom = b;
    }
    void SetRectEmpty() { SetRect(0, 0, 0, 0); }
    void OffsetRect(int dx, int dy)
    {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }
    // Both sides move, so the width grows by twice dx; a negative value shrinks the rectangle and
    // can leave its edges swapped.
    void InflateRect(int dx, int dy)
    {
        left -= dx;
        right += dx;
        top -= dy;
        bottom += dy;
    }
    void DeflateRect(int dx, int dy) { InflateRect(-dx, -dy); }
    void MoveToXY(int x, int y) { OffsetRect(x - left, y - top); }
    void NormalizeRect();
    // The pointer is to this object itself, so a function that fills a RECT writes straight into
    // it.
    operator RECT*() { return this; }
    operator const RECT*() const { return this; }
    bool operator==(const RECT& other) const
    {
        return left == other.left && top == other.top && right == other.right && bottom == other.bottom;
    }
    bool operator!=(const RECT& other) const { return !(*this == other); }
};

// Swaps the edges of each axis on its own, which makes Width() and Height() non-negative; PtInRect
// finds no point in a rectangle whose edges are swapped.
inline void CRect::NormalizeRect()
{
    if (left > right)
    {
        const LONG t = left;
        left = right;
        right = t;
    }
    if (top > bottom)
    {
        const LONG t = top;
        top = bottom;
        bottom = t;
    }
}
