/*
 * Draws a GDI bitmap at a point of a device context, either whole or without the pixels that match
 * its top-left one; both ways measure the bitmap first and draw nothing when that fails.
 */
#include "featureui/CTransBmp.h"

bool CTransBmp::Measure()
{
    // A negative width means not measured yet. A failed query leaves it negative, so the next draw
    // asks again.
    if (m_width < 0)
    {
        BITMAP info{};
        if (!m_hObject || !GetObjectW(m_hObject, sizeof info, &info))
        {
            return false;
        }
        m_width = info.bmWidth;
        m_height = info.bmHeight;
    }
    return m_width > 0;
}

void CTransBmp::Draw(HDC dc, int x, int y)
{
    if (!Measure())
    {
        return;
    }
    const HDC memory = CreateCompatibleDC(dc);
    const HGDIOBJ old = SelectObject(memory, m_hObject);
    BitBlt(dc, x, y, m_width, m_height, memory, 0, 0, SRCCOPY);
    // The bitmap has to leave the memory context before that context is deleted.
    SelectObject(memory, old);
    DeleteDC(memory);
}

void CTransBmp::DrawTransparent(HDC dc, int x, int y)
{
    if (!Measure())
    {
        return;
    }
    const HDC memory = CreateCompatibleDC(dc);
    const HGDIOBJ old = SelectObject(memory, m_hObject);
    const COLORREF key = GetPixel(memory, 0, 0);
    for (int row = 0; row < m_height; ++row)
    {
        for (int column = 0; column < m_width; ++column)
        {
            const COLORREF pixel = GetPixel(memory, column, row);
            if (pixel != key)
            {
                SetPixel(dc, x + column, y + row, pixel);
            }
        }
    }
    SelectObject(memory, old);
    DeleteDC(memory);
}
