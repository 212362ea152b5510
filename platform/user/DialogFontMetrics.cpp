// The font table. Ratios are thousandths of the em at the given point size; the rows give
// Windows' base units at 96 DPI for the usual sizes (8 point MS Shell Dlg and Tahoma: 6 x 13).
#include "user/DialogFontMetrics.h"

#include <algorithm>
#include <cwctype>
#include <iterator>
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

// Advances of a plain sans-serif dialog face in thousandths of its em: narrow i, l and
// punctuation, wide m, W and symbols, figures all alike so that columns of numbers line up.
// Every face takes the same shape, scaled to its own average width.
constexpr short kAsciiAdvance[] = {
    // space ! " # $ % & ' ( ) * + , - . /
    300, 330, 400, 700, 560, 900, 680, 220, 360, 360, 560, 700, 280, 360, 280, 400,
    // 0 .. 9 : ; < = > ?
    560, 560, 560, 560, 560, 560, 560, 560, 560, 560, 320, 320, 700, 700, 700, 480,
    // @ A .. O
    900, 620, 600, 620, 680, 560, 520, 680, 700, 340, 420, 600, 500, 800, 700, 720,
    // P .. Z [ \ ] ^ _
    560, 720, 620, 560, 560, 680, 600, 920, 600, 580, 560, 360, 400, 360, 700, 560,
    // ` a .. o
    540, 530, 560, 480, 560, 530, 320, 560, 560, 230, 270, 500, 230, 840, 560, 550,
    // p .. z { | } ~
    560, 560, 360, 460, 340, 560, 500, 740, 500, 500, 460, 460, 350, 460, 700};

// U+00A0 .. U+00FF: accented letters as their base letter.
constexpr short kLatin1Advance[] = {
    300, 330, 560, 560, 560, 560, 350, 560, 540, 820, 420, 520, 700, 360, 820, 540,  //
    420, 700, 360, 360, 540, 570, 560, 280, 540, 360, 420, 520, 860, 860, 860, 480,  //
    620, 620, 620, 620, 620, 620, 900, 620, 560, 560, 560, 560, 340, 340, 340, 340,  //
    700, 700, 720, 720, 720, 720, 720, 700, 720, 680, 680, 680, 680, 580, 560, 560,  //
    530, 530, 530, 530, 530, 530, 820, 480, 530, 530, 530, 530, 230, 230, 230, 230,  //
    550, 560, 550, 550, 550, 550, 550, 700, 550, 560, 560, 560, 560, 500, 560, 500};

static_assert(std::size(kAsciiAdvance) == 0x7F - 0x20 && std::size(kLatin1Advance) == 0x100 - 0xA0);

struct Advance
{
    char16_t c;
    short perMille;
};

// Punctuation that strings and resources use beyond Latin-1, in code order.
constexpr Advance kPunctuationAdvance[] = {
    {u'\u2013', 560}, {u'\u2014', 1000}, {u'\u2018', 220}, {u'\u2019', 220}, {u'\u201A', 220},
    {u'\u201C', 400}, {u'\u201D', 400},  {u'\u201E', 400}, {u'\u2022', 480}, {u'\u2026', 840},
    {u'\u2039', 330}, {u'\u203A', 330},  {u'\u20AC', 560}, {u'\u2122', 900}};

constexpr int kLetters = 52;

constexpr long long SumOfLetters()
{
    long long sum = 0;
    for (char16_t c = u'A'; c <= u'Z'; ++c)
    {
        sum += kAsciiAdvance[c - 0x20] + kAsciiAdvance[c - u'A' + u'a' - 0x20];
    }
    return sum;
}

constexpr long long kLetterSum = SumOfLetters();

// The advance in thousandths of the em, or 0 for a character the tables do not hold.
int AdvancePerMille(char16_t c)
{
    if (c >= 0x20 && c < 0x7F)
    {
        return kAsciiAdvance[c - 0x20];
    }
    if (c >= 0xA0 && c <= 0xFF)
    {
        return kLatin1Advance[c - 0xA0];
    }
    const auto* found =
        std::lower_bound(std::begin(kPunctuationAdvance), std::end(kPunctuationAdvance), c,
                         [](const Advance& entry, char16_t wanted) { return entry.c < wanted; });
    return found != std::end(kPunctuationAdvance) && found->c == c ? found->perMille : 0;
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

int ProportionalWidth(int averageWidth, char16_t c)
{
    const int advance = AdvancePerMille(c);
    if (advance == 0)
    {
        return averageWidth;
    }
    // Scaled from the whole average, not the em, so the 52 letters add up to what tmAveCharWidth
    // and the dialog base units say however the size rounds.
    return std::max(averageWidth > 0 ? 1 : 0,
                    Rounded(static_cast<long long>(averageWidth) * advance * kLetters, kLetterSum));
}

}  // namespace winplatform
