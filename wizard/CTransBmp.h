#pragma once
// A bitmap of the pages drawn either as it is or with its top-left pixel's colour transparent.
#include <afxwin.h>

class CTransBmp : public CBitmap
{
public:
    CTransBmp() = default;
    ~CTransBmp() override;
    CTransBmp(const CTransBmp&) = delete;
    CTransBmp& operator=(const CTransBmp&) = delete;

    // The bitmap's size, read once.
    int GetWidth();
    int GetHeight();
    void Draw(CDC* dc, int x, int y);
    // Where the bitmap has the colour of its pixel (0, 0), the target shows through.
    void DrawTransparent(CDC* dc, int x, int y);

private:
    void ReadSize();
    void MakeMask(HDC target);

    int m_width = 0;
    int m_height = 0;
    HBITMAP m_mask = nullptr;
};
