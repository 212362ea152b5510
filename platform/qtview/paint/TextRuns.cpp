#include "qtview/paint/TextRuns.h"

#include <algorithm>

#include <QFontMetricsF>
#include <QString>

#include "qtview/paint/SurfaceImage.h"

namespace zt::qtview
{

namespace
{

bool IsEastAsian(char16_t c)
{
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF);
}

bool SameWithoutCase(std::u16string_view a, std::u16string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char16_t x, char16_t y)
                                              {
                                                  auto fold = [](char16_t c)
                                                  { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
                                                  return fold(x) == fold(y);
                                              });
}

bool AnyOf(std::u16string_view face, std::initializer_list<std::u16string_view> names)
{
    return std::any_of(names.begin(), names.end(),
                       [face](std::u16string_view n) { return SameWithoutCase(face, n); });
}

QString ToQString(std::u16string_view text)
{
    return QString::fromUtf16(text.data(), static_cast<int>(text.size()));
}

}  // namespace

QString FamilyFor(std::u16string_view face, std::u16string_view text)
{
    const bool serif =
        AnyOf(face, {u"Times New Roman", u"Batang", u"바탕", u"BatangChe", u"Georgia", u"MS Serif"});
    const bool mono = AnyOf(face, {u"Courier New", u"Courier", u"Consolas", u"Lucida Console", u"GulimChe",
                                   u"굴림체", u"DotumChe", u"돋움체", u"Terminal"});
    const bool korean =
        AnyOf(face, {u"Gulim", u"굴림", u"Dotum", u"돋움", u"Malgun Gothic", u"맑은 고딕", u"Batang", u"바탕",
                     u"GulimChe", u"굴림체", u"DotumChe", u"돋움체", u"BatangChe"});
    if (korean || std::any_of(text.begin(), text.end(), IsEastAsian))
    {
        if (mono)
        {
            return QStringLiteral("NanumGothicCoding");
        }
        return serif ? QStringLiteral("NanumMyeongjo") : QStringLiteral("NanumGothic");
    }
    if (mono)
    {
        return QStringLiteral("DejaVu Sans Mono");
    }
    return serif ? QStringLiteral("DejaVu Serif") : QStringLiteral("DejaVu Sans");
}

QFont FontFor(const LOGFONTW& font, std::u16string_view text)
{
    const winplatform::TextMetrics metrics = winplatform::MetricsOf(font);
    QFont qfont(FamilyFor(std::u16string_view(font.lfFaceName), text));
    qfont.setPixelSize(std::max(1, std::min(metrics.cjkWidth, metrics.height)));
    const bool system = SameWithoutCase(std::u16string_view(font.lfFaceName), u"System");
    qfont.setWeight(font.lfWeight >= FW_SEMIBOLD || system ? QFont::Bold : QFont::Normal);
    qfont.setItalic(font.lfItalic != 0);
    qfont.setUnderline(font.lfUnderline != 0);
    qfont.setStrikeOut(font.lfStrikeOut != 0);
    // Pictures must not depend on the host's font settings.
    qfont.setHintingPreference(QFont::PreferNoHinting);
    qfont.setStyleStrategy(QFont::StyleStrategy(QFont::NoSubpixelAntialias | QFont::NoFontMerging));
    qfont.setKerning(false);
    return qfont;
}

void DrawFittedText(QPainter& painter, QPoint origin, std::u16string_view text, const LOGFONTW& font,
                    const TextLook& look)
{
    // Control characters take no room in the manager's measure.
    std::u16string shown;
    shown.reserve(text.size());
    for (const char16_t c : text)
    {
        shown.push_back(c < 0x20 ? u'\u200B' : c);
    }
    if (shown.empty())
    {
        return;
    }
    const winplatform::TextMetrics metrics = winplatform::MetricsOf(font);
    const qreal wanted = winplatform::TextWidth(metrics, text);
    if (wanted <= 0)
    {
        return;
    }
    QFont qfont = FontFor(font, text);
    const QString string = ToQString(shown);
    const qreal natural = QFontMetricsF(qfont).horizontalAdvance(string);
    qreal scale = 1;
    qreal lead = 0;
    if (natural > wanted)
    {
        scale = wanted / natural;  // squeezed into the manager's width
    }
    else
    {
        // Spread a little, then centre what is left in the measured cell.
        const qreal spacing = std::min((wanted - natural) / string.size(), metrics.cjkWidth * 0.12);
        qfont.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
        lead = (wanted - QFontMetricsF(qfont).horizontalAdvance(string)) / 2;
    }
    const QFontMetricsF fitted(qfont);
    auto xOf = [&](size_t index)
    { return lead + fitted.horizontalAdvance(string.left(static_cast<int>(index))); };

    painter.save();
    painter.translate(origin);
    if (font.lfEscapement == 900)
    {
        painter.rotate(-90);
    }
    painter.scale(scale, 1);
    painter.setFont(qfont);
    const size_t to = std::min(look.selectTo, text.size());
    const bool selected = look.selectFrom < to;
    painter.setPen(look.color);
    painter.drawText(QPointF(lead, metrics.ascent), string);
    if (look.underline >= 0 && static_cast<size_t>(look.underline) < text.size())
    {
        const qreal y = metrics.ascent + 1.5;
        painter.drawLine(QPointF(xOf(look.underline), y), QPointF(xOf(look.underline + 1), y));
    }
    if (selected)
    {
        const QRectF band(xOf(look.selectFrom), 0, xOf(to) - xOf(look.selectFrom), metrics.height);
        painter.setClipRect(band, Qt::IntersectClip);
        painter.fillRect(band, SysColor(COLOR_HIGHLIGHT));
        painter.setPen(SysColor(COLOR_HIGHLIGHTTEXT));
        painter.drawText(QPointF(lead, metrics.ascent), string);
    }
    painter.restore();
}

void DrawRun(QPainter& painter, QPoint offset, const winplatform::TextRun& run, size_t selectFrom,
             size_t selectTo)
{
    painter.save();
    painter.setClipRect(QRect(offset.x() + run.clip.left, offset.y() + run.clip.top,
                              run.clip.right - run.clip.left, run.clip.bottom - run.clip.top),
                        Qt::IntersectClip);
    TextLook look{ToQColor(run.color), run.underline, selectFrom, selectTo};
    DrawFittedText(painter, offset + QPoint(run.origin.x, run.origin.y), run.text, run.font, look);
    painter.restore();
}

}  // namespace zt::qtview
