#pragma once
// Fixed font metrics for dialog units, so that layouts never depend on the host's fonts. Each face
// a template or program names has the height of its em box and the average width of its Latin
// letters (what dialog base units use) as fractions of the em, and the advance of Hangul and CJK
// ideographs (an em, as the East Asian faces that "MS Shell Dlg" stands for draw them). Latin
// letters are proportional: each has its own advance, scaled so that a..z and A..Z average exactly
// the face's average width, as Windows derives dialog base units from those 52 letters.
#include <string_view>

namespace winplatform
{

struct FontMetrics
{
    int height = 0;        // tmHeight in pixels
    int averageWidth = 0;  // dialog base unit x: average width of a..z and A..Z
    int cjkWidth = 0;      // advance of a Hangul syllable or CJK ideograph
};

// A face's cell height and average Latin width in thousandths of its em.
struct FontRatios
{
    int heightPerMille = 0;
    int widthPerMille = 0;
};
// Unknown faces read as "MS Shell Dlg", as Windows substitutes a dialog font it lacks.
FontRatios RatiosOfFont(std::u16string_view face);
// The same metrics for an em given in thousandths of a pixel (GDI's logical fonts).
FontMetrics MetricsOfEm(std::u16string_view face, long long emThousandths);
FontMetrics MetricsOfFont(std::u16string_view face, int pointSize, int dpi);
// The system font's base units at a DPI (dialogs without DS_SETFONT).
FontMetrics SystemFontMetrics(int dpi);
// The advance in pixels of a character that is neither a control character nor a wide (Hangul or
// CJK) one, in a font whose letters average `averageWidth` pixels: its own for ASCII, Latin-1 and
// common punctuation, the average for the rest.
int ProportionalWidth(int averageWidth, char16_t c);

}  // namespace winplatform
