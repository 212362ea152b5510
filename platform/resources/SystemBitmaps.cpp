// OBM_CHECKBOXES: four columns (unchecked, checked, pushed, pushed and checked) of 13 x 13 cells in
// three rows (check boxes, radio buttons, three-state boxes), as Windows lays the bitmap out;
// OBM_CHECK: the check mark alone.
#include "resources/SystemBitmaps.h"

#include <cstring>
#include <functional>

namespace winplatform
{

namespace
{

constexpr int kCell = 13;
constexpr WORD kCheckBoxes = 32759;
constexpr WORD kCheck = 32760;

constexpr DWORD kFrame = 0x333333;
constexpr DWORD kFace = 0xFFFFFF;
constexpr DWORD kPushed = 0xCCE4F7;
constexpr DWORD kMark = 0x000000;

// The check mark's pixels inside a cell.
bool OnCheckMark(int x, int y)
{
    return (x >= 3 && x <= 5 && y == x + 3) || (x >= 3 && x <= 5 && y == x + 2) ||
           (x >= 6 && x <= 9 && y == 12 - x) || (x >= 6 && x <= 9 && y == 11 - x);
}

std::vector<BYTE> Dib(int width, int height, const std::function<DWORD(int, int)>& pixel)
{
    std::vector<BYTE> dib(40 + static_cast<size_t>(width) * height * 4, 0);
    auto put = [&dib](size_t at, auto value) { std::memcpy(dib.data() + at, &value, sizeof value); };
    put(0, DWORD{40});
    put(4, int32_t{width});
    put(8, int32_t{-height});  // top-down
    put(12, WORD{1});
    put(14, WORD{32});
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            const DWORD rgb = pixel(x, y);
            BYTE* p = dib.data() + 40 + (static_cast<size_t>(y) * width + x) * 4;
            p[0] = static_cast<BYTE>(rgb);        // blue
            p[1] = static_cast<BYTE>(rgb >> 8);   // green
            p[2] = static_cast<BYTE>(rgb >> 16);  // red
        }
    }
    return dib;
}

DWORD CheckBoxPixel(int x, int y)
{
    const int column = x / kCell;
    const int row = y / kCell;
    const int cx = x % kCell;
    const int cy = y % kCell;
    const bool checked = column == 1 || column == 3;
    const DWORD face = column >= 2 ? kPushed : kFace;
    if (row == 1)
    {
        // Radio buttons: a ring, a dot when checked.
        const int dx = 2 * cx - (kCell - 1);
        const int dy = 2 * cy - (kCell - 1);
        const int distance = dx * dx + dy * dy;
        if (distance > 144)
        {
            return kFace;
        }
        if (distance > 100)
        {
            return kFrame;
        }
        return checked && distance <= 25 ? kMark : face;
    }
    if (cx == 0 || cy == 0 || cx == kCell - 1 || cy == kCell - 1)
    {
        return kFrame;
    }
    if (row == 2 && checked)
    {
        // Three-state: the indeterminate square.
        return cx >= 3 && cx <= 9 && cy >= 3 && cy <= 9 ? kMark : face;
    }
    return checked && OnCheckMark(cx, cy) ? kMark : face;
}

}  // namespace

std::vector<BYTE> SystemBitmapDib(WORD id)
{
    switch (id)
    {
        case kCheckBoxes:
            return Dib(4 * kCell, 3 * kCell, CheckBoxPixel);
        case kCheck:
            return Dib(kCell, kCell, [](int x, int y) { return OnCheckMark(x, y) ? kMark : kFace; });
        default:
            return {};
    }
}

}  // namespace winplatform
