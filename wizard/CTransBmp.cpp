/*
 * Paints a GDI bitmap on a device context, either whole or with one colour left out. Both ways
 * fetch the size first; the transparent one also builds a monochrome mask on its first call and
 * mixes target, image and mask off screen. Size and mask are kept once made, so an object must
 * hold the same bitmap throughout.
 */
#include "wizard/CTransBmp.h"

CTransBmp::~CTransBmp()
{
    if (m_mask != nullptr)
    {
        ::DeleteObject(m_mask);
    }
}

void CTransBmp::ReadSize()
{
    // Zero in both fields means not read yet; a failed read leaves them so, and the next call
    // tries again.
    if (m_width == 0 && m_height == 0 && m_hObject != nullptr)
    {
        BITMAP bitmap{};
        if (GetObject(sizeof bitmap, &bitmap) != 0)
        {
            m_width = bitmap.bmWidth;
            m_height = bitmap.bmHeight;
        }
    }
}

int CTransBmp::GetWidth()
{
    ReadSize();
    return m_width;
}

int CTransBmp::GetHeight()
{
    ReadSize();
    return m_height;
}

void CTransBmp::Draw(CDC* dc, int x, int y)
{
    ReadSize();
    const HDC target = dc->GetSafeHdc();
    const HDC source = CreateCompatibleDC(target);
    const HGDIOBJ previous = SelectObject(source, m_hObject);
    BitBlt(target, x, y, m_width, m_height, source, 0, 0, SRCCOPY);
    SelectObject(source, previous);
    DeleteDC(source);
}

void CTransBmp::MakeMask(HDC target)
{
    // White where the bitmap has the colour of its first pixel, black elsewhere.
    m_mask = ::CreateBitmap(m_width, m_height, 1, 1, nullptr);
    const HDC image = CreateCompatibleDC(target);
    const HDC mask = CreateCompatibleDC(target);
    const HGDIOBJ previousImage = SelectObject(image, m_hObject);
    const HGDIOBJ previousMask = SelectObject(mask, m_mask);
    // Blitting colour to monochrome turns pixels of the source's background colour white, so this
    // must precede the BitBlt.
    SetBkColor(image, GetPixel(image, 0, 0));
    BitBlt(mask, 0, 0, m_width, m_height, image, 0, 0, SRCCOPY);
    SelectObject(mask, previousMask);
    SelectObject(image, previousImage);
    DeleteDC(mask);
    DeleteDC(image);
}

void CTransBmp::DrawTransparent(CDC* dc, int x, int y)
{
    ReadSize();
    const HDC target = dc->GetSafeHdc();
    if (m_mask == nullptr)
    {
        MakeMask(target);
    }
    const HDC image = CreateCompatibleDC(target);
    const HDC mask = CreateCompatibleDC(target);
    const HDC work = CreateCompatibleDC(target);
    // Made from target, because a fresh memory DC holds a monochrome bitmap and would yield
    // another.
    const HBITMAP workBitmap = ::CreateCompatibleBitmap(target, m_width, m_height);
    const HGDIOBJ previousImage = SelectObject(image, m_hObject);
    const HGDIOBJ previousMask = SelectObject(mask, m_mask);
    const HGDIOBJ previousWork = SelectObject(work, workBitmap);
    // The target's area, then target ^ image, & mask, ^ image: the target where the mask is white,
    // the image elsewhere.
    BitBlt(work, 0, 0, m_width, m_height, target, x, y, SRCCOPY);
    SetBkColor(work, RGB(255, 255, 255));
    SetTextColor(work, RGB(0, 0, 0));
    // With target 0x0F and image 0x3C this gives 0x33. A white mask keeps 0x33, and 0x33 ^ 0x3C is
    // 0x0F again; a black one gives 0, and 0 ^ 0x3C is 0x3C.
    BitBlt(work, 0, 0, m_width, m_height, image, 0, 0, SRCINVERT);
    BitBlt(work, 0, 0, m_width, m_height, mask, 0, 0, SRCAND);
    BitBlt(work, 0, 0, m_width, m_height, image, 0, 0, SRCINVERT);
    BitBlt(target, x, y, m_width, m_height, work, 0, 0, SRCCOPY);
    SelectObject(work, previousWork);
    SelectObject(mask, previousMask);
    SelectObject(image, previousImage);
    ::DeleteObject(workBitmap);
    DeleteDC(work);
    DeleteDC(mask);
    DeleteDC(image);
}
