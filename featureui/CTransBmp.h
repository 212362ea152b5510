#pragma once
// A bitmap drawn with one colour keyed out: the colour of its top-left pixel. The key is read on
// the first draw.
#include "afxwin.h"

class CTransBmp : public CBitmap
{
public:
    // Copies the bitmap opaquely.
    void Draw(HDC dc, int x, int y);
    // Copies every pixel but those of the key colour.
    void DrawTransparent(HDC dc, int x, int y);

private:
    bool Measure();

    int m_width = -1;
    int m_height = -1;
};
