// The font table. Ratios are thousandths of the em at the given point size; the rows give
// Windows' base units at 96 DPI for the usual sizes (8 point MS Shell Dlg and Tahoma: 6 x 13).
#include "user/DialogFontMetrics.h"

#include <cwctype>
#include <string>

namespace winplatform
{

namespace
{

struct FontRow
{
    std::u16string_view face;
    int heightPerMille;  // ascent + descent over the em
    int widthPerMille;   // average Latin letter over the em
};

constexpr FontRow kFonts[] = {
    {u"ms shell dlg", 1207, 562},
    {u"ms shell dlg 2", 1207, 562},
    {u"tahoma", 1207, 562},
    {u"ms sans serif", 1207, 562},
    {u"microsoft sans serif", 1207, 562},
    {u"arial", 1117, 520},
    {u"segoe ui", 1330, 540},
    {u"gulim", 1125, 500},
    {u"굴림", 1125, 500},
    {u"ms ui gothic", 1125, 500},
};

std::u16string Folded(std::u16string_view text)
{
    std::u16string folded(text);
    for (char16_t& c : folded)
    {
        if (c >= u'A' && c <= u'Z')
        {
            c = static_cast<char16_t>(c - u'A' + u'a');
        }
    }
    return folded;
}

int Rounded(long long numerator, long long denominator)
{
    return static_cast<int>((numerator * 2 + denominator) / (denominator * 2));
}

}  // namespace

FontRatios RatiosOfFont(std::u16string_view face)
{
    const std::u16string wanted = Folded(face);
    const FontRow* row = &kFonts[0];
    for (const FontRow& candidate : kFonts)
    {
        if (candidate.face == wanted)
        {
            row = &candidate;
        }
    }
    return FontRatios{row->heightPerMille, row->widthPerMille};
}

FontMetrics MetricsOfEm(std::u16string_view face, long long em)
{
    const FontRatios ratios = RatiosOfFont(face);
    FontMetrics metrics;
    metrics.height = Rounded(em * ratios.heightPerMille, 1000 * 1000);
    metrics.averageWidth = Rounded(em * ratios.widthPerMille, 1000 * 1000);
    metrics.cjkWidth = Rounded(em, 1000);
    return metrics;
}

FontMetrics MetricsOfFont(std::u16string_view face, int pointSize, int dpi)
{
    // The em in pixels, kept in thousandths: points * dpi / 72.
    return MetricsOfEm(face, static_cast<long long>(pointSize) * dpi * 1000 / 72);
}

FontMetrics SystemFontMetrics(int dpi)
{
    return FontMetrics{Rounded(16LL * dpi, 96), Rounded(8LL * dpi, 96), Rounded(16LL * dpi, 96)};
}

}  // namespace winplatform
